// The host-allocation sweep: every routine of the fault sweep with its k-th
// host allocation (operator new, throwing and non-throwing forms) made to fail
// for every k. Nothing may throw; a failure in the library's own code gives the
// routine's documented failure (its line and empty result, or its negative
// code); and nothing is left behind, on the device or on the host. A failure
// inside the runtime stand-in is that runtime call failing with
// cudaErrorMemoryAllocation, checked as the runtime sweep checks a fault of
// that call.
//
// This executable replaces the global operator new and delete, so it is a
// program of its own. It is not built under AddressSanitizer or
// ThreadSanitizer: their runtimes define operator new and delete themselves
// to watch every block, and a replacement would take the blocks out of their
// sight (and its delete would meet blocks of theirs).
#include <array>
#include <cstdlib>
#include <new>

#include "standin/fault_sweep_routines.hpp"

namespace {

// The failing allocation: armed on one thread only, counted down by every
// operator new of that thread. Blocks allocated while armed are tracked until
// they are deleted, in a fixed table (the tracker must not allocate).
struct host_faults {
  bool armed = false;
  long countdown = 0;   // 0: count only
  long made = 0;        // allocations seen while armed
  bool failed = false;  // the countdown reached its allocation
  std::array<long, static_cast<std::size_t>(call::any) + 1> calls_at_failure{};  // by kind
  static constexpr int tracked_max = 8192;
  void* tracked[tracked_max];
  int tracked_count = 0;
  bool tracking_overflowed = false;
};

thread_local host_faults faults;

void* allocate(std::size_t bytes) {
  if (faults.armed) {
    ++faults.made;
    if (faults.countdown > 0 && --faults.countdown == 0) {
      faults.failed = true;
      for (std::size_t k = 0; k < faults.calls_at_failure.size(); ++k)
        faults.calls_at_failure[k] = standin::calls(static_cast<call>(k));
      return nullptr;
    }
  }
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr && faults.armed) {
    if (faults.tracked_count < host_faults::tracked_max)
      faults.tracked[faults.tracked_count++] = p;
    else
      faults.tracking_overflowed = true;
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  for (int k = faults.tracked_count - 1; k >= 0; --k) {
    if (faults.tracked[k] != p) continue;
    faults.tracked[k] = faults.tracked[--faults.tracked_count];
    break;
  }
  std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes) {
  void* p = allocate(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

// Runs r with its k-th host allocation failing (k = 0: none); returns what it
// printed and how many host allocations it made.
std::string run_failing(const routine& r, long k, long& made, bool& threw) {
  threw = false;
  return capture_stdout([&] {
    faults.armed = true;
    faults.countdown = k;
    faults.made = 0;
    faults.failed = false;
    faults.tracked_count = 0;
    faults.tracking_overflowed = false;
    try {
      r.run();
    } catch (...) {
      threw = true;
    }
    faults.armed = false;
    made = faults.made;
  });
}

long host_sweep(const routine& r) {
  long count = 0;
  bool threw = false;
  {
    const std::size_t live = standin::live_allocations();
    r.prepare();
    const std::string printed = run_failing(r, 0, count, threw);
    SCOPED_TRACE(r.name + ", no fault");
    EXPECT_FALSE(threw);
    r.check(nullptr, printed);
    r.release();
    cudaGetLastError();
    EXPECT_EQ(standin::live_allocations(), live);
  }
  for (long k = 1; k <= count; ++k) {
    SCOPED_TRACE(r.name + ", host allocation " + std::to_string(k) + " of " + std::to_string(count));
    const std::size_t live = standin::live_allocations();
    const long host_failures = standin::host_memory_failures();
    r.prepare();
    const int device = current_device();
    std::array<long, static_cast<std::size_t>(call::any) + 1> calls_before{};
    for (std::size_t kind = 0; kind < calls_before.size(); ++kind)
      calls_before[kind] = standin::calls(static_cast<call>(kind));
    long made = 0;
    const std::string printed = run_failing(r, k, made, threw);
    EXPECT_FALSE(threw) << "a failed host allocation escaped as an exception";
    int stranded = 0;
    if (!faults.failed) {
      ADD_FAILURE() << "the routine made fewer host allocations than in its clean run";
    } else if (standin::host_memory_failures() != host_failures) {
      // Inside the stand-in: that call failed with cudaErrorMemoryAllocation.
      const call kind = standin::last_host_memory_failure();
      const auto k = static_cast<std::size_t>(kind);
      const fault f{kind, static_cast<int>(faults.calls_at_failure[k] - calls_before[k]),
                    cudaErrorMemoryAllocation};
      EXPECT_EQ(current_device(), r.device_after(f, device));
      cudaSetDevice(device);
      r.check(&f, printed);
      stranded = r.stranded(f);
    } else if (r.host_check) {
      EXPECT_EQ(current_device(), device);
      cudaSetDevice(device);
      r.host_check(printed);
    } else {
      ADD_FAILURE() << "a host allocation in the library's own code, which the routine does not expect";
    }
    r.release();
    cudaGetLastError();
    EXPECT_EQ(standin::live_allocations(), live + static_cast<std::size_t>(stranded)) << "device blocks";
    EXPECT_FALSE(faults.tracking_overflowed);
    EXPECT_EQ(faults.tracked_count, 0) << "host blocks of the run left behind";
  }
  return count;
}

// The race check makes host allocations of its own at every launch, which
// this sweep would count and fail as the library's: it runs unchecked.
class HostAllocSweep : public rerirazi2_test::StandinTest {
  const rerirazi2_test::without_race_check unchecked_;
};

TEST_F(HostAllocSweep, EveryHostAllocationOfEveryRoutine) {
  std::printf("fault points covered: %ld\n", sweep_every_routine(host_sweep));
}

TEST_F(HostAllocSweep, TheRandomFillSelfTest) {
  std::printf("fault points covered: %ld\n", host_sweep(random_fill_selftest()));
}

}  // namespace
