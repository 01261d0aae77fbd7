// How many CPU threads a launch can really have (host backend only).
//
// GNU OpenMP ends the whole process ("Thread creation failed") when it cannot
// start a thread of a team, for instance under an address-space limit that
// leaves no room for the threads' stacks. So before the calling thread asks
// for a team larger than the one it was last given, the team's other threads
// are started here, each with the stack OpenMP would give it, and held until
// all have been tried; then they are released and joined, and the team is cut
// to what could be started. OpenMP keeps the threads of a thread's last team
// and reuses them, so a team no larger than that needs no probe; launches ask
// for the same team every time, so the probe runs once unless memory is short.
//
// What is left is a race: memory taken between the probe and the moment
// OpenMP starts its threads (by another thread of the process, or by OpenMP's
// own bookkeeping), or a team that was granted but never formed (a launch too
// small to run in parallel), can still leave OpenMP less room than the probe
// found. The probe makes that window short, it cannot close it.
#include "cpu_threads.hpp"

#if defined(_OPENMP)
#include <pthread.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#endif

namespace vuzodar::standin {

#if defined(_OPENMP)

namespace {

// A stack size in OpenMP's syntax: a positive number with an optional unit
// B, K, M or G (kilobytes when none), blanks around either allowed.
std::optional<std::size_t> parse_stack_size(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(p, &end, 10);
  p = end;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  unsigned shift = 10;
  switch (std::toupper(static_cast<unsigned char>(*p))) {
    case 'B':
      shift = 0;
      ++p;
      break;
    case 'K':
      shift = 10;
      ++p;
      break;
    case 'M':
      shift = 20;
      ++p;
      break;
    case 'G':
      shift = 30;
      ++p;
      break;
    default: break;
  }
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p != '\0' || value == 0 || value > (~0ull >> shift)) return std::nullopt;
  return static_cast<std::size_t>(value << shift);
}

// The stack size OpenMP gives the threads it starts, as it reads it from the
// environment; none when it keeps the system's default.
std::optional<std::size_t> openmp_stack_size() {
  if (const auto size = parse_stack_size(std::getenv("OMP_STACKSIZE"))) return size;
  return parse_stack_size(std::getenv("GOMP_STACKSIZE"));
}

// Starts up to `count` threads, all held until the last has been tried, and
// returns how many started; every one of them is joined before it returns.
// Its table comes from malloc, not operator new, and it throws nothing.
int threads_that_start(int count) {
  const std::unique_ptr<pthread_t, decltype(&std::free)> started(
      static_cast<pthread_t*>(std::malloc(static_cast<std::size_t>(count) * sizeof(pthread_t))), &std::free);
  pthread_attr_t attr;
  if (started == nullptr || pthread_attr_init(&attr) != 0) return 0;
  if (const auto size = openmp_stack_size()) pthread_attr_setstacksize(&attr, *size);

  static std::mutex probing;  // one probe at a time
  static std::mutex gate;     // closed while the threads are started
  const std::lock_guard<std::mutex> one_probe(probing);
  std::unique_lock<std::mutex> closed(gate);
  const auto wait_at_gate = [](void*) -> void* {
    const std::lock_guard<std::mutex> passed(gate);
    return nullptr;
  };
  int n = 0;
  while (n < count && pthread_create(&started.get()[n], &attr, +wait_at_gate, nullptr) == 0) ++n;
  pthread_attr_destroy(&attr);
  closed.unlock();
  for (int i = 0; i < n; ++i) pthread_join(started.get()[i], nullptr);
  return n;
}

}  // namespace

int usable_cpu_threads(int wanted) {
  // The team last granted to the calling thread: OpenMP holds its threads.
  thread_local int granted = 1;
  if (wanted <= 1) return 1;
  if (wanted > granted)
    granted = 1 + threads_that_start(wanted - 1);
  else
    granted = wanted;
  return granted;
}

#else

int usable_cpu_threads(int wanted) { return wanted < 1 ? 1 : wanted; }

#endif

}  // namespace vuzodar::standin
