// Device buffer routines: fill, sum, bounds, the random fills and the
// random-fill self-test.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "test_support.hpp"

using rerirazi2_test::bits;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_buffer;
using rerirazi2_test::expected_fill;
using rerirazi2_test::scratch_directory;

namespace {

const std::string refused_text = cudaGetErrorString(cudaErrorInvalidConfiguration);

// Values whose float sum depends on the order of the additions: scrambled
// signs and mantissas over magnitudes from 2^-10 to 2^10. Variants scramble
// differently.
std::vector<float> order_sensitive(int N, int variant = 0) {
  std::vector<float> x(N);
  for (int i = 0; i < N; ++i) {
    const std::uint32_t h =
        (static_cast<std::uint32_t>(i) + 7919u * static_cast<std::uint32_t>(variant)) * 2654435761u;
    const float magnitude =
        std::ldexp(1.0f + static_cast<float>(h >> 9) * 0x1p-23f, static_cast<int>(h % 21) - 10);
    x[i] = (h & 256u) != 0 ? -magnitude : magnitude;
  }
  return x;
}

// The two-stage sum with P threads: thread g adds elements g, g + P, ... in
// order, then the P partials are added in slot order.
template <typename T>
T two_stage_sum(const std::vector<T>& x, int P) {
  std::vector<T> partials(P, T(0));
  for (size_t i = 0; i < x.size(); ++i) partials[i % P] += x[i];
  T total = T(0);
  for (const T p : partials) total += p;
  return total;
}

TEST(DbuffSum, UpTo100ElementsIsTheSequentialSum) {
  RERIRAZI2_REQUIRE_DEVICE();
  for (int N : {1, 2, 37, 99, 100}) {
    const std::vector<float> x = order_sensitive(N);
    float sequential = 0.0f;
    for (const float v : x) sequential += v;
    device_buffer<float> d(x);
    EXPECT_EQ(bits(vuzodar::dbuff_sum(d.get(), N)), bits(sequential)) << N;
  }
}

// The derived launch sizes, seen through the bits of the two-stage sum. A
// single data set may sum to the same bits with another thread count by
// chance, so each row uses several; for every listed other count at least one
// of them must sum differently.
TEST(DbuffSum, SumsWithTheTabledThreadCount) {
  RERIRAZI2_REQUIRE_DEVICE();
  struct row {
    int N, P;
    std::vector<int> others;
  };
  const row rows[] = {{100, 1, {10, 30}},
                      {101, 30, {1, 20, 40}},
                      {1000, 100, {1, 90, 110}},
                      {2621439, 5110, {5100, 5120}},
                      {2621440, 5120, {5110, 5130}},
                      {5000000, 5120, {1, 5110}}};
  constexpr int variants = 4;
  for (const row& r : rows) {
    std::vector<bool> distinguished(r.others.size(), false);
    for (int v = 0; v < variants; ++v) {
      const std::vector<float> x = order_sensitive(r.N, v);
      const float expected = two_stage_sum(x, r.P);
      for (size_t k = 0; k < r.others.size(); ++k)
        distinguished[k] = distinguished[k] || bits(two_stage_sum(x, r.others[k])) != bits(expected);
      device_buffer<float> d(x);
      EXPECT_EQ(bits(vuzodar::dbuff_sum(d.get(), r.N)), bits(expected)) << r.N << " variant " << v;
    }
    for (size_t k = 0; k < r.others.size(); ++k)
      EXPECT_TRUE(distinguished[k]) << r.N << ": data cannot tell " << r.P << " from " << r.others[k]
                                    << " threads";
  }
}

TEST(DbuffSum, DoubleAndWrappingInt) {
  RERIRAZI2_REQUIRE_DEVICE();
  std::vector<double> xd(1000);
  for (int i = 0; i < 1000; ++i) xd[i] = (i % 7 == 0 ? 1.0e16 : 1.0) / (i % 13 + 1);
  device_buffer<double> dd(xd);
  EXPECT_EQ(bits(vuzodar::dbuff_sum(dd.get(), 1000)), bits(two_stage_sum(xd, 100)));

  for (int N : {50, 1000}) {
    std::vector<int> xi(N);
    std::uint32_t wrapped = 0;
    for (int i = 0; i < N; ++i) {
      xi[i] = i % 2 == 0 ? INT_MAX - i : INT_MIN + 3 * i;
      wrapped += static_cast<std::uint32_t>(xi[i]);
    }
    device_buffer<int> di(xi);
    EXPECT_EQ(static_cast<std::uint32_t>(vuzodar::dbuff_sum(di.get(), N)), wrapped) << N;
  }
}

template <typename T>
struct bounds {
  T min, max;
};

// The bounds as P threads and the host combination find them: strict ordered
// comparisons, thread g starting from element g.
template <typename T>
bounds<T> strided_bounds(const std::vector<T>& x, int P) {
  std::vector<T> hi(P, T(0)), lo(P, T(0));
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t g = i % P;
    if (i < static_cast<size_t>(P)) {
      hi[g] = lo[g] = x[i];
      continue;
    }
    if (x[i] > hi[g]) hi[g] = x[i];
    if (x[i] < lo[g]) lo[g] = x[i];
  }
  bounds<T> b{lo[0], hi[0]};
  for (int j = 1; j < P; ++j) {
    if (hi[j] > b.max) b.max = hi[j];
    if (lo[j] < b.min) b.min = lo[j];
  }
  return b;
}

