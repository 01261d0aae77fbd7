// The host backend's stand-in for the subset of the CUDA runtime that the
// library calls. "Device memory" is host memory owned by the stand-in, and
// kernels run on CPU threads. It is strict where a real GPU would fail:
// copies must stay inside one live allocation and name each side as what it
// is, launch sizes are checked, and every failure is recorded as the calling
// host thread's last error. Fresh device memory holds a poison pattern
// (standin::fresh_memory_byte), never zeros; under AddressSanitizer the bytes
// past each block's requested size are poisoned, and under Valgrind memcheck
// fresh bytes are undefined until written, so the host backend doubles as a
// device-memory checker.
//
// Kernels run here may use one- to three-dimensional grids and blocks,
// CUDA's keywords, intrinsics and atomic functions (device_builtins.hpp),
// shared memory, barriers and warp functions (see
// rerirazi2/detail/host_block_functions.hpp); the executor that runs them on
// CPU threads is rerirazi2/detail/host_executor.hpp. A kernel whose threads
// write disjoint locations, or combine their results with atomics of exact
// arithmetic, gives the same result for every number of CPU threads.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <tuple>

#include "rerirazi2/device_builtins.hpp"

/// The runtime's result codes that the stand-in reports; numeric values follow
/// the CUDA runtime for the codes defined here.
enum cudaError_t : int {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidPitchValue = 12,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorUnsupportedLimit = 215,
  cudaErrorInvalidResourceHandle = 400,
  /// Never returned here (work is done when its call returns); defined for
  /// programs that poll cudaStreamQuery or cudaEventQuery.
  cudaErrorNotReady = 600,
  cudaErrorHostMemoryAlreadyRegistered = 712,
  cudaErrorHostMemoryNotRegistered = 713,
  cudaErrorLaunchFailure = 719,
};
/// The runtime's other name for cudaError_t.
using cudaError = cudaError_t;

/// The direction of a cudaMemcpy, as the caller names its two sides.
enum cudaMemcpyKind : int {
  cudaMemcpyHostToHost = 0,      ///< both sides host memory
  cudaMemcpyHostToDevice = 1,    ///< host source, device destination
  cudaMemcpyDeviceToHost = 2,    ///< device source, host destination
  cudaMemcpyDeviceToDevice = 3,  ///< both sides device memory
  /// The sides as they are: device memory is what lies in a live allocation.
  cudaMemcpyDefault = 4,
};

/// A stream: work issued to one runs in issue order. 0 (NULL) is the
/// default stream; cudaStreamLegacy and cudaStreamPerThread name it too.
typedef struct CUstream_st* cudaStream_t;
/// An event recorded into a stream.
typedef struct CUevent_st* cudaEvent_t;
/// The legacy default stream, as a handle.
#define cudaStreamLegacy (reinterpret_cast<cudaStream_t>(0x1))
/// The per-thread default stream, as a handle.
#define cudaStreamPerThread (reinterpret_cast<cudaStream_t>(0x2))

// CUDA's vector types, uint3 (the type of threadIdx and blockIdx) among them.
#include "rerirazi2/detail/cuda_vector_types.hpp"

/// The extents of a grid (in blocks) or of a block (in threads); unnamed
/// extents are 1, as in CUDA.
struct dim3 {
  unsigned int x;  ///< extent in x
  unsigned int y;  ///< extent in y
  unsigned int z;  ///< extent in z
  /// A grid or block of vx x vy x vz.
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
};

/// @name Thread-local indices
/// Set by the launcher for the logical thread that a CPU thread is running,
/// in every dimension; the same names as in CUDA device code, so kernel
/// bodies are the same text in both backends. Constant-initialised and
/// defined here, so that reading them in an inlined kernel costs one load.
///@{
inline thread_local uint3 threadIdx{0, 0, 0};  ///< the thread within its block
inline thread_local uint3 blockIdx{0, 0, 0};   ///< the block within the grid
inline thread_local dim3 blockDim{1, 1, 1};    ///< threads per block, by dimension
inline thread_local dim3 gridDim{1, 1, 1};     ///< blocks in the grid, by dimension
///@}

