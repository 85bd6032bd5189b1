# Builds with the compiler's sanitizers: MVX_SANITIZE names them as -fsanitize takes them
# ("address,undefined", "thread"); the asan, tsan and fuzz presets set it. The one place that
# spells their flags. They go into CMAKE_<LANG>_FLAGS, not onto targets, so that what the tests
# build on their own (the consumer against an installed tree) is built the same way.
set(MVX_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize takes them")
if(NOT MVX_SANITIZE)
  return()
endif()

set(mvx_sanitize_compile "-fsanitize=${MVX_SANITIZE} -fno-omit-frame-pointer")
if(MVX_SANITIZE MATCHES "address|undefined")
  # The first report ends the program, so no test passes over one.
  string(APPEND mvx_sanitize_compile " -fno-sanitize-recover=all")
endif()
if(MVX_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC's ThreadSanitizer does not model atomic fences, which only Boost.Asio uses, inside the
  # single-threaded host workers; it warns of each.
  string(APPEND mvx_sanitize_compile " -Wno-tsan")
endif()
if(MVX_BUILD_FUZZERS)
  # libFuzzer's coverage everywhere; only the fuzz targets link its driver.
  string(APPEND mvx_sanitize_compile " -fsanitize=fuzzer-no-link")
endif()
foreach(language C CXX)
  string(APPEND CMAKE_${language}_FLAGS " ${mvx_sanitize_compile}")
endforeach()
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " -fsanitize=${MVX_SANITIZE}")
endforeach()
