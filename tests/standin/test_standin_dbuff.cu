// The buffer routines under the stand-in's hooks: every injected runtime
// failure gives the documented line and result, and nothing leaks.
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::bits_of;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_buffer;
using standin::call;

namespace {

using rerirazi2_test::error_text::config;
using rerirazi2_test::error_text::failed;
using rerirazi2_test::error_text::invalid;
using rerirazi2_test::error_text::no_memory;

struct fault {
  call kind;
  int n;
};

// A host buffer of 2 * 100 floats, for copies the runtime must refuse.
const float* host_floats() {
  static const std::vector<float> host(200, 0.0f);
  return host.data();
}

std::string describe(const fault& f) {
  return std::to_string(static_cast<int>(f.kind)) + " #" + std::to_string(f.n);
}

class DbuffStandin : public rerirazi2_test::StandinTest {
 protected:
  // Arms f, runs the routine, disarms, and returns what it printed. The
  // routine's own temporaries must be released by then.
  template <typename F>
  std::string run_with(const fault& f, F&& routine) {
    const std::size_t live = standin::live_allocations();
    standin::fail_nth(f.kind, f.n);
    const std::string printed = capture_stdout(routine);
    standin::clear_faults();
    EXPECT_EQ(standin::live_allocations(), live) << describe(f);
    return printed;
  }
  std::size_t live_before_ = 0;
};

TEST_F(DbuffStandin, SumUnderFaults) {
  const int N = 1000;
  device_buffer<float> d(N, 1.0f);
  const std::string line = "kivcu::dbuff_sum error: ";
  struct row {
    fault f;
    std::string printed;
    float sum;
  };
  const row rows[] = {
      {{call::malloc, 1}, line + no_memory + "\n", 0.0f},
      {{call::memcpy, 1}, line + invalid + "\n", 0.0f},         // the partials were never zeroed
      {{call::launch, 1}, line + failed + "\n", 0.0f},          // partials never written
      {{call::synchronize, 1}, line + failed + "\n", 1000.0f},  // the kernel did run
      {{call::memcpy, 2}, "", 0.0f},                            // the host partials stay zero
  };
  for (const row& r : rows) {
    float sum = -1.0f;
    EXPECT_EQ(run_with(r.f, [&] { sum = vuzodar::dbuff_sum(d.get(), N); }), r.printed) << describe(r.f);
    EXPECT_EQ(sum, r.sum) << describe(r.f);
    // A copy-back failure comes after the check and stays pending for the
    // caller's next check; everything else has been reported and cleared.
    EXPECT_EQ(cudaGetLastError(),
              r.f.kind == call::memcpy && r.f.n == 2 ? cudaErrorInvalidValue : cudaSuccess)
        << describe(r.f);
  }
}

TEST_F(DbuffStandin, MinmaxUnderFaults) {
  const int N = 1000;
  std::vector<float> x(N);
  for (int i = 0; i < N; ++i) x[i] = static_cast<float>(2 + i % 100);
  device_buffer<float> d(x);
  const std::string line = "kivcu::dbuff_minmax error: ";
  struct row {
    fault f;
    std::string printed;
    float min, max;
  };
  const row rows[] = {
      {{call::malloc, 1}, line + no_memory + "\n", 0.0f, 0.0f},
      {{call::malloc, 2}, line + no_memory + "\n", 0.0f, 0.0f},
      {{call::memcpy, 1}, line + invalid + "\n", 0.0f, 0.0f},  // zeroing the maxima
      {{call::memcpy, 2}, line + invalid + "\n", 0.0f, 0.0f},  // zeroing the minima
      {{call::launch, 1}, line + failed + "\n", 0.0f, 0.0f},
      {{call::memcpy, 3}, "", 2.0f, 0.0f},    // the maxima stay zero
      {{call::memcpy, 4}, "", 0.0f, 101.0f},  // the minima stay zero
  };
  for (const row& r : rows) {
    float lo = -1.0f, hi = -1.0f;
    EXPECT_EQ(run_with(r.f, [&] { vuzodar::dbuff_minmax(d.get(), N, &lo, &hi); }), r.printed)
        << describe(r.f);
    EXPECT_EQ(lo, r.min) << describe(r.f);
    EXPECT_EQ(hi, r.max) << describe(r.f);
    cudaGetLastError();
  }
}

TEST_F(DbuffStandin, SetallUnderFaults) {
  const int N = 500;
  const std::string line = "kivcu::dbuff_setall error: ";
  struct row {
    fault f;
    float expected;
  };
  const row rows[] = {{{call::launch, 1}, 1.0f}, {{call::synchronize, 1}, 4.0f}};
  for (const row& r : rows) {
    device_buffer<float> d(N, 1.0f);
    EXPECT_EQ(run_with(r.f, [&] { vuzodar::dbuff_setall(d.get(), N, 4.0f, 8, 32); }), line + failed + "\n")
        << describe(r.f);
    for (const float v : d.read()) ASSERT_EQ(v, r.expected) << describe(r.f);
  }
}

// The three fills share their wrapper; each row runs the 32-bit uniform fill
// and the 64-bit fill.
TEST_F(DbuffStandin, RandomFillsUnderFaults) {
  const int N = 700, nblocks = 3, nthreads = 64, P = nblocks * nthreads;
  const int seed0 = 4242;
  const std::vector<std::int32_t> chain =
      rerirazi2_test::seed_chain<std::int32_t>(seed0, P, vuzodar::dpr32_nextseed);
  const std::vector<std::int64_t> chain64 =
      rerirazi2_test::seed_chain<std::int64_t>(seed0, P, vuzodar::dpr64_nextseed);
  const std::vector<float> unchanged(N, -1.0f);
  struct row {
    fault f;
    std::string text;
    bool seed_advances;
    const std::vector<float>* contents32;
    const std::vector<float>* contents64;
  };
  const row rows[] = {
      {{call::malloc, 1}, no_memory, false, &unchanged, &unchanged},
      // A seed table that never reached the device is not used.
      {{call::memcpy, 1}, invalid, true, &unchanged, &unchanged},
      {{call::launch, 1}, failed, true, &unchanged, &unchanged},
  };
  for (const row& r : rows) {
    device_buffer<float> d32(N, -1.0f), d64(N, -1.0f);
    int seed = seed0;
    std::int64_t seed64 = seed0;
    EXPECT_EQ(run_with(r.f, [&] { vuzodar::dbuff_rand_dpr32(d32.get(), N, &seed, nblocks, nthreads); }),
              "kivcu::dbuff_rand_dpr32 error: " + r.text + "\n")
        << describe(r.f);
    EXPECT_EQ(run_with(r.f, [&] { vuzodar::dbuff_rand_dpr64(d64.get(), N, &seed64, nblocks, nthreads); }),
              "kivcu::dbuff_rand_dpr64 error: " + r.text + "\n")
        << describe(r.f);
    EXPECT_EQ(seed, r.seed_advances ? chain.back() : seed0) << describe(r.f);
    EXPECT_EQ(seed64, r.seed_advances ? chain64.back() : std::int64_t{seed0}) << describe(r.f);
    const std::vector<float> got32 = d32.read(), got64 = d64.read();
    for (int i = 0; i < N; ++i) {
      ASSERT_EQ(bits_of<std::uint32_t>(got32[i]), bits_of<std::uint32_t>((*r.contents32)[i]))
          << describe(r.f) << " i=" << i;
      ASSERT_EQ(bits_of<std::uint32_t>(got64[i]), bits_of<std::uint32_t>((*r.contents64)[i]))
          << describe(r.f) << " i=" << i;
    }
  }
}

// Threads share nothing, so the number of CPU threads running a launch does
// not change a single bit.
TEST_F(DbuffStandin, ResultsDoNotDependOnTheCpuThreads) {
  const int N = 2621440;
  device_buffer<float> d(N, 0.0f);
  struct result {
    float sum, min, max;
    std::vector<float> fill;
  };
  const auto run = [&](int cpu) {
    standin::set_cpu_threads(cpu);
    result r{};
    int seed = 8;
    vuzodar::dbuff_rand_dpr32n(d.get(), N, &seed, 40, 256);
    r.fill = d.read();
    r.sum = vuzodar::dbuff_sum(d.get(), N);
    vuzodar::dbuff_minmax(d.get(), N, &r.min, &r.max);
    return r;
  };
  const result one = run(1), several = run(4);
  EXPECT_EQ(bits_of<std::uint32_t>(one.sum), bits_of<std::uint32_t>(several.sum));
  EXPECT_EQ(one.min, several.min);
  EXPECT_EQ(one.max, several.max);
  EXPECT_TRUE(one.fill == several.fill);
}

TEST_F(DbuffStandin, SelfTestReportsAFailedDeviceAllocation) {
  const rerirazi2_test::scratch_directory here;
  ASSERT_TRUE(std::filesystem::create_directory("test_scripts"));
  standin::fail_nth(call::malloc, 1);
  EXPECT_EQ(capture_stdout(vuzodar::test_dbuff_rand_dpr32),
            "Tests of dbuff_rand_dpr32...\nError: Could not allocate the device buffer: " + no_memory + "\n");
  EXPECT_FALSE(std::filesystem::exists("./test_scripts/test_dbuff_rand_dpr32.bin"));
}

}  // namespace

