// The self-test runner, run as a process the way users run it, and the
// failure record through which it learns that a self-test failed inside.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "array_test_support.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcurarray.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

using run_result = rerirazi2_test::command_result;

// Runs the runner with `args`; stderr joins stdout when `with_stderr`.
run_result run_selftest(const std::string& args, bool with_stderr = false) {
  return rerirazi2_test::run_command(std::string(RERIRAZI2_SELFTEST_PATH) + " " + args +
                                     (with_stderr ? " 2>&1" : " 2>/dev/null"));
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char* const names =
    "test_dprg32\ntest_dprg64\ntest_kivcumath1\ntest_cucomp128_1\ntest_cucomp64_1\n"
    "test_cudavect_logic1\ntest_cudavectf_logic1\ntest_cuvect2_1\ntest_cuvect2f_1\n"
    "test_cuarray\ntest_kivcurarray1\ntest_dbuff_rand_dpr32\n";

const char* const randfill_file = "test_scripts/test_dbuff_rand_dpr32.bin";

TEST(SelftestRunner, ListsTheSelftestsInFamilyOrder) {
  const run_result r = run_selftest("--list");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, names);
}

TEST(SelftestRunner, EachSelftestEndsWithItsVerdictAndTheRunWithTheCount) {
  const run_result r = run_selftest("test_kivcumath1 test_cuvect2f_1 test_kivcumath1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "=== test_kivcumath1 (scalar math)\npi = 3.1415926535897936\nok\n"
            "=== test_cuvect2f_1 (2D vectors and matrices)\nok\n"
            "=== test_kivcumath1 (scalar math)\npi = 3.1415926535897936\nok\n"
            "3 self-tests: 3 ok, 0 failed\n");
}

TEST(SelftestRunner, AnUnknownNameOrOptionExitsWithTwo) {
  const run_result unknown = run_selftest("test_kivcumath1 test_nothing", true);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(
      unknown.out,
      std::string("rerirazi2-selftest: unknown self-test 'test_nothing'; the self-tests are:\n") + names);
  const run_result option = run_selftest("--verbose", true);
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(option.out.rfind("rerirazi2-selftest: unknown option '--verbose'\nusage:", 0), 0u) << option.out;
  EXPECT_EQ(run_selftest("--dir", true).status, 2);
  const run_result help = run_selftest("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: rerirazi2-selftest", 0), 0u);
}

// A working directory nested deeper than the 4096 bytes a path may have,
// entered one relative step at a time; the test's own is restored by
// descriptor.
class long_working_directory {
 public:
  long_working_directory() : back_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    const std::string step(200, 'd');
    fs::current_path(top_.path());
    for (int i = 0; i < 25; ++i) {
      EXPECT_TRUE(fs::create_directory(step));
      fs::current_path(step);
    }
  }
  ~long_working_directory() {
    EXPECT_EQ(fchdir(back_), 0);
    close(back_);
  }
  long_working_directory(const long_working_directory&) = delete;
  long_working_directory& operator=(const long_working_directory&) = delete;

 private:
  int back_;
  // Created (and in the end removed) in the test's working directory.
  struct top {
    top() : name_(fs::absolute("selftest-long-cwd")) { fs::create_directory(name_); }
    ~top() { fs::remove_all(name_); }
    const fs::path& path() const { return name_; }
    fs::path name_;
  } top_;
};

TEST(SelftestRunner, RandomFillWritesUnderTheGivenDirectory) {
  RERIRAZI2_REQUIRE_DEVICE();
  const rerirazi2_test::scratch_directory here;
  const long_working_directory deep;
  // A stale short file from an earlier run is replaced by the whole one.
  ASSERT_TRUE(fs::create_directories("out/test_scripts"));
  std::ofstream("out/" + std::string(randfill_file)) << "stale";
  const run_result r = run_selftest("--dir out test_dbuff_rand_dpr32");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string file = "out/" + std::string(randfill_file);
  EXPECT_EQ(fs::file_size(file), 200000024u);
  EXPECT_EQ(r.out.rfind("=== test_dbuff_rand_dpr32 (random fill)\nTests of dbuff_rand_dpr32...\n", 0), 0u)
      << r.out;
  EXPECT_TRUE(ends_with(r.out, "test_dbuff_rand_dpr32 wrote " + file +
                                   " (200000024 bytes)\nok\n1 self-tests: 1 ok, 0 failed\n"))
      << r.out;
  EXPECT_EQ(std::distance(fs::directory_iterator("out/test_scripts"), fs::directory_iterator()), 1);
}

