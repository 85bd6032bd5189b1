# What `cmake --install` lays out, in three components that become the Debian packages:
#   module       the module, in the directory the host loads modules from;
#   development  the utilities header, the contract header it includes, the CMake package, and
#                their API reference;
#   stand-ins    the host, its library and the simulated appliance's libraries, its state check,
#                run script, the service unit that runs the script and its data account, its
#                default state, and the programs' manual pages. Their libraries carry the names of the appliance's own, so
#                this component stays apart: on an appliance it would shadow them.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MVX_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/webapi/modules CACHE STRING
    "Where the web-API host loads modules from, relative to the install prefix")
set(MVXServer_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/MVXServer)
set(MVXServer_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/MVXServer)
set(MVX_STAND_INS_DATADIR ${CMAKE_INSTALL_DATADIR}/webapi-host)
# Where systemd looks for the units and the system accounts of packages, under the prefix /usr.
set(MVX_SYSTEMD_UNIT_DIR lib/systemd/system)
set(MVX_SYSUSERS_DIR lib/sysusers.d)

# In the build tree the module and the host find their libraries by run path ($ORIGIN,
# $ORIGIN/../lib). They are built with the path they install with: a path rewritten at install
# makes CMake pad the built one with an empty entry (the current directory). The installed host
# keeps its path (lib/ is the stand-ins' directory under any prefix but /usr, where the system
# finds them anyway); the installed module's is removed, so that on an appliance it finds the
# host's and the appliance's libraries as the system places them, never one planted beside it.
# The stand-in host stands in for that system: its path is the older DT_RPATH kind, which the
# loader also searches for the libraries of the modules it loads (a DT_RUNPATH serves only the
# program's own), so an installed host serves the installed module, or any other, with no
# LD_LIBRARY_PATH.
set_target_properties(MVXServer PROPERTIES INSTALL_RPATH "\$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
if(TARGET webapi-host)
  set_target_properties(webapi-host PROPERTIES
    INSTALL_RPATH "\$ORIGIN/../lib" BUILD_WITH_INSTALL_RPATH ON)
  target_link_options(webapi-host PRIVATE LINKER:--disable-new-dtags)
endif()

install(TARGETS MVXServer LIBRARY DESTINATION ${MVX_MODULE_INSTALL_DIR} COMPONENT module)
install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MVX_MODULE_INSTALL_DIR}/$<TARGET_FILE_NAME:MVXServer>\")"
  COMPONENT module)

# One include directory, keeping the `util/` and `api/` layout the header's own include expects.
install(FILES ${PROJECT_SOURCE_DIR}/util/request_utils.h
  DESTINATION ${MVXServer_INSTALL_INCLUDEDIR}/util COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/api/webapi.h
  DESTINATION ${MVXServer_INSTALL_INCLUDEDIR}/api COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/MVXServerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/MVXServerConfig.cmake
  INSTALL_DESTINATION ${MVXServer_INSTALL_CMAKEDIR}
  PATH_VARS MVX_MODULE_INSTALL_DIR MVXServer_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MVXServerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/MVXServerConfig.cmake
  ${PROJECT_BINARY_DIR}/MVXServerConfigVersion.cmake
  DESTINATION ${MVXServer_INSTALL_CMAKEDIR} COMPONENT development)
include(${CMAKE_CURRENT_LIST_DIR}/ApiReference.cmake)

install(TARGETS webapi-HNX5 mvx quavsdk quavcore quavservice
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT stand-ins)
# The state preparer finds the default state and the state's layout beside itself.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/standins/appliance/default-state
  DESTINATION ${MVX_STAND_INS_DATADIR} COMPONENT stand-ins)
install(FILES ${PROJECT_SOURCE_DIR}/standins/appliance/state-layout
  DESTINATION ${MVX_STAND_INS_DATADIR} COMPONENT stand-ins)
set(MVX_ADMISSION_PROGRAM_DIR ${CMAKE_INSTALL_LIBEXECDIR}/webapi-host)
# The rsync daemon's admission program, which the state preparer copies into each state, and the
# watcher of its sessions, which the run script starts beside it.
install(TARGETS rsyncd-admit rsyncd-watch RUNTIME DESTINATION ${MVX_ADMISSION_PROGRAM_DIR}
        COMPONENT stand-ins)
file(RELATIVE_PATH MVX_ADMISSION_PROGRAM_FROM_DATADIR /${MVX_STAND_INS_DATADIR}
     /${MVX_ADMISSION_PROGRAM_DIR}/rsyncd-admit)
configure_file(${PROJECT_SOURCE_DIR}/scripts/prepare-state ${PROJECT_BINARY_DIR}/prepare-state @ONLY)
install(PROGRAMS ${PROJECT_BINARY_DIR}/prepare-state
  DESTINATION ${MVX_STAND_INS_DATADIR} COMPONENT stand-ins)
install(TARGETS quav-sim-check-state RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT stand-ins)
if(TARGET webapi-host)
  install(TARGETS webapi-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT stand-ins)

  # The run script's installed copy names the installed host, module, state preparer and state
  # check relative to itself, so it works under any prefix.
  set(MVX_INSTALLED_LAYOUT webapi-host)
  foreach(target_path ${MVX_MODULE_INSTALL_DIR}/libMVXServer.so
                      ${MVX_STAND_INS_DATADIR}/prepare-state
                      ${CMAKE_INSTALL_BINDIR}/quav-sim-check-state
                      ${MVX_ADMISSION_PROGRAM_DIR}/rsyncd-watch)
    file(RELATIVE_PATH relative /${CMAKE_INSTALL_BINDIR} /${target_path})
    string(APPEND MVX_INSTALLED_LAYOUT " ${relative}")
  endforeach()
  configure_file(${PROJECT_SOURCE_DIR}/scripts/run-appliance ${PROJECT_BINARY_DIR}/mvx-run-appliance
                 @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/mvx-run-appliance
    DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT stand-ins)

  # The service unit that runs the installed script, and the data account that systemd makes for
  # it. The unit names the script and the account's file by their absolute paths, known only at
  # install (a package installs under another prefix than the build's).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/mvx-appliance.sysusers
    DESTINATION ${MVX_SYSUSERS_DIR} RENAME mvx-appliance.conf COMPONENT stand-ins)
  set(unit_source ${PROJECT_SOURCE_DIR}/packaging/mvx-appliance.service.in)
  install(CODE "
    set(MVX_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(MVX_UNIT_SYSUSERS \"\${CMAKE_INSTALL_PREFIX}/${MVX_SYSUSERS_DIR}/mvx-appliance.conf\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MVX_SYSTEMD_UNIT_DIR}/mvx-appliance.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(${unit_source} \${unit} @ONLY)"
    COMPONENT stand-ins)

  include(${CMAKE_CURRENT_LIST_DIR}/ManualPages.cmake)
endif()
