// Users' kernels on the host backend's launcher: grids and blocks in three
// dimensions, CUDA's launch limits, both launch forms, and the atomic
// functions, whose integer totals must be exact at every CPU thread count.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "standin_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::device_buffer;

namespace {

// What one logical thread saw: its indices and the launch's extents.
struct seen {
  unsigned t[3], b[3], bdim[3], gdim[3];
  int visits;
};

VUZODAR_KERNEL void record_indices_kf(seen* out) {
  const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  seen& s = out[block * blockDim.x * blockDim.y * blockDim.z + thread];
  s = seen{{threadIdx.x, threadIdx.y, threadIdx.z},
           {blockIdx.x, blockIdx.y, blockIdx.z},
           {blockDim.x, blockDim.y, blockDim.z},
           {gridDim.x, gridDim.y, gridDim.z},
           s.visits + 1};
}

class StandinLaunch : public rerirazi2_test::StandinTest {};

std::vector<int> cpu_thread_counts() { return {1, 2, standin::cpu_threads()}; }

// Every logical thread runs once and sees its own indices in every dimension,
// through both launch forms and at every CPU thread count.
TEST_F(StandinLaunch, IndicesInEveryDimension) {
  struct shape {
    dim3 grid, block;
  };
  const shape shapes[] = {{dim3(3, 2, 2), dim3(4, 3, 2)}, {dim3(5), dim3(7)},
                          {dim3(1, 4), dim3(1, 1, 8)},    {dim3(2, 1, 3), dim3(16, 2)},
                          {dim3(40, 3), dim3(64, 2, 2)},  {dim3(37, 3), dim3(97)}};
  const int all_cpu = standin::cpu_threads();
  for (const shape& s : shapes) {
    const unsigned blocks = s.grid.x * s.grid.y * s.grid.z, threads = s.block.x * s.block.y * s.block.z;
    for (int cpu : {1, 2, all_cpu}) {
      for (bool constant : {false, true}) {
        standin::set_cpu_threads(cpu);
        device_buffer<seen> d(static_cast<int>(blocks * threads), seen{});
        if (constant)
          vuzodar::launch<record_indices_kf>(s.grid, s.block, d.get());
        else
          vuzodar::launch(record_indices_kf, s.grid, s.block, d.get());
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<seen> got = d.read();
        for (unsigned g = 0; g < blocks * threads; ++g) {
          const unsigned t = g % threads, b = g / threads;
          const seen& x = got[g];
          const unsigned want_t[3] = {t % s.block.x, t / s.block.x % s.block.y, t / (s.block.x * s.block.y)};
          const unsigned want_b[3] = {b % s.grid.x, b / s.grid.x % s.grid.y, b / (s.grid.x * s.grid.y)};
          const std::string where = "g=" + std::to_string(g) + " cpu=" + std::to_string(cpu) +
                                    (constant ? " launch<kernel>" : " launch(kernel)");
          ASSERT_EQ(x.visits, 1) << where;
          for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(x.t[k], want_t[k]) << where << " k=" << k;
            ASSERT_EQ(x.b[k], want_b[k]) << where << " k=" << k;
          }
          ASSERT_EQ(x.bdim[0], s.block.x);
          ASSERT_EQ(x.bdim[1], s.block.y);
          ASSERT_EQ(x.bdim[2], s.block.z);
          ASSERT_EQ(x.gdim[0], s.grid.x);
          ASSERT_EQ(x.gdim[1], s.grid.y);
          ASSERT_EQ(x.gdim[2], s.grid.z);
        }
      }
    }
  }
}

VUZODAR_KERNEL void bounded_saxpy_kf(int n, float a, const float* x, float* y) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) y[i] = a * x[i] + y[i];
}

