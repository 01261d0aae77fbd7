// curarray against the stand-in's hooks: where every block is allocated, the
// caller's current device, the runtime calls each operation makes, and
// injected failures at every step.
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "curarray_record.hpp"
#include "rerirazi2/kivcurarray.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::contents_t;
using rerirazi2_test::curarray_record;
using rerirazi2_test::expect_in_step;
using rerirazi2_test::image_view;
using rerirazi2_test::read_image;
using rerirazi2_test::selftest_report;
using standin::call;
using vuzodar::curarray;

namespace {

class CurarrayStandin : public rerirazi2_test::StandinTest {};

const contents_t<int> four = {{1, 2}, {}, {3, 4, 5}, {6}};

using rerirazi2_test::current_device;

std::string text_of(cudaError_t e) { return cudaGetErrorString(e); }

// Every device address the record owns: its image, the image's two arrays
// and its blocks.
template <typename T>
std::vector<const void*> owned_blocks(curarray_record<T>& q) {
  const image_view<T> img = read_image(q.get());
  std::vector<const void*> out = {q->devptr, img.fields.Narrays, img.fields.devarrays};
  for (T* block : q.device_pointers())
    if (block != nullptr) out.push_back(block);
  return out;
}

// Host edits after which a push must reallocate three blocks: 0 grows, 1 gets
// storage, 2 shrinks, 3 loses its block.
void reshape(curarray<int>* q) {
  q->resize_array(0, 4);
  q->resize_array(1, 2);
  q->resize_array(2, 1);
  q->resize_array(3, 0);
  q->hostarrays[0][3] = 40;
  q->hostarrays[1][1] = 11;
}

TEST_F(CurarrayStandin, BuiltOnDeviceOneWhileTheCallerWorksOnDeviceZero) {
  curarray_record<int> q(four);
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  const long sets = standin::calls(call::set_device);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(standin::calls(call::set_device), sets);  // recorded, not switched
  EXPECT_EQ(q->device, 1);
  for (const void* p : owned_blocks(q)) EXPECT_EQ(standin::allocation_device(p), 1);

  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  reshape(q.get());
  const std::vector<std::pair<const char*, std::function<int()>>> ops = {
      {"push", [&] { return vuzodar::curarray_push(q.get()); }},
      {"pull", [&] { return vuzodar::curarray_pull(q.get()); }},
  };
  for (const auto& op : ops) {
    const long before = standin::calls(call::set_device);
    EXPECT_EQ(op.second(), vuzodar::curarray_ok) << op.first;
    EXPECT_EQ(standin::calls(call::set_device) - before, 2) << op.first;
    EXPECT_EQ(current_device(), 0) << op.first;
    for (const void* p : owned_blocks(q)) EXPECT_EQ(standin::allocation_device(p), 1) << op.first;
    expect_in_step(q);
  }

  const std::vector<const void*> blocks = owned_blocks(q);
  ASSERT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(current_device(), 0);
  for (const void* p : blocks) EXPECT_EQ(standin::allocation_device(p), -1);
  EXPECT_EQ(standin::live_allocations(), live_before_);
}

TEST_F(CurarrayStandin, NothingToDoMakesNoRuntimeCall) {
  curarray_record<int> q(four);
  const long before = standin::calls(call::any);
  EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_push<int>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_pull<int>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_device_delete<int>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_device_new<int>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(standin::calls(call::any), before);
}

struct call_counts {
  long malloc, free, memcpy;
  static call_counts now() {
    return {standin::calls(call::malloc), standin::calls(call::free), standin::calls(call::memcpy)};
  }
  call_counts since(const call_counts& start) const {
    return {malloc - start.malloc, free - start.free, memcpy - start.memcpy};
  }
};

// Three non-empty sub-arrays: one copy each, plus the image and its two arrays.
TEST_F(CurarrayStandin, PushAndPullInStepReallocateNothing) {
  curarray_record<float> q({{1.0f, 2.0f}, {}, {3.0f, 4.0f, 5.0f}, {6.0f}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  const std::vector<float*> blocks = q.device_pointers();
  const size_t live = standin::live_allocations();
  const size_t bytes = standin::live_bytes();

  call_counts start = call_counts::now();
  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  call_counts push = call_counts::now().since(start);
  EXPECT_EQ(push.malloc, 0);
  EXPECT_EQ(push.free, 0);
  EXPECT_EQ(push.memcpy, 3 + 3 + 3);  // read image and arrays, blocks, write them back

  start = call_counts::now();
  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  call_counts pull = call_counts::now().since(start);
  EXPECT_EQ(pull.malloc, 0);
  EXPECT_EQ(pull.free, 0);
  EXPECT_EQ(pull.memcpy, 3 + 3);  // read image and arrays, blocks

  EXPECT_EQ(q.device_pointers(), blocks);
  EXPECT_EQ(standin::live_allocations(), live);
  EXPECT_EQ(standin::live_bytes(), bytes);
}

TEST_F(CurarrayStandin, ShrinkingReplacesTheBlockByASmallerOne) {
  curarray_record<double> q(contents_t<double>(6, std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5}));
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  const size_t live = standin::live_allocations();
  const size_t bytes = standin::live_bytes();
  q->resize_array(3, 3);
  const call_counts start = call_counts::now();
  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  const call_counts push = call_counts::now().since(start);
  EXPECT_EQ(push.malloc, 1);
  EXPECT_EQ(push.free, 1);
  EXPECT_EQ(standin::live_allocations(), live);
  EXPECT_EQ(standin::live_bytes(), bytes - 2 * sizeof(double));
  EXPECT_EQ(standin::allocation_device(q->devarrays[3]), 1);
  EXPECT_EQ(read_image(q.get()).contents[3], (std::vector<double>{0.5, 1.5, 2.5}));
}

TEST_F(CurarrayStandin, BuildingAgainReplacesTheDeviceSide) {
  curarray_record<int> q(four);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  const size_t live = standin::live_allocations();
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(current_device(), 1);
  EXPECT_EQ(q->device, 1);
  EXPECT_EQ(standin::live_allocations(), live);
  for (const void* p : owned_blocks(q)) EXPECT_EQ(standin::allocation_device(p), 1);
  expect_in_step(q);
}

// A failed build releases what it made and leaves the record host-only; the
// error stays pending for the caller, and a later build succeeds.
TEST_F(CurarrayStandin, FailedBuildStepsReleaseWhatTheyMade) {
  call_counts build{};
  {
    curarray_record<int> probe(four);
    const call_counts start = call_counts::now();
    ASSERT_EQ(vuzodar::curarray_device_new(probe.get()), vuzodar::curarray_ok);
    build = call_counts::now().since(start);
  }
  EXPECT_EQ(build.malloc, 6);  // lengths, three blocks, pointers, image
  EXPECT_EQ(build.memcpy, 6);

  struct fault {
    call kind;
    long steps;
    int result;
    cudaError_t error;
  };
  const fault faults[] = {
      {call::malloc, build.malloc, vuzodar::curarray_err_alloc, cudaErrorMemoryAllocation},
      {call::memcpy, build.memcpy, vuzodar::curarray_err_copy, cudaErrorInvalidValue}};
  for (const fault& f : faults) {
    for (int n = 1; n <= f.steps; ++n) {
      curarray_record<int> q(four);
      ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
      standin::fail_nth(f.kind, n);
      EXPECT_EQ(vuzodar::curarray_device_new(q.get()), f.result) << "step " << n;
      standin::clear_faults();
      EXPECT_EQ(cudaGetLastError(), f.error) << "step " << n;
      EXPECT_EQ(current_device(), 1);
      EXPECT_EQ(q->devptr, nullptr) << "step " << n;
      EXPECT_EQ(q.device_pointers(), std::vector<int*>(4, nullptr)) << "step " << n;
      EXPECT_EQ(q.host(), four);
      EXPECT_EQ(standin::live_allocations(), live_before_) << "step " << n;

      ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
      expect_in_step(q);
    }
  }

  curarray_record<int> q(four);
  standin::fail_nth(call::get_device, 1);
  const call_counts start = call_counts::now();
  EXPECT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_err_device);
  EXPECT_EQ(call_counts::now().since(start).malloc, 0);
  EXPECT_EQ(q->device, -1);
  EXPECT_EQ(q->devptr, nullptr);
}

TEST_F(CurarrayStandin, BuildKeepsTheOldDeviceSideWhenItCannotDeleteIt) {
  curarray_record<int> q(four);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  const std::vector<const void*> blocks = owned_blocks(q);
  standin::fail_nth(call::memcpy, 1);  // the delete cannot read the image
  EXPECT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_err_copy);
  standin::clear_faults();
  EXPECT_EQ(owned_blocks(q), blocks);
  expect_in_step(q);
}

