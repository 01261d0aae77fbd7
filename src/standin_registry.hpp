// The stand-in's shared state (host backend only): the registry of blocks,
// registrations, streams and events behind one mutex, each host thread's
// runtime state, and the checks every call makes of its pointers.
#pragma once

#include "rerirazi2/host_runtime.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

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

// A stream: the device it was made on and what it was made with.
struct CUstream_st {
  int device;
  unsigned int flags;
  int priority;
};

// An event: its flags, and the time of its last record, if any.
struct CUevent_st {
  int device;
  unsigned int flags;
  bool recorded;
  std::chrono::steady_clock::time_point at;
};

namespace vuzodar::standin {

// What a block of the stand-in holds: device memory (cudaMalloc), managed
// memory (cudaMallocManaged: device memory that host code may use too) or
// pinned host memory (cudaMallocHost, cudaHostAlloc).
enum class block_kind : unsigned char { device, managed, pinned };

struct allocation {
  std::size_t bytes;     // as requested
  std::size_t reserved;  // the whole block: the rounded size and the guard after it
  int device;            // current when it was made
  block_kind kind;
  const void* site;  // where the allocating call was made from, or NULL
};

// A range of the caller's host memory given to cudaHostRegister.
struct registration {
  std::size_t bytes;
  int device;
};

// What a device keeps besides its memory; cudaDeviceReset restores it.
struct device_settings {
  unsigned int flags = 0;
  std::size_t stack_size = 1024;
  std::size_t printf_fifo_size = std::size_t{1} << 20;
  std::size_t malloc_heap_size = std::size_t{8} << 20;
};

// Everything the runtime keeps for the process.
struct registry {
  std::mutex lock;
  std::map<std::uintptr_t, allocation> blocks;
  std::map<std::uintptr_t, registration> registered;
  std::array<std::size_t, device_count> device_bytes{};  // device and managed blocks
  std::size_t total_bytes = 0;                           // the same over all devices
  std::size_t pinned_bytes = 0;
  std::size_t capacity = device_capacity;
  std::set<CUstream_st*> streams;
  std::set<CUevent_st*> events;
  std::array<device_settings, device_count> settings{};
  // Dynamic shared memory limits raised by cudaFuncSetAttribute, by device
  // and kernel; `any_shared_limit` lets launches skip the lock until one is.
  std::map<std::pair<int, const void*>, std::size_t> shared_limits;
  std::atomic<bool> any_shared_limit{false};
};

// Never destroyed, so that releases from static destructors still find it;
// blocks a program never releases stay recorded until the process ends.
registry& live();

constexpr std::size_t kinds = static_cast<std::size_t>(call::any) + 1;

// Everything the runtime keeps per host thread.
struct thread_state {
  cudaError_t last_error = cudaSuccess;
  int device = 0;
  std::array<long, kinds> calls{};
  std::array<int, kinds> armed{};  // calls left until the injected fault; 0: none
  call hit = call::any;            // the kind of call the last fault hit; any: none
  long host_failures = 0;          // calls failed for want of host memory
  call host_failure = call::any;   // the kind of the last of them
};

extern thread_local thread_state self;

// Records `e` as the calling thread's last error and returns it.
inline cudaError_t record(cudaError_t e) {
  self.last_error = e;
  return e;
}

// Counts a fallible runtime call and tells whether an injected fault hits it.
bool injected_fault(call kind);

// A call of `kind` that failed because host memory for a record ran out:
// counted, explained and recorded as cudaErrorMemoryAllocation.
cudaError_t host_memory_failure(call kind, const char* call_name);

// The text of a refusal, built while the registry is locked and printed by
// explain() once it is released.
struct reason {
  char text[448] = {};
  void set(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool empty() const { return text[0] == '\0'; }
};

// Prints a refusal's reason, if it has one, and records the error.
cudaError_t refuse(cudaError_t e, const reason& why);

// Where [p, p + bytes) lies: in the block of a live allocation (its tail and
// guard included), whether it stays within the bytes asked for, or, for a
// range that starts outside every block, the block it runs into, if any.
struct place {
  const allocation* block = nullptr;
  std::uintptr_t base = 0;
  std::size_t offset = 0;
  bool fits = false;
  const allocation* crossed = nullptr;
  std::uintptr_t crossed_base = 0;
  bool device_memory() const { return block != nullptr && block->kind != block_kind::pinned; }
  bool host_memory() const { return block == nullptr || block->kind != block_kind::device; }
};
// Called with the registry locked.
place locate(const registry& r, const void* p, std::size_t bytes);

// What a copy or memset asks of one side.
enum class role { host, device, any };

// Whether `p` may be `role` for `bytes` bytes; if not, `why` names the call,
// the argument and the reason. Called with the registry locked.
bool side_valid(const registry& r, const char* call_name, const char* arg, const void* p, std::size_t bytes,
                role wanted, const char* kind_name, reason& why);

// What a copy kind asks of its destination and source, and its name; false
// for a kind out of range.
bool copy_roles(cudaMemcpyKind kind, role& dst, role& src, const char*& name);

// Whether `stream` may take work, with the reason when it may not.
cudaError_t stream_usable(cudaStream_t stream, const char* call_name);

// The kind of a block, as its explanation names it.
const char* kind_name(block_kind kind);

// Under AddressSanitizer every block is followed by a guard of this many
// bytes, and the guard and the rounding tail are poisoned: a kernel reading or
// writing past its buffer is reported, with the stack of the call that made
// the buffer.
#if defined(RERIRAZI2_STANDIN_ASAN)
constexpr std::size_t guard_bytes = 256;
#else
constexpr std::size_t guard_bytes = 0;
#endif

// Makes a block of `kind` on the current device (device and managed blocks
// from its capacity, pinned blocks from the pinned limit), its bytes fresh;
// the error is cudaErrorMemoryAllocation, explained.
cudaError_t make_block(void** ptr, std::size_t bytes, block_kind kind, call kind_of_call,
                       const char* call_name, const void* site);

// Releases the block at `p`, which must be the base of a live block of a
// kind `accepted` allows; else cudaErrorInvalidValue, explained.
cudaError_t release_block(void* p, bool (*accepted)(block_kind), const char* call_name);

// Releases every device and managed block made on `device` (a reset).
void release_device_blocks(int device);
// Destroys every stream and event made on `device` (a reset).
void destroy_device_handles(int device);

// A checked copy of `bytes` bytes: the kind in range (else
// cudaErrorInvalidMemcpyDirection), then both sides (else
// cudaErrorInvalidValue), nothing copied on a refusal.
cudaError_t copy_bytes(const char* call_name, void* dst, const void* src, std::size_t bytes,
                       cudaMemcpyKind kind);

// The current device's room: what its capacity leaves, 0 when it holds more.
std::size_t room(const registry& r, int device);

// The most pinned host memory live at once, over all devices.
constexpr std::size_t pinned_capacity = device_capacity;

// The shared memory of the emulated device (compute capability 7.5).
constexpr std::size_t shared_per_block = std::size_t{48} << 10;
constexpr std::size_t shared_per_block_optin = std::size_t{64} << 10;

}  // namespace vuzodar::standin
