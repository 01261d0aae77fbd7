// What the buffer suite's translation units share. The peers (Thrust, cuRAND)
// are compiled without the library's headers, whose host-backend runtime
// declarations would clash with the CUDA toolkit's, so this header names
// plain C++ types only.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// Elements in each buffer: 25,000,000 floats, 100,000 in quick mode.
int buffer_size();
// A buffer of uniform deviates in [0, 1] that the reductions read, and one
// that the fills write. Both are device buffers of the host backend, which
// are host memory, so the peers run on the same memory.
const float* data_buffer();
float* work_buffer();
// 1, 2 and every CPU thread OpenMP offers (without repeats).
std::vector<int> thread_counts();

// Registers "<name>/<n>" for every thread count n (state.range(0) in the
// benchmark), timed on the wall clock.
void add_per_thread_count(const std::string& name, void (*run)(benchmark::State&));

}  // namespace bench