// A kernel guarding its store with `if (i < n)`, the loop the compiler splits
// at n and vectorises once launch<kernel> inlines it (this file is compiled
// at -O3): every element below the bound gets the kernel's bits and none at
// or past it is touched, whatever the grid's tail, the CPU thread count (CPU
// threads start and stop inside blocks) and the launch form.
TEST_F(StandinLaunch, ABoundCheckedKernelWritesExactlyBelowTheBound) {
  const int n = 10007, guard = 200;
  std::vector<float> x(n + guard), y(n + guard);
  for (int i = 0; i < n + guard; ++i) {
    x[static_cast<std::size_t>(i)] = 0.25f * static_cast<float>(i % 37) - 3.0f;
    y[static_cast<std::size_t>(i)] = i < n ? 1.0f / static_cast<float>(i + 1) : -7.0f;
  }
  const float a = 1.5f;
  struct shape {
    int nblocks, nthreads;
  };
  for (const shape& sh : {shape{105, 97}, shape{40, 256}, shape{1, 1024}, shape{10007, 1}}) {
    for (int cpu : cpu_thread_counts()) {
      for (bool constant : {true, false}) {
        standin::set_cpu_threads(cpu);
        device_buffer<float> dx(x), dy(y);
        const int bound = std::min(n, sh.nblocks * sh.nthreads);
        if (constant)
          vuzodar::launch<bounded_saxpy_kf>(sh.nblocks, sh.nthreads, bound, a, dx.get(), dy.get());
        else
          vuzodar::launch(bounded_saxpy_kf, sh.nblocks, sh.nthreads, bound, a, dx.get(), dy.get());
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        const std::vector<float> got = dy.read();
        const std::string where = std::to_string(sh.nblocks) + "x" + std::to_string(sh.nthreads) +
                                  " cpu=" + std::to_string(cpu) +
                                  (constant ? " launch<kernel>" : " launch(kernel)");
        for (int i = 0; i < n + guard; ++i) {
          const auto k = static_cast<std::size_t>(i);
          const float want = i < bound ? a * x[k] + y[k] : y[k];
          ASSERT_EQ(rerirazi2_test::bits_of<std::uint32_t>(got[k]),
                    rerirazi2_test::bits_of<std::uint32_t>(want))
              << where << " i=" << i;
        }
      }
    }
  }
}

VUZODAR_KERNEL void count_kf(unsigned long long* count) { atomicAdd(count, 1ull); }

// Sizes CUDA refuses (and grids beyond 32-bit thread indices) run nothing and
// set cudaErrorInvalidConfiguration; the largest accepted extents run.
TEST_F(StandinLaunch, LaunchLimits) {
  struct row {
    dim3 grid, block;
    bool accepted;
  };
  const unsigned int big = 1u << 31;
  const row rows[] = {
      {dim3(1), dim3(1024), true},
      {dim3(1), dim3(1025), false},
      {dim3(1), dim3(1, 1024), true},
      {dim3(1), dim3(1, 1025), false},
      {dim3(1), dim3(1, 1, 64), true},
      {dim3(1), dim3(1, 1, 65), false},
      {dim3(1), dim3(32, 32), true},
      {dim3(1), dim3(32, 32, 2), false},
      {dim3(1), dim3(1024, 2), false},
      {dim3(1), dim3(0), false},
      {dim3(1), dim3(4, 0), false},
      {dim3(1), dim3(4, 1, 0), false},
      {dim3(0), dim3(4), false},
      {dim3(2, 0), dim3(4), false},
      {dim3(2, 1, 0), dim3(4), false},
      {dim3(1, 65535), dim3(1), true},
      {dim3(1, 65536), dim3(1), false},
      {dim3(1, 1, 65535), dim3(1), true},
      {dim3(1, 1, 65536), dim3(1), false},
      {dim3(big), dim3(1), false},
      {dim3(big - 1), dim3(2), false},
      {dim3(1 << 21), dim3(1024), false},
      {dim3(65535, 65535), dim3(1), false},
  };
  for (const row& r : rows) {
    const std::string where = "grid " + std::to_string(r.grid.x) + "x" + std::to_string(r.grid.y) + "x" +
                              std::to_string(r.grid.z) + " block " + std::to_string(r.block.x) + "x" +
                              std::to_string(r.block.y) + "x" + std::to_string(r.block.z);
    for (bool constant : {false, true}) {
      device_buffer<unsigned long long> count(1, 0ull);
      if (constant)
        vuzodar::launch<count_kf>(r.grid, r.block, count.get());
      else
        vuzodar::launch(count_kf, r.grid, r.block, count.get());
      const unsigned long long threads =
          1ull * r.grid.x * r.grid.y * r.grid.z * r.block.x * r.block.y * r.block.z;
      EXPECT_EQ(cudaGetLastError(), r.accepted ? cudaSuccess : cudaErrorInvalidConfiguration) << where;
      EXPECT_EQ(count.read()[0], r.accepted ? threads : 0ull) << where;
    }
  }
}

