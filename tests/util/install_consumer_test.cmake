# Installs the build tree into a fresh prefix, then builds and runs the example consumer against
# that prefix alone.
# Expects: BUILD_DIR, WORK_DIR, LIBDIR, MODULE_DIR (both relative to the prefix), RUN_PATH_CHECK,
# and what build_and_run_consumer.cmake expects.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../support/build_and_run_consumer.cmake)

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run_step("installing the build" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(installed
    ${MODULE_DIR}/libMVXServer.so ${LIBDIR}/libwebapi-HNX5.so ${LIBDIR}/libmvx.so
    ${LIBDIR}/libquavsdk.so ${LIBDIR}/libquavcore.so ${LIBDIR}/libquavservice.so
    include/MVXServer/util/request_utils.h include/MVXServer/api/webapi.h
    ${LIBDIR}/cmake/MVXServer/MVXServerConfig.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the installed tree lacks ${installed}")
  endif()
endforeach()
run_step("checking the installed run paths" ${RUN_PATH_CHECK} ${prefix})

build_and_run_consumer(${prefix}/${LIBDIR}/cmake/MVXServer ${prefix}/${LIBDIR} ${WORK_DIR}/build)
