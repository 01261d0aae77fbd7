// The CPU stand-in for the CUDA runtime subset (host backend only).
#include "rerirazi2/host_runtime.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace vuzodar::standin {
namespace {

struct allocation {
  std::size_t bytes;
  int device;
};

// Live allocations by base address, and the bytes held on each device.
struct registry {
  std::mutex lock;
  std::map<std::uintptr_t, allocation> blocks;
  std::array<std::size_t, device_count> device_bytes{};
  std::size_t total_bytes = 0;
};

// Never destroyed, so that releases from static destructors still find it;
// blocks a program never releases stay recorded until the process ends.
registry& live() {
  static registry& r = *new registry;
  return r;
}

constexpr std::size_t kinds = static_cast<std::size_t>(call::any) + 1;

// Everything the runtime keeps per host thread.
struct thread_state {
  cudaError_t last_error = cudaSuccess;
  int device = 0;
  std::array<long, kinds> calls{};
  std::array<int, kinds> armed{};  // calls left until the injected fault; 0: none
  call hit = call::any;            // the kind of call the last fault hit; any: none
};

thread_local thread_state self;

std::atomic<int> requested_cpu_threads{0};

cudaError_t record(cudaError_t e) {
  self.last_error = e;
  return e;
}

bool countdown(call kind) {
  int& n = self.armed[static_cast<std::size_t>(kind)];
  if (n <= 0) return false;
  return --n == 0;
}

// Counts a fallible runtime call and tells whether an injected fault hits it.
bool injected_fault(call kind) {
  ++self.calls[static_cast<std::size_t>(kind)];
  ++self.calls[static_cast<std::size_t>(call::any)];
  const bool by_kind = countdown(kind);
  const bool by_any = countdown(call::any);
  if (!by_kind && !by_any) return false;
  self.hit = kind;
  return true;
}

// True when [p, p + bytes) lies inside one live allocation.
bool inside_allocation(const void* p, std::size_t bytes) {
  if (p == nullptr) return false;
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.blocks.upper_bound(addr);
  if (it == r.blocks.begin()) return false;
  --it;
  const std::size_t offset = addr - it->first;
  return offset < it->second.bytes && bytes <= it->second.bytes - offset;
}

bool copy_sides_valid(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  switch (kind) {
    case cudaMemcpyHostToHost: return dst != nullptr && src != nullptr;
    case cudaMemcpyHostToDevice: return inside_allocation(dst, bytes) && src != nullptr;
    case cudaMemcpyDeviceToHost: return dst != nullptr && inside_allocation(src, bytes);
    case cudaMemcpyDeviceToDevice: return inside_allocation(dst, bytes) && inside_allocation(src, bytes);
  }
  return false;
}

// The most CPU threads a launch asks OpenMP for: more than it can start
// makes it abort, and more than the processors (or the team it would form by
// itself) only adds waiting.
int max_cpu_threads() {
#if defined(_OPENMP)
  static const int most = [] {
    const int team = std::max(omp_get_num_procs(), omp_get_max_threads());
    return std::max(1, std::min(team, omp_get_thread_limit()));
  }();
  return most;
#else
  return 1;
#endif
}

int launch_threads() {
  const int n = requested_cpu_threads.load(std::memory_order_relaxed);
#if defined(_OPENMP)
  return n > 0 ? n : omp_get_max_threads();
#else
  (void)n;
  return 1;
#endif
}

// CUDA's limits on launch sizes, and 32-bit global thread indices.
bool launch_size_valid(const dim3& grid, const dim3& block) {
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0)
    return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  const unsigned long long per_block = static_cast<unsigned long long>(block.x) * block.y * block.z;
  if (per_block > 1024) return false;
  if (grid.x > static_cast<unsigned int>(INT_MAX) || grid.y > 65535 || grid.z > 65535) return false;
  const unsigned long long blocks = static_cast<unsigned long long>(grid.x) * grid.y * grid.z;
  return blocks <= static_cast<unsigned long long>(INT_MAX) / per_block;
}

}  // namespace

std::size_t live_allocations() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.blocks.size();
}

std::size_t live_bytes() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.total_bytes;
}

int allocation_device(const void* p) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(p));
  return it == r.blocks.end() ? -1 : it->second.device;
}

void fail_nth(call kind, int n) { self.armed[static_cast<std::size_t>(kind)] = n > 0 ? n : 0; }

void clear_faults() {
  self.armed.fill(0);
  self.hit = call::any;
}

call last_fault() { return self.hit; }

long calls(call kind) { return self.calls[static_cast<std::size_t>(kind)]; }

void set_cpu_threads(int n) {
  requested_cpu_threads.store(n > 0 ? std::min(n, max_cpu_threads()) : 0, std::memory_order_relaxed);
}

int cpu_threads() { return launch_threads(); }

