// The race check of the host backend: every launch runs twice from the same
// device memory, once in the usual order of its logical threads and once in
// reverse, and the two results are compared byte by byte. A byte that
// differs depends on the order in which threads ran: on a GPU, a race.
#include "race_check.hpp"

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

// Whether this CPU thread is running logical threads of a checked launch.
thread_local bool on_checked_run = false;

// The addresses the atomic functions wrote on this CPU thread while it ran
// logical threads of a checked launch, with the widest access at each.
struct thread_atomics {
  std::unordered_map<std::uintptr_t, std::size_t> bytes_at;
  std::uintptr_t last = 0;  // the access recorded last: a loop on one address costs no look-up
  std::size_t last_bytes = 0;
  bool overflow = false;    // host memory for the record ran out
};
thread_local thread_atomics local_atomics;

using byte_range = std::pair<std::uintptr_t, std::uintptr_t>;  // [first, second)

// The atomic addresses of a whole launch, merged from its CPU threads.
class launch_atomics {
 public:
  void merge(thread_atomics& t) {
    std::lock_guard<std::mutex> guard(lock_);
    overflow_ = overflow_ || t.overflow;
    try {
      for (const auto& [address, bytes] : t.bytes_at) ranges_.emplace_back(address, address + bytes);
    } catch (const std::bad_alloc&) {
      overflow_ = true;
    }
    t = thread_atomics{};
  }
  bool overflow() const { return overflow_; }
  // Sorted and with overlapping ranges joined, for a forward walk.
  const std::vector<byte_range>& sorted() {
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<byte_range> joined;
    for (const byte_range& r : ranges_) {
      if (!joined.empty() && r.first <= joined.back().second)
        joined.back().second = std::max(joined.back().second, r.second);
      else
        joined.push_back(r);
    }
    ranges_ = std::move(joined);
    return ranges_;
  }

 private:
  std::mutex lock_;
  std::vector<byte_range> ranges_;
  bool overflow_ = false;
};

// Marks the CPU thread as running a checked launch's logical threads, and
// hands its atomic addresses to the launch when they are done.
class checked_thread {
 public:
  explicit checked_thread(launch_atomics& log) : log_(log) {
    local_atomics = thread_atomics{};
    on_checked_run = true;
  }
  ~checked_thread() {
    on_checked_run = false;
    log_.merge(local_atomics);
  }
  checked_thread(const checked_thread&) = delete;
  checked_thread& operator=(const checked_thread&) = delete;

 private:
  launch_atomics& log_;
};

// The atomic functions record their addresses for as long as it lives.
class watching_atomics {
 public:
  watching_atomics() { __atomic_store_n(&detail::atomics_watched, true, __ATOMIC_RELAXED); }
  ~watching_atomics() { __atomic_store_n(&detail::atomics_watched, false, __ATOMIC_RELAXED); }
  watching_atomics(const watching_atomics&) = delete;
  watching_atomics& operator=(const watching_atomics&) = delete;
};

// A launch's ranges as the usual order runs them, each on a checked thread.
struct recorded_run {
  range_fn run;
  void* ctx;
  launch_atomics* log;
};

void run_recorded(void* p, long long first, long long last) {
  const auto& r = *static_cast<const recorded_run*>(p);
  checked_thread t(*r.log);
  r.run(r.ctx, first, last);
}

// The other order: from the last logical thread down to the first, which
// reverses the blocks and the threads within each block. A launch large
// enough for several CPU threads runs on as many as the usual order, each
// taking the mirror image of a range of the usual order, from its top down:
// the range that ran first on the first CPU thread now runs last on the last.
struct reversed_run {
  range_fn run;
  void* ctx;
  long long total;
  launch_atomics* log;
};

void run_mirror_range_reversed(void* p, long long first, long long last) {
  const auto& r = *static_cast<const reversed_run*>(p);
  checked_thread t(*r.log);
  for (long long g = r.total - first; g-- > r.total - last;) r.run(r.ctx, g, g + 1);
}

void run_reversed(range_fn run, void* ctx, long long total, long long work, launch_atomics& log) {
  reversed_run r{run, ctx, total, &log};
  run_ranges(&run_mirror_range_reversed, &r, total, work);
}