/// Allocates `bytes` of device memory on the calling thread's current device,
/// 256-byte aligned and filled with standin::fresh_memory_byte; *devptr is
/// NULL and cudaErrorMemoryAllocation returned when the device's capacity or
/// host memory runs out. Zero bytes give a NULL pointer and succeed.
cudaError_t cudaMalloc(void** devptr, std::size_t bytes);
/// Releases a live allocation; NULL succeeds, any other address that is not
/// the base of a live allocation is refused with cudaErrorInvalidValue.
cudaError_t cudaFree(void* devptr);
/// A blocking copy of `bytes` bytes. A side that lies in a live allocation is
/// device memory and must fit inside it, whatever the kind says; a kind that
/// calls a device side "host" or a host side "device" is refused with
/// cudaErrorInvalidValue, and so is a NULL side; nothing is copied then.
/// cudaMemcpyDefault takes the sides as they are.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind);
/// Waits for the launches of the calling thread: they have already finished
/// here, since the launcher returns when all logical threads are done.
cudaError_t cudaDeviceSynchronize();
/// The calling host thread's last error, which is then reset to cudaSuccess.
cudaError_t cudaGetLastError();
/// The calling host thread's last error, left as it is.
cudaError_t cudaPeekAtLastError();
/// A short English text for `error` (the stand-in's own wording).
const char* cudaGetErrorString(cudaError_t error);
/// The calling host thread's current device (0 until it sets another).
cudaError_t cudaGetDevice(int* device);
/// Makes `device` the calling thread's current device; outside
/// [0, standin::device_count) it fails with cudaErrorInvalidDevice.
cudaError_t cudaSetDevice(int device);
/// The number of emulated devices, standin::device_count.
cudaError_t cudaGetDeviceCount(int* count);

/// The typed form that CUDA code commonly calls.
template <typename T>
inline cudaError_t cudaMalloc(T** devptr, std::size_t bytes) {
  return cudaMalloc(reinterpret_cast<void**>(devptr), bytes);
}

/// @name Flags
/// CUDA's flag values. Those that only tune how a GPU schedules, caches or
/// maps memory have no effect on a CPU: they are checked and accepted.
///@{
constexpr unsigned int cudaStreamDefault = 0x00;  ///< a stream that waits for the legacy default stream
constexpr unsigned int cudaStreamNonBlocking =
    0x01;  ///< a stream that does not (no effect: all work runs in order)
constexpr unsigned int cudaEventDefault = 0x00;       ///< an event that records time
constexpr unsigned int cudaEventBlockingSync = 0x01;  ///< waits block (no effect)
constexpr unsigned int cudaEventDisableTiming =
    0x02;  ///< an event without time: refused by cudaEventElapsedTime
constexpr unsigned int cudaEventInterprocess =
    0x04;  ///< shareable between processes (needs DisableTiming; no effect)
constexpr unsigned int cudaHostAllocDefault = 0x00;        ///< pinned host memory
constexpr unsigned int cudaHostAllocPortable = 0x01;       ///< for every device (no effect)
constexpr unsigned int cudaHostAllocMapped = 0x02;         ///< mapped into the device (no effect)
constexpr unsigned int cudaHostAllocWriteCombined = 0x04;  ///< write-combined (no effect)
constexpr unsigned int cudaHostRegisterDefault = 0x00;     ///< registered host memory
constexpr unsigned int cudaHostRegisterPortable = 0x01;    ///< for every device (no effect)
constexpr unsigned int cudaHostRegisterMapped = 0x02;      ///< mapped into the device (no effect)
constexpr unsigned int cudaHostRegisterIoMemory = 0x04;    ///< I/O memory (no effect)
constexpr unsigned int cudaHostRegisterReadOnly = 0x08;    ///< read-only for the device (no effect)
constexpr unsigned int cudaMemAttachGlobal = 0x01;         ///< managed memory every stream may use
constexpr unsigned int cudaMemAttachHost = 0x02;  ///< managed memory first attached to the host (no effect)
constexpr unsigned int cudaDeviceScheduleAuto = 0x00;          ///< how the host waits (no effect)
constexpr unsigned int cudaDeviceScheduleSpin = 0x01;          ///< spin while waiting (no effect)
constexpr unsigned int cudaDeviceScheduleYield = 0x02;         ///< yield while waiting (no effect)
constexpr unsigned int cudaDeviceScheduleBlockingSync = 0x04;  ///< block while waiting (no effect)
constexpr unsigned int cudaDeviceMapHost = 0x08;               ///< allow mapped pinned memory (no effect)
constexpr unsigned int cudaDeviceLmemResizeToMax = 0x10;       ///< keep local memory (no effect)
constexpr unsigned int cudaDeviceSyncMemops = 0x80;            ///< synchronous memory operations (no effect)
///@}

/// Where a pointer's memory lies, as cudaPointerGetAttributes reports it.
enum cudaMemoryType : int {
  cudaMemoryTypeUnregistered = 0,  ///< host memory the runtime does not know
  cudaMemoryTypeHost = 1,          ///< pinned (cudaMallocHost) or registered host memory
  cudaMemoryTypeDevice = 2,        ///< device memory (cudaMalloc)
  cudaMemoryTypeManaged = 3,       ///< managed memory (cudaMallocManaged)
};

/// The device that cudaPointerGetAttributes names for unregistered memory.
constexpr int cudaInvalidDeviceId = -2;

/// What the runtime knows of a pointer.
struct cudaPointerAttributes {
  cudaMemoryType type;  ///< where the memory lies
  int device;           ///< the device current when it was allocated or registered
  void* devicePointer;  ///< the address kernels use, or NULL
  void* hostPointer;    ///< the address host code uses, or NULL
};