template <typename T>
bounds<T> device_minmax(const std::vector<T>& x) {
  device_buffer<T> d(x);
  bounds<T> b{T(-1), T(-1)};
  vuzodar::dbuff_minmax(d.get(), static_cast<int>(x.size()), &b.min, &b.max);
  return b;
}

// The derived launch sizes, probed with a NaN as element P - 1: it poisons
// the slot of thread P - 1, so the extremes placed at 2P - 1 and 3P - 1 drop
// out exactly when the routine runs P threads.
TEST(DbuffMinmax, BoundsWithTheTabledThreadCount) {
  RERIRAZI2_REQUIRE_DEVICE();
  struct row {
    int N, P;
  };
  const row rows[] = {{25, 1}, {26, 25}, {1000, 150}, {2500, 250}, {6553599, 12775}, {6553600, 12800}};
  for (const row& r : rows) {
    std::vector<float> x = order_sensitive(r.N);
    const bool probe = 3 * r.P <= r.N && r.P > 1;
    if (probe) {
      x[r.P - 1] = vuzodar::fnan;
      x[2 * r.P - 1] = 1.0e30f;
      x[3 * r.P - 1] = -1.0e30f;
    }
    const bounds<float> expected = strided_bounds(x, r.P);
    const bounds<float> got = device_minmax(x);
    EXPECT_EQ(bits(got.min), bits(expected.min)) << r.N;
    EXPECT_EQ(bits(got.max), bits(expected.max)) << r.N;
    if (probe) {
      EXPECT_LT(got.max, 1.0e30f) << r.N;
      EXPECT_GT(got.min, -1.0e30f) << r.N;
    }
  }
}

TEST(DbuffMinmax, NaNCases) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int N = 1000;  // 25 x 6 = 150 threads
  struct row {
    int nan_at, big_at, small_at;
    float min, max;  // NaN expected where either is NaN
  };
  const float nan = vuzodar::fnan;
  const row rows[] = {
      {0, 157, 307, nan, nan},           // slot 0 starts the host combination
      {7, 157, 307, 2.0f, 101.0f},       // thread 7 is poisoned: 157 and 307 drop out
      {149, 299, 449, 2.0f, 101.0f},     // the last slot
      {400, 157, 307, -500.0f, 500.0f},  // visited later by thread 100: ignored
      {150, 151, 152, -500.0f, 500.0f},  // visited later by thread 0: ignored
  };
  for (const row& r : rows) {
    std::vector<float> x(N);
    for (int i = 0; i < N; ++i) x[i] = static_cast<float>(2 + i % 100);
    x[r.nan_at] = nan;
    x[r.big_at] = 500.0f;
    x[r.small_at] = -500.0f;
    const bounds<float> got = device_minmax(x);
    EXPECT_EQ(bits(got.min), bits(r.min)) << r.nan_at;
    EXPECT_EQ(bits(got.max), bits(r.max)) << r.nan_at;
  }
}

