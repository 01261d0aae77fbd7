// The host backend's runtime stand-in: memory, copies, errors, devices,
// launches and the test hooks.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "rerirazi2/platform.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif

namespace standin = vuzodar::standin;
using standin::call;

namespace {

class Standin : public rerirazi2_test::StandinTest {};

TEST_F(Standin, AllocationsAreAlignedRecordedAndReleased) {
  const size_t bytes_before = standin::live_bytes();
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(cudaMalloc(&a, 1000), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&b, 24), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 256, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 256, 0u);
  EXPECT_EQ(standin::live_allocations(), live_before_ + 2);
  EXPECT_EQ(standin::live_bytes(), bytes_before + 1024);
  EXPECT_EQ(standin::allocation_device(a), 0);
  EXPECT_EQ(standin::allocation_device(static_cast<char*>(a) + 1), -1);
  EXPECT_EQ(cudaFree(a), cudaSuccess);
  EXPECT_EQ(standin::allocation_device(a), -1);
  EXPECT_EQ(cudaFree(b), cudaSuccess);
  EXPECT_EQ(standin::live_bytes(), bytes_before);
}

// Copies n bytes of never-written device memory to the host. Under Valgrind
// they arrive undefined, as they should; this test reads them on purpose.
std::vector<unsigned char> read_fresh(const void* d, std::size_t n) {
  std::vector<unsigned char> host(n);
  EXPECT_EQ(cudaMemcpy(host.data(), d, n, cudaMemcpyDeviceToHost), cudaSuccess);
#if defined(VALGRIND_MAKE_MEM_DEFINED)
  VALGRIND_MAKE_MEM_DEFINED(host.data(), n);
#endif
  return host;
}

TEST_F(Standin, FreshMemoryHoldsThePoisonPattern) {
  for (const std::size_t bytes : {std::size_t{1}, std::size_t{24}, std::size_t{256}, std::size_t{3} << 20}) {
    void* d = nullptr;
    ASSERT_EQ(cudaMalloc(&d, bytes), cudaSuccess);
    const std::vector<unsigned char> host = read_fresh(d, bytes);
    for (const unsigned char b : host) ASSERT_EQ(b, standin::fresh_memory_byte) << bytes;
    cudaFree(d);
  }
  // What a float, a double and an int made of it read as.
  float f;
  double x;
  int i;
  std::memset(&f, standin::fresh_memory_byte, sizeof f);
  std::memset(&x, standin::fresh_memory_byte, sizeof x);
  std::memset(&i, standin::fresh_memory_byte, sizeof i);
  EXPECT_NE(f, f);
  EXPECT_NE(x, x);
  EXPECT_EQ(i, -1);
}

TEST_F(Standin, DeviceExtentTellsDeviceMemoryAndItsRoom) {
  char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 100), cudaSuccess);
  int host = 0;
  struct row {
    const void* p;
    long long extent;
  };
  const row rows[] = {{d, 100}, {d + 99, 1}, {d + 100, 0}, {d + 255, 0}, {&host, -1}, {nullptr, -1}};
  for (const row& r : rows)
    EXPECT_EQ(standin::device_extent(r.p), r.extent) << static_cast<const char*>(r.p) - d;
  cudaFree(d);
  EXPECT_EQ(standin::device_extent(d), -1);
}

// Many threads allocate at once with room for only some of them: the
// capacity check and its accounting are one step, so exactly as many
// succeed as fit, never more.
TEST_F(Standin, ConcurrentAllocationsNeverPassTheCapacity) {
  constexpr int threads = 16;
  constexpr std::size_t room = std::size_t{1} << 20;
  // Blocks that earlier tests could not release (a refused cudaFree strands
  // its block) stay on the device; the room is counted above them.
  const std::size_t held = standin::live_bytes(0);
  const std::size_t capacity = held + room;
  standin::limit_device_capacity(capacity);
  struct restore_capacity {
    ~restore_capacity() { standin::limit_device_capacity(0); }
  } restore;
  const std::size_t block = room / 4 + 1;  // three fit, a fourth does not
  for (int round = 0; round < 20; ++round) {
    std::vector<void*> got(threads, nullptr);
    std::vector<cudaError_t> results(threads, cudaSuccess);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { results[t] = cudaMalloc(&got[t], block); });
    for (std::thread& t : pool) t.join();
    int granted = 0;
    for (int t = 0; t < threads; ++t) {
      if (results[t] == cudaSuccess)
        ++granted;
      else
        EXPECT_EQ(results[t], cudaErrorMemoryAllocation);
    }
    EXPECT_EQ(granted, 3) << "round " << round;
    EXPECT_LE(standin::live_bytes(0), capacity);
    for (void* p : got) cudaFree(p);
  }
}