// A live allocation with its bytes at the launch's start and after the
// usual order.
struct saved_block {
  device_block block;
  std::unique_ptr<unsigned char[]> before, first;
};

// Copies every live allocation; false when host memory for the copies runs out.
bool save_before(std::vector<saved_block>& saved) {
  try {
    for (const device_block& b : live_blocks()) {
      saved_block s{b, nullptr, nullptr};
      s.before.reset(new (std::nothrow) unsigned char[b.bytes]);
      s.first.reset(new (std::nothrow) unsigned char[b.bytes]);
      if (s.before == nullptr || s.first == nullptr) return false;
      std::memcpy(s.before.get(), b.base, b.bytes);
      saved.push_back(std::move(s));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void keep_first(std::vector<saved_block>& saved) {
  for (saved_block& s : saved) std::memcpy(s.first.get(), s.block.base, s.block.bytes);
}
void restore_before(std::vector<saved_block>& saved) {
  for (saved_block& s : saved) std::memcpy(s.block.base, s.before.get(), s.block.bytes);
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
block_count count_differences(const unsigned char* a, const unsigned char* b, std::size_t n, std::uintptr_t base,
                              std::vector<byte_range>::const_iterator atomic,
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
    if (std::memcmp(s.first.get(), s.block.base, s.block.bytes) == 0) continue;
    const auto base = reinterpret_cast<std::uintptr_t>(s.block.base);
    const auto from = std::upper_bound(atomics.begin(), atomics.end(), byte_range{base, base},
                                       [](const byte_range& x, const byte_range& r) { return x.first < r.second; });
    const block_count c = count_differences(s.first.get(), s.block.base, s.block.bytes, base, from, atomics.end());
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

// The first and the last logical thread that changed the watched bytes when
// the launch ran one logical thread at a time in the usual order, from the
// launch's starting memory; -1 when none did.
struct writers {
  long long first = -1, last = -1;
};
writers find_writers(range_fn run, void* ctx, long long total, const unsigned char* watched, std::size_t bytes) {
  launch_atomics ignored;
  checked_thread t(ignored);
  unsigned char seen[4];
  std::memcpy(seen, watched, bytes);
  writers w;
  for (long long g = 0; g < total; ++g) {
    run(ctx, g, g + 1);
    if (std::memcmp(seen, watched, bytes) == 0) continue;
    std::memcpy(seen, watched, bytes);
    if (w.first < 0) w.first = g;
    w.last = g;
  }
  return w;
}

std::string logical_thread(long long g, const dim3& grid, const dim3& block) {
  const long long per_block = static_cast<long long>(block.x) * block.y * block.z;
  const long long b = g / per_block, t = g % per_block;
  char text[160];
  std::snprintf(text, sizeof text, "block (%lld,%lld,%lld) thread (%lld,%lld,%lld)", b % grid.x,
                b / grid.x % grid.y, b / (static_cast<long long>(grid.x) * grid.y), t % block.x,
                t / block.x % block.y, t / (static_cast<long long>(block.x) * block.y));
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
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status),
                                                 std::free);
    std::snprintf(text, sizeof text, "+0x%zx", static_cast<std::size_t>(call - reinterpret_cast<std::uintptr_t>(info.dli_saddr)));
    return ", allocated in " + std::string(status == 0 && plain ? plain.get() : info.dli_sname) + text;
  }
  if (info.dli_fname != nullptr && info.dli_fbase != nullptr) {
    std::snprintf(text, sizeof text, "+0x%zx", static_cast<std::size_t>(call - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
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
    std::snprintf(text, sizeof text, "0x%08x (int %d, float %.9g)", word, as_int, static_cast<double>(as_float));
  } else {
    std::snprintf(text, sizeof text, "0x%0*x", static_cast<int>(2 * bytes), word);
  }
  return text;
}

void report(const char* kernel, const dim3& grid, const dim3& block, const saved_block& s, const difference& d,
            const element& e, const unsigned char* reversed, const writers& w) {
  const char* name = kernel != nullptr ? kernel : "a kernel";
  std::string who;
  if (w.first < 0)
    who = "no single logical thread changed it when they ran one at a time in the usual order";
  else if (w.first == w.last)
    who = "written only by " + logical_thread(w.first, grid, block) + ", from what it read";
  else
    who = "written by " + logical_thread(w.first, grid, block) + " and " + logical_thread(w.last, grid, block) +
          " (the first and the last writer in the usual order)";
  flockfile(stderr);
  std::fprintf(stderr, "rerirazi2 racecheck: %s: the result depends on the order of its threads\n", name);
  std::fprintf(stderr, "rerirazi2 racecheck:   in the allocation of %zu bytes at %p%s\n", s.block.bytes,
               static_cast<const void*>(s.block.base), allocation_site(s.block.site).c_str());
  std::fprintf(stderr,
               "rerirazi2 racecheck:   first difference at byte offset %zu (4-byte element %zu); %zu bytes in %zu "
               "elements differ there",
               d.offset, d.offset / 4, d.bytes, d.elements);
  if (d.other_blocks > 0) std::fprintf(stderr, ", and %zu other allocations differ", d.other_blocks);
  std::fprintf(stderr, "\n");
  std::fprintf(stderr, "rerirazi2 racecheck:   bytes %zu..%zu: %s in the usual order, %s in reverse order\n", e.offset,
               e.offset + e.bytes - 1, value_text(s.first.get() + e.offset, e.bytes).c_str(),
               value_text(reversed, e.bytes).c_str());
  std::fprintf(stderr, "rerirazi2 racecheck:   %s\n", who.c_str());
  funlockfile(stderr);
}

void note(const char* kernel, const char* why) {
  std::fprintf(stderr, "rerirazi2 racecheck: %s runs unchecked: %s\n", kernel != nullptr ? kernel : "a kernel", why);
}

}  // namespace

device_memory_gate::device_memory_gate() : held_(race_check_enabled() && !on_checked_run) {
  if (held_) gate().lock_shared();
}

device_memory_gate::~device_memory_gate() {
  if (held_) gate().unlock_shared();
}

cudaError_t run_checked(const char* kernel, dim3 grid, dim3 block, long long work, range_fn run, void* ctx) {
  const long long total = static_cast<long long>(grid.x) * grid.y * grid.z * block.x * block.y * block.z;
  // A launch from inside a checked launch's kernel: the outer check covers
  // what it writes.
  if (on_checked_run) {
    run_ranges(run, ctx, total, work);
    return cudaSuccess;
  }
  std::unique_lock<std::shared_mutex> alone(gate());
  std::vector<saved_block> saved;
  if (!save_before(saved)) {
    saved.clear();
    note(kernel, "not enough host memory to save device memory");
    run_ranges(run, ctx, total, work);
    return cudaSuccess;
  }
  const watching_atomics watch;
  launch_atomics atomics;
  recorded_run usual{run, ctx, &atomics};
  run_ranges(&run_recorded, &usual, total, work);
  keep_first(saved);
  restore_before(saved);
  run_reversed(run, ctx, total, work, atomics);
  if (atomics.overflow()) {
    for (saved_block& s : saved) std::memcpy(s.block.base, s.first.get(), s.block.bytes);
    note(kernel, "not enough host memory to record the addresses of its atomic functions");
    return cudaSuccess;
  }
  const difference d = compare(saved, atomics.sorted());
  // The launch keeps the result of the usual order.
  const auto keep_usual_result = [&] {
    for (saved_block& s : saved)
      if (std::memcmp(s.block.base, s.first.get(), s.block.bytes) != 0)
        std::memcpy(s.block.base, s.first.get(), s.block.bytes);
  };
  if (!d.found) {
    keep_usual_result();
    return cudaSuccess;
  }
  const saved_block& s = saved[d.block];
  const element e = element_at(d.offset, s.block.bytes);
  unsigned char reversed[4];
  std::memcpy(reversed, s.block.base + e.offset, e.bytes);
  restore_before(saved);
  const writers w = find_writers(run, ctx, total, s.block.base + e.offset, e.bytes);
  keep_usual_result();
  report(kernel, grid, block, s, d, e, reversed, w);
  return cudaErrorLaunchFailure;
}

}  // namespace vuzodar::standin

namespace vuzodar::detail {

void record_atomic(const void* address, std::size_t bytes) {
  if (!standin::on_checked_run) return;
  auto& t = standin::local_atomics;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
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

}  // namespace vuzodar::detail