// A record on device 1, the caller on device 0, and the push of reshape()
// failing at each of its allocations and copies.
TEST_F(CurarrayStandin, FailedPushStepsPrintTheLineAndLeakNothing) {
  call_counts push{};
  {
    curarray_record<int> probe(four);
    ASSERT_EQ(vuzodar::curarray_device_new(probe.get()), vuzodar::curarray_ok);
    reshape(probe.get());
    const call_counts start = call_counts::now();
    ASSERT_EQ(vuzodar::curarray_push(probe.get()), vuzodar::curarray_ok);
    push = call_counts::now().since(start);
  }
  EXPECT_EQ(push.malloc, 3);
  EXPECT_EQ(push.memcpy, 3 + 3 + 3);  // read image and arrays, blocks, write them back
  struct fault {
    call kind;
    long steps;
    int result;
    cudaError_t error;
  };
  const fault faults[] = {{call::malloc, push.malloc, vuzodar::curarray_err_alloc, cudaErrorMemoryAllocation},
                          {call::memcpy, push.memcpy, vuzodar::curarray_err_copy, cudaErrorInvalidValue}};
  for (const fault& f : faults) {
    for (int n = 1; n <= f.steps; ++n) {
      curarray_record<int> q(four);
      ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
      ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
      ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
      reshape(q.get());
      standin::fail_nth(f.kind, n);
      int result = 0;
      const std::string printed = capture_stdout([&] { result = vuzodar::curarray_push(q.get()); });
      standin::clear_faults();
      EXPECT_EQ(result, f.result) << "step " << n;
      EXPECT_EQ(printed, "curarray_push cuda error: :" + text_of(f.error) + "\n") << "step " << n;
      EXPECT_EQ(current_device(), 0) << "step " << n;
      if (f.kind == call::malloc) {
        // The sub-array whose block is missing gets one at the next push.
        EXPECT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok) << "step " << n;
        expect_in_step(q);
      }
    }
    EXPECT_EQ(standin::live_allocations(), live_before_);
  }
}

