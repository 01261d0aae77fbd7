// The emulated device as the stand-in describes it: properties and
// attributes, kernels' attributes and occupancy, device flags, limits and
// reset, error names and versions.
#include <cstring>
#include <set>
#include <string>

#include "rerirazi2/platform.hpp"
#include "standin_support.hpp"

namespace standin = vuzodar::standin;

namespace {

class StandinDevice : public rerirazi2_test::StandinTest {};

TEST_F(StandinDevice, PropertiesDescribeTheHostBackendTruthfully) {
  for (const int cpu : {1, 3}) {
    standin::set_cpu_threads(cpu);
    if (standin::cpu_threads() != cpu) continue;  // fewer processors than asked
    for (int device = 0; device < standin::device_count; ++device) {
      cudaDeviceProp p;
      ASSERT_EQ(cudaGetDeviceProperties(&p, device), cudaSuccess);
      EXPECT_EQ(std::string(p.name), "rerirazi2 host backend (" + std::to_string(cpu) +
                                         (cpu == 1 ? " CPU thread)" : " CPU threads)"));
      EXPECT_EQ(p.multiProcessorCount, cpu);
      EXPECT_EQ(p.warpSize, 32);
      EXPECT_EQ(p.maxThreadsPerBlock, 1024);
      EXPECT_EQ(p.maxThreadsDim[0], 1024);
      EXPECT_EQ(p.maxThreadsDim[1], 1024);
      EXPECT_EQ(p.maxThreadsDim[2], 64);
      EXPECT_EQ(p.maxGridSize[0], 2147483647);
      EXPECT_EQ(p.maxGridSize[1], 65535);
      EXPECT_EQ(p.maxGridSize[2], 65535);
      EXPECT_EQ(p.sharedMemPerBlock, 48u << 10);
      EXPECT_EQ(p.sharedMemPerBlockOptin, 64u << 10);
      EXPECT_EQ(p.totalGlobalMem, standin::device_capacity);
      EXPECT_EQ(p.major, 7);
      EXPECT_EQ(p.minor, 5);
      EXPECT_EQ(p.integrated, 1);
      EXPECT_EQ(p.managedMemory, 1);
      EXPECT_EQ(p.concurrentKernels, 0);
      EXPECT_EQ(p.asyncEngineCount, 0);
    }
  }
  struct restore_capacity {
    ~restore_capacity() { standin::limit_device_capacity(0); }
  } restore;
  standin::limit_device_capacity(standin::live_bytes(0) + (std::size_t{1} << 20));
  cudaDeviceProp p;
  ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
  EXPECT_EQ(p.totalGlobalMem, standin::live_bytes(0) + (std::size_t{1} << 20));
  EXPECT_EQ(cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue);
  for (const int bad : {-1, standin::device_count})
    EXPECT_EQ(cudaGetDeviceProperties(&p, bad), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
}

TEST_F(StandinDevice, AttributesAreTheProperties) {
  cudaDeviceProp p;
  ASSERT_EQ(cudaGetDeviceProperties(&p, 1), cudaSuccess);
  struct row {
    cudaDeviceAttr attr;
    long long expected;
  };
  const row rows[] = {
      {cudaDevAttrMaxThreadsPerBlock, p.maxThreadsPerBlock},
      {cudaDevAttrMaxBlockDimX, 1024},
      {cudaDevAttrMaxBlockDimZ, 64},
      {cudaDevAttrMaxGridDimX, 2147483647},
      {cudaDevAttrMaxGridDimY, 65535},
      {cudaDevAttrMaxSharedMemoryPerBlock, 49152},
      {cudaDevAttrMaxSharedMemoryPerBlockOptin, 65536},
      {cudaDevAttrWarpSize, 32},
      {cudaDevAttrMultiProcessorCount, p.multiProcessorCount},
      {cudaDevAttrComputeCapabilityMajor, 7},
      {cudaDevAttrComputeCapabilityMinor, 5},
      {cudaDevAttrMaxThreadsPerMultiProcessor, p.maxThreadsPerMultiProcessor},
      {cudaDevAttrMaxBlocksPerMultiprocessor, p.maxBlocksPerMultiProcessor},
      {cudaDevAttrManagedMemory, 1},
      {cudaDevAttrConcurrentKernels, 0},
      {cudaDevAttrMaxPitch, static_cast<long long>(p.memPitch)},
      {cudaDevAttrTotalConstantMemory, static_cast<long long>(p.totalConstMem)},
  };
  for (const row& r : rows) {
    int value = -7;
    ASSERT_EQ(cudaDeviceGetAttribute(&value, r.attr, 1), cudaSuccess) << r.attr;
    EXPECT_EQ(value, r.expected) << r.attr;
  }
  int value = 0;
  EXPECT_EQ(cudaDevAttrComputeCapabilityMajor, 75);
  EXPECT_EQ(cudaDevAttrMultiProcessorCount, 16);
  EXPECT_EQ(cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(13), 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceGetAttribute(nullptr, cudaDevAttrWarpSize, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 2), cudaErrorInvalidDevice);
  cudaGetLastError();
}

VUZODAR_KERNEL void tiny_kf(int* x) { x[threadIdx.x] = 1; }
VUZODAR_KERNEL void other_kf(int* x) { x[threadIdx.x] = 2; }

TEST_F(StandinDevice, KernelAttributesAndTheDynamicSharedMemoryLimit) {
  cudaFuncAttributes a;
  ASSERT_EQ(cudaFuncGetAttributes(&a, tiny_kf), cudaSuccess);
  EXPECT_EQ(a.maxThreadsPerBlock, 1024);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 48 << 10);
  EXPECT_EQ(a.ptxVersion, 75);
  EXPECT_EQ(standin::dynamic_shared_limit(reinterpret_cast<const void*>(tiny_kf)), 48u << 10);

  EXPECT_EQ(cudaFuncSetAttribute(tiny_kf, cudaFuncAttributeMaxDynamicSharedMemorySize, 64 << 10),
            cudaSuccess);
  EXPECT_EQ(standin::dynamic_shared_limit(reinterpret_cast<const void*>(tiny_kf)), 64u << 10);
  EXPECT_EQ(standin::dynamic_shared_limit(reinterpret_cast<const void*>(other_kf)), 48u << 10);
  EXPECT_EQ(standin::dynamic_shared_limit(nullptr), 48u << 10);
  ASSERT_EQ(cudaFuncGetAttributes(&a, tiny_kf), cudaSuccess);
  EXPECT_EQ(a.maxDynamicSharedSizeBytes, 64 << 10);
  // The limit is the current device's.
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(standin::dynamic_shared_limit(reinterpret_cast<const void*>(tiny_kf)), 48u << 10);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);

