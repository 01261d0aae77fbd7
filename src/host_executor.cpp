// The host backend's executor: plain ranges, fibers, barriers and warp
// functions (host backend only). How kernels run is described in
// rerirazi2/detail/host_executor.hpp.
#include "rerirazi2/platform.hpp"

#include "cpu_threads.hpp"
#include "launch_steps.hpp"
#include "race_check.hpp"
#include "standin_explain.hpp"

#include <boost/context/detail/fcontext.hpp>

#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(_OPENMP)
#include <omp.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define RERIRAZI2_EXEC_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define RERIRAZI2_EXEC_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RERIRAZI2_EXEC_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define RERIRAZI2_EXEC_TSAN 1
#endif
#endif
#if defined(RERIRAZI2_EXEC_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(RERIRAZI2_EXEC_TSAN)
#include <sanitizer/tsan_interface.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>
#define RERIRAZI2_EXEC_VALGRIND 1
#endif
#endif

namespace vuzodar::detail {
namespace {

// The context switch: Boost.Context's fcontext, which saves the callee-saved
// registers, the stack pointer and the floating-point control words.
namespace fctx = boost::context::detail;

constexpr std::size_t default_stack_bytes = std::size_t{64} << 10;
constexpr std::size_t least_stack_bytes = std::size_t{16} << 10;
// A plain range runs kernels that may never have seen a fiber, with locals
// as large as a CPU thread's own stack allows: its stack is as large as a
// usual thread stack, or the fiber stack size if that is larger (pages are
// only committed where they are touched).
constexpr std::size_t plain_stack_bytes = std::size_t{8} << 20;
// Below each stack; a frame larger than this can step over it.
constexpr std::size_t guard_bytes = std::size_t{16} << 10;

// The executor's bookkeeping grows on a CPU thread's first launches and is
// reused after: it takes its memory from malloc, so that operator new (which
// programs and their tests may replace to count or fail) sees the same
// allocations of a routine at every call, the first included.
template <typename T>
struct malloc_allocator {
  using value_type = T;
  malloc_allocator() = default;
  template <typename U>
  malloc_allocator(const malloc_allocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    // sizeof(T) is a multiple of alignof(T), as aligned_alloc needs.
    void* p = alignof(T) > alignof(std::max_align_t) ? std::aligned_alloc(alignof(T), n * sizeof(T))
                                                     : std::malloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  friend bool operator==(const malloc_allocator&, const malloc_allocator&) { return true; }
  friend bool operator!=(const malloc_allocator&, const malloc_allocator&) { return false; }
};
template <typename T>
using plain_vector = std::vector<T, malloc_allocator<T>>;

std::size_t page_size() {
  static const std::size_t p = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return p;
}

std::size_t rounded_stack(std::size_t bytes) {
  const std::size_t p = page_size();
  bytes = std::max(bytes, least_stack_bytes);
  return (bytes + p - 1) / p * p;
}

// RERIRAZI2_FIBER_STACK: bytes, or with a K or M suffix.
std::size_t stack_from_environment() {
  const char* v = std::getenv("RERIRAZI2_FIBER_STACK");
  if (v == nullptr || *v == '\0') return default_stack_bytes;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  unsigned long long scale = 1;
  if (*end == 'K' || *end == 'k')
    scale = 1ull << 10, ++end;
  else if (*end == 'M' || *end == 'm')
    scale = 1ull << 20, ++end;
  if (*end != '\0' || n == 0 || n > (1ull << 30) / scale) {
    standin::explain(
        "RERIRAZI2_FIBER_STACK=%s is not a size such as 65536, 64K or 1M; fiber stacks keep %zu bytes", v,
        default_stack_bytes);
    return default_stack_bytes;
  }
  return rounded_stack(static_cast<std::size_t>(n * scale));
}

std::atomic<std::size_t>& stack_setting() {
  static std::atomic<std::size_t> bytes{stack_from_environment()};
  return bytes;
}

bool fibers_forced() {
  static const bool forced = [] {
    const char* v = std::getenv("RERIRAZI2_FIBERS");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return forced;
}

thread_local bool reverse_launches = false;
thread_local bool serial_only = false;

// One fiber stack: a guard region, then the usable bytes. Only a stack
// whose fiber was abandoned mid-run (a failed launch) can hold stale
// sanitizer state, so only such a stack is cleaned before its next use.
struct fiber_stack {
  char* mapping = nullptr;
  std::size_t bytes = 0;
  bool abandoned = false;
  std::size_t colour = 0;  // bytes left unused at the top, see map_stack
  unsigned valgrind_id = 0;
  void* tsan_fiber = nullptr;

  char* bottom() const { return mapping + guard_bytes; }
  char* top() const { return bottom() + bytes; }
  // Where a fiber starts: stacks are equal mappings, so their tops would
  // share one offset in a page and compete for the same cache sets at
  // every switch; each starts a different number of cache lines lower.
  char* start() const { return top() - colour; }
  std::size_t usable() const { return bytes - colour; }
  bool in_guard(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return c >= mapping && c < bottom();
  }
};

fiber_stack* map_stack(std::size_t bytes) {
  void* m = mmap(nullptr, bytes + guard_bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  if (mprotect(m, guard_bytes, PROT_NONE) != 0) {
    munmap(m, bytes + guard_bytes);
    return nullptr;
  }
  void* record = std::malloc(sizeof(fiber_stack));
  if (record == nullptr) {
    munmap(m, bytes + guard_bytes);
    return nullptr;
  }
  auto* s = new (record) fiber_stack;
  s->mapping = static_cast<char*>(m);
  s->bytes = bytes;
  thread_local std::size_t next_colour = 0;
  s->colour = next_colour;
  next_colour = (next_colour + 64 * 5) % (64 * 64 * 2);
#if defined(RERIRAZI2_EXEC_VALGRIND)
  s->valgrind_id = VALGRIND_STACK_REGISTER(s->bottom(), s->top());
#endif
#if defined(RERIRAZI2_EXEC_ASAN)
  // Fresh pages can lie where memory that AddressSanitizer poisoned was
  // unmapped before; its shadow is not cleared by the mapping.
  ASAN_UNPOISON_MEMORY_REGION(s->bottom(), s->bytes);
#endif
#if defined(RERIRAZI2_EXEC_TSAN)
  s->tsan_fiber = __tsan_create_fiber(0);
#endif
  return s;
}

void unmap_stack(fiber_stack* s) {
#if defined(RERIRAZI2_EXEC_VALGRIND)
  VALGRIND_STACK_DEREGISTER(s->valgrind_id);
#endif
#if defined(RERIRAZI2_EXEC_TSAN)
  __tsan_destroy_fiber(s->tsan_fiber);
#endif
#if defined(RERIRAZI2_EXEC_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(s->bottom(), s->bytes);
#endif
  munmap(s->mapping, s->bytes + guard_bytes);
  s->~fiber_stack();
  std::free(s);
}

// A CPU thread's stacks for reuse, last given first taken (its pages are
// the ones most likely still in cache).
class stack_pool {
 public:
  stack_pool() = default;
  stack_pool(const stack_pool&) = delete;
  stack_pool& operator=(const stack_pool&) = delete;
  ~stack_pool() {
    for (fiber_stack* s : free_) unmap_stack(s);
  }

  // A stack of the current size, or NULL when no memory can be mapped.
  fiber_stack* take() { return take(stack_setting().load(std::memory_order_relaxed)); }

  // A stack of `bytes`, of this pool or fresh.
  fiber_stack* take(std::size_t bytes) {
    while (!free_.empty()) {
      fiber_stack* s = free_.back();
      free_.pop_back();
      if (s->bytes == bytes) return clean(s);
      unmap_stack(s);
    }
    return map_stack(bytes);
  }

  void give(fiber_stack* s, bool abandoned) {
    s->abandoned = abandoned;
    try {
      free_.push_back(s);
    } catch (const std::bad_alloc&) {
      unmap_stack(s);
    }
  }

 private:
  static fiber_stack* clean(fiber_stack* s) {
    if (!s->abandoned) return s;
    s->abandoned = false;
#if defined(RERIRAZI2_EXEC_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(s->bottom(), s->bytes);
#endif
#if defined(RERIRAZI2_EXEC_TSAN)
    __tsan_destroy_fiber(s->tsan_fiber);
    s->tsan_fiber = __tsan_create_fiber(0);
#endif
    return s;
  }
  plain_vector<fiber_stack*> free_;
};

// What a launch's CPU threads share.
struct launch_state {
  const kernel_launch* k;
  launch_site* site;
  sync_mode mode;
  bool reverse;
  bool watched;  // the race check's replay watches every switch
  long long per_block, blocks, first_block;
  std::atomic<bool> failed{false};
  std::atomic<bool> reported{false};
};

enum class wait_state : unsigned char { ready, barrier, warp, active, done };

// One logical thread of a fiber block, in one cache line: a switch reads
// the next lane's state, context, stack and index from it.
struct alignas(64) lane {
  fctx::fcontext_t context;
  fiber_stack* stack;
  uint3 index;
  wait_state state;
  unsigned char width;  // checked to be a power of two up to 32 when set
  warp_kind op;
  barrier_kind barrier;
  int arg;
  unsigned mask;
  std::uint64_t value, result;
};
static_assert(sizeof(lane) == 64, "a lane fills one cache line");

// The block that a CPU thread runs as fibers.
struct block_run {
  plain_vector<lane> lanes;
  int live = 0;
  int at_barrier = 0;
  int at_warp = 0;    // lanes waiting at warp functions
  int at_active = 0;  // lanes waiting at __activemask()
  int current = -1;
  bool synced = false;
  bool failed = false;
  bool active = false;
};

// A dynamic shared memory buffer, reused across blocks and launches.
struct shared_buffer {
  void* data = nullptr;
  std::size_t capacity = 0;
  ~shared_buffer() { std::free(data); }
  bool fit(std::size_t bytes) {
    if (bytes > capacity) {
      const std::size_t want = (bytes + 63) / 64 * 64;
      void* p = std::aligned_alloc(64, want);
      if (p == nullptr) return false;
      std::free(data);
      data = p;
      capacity = want;
    }
#if defined(RERIRAZI2_EXEC_ASAN)
    if (data != nullptr) {
      ASAN_UNPOISON_MEMORY_REGION(data, bytes);
      ASAN_POISON_MEMORY_REGION(static_cast<char*>(data) + bytes, capacity - bytes);
    }
#endif
    return true;
  }
};

bool catches_overflows();

// Everything a CPU thread keeps for the executor.
struct cpu_state {
  stack_pool pool;        // fiber stacks
  stack_pool plain_pool;  // the stack of plain ranges
  block_run block;
  shared_buffer shared;
  launch_state* running = nullptr;  // the launch whose kernel this thread runs
  fiber_stack* on_stack = nullptr;  // the fiber stack it runs on, if any
  fiber_stack* retired = nullptr;   // a stack just left for good
  fctx::fcontext_t home = nullptr;  // where fibers switch back to
  bool in_plain = false;
  bool plain_abandoned = false;
  long long plain_first = 0, plain_last = 0;
#if defined(RERIRAZI2_EXEC_ASAN)
  const void* home_bottom = nullptr;
  std::size_t home_size = 0;
#endif
#if defined(RERIRAZI2_EXEC_TSAN)
  void* home_fiber = __tsan_get_current_fiber();
#endif
  void* alternate = nullptr;

  cpu_state() {
#if defined(RERIRAZI2_EXEC_ASAN)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* low = nullptr;
      std::size_t size = 0;
      pthread_attr_getstack(&attr, &low, &size);
      home_bottom = low;
      home_size = size;
      pthread_attr_destroy(&attr);
    }
#endif
    if (!catches_overflows()) return;
    constexpr std::size_t alt_bytes = 64 << 10;
    void* m = mmap(nullptr, alt_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = m;
    ss.ss_size = alt_bytes;
    if (sigaltstack(&ss, nullptr) != 0) {
      munmap(m, alt_bytes);
      return;
    }
    alternate = m;
  }
  ~cpu_state() {
    if (alternate == nullptr) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(alternate, 64 << 10);
  }
};

thread_local cpu_state* this_cpu_state = nullptr;

// The state is built in thread-local storage by hand and torn down by a
// thread-specific key's destructor: for a thread_local object with a
// destructor glibc registers that destructor at first use, and ends the
// process when host memory for the registration has run out. Without the
// key (no memory for it either) the state is left to the process's exit.
void tear_down(void* state) { static_cast<cpu_state*>(state)->~cpu_state(); }

cpu_state& first_use() {
  alignas(cpu_state) thread_local unsigned char storage[sizeof(cpu_state)];
  static pthread_key_t key;
  static const bool keyed = pthread_key_create(&key, &tear_down) == 0;
  cpu_state* state = new (storage) cpu_state;
  if (keyed) pthread_setspecific(key, state);
  this_cpu_state = state;
  return *state;
}

// Called at every switch: the plain pointer is one load after first use.
inline cpu_state& cpu() {
  cpu_state* c = this_cpu_state;
  return c != nullptr ? *c : first_use();
}

// The steps of a barrier are expanded into it (always_inline): a barrier is
// one function around one switch.
//
// The switches, annotated for the sanitizers: every switch tells
// AddressSanitizer which stack comes next and ThreadSanitizer which fiber.
// A switch hands the side it goes to the slot where that side stores the
// context just left, or NULL when the context left is done for good; a
// fiber stack left for good is handed back to the pool on arrival, once
// nothing runs on it.
__attribute__((always_inline)) inline void arrive(cpu_state& c, fctx::transfer_t t, void* fake) {
#if defined(RERIRAZI2_EXEC_ASAN)
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  (void)fake;
  if (t.data != nullptr) *static_cast<fctx::fcontext_t*>(t.data) = t.fctx;
  if (c.retired != nullptr) {
    c.pool.give(c.retired, false);
    c.retired = nullptr;
  }
}

// Switches to `target`, which runs on s (NULL: home, the CPU thread's own
// stack); the current context goes to *slot. Returns when switched back.
__attribute__((always_inline)) inline void jump_to(cpu_state& c, fctx::fcontext_t target, fiber_stack* s,
                                                   fctx::fcontext_t* slot) {
  void* fake = nullptr;
#if defined(RERIRAZI2_EXEC_ASAN)
  if (s != nullptr)
    __sanitizer_start_switch_fiber(slot != nullptr ? &fake : nullptr, s->bottom(), s->bytes);
  else
    __sanitizer_start_switch_fiber(slot != nullptr ? &fake : nullptr, c.home_bottom, c.home_size);
#endif
#if defined(RERIRAZI2_EXEC_TSAN)
  __tsan_switch_to_fiber(s != nullptr ? s->tsan_fiber : c.home_fiber, 0);
#endif
  c.on_stack = s;
  arrive(c, fctx::jump_fcontext(target, slot), fake);
}

// --- names and messages ---------------------------------------------------

std::string demangled(const char* mangled) {
  int status = 0;
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string s = status == 0 && d != nullptr ? d : mangled;
  std::free(d);
  return s;
}

std::string kernel_name(const kernel_launch& k) {
  if (k.name != nullptr) return k.name;
  if (k.pretty != nullptr) {
    const std::string p = k.pretty;
    const std::size_t at = p.find("Kernel = ");
    if (at != std::string::npos) {
      std::size_t from = at + 9;
      if (from < p.size() && p[from] == '&') ++from;
      const std::size_t to = p.find_first_of("];", from);
      return p.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
  }
  Dl_info info{};
  if (k.address != nullptr && dladdr(k.address, &info) != 0 && info.dli_sname != nullptr &&
      info.dli_saddr == k.address) {
    std::string s = demangled(info.dli_sname);
    const std::size_t paren = s.find('(');
    return paren == std::string::npos ? s : s.substr(0, paren);
  }
  char text[48];
  std::snprintf(text, sizeof text, "at %p", k.address);
  return text;
}

// The name for a message, which only a launch that fails needs.
std::string printable_name(const kernel_launch& k) {
  try {
    return kernel_name(k);
  } catch (const std::bad_alloc&) {
    return "?";
  }
}

// The launch's one line on standard error: the first failure explains it.
void report(launch_state& l, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(launch_state& l, const char* format, ...) {
  l.failed.store(true, std::memory_order_relaxed);
  if (l.reported.exchange(true)) return;
  char what[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  standin::explain("kernel %s: %s", printable_name(*l.k).c_str(), what);
}

std::string where(const lane& t) {
  char text[96];
  std::snprintf(text, sizeof text, "block (%u, %u, %u), thread (%u, %u, %u)", blockIdx.x, blockIdx.y,
                blockIdx.z, t.index.x, t.index.y, t.index.z);
  return text;
}

// --- the stack overflow catcher ---------------------------------------------

#if !defined(RERIRAZI2_EXEC_ASAN) && !defined(RERIRAZI2_EXEC_TSAN)
struct sigaction previous_segv {};

void append(char*& at, const char* end, const char* text) {
  while (*text != '\0' && at < end) *at++ = *text++;
}

// On the alternate stack: a fault in the guard of the fiber stack in use is
// an overflow, said in one line before the default action ends the process.
// Only async-signal-safe calls here.
void on_segv(int sig, siginfo_t* info, void* context) {
  cpu_state* c = this_cpu_state;
  if (c != nullptr && c->on_stack != nullptr && c->on_stack->in_guard(info->si_addr)) {
    char line[512];
    char* at = line;
    const char* end = line + sizeof line - 1;
    append(at, end, "rerirazi2: kernel ");
    const kernel_launch* k = c->running != nullptr ? c->running->k : nullptr;
    if (k != nullptr && k->name != nullptr) {
      append(at, end, k->name);
    } else if (k != nullptr && k->pretty != nullptr) {
      const char* from = std::strstr(k->pretty, "Kernel = ");
      from = from != nullptr ? from + 9 : k->pretty;
      if (*from == '&') ++from;
      while (*from != '\0' && *from != ']' && *from != ';' && at < end) *at++ = *from++;
    } else {
      append(at, end, "?");
    }
    append(at, end,
           " overflowed its fiber stack; raise RERIRAZI2_FIBER_STACK (bytes, K or M) or call "
           "vuzodar::standin::set_fiber_stack_size\n");
    const ssize_t written = write(STDERR_FILENO, line, static_cast<std::size_t>(at - line));
    (void)written;
  }
  (void)sig;
  (void)context;
  sigaction(SIGSEGV, &previous_segv, nullptr);  // the fault repeats and takes its previous course
}
#endif

// The sanitizers own SIGSEGV and report overflows themselves.
bool catches_overflows() {
#if defined(RERIRAZI2_EXEC_ASAN) || defined(RERIRAZI2_EXEC_TSAN)
  return false;
#else
  static const bool installed = [] {
    struct sigaction a {};
    a.sa_sigaction = &on_segv;
    a.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    return sigaction(SIGSEGV, &a, &previous_segv) == 0;
  }();
  return installed;
#endif
}

// --- plain ranges -----------------------------------------------------------

void plain_main(fctx::transfer_t t) {
  cpu_state& c = cpu();
  arrive(c, t, nullptr);
  const kernel_launch& k = *c.running->k;
  (c.running->reverse ? k.run_range_reversed : k.run_range)(k.context, c.plain_first, c.plain_last);
  jump_to(c, c.home, nullptr, nullptr);
}

// Runs [first, last) as a plain loop on a fiber stack, which a barrier
// reached in it abandons.
void run_plain(cpu_state& c, launch_state& l, long long first, long long last) {
  const std::size_t bytes = std::max(plain_stack_bytes, stack_setting().load(std::memory_order_relaxed));
  fiber_stack* s = c.plain_pool.take(bytes);
  if (s == nullptr) {
    report(l, "no memory for a stack of %zu bytes", bytes);
    return;
  }
  c.plain_first = first;
  c.plain_last = last;
  c.in_plain = true;
  c.plain_abandoned = false;
  jump_to(c, fctx::make_fcontext(s->start(), s->usable(), &plain_main), s, &c.home);
  c.in_plain = false;
  c.plain_pool.give(s, c.plain_abandoned);
}

// --- fiber blocks -------------------------------------------------------------

// The next lane of this round that is ready, in the launch's order, or -1.
__attribute__((always_inline)) inline int next_ready(const block_run& b, int after, bool reverse) {
  const int n = static_cast<int>(b.lanes.size());
  if (reverse) {
    for (int i = after - 1; i >= 0; --i)
      if (b.lanes[static_cast<std::size_t>(i)].state == wait_state::ready) return i;
  } else {
    for (int i = after + 1; i < n; ++i)
      if (b.lanes[static_cast<std::size_t>(i)].state == wait_state::ready) return i;
  }
  return -1;
}

// A block's fibers together touch more stack than the first-level cache
// holds: the registers that the lane after `next` saved at the top of its
// stack, and the frames above them that its switch returns through, are
// fetched while `next` runs.
__attribute__((always_inline)) inline void prefetch_after(const block_run& b, int next, bool reverse) {
  const int after = reverse ? next - 1 : next + 1;
  if (after < 0 || after >= static_cast<int>(b.lanes.size())) return;
  const char* saved = static_cast<const char*>(b.lanes[static_cast<std::size_t>(after)].context);
  if (saved == nullptr) return;
  for (int line = 0; line < 4; ++line) __builtin_prefetch(saved + 64 * line);
}

void lane_main(fctx::transfer_t t);

// Leaves the current context (its slot: *slot, or NULL when it is done) for
// the next ready lane of the round, starting it if it has not started yet,
// or for home at the round's end or when the block failed. Fibers switch
// to one another directly: a barrier costs one switch per thread.
__attribute__((always_inline)) inline void switch_onwards(cpu_state& c, fctx::fcontext_t* slot) {
  block_run& b = c.block;
  launch_state& l = *c.running;
  if (l.watched) standin::watch_switch();
  const int next = b.failed ? -1 : next_ready(b, b.current, l.reverse);
  if (next >= 0) {
    lane& t = b.lanes[static_cast<std::size_t>(next)];
    prefetch_after(b, next, l.reverse);
    if (t.stack == nullptr) {
      t.stack = c.pool.take();
      if (t.stack == nullptr) {
        report(l, "no memory for a fiber stack of %zu bytes", stack_setting().load());
        b.failed = true;
        jump_to(c, c.home, nullptr, slot);
        return;
      }
      t.context = fctx::make_fcontext(t.stack->start(), t.stack->usable(), &lane_main);
    }
    b.current = next;
    threadIdx = t.index;
    jump_to(c, t.context, t.stack, slot);
    return;
  }
  jump_to(c, c.home, nullptr, slot);
}

void lane_main(fctx::transfer_t t) {
  cpu_state& c = cpu();
  arrive(c, t, nullptr);
  const kernel_launch& k = *c.running->k;
  k.run_one(k.context);
  lane& me = c.block.lanes[static_cast<std::size_t>(c.block.current)];
  me.state = wait_state::done;
  --c.block.live;
  c.retired = me.stack;
  me.stack = nullptr;
  switch_onwards(c, nullptr);
}

// Runs one round from home: the ready lanes in order, until the last of
// them switches home.
void run_round(cpu_state& c, launch_state& l) {
  block_run& b = c.block;
  b.current = l.reverse ? static_cast<int>(b.lanes.size()) : -1;
  if (next_ready(b, b.current, l.reverse) < 0) return;
  switch_onwards(c, &c.home);
}

unsigned lane_bit(int lane) { return 1u << lane; }

// Completes the warp functions whose lanes have all arrived; fails the block
// on masks that cannot complete. Returns whether any completed.
bool complete_warp_functions(launch_state& l, block_run& b) {
  bool progress = false;
  const int n = static_cast<int>(b.lanes.size());
  for (int base = 0; base < n && !b.failed; base += 32) {
    const int width_here = std::min(32, n - base);
    const unsigned present = width_here == 32 ? ~0u : (1u << width_here) - 1;
    for (int i = 0; i < width_here && !b.failed; ++i) {
      lane& t = b.lanes[static_cast<std::size_t>(base + i)];
      if (t.state != wait_state::warp) continue;
      const unsigned m = t.mask & present;
      bool complete = true;
      for (int j = 0; j < width_here; ++j) {
        if ((m & lane_bit(j)) == 0) continue;
        const lane& o = b.lanes[static_cast<std::size_t>(base + j)];
        if (o.state == wait_state::done) {
          report(l, "%s: warp mask 0x%08x names lane %d, which has returned", where(t).c_str(), t.mask, j);
          b.failed = true;
          break;
        }
        if (o.state == wait_state::warp && (o.op != t.op || (o.mask & present) != m)) {
          report(l,
                 "%s: lanes %d and %d of a warp wait at different warp functions or masks (0x%08x, 0x%08x)",
                 where(t).c_str(), i, j, t.mask, o.mask);
          b.failed = true;
          break;
        }
        if (o.state != wait_state::warp) complete = false;
      }
      if (b.failed || !complete) continue;
      for (int j = 0; j < width_here; ++j) {
        if ((m & lane_bit(j)) == 0) continue;
        lane& o = b.lanes[static_cast<std::size_t>(base + j)];
        const auto value_of = [&](int src) { return b.lanes[static_cast<std::size_t>(base + src)].value; };
        const int w = o.width, seg = j & ~(w - 1), seg_end = seg | (w - 1);
        int src = j;
        switch (o.op) {
          case warp_kind::shfl: src = seg | (o.arg & (w - 1)); break;
          case warp_kind::shfl_up: src = (j & (w - 1)) >= o.arg ? j - o.arg : j; break;
          case warp_kind::shfl_down: src = (j & (w - 1)) + o.arg < w ? j + o.arg : j; break;
          case warp_kind::shfl_xor: {
            const unsigned x = static_cast<unsigned>(j) ^ static_cast<unsigned>(o.arg);
            src = x <= static_cast<unsigned>(seg_end) ? static_cast<int>(x) : j;
            break;
          }
          default: break;
        }
        std::uint64_t r = 0;
        switch (o.op) {
          case warp_kind::sync: break;
          case warp_kind::shfl:
          case warp_kind::shfl_up:
          case warp_kind::shfl_down:
          case warp_kind::shfl_xor: r = (m & lane_bit(src)) != 0 ? value_of(src) : o.value; break;
          case warp_kind::ballot:
          case warp_kind::any:
          case warp_kind::all: {
            unsigned votes = 0;
            for (int v = 0; v < width_here; ++v)
              if ((m & lane_bit(v)) != 0 && value_of(v) != 0) votes |= lane_bit(v);
            r = o.op == warp_kind::ballot ? votes : o.op == warp_kind::any ? votes != 0 : votes == m;
            break;
          }
          case warp_kind::match_any: {
            unsigned same = 0;
            for (int v = 0; v < width_here; ++v)
              if ((m & lane_bit(v)) != 0 && value_of(v) == o.value) same |= lane_bit(v);
            r = same;
            break;
          }
        }
        o.result = r;
      }
      for (int j = 0; j < width_here; ++j)
        if ((m & lane_bit(j)) != 0) {
          b.lanes[static_cast<std::size_t>(base + j)].state = wait_state::ready;
          --b.at_warp;
        }
      progress = true;
    }
  }
  return progress;
}

bool complete_active_masks(block_run& b) {
  bool progress = false;
  const int n = static_cast<int>(b.lanes.size());
  for (int base = 0; base < n; base += 32) {
    unsigned at = 0;
    for (int j = 0; j < 32 && base + j < n; ++j)
      if (b.lanes[static_cast<std::size_t>(base + j)].state == wait_state::active) at |= lane_bit(j);
    if (at == 0) continue;
    for (int j = 0; j < 32 && base + j < n; ++j) {
      lane& t = b.lanes[static_cast<std::size_t>(base + j)];
      if (t.state != wait_state::active) continue;
      t.result = at;
      t.state = wait_state::ready;
      --b.at_active;
    }
    progress = true;
  }
  return progress;
}

void release_barrier(block_run& b) {
  int count = 0;
  for (const lane& t : b.lanes)
    if (t.state == wait_state::barrier && t.value != 0) ++count;
  for (lane& t : b.lanes) {
    if (t.state != wait_state::barrier) continue;
    switch (t.barrier) {
      case barrier_kind::plain: t.result = 0; break;
      case barrier_kind::count: t.result = static_cast<std::uint64_t>(count); break;
      case barrier_kind::all: t.result = count == b.at_barrier; break;
      case barrier_kind::any: t.result = count > 0; break;
    }
    t.state = wait_state::ready;
  }
  b.at_barrier = 0;
}

void report_deadlock(launch_state& l, const block_run& b) {
  int warp_waiting = 0;
  for (const lane& t : b.lanes)
    if (t.state == wait_state::warp) ++warp_waiting;
  report(l,
         "block (%u, %u, %u) deadlocked: %d threads wait at __syncthreads() and %d at warp functions whose "
         "lanes "
         "can never all arrive",
         blockIdx.x, blockIdx.y, blockIdx.z, b.at_barrier, warp_waiting);
}

// Runs block `linear` of the launch as fibers on this CPU thread. Returns
// whether it reached any barrier or warp function.
bool run_block(cpu_state& c, launch_state& l, long long linear) {
  const launch_config& cfg = l.k->config;
  const long long gxy = static_cast<long long>(cfg.grid.x) * cfg.grid.y;
  blockIdx = uint3{static_cast<unsigned>(linear % cfg.grid.x),
                   static_cast<unsigned>(linear % gxy / cfg.grid.x), static_cast<unsigned>(linear / gxy)};
#if defined(RERIRAZI2_EXEC_VALGRIND)
  if (c.shared.data != nullptr) VALGRIND_MAKE_MEM_UNDEFINED(c.shared.data, cfg.shared_bytes);
#endif
  block_run& b = c.block;
  const int n = static_cast<int>(l.per_block);
  try {
    b.lanes.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    report(l, "no host memory for the states of %d threads", n);
    return false;
  }
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<unsigned>(i);
    b.lanes[static_cast<std::size_t>(i)] =
        lane{nullptr,
             nullptr,
             uint3{u % cfg.block.x, u / cfg.block.x % cfg.block.y, u / (cfg.block.x * cfg.block.y)},
             wait_state::ready,
             32,
             warp_kind::sync,
             barrier_kind::plain,
             0,
             0,
             0,
             0};
  }
  b.live = n;
  b.at_barrier = 0;
  b.at_warp = 0;
  b.at_active = 0;
  b.synced = false;
  b.failed = false;
  b.active = true;
  while (!b.failed) {
    run_round(c, l);
    if (b.failed || b.live == 0) break;
    if (b.at_warp > 0 && (complete_warp_functions(l, b) || b.failed)) continue;
    if (b.at_active > 0 && complete_active_masks(b)) continue;
    if (b.at_barrier == b.live) {
      release_barrier(b);
      continue;
    }
    report_deadlock(l, b);
    b.failed = true;
  }
  for (lane& t : b.lanes)
    if (t.stack != nullptr) {
      c.pool.give(t.stack, true);
      t.stack = nullptr;
    }
  b.active = false;
  if (b.failed) l.failed.store(true, std::memory_order_relaxed);
  return b.synced;
}

// --- the ranges of a launch -------------------------------------------------

void prepare(cpu_state& c, launch_state& l) {
  gridDim = l.k->config.grid;
  blockDim = l.k->config.block;
  if (!c.shared.fit(l.k->config.shared_bytes))
    report(l, "no memory for %zu bytes of dynamic shared memory", l.k->config.shared_bytes);
  dynamic_shared_base = c.shared.data;
#if defined(RERIRAZI2_EXEC_VALGRIND)
  if (c.shared.data != nullptr) VALGRIND_MAKE_MEM_UNDEFINED(c.shared.data, l.k->config.shared_bytes);
#endif
}

// A range of threads as blocks: a range runs the blocks that start in it.
void fiber_range(void* p, long long first, long long last) {
  launch_state& l = *static_cast<launch_state*>(p);
  cpu_state& c = cpu();
  c.running = &l;
  prepare(c, l);
  const long long b0 = l.first_block + (first + l.per_block - 1) / l.per_block;
  const long long b1 = l.first_block + (last + l.per_block - 1) / l.per_block;
  for (long long k = b0; k < b1 && !l.failed.load(std::memory_order_relaxed); ++k)
    run_block(c, l, l.reverse ? b0 + b1 - 1 - k : k);
  c.running = nullptr;
}

void plain_range(void* p, long long first, long long last) {
  launch_state& l = *static_cast<launch_state*>(p);
  cpu_state& c = cpu();
  c.running = &l;
  prepare(c, l);
  const long long offset = l.first_block * l.per_block;
  if (l.reverse) {
    // The mirrored range, walked from its top down: the CPU threads together
    // run the launch from its last logical thread to its first.
    const long long threads = (l.blocks - l.first_block) * l.per_block;
    const long long mirrored_first = threads - last;
    last = threads - first;
    first = mirrored_first;
  }
  if (!l.failed.load(std::memory_order_relaxed)) run_plain(c, l, offset + first, offset + last);
  c.running = nullptr;
}

std::mutex sites_lock;
using site_map =
    std::unordered_map<const void*, launch_site, std::hash<const void*>, std::equal_to<const void*>,
                       malloc_allocator<std::pair<const void* const, launch_site>>>;
// Never destroyed: launches from static destructors still find it.
site_map& sites_by_address() {
  static site_map* m = [] {
    void* p = std::malloc(sizeof(site_map));
    if (p == nullptr) throw std::bad_alloc();
    return new (p) site_map;
  }();
  return *m;
}

// Without host memory for a new entry a kernel gets a site that is always
// run as fibers, which is right for every kernel.
launch_site* site_at(const void* address) {
  static launch_site always_fibers{static_cast<int>(sync_mode::fibers)};
  std::lock_guard<std::mutex> guard(sites_lock);
  try {
    return &sites_by_address().try_emplace(address).first->second;
  } catch (const std::bad_alloc&) {
    return &always_fibers;
  }
}

// A barrier or warp function reached where no block runs as fibers: in a
// plain range it abandons the range; outside a kernel it is an error of the
// program, and does nothing.
__attribute__((noinline, cold)) void outside_fiber_block(cpu_state& c, const char* function) {
  if (c.in_plain && c.running != nullptr) {
    launch_state& l = *c.running;
    report(
        l,
        "%s reached in block (%u, %u, %u), thread (%u, %u, %u), which ran as a plain loop because the kernel "
        "reached no barrier before; this launch fails, and the kernel runs as fibers from its next launch",
        function, blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y, threadIdx.z);
    l.site->mode.store(static_cast<int>(sync_mode::fibers), std::memory_order_relaxed);
    c.plain_abandoned = true;
    jump_to(c, c.home, nullptr, nullptr);
  }
  standin::explain("%s called outside a kernel; it does nothing", function);
}

// The calling lane, or NULL (with the reason reported) when no block runs
// as fibers here.
__attribute__((always_inline)) inline lane* calling_lane(cpu_state& c, const char* const* names, int which) {
  if (__builtin_expect(!c.block.active, 0)) {
    outside_fiber_block(c, names[which]);
    return nullptr;
  }
  c.block.synced = true;
  return &c.block.lanes[static_cast<std::size_t>(c.block.current)];
}

// The calling lane waits in state s until the executor releases it.
__attribute__((always_inline)) inline std::uint64_t wait_in(cpu_state& c, lane& t, wait_state s) {
  t.state = s;
  if (s == wait_state::warp) ++c.block.at_warp;
  if (s == wait_state::active) ++c.block.at_active;
  switch_onwards(c, &t.context);
  return t.result;
}

}  // namespace

int block_barrier(barrier_kind kind, int predicate) {
  static const char* const names[] = {"__syncthreads()", "__syncthreads_count()", "__syncthreads_and()",
                                      "__syncthreads_or()"};
  cpu_state& c = cpu();
  lane* t = calling_lane(c, names, static_cast<int>(kind));
  if (t == nullptr) return 0;
  t->barrier = kind;
  t->value = predicate != 0;
  ++c.block.at_barrier;
  return static_cast<int>(wait_in(c, *t, wait_state::barrier));
}

std::uint64_t warp_function(warp_kind kind, unsigned mask, std::uint64_t value, int arg, int width) {
  static const char* const names[] = {"__syncwarp()",       "__shfl_sync()",     "__shfl_up_sync()",
                                      "__shfl_down_sync()", "__shfl_xor_sync()", "__ballot_sync()",
                                      "__any_sync()",       "__all_sync()",      "__match_any_sync()"};
  cpu_state& c = cpu();
  lane* t = calling_lane(c, names, static_cast<int>(kind));
  if (t == nullptr) return value;
  const int lane_in_warp = c.block.current % 32;
  const bool width_ok = width >= 1 && width <= 32 && (width & (width - 1)) == 0;
  if (!width_ok || (mask & lane_bit(lane_in_warp)) == 0) {
    if (!width_ok)
      report(*c.running, "%s: %s with width %d, which is not a power of two from 1 to 32", where(*t).c_str(),
             names[static_cast<int>(kind)], width);
    else
      report(*c.running, "%s: %s with mask 0x%08x, which leaves out the calling lane %d", where(*t).c_str(),
             names[static_cast<int>(kind)], mask, lane_in_warp);
    c.block.failed = true;
    wait_in(c, *t, wait_state::warp);  // never resumed: the block is abandoned
  }
  t->op = kind;
  t->mask = mask;
  t->value = value;
  t->arg = arg;
  t->width = static_cast<unsigned char>(width);
  return wait_in(c, *t, wait_state::warp);
}

unsigned active_mask() {
  static const char* const name[] = {"__activemask()"};
  cpu_state& c = cpu();
  lane* t = calling_lane(c, name, 0);
  if (t == nullptr) return 0;
  return static_cast<unsigned>(wait_in(c, *t, wait_state::active));
}

namespace {
cudaError_t run_in_mode(void* launch);
}  // namespace

void execute(const kernel_launch& k) {
  cpu_state& c = cpu();
  if (c.running != nullptr) {
    report(*c.running, "it launched %s, which the host backend refuses: kernels cannot launch kernels here",
           printable_name(k).c_str());
    standin::record_error(cudaErrorLaunchFailure);
    return;
  }
  const launch_config& cfg = k.config;
  if (standin::check_launch(cfg.grid, cfg.block, true) != cudaSuccess) return;
  if (const cudaError_t e = standin::check_stream(cfg.stream); e != cudaSuccess) {
    standin::record_error(e);
    return;
  }
  const std::size_t limit = standin::dynamic_shared_limit(k.address);
  if (cfg.shared_bytes > limit) {
    standin::explain(
        "launch of kernel %s refused: %zu bytes of dynamic shared memory, more than the %zu allowed",
        printable_name(k).c_str(), cfg.shared_bytes, limit);
    standin::record_error(cudaErrorInvalidValue);
    return;
  }
  // The launch is only read; the check's interface passes it untyped.
  void* const launch = const_cast<kernel_launch*>(&k);
  const cudaError_t e =
      standin::race_check_enabled()
          ? standin::run_checked(printable_name(k).c_str(), cfg.grid, cfg.block, &run_in_mode, launch)
          : run_in_mode(launch);
  if (e != cudaSuccess) standin::record_error(e);
}

namespace {

// Runs a launch that passed the checks, in its mode; the launch's error.
cudaError_t run_in_mode(void* launch) {
  const kernel_launch& k = *static_cast<const kernel_launch*>(launch);
  const launch_config& cfg = k.config;
  cpu_state& c = cpu();
  launch_state l;
  l.k = &k;
  l.site = k.site != nullptr ? k.site : site_at(k.address);
  l.reverse = reverse_launches;
  l.watched = standin::replaying();
  // The reverse order keeps plain loops for kernels known to reach no
  // barrier; one not yet known runs as fibers, which is right for any.
  const auto learnt = static_cast<sync_mode>(l.site->mode.load(std::memory_order_relaxed));
  l.mode = fibers_forced() || standin::replaying() || (l.reverse && learnt != sync_mode::plain)
               ? sync_mode::fibers
               : learnt;
  l.per_block = static_cast<long long>(cfg.block.x) * cfg.block.y * cfg.block.z;
  l.blocks = static_cast<long long>(cfg.grid.x) * cfg.grid.y * cfg.grid.z;
  l.first_block = 0;
  if (l.mode == sync_mode::unknown) {
    // The first block tells: it runs as fibers here, and the rest of the
    // launch in the mode it shows.
    c.running = &l;
    prepare(c, l);
    const bool synced = run_block(c, l, 0);
    c.running = nullptr;
    l.mode = synced ? sync_mode::fibers : sync_mode::plain;
    int expected = static_cast<int>(sync_mode::unknown);
    l.site->mode.compare_exchange_strong(expected, static_cast<int>(l.mode));
    l.first_block = 1;
  }
  const long long threads = (l.blocks - l.first_block) * l.per_block;
  if (threads > 0 && !l.failed.load()) {
    const long long work = l.per_block <= 1024 && threads <= INT_MAX ? threads * 256 : 0;
    // Fibers in reverse run on the calling thread alone, so that the
    // blocks run in exactly reverse order.
    const int cpu = l.reverse && l.mode == sync_mode::fibers ? 1 : standin::launch_cpu_threads();
    standin::run_ranges_on(cpu, threads, work, l.mode == sync_mode::fibers ? &fiber_range : &plain_range, &l);
  }
  return l.failed.load() ? cudaErrorLaunchFailure : cudaSuccess;
}

}  // namespace

}  // namespace vuzodar::detail

namespace vuzodar::standin {

std::size_t fiber_stack_size() { return detail::stack_setting().load(std::memory_order_relaxed); }

void set_fiber_stack_size(std::size_t bytes) {
  detail::stack_setting().store(bytes == 0 ? detail::stack_from_environment() : detail::rounded_stack(bytes),
                                std::memory_order_relaxed);
}

void set_reverse_order(bool reverse) { detail::reverse_launches = reverse; }
bool reverse_order() { return detail::reverse_launches; }
void set_serial_launches(bool serial) { detail::serial_only = serial; }
bool serial_launches() { return detail::serial_only; }

int launch_cpu_threads() {
  return detail::serial_only || replaying() ? 1 : usable_cpu_threads(cpu_threads());
}

void run_ranges(long long threads, long long work, range_fn run, void* ctx) {
  run_ranges_on(detail::reverse_launches ? 1 : launch_cpu_threads(), threads, work, run, ctx);
}

void run_ranges_on(int cpu, long long threads, long long work, range_fn run, void* ctx) {
  // Below this much work a parallel region costs more than it saves.
  constexpr long long parallel_work = 1 << 14;
  if (cpu <= 1 || work < parallel_work || threads == 1) {
    run(ctx, 0, threads);
    return;
  }
#if defined(_OPENMP)
#pragma omp parallel num_threads(cpu)
  {
    const long long t = omp_get_thread_num();
    const long long n = omp_get_num_threads();
    const long long first = threads * t / n;
    const long long last = threads * (t + 1) / n;
    if (first < last) run(ctx, first, last);
  }
#endif
}

}  // namespace vuzodar::standin