// Writing back the lengths, the pointers or the image is the push's last
// step; when one fails the image may name blocks the push has released. The
// device side is released instead, so that no later pull adopts those blocks.
TEST_F(CurarrayStandin, APushThatCannotWriteBackLeavesTheRecordHostOnly) {
  const int copies = 3 + 3 + 3;  // read image and arrays, three blocks, write them back
  for (int n = copies - 2; n <= copies; ++n) {
    curarray_record<int> q(four);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    reshape(q.get());
    const contents_t<int> edited = q.host();
    standin::fail_nth(call::memcpy, n);
    int result = 0;
    capture_stdout([&] { result = vuzodar::curarray_push(q.get()); });
    standin::clear_faults();
    EXPECT_EQ(result, vuzodar::curarray_err_copy) << "copy " << n;
    EXPECT_EQ(q->devptr, nullptr) << "copy " << n;
    EXPECT_EQ(q.device_pointers(), std::vector<int*>(4, nullptr)) << "copy " << n;
    EXPECT_EQ(q.host(), edited) << "copy " << n;
    EXPECT_EQ(standin::live_allocations(), live_before_) << "copy " << n;
    const long before = standin::calls(call::any);
    EXPECT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_err_invalid);
    EXPECT_EQ(standin::calls(call::any), before);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    expect_in_step(q);
    cudaGetLastError();
  }
}

TEST_F(CurarrayStandin, FailedPullStepsPrintTheirLabel) {
  const std::string e = " :" + text_of(cudaErrorInvalidValue) + "\n";
  // Copies in order: image, pointers and lengths, then sub-arrays 0, 2, 3.
  const std::string lines[] = {"dbg2" + e,    "dbg3" + e,    "dbg3" + e,
                               "0 dbg 2" + e, "2 dbg 3" + e, "3 dbg 1" + e};
  int n = 0;
  for (const std::string& line : lines) {
    ++n;
    curarray_record<int> q(four);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    q->resize_array(0, 1);  // the pull gives it back its two device values
    standin::fail_nth(call::memcpy, n);
    int result = 0;
    const std::string printed = capture_stdout([&] { result = vuzodar::curarray_pull(q.get()); });
    standin::clear_faults();
    EXPECT_EQ(result, vuzodar::curarray_err_copy) << "step " << n;
    EXPECT_EQ(printed, line) << "step " << n;
    EXPECT_EQ(current_device(), 0) << "step " << n;
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok); }), "");
    EXPECT_EQ(q.host(), four) << "step " << n;
    expect_in_step(q);
  }
}

