// The race check of the host backend: every launch runs twice from the same
// device memory, once in the usual order of its logical threads and once in
// reverse, and the two results are compared byte by byte. A byte that
// differs depends on the order in which threads ran: on a GPU, a race.
#include "race_check.hpp"

#include "launch_steps.hpp"
#include "rerirazi2/platform.hpp"

#include <cxxabi.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#if defined(_OPENMP)
#include <omp.h>
#endif

namespace vuzodar::detail {

bool atomics_watched = false;

}  // namespace vuzodar::detail

namespace vuzodar::standin {

std::atomic<int> race_check_state{-1};

bool race_check_from_environment() {
  const char* v = std::getenv("RERIRAZI2_RACECHECK");
  int unread = -1;
  race_check_state.compare_exchange_strong(unread, v != nullptr && std::strcmp(v, "1") == 0 ? 1 : 0,
                                           std::memory_order_relaxed);
  return race_check_state.load(std::memory_order_relaxed) > 0;
}

void set_race_check(bool on) { race_check_state.store(on ? 1 : 0, std::memory_order_relaxed); }

bool race_check() { return race_check_enabled(); }

namespace {

// Never destroyed, so that runtime calls from static destructors still find it.
std::shared_mutex& gate() {
  static std::shared_mutex& g = *new std::shared_mutex;
  return g;
}

// Whether this host thread is running a checked launch.
thread_local bool on_checked_run = false;
// Whether any host thread is.
std::atomic<bool> checked_launch_running{false};

// A CPU thread inside a checked launch: the launching thread, or one of the
// CPU threads of its parallel ranges (which are inside an OpenMP region).
bool inside_checked_launch() {
#if defined(_OPENMP)
  if (checked_launch_running.load(std::memory_order_relaxed) && omp_in_parallel()) return true;
#endif
  return on_checked_run;
}

using byte_range = std::pair<std::uintptr_t, std::uintptr_t>;  // [first, second)

// The addresses the atomic functions wrote on one CPU thread during the
// checked launch of `generation`, with the widest access at each. Every CPU
// thread that records is listed, so that the check can merge them all once
// the launch's CPU threads are done.
struct thread_atomics {
  std::unordered_map<std::uintptr_t, std::size_t> bytes_at;
  std::uintptr_t last = 0;  // the access recorded last: a loop on one address costs no look-up
  std::size_t last_bytes = 0;
  bool overflow = false;  // host memory for the record ran out
  unsigned long generation = 0;
  bool listed = false;
  ~thread_atomics();
};

std::mutex& recorders_lock() {
  static std::mutex& m = *new std::mutex;
  return m;
}
std::vector<thread_atomics*>& recorders() {
  static std::vector<thread_atomics*>& r = *new std::vector<thread_atomics*>;
  return r;
}
// Checked launches are numbered; a CPU thread's record from an earlier one
// is stale.
std::atomic<unsigned long> generation{0};

thread_atomics::~thread_atomics() {
  if (!listed) return;
  std::lock_guard<std::mutex> guard(recorders_lock());
  auto& r = recorders();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

thread_local thread_atomics local_atomics;

void record(thread_atomics& t, std::uintptr_t at, std::size_t bytes) {
  const unsigned long now = generation.load(std::memory_order_relaxed);
  if (t.generation != now) {
    t.bytes_at.clear();
    t.last = 0;
    t.last_bytes = 0;
    t.overflow = false;
    t.generation = now;
    if (!t.listed) {
      std::lock_guard<std::mutex> guard(recorders_lock());
      try {
        recorders().push_back(&t);
        t.listed = true;
      } catch (const std::bad_alloc&) {
        t.overflow = true;
      }
    }
  }
  if (at == t.last && bytes <= t.last_bytes) return;
  try {
    std::size_t& widest = t.bytes_at[at];
    widest = std::max(widest, bytes);
    t.last = at;
    t.last_bytes = widest;
  } catch (const std::bad_alloc&) {
    t.overflow = true;
  }
}

// The atomic addresses of the current checked launch over all CPU threads,
// sorted and with overlapping ranges joined, for a forward walk; false when
// a record ran out of host memory.
bool merged_atomics(std::vector<byte_range>& ranges) {
  const unsigned long now = generation.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(recorders_lock());
  try {
    for (thread_atomics* t : recorders()) {
      if (t->generation != now) continue;
      if (t->overflow) return false;
      for (const auto& [address, bytes] : t->bytes_at) ranges.emplace_back(address, address + bytes);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::sort(ranges.begin(), ranges.end());
  std::size_t kept = 0;
  for (const byte_range& r : ranges) {
    if (kept > 0 && r.first <= ranges[kept - 1].second)
      ranges[kept - 1].second = std::max(ranges[kept - 1].second, r.second);
    else
      ranges[kept++] = r;
  }
  ranges.resize(kept);
  return true;
}

// The atomic functions record their addresses for as long as it lives, into
// a fresh generation.
class watching_atomics {
 public:
  watching_atomics() {
    generation.fetch_add(1, std::memory_order_relaxed);
    __atomic_store_n(&detail::atomics_watched, true, __ATOMIC_RELAXED);
  }
  ~watching_atomics() { __atomic_store_n(&detail::atomics_watched, false, __ATOMIC_RELAXED); }
  watching_atomics(const watching_atomics&) = delete;
  watching_atomics& operator=(const watching_atomics&) = delete;
};

// Marks the calling host thread, and the process, as running a checked launch.
class checked_run {
 public:
  checked_run() {
    on_checked_run = true;
    checked_launch_running.store(true, std::memory_order_relaxed);
  }
  ~checked_run() {
    checked_launch_running.store(false, std::memory_order_relaxed);
    on_checked_run = false;
  }
  checked_run(const checked_run&) = delete;
  checked_run& operator=(const checked_run&) = delete;
};

// The calling thread's reverse-order setting for as long as it lives.
class reversed {
 public:
  reversed() : before_(reverse_order()) { set_reverse_order(true); }
  ~reversed() { set_reverse_order(before_); }
  reversed(const reversed&) = delete;
  reversed& operator=(const reversed&) = delete;

 private:
  bool before_;
};

// A live allocation with its bytes at the launch's start and after the
// usual order.
// The copies of one allocation, in the copy store below.
struct saved_block {
  device_block block;
  unsigned char* before;
  unsigned char* first;
};

// Where checked launches keep their copies: one buffer, kept from launch to
// launch (checked launches run one at a time, under the gate), so that a
// launch's copies land on pages already mapped instead of faulting in
// fresh ones each time. It grows to the largest need seen.
class copy_store {
 public:
  // `bytes` of room, or NULL when host memory runs out.
  unsigned char* room(std::size_t bytes) {
    if (bytes > capacity_) {
      data_.reset();
      capacity_ = 0;
      data_.reset(new (std::nothrow) unsigned char[bytes]);
      if (data_ == nullptr) return nullptr;
      capacity_ = bytes;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t capacity_ = 0;
};

copy_store& copies() {
  static copy_store store;
  return store;
}

// Copies every live allocation; false when host memory for the copies runs out.
bool save_before(std::vector<saved_block>& saved) {
  constexpr std::size_t line = 64;
  const auto padded = [](std::size_t n) { return (n + line - 1) / line * line; };
  try {
    const std::vector<device_block> live = live_blocks();
    std::size_t total = 0;
    for (const device_block& b : live) {
      const std::size_t p = padded(b.bytes);
      if (p < b.bytes || total > SIZE_MAX / 2 - p) return false;
      total += 2 * p;
    }
    unsigned char* at = copies().room(total);
    if (at == nullptr && total > 0) return false;
    for (const device_block& b : live) {
      const std::size_t p = padded(b.bytes);
      saved.push_back(saved_block{b, at, at + p});
      at += 2 * p;
      std::memcpy(saved.back().before, b.base, b.bytes);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void keep_first(std::vector<saved_block>& saved) {
  for (saved_block& s : saved) std::memcpy(s.first, s.block.base, s.block.bytes);
}
void restore_before(std::vector<saved_block>& saved) {
  for (saved_block& s : saved) std::memcpy(s.block.base, s.before, s.block.bytes);
}

// Where the two orders differ outside the atomic addresses: the allocation
// and offset of the first differing byte, and how much of that allocation
// differs, in bytes and in 4-byte elements.
struct difference {
  bool found = false;
  std::size_t block = 0, offset = 0, bytes = 0, elements = 0;
  std::size_t other_blocks = 0;  // further allocations that differ
};

// Counts the bytes where a and b differ in one allocation, skipping the
// atomic addresses; `atomic` starts at the first range that may reach base.
struct block_count {
  std::size_t first = 0, bytes = 0, elements = 0;
};
block_count count_differences(const unsigned char* a, const unsigned char* b, std::size_t n,
                              std::uintptr_t base, std::vector<byte_range>::const_iterator atomic,
                              std::vector<byte_range>::const_iterator atomic_end) {
  constexpr std::size_t chunk = 64;
  block_count c;
  std::size_t last_element = SIZE_MAX;
  for (std::size_t at = 0; at < n; at += chunk) {
    const std::size_t len = std::min(chunk, n - at);
    if (std::memcmp(a + at, b + at, len) == 0) continue;
    for (std::size_t i = at; i < at + len; ++i) {
      if (a[i] == b[i]) continue;
      const std::uintptr_t address = base + i;
      while (atomic != atomic_end && atomic->second <= address) ++atomic;
      if (atomic != atomic_end && atomic->first <= address) continue;
      if (c.bytes++ == 0) c.first = i;
      if (i / 4 != last_element) {
        last_element = i / 4;
        ++c.elements;
      }
    }
  }
  return c;
}

difference compare(const std::vector<saved_block>& saved, const std::vector<byte_range>& atomics) {
  difference d;
  for (std::size_t k = 0; k < saved.size(); ++k) {
    const saved_block& s = saved[k];
    if (std::memcmp(s.first, s.block.base, s.block.bytes) == 0) continue;
    const auto base = reinterpret_cast<std::uintptr_t>(s.block.base);
    const auto from =
        std::upper_bound(atomics.begin(), atomics.end(), byte_range{base, base},
                         [](const byte_range& x, const byte_range& r) { return x.first < r.second; });
    const block_count c = count_differences(s.first, s.block.base, s.block.bytes, base, from, atomics.end());
    if (c.bytes == 0) continue;
    if (d.found) {
      ++d.other_blocks;
      continue;
    }
    d = difference{true, k, c.first, c.bytes, c.elements, 0};
  }
  return d;
}

// The part of an allocation shown for a difference: the 4-byte element that
// holds the differing byte, cut at the allocation's end.
struct element {
  std::size_t offset, bytes;
};
element element_at(std::size_t offset, std::size_t block_bytes) {
  const std::size_t start = offset / 4 * 4;
  return {start, std::min<std::size_t>(4, block_bytes - start)};
}

// A logical thread by its indices.
struct thread_at {
  uint3 block, thread;
};

// The first and the last logical thread that changed the watched bytes
// while the launch ran again from its starting memory, one logical thread
// at a time in the usual order.
struct writers {
  bool any = false;
  thread_at first{}, last{};
};

struct watched_element {
  const unsigned char* at;
  std::size_t bytes;
  unsigned char seen[4];
  writers found;
};

void watch(void* p) {
  auto& w = *static_cast<watched_element*>(p);
  if (std::memcmp(w.seen, w.at, w.bytes) == 0) return;
  std::memcpy(w.seen, w.at, w.bytes);
  const thread_at now{blockIdx, threadIdx};
  if (!w.found.any) w.found.first = now;
  w.found.any = true;
  w.found.last = now;
}

// Runs the launch from the current memory with `element` watched.
writers find_writers(whole_launch_fn run, void* arg, const unsigned char* at, std::size_t bytes) {
  watched_element w{at, bytes, {}, {}};
  std::memcpy(w.seen, at, bytes);
  current_replay = replay_watch{&watch, &w};
  run(arg);
  current_replay = replay_watch{};
  return w.found;
}

std::string logical_thread(const thread_at& t) {
  char text[160];
  std::snprintf(text, sizeof text, "block (%u,%u,%u) thread (%u,%u,%u)", t.block.x, t.block.y, t.block.z,
                t.thread.x, t.thread.y, t.thread.z);
  return text;
}

// Where the program called cudaMalloc, as far as the build can tell: the
// function when its symbol is exported, else the object file and the
// offset of the call in it (for addr2line), else the address.
std::string allocation_site(const void* site) {
  if (site == nullptr) return "";
  const auto call = reinterpret_cast<std::uintptr_t>(site) - 1;  // inside the call instruction
  char text[96];
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(call), &info) != 0 && info.dli_sname != nullptr) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
    std::snprintf(text, sizeof text, "+0x%zx",
                  static_cast<std::size_t>(call - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
    return ", allocated in " + std::string(status == 0 && plain ? plain.get() : info.dli_sname) + text;
  }
  if (info.dli_fname != nullptr && info.dli_fbase != nullptr) {
    std::snprintf(text, sizeof text, "+0x%zx",
                  static_cast<std::size_t>(call - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
    return ", allocated at " + std::string(info.dli_fname) + text;
  }
  std::snprintf(text, sizeof text, ", allocated at %p", reinterpret_cast<const void*>(call));
  return text;
}

// An element's bytes as a little-endian number, and as int and float when
// it is a whole 4-byte element.
std::string value_text(const unsigned char* p, std::size_t bytes) {
  std::uint32_t word = 0;
  for (std::size_t i = bytes; i-- > 0;) word = word << 8 | p[i];
  char text[96];
  if (bytes == 4) {
    std::int32_t as_int;
    float as_float;
    std::memcpy(&as_int, p, 4);
    std::memcpy(&as_float, p, 4);
    std::snprintf(text, sizeof text, "0x%08x (int %d, float %.9g)", word, as_int,
                  static_cast<double>(as_float));
  } else {
    std::snprintf(text, sizeof text, "0x%0*x", static_cast<int>(2 * bytes), word);
  }
  return text;
}

bool same_thread(const thread_at& a, const thread_at& b) {
  return a.block.x == b.block.x && a.block.y == b.block.y && a.block.z == b.block.z &&
         a.thread.x == b.thread.x && a.thread.y == b.thread.y && a.thread.z == b.thread.z;
}

void report(const char* kernel, const saved_block& s, const difference& d, const element& e,
            const unsigned char* reversed, const writers& w) {
  const char* name = kernel != nullptr ? kernel : "a kernel";
  std::string who;
  if (!w.any)
    who = "no single logical thread changed it when they ran one at a time in the usual order";
  else if (same_thread(w.first, w.last))
    who = "written only by " + logical_thread(w.first) + ", from what it read";
  else
    who = "written by " + logical_thread(w.first) + " and " + logical_thread(w.last) +
          " (the first and the last writer in the usual order)";
  flockfile(stderr);
  std::fprintf(stderr, "rerirazi2 racecheck: %s: the result depends on the order of its threads\n", name);
  std::fprintf(stderr, "rerirazi2 racecheck:   in the allocation of %zu bytes at %p%s\n", s.block.bytes,
               static_cast<const void*>(s.block.base), allocation_site(s.block.site).c_str());
  std::fprintf(
      stderr,
      "rerirazi2 racecheck:   first difference at byte offset %zu (4-byte element %zu); %zu bytes in %zu "
      "elements differ there",
      d.offset, d.offset / 4, d.bytes, d.elements);
  if (d.other_blocks > 0) std::fprintf(stderr, ", and %zu other allocations differ", d.other_blocks);
  std::fprintf(stderr, "\n");
  std::fprintf(stderr, "rerirazi2 racecheck:   bytes %zu..%zu: %s in the usual order, %s in reverse order\n",
               e.offset, e.offset + e.bytes - 1, value_text(s.first + e.offset, e.bytes).c_str(),
               value_text(reversed, e.bytes).c_str());
  std::fprintf(stderr, "rerirazi2 racecheck:   %s\n", who.c_str());
  funlockfile(stderr);
}

void note(const char* kernel, const char* why) {
  std::fprintf(stderr, "rerirazi2 racecheck: %s runs unchecked: %s\n",
               kernel != nullptr ? kernel : "a kernel", why);
}

}  // namespace

device_memory_gate::device_memory_gate() : held_(race_check_enabled() && !inside_checked_launch()) {
  if (held_) gate().lock_shared();
}

device_memory_gate::~device_memory_gate() {
  if (held_) gate().unlock_shared();
}

thread_local replay_watch current_replay;

cudaError_t run_checked(const char* kernel, dim3, dim3, whole_launch_fn run, void* arg) {
  // A launch from inside a checked launch: the outer check covers what it writes.
  if (inside_checked_launch()) return run(arg);
  std::unique_lock<std::shared_mutex> alone(gate());
  const checked_run marked;
  std::vector<saved_block> saved;
  if (!save_before(saved)) {
    saved.clear();
    note(kernel, "not enough host memory to save device memory");
    return run(arg);
  }
  std::vector<byte_range> atomics;
  cudaError_t other;
  bool recorded = false;
  {
    const watching_atomics watching;
    const cudaError_t usual = run(arg);
    if (usual != cudaSuccess) return usual;  // a failed launch has no result to compare
    keep_first(saved);
    restore_before(saved);
    {
      const reversed order;
      other = run(arg);
    }
    recorded = other == cudaSuccess && merged_atomics(atomics);
  }
  // The launch keeps the result of the usual order.
  const auto keep_usual_result = [&] {
    for (saved_block& s : saved)
      if (std::memcmp(s.block.base, s.first, s.block.bytes) != 0)
        std::memcpy(s.block.base, s.first, s.block.bytes);
  };
  if (!recorded) {
    keep_usual_result();
    note(kernel, other != cudaSuccess
                     ? "its launch in reverse order failed"
                     : "not enough host memory to record the addresses of its atomic functions");
    return cudaSuccess;
  }
  const difference d = compare(saved, atomics);
  if (!d.found) {
    keep_usual_result();
    return cudaSuccess;
  }
  const saved_block& s = saved[d.block];
  const element e = element_at(d.offset, s.block.bytes);
  unsigned char other_value[4];
  std::memcpy(other_value, s.block.base + e.offset, e.bytes);
  restore_before(saved);
  const writers w = find_writers(run, arg, s.block.base + e.offset, e.bytes);
  keep_usual_result();
  report(kernel, s, d, e, other_value, w);
  return cudaErrorLaunchFailure;
}

namespace {

// run_launch's ranges as a whole launch: the usual order on the CPU
// threads; in reverse, from the last logical thread down to the first,
// which reverses the blocks and the threads of each block; in the replay,
// one logical thread at a time, watched after each.
struct plain_launch {
  long long threads, work;
  range_fn run;
  void* ctx;
};

cudaError_t run_plain_launch(void* p) {
  const auto& l = *static_cast<const plain_launch*>(p);
  if (replaying()) {
    for (long long g = 0; g < l.threads; ++g) {
      l.run(l.ctx, g, g + 1);
      watch_switch();
    }
  } else if (reverse_order()) {
    for (long long g = l.threads; g-- > 0;) l.run(l.ctx, g, g + 1);
  } else {
    run_ranges(l.threads, l.work, l.run, l.ctx);
  }
  return cudaSuccess;
}

}  // namespace

cudaError_t run_ranges_checked(const char* kernel, dim3 grid, dim3 block, long long threads, long long work,
                               range_fn run, void* ctx) {
  plain_launch l{threads, work, run, ctx};
  return run_checked(kernel, grid, block, &run_plain_launch, &l);
}

}  // namespace vuzodar::standin

namespace vuzodar::detail {

void record_atomic(const void* address, std::size_t bytes) {
  standin::record(standin::local_atomics, reinterpret_cast<std::uintptr_t>(address), bytes);
}

}  // namespace vuzodar::detail
