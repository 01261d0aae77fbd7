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
  std::size_t bytes;     // as requested
  const void* site;      // the return address of the cudaMalloc call, or NULL
};

// Every live allocation, in increasing address order (host_runtime.cpp).
std::vector<device_block> live_blocks();

// Runs the ranges of a launch in the usual order: on CPU threads, or on the
// calling thread when it is small (host_runtime.cpp).
void run_ranges(range_fn run, void* ctx, long long total, long long work);

// Runs a launch that passed the launcher's checks under the race check; the
// launch's error (cudaErrorLaunchFailure when the two orders differ).
cudaError_t run_checked(const char* kernel, dim3 grid, dim3 block, long long work, range_fn run, void* ctx);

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
