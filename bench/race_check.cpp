// What the race check costs: the saxpy kernel on 2^24 floats launched with
// the check on, against the same launch unchecked and against copying the
// launch's device memory once (the check copies it a few times: a saved
// start, the first order's result, the restored start, the comparison).
#include <cstddef>
#include <cstring>
#include <vector>

#include "bench_main.hpp"
#include "dbuff_peers.hpp"
#include "rerirazi2/platform.hpp"

namespace bench {
namespace {

VUZODAR_KERNEL void checked_saxpy_kf(int n, float a, const float* x, float* y) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) y[i] = a * x[i] + y[i];
}

// x and y in device memory, and a host buffer as large as both.
struct operands {
  int n = 0;
  float* x = nullptr;
  float* y = nullptr;
  std::vector<float> host;
  operands() {
    n = quick() ? 1 << 16 : 1 << 24;
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(float);
    cudaMalloc(&x, bytes);
    cudaMalloc(&y, bytes);
    host.assign(2 * static_cast<std::size_t>(n), 0.25f);
    cudaMemcpy(x, host.data(), bytes, cudaMemcpyHostToDevice);
    cudaMemcpy(y, host.data(), bytes, cudaMemcpyHostToDevice);
  }
};

operands& the_operands() {
  static operands v;
  return v;
}

template <bool checked>
void saxpy(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  operands& v = the_operands();
  vuzodar::standin::set_race_check(checked);
  for (auto _ : state) {
    vuzodar::launch<checked_saxpy_kf>((v.n + 255) / 256, 256, v.n, 0.5f, v.x, v.y);
    benchmark::ClobberMemory();
  }
  vuzodar::standin::set_race_check(false);
}

// One copy of x and y to the host, as the check's copies are made.
void copy_once(benchmark::State& state) {
  operands& v = the_operands();
  const std::size_t n = static_cast<std::size_t>(v.n);
  for (auto _ : state) {
    std::memcpy(v.host.data(), v.x, n * sizeof(float));
    std::memcpy(v.host.data() + n, v.y, n * sizeof(float));
    benchmark::ClobberMemory();
  }
}

const bool registered = [] {
  add_per_thread_count("saxpy_race_check/checked", saxpy<true>);
  add_per_thread_count("saxpy_race_check/unchecked", saxpy<false>);
  add_per_thread_count("saxpy_race_check/copy", copy_once);
  return true;
}();

}  // namespace
}  // namespace bench
