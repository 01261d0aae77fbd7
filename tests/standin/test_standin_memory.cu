// The stand-in's memsets, stream-ordered, two-dimensional and symbol copies,
// pinned, registered and managed memory, memory information and pointer
// attributes: results and refusals, with nothing changed by a refusal.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rerirazi2/platform.hpp"
#include "standin_support.hpp"

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif

namespace standin = vuzodar::standin;

namespace {

class StandinMemory : public rerirazi2_test::StandinTest {};

// Bytes of `n` at `p` read as defined (fresh device memory is undefined under
// Valgrind until written; these tests read it on purpose).
std::vector<unsigned char> bytes_at(const void* p, std::size_t n) {
  std::vector<unsigned char> out(n);
  std::memcpy(out.data(), p, n);
#if defined(VALGRIND_MAKE_MEM_DEFINED)
  VALGRIND_MAKE_MEM_DEFINED(out.data(), n);
#endif
  return out;
}

TEST_F(StandinMemory, MemsetStaysInsideOneDeviceOrManagedBlock) {
  char* d = nullptr;
  char* m = nullptr;
  char* pinned = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 100), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&m, 64), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, 32), cudaSuccess);
  std::vector<char> host(16, 'h');
  cudaStream_t s = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  struct row {
    void* p;
    int value;
    std::size_t count;
    bool async;
    cudaError_t expected;
  };
  const row rows[] = {
      {d, 0x12, 100, false, cudaSuccess},
      {d + 60, 0x1234, 40, true, cudaSuccess},  // the value is taken as unsigned char
      {m, 7, 64, false, cudaSuccess},
      {d + 60, 0, 41, false, cudaErrorInvalidValue},
      {d + 100, 0, 1, false, cudaErrorInvalidValue},
      {d - 1, 0, 2, false, cudaErrorInvalidValue},
      {host.data(), 0, 4, false, cudaErrorInvalidValue},
      {pinned, 0, 4, true, cudaErrorInvalidValue},
      {nullptr, 0, 4, false, cudaErrorInvalidValue},
      {nullptr, 0, 0, false, cudaSuccess},
  };
  for (const row& r : rows) {
    const cudaError_t got =
        r.async ? cudaMemsetAsync(r.p, r.value, r.count, s) : cudaMemset(r.p, r.value, r.count);
    EXPECT_EQ(got, r.expected) << static_cast<const char*>(r.p) - d << " count " << r.count;
    EXPECT_EQ(cudaGetLastError(), r.expected);
  }
  const std::vector<unsigned char> block = bytes_at(d, 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(block[i], i < 60 ? 0x12 : 0x34) << i;
  for (const unsigned char b : bytes_at(m, 64)) EXPECT_EQ(b, 7);
  EXPECT_EQ(std::string(host.begin(), host.end()), std::string(16, 'h'));
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
  EXPECT_EQ(cudaMemsetAsync(d, 0, 4, s), cudaErrorInvalidResourceHandle);
  cudaFree(d);
  cudaFree(m);
  cudaFreeHost(pinned);
}

