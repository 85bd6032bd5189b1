# Hardened code, as Debian builds its packages: fortified C library calls (which need an optimised
# build), the strong stack protector, relocations made read-only and bound at load, and
# position-independent programs. The one place that sets these flags; presets only turn it off.
option(MVX_HARDENED "Build with Debian's hardening flags" ON)
if(NOT MVX_HARDENED)
  return()
endif()

# Programs' objects are position-independent already; this links them with -pie as well.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro,-z,now)