  struct row {
    cudaFuncAttribute attr;
    int value;
    cudaError_t expected;
  };
  const row rows[] = {
      {cudaFuncAttributeMaxDynamicSharedMemorySize, (64 << 10) + 1, cudaErrorInvalidValue},
      {cudaFuncAttributeMaxDynamicSharedMemorySize, -1, cudaErrorInvalidValue},
      {cudaFuncAttributePreferredSharedMemoryCarveout, 50, cudaSuccess},
      {cudaFuncAttributePreferredSharedMemoryCarveout, -1, cudaSuccess},
      {cudaFuncAttributePreferredSharedMemoryCarveout, 101, cudaErrorInvalidValue},
      {static_cast<cudaFuncAttribute>(3), 0, cudaErrorInvalidValue},
  };
  for (const row& r : rows) EXPECT_EQ(cudaFuncSetAttribute(other_kf, r.attr, r.value), r.expected) << r.value;
  EXPECT_EQ(cudaFuncSetCacheConfig(tiny_kf, cudaFuncCachePreferShared), cudaSuccess);
  EXPECT_EQ(cudaFuncSetCacheConfig(tiny_kf, static_cast<cudaFuncCache>(4)), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDeviceSetCacheConfig(cudaFuncCachePreferL1), cudaSuccess);
  EXPECT_EQ(cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(-1)), cudaErrorInvalidValue);
  void (*none)(int*) = nullptr;
  EXPECT_EQ(cudaFuncGetAttributes(&a, none), cudaErrorInvalidDeviceFunction);
  EXPECT_EQ(cudaFuncSetAttribute(none, cudaFuncAttributeMaxDynamicSharedMemorySize, 0),
            cudaErrorInvalidDeviceFunction);
  EXPECT_EQ(cudaFuncGetAttributes(static_cast<cudaFuncAttributes*>(nullptr), tiny_kf), cudaErrorInvalidValue);

  EXPECT_EQ(cudaFuncSetAttribute(tiny_kf, cudaFuncAttributeMaxDynamicSharedMemorySize, 48 << 10),
            cudaSuccess);

  // A reset restores the limits of its device (device 1: the library's own
  // tests keep nothing there between tests).
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(cudaFuncSetAttribute(other_kf, cudaFuncAttributeMaxDynamicSharedMemorySize, 1000), cudaSuccess);
  EXPECT_EQ(standin::dynamic_shared_limit(reinterpret_cast<const void*>(other_kf)), 1000u);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(standin::dynamic_shared_limit(reinterpret_cast<const void*>(other_kf)), 48u << 10);
  cudaGetLastError();
}

