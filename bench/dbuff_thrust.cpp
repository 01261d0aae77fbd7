// Thrust's OpenMP backend on the same buffers and thread counts.
#include <omp.h>
#include <thrust/extrema.h>
#include <thrust/fill.h>
#include <thrust/reduce.h>
#include <thrust/system/omp/execution_policy.h>

#include <cstdint>
#include <cstring>

#include "dbuff_peers.hpp"

namespace bench {
namespace {

void thrust_fill(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  float* p = work_buffer();
  for (auto _ : state) {
    thrust::fill(thrust::omp::par, p, p + buffer_size(), 1.5f);
    benchmark::ClobberMemory();
  }
}

void thrust_reduce(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const float* p = data_buffer();
  float sum = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(sum = thrust::reduce(thrust::omp::par, p, p + buffer_size(), 0.0f));
  std::uint32_t u;
  std::memcpy(&u, &sum, sizeof u);
  state.counters["result_bits"] = static_cast<double>(u);
}

void thrust_minmax(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  const float* p = data_buffer();
  for (auto _ : state) {
    auto m = thrust::minmax_element(thrust::omp::par, p, p + buffer_size());
    benchmark::DoNotOptimize(m);
  }
}

const bool registered = [] {
  add_per_thread_count("dbuff_setall/thrust", thrust_fill);
  add_per_thread_count("dbuff_sum/thrust", thrust_reduce);
  add_per_thread_count("dbuff_minmax/thrust", thrust_minmax);
  return true;
}();

}  // namespace
}  // namespace bench
