// The self-test runner, run as a process the way users run it.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.hpp"

namespace {

struct run_result {
  std::string out;
  int status;
};

// Runs the runner with `args`; stderr joins stdout when `with_stderr`.
run_result run_selftest(const std::string& args, bool with_stderr = false) {
  const std::string command =
      std::string(RERIRAZI2_SELFTEST_PATH) + " " + args + (with_stderr ? " 2>&1" : " 2>/dev/null");
  run_result r{{}, -1};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const char* const names =
    "test_dprg32\ntest_dprg64\ntest_kivcumath1\ntest_cucomp128_1\ntest_cucomp64_1\n"
    "test_cudavect_logic1\ntest_cudavectf_logic1\ntest_cuvect2_1\ntest_cuvect2f_1\n"
    "test_cuarray\ntest_kivcurarray1\ntest_dbuff_rand_dpr32\n";

TEST(SelftestRunner, ListsTheSelftestsInFamilyOrder) {
  const run_result r = run_selftest("--list");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, names);
}

TEST(SelftestRunner, RunsTheNamedSelftestsUnderAHeaderLine) {
  const run_result r = run_selftest("test_kivcumath1 test_cuvect2f_1 test_kivcumath1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "=== test_kivcumath1 (scalar math)\npi = 3.1415926535897936\n"
            "=== test_cuvect2f_1 (2D vectors and matrices)\n"
            "=== test_kivcumath1 (scalar math)\npi = 3.1415926535897936\n");
}

TEST(SelftestRunner, AnUnknownNameOrOptionExitsWithTwo) {
  const run_result unknown = run_selftest("test_kivcumath1 test_nothing", true);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out,
            std::string("rerirazi2-selftest: unknown self-test 'test_nothing'; the self-tests are:\n") +
                names);
  const run_result option = run_selftest("--verbose", true);
  EXPECT_EQ(option.status, 2);
  EXPECT_EQ(option.out.rfind("rerirazi2-selftest: unknown option '--verbose'\nusage:", 0), 0u)
      << option.out;
  EXPECT_EQ(run_selftest("--dir", true).status, 2);
  const run_result help = run_selftest("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: rerirazi2-selftest", 0), 0u);
}

TEST(SelftestRunner, RandomFillWritesUnderTheGivenDirectory) {
  RERIRAZI2_REQUIRE_DEVICE();
  char pattern[] = "/tmp/rerirazi2-selftest-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = std::string(pattern) + "/out";  // created by the runner
  const run_result r = run_selftest("--dir " + dir + " test_dbuff_rand_dpr32");
  EXPECT_EQ(r.status, 0);
  const std::string file = dir + "/test_scripts/test_dbuff_rand_dpr32.bin";
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 200000024);
  EXPECT_EQ(r.out.rfind("=== test_dbuff_rand_dpr32 (random fill)\nTests of dbuff_rand_dpr32...\n", 0), 0u)
      << r.out;
  const std::string said = "test_dbuff_rand_dpr32 wrote " + file + " (200000024 bytes)\n";
  EXPECT_EQ(r.out.substr(r.out.size() - said.size()), said);
  std::remove(file.c_str());
  rmdir((dir + "/test_scripts").c_str());
  rmdir(dir.c_str());
  rmdir(pattern);
}

TEST(SelftestRunner, ADirectoryThatCannotBeMadeFailsTheRun) {
  const run_result r = run_selftest("--dir /proc/no/such/place test_dbuff_rand_dpr32", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("rerirazi2-selftest: cannot create directory /proc/no/such/place"),
            std::string::npos)
      << r.out;
}

}  // namespace