namespace {

// Buffers a kernel must not be given: a host pointer (a GPU would fault on
// it; the host backend would quietly use it), a device block shorter than N
// elements, and a pointer into a block's tail. Each routine prints its line
// with the runtime's invalid-value text and leaves the buffer untouched.
TEST_F(DbuffStandin, RefusesBuffersThatAreNotNElementsOfDeviceMemory) {
  const int N = 60;
  device_buffer<float> short_block(12, 3.0f);
  std::vector<float> host(N, 3.0f);
  struct row {
    const char* what;
    float* buff;
  };
  const row rows[] = {{"host memory", host.data()},
                      {"a 12-element block", short_block.get()},
                      {"the block's tail", short_block.get() + 12}};
  for (const row& r : rows) {
    int seed = 7;
    float lo = -1.0f, hi = -1.0f, sum = -1.0f;
    const std::string printed = capture_stdout([&] {
      vuzodar::dbuff_setall(r.buff, N, 4.0f, 2, 32);
      sum = vuzodar::dbuff_sum(r.buff, N);
      vuzodar::dbuff_minmax(r.buff, N, &lo, &hi);
      vuzodar::dbuff_rand_dpr32(r.buff, N, &seed, 2, 32);
      vuzodar::dbuff_rand_dpr32n(r.buff, N, &seed, 2, 32);
    });
    EXPECT_EQ(printed, "kivcu::dbuff_setall error: " + invalid + "\nkivcu::dbuff_sum error: " + invalid +
                           "\nkivcu::dbuff_minmax error: " + invalid + "\nkivcu::dbuff_rand_dpr32 error: " +
                           invalid + "\nkivcu::dbuff_rand_dpr32 error: " + invalid + "\n")
        << r.what;
    EXPECT_EQ(sum, 0.0f) << r.what;
    EXPECT_EQ(lo, 0.0f) << r.what;
    EXPECT_EQ(hi, 0.0f) << r.what;
    EXPECT_EQ(seed, 7) << r.what;
    for (const float v : host) ASSERT_EQ(v, 3.0f) << r.what;
    for (const float v : short_block.read()) ASSERT_EQ(v, 3.0f) << r.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << r.what;
  }
  // Exactly N elements are enough.
  vuzodar::dbuff_setall(short_block.get(), 12, 5.0f, 1, 4);
  EXPECT_EQ(vuzodar::dbuff_sum(short_block.get(), 12), 60.0f);
}

// Whatever stops a random fill before its kernel, it ends with the common
// check, which also reports an error left pending by an earlier call.
TEST_F(DbuffStandin, RandomFillsRefusingTheirGridStillReportAPendingError) {
  const int N = 100;
  device_buffer<float> d(N, -1.0f);
  struct row {
    int nblocks, nthreads;
  };
  const row rows[] = {{0, 32}, {4, 0}, {-1, 32}, {1 << 22, 1024}, {INT_MAX, 2}};
  for (const row& r : rows) {
    int seed = 5;
    const std::string printed = capture_stdout([&] {
      vuzodar::dbuff_rand_dpr32(d.get(), N, &seed, r.nblocks, r.nthreads);
      // An error left pending (a refused copy), then the same refused grid.
      EXPECT_NE(cudaMemcpy(d.get(), host_floats(), 2 * N * sizeof(float), cudaMemcpyHostToDevice),
                cudaSuccess);
      vuzodar::dbuff_rand_dpr32(d.get(), N, &seed, r.nblocks, r.nthreads);
    });
    EXPECT_EQ(printed, "kivcu::dbuff_rand_dpr32 error: " + config +
                           "\nkivcu::dbuff_rand_dpr32 error: " + config + "\n")
        << r.nblocks << " x " << r.nthreads;
    // The check took the pending error with the refusal.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << r.nblocks << " x " << r.nthreads;
    EXPECT_EQ(seed, 5);
    for (const float v : d.read()) ASSERT_EQ(v, -1.0f);
  }
}

}  // namespace