// The output path is taken by a directory: the run fails with the reason and
// claims no write.
TEST(SelftestRunner, AnOutputPathThatIsADirectoryFailsTheRun) {
  RERIRAZI2_REQUIRE_DEVICE();
  const rerirazi2_test::scratch_directory here;
  ASSERT_TRUE(fs::create_directories(randfill_file));
  const run_result r = run_selftest("test_dbuff_rand_dpr32");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "=== test_dbuff_rand_dpr32 (random fill)\nTests of dbuff_rand_dpr32...\n"
            "Error: Could not open ./test_scripts/test_dbuff_rand_dpr32.bin for writing.\n"
            "FAILED: cannot write ./test_scripts/test_dbuff_rand_dpr32.bin: Is a directory\n"
            "1 self-tests: 0 ok, 1 failed\n");
  EXPECT_TRUE(fs::is_directory(randfill_file));
}

TEST(SelftestRunner, ADirectoryThatCannotBeMadeFailsTheRun) {
  RERIRAZI2_REQUIRE_DEVICE();
  const run_result r = run_selftest("--dir /proc/no/such/place test_kivcumath1 test_dbuff_rand_dpr32", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("=== test_dbuff_rand_dpr32 (random fill)\n"
                       "FAILED: cannot create directory /proc/no/such/place/test_scripts: "),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ends_with(r.out, "2 self-tests: 1 ok, 1 failed\n")) << r.out;
}