/// The emulated device as programs read it (a subset of CUDA's structure,
/// each field under CUDA's name). The stand-in fills every field it declares.
struct cudaDeviceProp {
  char name[256];                          ///< "rerirazi2 host backend (N CPU threads)"
  std::size_t totalGlobalMem;              ///< the device's capacity, in bytes
  std::size_t sharedMemPerBlock;           ///< shared memory per block without opt-in
  int regsPerBlock;                        ///< 32-bit registers per block
  int warpSize;                            ///< threads per warp
  std::size_t memPitch;                    ///< the largest pitch of a 2D copy
  int maxThreadsPerBlock;                  ///< threads per block
  int maxThreadsDim[3];                    ///< block extents
  int maxGridSize[3];                      ///< grid extents
  std::size_t totalConstMem;               ///< constant memory, in bytes
  int major;                               ///< compute capability, major
  int minor;                               ///< compute capability, minor
  int multiProcessorCount;                 ///< the CPU threads that run launches
  int integrated;                          ///< 1: device memory is host memory
  int canMapHostMemory;                    ///< 1
  int concurrentKernels;                   ///< 0: work runs one call after another
  int ECCEnabled;                          ///< 0
  int pciBusID;                            ///< 0: no PCI device
  int pciDeviceID;                         ///< 0
  int pciDomainID;                         ///< 0
  int asyncEngineCount;                    ///< 0: copies are synchronous
  int unifiedAddressing;                   ///< 1: one address space
  int l2CacheSize;                         ///< 0: not modelled
  int maxThreadsPerMultiProcessor;         ///< resident threads per multiprocessor
  int streamPrioritiesSupported;           ///< 0: priorities are accepted without effect
  std::size_t sharedMemPerMultiprocessor;  ///< shared memory per multiprocessor
  int regsPerMultiprocessor;               ///< 32-bit registers per multiprocessor
  int managedMemory;                       ///< 1: cudaMallocManaged is served
  int isMultiGpuBoard;                     ///< 0
  int hostNativeAtomicSupported;           ///< 1: device atomics are host atomics
  int concurrentManagedAccess;         ///< 1: host and kernels may use managed memory in turn without syncing
  int directManagedMemAccessFromHost;  ///< 1
  int canUseHostPointerForRegisteredMem;  ///< 1
  int cooperativeLaunch;                  ///< 0
  std::size_t sharedMemPerBlockOptin;     ///< the most shared memory a block may opt into
  int maxBlocksPerMultiProcessor;         ///< resident blocks per multiprocessor
  std::size_t reservedSharedMemPerBlock;  ///< 0
};

/// The device attributes that cudaDeviceGetAttribute answers, with CUDA's
/// numeric values; any other value is refused with cudaErrorInvalidValue.
enum cudaDeviceAttr : int {
  cudaDevAttrMaxThreadsPerBlock = 1,                 ///< maxThreadsPerBlock
  cudaDevAttrMaxBlockDimX = 2,                       ///< maxThreadsDim[0]
  cudaDevAttrMaxBlockDimY = 3,                       ///< maxThreadsDim[1]
  cudaDevAttrMaxBlockDimZ = 4,                       ///< maxThreadsDim[2]
  cudaDevAttrMaxGridDimX = 5,                        ///< maxGridSize[0]
  cudaDevAttrMaxGridDimY = 6,                        ///< maxGridSize[1]
  cudaDevAttrMaxGridDimZ = 7,                        ///< maxGridSize[2]
  cudaDevAttrMaxSharedMemoryPerBlock = 8,            ///< sharedMemPerBlock
  cudaDevAttrTotalConstantMemory = 9,                ///< totalConstMem
  cudaDevAttrWarpSize = 10,                          ///< warpSize
  cudaDevAttrMaxPitch = 11,                          ///< memPitch
  cudaDevAttrMaxRegistersPerBlock = 12,              ///< regsPerBlock
  cudaDevAttrMultiProcessorCount = 16,               ///< multiProcessorCount
  cudaDevAttrIntegrated = 18,                        ///< integrated
  cudaDevAttrCanMapHostMemory = 19,                  ///< canMapHostMemory
  cudaDevAttrConcurrentKernels = 31,                 ///< concurrentKernels
  cudaDevAttrEccEnabled = 32,                        ///< ECCEnabled
  cudaDevAttrPciBusId = 33,                          ///< pciBusID
  cudaDevAttrPciDeviceId = 34,                       ///< pciDeviceID
  cudaDevAttrL2CacheSize = 38,                       ///< l2CacheSize
  cudaDevAttrMaxThreadsPerMultiProcessor = 39,       ///< maxThreadsPerMultiProcessor
  cudaDevAttrAsyncEngineCount = 40,                  ///< asyncEngineCount
  cudaDevAttrUnifiedAddressing = 41,                 ///< unifiedAddressing
  cudaDevAttrPciDomainId = 50,                       ///< pciDomainID
  cudaDevAttrComputeCapabilityMajor = 75,            ///< major
  cudaDevAttrComputeCapabilityMinor = 76,            ///< minor
  cudaDevAttrMaxSharedMemoryPerMultiprocessor = 81,  ///< sharedMemPerMultiprocessor
  cudaDevAttrMaxRegistersPerMultiprocessor = 82,     ///< regsPerMultiprocessor
  cudaDevAttrManagedMemory = 83,                     ///< managedMemory
  cudaDevAttrConcurrentManagedAccess = 89,           ///< concurrentManagedAccess
  cudaDevAttrCooperativeLaunch = 95,                 ///< cooperativeLaunch
  cudaDevAttrMaxSharedMemoryPerBlockOptin = 97,      ///< sharedMemPerBlockOptin
  cudaDevAttrMaxBlocksPerMultiprocessor = 106,       ///< maxBlocksPerMultiProcessor
};

