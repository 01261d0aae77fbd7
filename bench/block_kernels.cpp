// Kernels that run as fibers on the host backend: the cost of one barrier
// per logical thread (a kernel of k barriers in blocks of 256 threads, the
// time divided by threads x k through the "batch" counter), and the
// shared-memory tree reduction of 2^24 ints against an OpenMP reduction of
// the same ints, for information, at 1, 2 and all CPU threads.
#include <omp.h>

#include <cstddef>
#include <vector>

#include "bench_main.hpp"
#include "dbuff_peers.hpp"
#include "rerirazi2/platform.hpp"

namespace bench {
namespace {

constexpr int barrier_block = 256;
constexpr int barriers_per_kernel = 64;

VUZODAR_KERNEL void barriers_kf(int k, int* out) {
  int v = static_cast<int>(threadIdx.x);
  for (int i = 0; i < k; ++i) {
    __syncthreads();
    v += i;
  }
  out[blockIdx.x * blockDim.x + threadIdx.x] = v;
}

constexpr int reduce_block = 256;

VUZODAR_KERNEL void tree_sum_kf(const int* in, int n, long long* out) {
  __shared__ long long partial[reduce_block];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  partial[threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  for (unsigned s = blockDim.x / 2; s > 0; s >>= 1) {
    if (threadIdx.x < s) partial[threadIdx.x] += partial[threadIdx.x + s];
    __syncthreads();
  }
  if (threadIdx.x == 0)
    atomicAdd(reinterpret_cast<unsigned long long*>(out), static_cast<unsigned long long>(partial[0]));
}

struct ints {
  int n = 0;
  int* data = nullptr;
  long long* total = nullptr;
  int* out = nullptr;
  ints() {
    n = quick() ? 1 << 14 : 1 << 24;
    cudaMalloc(&data, static_cast<std::size_t>(n) * sizeof(int));
    cudaMalloc(&total, sizeof(long long));
    cudaMalloc(&out, static_cast<std::size_t>(n) * sizeof(int));
    std::vector<int> host(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) host[static_cast<std::size_t>(i)] = i % 1000 - 500;
    cudaMemcpy(data, host.data(), host.size() * sizeof(int), cudaMemcpyHostToDevice);
  }
};

const ints& the_ints() {
  static const ints v;
  return v;
}

void barrier_cost(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const ints& v = the_ints();
  const int blocks = quick() ? 4 : 256;
  for (auto _ : state) {
    vuzodar::launch<barriers_kf>(blocks, barrier_block, barriers_per_kernel, v.out);
    benchmark::ClobberMemory();
  }
  state.counters["batch"] = static_cast<double>(blocks) * barrier_block * barriers_per_kernel;
}

void shared_reduction(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const ints& v = the_ints();
  for (auto _ : state) {
    const long long zero = 0;
    cudaMemcpy(v.total, &zero, sizeof zero, cudaMemcpyHostToDevice);
    vuzodar::launch<tree_sum_kf>((v.n + reduce_block - 1) / reduce_block, reduce_block,
                                 static_cast<const int*>(v.data), v.n, v.total);
    benchmark::ClobberMemory();
  }
}

void openmp_reduction(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const ints& v = the_ints();
  const int n = v.n;
  const int* x = v.data;
  for (auto _ : state) {
    long long s = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : s)
    for (int i = 0; i < n; ++i) s += x[i];
    benchmark::DoNotOptimize(s);
  }
}

const bool registered = [] {
  add_per_thread_count("block_barrier/ours", barrier_cost);
  add_per_thread_count("shared_reduction/ours", shared_reduction);
  add_per_thread_count("shared_reduction/openmp", openmp_reduction);
  return true;
}();

}  // namespace
}  // namespace bench
