// The CPU stand-in for the CUDA runtime subset (host backend only): the
// registry of blocks and the checks of pointers, device memory, copies,
// errors, devices and the launcher. Streams and events, the other kinds of
// memory, and the device's description are in host_runtime_streams.cpp,
// host_runtime_memory.cpp and host_runtime_device.cpp.
#include "rerirazi2/host_runtime.hpp"

#include "cpu_threads.hpp"
#include "launch_steps.hpp"
#include "race_check.hpp"
#include "standin_explain.hpp"
#include "standin_registry.hpp"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace vuzodar::standin {

registry& live() {
  static registry& r = *new registry;
  return r;
}

thread_local thread_state self;

namespace {

std::atomic<int> requested_cpu_threads{0};

bool countdown(call kind) {
  int& n = self.armed[static_cast<std::size_t>(kind)];
  if (n <= 0) return false;
  return --n == 0;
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
  if (grid.x == 0 || grid.y == 0 || grid.z == 0 || block.x == 0 || block.y == 0 || block.z == 0) return false;
  if (block.x > 1024 || block.y > 1024 || block.z > 64) return false;
  const unsigned long long per_block = static_cast<unsigned long long>(block.x) * block.y * block.z;
  if (per_block > 1024) return false;
  if (grid.x > static_cast<unsigned int>(INT_MAX) || grid.y > 65535 || grid.z > 65535) return false;
  const unsigned long long blocks = static_cast<unsigned long long>(grid.x) * grid.y * grid.z;
  return blocks <= static_cast<unsigned long long>(INT_MAX) / per_block;
}

}  // namespace

bool injected_fault(call kind) {
  ++self.calls[static_cast<std::size_t>(kind)];
  ++self.calls[static_cast<std::size_t>(call::any)];
  const bool by_kind = countdown(kind);
  const bool by_any = countdown(call::any);
  if (!by_kind && !by_any) return false;
  self.hit = kind;
  return true;
}

cudaError_t host_memory_failure(call kind, const char* call_name) {
  ++self.host_failures;
  self.host_failure = kind;
  explain("%s: host memory for the stand-in's own records ran out", call_name);
  return record(cudaErrorMemoryAllocation);
}

