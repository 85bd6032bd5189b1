# What `cmake --install` lays out: the module, the libraries it needs at link and load time (the
# host library and the appliance's four libraries, as the appliance has them), the utilities header
# with the contract header it includes, and a package config for find_package(MVXServer CONFIG).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MVXServer_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/MVXServer)
set(MVXServer_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/MVXServer)
set(mvx_installed_libraries MVXServer webapi-HNX5 mvx quavsdk quavcore quavservice)

# Installed libraries find each other beside themselves, wherever the tree is unpacked. They sit
# side by side in the build tree too, so they are built with that run path: CMake would otherwise
# pad their build run path with empty entries (the current directory) to make room for the rewrite.
set_target_properties(${mvx_installed_libraries} PROPERTIES
  INSTALL_RPATH "\$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)

# The appliance's libraries join the export set only because the module links them: a consumer
# links the module alone, and the linker finds them through the module's dependencies.
install(TARGETS MVXServer webapi-HNX5
  EXPORT MVXServerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${MVXServer_INSTALL_INCLUDEDIR})
install(TARGETS mvx quavsdk quavcore quavservice platform_headers
  EXPORT MVXServerTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# One include directory, keeping the `util/` and `api/` layout the header's own include expects.
install(FILES ${PROJECT_SOURCE_DIR}/util/request_utils.h
  DESTINATION ${MVXServer_INSTALL_INCLUDEDIR}/util)
install(FILES ${PROJECT_SOURCE_DIR}/api/webapi.h
  DESTINATION ${MVXServer_INSTALL_INCLUDEDIR}/api)

install(EXPORT MVXServerTargets
  NAMESPACE MVXServer::
  DESTINATION ${MVXServer_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MVXServerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MVXServerConfig.cmake
  INSTALL_DESTINATION ${MVXServer_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MVXServerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/MVXServerConfig.cmake
  ${PROJECT_BINARY_DIR}/MVXServerConfigVersion.cmake
  DESTINATION ${MVXServer_INSTALL_CMAKEDIR})
