// The CPU stand-in for the CUDA runtime subset (host backend only).
#include "rerirazi2/host_runtime.hpp"

#include "cpu_threads.hpp"
#include "launch_steps.hpp"
#include "race_check.hpp"
#include "standin_explain.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define RERIRAZI2_STANDIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RERIRAZI2_STANDIN_ASAN 1
#endif
#endif
#if defined(RERIRAZI2_STANDIN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define RERIRAZI2_STANDIN_VALGRIND 1
#endif
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace vuzodar::standin {
namespace {

struct allocation {
  std::size_t bytes;     // as requested
  std::size_t reserved;  // the whole block: the rounded size and the guard after it
  int device;
  const void* site;      // where cudaMalloc was called from
};

// Live allocations by base address, and the bytes held on each device.
struct registry {
  std::mutex lock;
  std::map<std::uintptr_t, allocation> blocks;
  std::array<std::size_t, device_count> device_bytes{};
  std::size_t total_bytes = 0;
  std::size_t capacity = device_capacity;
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
  long host_failures = 0;          // cudaMalloc calls failed for want of host memory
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

// Where one side of a copy lies: in no live allocation (host memory), or in
// the block of one, guard included, and then whether [p, p + bytes) stays
// within the bytes it was asked for. Called with the registry locked.
struct side {
  bool device = false;
  bool fits = false;
};

side locate(const registry& r, const void* p, std::size_t bytes) {
  side s;
  if (p == nullptr) return s;
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  auto it = r.blocks.upper_bound(addr);
  if (it == r.blocks.begin()) return s;
  --it;
  const std::size_t offset = addr - it->first;
  if (offset >= it->second.reserved) return s;
  s.device = true;
  s.fits = offset < it->second.bytes && bytes <= it->second.bytes - offset;
  return s;
}

// A copy goes ahead when every side that lies in device memory stays inside
// its allocation, the host sides are not NULL, and the kind names each side
// as what it is (cudaMemcpyDefault takes the sides as they are).
bool copy_sides_valid(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  const side d = locate(r, dst, bytes);
  const side s = locate(r, src, bytes);
  if ((d.device && !d.fits) || (s.device && !s.fits) || dst == nullptr || src == nullptr) return false;
  switch (kind) {
    case cudaMemcpyHostToHost: return !d.device && !s.device;
    case cudaMemcpyHostToDevice: return d.device && !s.device;
    case cudaMemcpyDeviceToHost: return !d.device && s.device;
    case cudaMemcpyDeviceToDevice: return d.device && s.device;
    case cudaMemcpyDefault: return true;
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

std::size_t live_bytes(int device) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return device >= 0 && device < device_count ? r.device_bytes[static_cast<std::size_t>(device)] : 0;
}

long long device_extent(const void* p) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  const side s = locate(r, p, 0);
  if (!s.device) return -1;
  if (!s.fits) return 0;
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  const auto it = std::prev(r.blocks.upper_bound(addr));
  return static_cast<long long>(it->second.bytes - (addr - it->first));
}

void limit_device_capacity(std::size_t bytes) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  r.capacity = bytes == 0 || bytes > device_capacity ? device_capacity : bytes;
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

long host_memory_failures() { return self.host_failures; }

void set_cpu_threads(int n) {
  requested_cpu_threads.store(n > 0 ? std::min(n, max_cpu_threads()) : 0, std::memory_order_relaxed);
}

int cpu_threads() { return launch_threads(); }

cudaError_t check_stream(cudaStream_t stream) {
  if (stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread) return cudaSuccess;
  return cudaErrorInvalidResourceHandle;
}

std::size_t dynamic_shared_limit(const void*) { return std::size_t{48} << 10; }

std::vector<device_block> live_blocks() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  std::vector<device_block> blocks;
  blocks.reserve(r.blocks.size());
  for (const auto& [base, a] : r.blocks) blocks.push_back({reinterpret_cast<unsigned char*>(base), a.bytes, a.site});
  return blocks;
}

cudaError_t check_launch(dim3 grid, dim3 block, bool has_kernel) {
  if (injected_fault(call::launch)) return record(cudaErrorLaunchFailure);
  if (!launch_size_valid(grid, block)) return record(cudaErrorInvalidConfiguration);
  if (!has_kernel) return record(cudaErrorInvalidDeviceFunction);
  return cudaSuccess;
}

cudaError_t record_error(cudaError_t error) { return record(error); }

cudaError_t run_launch(dim3 grid, dim3 block, long long work, range_fn run, void* ctx, const char* kernel) {
  const cudaError_t e = check_launch(grid, block, run != nullptr);
  if (e != cudaSuccess) return e;
  const long long threads = static_cast<long long>(grid.x) * grid.y * grid.z * block.x * block.y * block.z;
  if (race_check_enabled()) {
    const cudaError_t checked = run_ranges_checked(kernel, grid, block, threads, work, run, ctx);
    return checked == cudaSuccess ? checked : record(checked);
  }
  run_ranges(threads, work, run, ctx);
  return cudaSuccess;
}

}  // namespace vuzodar::standin

using vuzodar::standin::call;
using vuzodar::standin::injected_fault;
using vuzodar::standin::record;

namespace vuzodar::standin {
namespace {

// Bytes of every fresh block, and of the rounding tail, in every build: a
// float or double made of them is a NaN, so a result built from memory that
// was never written shows as NaN (integers read as -1).
constexpr unsigned char fresh_byte = fresh_memory_byte;

// Under AddressSanitizer every block is followed by a guard of this many
// bytes, and the guard and the rounding tail are poisoned: a kernel reading or
// writing past its buffer is reported, with the stack of the cudaMalloc that
// made the buffer.
#if defined(RERIRAZI2_STANDIN_ASAN)
constexpr std::size_t guard_bytes = 256;
#else
constexpr std::size_t guard_bytes = 0;
#endif

// Fresh memory holds the poison bytes; under Valgrind memcheck the requested
// bytes are also marked undefined (a use of a value never written is
// reported) and the tail inaccessible, like the poisoned tail under ASan.
void mark_fresh(void* p, std::size_t bytes, std::size_t reserved) {
  std::memset(p, fresh_byte, reserved);
  char* tail = static_cast<char*>(p) + bytes;
#if defined(RERIRAZI2_STANDIN_ASAN)
  ASAN_POISON_MEMORY_REGION(tail, reserved - bytes);
#endif
#if defined(RERIRAZI2_STANDIN_VALGRIND)
  VALGRIND_MAKE_MEM_UNDEFINED(p, bytes);
  VALGRIND_MAKE_MEM_NOACCESS(tail, reserved - bytes);
#endif
  (void)tail;
}

// Makes the whole block ordinary host memory again before it is released.
void unmark(void* p, std::size_t reserved) {
#if defined(RERIRAZI2_STANDIN_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(p, reserved);
#endif
#if defined(RERIRAZI2_STANDIN_VALGRIND)
  VALGRIND_MAKE_MEM_UNDEFINED(p, reserved);
#endif
  (void)p;
  (void)reserved;
}

// Takes `bytes` of the current device's capacity, or refuses: the check and
// the accounting are one step, so concurrent allocations cannot pass the
// capacity together.
bool reserve(registry& r, int device, std::size_t bytes) {
  std::lock_guard<std::mutex> guard(r.lock);
  if (bytes > r.capacity - r.device_bytes[device]) return false;
  r.device_bytes[device] += bytes;
  r.total_bytes += bytes;
  return true;
}

void unreserve(registry& r, int device, std::size_t bytes) {
  std::lock_guard<std::mutex> guard(r.lock);
  r.device_bytes[device] -= bytes;
  r.total_bytes -= bytes;
}

// Records a block; false when host memory for the record runs out.
bool enter(registry& r, void* p, const allocation& a) {
  std::lock_guard<std::mutex> guard(r.lock);
  try {
    r.blocks.emplace(reinterpret_cast<std::uintptr_t>(p), a);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace
}  // namespace vuzodar::standin

cudaError_t cudaMalloc(void** devptr, std::size_t bytes) {
  namespace standin = vuzodar::standin;
  if (injected_fault(call::malloc)) return record(cudaErrorMemoryAllocation);
  if (devptr == nullptr) return record(cudaErrorInvalidValue);
  if (bytes == 0) {
    *devptr = nullptr;
    return cudaSuccess;
  }
  const void* const site = __builtin_return_address(0);
  const standin::device_memory_gate gate;
  auto& r = standin::live();
  const int device = standin::self.device;
  if (!standin::reserve(r, device, bytes)) return record(cudaErrorMemoryAllocation);
  // Blocks of 2 MiB and more are aligned to 2 MiB and asked for huge pages,
  // as device memory is mapped in large pages: the grid-stride walks jump a
  // row ahead at every turn, and on 4 KiB pages most jumps would miss the TLB.
  constexpr std::size_t alignment = 256;
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  const std::size_t align = bytes >= huge_page ? huge_page : alignment;
  const std::size_t padded = bytes + standin::guard_bytes;  // bytes <= capacity: no overflow
  const std::size_t reserved = (padded + align - 1) / align * align;
  void* p = std::aligned_alloc(align, reserved);
  if (p == nullptr) {
    standin::unreserve(r, device, bytes);
    return record(cudaErrorMemoryAllocation);
  }
#if defined(MADV_HUGEPAGE)
  if (align == huge_page) madvise(p, reserved, MADV_HUGEPAGE);
#endif
  standin::mark_fresh(p, bytes, reserved);
  if (!standin::enter(r, p, {bytes, reserved, device, site})) {
    ++standin::self.host_failures;
    standin::unmark(p, reserved);
    std::free(p);
    standin::unreserve(r, device, bytes);
    return record(cudaErrorMemoryAllocation);
  }
  *devptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* devptr) {
  if (injected_fault(call::free)) return record(cudaErrorInvalidValue);
  if (devptr == nullptr) return cudaSuccess;
  const vuzodar::standin::device_memory_gate gate;
  auto& r = vuzodar::standin::live();
  std::size_t reserved = 0;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(devptr));
    if (it == r.blocks.end()) return record(cudaErrorInvalidValue);
    r.device_bytes[it->second.device] -= it->second.bytes;
    r.total_bytes -= it->second.bytes;
    reserved = it->second.reserved;
    r.blocks.erase(it);
  }
  vuzodar::standin::unmark(devptr, reserved);
  std::free(devptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault)
    return record(cudaErrorInvalidMemcpyDirection);
  if (bytes == 0) return cudaSuccess;
  const vuzodar::standin::device_memory_gate gate;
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
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInvalidConfiguration: return "invalid launch configuration";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorNoDevice: return "no device available";
    case cudaErrorInvalidDevice: return "invalid device number";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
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