TEST(DbuffMinmax, OneElementEqualElementsAndNullOutputs) {
  RERIRAZI2_REQUIRE_DEVICE();
  const bounds<float> one = device_minmax(std::vector<float>{-3.25f});
  EXPECT_EQ(one.min, -3.25f);
  EXPECT_EQ(one.max, -3.25f);
  const bounds<double> equal = device_minmax(std::vector<double>(1000, 7.5));
  EXPECT_EQ(equal.min, 7.5);
  EXPECT_EQ(equal.max, 7.5);

  std::vector<int> xi(300);
  for (int i = 0; i < 300; ++i) xi[i] = (i * 7919) % 1000 - 500;
  xi[123] = INT_MIN;
  xi[250] = INT_MAX;
  device_buffer<int> d(xi);
  int lo = 0, hi = 0;
  vuzodar::dbuff_minmax<int>(d.get(), 300, nullptr, &hi);
  EXPECT_EQ(hi, INT_MAX);
  vuzodar::dbuff_minmax<int>(d.get(), 300, &lo, nullptr);
  EXPECT_EQ(lo, INT_MIN);
  vuzodar::dbuff_minmax<int>(d.get(), 300, nullptr, nullptr);
}

struct launch_shape {
  int nblocks, nthreads, N;
};

template <typename T>
void check_setall(T value, T sentinel) {
  const launch_shape shapes[] = {{1, 1, 1}, {1, 1, 37}, {3, 7, 1000}, {40, 64, 10}, {256, 512, 100003}};
  for (const launch_shape& s : shapes) {
    const int spare = 8;
    device_buffer<T> d(s.N + spare, sentinel);
    EXPECT_EQ(capture_stdout([&] { vuzodar::dbuff_setall(d.get(), s.N, value, s.nblocks, s.nthreads); }), "");
    const std::vector<T> got = d.read();
    for (int i = 0; i < s.N + spare; ++i)
      ASSERT_EQ(bits(got[i]), bits(i < s.N ? value : sentinel))
          << s.nblocks << "x" << s.nthreads << " i=" << i;
  }
}

TEST(DbuffSetall, SetsTheFirstNElements) {
  RERIRAZI2_REQUIRE_DEVICE();
  check_setall(-0.0f, 1.0f);
  check_setall(1.0e300, -1.0);
  check_setall(INT_MIN, 5);
}

TEST(DbuffSetall, RefusedLaunchPrintsItsLineAndLeavesTheBuffer) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int N = 100;
  device_buffer<float> d(N, 2.0f);
  const int sizes[][2] = {{0, 32}, {4, 0}, {1, 1025}, {-1, 32}};
  for (const auto& size : sizes) {
    EXPECT_EQ(capture_stdout([&] { vuzodar::dbuff_setall(d.get(), N, 9.0f, size[0], size[1]); }),
              "kivcu::dbuff_setall error: " + refused_text + "\n")
        << size[0] << "x" << size[1];
  }
  for (const float v : d.read()) ASSERT_EQ(v, 2.0f);
}