cudaError_t run_launch(dim3 grid, dim3 block, long long work, range_fn run, void* ctx) {
  if (injected_fault(call::launch)) return record(cudaErrorLaunchFailure);
  if (!launch_size_valid(grid, block)) return record(cudaErrorInvalidConfiguration);
  if (run == nullptr) return record(cudaErrorInvalidDeviceFunction);
  const long long total = static_cast<long long>(grid.x) * grid.y * grid.z * block.x * block.y * block.z;
  // Below this much work a parallel region costs more than it saves.
  constexpr long long parallel_work = 1 << 14;
  const int cpu = launch_threads();
  if (cpu <= 1 || work < parallel_work || total == 1) {
    run(ctx, 0, total);
    return cudaSuccess;
  }
#if defined(_OPENMP)
#pragma omp parallel num_threads(cpu)
  {
    const long long t = omp_get_thread_num();
    const long long n = omp_get_num_threads();
    const long long first = total * t / n;
    const long long last = total * (t + 1) / n;
    if (first < last) run(ctx, first, last);
  }
#endif
  return cudaSuccess;
}

}  // namespace vuzodar::standin

using vuzodar::standin::call;
using vuzodar::standin::injected_fault;
using vuzodar::standin::record;

cudaError_t cudaMalloc(void** devptr, std::size_t bytes) {
  if (injected_fault(call::malloc)) return record(cudaErrorMemoryAllocation);
  if (devptr == nullptr) return record(cudaErrorInvalidValue);
  if (bytes == 0) {
    *devptr = nullptr;
    return cudaSuccess;
  }
  constexpr std::size_t alignment = 256;
  auto& r = vuzodar::standin::live();
  const int device = vuzodar::standin::self.device;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (bytes > vuzodar::standin::device_capacity - r.device_bytes[device])
      return record(cudaErrorMemoryAllocation);
  }
  // Blocks of 2 MiB and more are aligned to 2 MiB and asked for huge pages,
  // as device memory is mapped in large pages: the grid-stride walks jump a
  // row ahead at every turn, and on 4 KiB pages most jumps would miss the TLB.
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  const std::size_t align = bytes >= huge_page ? huge_page : alignment;
  const std::size_t rounded = (bytes + align - 1) / align * align;
  void* p = std::aligned_alloc(align, rounded);
  if (p == nullptr) return record(cudaErrorMemoryAllocation);
#if defined(MADV_HUGEPAGE)
  if (align == huge_page) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  // Fresh device memory reads as zeros, so results never depend on garbage.
  std::memset(p, 0, rounded);
  {
    std::lock_guard<std::mutex> guard(r.lock);
    r.blocks[reinterpret_cast<std::uintptr_t>(p)] = {bytes, device};
    r.device_bytes[device] += bytes;
    r.total_bytes += bytes;
  }
  *devptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devptr) {
  if (injected_fault(call::free)) return record(cudaErrorInvalidValue);
  if (devptr == nullptr) return cudaSuccess;
  auto& r = vuzodar::standin::live();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(devptr));
    if (it == r.blocks.end()) return record(cudaErrorInvalidValue);
    r.device_bytes[it->second.device] -= it->second.bytes;
    r.total_bytes -= it->second.bytes;
    r.blocks.erase(it);
  }
  std::free(devptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDeviceToDevice)
    return record(cudaErrorInvalidMemcpyDirection);
  if (bytes == 0) return cudaSuccess;
  if (!vuzodar::standin::copy_sides_valid(dst, src, bytes, kind))
    return record(cudaErrorInvalidValue);
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  // Launches finish before they return, so there is nothing to wait for.
  if (injected_fault(call::synchronize)) return record(cudaErrorLaunchFailure);
  return cudaSuccess;
}

cudaError_t cudaGetLastError() {
  const cudaError_t e = vuzodar::standin::self.last_error;
  vuzodar::standin::self.last_error = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError() { return vuzodar::standin::self.last_error; }

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of device memory";
    case cudaErrorInvalidConfiguration: return "invalid launch configuration";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorNoDevice: return "no device available";
    case cudaErrorInvalidDevice: return "invalid device number";
    case cudaErrorLaunchFailure: return "kernel launch failed";
  }
  return "unknown error code";
}

cudaError_t cudaGetDevice(int* device) {
  if (injected_fault(call::get_device)) return record(cudaErrorInvalidValue);
  if (device == nullptr) return record(cudaErrorInvalidValue);
  *device = vuzodar::standin::self.device;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  if (injected_fault(call::set_device)) return record(cudaErrorInvalidValue);
  if (device < 0 || device >= vuzodar::standin::device_count) return record(cudaErrorInvalidDevice);
  vuzodar::standin::self.device = device;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) return record(cudaErrorInvalidValue);
  *count = vuzodar::standin::device_count;
  return cudaSuccess;
}