TEST_F(StandinDevice, OccupancyFollowsThreadsBlocksAndSharedMemory) {
  struct row {
    int block_size;
    std::size_t shared;
    int blocks;
  };
  const row rows[] = {{1024, 0, 1},
                      {512, 0, 2},
                      {256, 0, 4},
                      {33, 0, 16},
                      {32, 0, 16},
                      {1, 0, 16},
                      {100, 0, 8},
                      {256, 16 << 10, 4},
                      {256, 32 << 10, 2},
                      {256, 48 << 10, 1},
                      {256, (48 << 10) + 1, 0},
                      {1025, 0, 0}};
  for (const row& r : rows) {
    int blocks = -1;
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, tiny_kf, r.block_size, r.shared),
              cudaSuccess);
    EXPECT_EQ(blocks, r.blocks) << r.block_size << " threads, " << r.shared << " bytes";
  }
  int blocks = 0;
  EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, tiny_kf, 0, 0), cudaErrorInvalidValue);
  EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(static_cast<int*>(nullptr), tiny_kf, 32, 0),
            cudaErrorInvalidValue);

  int grid = 0, block = 0;
  ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&grid, &block, tiny_kf), cudaSuccess);
  EXPECT_EQ(block, 1024);
  EXPECT_EQ(grid, standin::cpu_threads());
  ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&grid, &block, tiny_kf, 0, 200), cudaSuccess);
  EXPECT_EQ(block, 128);  // 8 blocks of 128 keep 1024 threads; 200 keeps 800
  EXPECT_EQ(grid, 8 * standin::cpu_threads());
  ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&grid, &block, tiny_kf, 60 << 10), cudaSuccess);
  EXPECT_EQ(block, 0);  // no block may have 60 KiB without opting in
  EXPECT_EQ(grid, 0);
  EXPECT_EQ(cudaOccupancyMaxPotentialBlockSize(static_cast<int*>(nullptr), &block, tiny_kf),
            cudaErrorInvalidValue);
  cudaGetLastError();
}

TEST_F(StandinDevice, FlagsAndLimitsAreKeptPerDeviceUntilAReset) {
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  unsigned int flags = 99;
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync | cudaDeviceMapHost), cudaSuccess);
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  EXPECT_EQ(flags, cudaDeviceScheduleBlockingSync | cudaDeviceMapHost);
  for (const unsigned int bad : {cudaDeviceScheduleSpin | cudaDeviceScheduleYield, 0x20u, 0x100u})
    EXPECT_EQ(cudaSetDeviceFlags(bad), cudaErrorInvalidValue) << bad;
  EXPECT_EQ(cudaGetDeviceFlags(nullptr), cudaErrorInvalidValue);

  std::size_t value = 0;
  ASSERT_EQ(cudaDeviceGetLimit(&value, cudaLimitStackSize), cudaSuccess);
  EXPECT_EQ(value, 1024u);
  ASSERT_EQ(cudaDeviceGetLimit(&value, cudaLimitMallocHeapSize), cudaSuccess);
  EXPECT_EQ(value, 8u << 20);
  ASSERT_EQ(cudaDeviceSetLimit(cudaLimitPrintfFifoSize, 4096), cudaSuccess);
  ASSERT_EQ(cudaDeviceGetLimit(&value, cudaLimitPrintfFifoSize), cudaSuccess);
  EXPECT_EQ(value, 4096u);
  EXPECT_EQ(cudaDeviceSetLimit(static_cast<cudaLimit>(5), 1), cudaErrorUnsupportedLimit);
  EXPECT_EQ(cudaDeviceGetLimit(&value, static_cast<cudaLimit>(3)), cudaErrorUnsupportedLimit);
  EXPECT_EQ(cudaDeviceGetLimit(nullptr, cudaLimitStackSize), cudaErrorInvalidValue);

  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(cudaDeviceGetLimit(&value, cudaLimitPrintfFifoSize), cudaSuccess);
  EXPECT_EQ(value, 1u << 20);
  cudaGetLastError();
}

