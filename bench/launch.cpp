// Users' own kernels through vuzodar::launch on the host backend, against the
// same loop written with OpenMP, on 2^24 floats at 1, 2 and all CPU threads:
// y[i] = a*x[i] + y[i] with one element per logical thread ((N+255)/256
// blocks of 256) and as a grid-stride loop (256 blocks of 512), each launched
// with the kernel named at compile time (launch<kernel>) and through its
// pointer (launch(kernel, ...)). The grid-stride loop is also written as a
// grid-stride body for launch_grid_stride, the form whose walk the launcher
// controls: a kernel's own strided loop runs one logical thread after
// another, each jumping a whole grid ahead at every step. The kernel also
// runs on a 255 x 511 grid, whose stride is no multiple of 4 KiB, to show
// what a stride of 512 KiB costs in cache conflicts.
#include <omp.h>

#include <cstddef>

#include <vector>

#include "bench_main.hpp"
#include "dbuff_peers.hpp"
#include "rerirazi2/platform.hpp"

namespace bench {
namespace {

VUZODAR_KERNEL void saxpy_kf(int n, float a, const float* x, float* y) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) y[i] = a * x[i] + y[i];
}

VUZODAR_KERNEL void saxpy_grid_stride_kf(int n, float a, const float* x, float* y) {
  const int stride = static_cast<int>(blockDim.x * gridDim.x);
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += stride)
    y[i] = a * x[i] + y[i];
}

struct saxpy_body {
  float a;
  const float* x;
  float* y;
  struct state {};
  VUZODAR_HOST_DEVICE state start(int) const { return {}; }
  VUZODAR_HOST_DEVICE void visit(state&, int i) const { y[i] = a * x[i] + y[i]; }
  VUZODAR_HOST_DEVICE void finish(state&, int) const {}
};

struct vectors {
  int n = 0;
  float* x = nullptr;
  float* y = nullptr;
  vectors() {
    n = quick() ? 1 << 16 : 1 << 24;
    cudaMalloc(&x, static_cast<std::size_t>(n) * sizeof(float));
    cudaMalloc(&y, static_cast<std::size_t>(n) * sizeof(float));
    std::vector<float> host(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) host[static_cast<std::size_t>(i)] = static_cast<float>(i % 1000) * 1e-3f;
    cudaMemcpy(x, host.data(), host.size() * sizeof(float), cudaMemcpyHostToDevice);
    cudaMemcpy(y, host.data(), host.size() * sizeof(float), cudaMemcpyHostToDevice);
  }
};

const vectors& the_vectors() {
  static const vectors v;
  return v;
}

constexpr float a = 0.5f;

template <bool constant>
void one_per_thread(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const vectors& v = the_vectors();
  for (auto _ : state) {
    if constexpr (constant)
      vuzodar::launch<saxpy_kf>((v.n + 255) / 256, 256, v.n, a, v.x, v.y);
    else
      vuzodar::launch(saxpy_kf, (v.n + 255) / 256, 256, v.n, a, v.x, v.y);
    benchmark::ClobberMemory();
  }
}

template <bool constant, int nblocks = 256, int nthreads = 512>
void grid_stride(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const vectors& v = the_vectors();
  for (auto _ : state) {
    if constexpr (constant)
      vuzodar::launch<saxpy_grid_stride_kf>(nblocks, nthreads, v.n, a, v.x, v.y);
    else
      vuzodar::launch(saxpy_grid_stride_kf, nblocks, nthreads, v.n, a, v.x, v.y);
    benchmark::ClobberMemory();
  }
}

void grid_stride_body(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const vectors& v = the_vectors();
  for (auto _ : state) {
    vuzodar::launch_grid_stride(saxpy_body{a, v.x, v.y}, 256, 512, v.n);
    benchmark::ClobberMemory();
  }
}

void openmp_loop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const vectors& v = the_vectors();
  const int n = v.n;
  const float* x = v.x;
  float* y = v.y;
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
    for (int i = 0; i < n; ++i) y[i] = a * x[i] + y[i];
    benchmark::ClobberMemory();
  }
}

const bool registered = [] {
  add_per_thread_count("saxpy_one_per_thread/ours", one_per_thread<true>);
  add_per_thread_count("saxpy_one_per_thread/pointer", one_per_thread<false>);
  add_per_thread_count("saxpy_one_per_thread/openmp", openmp_loop);
  add_per_thread_count("saxpy_grid_stride/ours", grid_stride<true>);
  add_per_thread_count("saxpy_grid_stride/pointer", grid_stride<false>);
  add_per_thread_count("saxpy_grid_stride/odd_grid", grid_stride<true, 255, 511>);
  add_per_thread_count("saxpy_grid_stride/body", grid_stride_body);
  add_per_thread_count("saxpy_grid_stride/openmp", openmp_loop);
  return true;
}();

}  // namespace
}  // namespace bench