// No device is needed: the routines return before touching the runtime.
TEST(DbuffGuards, NullBufferOrNoElementsTouchNothing) {
  float host[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  struct row {
    float* buff;
    int N;
  };
  const row rows[] = {{nullptr, 10}, {host, 0}, {host, -5}};
#if !defined(RERIRAZI2_BACKEND_CUDA)
  const long calls_before = vuzodar::standin::calls(vuzodar::standin::call::any);
#endif
  for (const row& r : rows) {
    float sum = -1.0f, lo = -1.0f, hi = -1.0f;
    int seed = 77;
    std::int64_t seed64 = 78;
    const std::string printed = capture_stdout([&] {
      vuzodar::dbuff_setall(r.buff, r.N, 9.0f, 4, 4);
      sum = vuzodar::dbuff_sum(r.buff, r.N);
      vuzodar::dbuff_minmax(r.buff, r.N, &lo, &hi);
      vuzodar::dbuff_minmax<float>(r.buff, r.N, nullptr, nullptr);
      vuzodar::dbuff_rand_dpr32(r.buff, r.N, &seed, 4, 4);
      vuzodar::dbuff_rand_dpr32n(r.buff, r.N, &seed, 4, 4);
      vuzodar::dbuff_rand_dpr64(r.buff, r.N, &seed64, 4, 4);
    });
    EXPECT_EQ(printed, "") << r.N;
    EXPECT_EQ(bits(sum), bits(0.0f)) << r.N;
    EXPECT_EQ(bits(lo), bits(0.0f)) << r.N;
    EXPECT_EQ(bits(hi), bits(0.0f)) << r.N;
    EXPECT_EQ(seed, 77) << r.N;
    EXPECT_EQ(seed64, 78) << r.N;
  }
  EXPECT_EQ(host[0], 1.0f);
  EXPECT_EQ(host[3], 4.0f);
#if !defined(RERIRAZI2_BACKEND_CUDA)
  EXPECT_EQ(vuzodar::standin::calls(vuzodar::standin::call::any), calls_before);
#endif
}

std::vector<std::int32_t> chain32(int seed, int P) {
  return rerirazi2_test::seed_chain<std::int32_t>(seed, P, vuzodar::dpr32_nextseed);
}
std::vector<std::int64_t> chain64(std::int64_t seed, int P) {
  return rerirazi2_test::seed_chain<std::int64_t>(seed, P, vuzodar::dpr64_nextseed);
}

// Normal deviates go through each side's logarithm and cosine; a device may
// differ from the host in the last bits. 1e-5 absolute covers a few ulps of
// the radius for every finite deviate a float uniform can produce; a first
// uniform of 0 gives infinity on both sides.
bool normal_close(float got, float expected) {
  return got == expected || std::fabs(got - expected) <= 1.0e-5f;
}

void expect_normals_near(const std::vector<float>& got, const std::vector<float>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_TRUE(normal_close(got[i], expected[i])) << got[i] << " vs " << expected[i] << " i=" << i;
}

const launch_shape fill_shapes[] = {{1, 1, 50}, {3, 7, 1000}, {4, 32, 100}, {10, 3, 101}, {2, 1024, 5000}};

TEST(DbuffRand, ElementsFollowTheirStreamsAndTheSeedAdvances) {
  RERIRAZI2_REQUIRE_DEVICE();
  for (const launch_shape& s : fill_shapes) {
    const int P = s.nblocks * s.nthreads;
    const int seed0 = 2024 + s.N;
    const std::vector<std::int32_t> chain = chain32(seed0, P);
    device_buffer<float> d(s.N, -1.0f);

    int seed = seed0;
    EXPECT_EQ(capture_stdout([&] { vuzodar::dbuff_rand_dpr32(d.get(), s.N, &seed, s.nblocks, s.nthreads); }),
              "");
    EXPECT_EQ(seed, chain.back());
    const std::vector<float> uniform = d.read();
    const std::vector<float> expected_uniform = expected_fill(chain, s.N, vuzodar::dpr32_randf);
    for (int i = 0; i < s.N; ++i) ASSERT_EQ(bits(uniform[i]), bits(expected_uniform[i])) << P << " i=" << i;

    seed = seed0;
    vuzodar::dbuff_rand_dpr32n(d.get(), s.N, &seed, s.nblocks, s.nthreads);
    EXPECT_EQ(seed, chain.back());
    expect_normals_near(d.read(), expected_fill(chain, s.N, vuzodar::dpr32_randnf));

    std::int64_t seed64 = -seed0;
    const std::vector<std::int64_t> chain_64 = chain64(-seed0, P);
    vuzodar::dbuff_rand_dpr64(d.get(), s.N, &seed64, s.nblocks, s.nthreads);
    EXPECT_EQ(seed64, chain_64.back());
    const std::vector<float> uniform64 = d.read();
    const std::vector<float> expected64 = expected_fill(chain_64, s.N, vuzodar::dpr64_randf);
    for (int i = 0; i < s.N; ++i) ASSERT_EQ(bits(uniform64[i]), bits(expected64[i])) << P << " i=" << i;
  }
}

TEST(DbuffRand, SameSeedRepeatsConsecutiveCallsDiffer) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int N = 3000, nblocks = 5, nthreads = 64;
  device_buffer<float> d(N, 0.0f);
  using fill32 = void (*)(float*, int, int*, int, int);
  for (const fill32 fill : {fill32(vuzodar::dbuff_rand_dpr32), fill32(vuzodar::dbuff_rand_dpr32n)}) {
    int seed = 99;
    fill(d.get(), N, &seed, nblocks, nthreads);
    const std::vector<float> first = d.read();
    const int advanced = seed;
    fill(d.get(), N, &seed, nblocks, nthreads);
    const std::vector<float> second = d.read();
    EXPECT_NE(seed, advanced);
    int same = 0;
    for (int i = 0; i < N; ++i) same += bits(first[i]) == bits(second[i]);
    EXPECT_LT(same, 10);

    seed = 99;
    fill(d.get(), N, &seed, nblocks, nthreads);
    EXPECT_EQ(seed, advanced);
    const std::vector<float> again = d.read();
    for (int i = 0; i < N; ++i) ASSERT_EQ(bits(again[i]), bits(first[i])) << i;

    // A NULL seed behaves as seed 1.
    seed = 1;
    fill(d.get(), N, &seed, nblocks, nthreads);
    const std::vector<float> from_one = d.read();
    fill(d.get(), N, nullptr, nblocks, nthreads);
    const std::vector<float> from_null = d.read();
    for (int i = 0; i < N; ++i) ASSERT_EQ(bits(from_null[i]), bits(from_one[i])) << i;
  }

  std::int64_t seed64 = 1;
  vuzodar::dbuff_rand_dpr64(d.get(), N, &seed64, nblocks, nthreads);
  const std::vector<float> from_one = d.read();
  vuzodar::dbuff_rand_dpr64(d.get(), N, nullptr, nblocks, nthreads);
  const std::vector<float> from_null = d.read();
  for (int i = 0; i < N; ++i) ASSERT_EQ(bits(from_null[i]), bits(from_one[i])) << i;
}