// The int forms: counts of 0 or below, more than 1024 threads per block and
// grids of more than INT_MAX threads are refused before anything runs.
TEST_F(StandinLaunch, OneDimensionalLimits) {
  struct row {
    int nblocks, nthreads;
    bool accepted;
  };
  const row rows[] = {{1, 1, true},           {3, 1024, true},     {0, 4, false},      {4, 0, false},
                      {-1, 4, false},         {4, -1, false},      {1, 1025, false},   {1 << 21, 1024, false},
                      {INT_MAX, 1024, false}, {INT_MAX, 2, false}, {INT_MIN, 4, false}};
  for (const row& r : rows) {
    for (bool constant : {false, true}) {
      device_buffer<unsigned long long> count(1, 0ull);
      if (constant)
        vuzodar::launch<count_kf>(r.nblocks, r.nthreads, count.get());
      else
        vuzodar::launch(count_kf, r.nblocks, r.nthreads, count.get());
      EXPECT_EQ(cudaGetLastError(), r.accepted ? cudaSuccess : cudaErrorInvalidConfiguration)
          << r.nblocks << " x " << r.nthreads;
      EXPECT_EQ(count.read()[0], r.accepted ? 1ull * r.nblocks * r.nthreads : 0ull)
          << r.nblocks << " x " << r.nthreads;
    }
  }
}

TEST_F(StandinLaunch, NullKernelIsRefused) {
  void (*none)(unsigned long long*) = nullptr;
  device_buffer<unsigned long long> count(1, 0ull);
  vuzodar::launch(none, 2, 4, count.get());
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
  vuzodar::launch(none, dim3(2, 2), dim3(4, 4), count.get());
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
  vuzodar::launch(none, 0, 4, count.get());  // the size is checked first
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  EXPECT_STRNE(cudaGetErrorString(cudaErrorInvalidDeviceFunction),
               cudaGetErrorString(static_cast<cudaError_t>(12345)));
}

// Each logical thread gets its own copy of the arguments: changing one
// changes only that thread's copy.
VUZODAR_KERNEL void private_params_kf(int* out, int base) {
  base += static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  out[base - 100] = base;
}

TEST_F(StandinLaunch, EveryThreadHasItsOwnArguments) {
  const int n = 64 * 256;
  for (int cpu : cpu_thread_counts()) {
    standin::set_cpu_threads(cpu);
    for (bool constant : {false, true}) {
      device_buffer<int> d(n, -1);
      if (constant)
        vuzodar::launch<private_params_kf>(64, 256, d.get(), 100);
      else
        vuzodar::launch(private_params_kf, 64, 256, d.get(), 100);
      const std::vector<int> got = d.read();
      for (int i = 0; i < n; ++i) ASSERT_EQ(got[i], 100 + i) << "cpu=" << cpu << " i=" << i;
    }
  }
}

TEST_F(StandinLaunch, ThreadCountIsClampedToWhatTheRuntimeCanStart) {
  standin::set_cpu_threads(100000);
  const int most = standin::cpu_threads();
  EXPECT_LT(most, 100000);
  EXPECT_GE(most, 1);
  standin::set_cpu_threads(INT_MAX);
  EXPECT_EQ(standin::cpu_threads(), most);
  device_buffer<unsigned long long> count(1, 0ull);
  vuzodar::launch<count_kf>(4096, 256, count.get());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(count.read()[0], 4096ull * 256);
}

// The atomics, one value per logical thread: x(g) is spread over the range of
// the type and repeats, so that orders and wrap-around matter.
constexpr int atomic_blocks = 512, atomic_threads = 256, atomic_n = atomic_blocks * atomic_threads;

VUZODAR_HOST_DEVICE inline unsigned int spread(unsigned int g) { return g * 2654435761u; }
// The 64-bit value of thread g, and a signed one of either sign.
VUZODAR_HOST_DEVICE inline unsigned long long wide(unsigned int g) {
  return (static_cast<unsigned long long>(spread(g)) << 32) | g;
}
VUZODAR_HOST_DEVICE inline long long signed_wide(unsigned int g) {
  return static_cast<long long>(wide(g) >> 1) - (1ll << 61);
}

struct integer_totals {
  int add_i, sub_i, min_i, max_i;
  unsigned int add_u, sub_u, min_u, max_u;
  unsigned long long add_ull, min_ull, max_ull;
  long long min_ll, max_ll;
  unsigned long long cas_count;  // incremented with a CAS loop
};

