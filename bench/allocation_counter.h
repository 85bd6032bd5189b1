// Counts the heap bytes the benchmark process holds, and their peak, by replacing the global
// operator new and delete; lets a benchmark report the memory an operation needs beyond its result.
#pragma once

#include <cstddef>

namespace mvx_bench {

// Bytes currently held through operator new.
std::size_t HeldBytes();

// Restarts the peak at the bytes held now.
void ResetPeak();

// The most bytes held at once since the last ResetPeak.
std::size_t PeakBytes();

}  // namespace mvx_bench
