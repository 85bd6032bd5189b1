# Installs the build tree into a fresh prefix, then configures, builds and runs the example
# consumer against that prefix alone and compares its output with the expected line.
# Expects: BUILD_DIR, CONSUMER_SOURCE, WORK_DIR, GENERATOR, BUILD_TYPE, CXX_COMPILER, CXX_FLAGS,
# EXE_LINKER_FLAGS, TOOLCHAIN_FILE and EMULATOR (the cross build's, both may be empty),
# EXPECTED_OUTPUT.
cmake_minimum_required(VERSION 3.25)

function(run_step description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${description} failed (${status}):\n${output}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run_step("installing the build" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(installed
    lib/libMVXServer.so lib/libwebapi-HNX5.so lib/libmvx.so lib/libquavsdk.so lib/libquavcore.so
    lib/libquavservice.so include/MVXServer/util/request_utils.h include/MVXServer/api/webapi.h
    lib/cmake/MVXServer/MVXServerConfig.cmake lib/cmake/MVXServer/MVXServerTargets.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the installed tree lacks ${installed}")
  endif()
endforeach()

set(configure_arguments
  -S ${CONSUMER_SOURCE} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DMVXServer_DIR=${prefix}/lib/cmake/MVXServer
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
if(TOOLCHAIN_FILE)
  list(APPEND configure_arguments -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
run_step("configuring the consumer" ${CMAKE_COMMAND} ${configure_arguments})
run_step("building the consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)

execute_process(COMMAND ${EMULATOR} ${WORK_DIR}/build/share_page RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the consumer failed (${status}):\n${output}${errors}")
endif()
file(READ ${EXPECTED_OUTPUT} expected)
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "the consumer printed\n${output}instead of\n${expected}")
endif()
