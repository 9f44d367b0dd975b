// Heap allocations made by the benchmark program so far: every micro benchmark links a
// replacement of the global operator new that counts them, to report allocations per row.
#pragma once

#include <atomic>

extern std::atomic<long long> Allocations;
