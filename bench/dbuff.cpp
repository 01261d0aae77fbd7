// The buffer routines of the host backend on 25,000,000 floats at 1, 2 and
// all CPU threads, and the machine's own limit in the same run: a parallel
// fill and a parallel multi-accumulator read of the same buffers. Thrust and
// cuRAND are in dbuff_thrust.cpp and dbuff_curand.cpp.
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench_main.hpp"
#include "dbuff_peers.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace bench {

namespace {

struct buffers {
  int n = 0;
  float* data = nullptr;
  float* work = nullptr;
  buffers() {
    n = quick() ? 100000 : 25000000;
    cudaMalloc(&data, static_cast<std::size_t>(n) * sizeof(float));
    cudaMalloc(&work, static_cast<std::size_t>(n) * sizeof(float));
    int seed = 15;
    vuzodar::dbuff_rand_dpr32(data, n, &seed, vuzodar::kivcu_defnblocks, vuzodar::kivcu_defnthreads);
  }
};

const buffers& the_buffers() {
  static const buffers b;
  return b;
}

}  // namespace

int buffer_size() { return the_buffers().n; }
const float* data_buffer() { return the_buffers().data; }
float* work_buffer() { return the_buffers().work; }

std::vector<int> thread_counts() {
  std::vector<int> n = {1, 2, omp_get_max_threads()};
  std::sort(n.begin(), n.end());
  n.erase(std::unique(n.begin(), n.end()), n.end());
  return n;
}

void add_per_thread_count(const std::string& name, void (*run)(benchmark::State&)) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), run);
  for (int n : thread_counts()) b->Arg(n);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

namespace {

double bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return static_cast<double>(u);
}

// Our routines, with the launch size the self-test uses for the fills.
constexpr int nblocks = vuzodar::kivcu_defnblocks;
constexpr int nthreads = vuzodar::kivcu_defnthreads;

void ours_setall(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  float* p = work_buffer();
  for (auto _ : state) vuzodar::dbuff_setall(p, buffer_size(), 1.5f, nblocks, nthreads);
}

void ours_sum(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const float* p = data_buffer();
  float sum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sum = vuzodar::dbuff_sum(p, buffer_size()));
  state.counters["result_bits"] = bits(sum);
}

void ours_minmax(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  const float* p = data_buffer();
  float lo = 0, hi = 0;
  for (auto _ : state) {
    vuzodar::dbuff_minmax(p, buffer_size(), &lo, &hi);
    benchmark::DoNotOptimize(lo);
    benchmark::DoNotOptimize(hi);
  }
}

void ours_rand(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  float* p = work_buffer();
  int seed = 15;
  for (auto _ : state) vuzodar::dbuff_rand_dpr32(p, buffer_size(), &seed, nblocks, nthreads);
}

void ours_randn(benchmark::State& state) {
  vuzodar::standin::set_cpu_threads(static_cast<int>(state.range(0)));
  float* p = work_buffer();
  int seed = 15;
  for (auto _ : state) vuzodar::dbuff_rand_dpr32n(p, buffer_size(), &seed, nblocks, nthreads);
}

// The machine: each CPU thread fills or reads one contiguous share, the read
// with sixteen independent accumulators, so that neither waits on a chain of
// additions.
void machine_fill(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  float* p = work_buffer();
  const long n = buffer_size();
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    {
      const long t = omp_get_thread_num(), k = omp_get_num_threads();
      std::fill(p + n * t / k, p + n * (t + 1) / k, 1.5f);
    }
    benchmark::ClobberMemory();
  }
}

void machine_read(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const float* p = data_buffer();
  const long n = buffer_size();
  float total = 0;
  for (auto _ : state) {
    total = 0;
#pragma omp parallel num_threads(threads) reduction(+ : total)
    {
      const long t = omp_get_thread_num(), k = omp_get_num_threads();
      const long hi = n * (t + 1) / k;
      float acc[16] = {};
      long i = n * t / k;
      for (; i + 16 <= hi; i += 16)
        for (int j = 0; j < 16; ++j) acc[j] += p[i + j];
      for (; i < hi; ++i) acc[0] += p[i];
      for (float a : acc) total += a;
    }
    benchmark::DoNotOptimize(total);
  }
}

const bool registered = [] {
  add_per_thread_count("dbuff_setall/ours", ours_setall);
  add_per_thread_count("dbuff_setall/machine", machine_fill);
  add_per_thread_count("dbuff_sum/ours", ours_sum);
  add_per_thread_count("dbuff_sum/machine", machine_read);
  add_per_thread_count("dbuff_minmax/ours", ours_minmax);
  add_per_thread_count("dbuff_rand_dpr32/ours", ours_rand);
  add_per_thread_count("dbuff_rand_dpr32n/ours", ours_randn);
  return true;
}();

}  // namespace
}  // namespace bench
