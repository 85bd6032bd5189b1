# Debian packages of the install components, for the architecture being built: `cpack -G DEB` in
# the build directory writes them to packages/.
#   mvxserver-module     the module alone; depends on JsonCpp's library package;
#   mvxserver-dev        the headers and the CMake package; depends on the module's package;
#   mvxserver-stand-ins  the host and the simulated appliance, where the host is built; depends on
#                        the module's package, which its service runs.
# The default maintainer is a placeholder: the team that ships the packages sets its own name and
# address (-DMVX_PACKAGE_MAINTAINER="Name <address>").
set(MVX_PACKAGE_MAINTAINER "libMVXServer developers <libmvxserver@example.org>" CACHE STRING
    "The Maintainer field of the Debian packages (the default is a placeholder)")

# Debian's name of the architecture whose libraries this build links (amd64, i386, armhf).
execute_process(
  COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE mvx_debian_architecture OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR mvx_debian_architecture STREQUAL "")
  message(WARNING "dpkg-architecture knows no architecture for ${CMAKE_LIBRARY_ARCHITECTURE}: "
                  "no Debian packages can be built")
  return()
endif()

set(mvx_packages module development)
if(TARGET webapi-host)
  list(APPEND mvx_packages stand-ins)
endif()
set(mvx_module_package mvxserver-module)
set(mvx_development_package mvxserver-dev)
set(mvx_stand-ins_package mvxserver-stand-ins)
# The packages this build makes, and those with binaries, which have a -dbgsym package beside
# them, for the package test.
set(MVX_DEBIAN_PACKAGES)
foreach(component IN LISTS mvx_packages)
  list(APPEND MVX_DEBIAN_PACKAGES ${mvx_${component}_package})
endforeach()
set(MVX_DEBIAN_DEBUG_PACKAGES ${MVX_DEBIAN_PACKAGES})
list(REMOVE_ITEM MVX_DEBIAN_DEBUG_PACKAGES ${mvx_development_package})

# Every package carries the copyright file and the changelog, compressed as Debian wants it.
set(mvx_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mvx_changelog})
execute_process(COMMAND gzip -9nc ${mvx_changelog}
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(component IN LISTS mvx_packages)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${mvx_${component}_package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mvxserver)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MVX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${mvx_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${mvx_debian_architecture})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Debian ships binaries stripped, their debug information apart in a -dbgsym package per package
# with binaries, under /usr/lib/debug/.build-id where debuggers look it up by the binary's build id.
# CPack splits it off itself (its own stripping would leave nothing to split), with the
# toolchain's objcopy and readelf (CMAKE_OBJCOPY, CMAKE_READELF), which know the target's objects.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/MendDebugSymbolPackages.cmake)
# Debian's compilers add build ids by default; the shipped binaries ask for them all the same,
# since the debug files are found by them.
set(mvx_shipped_binaries MVXServer webapi-HNX5 mvx quavsdk quavcore quavservice webapi-host
                         quav-sim-check-state)
foreach(binary IN LISTS mvx_shipped_binaries)
  if(TARGET ${binary})
    target_link_options(${binary} PRIVATE LINKER:--build-id=sha1)
  endif()
endforeach()
# Run-time dependencies come from the libraries the binaries link. The host library and the
# appliance's libraries are the appliance's own, found in the build tree and depended on by none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})

set(CPACK_DEBIAN_MODULE_PACKAGE_NAME ${mvx_module_package})
set(CPACK_DEBIAN_MODULE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_MODULE_DESCRIPTION "sync server module of the appliance's web API
libMVXServer.so, the module that the appliance's web-API host loads to serve
QUAV.MVX.Server version 1 (the sync server's status and switch), with the
request utilities that the sync service's other modules share. It links the
appliance's host library and system libraries, which the appliance provides.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${mvx_development_package})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${mvx_module_package} (= ${PROJECT_VERSION}), libjsoncpp-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "sync server module of the appliance's web API - development files
The header of the request utilities of libMVXServer, the web-API contract
header it includes, and the CMake package: find_package(MVXServer CONFIG)
gives the imported target MVXServer::MVXServer.")

set(CPACK_DEBIAN_STAND-INS_PACKAGE_NAME ${mvx_stand-ins_package})
set(CPACK_DEBIAN_STAND-INS_PACKAGE_SECTION misc)
# mvx-run-appliance, and so the service, runs the host with the module of the same build, and
# needs rsync (the daemon), curl (it waits on the host with it), nftables (the bound on the
# daemon's connections), stunnel4 and openssl (the TLS way in and its key) and iproute2 (ss, which
# says when stunnel listens).
set(CPACK_DEBIAN_STAND-INS_PACKAGE_DEPENDS
    "${mvx_module_package} (= ${PROJECT_VERSION}), rsync, curl, nftables, stunnel4, openssl, iproute2")
# Its libraries lie on the loader's path, whose cache must then be rebuilt.
set(CPACK_DEBIAN_STAND-INS_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_DEBIAN_STAND-INS_DESCRIPTION "stand-ins of the appliance for libMVXServer
A web-API host that serves modules over HTTP on loopback, its library, the
simulated appliance's libraries with their default state and its state check,
and the mvx-run-appliance script that runs them with the module. Never install
it on an appliance: its libraries carry the names of the appliance's own.")

include(CPack)