void reason::set(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

cudaError_t refuse(cudaError_t e, const reason& why) {
  if (!why.empty()) explain("%s", why.text);
  return record(e);
}

const char* kind_name(block_kind kind) {
  switch (kind) {
    case block_kind::device: return "device";
    case block_kind::managed: return "managed";
    case block_kind::pinned: return "pinned host";
  }
  return "unknown";
}

place locate(const registry& r, const void* p, std::size_t bytes) {
  place s;
  if (p == nullptr) return s;
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  auto next = r.blocks.upper_bound(addr);
  if (next != r.blocks.begin()) {
    const auto it = std::prev(next);
    const std::size_t offset = addr - it->first;
    if (offset < it->second.reserved) {
      s.block = &it->second;
      s.base = it->first;
      s.offset = offset;
      s.fits = offset < it->second.bytes && bytes <= it->second.bytes - offset;
      return s;
    }
  }
  // Outside every block: the range must not reach the next one.
  if (next != r.blocks.end() && next->first - addr < bytes) {
    s.crossed = &next->second;
    s.crossed_base = next->first;
  }
  return s;
}

bool side_valid(const registry& r, const char* call_name, const char* arg, const void* p, std::size_t bytes,
                role wanted, const char* kind, reason& why) {
  if (p == nullptr) {
    why.set("%s: %s is NULL", call_name, arg);
    return false;
  }
  const place s = locate(r, p, bytes);
  if (s.crossed != nullptr) {
    why.set("%s: %s %p is host memory, but its %zu bytes run into the %s block of %zu bytes at %p", call_name,
            arg, p, bytes, kind_name(s.crossed->kind), s.crossed->bytes,
            reinterpret_cast<void*>(s.crossed_base));
    return false;
  }
  if (s.block != nullptr && !s.fits) {
    if (s.offset >= s.block->bytes) {
      why.set("%s: %s %p lies past the end of the %s block of %zu bytes at %p", call_name, arg, p,
              kind_name(s.block->kind), s.block->bytes, reinterpret_cast<void*>(s.base));
    } else {
      why.set("%s: %s %p lies %zu bytes into the %s block of %zu bytes at %p: %zu bytes are left, %zu asked",
              call_name, arg, p, s.offset, kind_name(s.block->kind), s.block->bytes,
              reinterpret_cast<void*>(s.base), s.block->bytes - s.offset, bytes);
    }
    return false;
  }
  if (wanted == role::device && !s.device_memory()) {
    const char* what = s.block != nullptr ? "pinned host memory" : "host memory";
    if (kind != nullptr)
      why.set("%s: %s %p is %s, but %s names it device memory", call_name, arg, p, what, kind);
    else
      why.set("%s: %s %p is %s, not device memory", call_name, arg, p, what);
    return false;
  }
  if (wanted == role::host && !s.host_memory()) {
    why.set("%s: %s %p is device memory (the block of %zu bytes at %p), but %s names it host memory",
            call_name, arg, p, s.block->bytes, reinterpret_cast<void*>(s.base), kind);
    return false;
  }
  return true;
}

bool copy_roles(cudaMemcpyKind kind, role& dst, role& src, const char*& name) {
  switch (kind) {
    case cudaMemcpyHostToHost: dst = role::host, src = role::host, name = "cudaMemcpyHostToHost"; return true;
    case cudaMemcpyHostToDevice:
      dst = role::device, src = role::host, name = "cudaMemcpyHostToDevice";
      return true;
    case cudaMemcpyDeviceToHost:
      dst = role::host, src = role::device, name = "cudaMemcpyDeviceToHost";
      return true;
    case cudaMemcpyDeviceToDevice:
      dst = role::device, src = role::device, name = "cudaMemcpyDeviceToDevice";
      return true;
    case cudaMemcpyDefault: dst = role::any, src = role::any, name = "cudaMemcpyDefault"; return true;
  }
  return false;
}

cudaError_t copy_bytes(const char* call_name, void* dst, const void* src, std::size_t bytes,
                       cudaMemcpyKind kind) {
  role to = role::any, from = role::any;
  const char* name = nullptr;
  reason why;
  if (!copy_roles(kind, to, from, name)) {
    why.set("%s: kind %d is not a cudaMemcpyKind", call_name, static_cast<int>(kind));
    return refuse(cudaErrorInvalidMemcpyDirection, why);
  }
  if (bytes == 0) return cudaSuccess;
  const device_memory_gate gate;
  {
    registry& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!side_valid(r, call_name, "dst", dst, bytes, to, name, why) ||
        !side_valid(r, call_name, "src", src, bytes, from, name, why))
      return refuse(cudaErrorInvalidValue, why);
  }
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

std::size_t room(const registry& r, int device) {
  const std::size_t held = r.device_bytes[static_cast<std::size_t>(device)];
  return held < r.capacity ? r.capacity - held : 0;
}

namespace {

// Bytes of every fresh block, and of the rounding tail, in every build: a
// float or double made of them is a NaN, so a result built from memory that
// was never written shows as NaN (integers read as -1).
constexpr unsigned char fresh_byte = fresh_memory_byte;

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

// Takes `bytes` of a device's capacity (of the pinned limit for pinned
// memory), or refuses: the check and the accounting are one step, so
// concurrent allocations cannot pass the capacity together. A device that
// holds more than a lowered capacity has no room at all.
bool reserve(registry& r, int device, std::size_t bytes, block_kind kind, const char* call_name,
             reason& why) {
  std::lock_guard<std::mutex> guard(r.lock);
  if (kind == block_kind::pinned) {
    if (bytes > pinned_capacity - r.pinned_bytes) {
      why.set("%s: %zu bytes asked, but only %zu of the %zu bytes of pinned host memory are free", call_name,
              bytes, pinned_capacity - r.pinned_bytes, pinned_capacity);
      return false;
    }
    r.pinned_bytes += bytes;
    return true;
  }
  const std::size_t free = room(r, device);
  if (bytes > free) {
    why.set("%s: %zu bytes asked, but device %d has %zu of its %zu bytes free", call_name, bytes, device,
            free, r.capacity);
    return false;
  }
  r.device_bytes[static_cast<std::size_t>(device)] += bytes;
  r.total_bytes += bytes;
  return true;
}

// Gives back what reserve() took; called with the registry locked.
void unreserve_locked(registry& r, int device, std::size_t bytes, block_kind kind) {
  if (kind == block_kind::pinned) {
    r.pinned_bytes -= bytes;
    return;
  }
  r.device_bytes[static_cast<std::size_t>(device)] -= bytes;
  r.total_bytes -= bytes;
}

// Records a block; false when host memory for the record runs out.
bool enter(registry& r, void* p, const allocation& a) {
  std::lock_guard<std::mutex> guard(r.lock);
  try {
    r.blocks.emplace(reinterpret_cast<std::uintptr_t>(p), a);
  } catch (const std::bad_alloc&) {
    unreserve_locked(r, a.device, a.bytes, a.kind);
    return false;
  }
  return true;
}

// Erases a block from the registry (locked) and releases its memory.
void erase_block(registry& r, std::map<std::uintptr_t, allocation>::iterator it) {
  void* p = reinterpret_cast<void*>(it->first);
  const std::size_t reserved = it->second.reserved;
  unreserve_locked(r, it->second.device, it->second.bytes, it->second.kind);
  r.blocks.erase(it);
  unmark(p, reserved);
  std::free(p);
}

}  // namespace

cudaError_t make_block(void** ptr, std::size_t bytes, block_kind kind, call kind_of_call,
                       const char* call_name, const void* site) {
  *ptr = nullptr;
  const device_memory_gate gate;
  registry& r = live();
  const int device = self.device;
  reason why;
  if (!reserve(r, device, bytes, kind, call_name, why)) return refuse(cudaErrorMemoryAllocation, why);
  // Blocks of 2 MiB and more are aligned to 2 MiB and asked for huge pages,
  // as device memory is mapped in large pages: the grid-stride walks jump a
  // row ahead at every turn, and on 4 KiB pages most jumps would miss the TLB.
  constexpr std::size_t alignment = 256;
  constexpr std::size_t huge_page = std::size_t{2} << 20;
  const std::size_t align = bytes >= huge_page ? huge_page : alignment;
  const std::size_t padded = bytes + guard_bytes;  // bytes <= a capacity: no overflow
  const std::size_t reserved = (padded + align - 1) / align * align;
  void* p = std::aligned_alloc(align, reserved);
  if (p == nullptr) {
    {
      std::lock_guard<std::mutex> guard(r.lock);
      unreserve_locked(r, device, bytes, kind);
    }
    why.set("%s: host memory ran out for a block of %zu bytes", call_name, bytes);
    return refuse(cudaErrorMemoryAllocation, why);
  }
#if defined(MADV_HUGEPAGE)
  if (align == huge_page) madvise(p, reserved, MADV_HUGEPAGE);
#endif
  mark_fresh(p, bytes, reserved);
  if (!enter(r, p, {bytes, reserved, device, kind, site})) {
    unmark(p, reserved);
    std::free(p);
    return host_memory_failure(kind_of_call, call_name);
  }
  *ptr = p;
  return cudaSuccess;
}

cudaError_t release_block(void* p, bool (*accepted)(block_kind), const char* call_name) {
  const device_memory_gate gate;
  registry& r = live();
  reason why;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.blocks.find(reinterpret_cast<std::uintptr_t>(p));
    if (it != r.blocks.end() && accepted(it->second.kind)) {
      erase_block(r, it);
      return cudaSuccess;
    }
    const place s = locate(r, p, 0);
    if (it != r.blocks.end()) {
      why.set("%s: %p is a %s block, which %s releases", call_name, p, kind_name(it->second.kind),
              it->second.kind == block_kind::pinned ? "cudaFreeHost" : "cudaFree");
    } else if (s.block != nullptr) {
      why.set("%s: %p lies %zu bytes into the %s block at %p, not at its start", call_name, p, s.offset,
              kind_name(s.block->kind), reinterpret_cast<void*>(s.base));
    } else {
      why.set("%s: %p is no live block (host memory, or released already)", call_name, p);
    }
  }
  return refuse(cudaErrorInvalidValue, why);
}