struct moments {
  double min, max, mean, variance;
};

moments moments_of(const std::vector<float>& x) {
  moments m{x[0], x[0], 0.0, 0.0};
  for (const float v : x) {
    m.min = std::fmin(m.min, v);
    m.max = std::fmax(m.max, v);
    m.mean += v;
  }
  m.mean /= static_cast<double>(x.size());
  for (const float v : x) m.variance += (v - m.mean) * (v - m.mean);
  m.variance /= static_cast<double>(x.size() - 1);
  return m;
}

// On 1,000,000 deviates the standard errors are 0.0003 for the uniform mean,
// 0.001 for the normal mean and 0.0014 for its variance; the bounds below are
// more than five of them.
TEST(DbuffRand, LargeFillsHaveTheirDistributions) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int N = 1000000;
  device_buffer<float> d(N, -1.0f);
  int seed = 31337;
  vuzodar::dbuff_rand_dpr32(d.get(), N, &seed, 256, 512);
  const moments u = moments_of(d.read());
  EXPECT_GE(u.min, 0.0);
  EXPECT_LE(u.max, 1.0);
  EXPECT_NEAR(u.mean, 0.5, 0.002);
  EXPECT_NEAR(u.variance, 1.0 / 12.0, 0.002);

  vuzodar::dbuff_rand_dpr32n(d.get(), N, &seed, 256, 512);
  const moments n = moments_of(d.read());
  EXPECT_NEAR(n.mean, 0.0, 0.006);
  EXPECT_NEAR(n.variance, 1.0, 0.008);

  std::int64_t seed64 = 31337;
  vuzodar::dbuff_rand_dpr64(d.get(), N, &seed64, 256, 512);
  const moments u64 = moments_of(d.read());
  EXPECT_GE(u64.min, 0.0);
  EXPECT_LE(u64.max, 1.0);
  EXPECT_NEAR(u64.mean, 0.5, 0.002);
  EXPECT_NEAR(u64.variance, 1.0 / 12.0, 0.002);
}

