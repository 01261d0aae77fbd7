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
// Kernels run here share nothing between logical threads: there is no shared
// memory, no barrier and no atomic operation. Logical threads run in
// contiguous chunks of the global thread index on a pool of CPU threads, so a
// kernel whose threads write disjoint locations gives the same result for
// every number of CPU threads.
#pragma once

#include <cstddef>

// Numeric values follow the CUDA runtime for the codes defined here.
enum cudaError_t : int {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorLaunchFailure = 719,
};
using cudaError = cudaError_t;

enum cudaMemcpyKind : int {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  /// The sides as they are: device memory is what lies in a live allocation.
  cudaMemcpyDefault = 4,
};

struct uint3 {
  unsigned int x, y, z;
};

struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1)
      : x(vx), y(vy), z(vz) {}
};

// Set by the launcher for the logical thread that a CPU thread is running.
extern thread_local uint3 threadIdx;
extern thread_local uint3 blockIdx;
extern thread_local dim3 blockDim;
extern thread_local dim3 gridDim;

cudaError_t cudaMalloc(void** devptr, std::size_t bytes);
cudaError_t cudaFree(void* devptr);
/// A blocking copy of `bytes` bytes. A side that lies in a live allocation is
/// device memory and must fit inside it, whatever the kind says; a kind that
/// calls a device side "host" or a host side "device" is refused with
/// cudaErrorInvalidValue, and so is a NULL side; nothing is copied then.
/// cudaMemcpyDefault takes the sides as they are.
cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind);
cudaError_t cudaDeviceSynchronize();
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceCount(int* count);

// The typed form that CUDA code commonly calls.
template <typename T>
inline cudaError_t cudaMalloc(T** devptr, std::size_t bytes) {
  return cudaMalloc(reinterpret_cast<void**>(devptr), bytes);
}

namespace vuzodar::standin {

constexpr int device_count = 2;
// Each emulated device holds at most this many bytes of live allocations.
constexpr std::size_t device_capacity = std::size_t{8} << 30;

// Runtime calls that tests can count and make fail.
enum class call { malloc, free, memcpy, synchronize, launch, get_device, set_device, any };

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

// Live allocations over all devices, and their bytes.
std::size_t live_allocations();
std::size_t live_bytes();
// The device an allocation was made on, or -1 when p is not the base of a
// live allocation.
int allocation_device(const void* p);

// The n-th next call of `kind` made by the calling host thread (n >= 1;
// `call::any` counts every runtime call) fails with the error that call
// reports for a failure of its own kind: cudaErrorMemoryAllocation for
// cudaMalloc, cudaErrorLaunchFailure for launches and synchronisation,
// cudaErrorInvalidValue otherwise. One fault per kind is armed at a time;
// n <= 0 disarms it.
void fail_nth(call kind, int n);
void clear_faults();
// The kind of the call that the last injected fault made fail on the calling
// host thread, or call::any when none has since clear_faults().
call last_fault();
// Runtime calls of `kind` made by the calling host thread so far.
long calls(call kind);

/// The cudaMalloc calls of the calling host thread that failed, with
/// cudaErrorMemoryAllocation, because host memory for the stand-in's record
/// of the block ran out (the block itself is released again).
long host_memory_failures();

// CPU threads that run a launch; 0 (the default) lets OpenMP choose.
void set_cpu_threads(int n);
int cpu_threads();

// Launcher entry points behind launch() and launch_grid_stride(). They check
// the launch size (refusing it with cudaErrorInvalidConfiguration), then call
// run(ctx, first, last) on contiguous ranges of the global thread index that
// together cover [0, total) exactly once. `work` estimates the elements
// touched, so that tiny launches stay on the calling thread.
using range_fn = void (*)(void* ctx, long long first, long long last);
cudaError_t run_launch(long long nblocks, long long nthreads, long long work, range_fn run,
                       void* ctx);

// Sets the thread-local indices for global thread g of the current launch.
void enter_thread(long long g, unsigned int nthreads, unsigned int nblocks);

}  // namespace vuzodar::standin