// Device switching that fails: reading the caller's device, switching to the
// record's, or switching back.
TEST_F(CurarrayStandin, FailedDeviceSwitches) {
  const std::string e = " :" + text_of(cudaErrorInvalidValue) + "\n";
  struct row {
    const char* op;
    call kind;
    int n;
    const char* printed;
    bool done;  // the operation did its work
    int device_after;
  };
  const row rows[] = {
      {"push", call::get_device, 1, "curarray_push cuda error:", false, 0},
      {"push", call::set_device, 1, "curarray_push cuda error:", false, 0},
      {"push", call::set_device, 2, "", true, 1},
      {"pull", call::get_device, 1, "dbg1", false, 0},
      {"pull", call::set_device, 1, "dbg1", false, 0},
      {"pull", call::set_device, 2, "", true, 1},
      {"delete", call::get_device, 1, "", false, 0},
      {"delete", call::set_device, 1, "", false, 0},
      {"delete", call::set_device, 2, "", true, 1},
  };
  for (const row& r : rows) {
    curarray_record<int> q(four);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    q->resize_array(0, 3);
    const std::string op = r.op;
    standin::fail_nth(r.kind, r.n);
    int result = 0;
    const std::string printed = capture_stdout([&] {
      if (op == "push") result = vuzodar::curarray_push(q.get());
      if (op == "pull") result = vuzodar::curarray_pull(q.get());
      if (op == "delete") result = vuzodar::curarray_device_delete(q.get());
    });
    standin::clear_faults();
    const std::string where = op + " n=" + std::to_string(r.n);
    EXPECT_EQ(result, vuzodar::curarray_err_device) << where;
    EXPECT_EQ(printed, *r.printed ? r.printed + e : "") << where;
    EXPECT_EQ(current_device(), r.device_after) << where;
    if (op == "delete") {
      EXPECT_EQ(q->devptr == nullptr, r.done) << where;
    } else if (op == "push") {
      EXPECT_EQ(read_image(q.get()).lengths[0], r.done ? 3 : 2) << where;
    } else {
      EXPECT_EQ(q->Narrays[0], r.done ? 2 : 3) << where;
    }
    cudaGetLastError();
  }
}

TEST_F(CurarrayStandin, FailedDeleteSteps) {
  // Without the image nothing can be released: the record keeps everything.
  {
    curarray_record<int> q(four);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    const std::vector<const void*> blocks = owned_blocks(q);
    standin::fail_nth(call::memcpy, 1);
    EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_err_copy);
    standin::clear_faults();
    EXPECT_EQ(owned_blocks(q), blocks);
    EXPECT_EQ(q->device, 0);
  }
  // A release that fails is reported; the others still happen.
  for (int n = 1; n <= 6; ++n) {
    curarray_record<int> q(four);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    const std::vector<const void*> blocks = owned_blocks(q);
    standin::fail_nth(call::free, n);
    EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_err_free) << "step " << n;
    standin::clear_faults();
    EXPECT_EQ(q->device, -1);
    EXPECT_EQ(q->devptr, nullptr);
    EXPECT_EQ(q.device_pointers(), std::vector<int*>(4, nullptr));
    int still_live = 0;
    for (const void* p : blocks) {
      if (standin::allocation_device(p) == -1) continue;
      ++still_live;
      EXPECT_EQ(cudaFree(const_cast<void*>(p)), cudaSuccess);
    }
    EXPECT_EQ(still_live, 1) << "step " << n;
  }
}

TEST_F(CurarrayStandin, SelfTestOnDeviceOne) {
  ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  EXPECT_EQ(capture_stdout(vuzodar::test_kivcurarray1), selftest_report());
  EXPECT_EQ(current_device(), 1);
}