TEST_F(Standin, ZeroBytesAndNullCases) {
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(cudaMalloc(&p, 0), cudaSuccess);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  EXPECT_EQ(cudaMalloc(static_cast<void**>(nullptr), 16), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Standin, RefusesMoreThanADeviceHolds) {
  void* p = nullptr;
  EXPECT_EQ(cudaMalloc(&p, standin::device_capacity + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(&p, ~size_t{0}), cudaErrorMemoryAllocation);
  EXPECT_EQ(p, nullptr);
}

TEST_F(Standin, FreeRefusesAddressesThatAreNotLiveAllocations) {
  int host = 0;
  char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 512), cudaSuccess);
  EXPECT_EQ(cudaFree(&host), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(d + 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
}

TEST_F(Standin, CopiesMustStayInsideOneAllocation) {
  char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 100), cudaSuccess);
  std::vector<char> host(200, 'x');
  struct copy {
    void* dst;
    const void* src;
    size_t bytes;
    cudaMemcpyKind kind;
    cudaError_t expected;
  };
  const copy copies[] = {
      {d, host.data(), 100, cudaMemcpyHostToDevice, cudaSuccess},
      {d + 60, host.data(), 40, cudaMemcpyHostToDevice, cudaSuccess},
      {d + 60, host.data(), 41, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {d, host.data(), 101, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {d + 100, host.data(), 1, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {d - 1, host.data(), 1, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {nullptr, host.data(), 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {host.data(), host.data() + 100, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {d, nullptr, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {host.data(), d, 100, cudaMemcpyDeviceToHost, cudaSuccess},
      {host.data(), d + 1, 100, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {nullptr, d, 4, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {d, d + 50, 50, cudaMemcpyDeviceToDevice, cudaSuccess},
      {d, host.data(), 4, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
      {host.data(), host.data() + 100, 4, cudaMemcpyHostToHost, cudaSuccess},
      // A side in a live allocation is device memory whatever the kind says:
      // bounds-checked, and refused when the kind calls it host (or a host
      // side device). 200 bytes into or out of the 100-byte block never go.
      {d, host.data(), 200, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {d, host.data(), 4, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},
      {host.data(), d, 200, cudaMemcpyHostToHost, cudaErrorInvalidValue},
      {host.data(), d, 4, cudaMemcpyHostToHost, cudaErrorInvalidValue},
      {d, host.data(), 4, cudaMemcpyHostToHost, cudaErrorInvalidValue},
      {host.data(), d, 200, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {host.data(), d, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {d, d, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {host.data(), host.data() + 100, 4, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
      {d + 100, host.data(), 1, cudaMemcpyHostToHost, cudaErrorInvalidValue},  // the block's tail
      // cudaMemcpyDefault takes the sides as they are, still bounds-checked.
      {d, host.data(), 100, cudaMemcpyDefault, cudaSuccess},
      {host.data(), d, 100, cudaMemcpyDefault, cudaSuccess},
      {d, d + 50, 50, cudaMemcpyDefault, cudaSuccess},
      {host.data(), host.data() + 100, 4, cudaMemcpyDefault, cudaSuccess},
      {d, host.data(), 101, cudaMemcpyDefault, cudaErrorInvalidValue},
      {d, host.data(), 4, static_cast<cudaMemcpyKind>(7), cudaErrorInvalidMemcpyDirection},
  };
  for (const copy& c : copies) {
    EXPECT_EQ(cudaMemcpy(c.dst, c.src, c.bytes, c.kind), c.expected)
        << "offset " << (static_cast<char*>(c.dst) - d) << " bytes " << c.bytes << " kind " << c.kind;
    EXPECT_EQ(cudaGetLastError(), c.expected);
  }
  cudaFree(d);
  EXPECT_EQ(cudaMemcpy(host.data(), d, 4, cudaMemcpyDeviceToHost), cudaErrorInvalidValue);
}

TEST_F(Standin, RefusedCopiesCopyNothing) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 4 * sizeof(int)), cudaSuccess);
  const int zeros[4] = {0, 0, 0, 0};
  ASSERT_EQ(cudaMemcpy(d, zeros, sizeof zeros, cudaMemcpyHostToDevice), cudaSuccess);
  const int five[5] = {1, 2, 3, 4, 5};
  EXPECT_NE(cudaMemcpy(d, five, sizeof five, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_NE(cudaMemcpy(d, five, sizeof zeros, cudaMemcpyDeviceToHost), cudaSuccess);
  int back[4] = {9, 9, 9, 9};
  ASSERT_EQ(cudaMemcpy(back, d, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
  for (int v : back) EXPECT_EQ(v, 0);
  int host[4] = {9, 9, 9, 9};
  EXPECT_NE(cudaMemcpy(host, d, sizeof host, cudaMemcpyHostToDevice), cudaSuccess);
  for (int v : host) EXPECT_EQ(v, 9);
  cudaFree(d);
}

TEST_F(Standin, LastErrorIsPeekedClearedAndKeptUntilRead) {
  EXPECT_EQ(cudaSetDevice(5), cudaErrorInvalidDevice);
  int device = -1;
  EXPECT_EQ(cudaGetDevice(&device), cudaSuccess);  // success does not clear it
  EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

TEST_F(Standin, LastErrorAndDeviceBelongToTheCallingThread) {
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(2), cudaErrorInvalidDevice);
  cudaError_t seen_there = cudaErrorLaunchFailure;
  int device_there = -1;
  std::thread other([&] {
    seen_there = cudaGetLastError();
    cudaGetDevice(&device_there);
    cudaSetDevice(-3);
  });
  other.join();
  EXPECT_EQ(seen_there, cudaSuccess);
  EXPECT_EQ(device_there, 0);
  int device = -1;
  cudaGetDevice(&device);
  EXPECT_EQ(device, 1);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Standin, DevicesAndTheirRange) {
  int count = 0;
  EXPECT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
  EXPECT_EQ(count, standin::device_count);
  EXPECT_EQ(cudaGetDeviceCount(nullptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetDevice(nullptr), cudaErrorInvalidValue);
  for (int d : {-1, count, 1000}) EXPECT_EQ(cudaSetDevice(d), cudaErrorInvalidDevice) << d;
  void* on0 = nullptr;
  void* on1 = nullptr;
  ASSERT_EQ(cudaMalloc(&on0, 8), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  int device = -1;
  cudaGetDevice(&device);
  EXPECT_EQ(device, 1);
  ASSERT_EQ(cudaMalloc(&on1, 8), cudaSuccess);
  EXPECT_EQ(standin::allocation_device(on0), 0);
  EXPECT_EQ(standin::allocation_device(on1), 1);
  cudaFree(on0);
  cudaFree(on1);
}

TEST_F(Standin, ErrorTextsAreDistinct) {
  const cudaError_t codes[] = {cudaSuccess,
                               cudaErrorInvalidValue,
                               cudaErrorMemoryAllocation,
                               cudaErrorInvalidConfiguration,
                               cudaErrorInvalidMemcpyDirection,
                               cudaErrorNoDevice,
                               cudaErrorInvalidDevice,
                               cudaErrorLaunchFailure,
                               static_cast<cudaError_t>(12345)};
  std::set<std::string> texts;
  for (cudaError_t e : codes) texts.insert(cudaGetErrorString(e));
  EXPECT_EQ(texts.size(), std::size(codes));
  EXPECT_EQ(cudaErrorInvalidConfiguration, 9);
  EXPECT_EQ(cudaErrorMemoryAllocation, 2);
  EXPECT_EQ(cudaMemcpyHostToDevice, 1);
  EXPECT_EQ(cudaMemcpyDeviceToHost, 2);
}

TEST_F(Standin, InjectedFaultsHitTheNthCallOfTheirKind) {
  void* p = nullptr;
  void* q = nullptr;
  standin::fail_nth(call::malloc, 2);
  EXPECT_EQ(cudaMalloc(&p, 16), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&q, 16), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMalloc(&q, 16), cudaSuccess);  // one fault per arming

  int host[4] = {1, 2, 3, 4};
  standin::fail_nth(call::memcpy, 1);
  EXPECT_EQ(cudaMemcpy(p, host, 16, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(p, host, 16, cudaMemcpyHostToDevice), cudaSuccess);

  standin::fail_nth(call::synchronize, 1);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  standin::fail_nth(call::set_device, 1);
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidValue);
  int device = -1;
  cudaGetDevice(&device);
  EXPECT_EQ(device, 0);

  // A failed free keeps the allocation live.
  standin::fail_nth(call::free, 1);
  EXPECT_EQ(cudaFree(p), cudaErrorInvalidValue);
  EXPECT_EQ(standin::allocation_device(p), 0);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  EXPECT_EQ(cudaFree(q), cudaSuccess);
  cudaGetLastError();
}

TEST_F(Standin, AnyCountsEveryFallibleCall) {
  const long before = standin::calls(call::any);
  const long mallocs = standin::calls(call::malloc);
  void* p = nullptr;
  cudaMalloc(&p, 8);
  int device = 0;
  cudaGetDevice(&device);
  cudaFree(p);
  EXPECT_EQ(standin::calls(call::any), before + 3);
  EXPECT_EQ(standin::calls(call::malloc), mallocs + 1);

  standin::fail_nth(call::any, 2);
  EXPECT_EQ(cudaMalloc(&p, 8), cudaSuccess);
  EXPECT_EQ(standin::last_fault(), call::any);  // none has hit yet
  EXPECT_EQ(cudaGetDevice(&device), cudaErrorInvalidValue);
  EXPECT_EQ(standin::last_fault(), call::get_device);
  EXPECT_EQ(cudaFree(p), cudaSuccess);
  EXPECT_EQ(standin::last_fault(), call::get_device);
  standin::clear_faults();
  EXPECT_EQ(standin::last_fault(), call::any);
  cudaGetLastError();
}

VUZODAR_KERNEL void mark_kf(int* out) {
  out[blockIdx.x * blockDim.x + threadIdx.x] =
      static_cast<int>(blockIdx.x * 10000 + threadIdx.x * 10 + (gridDim.x == 3) + (blockDim.x == 5));
}

TEST_F(Standin, KernelsSeeTheirIndicesAndSizes) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 15 * sizeof(int)), cudaSuccess);
  vuzodar::launch(mark_kf, 3, 5, d);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  int host[15];
  ASSERT_EQ(cudaMemcpy(host, d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
  for (int g = 0; g < 15; ++g) EXPECT_EQ(host[g], (g / 5) * 10000 + (g % 5) * 10 + 2) << g;
  cudaFree(d);
}

TEST_F(Standin, AnInjectedLaunchFaultRunsNothing) {
  int* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 15 * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d, std::vector<int>(15, 7).data(), 15 * sizeof(int), cudaMemcpyHostToDevice),
            cudaSuccess);
  standin::fail_nth(call::launch, 1);
  vuzodar::launch(mark_kf, 3, 5, d);
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  int host[15];
  ASSERT_EQ(cudaMemcpy(host, d, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);
  for (int v : host) EXPECT_EQ(v, 7);
  cudaFree(d);
}

struct per_thread_sum_body {
  const float* x;
  float* partials;
  struct state {
    float acc;
  };
  state start(int) const { return {0.0f}; }
  void visit(state& s, int i) const { s.acc += x[i]; }
  void finish(state& s, int g) const { partials[g] = s.acc; }
};

// The same launch on 1, 2 and many CPU threads gives the same bits.
TEST_F(Standin, ResultsDoNotDependOnTheCpuThreadCount) {
  const int N = 1000003, nblocks = 10, nthreads = 512, P = nblocks * nthreads;
  std::vector<float> x(N);
  for (int i = 0; i < N; ++i) x[i] = 1.0f / static_cast<float>(i % 977 + 1);
  float* dx = nullptr;
  float* partials = nullptr;
  ASSERT_EQ(cudaMalloc(&dx, N * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&partials, P * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(dx, x.data(), N * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  std::vector<std::vector<float>> results;
  for (int cpu : {1, 2, 7, 0}) {
    standin::set_cpu_threads(cpu);
    vuzodar::launch_grid_stride(per_thread_sum_body{dx, partials}, nblocks, nthreads, N);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<float> out(P);
    ASSERT_EQ(cudaMemcpy(out.data(), partials, P * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    results.push_back(out);
  }
  for (size_t k = 1; k < results.size(); ++k)
    EXPECT_EQ(std::memcmp(results[0].data(), results[k].data(), P * sizeof(float)), 0) << k;
  cudaFree(dx);
  cudaFree(partials);
}

// A state of the largest size the launcher keeps (64 bytes): what thread g
// saw, in the order it saw it.
struct visit_record_body {
  const float* x;
  float* sums;
  int* counts;
  int* firsts;
  int* lasts;
  struct state {
    float acc;
    int count, first, last;
    float unused[12];
  };
  state start(int) const { return {0.0f, 0, -1, -1, {}}; }
  void visit(state& s, int i) const {
    s.acc += x[i];
    if (s.count++ == 0) s.first = i;
    s.last = i;
  }
  void finish(state& s, int g) const {
    sums[g] = s.acc;
    counts[g] = s.count;
    firsts[g] = s.first;
    lasts[g] = s.last;
  }
};
static_assert(sizeof(visit_record_body::state) == 64, "the largest state the launcher keeps");

// The same body telling the walk where it reads, which makes it prefetch.
struct prefetched_visit_record_body : visit_record_body {
  const void* read_address(int i) const { return x + i; }
};

// Runs body on cpu CPU threads and checks what every thread saw against the
// strided order.
template <typename Body>
void expect_strided_visits(const Body& body, int nblocks, int nthreads, int N, int cpu,
                           const std::vector<float>& sums, const std::vector<int>& counts,
                           const std::vector<int>& firsts, const std::vector<int>& lasts) {
  const int P = nblocks * nthreads;
  standin::set_cpu_threads(cpu);
  vuzodar::launch_grid_stride(body, nblocks, nthreads, N);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<float> got_sums(P);
  std::vector<int> got(3 * P);
  ASSERT_EQ(cudaMemcpy(got_sums.data(), body.sums, P * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(got.data(), body.counts, 3 * P * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int g = 0; g < P; ++g) {
    ASSERT_EQ(rerirazi2_test::bits_of<std::uint32_t>(got_sums[g]),
              rerirazi2_test::bits_of<std::uint32_t>(sums[g]))
        << cpu << " g=" << g;
    ASSERT_EQ(got[g], counts[g]) << cpu << " g=" << g;
    ASSERT_EQ(got[P + g], firsts[g]) << cpu << " g=" << g;
    ASSERT_EQ(got[2 * P + g], lasts[g]) << cpu << " g=" << g;
  }
}

// Wide grids are walked in several tiles per CPU thread, of equal width, and
// eight whole rows at a time where there are eight, prefetching where the body
// says where it reads (on 3 CPU threads the last grid leaves each fewer
// threads than one prefetch step): every thread still visits
// exactly its strided indices in increasing order, and its sum has the bits
// of the strided order.
TEST_F(Standin, WideGridsGiveTheStridedResultsOnAnyCpuThreadCount) {
  struct shape {
    int nblocks, nthreads, N;
  };
  for (const shape& sh : {shape{256, 512, 1000003}, shape{10, 512, 1000003}, shape{300, 1000, 250000},
                          shape{7, 1024, 7169}, shape{1, 20, 100003}}) {
    const int N = sh.N, P = sh.nblocks * sh.nthreads;
    std::vector<float> x(N);
    for (int i = 0; i < N; ++i) x[i] = (i % 7 == 0 ? 1.0e4f : 1.0f) / static_cast<float>(i % 13 + 1);
    std::vector<float> sums(P, 0.0f);
    std::vector<int> counts(P, 0), firsts(P, -1), lasts(P, -1);
    for (int g = 0; g < P; ++g)
      for (int i = g; i < N; i += P) {
        sums[g] += x[i];
        if (counts[g]++ == 0) firsts[g] = i;
        lasts[g] = i;
      }
    float* dx = nullptr;
    float* dsums = nullptr;
    int* dints = nullptr;
    ASSERT_EQ(cudaMalloc(&dx, N * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&dsums, P * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&dints, 3 * P * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(dx, x.data(), N * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
    const visit_record_body body{dx, dsums, dints, dints + P, dints + 2 * P};
    for (int cpu : {1, 3, 0}) {
      expect_strided_visits(body, sh.nblocks, sh.nthreads, N, cpu, sums, counts, firsts, lasts);
      expect_strided_visits(prefetched_visit_record_body{body}, sh.nblocks, sh.nthreads, N, cpu, sums, counts,
                            firsts, lasts);
    }
    cudaFree(dx);
    cudaFree(dsums);
    cudaFree(dints);
  }
}

}  // namespace
