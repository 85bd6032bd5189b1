// How the tests start a built program: directly, or through the emulator when the build targets
// another processor (the ARM build under qemu-arm).
#pragma once

#include <string>
#include <vector>

// The program and its arguments, preceded by the emulator's words when there is an emulator.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& program_and_arguments);

// Whether built programs run under an emulator here (the ARM build under qemu-arm).
bool BuiltProgramsAreEmulated();