VUZODAR_KERNEL void integer_atomics_kf(integer_totals* t) {
  const unsigned int g = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned int u = spread(g);
  const int i = static_cast<int>(u);
  const unsigned long long w = wide(g);
  atomicAdd(&t->add_i, i);
  atomicSub(&t->sub_i, i);
  atomicMin(&t->min_i, i);
  atomicMax(&t->max_i, i);
  atomicAdd(&t->add_u, u);
  atomicSub(&t->sub_u, u);
  atomicMin(&t->min_u, u);
  atomicMax(&t->max_u, u);
  atomicAdd(&t->add_ull, w);
  atomicMin(&t->min_ull, w);
  atomicMax(&t->max_ull, w);
  atomicMin(&t->min_ll, signed_wide(g));
  atomicMax(&t->max_ll, signed_wide(g));
  unsigned long long old = t->cas_count, seen;
  while ((seen = atomicCAS(&t->cas_count, old, old + 1)) != old) old = seen;
}

TEST_F(StandinLaunch, IntegerAtomicsAreExactAtEveryCpuThreadCount) {
  integer_totals want{0,  0,    INT_MAX,    INT_MIN, 0u,        0u,        UINT_MAX,
                      0u, 0ull, ULLONG_MAX, 0ull,    LLONG_MAX, LLONG_MIN, 0ull};
  const integer_totals start = want;
  for (unsigned int g = 0; g < atomic_n; ++g) {
    const unsigned int u = spread(g);
    const int i = static_cast<int>(u);
    const unsigned long long w = wide(g);
    want.add_i = static_cast<int>(static_cast<unsigned int>(want.add_i) + u);
    want.sub_i = static_cast<int>(static_cast<unsigned int>(want.sub_i) - u);
    want.min_i = std::min(want.min_i, i);
    want.max_i = std::max(want.max_i, i);
    want.add_u += u;
    want.sub_u -= u;
    want.min_u = std::min(want.min_u, u);
    want.max_u = std::max(want.max_u, u);
    want.add_ull += w;
    want.min_ull = std::min(want.min_ull, w);
    want.max_ull = std::max(want.max_ull, w);
    want.min_ll = std::min(want.min_ll, signed_wide(g));
    want.max_ll = std::max(want.max_ll, signed_wide(g));
    ++want.cas_count;
  }
  for (int cpu : cpu_thread_counts()) {
    standin::set_cpu_threads(cpu);
    device_buffer<integer_totals> d(1, start);
    vuzodar::launch<integer_atomics_kf>(atomic_blocks, atomic_threads, d.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const integer_totals got = d.read()[0];
    const std::string where = "cpu=" + std::to_string(cpu);
    EXPECT_EQ(got.add_i, want.add_i) << where;
    EXPECT_EQ(got.sub_i, want.sub_i) << where;
    EXPECT_EQ(got.min_i, want.min_i) << where;
    EXPECT_EQ(got.max_i, want.max_i) << where;
    EXPECT_EQ(got.add_u, want.add_u) << where;
    EXPECT_EQ(got.sub_u, want.sub_u) << where;
    EXPECT_EQ(got.min_u, want.min_u) << where;
    EXPECT_EQ(got.max_u, want.max_u) << where;
    EXPECT_EQ(got.add_ull, want.add_ull) << where;
    EXPECT_EQ(got.min_ull, want.min_ull) << where;
    EXPECT_EQ(got.max_ull, want.max_ull) << where;
    EXPECT_EQ(got.min_ll, want.min_ll) << where;
    EXPECT_EQ(got.max_ll, want.max_ll) << where;
    EXPECT_EQ(got.cas_count, want.cas_count) << where;
  }
}

// Exchanges: every thread swaps its own number into one slot, so the old
// values it gets back and the value left form the start value and every
// thread's number, each exactly once.
template <typename T>
VUZODAR_KERNEL void exchange_kf(T* slot, T* olds) {
  const unsigned int g = blockIdx.x * blockDim.x + threadIdx.x;
  olds[g] = atomicExch(slot, static_cast<T>(g + 1));
}

template <typename T>
void expect_exchanges_form_a_chain() {
  for (int cpu : cpu_thread_counts()) {
    standin::set_cpu_threads(cpu);
    device_buffer<T> slot(1, T(0));
    device_buffer<T> olds(atomic_n, T(-1));
    vuzodar::launch<exchange_kf<T>>(atomic_blocks, atomic_threads, slot.get(), olds.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<T> values = olds.read();
    values.push_back(slot.read()[0]);
    std::vector<int> times(atomic_n + 1, 0);
    for (T v : values) {
      const long long k = static_cast<long long>(v);
      ASSERT_TRUE(k >= 0 && k <= atomic_n && static_cast<T>(k) == v) << "cpu=" << cpu;
      ++times[static_cast<std::size_t>(k)];
    }
    for (int k = 0; k <= atomic_n; ++k) ASSERT_EQ(times[k], 1) << "cpu=" << cpu << " value " << k;
  }
}

TEST_F(StandinLaunch, ExchangesHandOverEveryValueOnce) {
  // Which thread gets which old value depends on the order, by design.
  const rerirazi2_test::without_race_check unchecked;
  expect_exchanges_form_a_chain<int>();
  expect_exchanges_form_a_chain<unsigned int>();
  expect_exchanges_form_a_chain<unsigned long long>();
  expect_exchanges_form_a_chain<float>();
}

// One thread: what each atomic returns and stores.
VUZODAR_KERNEL void single_atomics_kf(int* i, unsigned int* u, unsigned long long* w, float* f, double* d) {
  i[0] = atomicCAS(&i[1], 5, 9);     // 5 -> 9, returns 5
  i[2] = atomicCAS(&i[3], 4, 9);     // 7 stays, returns 7
  i[4] = atomicAdd(&i[5], INT_MAX);  // wraps
  u[0] = atomicCAS(&u[1], 3u, 8u);
  u[2] = atomicSub(&u[3], 5u);  // wraps below zero
  w[0] = atomicCAS(&w[1], 1ull << 40, 6ull);
  f[0] = atomicAdd(&f[1], 0.5f);
  f[2] = atomicExch(&f[3], -2.0f);
  d[0] = atomicAdd(&d[1], 0.25);
}

TEST_F(StandinLaunch, AtomicsReturnTheOldValue) {
  device_buffer<int> i(6, 0);
  device_buffer<unsigned int> u(4, 0u);
  device_buffer<unsigned long long> w(2, 0ull);
  device_buffer<float> f(4, 0.0f);
  device_buffer<double> d(2, 0.0);
  const int is[6] = {0, 5, 0, 7, 0, 1};
  const unsigned int us[4] = {0, 3, 0, 2};
  const unsigned long long ws[2] = {0, 1ull << 40};
  const float fs[4] = {0, 1.0f, 0, 3.0f};
  const double ds[2] = {0, 1.5};
  cudaMemcpy(i.get(), is, sizeof is, cudaMemcpyHostToDevice);
  cudaMemcpy(u.get(), us, sizeof us, cudaMemcpyHostToDevice);
  cudaMemcpy(w.get(), ws, sizeof ws, cudaMemcpyHostToDevice);
  cudaMemcpy(f.get(), fs, sizeof fs, cudaMemcpyHostToDevice);
  cudaMemcpy(d.get(), ds, sizeof ds, cudaMemcpyHostToDevice);
  vuzodar::launch(single_atomics_kf, 1, 1, i.get(), u.get(), w.get(), f.get(), d.get());
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(i.read(), (std::vector<int>{5, 9, 7, 7, 1, INT_MIN}));
  EXPECT_EQ(u.read(), (std::vector<unsigned int>{3, 8, 2, UINT_MAX - 2}));
  EXPECT_EQ(w.read(), (std::vector<unsigned long long>{1ull << 40, 6}));
  EXPECT_EQ(f.read(), (std::vector<float>{1.0f, 1.5f, 3.0f, -2.0f}));
  EXPECT_EQ(d.read(), (std::vector<double>{1.5, 1.75}));
}

// Floating-point sums: every addition is atomic, so none is lost; only the
// rounding depends on the order.
template <typename T>
VUZODAR_KERNEL void float_sum_kf(T* total) {
  const unsigned int g = blockIdx.x * blockDim.x + threadIdx.x;
  atomicAdd(total, T(1) / static_cast<T>(g % 1000 + 1));
}

template <typename T>
void expect_float_sum_within_rounding() {
  double exact = 0;
  for (int g = 0; g < atomic_n; ++g) exact += static_cast<double>(T(1) / static_cast<T>(g % 1000 + 1));
  // Each of the n additions rounds by at most half an ulp of the running total.
  const double bound = atomic_n * exact * std::numeric_limits<T>::epsilon() / 2;
  for (int cpu : cpu_thread_counts()) {
    standin::set_cpu_threads(cpu);
    device_buffer<T> total(1, T(0));
    vuzodar::launch<float_sum_kf<T>>(atomic_blocks, atomic_threads, total.get());
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_NEAR(static_cast<double>(total.read()[0]), exact, bound) << "cpu=" << cpu;
  }
}

TEST_F(StandinLaunch, FloatingPointAtomicAddsLoseNoTerm) {
  expect_float_sum_within_rounding<float>();
  expect_float_sum_within_rounding<double>();
}

}  // namespace
