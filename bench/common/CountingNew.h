#pragma once
// CountingNew: the global operator new replaced by one that counts its
// calls, for the benchmarks' "allocs/frame" counters. Link CountingNew.cpp
// into the benchmark program itself (a replacement in a static library is
// not pulled in); the count is process-wide and thread-safe.

namespace mivo::bench {

/// Calls of operator new (all forms) since the program started.
unsigned long long allocationCount();

}  // namespace mivo::bench
