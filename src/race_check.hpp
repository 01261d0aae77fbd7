// The race check of the host backend (private to the stand-in): a launch run
// in two orders of its logical threads from the same device memory, the two
// results compared byte by byte.
#pragma once

#include "rerirazi2/host_runtime.hpp"

#include <atomic>
#include <cstddef>
#include <vector>

namespace vuzodar::standin {

// 1: the check is on, 0: off, -1: not yet read from RERIRAZI2_RACECHECK.
// Process-wide: checked launches take every device allocation of the
// process, so they cannot be confined to one host thread.
extern std::atomic<int> race_check_state;
bool race_check_from_environment();

// One relaxed load once the environment has been read.
inline bool race_check_enabled() {
  const int s = race_check_state.load(std::memory_order_relaxed);
  return s > 0 || (s < 0 && race_check_from_environment());
}

// A live device allocation as the check sees it.
struct device_block {
  unsigned char* base;
  std::size_t bytes;  // as requested
  const void* site;   // the return address of the cudaMalloc call, or NULL
};

// Every live allocation, in increasing address order (host_runtime.cpp).
std::vector<device_block> live_blocks();

// A whole launch that passed the launcher's checks: run(arg) runs it in the
// order that the calling thread's settings give (the usual order, reverse
// under set_reverse_order, the replay below) and returns its error.
using whole_launch_fn = cudaError_t (*)(void* arg);

// Runs a launch under the race check; the launch's error
// (cudaErrorLaunchFailure when the two orders differ).
cudaError_t run_checked(const char* kernel, dim3 grid, dim3 block, whole_launch_fn run, void* arg);

// run_launch's ranges (grid-stride bodies, the library's own kernels) under
// the race check.
cudaError_t run_ranges_checked(const char* kernel, dim3 grid, dim3 block, long long threads, long long work,
                               range_fn run, void* ctx);

// The check's replay of a launch, one logical thread at a time in the usual
// order, while it watches one address. While `fn` is set on a host thread,
// its launches run there alone and as fibers, and the executor calls
// fn(arg) at every switch away from a fiber, with blockIdx and threadIdx
// still those of the fiber's logical thread.
struct replay_watch {
  void (*fn)(void*) = nullptr;
  void* arg = nullptr;
};
extern thread_local replay_watch current_replay;
inline bool replaying() { return current_replay.fn != nullptr; }
inline void watch_switch() {
  if (current_replay.fn != nullptr) current_replay.fn(current_replay.arg);
}

// Held by the runtime calls that read, write, make or release device memory
// while the check is on, so that none runs on another host thread while a
// checked launch saves and restores device memory. Free on the CPU threads
// of a checked launch itself, and when the check is off.
class device_memory_gate {
 public:
  device_memory_gate();
  ~device_memory_gate();
  device_memory_gate(const device_memory_gate&) = delete;
  device_memory_gate& operator=(const device_memory_gate&) = delete;

 private:
  bool held_;
};

}  // namespace vuzodar::standin