TEST_F(CurarrayStandin, SelfTestReportsRuntimeErrors) {
  standin::fail_nth(call::malloc, 1);
  EXPECT_EQ(capture_stdout(vuzodar::test_kivcurarray1),
            selftest_report("debug error trap 1: " + text_of(cudaErrorMemoryAllocation) + "\n"));
  standin::clear_faults();

  standin::fail_nth(call::launch, 1);
  EXPECT_EQ(capture_stdout(vuzodar::test_kivcurarray1),
            selftest_report("", "debug: error trap kf1 :" + text_of(cudaErrorLaunchFailure) + "\n"));
}

}  // namespace

namespace {

// N changed after the device side was built with 6 sub-arrays: the delete
// releases what the image records, whatever N says now, and leaves nothing
// behind; the host device pointers below both Ns are cleared.
TEST_F(CurarrayStandin, DeleteReleasesWhatWasBuiltWhenNChanged) {
  const contents_t<int> six = {{1}, {2, 3}, {}, {4, 5, 6}, {7}, {8, 9}};
  for (const int n : {2, 0, -1, 6}) {
    curarray_record<int> q(six);
    ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
    ASSERT_GT(standin::live_allocations(), live_before_);
    q->N = n;
    EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok) << "N=" << n;
    q->N = 6;  // so that the record releases its host side
    EXPECT_EQ(q->devptr, nullptr) << "N=" << n;
    EXPECT_EQ(q->device, -1) << "N=" << n;
    for (int j = 0; j < (n < 0 ? 0 : n); ++j) EXPECT_EQ(q->devarrays[j], nullptr) << "N=" << n << " j=" << j;
    EXPECT_EQ(standin::live_allocations(), live_before_) << "N=" << n;
    EXPECT_EQ(q.host(), six) << "N=" << n;
    if (n != 6) {
      // The blocks past the new N were released by the image's record; their
      // stale host entries must not be released again.
      for (int j = n < 0 ? 0 : n; j < 6; ++j) q->devarrays[j] = nullptr;
    }
  }
}

// When the image's pointer array cannot be read, nothing is released, so a
// delete with the right N still releases everything.
TEST_F(CurarrayStandin, DeleteWithChangedNKeepsEverythingWhenItCannotReadTheImage) {
  curarray_record<int> q({{1}, {2, 3}, {4}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  const std::size_t built = standin::live_allocations();
  q->N = 1;
  standin::fail_nth(call::memcpy, 2);  // the image, then its pointer array
  EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_err_copy);
  standin::clear_faults();
  cudaGetLastError();
  EXPECT_EQ(standin::live_allocations(), built);
  EXPECT_NE(q->devptr, nullptr);
  q->N = 3;
  EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(standin::live_allocations(), live_before_);
}

}  // namespace

namespace {

// An image pointer that is host memory (a GPU would fault on it): push, pull
// and delete refuse it at their first copy, print their label where they
// have one, and touch neither the host record nor the memory it points to.
TEST_F(CurarrayStandin, AHostImagePointerIsRefused) {
  curarray_record<int> q({{1, 2}, {3}});
  curarray<int> host_image;
  host_image.N = 2;
  q->devptr = &host_image;
  q->device = 0;
  using rerirazi2_test::error_text::invalid;
  struct row {
    const char* what;
    int (*op)(curarray<int>*);
    std::string printed;
  };
  const row rows[] = {{"push", vuzodar::curarray_push<int>, "curarray_push cuda error: :" + invalid + "\n"},
                      {"pull", vuzodar::curarray_pull<int>, "dbg2 :" + invalid + "\n"},
                      {"delete", vuzodar::curarray_device_delete<int>, ""}};
  for (const row& r : rows) {
    int result = 0;
    EXPECT_EQ(capture_stdout([&] { result = r.op(q.get()); }), r.printed) << r.what;
    EXPECT_EQ(result, vuzodar::curarray_err_copy) << r.what;
    cudaGetLastError();
    EXPECT_EQ(q.host(), (contents_t<int>{{1, 2}, {3}})) << r.what;
    EXPECT_EQ(host_image.N, 2) << r.what;
    EXPECT_EQ(host_image.Narrays, nullptr) << r.what;
  }
  q->devptr = nullptr;
}

}  // namespace