void release_device_blocks(int device) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.blocks.begin(); it != r.blocks.end();) {
    const auto here = it++;
    if (here->second.device == device && here->second.kind != block_kind::pinned) erase_block(r, here);
  }
}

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
  const place s = locate(r, p, 0);
  if (!s.device_memory()) return -1;
  if (!s.fits) return 0;
  return static_cast<long long>(s.block->bytes - s.offset);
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

call last_host_memory_failure() { return self.host_failure; }

void set_cpu_threads(int n) {
  requested_cpu_threads.store(n > 0 ? std::min(n, max_cpu_threads()) : 0, std::memory_order_relaxed);
}

int cpu_threads() { return launch_threads(); }

cudaError_t check_launch(dim3 grid, dim3 block, bool has_kernel) {
  if (injected_fault(call::launch)) return record(cudaErrorLaunchFailure);
  if (!launch_size_valid(grid, block)) return record(cudaErrorInvalidConfiguration);
  if (!has_kernel) return record(cudaErrorInvalidDeviceFunction);
  return cudaSuccess;
}

cudaError_t record_error(cudaError_t error) { return record(error); }

std::vector<device_block> live_blocks() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  std::vector<device_block> blocks;
  blocks.reserve(r.blocks.size());
  for (const auto& [base, a] : r.blocks)
    if (a.kind != block_kind::pinned)
      blocks.push_back({reinterpret_cast<unsigned char*>(base), a.bytes, a.site});
  return blocks;
}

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
using vuzodar::standin::reason;
using vuzodar::standin::record;
using vuzodar::standin::refuse;