/// What cudaFuncGetAttributes reports of a kernel (a subset of CUDA's
/// structure). A CPU compiles no kernel image, so the sizes the compiler
/// would report are 0.
struct cudaFuncAttributes {
  std::size_t sharedSizeBytes;    ///< static shared memory: 0
  std::size_t constSizeBytes;     ///< constant memory: 0
  std::size_t localSizeBytes;     ///< local memory: 0
  int maxThreadsPerBlock;         ///< the device's threads per block
  int numRegs;                    ///< registers per thread: 0
  int ptxVersion;                 ///< the compute capability, as 10 * major + minor
  int binaryVersion;              ///< the same
  int cacheModeCA;                ///< 0
  int maxDynamicSharedSizeBytes;  ///< the kernel's dynamic shared memory limit
  int preferredShmemCarveout;     ///< -1: no preference
};

/// The kernel attributes that cudaFuncSetAttribute takes.
enum cudaFuncAttribute : int {
  /// The most dynamic shared memory a launch of the kernel may ask for.
  cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
  /// The share of the cache a kernel prefers as shared memory (no effect).
  cudaFuncAttributePreferredSharedMemoryCarveout = 9,
};

/// A cache preference; accepted without effect.
enum cudaFuncCache : int {
  cudaFuncCachePreferNone = 0,    ///< no preference
  cudaFuncCachePreferShared = 1,  ///< larger shared memory
  cudaFuncCachePreferL1 = 2,      ///< larger L1 cache
  cudaFuncCachePreferEqual = 3,   ///< equal shares
};

/// The limits of cudaDeviceSetLimit and cudaDeviceGetLimit that the stand-in
/// keeps (recorded, without effect on a CPU); others are refused with
/// cudaErrorUnsupportedLimit.
enum cudaLimit : int {
  cudaLimitStackSize = 0x00,       ///< stack bytes per thread (default 1024)
  cudaLimitPrintfFifoSize = 0x01,  ///< the printf buffer (default 1 MiB)
  cudaLimitMallocHeapSize = 0x02,  ///< the device heap (default 8 MiB)
};

/// @name Copies and memset
/// The device side of each must lie inside one live device or managed
/// block and a host side must be ordinary, pinned or managed memory, not
/// NULL, and not run into a block it does not start in; a refused call
/// copies or sets nothing and returns cudaErrorInvalidValue (a kind out of
/// range: cudaErrorInvalidMemcpyDirection). Zero bytes succeed. Work issued
/// to a stream runs at once, before the call returns, so that every stream
/// runs in issue order; the stream must be the default or a live one, else
/// cudaErrorInvalidResourceHandle.
///@{
/// Sets `count` bytes of device memory to (unsigned char)value.
cudaError_t cudaMemset(void* devptr, int value, std::size_t count);
/// cudaMemset issued to `stream`.
cudaError_t cudaMemsetAsync(void* devptr, int value, std::size_t count, cudaStream_t stream = 0);
/// cudaMemcpy issued to `stream`.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream = 0);
/// Copies `height` rows of `width` bytes between rows `spitch` and `dpitch`
/// bytes apart. A pitch below the width or above cudaDeviceProp::memPitch is
/// refused with cudaErrorInvalidPitchValue; each side's whole span, from its
/// first byte to the last byte of its last row, is checked as one side of a
/// copy.
cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                         std::size_t width, std::size_t height, cudaMemcpyKind kind);
/// cudaMemcpy2D issued to `stream`.
cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                              std::size_t width, std::size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream = 0);
///@}

