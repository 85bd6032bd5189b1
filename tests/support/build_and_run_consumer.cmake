# Shared by the tests that use an installed tree: configures and builds examples/consumer against
# the package config in that tree, runs it (through the emulator of a cross build) and compares
# its output with the expected line.
# Expects: CONSUMER_SOURCE, GENERATOR, BUILD_TYPE, CXX_COMPILER, CXX_FLAGS, EXE_LINKER_FLAGS,
# TOOLCHAIN_FILE and EMULATOR (a cross build's; both may be empty), EXPECTED_OUTPUT.

function(run_step description)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${description} failed (${status}):\n${output}")
  endif()
endfunction()

# config_dir: the tree's lib/cmake/MVXServer; library_dir: where the appliance's own libraries
# (here the stand-ins) are, for the linker and the loader; build_dir: a scratch build directory.
function(build_and_run_consumer config_dir library_dir build_dir)
  set(configure_arguments
    -S ${CONSUMER_SOURCE} -B ${build_dir} -G ${GENERATOR}
    -DMVXServer_DIR=${config_dir}
    -DCMAKE_LIBRARY_PATH=${library_dir}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  if(TOOLCHAIN_FILE)
    list(APPEND configure_arguments -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  run_step("configuring the consumer" ${CMAKE_COMMAND} ${configure_arguments})
  run_step("building the consumer" ${CMAKE_COMMAND} --build ${build_dir})

  # The module carries no run path: the loader finds the appliance's libraries on its search path.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_dir}
            ${EMULATOR} ${build_dir}/share_page
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the consumer failed (${status}):\n${output}${errors}")
  endif()
  file(READ ${EXPECTED_OUTPUT} expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "the consumer printed\n${output}instead of\n${expected}")
  endif()
endfunction()
