# Installs the stand-ins as their package lays them out into a scratch root and checks the service
# unit there with systemd-analyze verify, as systemd would load it (no systemd needs to run): its
# settings, the programs it starts and the manual pages it names; and that systemd-sysusers would
# make the data account from the installed file. Then the installed state preparer fills an empty
# state directory, as systemd makes it for the service, with a fresh appliance.
# Expects: BUILD_DIR, WORK_DIR, UNIT_DIR (where the unit lies under the prefix /usr).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/build_and_run_consumer.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(root ${WORK_DIR}/root)
run_step("installing the stand-ins" ${CMAKE_COMMAND} -E env DESTDIR=${root}
         ${CMAKE_COMMAND} --install ${BUILD_DIR} --component stand-ins --prefix /usr)

# The targets that every service is ordered against, the one it is wanted by, and the program
# that makes its account, as Debian's systemd ships them.
foreach(target sysinit.target basic.target shutdown.target multi-user.target)
  file(COPY /usr/lib/systemd/system/${target} DESTINATION ${root}/usr/${UNIT_DIR})
endforeach()
file(COPY /usr/bin/systemd-sysusers DESTINATION ${root}/usr/bin)
set(unit ${root}/usr/${UNIT_DIR}/mvx-appliance.service)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env MANPATH=${root}/usr/share/man
          systemd-analyze verify --root=${root} --recursive-errors=no ${unit}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${unit} (${status}):\n${output}")
endif()

# The account the unit has systemd-sysusers make: a valid entry that the scratch root lacks.
execute_process(
  COMMAND systemd-sysusers --dry-run --root=${root} ${root}/usr/lib/sysusers.d/mvx-appliance.conf
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT output MATCHES "Creating user 'mvxdata'")
  message(FATAL_ERROR "systemd-sysusers would not make the data account (${status}):\n${output}")
endif()

set(state ${WORK_DIR}/state)
file(MAKE_DIRECTORY ${state})
run_step("preparing an empty state directory" ${root}/usr/share/webapi-host/prepare-state ${state})
file(GLOB_RECURSE made RELATIVE ${state} ${state}/*)
file(GLOB_RECURSE default RELATIVE ${root}/usr/share/webapi-host/default-state
     ${root}/usr/share/webapi-host/default-state/*)
foreach(file IN LISTS default)
  if(NOT file IN_LIST made)
    message(FATAL_ERROR "prepare-state left ${file} of the default state out of ${state}")
  endif()
endforeach()