/// @name Streams
/// A stream is a handle of its own; work issued to it runs at once, in issue
/// order, so a stream is always idle. The default stream is 0,
/// cudaStreamLegacy or cudaStreamPerThread; a destroyed or never-created
/// handle is refused with cudaErrorInvalidResourceHandle.
///@{
/// A new stream (cudaStreamDefault).
cudaError_t cudaStreamCreate(cudaStream_t* stream);
/// A new stream; `flags` is cudaStreamDefault or cudaStreamNonBlocking.
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
/// A new stream; every priority is accepted (and has no effect).
cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int priority);
/// The priorities streams may have: 0 and 0 (priorities have no effect).
cudaError_t cudaDeviceGetStreamPriorityRange(int* least, int* greatest);
/// Releases a stream; the default stream cannot be destroyed.
cudaError_t cudaStreamDestroy(cudaStream_t stream);
/// Waits for the stream's work: done already.
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
/// cudaSuccess: the stream's work is done.
cudaError_t cudaStreamQuery(cudaStream_t stream);
/// Makes later work in `stream` wait for `event` (already complete);
/// `flags` must be 0.
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);
///@}

/// @name Events
/// An event records the wall time at which cudaEventRecord was called (all
/// work issued before it has finished then). Destroyed or never-created
/// handles are refused with cudaErrorInvalidResourceHandle.
///@{
/// A new event (cudaEventDefault).
cudaError_t cudaEventCreate(cudaEvent_t* event);
/// A new event with flags (cudaEventInterprocess needs cudaEventDisableTiming).
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
/// The C++ form of cudaEventCreateWithFlags.
cudaError_t cudaEventCreate(cudaEvent_t* event, unsigned int flags);
/// Records the time now into `event`, issued to `stream`.
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = 0);
/// cudaSuccess: a recorded event is complete, and one never recorded too.
cudaError_t cudaEventQuery(cudaEvent_t event);
/// Waits for the event: complete already.
cudaError_t cudaEventSynchronize(cudaEvent_t event);
/// The milliseconds of wall time from `start`'s record to `end`'s. An event
/// never recorded or made with cudaEventDisableTiming is refused with
/// cudaErrorInvalidResourceHandle; a NULL ms with cudaErrorInvalidValue.
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);
/// Releases an event.
cudaError_t cudaEventDestroy(cudaEvent_t event);
///@}

/// @name Host and managed memory
/// Pinned host memory is host memory of the stand-in's own (256-byte
/// aligned, fresh bytes poisoned as device memory's are): a copy side there
/// is host memory and must stay inside the block. Managed memory is host
/// memory too, counted against the current device's capacity and usable by
/// kernels and host code alike; either side of a copy may be managed.
///@{
/// Pinned host memory of `bytes` (zero: NULL, success).
cudaError_t cudaMallocHost(void** ptr, std::size_t bytes);
/// Pinned host memory with cudaHostAlloc* flags (checked, without effect).
cudaError_t cudaHostAlloc(void** ptr, std::size_t bytes, unsigned int flags);
/// Releases pinned host memory; NULL succeeds, anything else that is not the
/// base of a pinned block is refused with cudaErrorInvalidValue.
cudaError_t cudaFreeHost(void* ptr);
/// Registers the caller's host memory [ptr, ptr + bytes): kept as ordinary
/// host memory. A range that meets a registered range or pinned block is
/// refused with cudaErrorHostMemoryAlreadyRegistered, one that meets device
/// or managed memory with cudaErrorInvalidValue.
cudaError_t cudaHostRegister(void* ptr, std::size_t bytes, unsigned int flags);
/// Ends a registration made at `ptr`; else cudaErrorHostMemoryNotRegistered.
cudaError_t cudaHostUnregister(void* ptr);
/// Managed memory of `bytes` (not zero) with cudaMemAttachGlobal or
/// cudaMemAttachHost, from the current device's capacity, fresh bytes
/// poisoned as cudaMalloc's.
cudaError_t cudaMallocManaged(void** devptr, std::size_t bytes, unsigned int flags = cudaMemAttachGlobal);
/// The current device's free room and capacity, in bytes.
cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total);
/// What the runtime knows of `ptr`: its type, device and addresses. Memory
/// it does not know is cudaMemoryTypeUnregistered (success).
cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr);
///@}

/// @name Devices, kernels and versions
/// The emulated device has compute capability 7.5 and that capability's
/// limits (48 KiB of shared memory per block, 64 KiB with opt-in), the
/// launcher's block and grid limits, and one multiprocessor per CPU thread.
///@{
/// The properties of `device` (cudaErrorInvalidDevice out of range).
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
/// One property of `device`, as in cudaGetDeviceProperties.
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
/// Releases every device and managed block, stream and event made on the
/// current device and restores its flags, limits and kernel attributes.
cudaError_t cudaDeviceReset();
/// Sets the current device's cudaDevice* flags (checked, without effect).
cudaError_t cudaSetDeviceFlags(unsigned int flags);
/// The current device's flags, as last set (0 at first).
cudaError_t cudaGetDeviceFlags(unsigned int* flags);
/// Sets a recorded limit of the current device.
cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value);
/// A recorded limit of the current device.
cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit);
/// Accepts a cache preference for the current device (no effect).
cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config);
/// CUDA's name of `error` ("cudaErrorInvalidValue"), or "unrecognized error code".
const char* cudaGetErrorName(cudaError_t error);
/// The runtime version the stand-in serves: 13000 (CUDA 13.0).
cudaError_t cudaRuntimeGetVersion(int* version);
/// The driver version: 13000, as the runtime's (there is no driver).
cudaError_t cudaDriverGetVersion(int* version);
/// Starts profiling: there is no profiler; succeeds.
cudaError_t cudaProfilerStart();
/// Stops profiling: succeeds.
cudaError_t cudaProfilerStop();
///@}

