// Whether the programs a test bed needs are installed.
#pragma once

#include <string>
#include <vector>

// The first of the names that no directory of PATH holds as an executable file; "" when each is
// there.
std::string FirstMissingProgram(const std::vector<std::string>& names);