// A reset releases the current device's device and managed blocks, streams
// and events, and nothing of the other device's, nor pinned memory.
TEST_F(StandinDevice, AResetReleasesWhatTheDeviceHeld) {
  void* on0 = nullptr;
  ASSERT_EQ(cudaMalloc(&on0, 64), cudaSuccess);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  void* d = nullptr;
  void* m = nullptr;
  void* pinned = nullptr;
  cudaStream_t s = nullptr;
  cudaEvent_t e = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 64), cudaSuccess);
  ASSERT_EQ(cudaMallocManaged(&m, 64), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&s), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&e), cudaSuccess);
  ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
  EXPECT_EQ(standin::allocation_device(on0), 0);
  EXPECT_EQ(standin::allocation_device(d), -1);
  EXPECT_EQ(standin::allocation_device(m), -1);
  EXPECT_EQ(standin::allocation_device(pinned), 1);
  EXPECT_EQ(standin::live_bytes(1), 0u);
  EXPECT_EQ(standin::check_stream(s), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventQuery(e), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaFree(d), cudaErrorInvalidValue);
  EXPECT_EQ(cudaFree(on0), cudaSuccess);
  EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
  // Blocks that earlier tests stranded on device 1 went with the reset.
  live_before_ = standin::live_allocations();
  bytes_before_ = standin::live_bytes();
  cudaGetLastError();
}

TEST_F(StandinDevice, ErrorNamesAndTextsAreCudasAndDistinct) {
  struct row {
    cudaError_t code;
    int value;
    const char* name;
  };
  const row rows[] = {
      {cudaSuccess, 0, "cudaSuccess"},
      {cudaErrorInvalidValue, 1, "cudaErrorInvalidValue"},
      {cudaErrorMemoryAllocation, 2, "cudaErrorMemoryAllocation"},
      {cudaErrorInvalidConfiguration, 9, "cudaErrorInvalidConfiguration"},
      {cudaErrorInvalidPitchValue, 12, "cudaErrorInvalidPitchValue"},
      {cudaErrorInvalidMemcpyDirection, 21, "cudaErrorInvalidMemcpyDirection"},
      {cudaErrorInvalidDeviceFunction, 98, "cudaErrorInvalidDeviceFunction"},
      {cudaErrorNoDevice, 100, "cudaErrorNoDevice"},
      {cudaErrorInvalidDevice, 101, "cudaErrorInvalidDevice"},
      {cudaErrorUnsupportedLimit, 215, "cudaErrorUnsupportedLimit"},
      {cudaErrorInvalidResourceHandle, 400, "cudaErrorInvalidResourceHandle"},
      {cudaErrorNotReady, 600, "cudaErrorNotReady"},
      {cudaErrorHostMemoryAlreadyRegistered, 712, "cudaErrorHostMemoryAlreadyRegistered"},
      {cudaErrorHostMemoryNotRegistered, 713, "cudaErrorHostMemoryNotRegistered"},
      {cudaErrorLaunchFailure, 719, "cudaErrorLaunchFailure"},
  };
  std::set<std::string> texts;
  for (const row& r : rows) {
    EXPECT_EQ(static_cast<int>(r.code), r.value) << r.name;
    EXPECT_STREQ(cudaGetErrorName(r.code), r.name);
    texts.insert(cudaGetErrorString(r.code));
  }
  EXPECT_EQ(texts.size(), std::size(rows));
  EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unknown error code");
}

TEST_F(StandinDevice, VersionsAndTheProfiler) {
  int runtime = 0, driver = 0;
  ASSERT_EQ(cudaRuntimeGetVersion(&runtime), cudaSuccess);
  ASSERT_EQ(cudaDriverGetVersion(&driver), cudaSuccess);
  EXPECT_EQ(runtime, 13000);
  EXPECT_EQ(driver, 13000);
  EXPECT_EQ(cudaRuntimeGetVersion(nullptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaDriverGetVersion(nullptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaProfilerStart(), cudaSuccess);
  EXPECT_EQ(cudaProfilerStop(), cudaSuccess);
  cudaGetLastError();
}

}  // namespace
