// The fault sweep: every routine of the device arrays, the buffer routines
// and the ragged array, with its k-th runtime call made to fail for every k
// from 1 to the number of calls it makes. At each point the routine prints its
// documented line and gives its documented result, the caller's current
// device is as it was, and once the caller has released what it owns the
// stand-in holds the allocations it held before, save the blocks that no one
// can release any more: one whose release the runtime refused, or those it
// left unreachable by refusing a step their release needed (reading an image
// back, switching to the record's device).
#include "fault_sweep_routines.hpp"

namespace {

// Runs r once cleanly, then once per runtime call it makes with that call
// failing; returns the number of calls (the fault points covered).
long sweep(const routine& r) {
  const std::size_t live0 = standin::live_allocations();
  r.prepare();
  const long first = standin::calls(call::any);
  std::string printed = capture_stdout(r.run);
  const long count = standin::calls(call::any) - first;
  {
    SCOPED_TRACE(r.name + ", no fault");
    r.check(nullptr, printed);
  }
  r.release();
  cudaGetLastError();
  EXPECT_EQ(standin::live_allocations(), live0) << r.name << ", no fault";

  // The calls before the k-th are those of the clean run, so the kinds seen
  // so far give each failed call its rank among the calls of its kind.
  std::vector<call> kinds;
  for (long k = 1; k <= count; ++k) {
    const std::size_t live = standin::live_allocations();
    const std::size_t handles = rerirazi2_test::live_handles();
    r.prepare();
    const int device = current_device();
    standin::fail_nth(call::any, static_cast<int>(k));
    printed = capture_stdout(r.run);
    const call kind = standin::last_fault();
    standin::clear_faults();
    kinds.push_back(kind);
    const fault f{kind, static_cast<int>(std::count(kinds.begin(), kinds.end(), kind)), injected_error(kind)};
    SCOPED_TRACE(r.name + ", call " + std::to_string(k) + " of " + std::to_string(count) + ": " +
                 name_of(kind) + " #" + std::to_string(f.nth));
    if (kind == call::any) {
      ADD_FAILURE() << "the routine made fewer calls than in its clean run";
      r.release();
      continue;
    }
    EXPECT_EQ(current_device(), r.device_after(f, device));
    cudaSetDevice(device);
    r.check(&f, printed);
    r.release();
    cudaGetLastError();
    EXPECT_EQ(standin::live_allocations(), live + static_cast<std::size_t>(r.stranded(f)));
    EXPECT_EQ(rerirazi2_test::live_handles(), handles + static_cast<std::size_t>(r.stranded_handles(f)));
  }
  return count;
}

// The sweep counts the blocks it leaves for good itself, point by point; the
// fixture checks everything else.
class FaultSweep : public rerirazi2_test::StandinTest {
 protected:
  void TearDown() override {
    live_before_ = standin::live_allocations();
    bytes_before_ = standin::live_bytes();
    handles_before_ = rerirazi2_test::live_handles();
    StandinTest::TearDown();
  }
};

TEST_F(FaultSweep, EveryRuntimeCallOfEveryRoutine) {
  std::printf("fault points covered: %ld\n", sweep_every_routine(sweep));
}

}  // namespace

namespace {

// Apart from the rest: 16 runs over 200 MB of buffers each.
TEST_F(FaultSweep, TheRandomFillSelfTest) {
  std::printf("fault points covered: %ld\n", sweep(random_fill_selftest()));
}

}  // namespace