TEST(DbuffRand, RefusedLaunchSizes) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int N = 64;
  device_buffer<float> d(N, 2.0f);
  struct row {
    int nblocks, nthreads;
    bool seed_advances;  // the grid has threads, so its seed chain is built
  };
  const row rows[] = {{0, 32, false},        {4, 0, false},  {-3, 5, false},
                      {65536, 65536, false}, {-2, -3, true}, {1, 1025, true}};
  for (const row& r : rows) {
    const long long P = static_cast<long long>(r.nblocks) * r.nthreads;
    int seed = 5;
    std::int64_t seed64 = 5;
    EXPECT_EQ(capture_stdout([&] {
                vuzodar::dbuff_rand_dpr32(d.get(), N, &seed, r.nblocks, r.nthreads);
                vuzodar::dbuff_rand_dpr32n(d.get(), N, &seed, r.nblocks, r.nthreads);
                vuzodar::dbuff_rand_dpr64(d.get(), N, &seed64, r.nblocks, r.nthreads);
              }),
              "kivcu::dbuff_rand_dpr32 error: " + refused_text + "\nkivcu::dbuff_rand_dpr32 error: " +
                  refused_text + "\nkivcu::dbuff_rand_dpr64 error: " + refused_text + "\n")
        << r.nblocks << "x" << r.nthreads;
    if (r.seed_advances) {
      const int P32 = static_cast<int>(P);
      EXPECT_EQ(seed, chain32(chain32(5, P32).back(), P32).back());
      EXPECT_EQ(seed64, chain64(5, P32).back());
    } else {
      EXPECT_EQ(seed, 5);
      EXPECT_EQ(seed64, 5);
    }
  }
  for (const float v : d.read()) ASSERT_EQ(v, 2.0f);
}

const char test_file[] = "./test_scripts/test_dbuff_rand_dpr32.bin";

// Without the directory the self-test ends after its error line, before any
// allocation.
TEST(DbuffRandSelfTest, MissingDirectory) {
  const scratch_directory here;
  EXPECT_EQ(
      capture_stdout(vuzodar::test_dbuff_rand_dpr32),
      std::string("Tests of dbuff_rand_dpr32...\nError: Could not open ") + test_file + " for writing.\n");
  EXPECT_FALSE(std::filesystem::exists(test_file));
}

// Reads one record of 5000 x 5000 floats.
bool read_record(std::FILE* fp, std::vector<float>& values) {
  std::int32_t header[3] = {0, 0, 0};
  if (std::fread(header, sizeof header, 1, fp) != 1) return false;
  EXPECT_EQ(header[0], 2);
  EXPECT_EQ(header[1], 5000);
  EXPECT_EQ(header[2], 5000);
  values.resize(25000000);
  return std::fread(values.data(), sizeof(float), values.size(), fp) == values.size();
}

TEST(DbuffRandSelfTest, WritesBothFillsToItsFile) {
  RERIRAZI2_REQUIRE_DEVICE();
  const scratch_directory here;
  ASSERT_TRUE(std::filesystem::create_directory("test_scripts"));
  const std::string printed = capture_stdout(vuzodar::test_dbuff_rand_dpr32);
  const std::string time = "[0-9]+\\.[0-9]{3} msec\n";
  const std::regex expected(
      "Tests of dbuff_rand_dpr32\\.\\.\\.\n"
      "dbuff_rand_dpr32 exec time: " +
      time + "copy \\(5000,5000\\) to host time: " + time + "dbuff_rand_dpr32n exec time: " + time +
      "copy \\(5000,5000\\) to host time: " + time);
  EXPECT_TRUE(std::regex_match(printed, expected)) << printed;
  ASSERT_EQ(std::filesystem::file_size(test_file), 200000024u);

  // 256 x 512 streams from seed 15; the normal fill continues the seed.
  const int P = 256 * 512;
  const std::vector<std::int32_t> first_chain = chain32(15, P);
  std::FILE* fp = std::fopen(test_file, "rb");
  ASSERT_NE(fp, nullptr);
  std::vector<float> values;
  ASSERT_TRUE(read_record(fp, values));
  std::vector<std::int32_t> streams = first_chain;
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(bits(values[i]), bits(vuzodar::dpr32_randf(&streams[i % P]))) << "uniform i=" << i;
  ASSERT_TRUE(read_record(fp, values));
  streams = chain32(first_chain.back(), P);
  for (size_t i = 0; i < values.size(); ++i) {
    const float expected_normal = vuzodar::dpr32_randnf(&streams[i % P]);
    ASSERT_TRUE(normal_close(values[i], expected_normal))
        << values[i] << " vs " << expected_normal << " i=" << i;
  }
  EXPECT_EQ(std::fgetc(fp), EOF);
  std::fclose(fp);
}

}  // namespace