// Without a usable device (the cuda build on a machine without a GPU) the
// runner says so once, runs only what needs no device, and fails.
TEST(SelftestRunner, WithoutADeviceItSaysSoAndRunsNothingThatNeedsOne) {
  if (rerirazi2_test::missing_device().empty()) GTEST_SKIP() << "a device is usable here";
  int count = 0;
  const std::string text = cudaGetErrorString(cudaGetDeviceCount(&count));
  cudaGetLastError();
  const run_result r = run_selftest("", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("rerirazi2-selftest: no usable device (" + text +
                            "): the self-tests that need one are not run\n=== test_dprg32 (random)\n",
                        0),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("=== test_cuarray (device arrays)\nFAILED: not run: no usable device\n"
                       "=== test_kivcurarray1 (ragged array)\nFAILED: not run: no usable device\n"
                       "=== test_dbuff_rand_dpr32 (random fill)\nFAILED: not run: no usable device\n"
                       "12 self-tests: 9 ok, 3 failed\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(text, r.out.find('\n')), std::string::npos) << "the runtime's text more than once";
}

// ---- the failure record ----------------------------------------------------

// A copy to a NULL device pointer fails on every backend, with or without a
// device; returns the runtime's text for it.
std::string provoke_a_failure() {
  int value = 0;
  const cudaError_t err = cudaMemcpy(nullptr, &value, sizeof value, cudaMemcpyHostToDevice);
  EXPECT_NE(err, cudaSuccess);
  return cudaGetErrorString(err);
}

TEST(FailureRecord, KeepsTheFirstReportedFailureUntilCleared) {
  using vuzodar::detail::first_failure;
  vuzodar::detail::clear_failure();
  EXPECT_EQ(first_failure(), nullptr);
  const std::string first = provoke_a_failure();
  const std::string printed = rerirazi2_test::capture_stdout([] { vuzodar::cuda_errortrap("label"); });
  EXPECT_EQ(printed, "label :" + first + "\n");
  ASSERT_NE(first_failure(), nullptr);
  EXPECT_EQ(first_failure(), first);
  rerirazi2_test::capture_stdout([] { vuzodar::detail::report_failure("later: %s\n", "another text"); });
  EXPECT_EQ(first_failure(), first);
  vuzodar::detail::clear_failure();
  // Nothing pending: the checks print nothing and note nothing (without a
  // device, the CUDA runtime reports its error on every call).
  if (rerirazi2_test::missing_device().empty()) {
    EXPECT_EQ(rerirazi2_test::capture_stdout([] { vuzodar::cuda_errortrap("label"); }), "");
    EXPECT_EQ(first_failure(), nullptr);
  }
  provoke_a_failure();
  rerirazi2_test::capture_stdout([] { vuzodar::sync_and_report("check: %s\n"); });
  ASSERT_NE(first_failure(), nullptr);
  EXPECT_EQ(first_failure(), first);
  vuzodar::detail::clear_failure();
}

TEST(FailureRecord, BelongsToTheCallingThread) {
  vuzodar::detail::clear_failure();
  std::thread([] {
    provoke_a_failure();
    rerirazi2_test::capture_stdout([] { vuzodar::cuda_errortrap("other thread"); });
    EXPECT_NE(vuzodar::detail::first_failure(), nullptr);
  }).join();
  EXPECT_EQ(vuzodar::detail::first_failure(), nullptr);
}

TEST(FailureRecord, KeepsALongTextCut) {
  vuzodar::detail::clear_failure();
  const std::string text(1000, 'x');
  vuzodar::detail::note_failure(text.c_str());
  ASSERT_NE(vuzodar::detail::first_failure(), nullptr);
  const std::string kept = vuzodar::detail::first_failure();
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
  vuzodar::detail::clear_failure();
}

#if !defined(RERIRAZI2_BACKEND_CUDA)
// The random-fill self-test with its device buffer refused: the failure is
// noted, and a good file from an earlier run stays as it was.
TEST(FailureRecord, TheRandomFillNotesAFailedAllocationAndKeepsTheOldFile) {
  const rerirazi2_test::scratch_directory here;
  ASSERT_TRUE(fs::create_directory("test_scripts"));
  std::ofstream(randfill_file) << "good";
  vuzodar::detail::clear_failure();
  vuzodar::standin::fail_nth(vuzodar::standin::call::malloc, 1);
  rerirazi2_test::capture_stdout(vuzodar::test_dbuff_rand_dpr32);
  vuzodar::standin::clear_faults();
  ASSERT_NE(vuzodar::detail::first_failure(), nullptr);
  EXPECT_EQ(vuzodar::detail::first_failure(), std::string(cudaGetErrorString(cudaErrorMemoryAllocation)));
  std::ifstream kept(randfill_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "good");
  EXPECT_EQ(std::distance(fs::directory_iterator("test_scripts"), fs::directory_iterator()), 1);
  vuzodar::detail::clear_failure();
}

// Whichever runtime call inside a device self-test fails, the runner finds a
// noted failure afterwards: reported by the self-test, or left pending. The
// first 16 calls of each, then every 61st (the ragged array's self-test makes
// a thousand, most of them alike).
TEST(FailureRecord, AFailedRuntimeCallInADeviceSelftestIsNoted) {
  namespace standin = vuzodar::standin;
  for (void (*selftest)() : {vuzodar::test_cuarray, vuzodar::test_kivcurarray1}) {
    for (int k = 1;; k += k < 16 ? 1 : 61) {
      standin::clear_faults();
      vuzodar::detail::clear_failure();
      standin::fail_nth(standin::call::any, k);
      rerirazi2_test::capture_stdout(selftest);
      vuzodar::detail::note_pending_failure();
      const bool fired = standin::last_fault() != standin::call::any;
      standin::clear_faults();
      if (!fired) {
        EXPECT_GT(k, 3);
        EXPECT_EQ(vuzodar::detail::first_failure(), nullptr) << "no fault, call " << k;
        break;
      }
      EXPECT_NE(vuzodar::detail::first_failure(), nullptr) << "runtime call " << k;
    }
  }
  vuzodar::detail::clear_failure();
}
#endif

}  // namespace
