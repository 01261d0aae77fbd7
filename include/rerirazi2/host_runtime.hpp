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
// Kernels run here may use one- to three-dimensional grids and blocks, the
// atomic functions below, shared memory, barriers and warp functions (see
// rerirazi2/detail/host_block_functions.hpp); the executor that runs them on
// CPU threads is rerirazi2/detail/host_executor.hpp. A kernel whose threads
// write disjoint locations, or combine their results with atomics of exact
// arithmetic, gives the same result for every number of CPU threads.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <tuple>

/// The runtime's result codes that the stand-in reports; numeric values follow
/// the CUDA runtime for the codes defined here.
enum cudaError_t : int {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidResourceHandle = 400,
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

/// Three unsigned extents or coordinates: the type of threadIdx and blockIdx.
struct uint3 {
  unsigned int x;  ///< first coordinate
  unsigned int y;  ///< second coordinate
  unsigned int z;  ///< third coordinate
};

/// The extents of a grid (in blocks) or of a block (in threads); unnamed
/// extents are 1, as in CUDA.
struct dim3 {
  unsigned int x;  ///< extent in x
  unsigned int y;  ///< extent in y
  unsigned int z;  ///< extent in z
  /// A grid or block of vx x vy x vz.
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
      : x(vx), y(vy), z(vz) {}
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

namespace vuzodar::standin {

/// The number of emulated devices.
constexpr int device_count = 2;
/// Each emulated device holds at most this many bytes of live allocations.
constexpr std::size_t device_capacity = std::size_t{8} << 30;

/// Runtime calls that tests can count and make fail.
enum class call {
  malloc,       ///< cudaMalloc
  free,         ///< cudaFree
  memcpy,       ///< cudaMemcpy
  synchronize,  ///< cudaDeviceSynchronize
  launch,       ///< a kernel launch
  get_device,   ///< cudaGetDevice
  set_device,   ///< cudaSetDevice
  any           ///< every runtime call
};

/// Every byte of fresh device memory, the bytes past a block's requested size
/// included: 0xFF, which reads as a NaN in float and double and as -1 in
/// signed integers, so a result that uses memory never written shows it.
constexpr unsigned char fresh_memory_byte = 0xFF;

/// The bytes from p to the end of the live allocation it lies in (0 when p
/// lies past the requested size, in the block's tail or guard), or -1 when p
/// lies in no live allocation: a host pointer, NULL, or released memory.
long long device_extent(const void* p);

/// Lowers what each emulated device holds to `bytes` (at most
/// device_capacity); 0 restores device_capacity. For tests that need to
/// reach the limit without allocating gigabytes.
void limit_device_capacity(std::size_t bytes);

/// Live allocations over all devices.
std::size_t live_allocations();
/// The bytes of the live allocations over all devices, as requested.
std::size_t live_bytes();
/// The bytes of the live allocations made on `device`, as requested (0 for a
/// device out of range).
std::size_t live_bytes(int device);
/// The device an allocation was made on, or -1 when p is not the base of a
/// live allocation.
int allocation_device(const void* p);

/// The n-th next call of `kind` made by the calling host thread (n >= 1;
/// `call::any` counts every runtime call) fails with the error that call
/// reports for a failure of its own kind: cudaErrorMemoryAllocation for
/// cudaMalloc, cudaErrorLaunchFailure for launches and synchronisation,
/// cudaErrorInvalidValue otherwise. One fault per kind is armed at a time;
/// n <= 0 disarms it.
void fail_nth(call kind, int n);
/// Disarms every fault of the calling host thread and forgets the last one.
void clear_faults();
/// The kind of the call that the last injected fault made fail on the calling
/// host thread, or call::any when none has since clear_faults().
call last_fault();
/// Runtime calls of `kind` made by the calling host thread so far.
long calls(call kind);

/// The cudaMalloc calls of the calling host thread that failed, with
/// cudaErrorMemoryAllocation, because host memory for the stand-in's record
/// of the block ran out (the block itself is released again).
long host_memory_failures();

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

/// The launcher behind launch() and launch_grid_stride(). It checks the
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

namespace vuzodar::detail {

/// Set while a launch runs under the race check.
extern bool atomics_watched;
/// Records where an atomic function writes, for the race check.
void record_atomic(const void* address, std::size_t bytes);
/// Every atomic function passes the address it updates here: the race check
/// leaves those bytes out of its comparison. One relaxed load when the check
/// is off.
inline void note_atomic(const void* address, std::size_t bytes) {
  if (__atomic_load_n(&atomics_watched, __ATOMIC_RELAXED)) record_atomic(address, bytes);
}

/// Replaces *address with update(*address) atomically and returns the old
/// value (relaxed order, as CUDA's atomics).
template <typename T, typename Update>
inline T atomic_update(T* address, Update update) {
  T old;
  __atomic_load(address, &old, __ATOMIC_RELAXED);
  T next = update(old);
  while (!__atomic_compare_exchange(address, &old, &next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
    next = update(old);
  return old;
}

}  // namespace vuzodar::detail

/// @name Atomic functions
/// CUDA's atomic read-modify-write functions on the types CUDA defines them
/// for. Each is a real atomic operation on the CPU (relaxed order, like
/// CUDA's), so logical threads on different CPU threads may update the same
/// location, and each returns the value stored before the update. atomicSub
/// and atomicAdd of integers wrap; atomicCAS stores val where the old value
/// equals compare. The floating-point additions round each addition, so
/// their total depends on the order of the updates.
///@{
inline int atomicAdd(int* address, int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
inline unsigned int atomicAdd(unsigned int* address, unsigned int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
inline float atomicAdd(float* address, float val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](float x) { return x + val; });
}
inline double atomicAdd(double* address, double val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](double x) { return x + val; });
}
inline int atomicSub(int* address, int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_fetch_sub(address, val, __ATOMIC_RELAXED);
}
inline unsigned int atomicSub(unsigned int* address, unsigned int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_fetch_sub(address, val, __ATOMIC_RELAXED);
}
inline int atomicExch(int* address, int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_exchange_n(address, val, __ATOMIC_RELAXED);
}
inline unsigned int atomicExch(unsigned int* address, unsigned int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_exchange_n(address, val, __ATOMIC_RELAXED);
}
inline unsigned long long atomicExch(unsigned long long* address, unsigned long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return __atomic_exchange_n(address, val, __ATOMIC_RELAXED);
}
inline float atomicExch(float* address, float val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  float old;
  __atomic_exchange(address, &val, &old, __ATOMIC_RELAXED);
  return old;
}
inline int atomicMin(int* address, int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](int x) { return val < x ? val : x; });
}
inline unsigned int atomicMin(unsigned int* address, unsigned int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](unsigned int x) { return val < x ? val : x; });
}
inline unsigned long long atomicMin(unsigned long long* address, unsigned long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](unsigned long long x) { return val < x ? val : x; });
}
inline long long atomicMin(long long* address, long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](long long x) { return val < x ? val : x; });
}
inline int atomicMax(int* address, int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](int x) { return val > x ? val : x; });
}
inline unsigned int atomicMax(unsigned int* address, unsigned int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](unsigned int x) { return val > x ? val : x; });
}
inline unsigned long long atomicMax(unsigned long long* address, unsigned long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](unsigned long long x) { return val > x ? val : x; });
}
inline long long atomicMax(long long* address, long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  return vuzodar::detail::atomic_update(address, [val](long long x) { return val > x ? val : x; });
}
inline int atomicCAS(int* address, int compare, int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  __atomic_compare_exchange_n(address, &compare, val, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;
}
inline unsigned int atomicCAS(unsigned int* address, unsigned int compare, unsigned int val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  __atomic_compare_exchange_n(address, &compare, val, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;
}
inline unsigned long long atomicCAS(unsigned long long* address, unsigned long long compare,
                                    unsigned long long val) {
  vuzodar::detail::note_atomic(address, sizeof *address);
  __atomic_compare_exchange_n(address, &compare, val, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;
}
///@}