/// The typed form of cudaMallocHost, which also takes cudaHostAlloc's flags.
template <typename T>
inline cudaError_t cudaMallocHost(T** ptr, std::size_t bytes, unsigned int flags = 0) {
  return cudaHostAlloc(reinterpret_cast<void**>(ptr), bytes, flags);
}
/// The typed form of cudaHostAlloc.
template <typename T>
inline cudaError_t cudaHostAlloc(T** ptr, std::size_t bytes, unsigned int flags) {
  return cudaHostAlloc(reinterpret_cast<void**>(ptr), bytes, flags);
}
/// The typed form of cudaMallocManaged.
template <typename T>
inline cudaError_t cudaMallocManaged(T** devptr, std::size_t bytes,
                                     unsigned int flags = cudaMemAttachGlobal) {
  return cudaMallocManaged(reinterpret_cast<void**>(devptr), bytes, flags);
}

namespace vuzodar::standin {

/// The number of emulated devices.
constexpr int device_count = 2;
/// Each emulated device holds at most this many bytes of live allocations.
constexpr std::size_t device_capacity = std::size_t{8} << 30;

/// Runtime calls that tests can count and make fail, by kind.
enum class call {
  malloc,       ///< cudaMalloc, cudaMallocManaged
  free,         ///< cudaFree, cudaFreeHost, cudaHostUnregister
  memcpy,       ///< every copy: cudaMemcpy, its Async and 2D forms, the symbol copies
  memset,       ///< cudaMemset, cudaMemsetAsync
  synchronize,  ///< cudaDeviceSynchronize, cudaStreamSynchronize, cudaEventSynchronize
  launch,       ///< a kernel launch
  get_device,   ///< cudaGetDevice
  set_device,   ///< cudaSetDevice
  host_alloc,   ///< cudaMallocHost, cudaHostAlloc, cudaHostRegister
  stream,       ///< cudaStreamCreate*, cudaStreamDestroy, cudaStreamQuery, cudaStreamWaitEvent
  event,        ///< cudaEventCreate*, cudaEventRecord, cudaEventQuery, cudaEventElapsedTime, cudaEventDestroy
  /// The questions and settings: cudaGetDeviceProperties, cudaDeviceGetAttribute,
  /// cudaMemGetInfo, cudaPointerGetAttributes, cudaFuncGetAttributes,
  /// cudaFuncSetAttribute, the occupancy calls, the device flags, limits and
  /// cache configuration
  attribute,
  any  ///< every runtime call
};

/// Every byte of fresh device memory, the bytes past a block's requested size
/// included: 0xFF, which reads as a NaN in float and double and as -1 in
/// signed integers, so a result that uses memory never written shows it.
constexpr unsigned char fresh_memory_byte = 0xFF;

/// The bytes from p to the end of the live device or managed block it lies in
/// (0 when p lies past the requested size, in the block's tail or guard), or
/// -1 when p lies in no such block: a host pointer (pinned memory included),
/// NULL, or released memory.
long long device_extent(const void* p);

/// Lowers what each emulated device holds to `bytes` (at most
/// device_capacity); 0 restores device_capacity. For tests that need to
/// reach the limit without allocating gigabytes. A device that already holds
/// more keeps its blocks and has no room left until it releases enough.
void limit_device_capacity(std::size_t bytes);

/// Live blocks over all devices: device, managed and pinned host memory.
std::size_t live_allocations();
/// The bytes of the live device and managed blocks over all devices, as
/// requested.
std::size_t live_bytes();
/// The bytes of the live device and managed blocks made on `device`, as
/// requested (0 for a device out of range).
std::size_t live_bytes(int device);
/// The device an allocation was made on, or -1 when p is not the base of a
/// live allocation.
int allocation_device(const void* p);

/// The n-th next call of `kind` made by the calling host thread (n >= 1;
/// `call::any` counts every runtime call) fails before doing anything, with
/// the error of its kind: cudaErrorMemoryAllocation for call::malloc and
/// call::host_alloc, cudaErrorLaunchFailure for launches and
/// synchronisation, cudaErrorInvalidValue otherwise. One fault per kind is
/// armed at a time; n <= 0 disarms it. The calls that cannot fail on a GPU
/// either (the last error, error texts, versions, the device count, the
/// profiler, cudaDeviceReset) are not counted.
void fail_nth(call kind, int n);
/// Disarms every fault of the calling host thread and forgets the last one.
void clear_faults();
/// The kind of the call that the last injected fault made fail on the calling
/// host thread, or call::any when none has since clear_faults().
call last_fault();
/// Runtime calls of `kind` made by the calling host thread so far.
long calls(call kind);

/// The runtime calls of the calling host thread that failed, with
/// cudaErrorMemoryAllocation, because host memory for the stand-in's own
/// records ran out (a block's record, a stream, an event, a registration,
/// a kernel's attribute); what the call had taken is released again.
long host_memory_failures();
/// The kind of the call that last failed so, or call::any when none has.
call last_host_memory_failure();

/// Live streams, over all devices (the default stream not counted).
std::size_t live_streams();
/// Live events, over all devices.
std::size_t live_events();
/// Live registrations of host memory.
std::size_t live_registrations();

/// CPU threads that run a launch; 0 (the default) lets OpenMP choose. A
/// count above what the runtime can start (more than the larger of the
/// processors and OpenMP's default team, or beyond its thread limit) is
/// clamped to it.
void set_cpu_threads(int n);
/// The CPU threads that the next launch uses (1 without OpenMP).
int cpu_threads();

/// Whether `stream` may take work now: the default stream (0,
/// cudaStreamLegacy, cudaStreamPerThread) always can; any other handle must
/// be a live stream, else cudaErrorInvalidResourceHandle.
cudaError_t check_stream(cudaStream_t stream);

/// The most dynamic shared memory a launch of `kernel` may ask for per
/// block (48 KiB unless raised for that kernel); `kernel` may be NULL for a
/// launch whose kernel has no address, which gets the default.
std::size_t dynamic_shared_limit(const void* kernel);

/// @name The calls behind the runtime's templates
/// What the templates over symbols and kernels below call.
///@{

/// Copies `count` bytes from `src` into a symbol, `offset` bytes in. A
/// `__constant__` or `__device__` variable is an ordinary global here: its
/// `symbol_bytes` are host memory, and [offset, offset + count) must lie in
/// them (else cudaErrorInvalidValue). The kind may be cudaMemcpyHostToDevice,
/// cudaMemcpyDeviceToDevice or cudaMemcpyDefault (else
/// cudaErrorInvalidMemcpyDirection); `src` is checked as a copy's side.
cudaError_t copy_to_symbol(const char* call_name, void* symbol, std::size_t symbol_bytes, const void* src,
                           std::size_t count, std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream);
/// Copies `count` bytes of a symbol, from `offset` bytes in, to `dst`, as
/// copy_to_symbol checks them; the kind may be cudaMemcpyDeviceToHost,
/// cudaMemcpyDeviceToDevice or cudaMemcpyDefault.
cudaError_t copy_from_symbol(const char* call_name, void* dst, const void* symbol, std::size_t symbol_bytes,
                             std::size_t count, std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream);
/// What the runtime reports of a kernel, known by its address, which must not
/// be NULL (cudaErrorInvalidDeviceFunction, as in every call on kernels).
cudaError_t func_get_attributes(cudaFuncAttributes* attributes, const void* kernel);
/// Sets an attribute of a kernel on the current device (cudaFuncSetAttribute).
cudaError_t func_set_attribute(const void* kernel, cudaFuncAttribute attribute, int value);
/// Checks a kernel's cache preference and accepts it (cudaFuncSetCacheConfig).
cudaError_t func_set_cache_config(const void* kernel, cudaFuncCache config);
/// Blocks of `block_size` threads with `dynamic_shared` bytes each that one
/// multiprocessor holds at once (0 when the block cannot run).
cudaError_t max_active_blocks(int* blocks, const void* kernel, int block_size, std::size_t dynamic_shared);
/// The block size (at most block_size_limit when positive) that keeps the
/// most threads resident, and the grid that fills the device with it.
cudaError_t max_potential_block_size(int* min_grid_size, int* block_size, const void* kernel,
                                     std::size_t dynamic_shared, int block_size_limit);
///@}

/// Turns the race check on or off for every host thread. Under the race
/// check every launch runs twice from the same device memory: in the usual
/// order of its logical threads, then with its blocks, the threads of each
/// block and the fibers of each barrier interval in reverse. Where the two
/// results differ outside the addresses that atomic functions wrote, the
/// launch fails with cudaErrorLaunchFailure and a report on standard error
/// that starts with "rerirazi2 racecheck:"; the launch keeps the result of
/// the usual order. Off unless RERIRAZI2_RACECHECK=1 is in the environment.
/// The setting is process-wide, and checked launches run one at a time:
/// change it while no other host thread uses the runtime.
void set_race_check(bool on);
/// Whether launches are checked for races (see set_race_check).
bool race_check();

/// run(ctx, first, last) runs the logical threads [first, last) of a launch,
/// by global linear thread index.
using range_fn = void (*)(void* ctx, long long first, long long last);

/// The launcher behind launch_grid_stride() (launch() goes through the
/// executor, rerirazi2/detail/host_executor.hpp, which checks the same way). It checks the
/// launch size the way the CUDA runtime does (every extent at least 1;
/// threads per block at most 1024 with x, y <= 1024 and z <= 64; grid x at
/// most 2^31 - 1, y and z at most 65535) and refuses grids of more than
/// INT_MAX threads in all, whose global index would not fit the 32-bit
/// arithmetic of kernels, all with cudaErrorInvalidConfiguration; a NULL
/// run is refused with cudaErrorInvalidDeviceFunction (a launch without a
/// kernel). Otherwise it calls run on contiguous ranges that together cover
/// [0, threads) exactly once, one range per CPU thread, and returns when all
/// have finished. `work` estimates the elements touched, so that tiny
/// launches stay on the calling thread. The error is also recorded as the
/// calling thread's last error. `kernel` names the kernel in messages
/// (NULL: unnamed).
cudaError_t run_launch(dim3 grid, dim3 block, long long work, range_fn run, void* ctx,
                       const char* kernel = nullptr);

}  // namespace vuzodar::standin

