# Builds this build's Debian packages, checks each one's files against its intended list, its
# control fields and its lintian report, checks that each debug-symbol package holds the debug
# information of every binary of its package under that binary's build id, then unpacks the
# module and development packages into a scratch tree and builds and runs the example consumer
# against that tree.
# Expects: BUILD_DIR, WORK_DIR, PACKAGES, DEBUG_PACKAGES (the packages that have a -dbgsym
# package), ARCHITECTURE, LIBDIR, MODULE_DIR, EXPECTED_DIR, KEPT_WARNINGS, READELF, API_REFERENCE_DIR
# (the built API reference, which the lists name as @API_REFERENCE@), and what
# build_and_run_consumer.cmake expects.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/build_and_run_consumer.cmake)

function(output_of variable description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${description} failed (${status}):\n${output}${errors}")
  endif()
  set(${variable} "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run_step("building the packages" cpack -G DEB --config ${BUILD_DIR}/CPackConfig.cmake
         -B ${WORK_DIR}/packages)

# Lintian's warnings that may stay: "package tag" pairs.
file(STRINGS ${KEPT_WARNINGS} kept_lines REGEX "^[^#]")
set(kept)
foreach(line IN LISTS kept_lines)
  string(REGEX MATCH "^([^ ]+) +([^ ]+)" unused "${line}")
  list(APPEND kept "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
endforeach()

# Lintian on one package: no error, and no warning that is not kept with its reason; adds what it
# finds to the caller's problems.
function(lintian_problems deb)
  execute_process(COMMAND lintian --tag-display-limit 0 ${deb} RESULT_VARIABLE status
                  OUTPUT_VARIABLE report ERROR_VARIABLE lintian_errors)
  string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" tags "${report}")
  list(TRANSFORM tags STRIP)
  foreach(tag IN LISTS tags)
    string(REGEX MATCH "^([EW]): ([^:]+): ([^ ]+)" parsed "${tag}")
    if(CMAKE_MATCH_1 STREQUAL "E" OR NOT "${CMAKE_MATCH_2} ${CMAKE_MATCH_3}" IN_LIST kept)
      list(APPEND problems "lintian: ${tag}")
    endif()
  endforeach()
  # Lintian fails when it reports an error; any other failure means it checked nothing.
  if(NOT status MATCHES "^[0-9]+$" OR (NOT status EQUAL 0 AND NOT report MATCHES "(^|\n)E: "))
    list(APPEND problems "lintian could not check ${deb} (${status}): ${lintian_errors}")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

# The build id of an ELF file, in hexadecimal; empty when it has none.
function(build_id_of variable file)
  output_of(notes "reading the notes of ${file}" ${READELF} -n ${file})
  string(REGEX MATCH "Build ID: ([0-9a-f]+)" unused "${notes}")
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The built API reference's files, as the development package holds them.
file(GLOB_RECURSE API_REFERENCE LIST_DIRECTORIES false RELATIVE ${API_REFERENCE_DIR}
     ${API_REFERENCE_DIR}/*)
list(TRANSFORM API_REFERENCE PREPEND "usr/share/doc/mvxserver-dev/html/")
list(JOIN API_REFERENCE "\n" API_REFERENCE)

set(problems)
foreach(package IN LISTS PACKAGES)
  file(GLOB deb ${WORK_DIR}/packages/${package}_*_${ARCHITECTURE}.deb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no ${package} package for ${ARCHITECTURE}")
  endif()

  # Its files, directories aside, are exactly the intended ones.
  output_of(listing "listing ${package}" dpkg-deb -c ${deb})
  string(REGEX MATCHALL "[0-9:] \\./[^\n]*[^/\n]\n" entries "${listing}")
  list(TRANSFORM entries REPLACE "^[0-9:] \\./([^\n]*)\n$" "\\1")
  list(SORT entries)
  file(READ ${EXPECTED_DIR}/${package}.files intended)
  string(CONFIGURE "${intended}" intended @ONLY)
  string(REGEX REPLACE "\n$" "" intended "${intended}")
  string(REPLACE "\n" ";" intended "${intended}")
  list(SORT intended)
  if(NOT entries STREQUAL intended)
    list(JOIN entries "\n  " got)
    list(JOIN intended "\n  " wanted)
    list(APPEND problems "${package} holds\n  ${got}\ninstead of\n  ${wanted}")
  endif()

  lintian_problems(${deb})
endforeach()

# Each debug-symbol package: its debug files are exactly those of its package's binaries, each
# under the build id of its binary, with the debug information that the stripped binary lacks.
foreach(package IN LISTS DEBUG_PACKAGES)
  file(GLOB deb ${WORK_DIR}/packages/${package}_*_${ARCHITECTURE}.deb)
  file(GLOB debug_deb ${WORK_DIR}/packages/${package}-dbgsym_*_${ARCHITECTURE}.ddeb)
  if(NOT debug_deb)
    list(APPEND problems "cpack made no ${package}-dbgsym package for ${ARCHITECTURE}")
    continue()
  endif()
  lintian_problems(${debug_deb})
  set(unpacked ${WORK_DIR}/debug/${package})
  file(MAKE_DIRECTORY ${unpacked})
  run_step("unpacking ${package}" dpkg-deb -x ${deb} ${unpacked})
  run_step("unpacking ${package}-dbgsym" dpkg-deb -x ${debug_deb} ${unpacked})

  file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE ${unpacked}
       ${unpacked}/usr/lib/debug/*)
  set(wanted_debug_files)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${unpacked}/*)
  list(FILTER files EXCLUDE REGEX "^${unpacked}/usr/lib/debug/")
  foreach(file IN LISTS files)
    file(READ ${file} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    file(RELATIVE_PATH shipped ${unpacked} ${file})
    build_id_of(id ${file})
    if(id STREQUAL "")
      list(APPEND problems "${package}: ${shipped} has no build id")
      continue()
    endif()
    string(REGEX REPLACE "^(..)(.+)$" "usr/lib/debug/.build-id/\\1/\\2.debug" debug_file "${id}")
    list(APPEND wanted_debug_files ${debug_file})
    if(NOT EXISTS ${unpacked}/${debug_file})
      list(APPEND problems "${package}-dbgsym has no ${debug_file} for ${shipped}")
      continue()
    endif()
    build_id_of(debug_id ${unpacked}/${debug_file})
    output_of(debug_sections "reading the sections of ${debug_file}" ${READELF} -S
              ${unpacked}/${debug_file})
    output_of(shipped_sections "reading the sections of ${shipped}" ${READELF} -S ${file})
    if(NOT debug_id STREQUAL id OR NOT debug_sections MATCHES "\\.debug_info"
       OR shipped_sections MATCHES "\\.debug_info")
      list(APPEND problems "${package}-dbgsym: ${debug_file} is not the debug information of "
                           "${shipped} (build ids ${debug_id} and ${id})")
    endif()
  endforeach()
  list(SORT debug_files)
  list(SORT wanted_debug_files)
  if(NOT debug_files STREQUAL wanted_debug_files)
    list(APPEND problems "${package}-dbgsym holds ${debug_files} instead of ${wanted_debug_files}")
  endif()
endforeach()

# The module's package: nothing but the module, depending on JsonCpp's library package.
file(GLOB module_deb ${WORK_DIR}/packages/mvxserver-module_*.deb)
output_of(depends "reading the module's dependencies" dpkg-deb -f ${module_deb} Depends)
if(NOT depends MATCHES "(^|, )libjsoncpp[0-9]+( |,|$)")
  list(APPEND problems "the module's package does not depend on JsonCpp's library: ${depends}")
endif()

# The stand-ins' package: its main job runs the module of its own version with Debian's rsync
# daemon, waits on the host with curl, bounds the daemon's connections with nft and offers TLS
# with stunnel and a key that openssl makes.
file(GLOB stand_ins_deb ${WORK_DIR}/packages/mvxserver-stand-ins_*.deb)
if(stand_ins_deb)
  output_of(depends "reading the stand-ins' dependencies" dpkg-deb -f ${stand_ins_deb} Depends)
  output_of(version "reading the stand-ins' version" dpkg-deb -f ${stand_ins_deb} Version)
  string(STRIP "${version}" version)
  string(REPLACE "." "\\." version_pattern "${version}")
  foreach(needed rsync curl nftables stunnel4 openssl "mvxserver-module \\(= ${version_pattern}\\)")
    if(NOT depends MATCHES "(^|, )${needed}( |,|$)")
      list(APPEND problems "the stand-ins' package does not depend on ${needed}: ${depends}")
    endif()
  endforeach()
endif()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "${text}")
endif()

# The module and development packages unpacked alone; the appliance's libraries come from the
# stand-ins, installed apart as an appliance would have its own.
set(tree ${WORK_DIR}/tree)
foreach(package mvxserver-module mvxserver-dev)
  file(GLOB deb ${WORK_DIR}/packages/${package}_*.deb)
  run_step("unpacking ${package}" dpkg-deb -x ${deb} ${tree})
endforeach()
output_of(dynamic "reading the module's dynamic section" ${READELF} -d
          ${tree}/usr/${MODULE_DIR}/libMVXServer.so)
if(dynamic MATCHES "RPATH|RUNPATH")
  message(FATAL_ERROR "the packaged module carries a run path:\n${dynamic}")
endif()
set(appliance ${WORK_DIR}/appliance)
run_step("installing the stand-ins" ${CMAKE_COMMAND} --install ${BUILD_DIR} --component stand-ins
         --prefix ${appliance})

# The installed host serves the packaged module with no LD_LIBRARY_PATH: its own run path, a
# DT_RPATH, finds the appliance's libraries for the modules it loads too. Its answer, here the
# module's own failure to read a status without a state, shows the module loaded; exit status 2
# is a module that did not.
if(EXISTS ${appliance}/bin/webapi-host)
  output_of(dynamic "reading the host's dynamic section" ${READELF} -d ${appliance}/bin/webapi-host)
  if(NOT dynamic MATCHES "\\(RPATH\\)[^\n]*\\[\\$ORIGIN/\\.\\./lib\\]" OR dynamic MATCHES "RUNPATH")
    message(FATAL_ERROR "the installed host's run path is not the DT_RPATH $ORIGIN/../lib:\n"
                        "${dynamic}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${EMULATOR}
            ${appliance}/bin/webapi-host call --module ${tree}/usr/${MODULE_DIR}/libMVXServer.so
            --api QUAV.MVX.Server --version 1 --method get
    RESULT_VARIABLE status OUTPUT_VARIABLE answer ERROR_VARIABLE errors)
  if(NOT status MATCHES "^[01]$" OR NOT answer MATCHES "^{.*\"success\":")
    message(FATAL_ERROR "the installed host did not serve the packaged module (${status}):\n"
                        "${answer}${errors}")
  endif()
endif()

build_and_run_consumer(${tree}/usr/${LIBDIR}/cmake/MVXServer ${appliance}/${LIBDIR}
                       ${WORK_DIR}/consumer)