// A host side that starts outside every block but runs into one is refused,
// at either end of a copy, and nothing is copied.
TEST_F(StandinMemory, CopiesRefuseAHostSideThatRunsIntoABlock) {
  std::vector<char> host(512, 'x');
  // A block of 2 MiB is 2 MiB aligned and mapped apart from the others: the
  // 64 bytes before it are host memory, as far as the stand-in knows.
  constexpr std::size_t bytes = std::size_t{2} << 20;
  char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, bytes), cudaSuccess);
  ASSERT_EQ(cudaMemset(d, 'd', bytes), cudaSuccess);
  char* before = d - 64;
  cudaPointerAttributes a{};
  ASSERT_EQ(cudaPointerGetAttributes(&a, before), cudaSuccess);
  ASSERT_EQ(a.type, cudaMemoryTypeUnregistered);
  EXPECT_EQ(cudaMemcpy(d, before, 128, cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(before, host.data(), 128, cudaMemcpyHostToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(before, host.data(), 65, cudaMemcpyDefault), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyAsync(host.data(), before, 65, cudaMemcpyHostToHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  for (const unsigned char b : bytes_at(d, 128)) ASSERT_EQ(b, 'd');
  EXPECT_EQ(std::string(host.begin(), host.end()), std::string(512, 'x'));
  cudaFree(d);
}

TEST_F(StandinMemory, StreamOrderedCopiesAreCheckedAsCopiesAre) {
  char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  std::vector<char> host(64, 'a'), back(64, 0);
  cudaStream_t s = nullptr, dead = nullptr;
  ASSERT_EQ(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&dead), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(dead), cudaSuccess);
  struct row {
    void* dst;
    const void* src;
    std::size_t bytes;
    cudaMemcpyKind kind;
    cudaStream_t stream;
    cudaError_t expected;
  };
  const row rows[] = {
      {d, host.data(), 64, cudaMemcpyHostToDevice, s, cudaSuccess},
      {back.data(), d, 64, cudaMemcpyDeviceToHost, cudaStreamPerThread, cudaSuccess},
      {d, host.data(), 65, cudaMemcpyHostToDevice, s, cudaErrorInvalidValue},
      {d, host.data(), 4, cudaMemcpyDeviceToHost, nullptr, cudaErrorInvalidValue},
      {d, host.data(), 4, cudaMemcpyHostToDevice, dead, cudaErrorInvalidResourceHandle},
      {d, host.data(), 4, static_cast<cudaMemcpyKind>(9), s, cudaErrorInvalidMemcpyDirection},
  };
  for (const row& r : rows) {
    EXPECT_EQ(cudaMemcpyAsync(r.dst, r.src, r.bytes, r.kind, r.stream), r.expected)
        << r.bytes << " " << r.kind;
    EXPECT_EQ(cudaGetLastError(), r.expected);
  }
  EXPECT_EQ(back, host);
  cudaStreamDestroy(s);
  cudaFree(d);
}

// A 4 x 3 tile of a 6 x 5 host matrix into a device matrix of pitch 8, and
// back: the rows land at their pitches, the gaps stay.
TEST_F(StandinMemory, TwoDimensionalCopiesMoveRowsAtTheirPitches) {
  std::vector<unsigned char> host(30);
  for (int i = 0; i < 30; ++i) host[i] = static_cast<unsigned char>(i);
  unsigned char* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 8 * 3), cudaSuccess);
  ASSERT_EQ(cudaMemset(d, 0xEE, 24), cudaSuccess);
  ASSERT_EQ(cudaMemcpy2D(d, 8, host.data() + 7, 6, 4, 3, cudaMemcpyHostToDevice), cudaSuccess);
  const std::vector<unsigned char> got = bytes_at(d, 24);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_EQ(got[8 * r + c], c < 4 ? 7 + 6 * r + c : 0xEE) << r << "," << c;
  std::vector<unsigned char> back(12, 0);
  ASSERT_EQ(cudaMemcpy2DAsync(back.data(), 4, d, 8, 4, 3, cudaMemcpyDeviceToHost, nullptr), cudaSuccess);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(back[4 * r + c], 7 + 6 * r + c);

  struct row {
    std::size_t dpitch, spitch, width, height;
    cudaMemcpyKind kind;
    cudaError_t expected;
  };
  const row rows[] = {
      {8, 6, 4, 0, cudaMemcpyHostToDevice, cudaSuccess},  // nothing to copy
      {8, 6, 0, 3, cudaMemcpyHostToDevice, cudaSuccess},
      {3, 6, 4, 3, cudaMemcpyHostToDevice, cudaErrorInvalidPitchValue},
      {8, 3, 4, 3, cudaMemcpyHostToDevice, cudaErrorInvalidPitchValue},
      {std::size_t{1} << 31, 6, 4, 3, cudaMemcpyHostToDevice, cudaErrorInvalidPitchValue},
      {8, 6, 4, 4, cudaMemcpyHostToDevice, cudaErrorInvalidValue},  // a fourth row passes the block
      {8, 8, 8, 3, cudaMemcpyHostToDevice, cudaSuccess},            // the last row ends at the block's end
      {8, 6, 4, SIZE_MAX, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
      {8, 6, 4, 3, cudaMemcpyDeviceToHost, cudaErrorInvalidValue},  // the sides misnamed
      {8, 6, 4, 3, static_cast<cudaMemcpyKind>(-1), cudaErrorInvalidMemcpyDirection},
  };
  std::vector<unsigned char> source(64, 1);
  for (const row& r : rows) {
    EXPECT_EQ(cudaMemcpy2D(d, r.dpitch, source.data(), r.spitch, r.width, r.height, r.kind), r.expected)
        << r.dpitch << " " << r.spitch << " " << r.width << " " << r.height;
    EXPECT_EQ(cudaGetLastError(), r.expected);
  }
  cudaFree(d);
}

float table[8];
struct coefficients {
  double a, b;
  int n;
} weights;

TEST_F(StandinMemory, SymbolCopiesStayInsideTheSymbol) {
  const float ones[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(cudaMemcpyToSymbol(table, ones, sizeof ones), cudaSuccess);
  EXPECT_EQ(std::memcmp(table, ones, sizeof ones), 0);
  const float two[2] = {-1, -2};
  EXPECT_EQ(cudaMemcpyToSymbol(table, two, sizeof two, 6 * sizeof(float)), cudaSuccess);
  EXPECT_EQ(table[6], -1.0f);
  EXPECT_EQ(table[7], -2.0f);
  float back[3] = {};
  EXPECT_EQ(cudaMemcpyFromSymbol(back, table, sizeof back, 5 * sizeof(float)), cudaSuccess);
  EXPECT_EQ(back[0], 6.0f);
  EXPECT_EQ(back[2], -2.0f);

  // From and to device memory, and into a structure.
  float* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, sizeof ones), cudaSuccess);
  ASSERT_EQ(cudaMemcpyFromSymbol(d, table, sizeof ones, 0, cudaMemcpyDeviceToDevice), cudaSuccess);
  float copied[8] = {};
  ASSERT_EQ(cudaMemcpy(copied, d, sizeof copied, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(std::memcmp(copied, table, sizeof copied), 0);
  const coefficients c{0.5, 2.0, 3};
  ASSERT_EQ(cudaMemcpyToSymbolAsync(weights, &c, sizeof c, 0, cudaMemcpyHostToDevice, nullptr), cudaSuccess);
  EXPECT_EQ(weights.n, 3);

  struct row {
    std::size_t count, offset;
    cudaMemcpyKind kind;
    const void* src;
    cudaError_t expected;
  };
  const row rows[] = {
      {sizeof ones + 1, 0, cudaMemcpyHostToDevice, ones, cudaErrorInvalidValue},
      {4, sizeof ones - 3, cudaMemcpyHostToDevice, ones, cudaErrorInvalidValue},
      {0, sizeof ones + 1, cudaMemcpyHostToDevice, ones, cudaErrorInvalidValue},
      {0, sizeof ones, cudaMemcpyHostToDevice, ones, cudaSuccess},
      {4, 0, cudaMemcpyDeviceToHost, ones, cudaErrorInvalidMemcpyDirection},
      {4, 0, cudaMemcpyHostToHost, ones, cudaErrorInvalidMemcpyDirection},
      {4, 0, cudaMemcpyHostToDevice, d, cudaErrorInvalidValue},       // a device source called host
      {4, 0, cudaMemcpyDeviceToDevice, ones, cudaErrorInvalidValue},  // a host source called device
      {4, 0, cudaMemcpyHostToDevice, nullptr, cudaErrorInvalidValue},
      {4, 0, cudaMemcpyDefault, d, cudaSuccess},
  };
  for (const row& r : rows) {
    EXPECT_EQ(cudaMemcpyToSymbol(table, r.src, r.count, r.offset, r.kind), r.expected)
        << r.count << " at " << r.offset << " kind " << r.kind;
    EXPECT_EQ(cudaGetLastError(), r.expected);
  }
  EXPECT_EQ(cudaMemcpyFromSymbol(back, table, sizeof back, sizeof ones - 4), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpyFromSymbol(back, table, 4, 0, cudaMemcpyHostToDevice), cudaErrorInvalidMemcpyDirection);
  cudaFree(d);
}

TEST_F(StandinMemory, PinnedMemoryIsHostMemoryOfTheStandinsOwn) {
  float* pinned = nullptr;
  ASSERT_EQ(cudaMallocHost(&pinned, 16 * sizeof(float)), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pinned) % 256, 0u);
  for (const unsigned char b : bytes_at(pinned, 16 * sizeof(float))) EXPECT_EQ(b, standin::fresh_memory_byte);
  EXPECT_EQ(standin::live_allocations(), live_before_ + 1);
  EXPECT_EQ(standin::live_bytes(), bytes_before_) << "pinned memory is not device memory";
  EXPECT_EQ(standin::device_extent(pinned), -1);
  float* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 16 * sizeof(float)), cudaSuccess);
  for (int i = 0; i < 16; ++i) pinned[i] = static_cast<float>(i);
  EXPECT_EQ(cudaMemcpy(d, pinned, 16 * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(d, pinned, 17 * sizeof(float), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemcpy(pinned, d, 4, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue);

  void* flagged = nullptr;
  EXPECT_EQ(
      cudaHostAlloc(&flagged, 8, cudaHostAllocMapped | cudaHostAllocPortable | cudaHostAllocWriteCombined),
      cudaSuccess);
  EXPECT_EQ(cudaHostAlloc(&flagged, 8, 0x10), cudaErrorInvalidValue);
  EXPECT_EQ(cudaHostAlloc(static_cast<void**>(nullptr), 8, 0), cudaErrorInvalidValue);
  void* none = &flagged;
  EXPECT_EQ(cudaMallocHost(&none, 0), cudaSuccess);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(cudaMallocHost(&none, standin::device_capacity + 1), cudaErrorMemoryAllocation);

  // Each release takes its own kind of block only.
  EXPECT_EQ(cudaFree(pinned), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(d), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(pinned + 1), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(nullptr), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(pinned), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFreeHost(flagged), cudaSuccess);
  EXPECT_EQ(cudaFree(d), cudaSuccess);
  cudaGetLastError();
}

TEST_F(StandinMemory, RegisteredRangesNeverOverlap) {
  std::vector<char> host(4096, 'r');
  char* pinned = nullptr;
  char* d = nullptr;
  ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  const std::size_t registrations = standin::live_registrations();
  ASSERT_EQ(cudaHostRegister(host.data() + 1024, 1024, cudaHostRegisterDefault), cudaSuccess);
  struct row {
    void* p;
    std::size_t bytes;
    unsigned int flags;
    cudaError_t expected;
  };
  const row rows[] = {
      {host.data() + 1024, 16, 0, cudaErrorHostMemoryAlreadyRegistered},
      {host.data() + 2047, 16, 0, cudaErrorHostMemoryAlreadyRegistered},
      {host.data() + 512, 513, 0, cudaErrorHostMemoryAlreadyRegistered},
      {pinned, 16, 0, cudaErrorHostMemoryAlreadyRegistered},
      {d, 16, 0, cudaErrorInvalidValue},
      {d + 8, 16, 0, cudaErrorInvalidValue},
      {nullptr, 16, 0, cudaErrorInvalidValue},
      {host.data(), 0, 0, cudaErrorInvalidValue},
      {host.data(), 16, 0x10, cudaErrorInvalidValue},
      {host.data() + 512, 512, cudaHostRegisterMapped | cudaHostRegisterReadOnly,
       cudaSuccess},  // ends where the first starts
  };
  for (const row& r : rows) {
    EXPECT_EQ(cudaHostRegister(r.p, r.bytes, r.flags), r.expected)
        << static_cast<const void*>(r.p) << " " << r.bytes;
    EXPECT_EQ(cudaGetLastError(), r.expected);
  }
  EXPECT_EQ(standin::live_registrations(), registrations + 2);
  // Registered memory stays host memory for copies.
  EXPECT_EQ(cudaMemcpy(d, host.data() + 1024, 64, cudaMemcpyHostToDevice), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(host.data() + 2000, d, 64, cudaMemcpyDeviceToHost),
            cudaSuccess);  // past the range's end
  EXPECT_EQ(cudaHostUnregister(host.data() + 1025), cudaErrorHostMemoryNotRegistered);
  EXPECT_EQ(cudaHostUnregister(host.data() + 1024), cudaSuccess);
  EXPECT_EQ(cudaHostUnregister(host.data() + 1024), cudaErrorHostMemoryNotRegistered);
  EXPECT_EQ(cudaHostUnregister(host.data() + 512), cudaSuccess);
  cudaFreeHost(pinned);
  cudaFree(d);
  cudaGetLastError();
}

VUZODAR_KERNEL void add_one_kf(int* x, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) x[i] += 1;
}

TEST_F(StandinMemory, ManagedMemoryServesKernelsAndHostCode) {
  int* m = nullptr;
  ASSERT_EQ(cudaMallocManaged(&m, 100 * sizeof(int)), cudaSuccess);
  for (const unsigned char b : bytes_at(m, 100 * sizeof(int))) EXPECT_EQ(b, standin::fresh_memory_byte);
  EXPECT_EQ(standin::live_bytes(), bytes_before_ + 100 * sizeof(int));
  EXPECT_EQ(standin::device_extent(m + 10), static_cast<long long>(90 * sizeof(int)));
  for (int i = 0; i < 100; ++i) m[i] = i;
  vuzodar::launch(add_one_kf, 4, 32, m, 100);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(m[i], i + 1);
  // Either side of a copy may be managed memory, inside its block.
  std::vector<int> host(100, 0);
  EXPECT_EQ(cudaMemcpy(host.data(), m, 100 * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(host.data(), m, 100 * sizeof(int), cudaMemcpyHostToHost), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(m, host.data(), 101 * sizeof(int), cudaMemcpyHostToDevice), cudaErrorInvalidValue);
  EXPECT_EQ(host[99], 100);

  int* other = nullptr;
  EXPECT_EQ(cudaMallocManaged(&other, 8, cudaMemAttachHost), cudaSuccess);
  EXPECT_EQ(cudaFree(other), cudaSuccess);
  EXPECT_EQ(cudaMallocManaged(&other, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMallocManaged(&other, 8, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMallocManaged(&other, 8, cudaMemAttachGlobal | cudaMemAttachHost), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMallocManaged(static_cast<void**>(nullptr), 8), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMallocManaged(&other, standin::device_capacity + 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaFreeHost(m), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(m), cudaSuccess);
  cudaGetLastError();
}

// Managed and device blocks share the capacity; a capacity lowered below
// what a device holds leaves no room (not a wrapped, huge one).
TEST_F(StandinMemory, TheCapacityCountsManagedMemoryAndNeverWraps) {
  struct restore_capacity {
    ~restore_capacity() { standin::limit_device_capacity(0); }
  } restore;
  const std::size_t held = standin::live_bytes(0);
  std::size_t free = 0, total = 0;
  ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
  EXPECT_EQ(total, standin::device_capacity);
  EXPECT_EQ(free, total - held);
  standin::limit_device_capacity(held + 4096);
  void* d = nullptr;
  void* m = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 2048), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&m, 2048), cudaSuccess);
  ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(total, held + 4096);
  void* more = nullptr;
  EXPECT_EQ(cudaMalloc(&more, 1), cudaErrorMemoryAllocation);
  standin::limit_device_capacity(held + 1024);  // below what the device holds now
  ASSERT_EQ(cudaMemGetInfo(&free, &total), cudaSuccess);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(cudaMalloc(&more, 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(cudaMallocManaged(&more, 1), cudaErrorMemoryAllocation);
  EXPECT_EQ(more, nullptr);
  cudaFree(d);
  cudaFree(m);
  EXPECT_EQ(cudaMalloc(&more, 1024), cudaSuccess);
  cudaFree(more);
  EXPECT_EQ(cudaMemGetInfo(nullptr, &total), cudaErrorInvalidValue);
  EXPECT_EQ(cudaMemGetInfo(&free, nullptr), cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST_F(StandinMemory, PointerAttributesTellEveryKindOfMemory) {
  char* d = nullptr;
  char* m = nullptr;
  char* pinned = nullptr;
  std::vector<char> host(64);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&m, 64), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
  ASSERT_EQ(cudaHostRegister(host.data(), 32, 0), cudaSuccess);
  struct row {
    const void* p;
    cudaMemoryType type;
    int device;
    const void* device_pointer;
    const void* host_pointer;
  };
  const row rows[] = {
      {d + 8, cudaMemoryTypeDevice, 1, d + 8, nullptr},
      {m, cudaMemoryTypeManaged, 0, m, m},
      {pinned + 63, cudaMemoryTypeHost, 0, pinned + 63, pinned + 63},
      {host.data() + 31, cudaMemoryTypeHost, 0, host.data() + 31, host.data() + 31},
      {host.data() + 32, cudaMemoryTypeUnregistered, cudaInvalidDeviceId, nullptr, host.data() + 32},
      {nullptr, cudaMemoryTypeUnregistered, cudaInvalidDeviceId, nullptr, nullptr},
  };
  for (const row& r : rows) {
    cudaPointerAttributes a{};
    ASSERT_EQ(cudaPointerGetAttributes(&a, r.p), cudaSuccess);
    EXPECT_EQ(a.type, r.type) << r.p;
    EXPECT_EQ(a.device, r.device) << r.p;
    EXPECT_EQ(a.devicePointer, r.device_pointer) << r.p;
    EXPECT_EQ(a.hostPointer, r.host_pointer) << r.p;
  }
  EXPECT_EQ(cudaPointerGetAttributes(nullptr, d), cudaErrorInvalidValue);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
  cudaHostUnregister(host.data());
  cudaFree(d);
  cudaFree(m);
  cudaFreeHost(pinned);
}

}  // namespace