/// @name The runtime's templates over symbols and kernels
///@{
/// Copies `count` bytes from `src` into `symbol`, `offset` bytes in.
template <typename T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, std::size_t count,
                                      std::size_t offset = 0, cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  return vuzodar::standin::copy_to_symbol("cudaMemcpyToSymbol",
                                          const_cast<void*>(static_cast<const void*>(std::addressof(symbol))),
                                          sizeof(T), src, count, offset, kind, 0);
}
/// cudaMemcpyToSymbol issued to `stream`.
template <typename T>
inline cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, std::size_t count,
                                           std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream = 0) {
  return vuzodar::standin::copy_to_symbol("cudaMemcpyToSymbolAsync",
                                          const_cast<void*>(static_cast<const void*>(std::addressof(symbol))),
                                          sizeof(T), src, count, offset, kind, stream);
}
/// Copies `count` bytes of `symbol`, from `offset` bytes in, to `dst`.
template <typename T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, std::size_t count, std::size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
  return vuzodar::standin::copy_from_symbol("cudaMemcpyFromSymbol", dst, std::addressof(symbol), sizeof(T),
                                            count, offset, kind, 0);
}
/// cudaMemcpyFromSymbol issued to `stream`.
template <typename T>
inline cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, std::size_t count,
                                             std::size_t offset, cudaMemcpyKind kind,
                                             cudaStream_t stream = 0) {
  return vuzodar::standin::copy_from_symbol("cudaMemcpyFromSymbolAsync", dst, std::addressof(symbol),
                                            sizeof(T), count, offset, kind, stream);
}
/// What the runtime reports of `kernel`.
template <typename T>
inline cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attributes, T* kernel) {
  return vuzodar::standin::func_get_attributes(attributes, reinterpret_cast<const void*>(kernel));
}
/// Sets an attribute of `kernel`: cudaFuncAttributeMaxDynamicSharedMemorySize
/// raises (or lowers) the dynamic shared memory its launches may ask for, up
/// to cudaDeviceProp::sharedMemPerBlockOptin, on the current device; a
/// carveout is a percentage (or -1), accepted without effect.
template <typename T>
inline cudaError_t cudaFuncSetAttribute(T* kernel, cudaFuncAttribute attribute, int value) {
  return vuzodar::standin::func_set_attribute(reinterpret_cast<const void*>(kernel), attribute, value);
}
/// Accepts a cache preference for `kernel` (no effect).
template <typename T>
inline cudaError_t cudaFuncSetCacheConfig(T* kernel, cudaFuncCache config) {
  return vuzodar::standin::func_set_cache_config(reinterpret_cast<const void*>(kernel), config);
}
/// The blocks of `block_size` threads that one multiprocessor holds at once.
template <typename T>
inline cudaError_t cudaOccupancyMaxActiveBlocksPerMultiprocessor(int* blocks, T kernel, int block_size,
                                                                 std::size_t dynamic_shared) {
  return vuzodar::standin::max_active_blocks(blocks, reinterpret_cast<const void*>(kernel), block_size,
                                             dynamic_shared);
}
/// The block size that keeps the most threads resident and the smallest grid
/// that fills the device with it.
template <typename T>
inline cudaError_t cudaOccupancyMaxPotentialBlockSize(int* min_grid_size, int* block_size, T kernel,
                                                      std::size_t dynamic_shared = 0,
                                                      int block_size_limit = 0) {
  return vuzodar::standin::max_potential_block_size(
      min_grid_size, block_size, reinterpret_cast<const void*>(kernel), dynamic_shared, block_size_limit);
}
///@}