namespace {
bool device_or_managed(vuzodar::standin::block_kind kind) {
  return kind != vuzodar::standin::block_kind::pinned;
}
}  // namespace

cudaError_t cudaMalloc(void** devptr, std::size_t bytes) {
  if (injected_fault(call::malloc)) return record(cudaErrorMemoryAllocation);
  if (devptr == nullptr) {
    reason why;
    why.set("cudaMalloc: devPtr is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  if (bytes == 0) {
    *devptr = nullptr;
    return cudaSuccess;
  }
  return vuzodar::standin::make_block(devptr, bytes, vuzodar::standin::block_kind::device, call::malloc,
                                      "cudaMalloc", __builtin_return_address(0));
}

cudaError_t cudaFree(void* devptr) {
  if (injected_fault(call::free)) return record(cudaErrorInvalidValue);
  if (devptr == nullptr) return cudaSuccess;
  return vuzodar::standin::release_block(devptr, device_or_managed, "cudaFree");
}

cudaError_t cudaMemcpy(void* dst, const void* src, std::size_t bytes, cudaMemcpyKind kind) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  return vuzodar::standin::copy_bytes("cudaMemcpy", dst, src, bytes, kind);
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

cudaError_t cudaGetDevice(int* device) {
  if (injected_fault(call::get_device)) return record(cudaErrorInvalidValue);
  if (device == nullptr) {
    reason why;
    why.set("cudaGetDevice: device is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  *device = vuzodar::standin::self.device;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  if (injected_fault(call::set_device)) return record(cudaErrorInvalidValue);
  if (device < 0 || device >= vuzodar::standin::device_count) {
    reason why;
    why.set("cudaSetDevice: device %d is not one of the %d devices", device, vuzodar::standin::device_count);
    return refuse(cudaErrorInvalidDevice, why);
  }
  vuzodar::standin::self.device = device;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceCount(int* count) {
  if (count == nullptr) {
    reason why;
    why.set("cudaGetDeviceCount: count is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  *count = vuzodar::standin::device_count;
  return cudaSuccess;
}
