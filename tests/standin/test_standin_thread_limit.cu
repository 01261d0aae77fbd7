// Launches under an address-space limit that leaves no room for all the CPU
// threads they ask for: they run on the threads that can be had, or fail with
// their documented error; the process is never ended under them.
#include <regex>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "test_support.hpp"

namespace {

// The whole self-test runner with 8 OpenMP threads under `ulimit -v`, from a
// limit below what its first parallel launch needs to one where every
// self-test passes: each run ends with its summary line and the status of a
// run that passed or failed (OpenMP, when it cannot start a thread, prints
// "Thread creation failed" and exits with 1, so the summary line tells).
TEST(ThreadLimit, TheRunnerEndsWithItsSummaryUnderEveryAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#endif
  const rerirazi2_test::scratch_directory here;
  std::vector<int> limits_mb;
  for (int mb = 60; mb <= 300; mb += 20) limits_mb.push_back(mb);
  limits_mb.insert(limits_mb.end(), {400, 500});
  const std::regex summary("\n12 self-tests: [0-9]+ ok, [0-9]+ failed\n$");
  for (const int mb : limits_mb) {
    SCOPED_TRACE("ulimit -v " + std::to_string(mb * 1000));
    const rerirazi2_test::command_result r =
        rerirazi2_test::run_command("ulimit -v " + std::to_string(mb * 1000) +
                                    " && OMP_NUM_THREADS=8 exec " RERIRAZI2_SELFTEST_PATH " --dir . 2>&1");
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    EXPECT_TRUE(std::regex_search(r.out, summary))
        << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    EXPECT_EQ(r.out.find("Thread creation failed"), std::string::npos);
  }
}

}  // namespace
