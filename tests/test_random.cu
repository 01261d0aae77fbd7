// The dpr32 and dpr64 generators, their draws, the fhash functions and the
// two generator self-tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rerirazi2/kivcu_random.hpp"
#include "device_math_ulps.hpp"
#include "test_support.hpp"

using rerirazi2_test::bits;
using rerirazi2_test::bits_of;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_agrees;
using rerirazi2_test::same_value;
namespace cuda_math = rerirazi2_test::cuda_math;

namespace {

constexpr std::int64_t m32 = std::int64_t(1) << 29;
constexpr std::int64_t m64 = 4294967295LL;

// The dpr32 step as exact arithmetic: (25137 s + 1) mod 2^29, least
// non-negative residue. The 64-bit product never overflows.
std::int32_t ref_next32(std::int32_t s) {
  const std::int64_t r = (std::int64_t(s) * 25137 + 1) % m32;
  return static_cast<std::int32_t>(r < 0 ? r + m32 : r);
}

// The dpr64 step: the exact product in 128 bits, reduced to the 64-bit
// two's-complement value the wrap gives, then the truncating remainder folded
// up.
std::int64_t ref_next64(std::int64_t s) {
  const __int128 exact = static_cast<__int128>(s) * 1201633 + 1;
  __int128 wrapped = exact % (static_cast<__int128>(1) << 64);
  if (wrapped >= (static_cast<__int128>(1) << 63)) wrapped -= static_cast<__int128>(1) << 64;
  if (wrapped < -(static_cast<__int128>(1) << 63)) wrapped += static_cast<__int128>(1) << 64;
  const std::int64_t r = static_cast<std::int64_t>(wrapped) % m64;
  return r < 0 ? r + m64 : r;
}

// Inverse of a modulo m by the extended Euclidean algorithm (a, m coprime).
std::int64_t inverse_mod(std::int64_t a, std::int64_t m) {
  std::int64_t r0 = m, r1 = a, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const std::int64_t q = r0 / r1;
    std::int64_t t = r0 - q * r1;
    r0 = r1;
    r1 = t;
    t = t0 - q * t1;
    t0 = t1;
    t1 = t;
  }
  return t0 < 0 ? t0 + m : t0;
}

// The seed whose first advance gives the state `target`.
std::int32_t pred32(std::int64_t target) {
  static const std::int64_t inv = inverse_mod(25137, m32);
  return static_cast<std::int32_t>(((target - 1 + m32) % m32) * inv % m32);
}
std::int64_t pred64(std::int64_t target) {
  static const std::int64_t inv = inverse_mod(1201633, m64);
  const std::uint64_t p =
      static_cast<std::uint64_t>((target - 1 + m64) % m64) * static_cast<std::uint64_t>(inv);
  return static_cast<std::int64_t>(p % static_cast<std::uint64_t>(m64));
}

// Seeds of every kind: small, negative, the extremes, and a spread over the
// whole range.
std::vector<std::int32_t> seeds32() {
  std::vector<std::int32_t> s = {
      0,         1,         -1,        133,        85431,     85432, INT32_MIN, INT32_MIN + 1,
      INT32_MAX, 536870911, 536870912, -536870912, -536870913};
  for (std::int64_t v = INT32_MIN; v <= INT32_MAX; v += 1000003) s.push_back(static_cast<std::int32_t>(v));
  return s;
}
std::vector<std::int64_t> seeds64() {
  std::vector<std::int64_t> s = {0,
                                 1,
                                 -1,
                                 133,
                                 4294967294LL,
                                 4294967295LL,
                                 -4294967295LL,
                                 7675698018325LL,
                                 7675698018326LL,
                                 -7675698018326LL,
                                 INT64_MIN,
                                 INT64_MIN + 1,
                                 INT64_MAX};
  for (std::int64_t v = INT64_MIN, step = INT64_MAX / 5003; v <= INT64_MAX - step; v += step) s.push_back(v);
  return s;
}

// ---- dpr32 -------------------------------------------------------------

TEST(Dpr32, AdvanceGivesTheLeastResidueForEverySeed) {
  struct row {
    std::int32_t seed, next;
  };
  const row rows[] = {{133, 3343222},    {-1, 536845776},        {0, 1},
                      {INT32_MIN, 1},    {INT32_MAX, 536845776}, {536870911, 536845776},
                      {85431, 536866312}};
  for (const row& r : rows) {
    std::int32_t s = r.seed;
    vuzodar::dpr32_nextseed(&s);
    EXPECT_EQ(s, r.next) << r.seed;
  }
  for (std::int32_t seed : seeds32()) {
    std::int32_t s = seed;
    vuzodar::dpr32_nextseed(&s);
    ASSERT_EQ(s, ref_next32(seed)) << seed;
    // Seeds congruent modulo 2^29 are the same stream after one advance.
    std::int32_t folded = static_cast<std::int32_t>(((std::int64_t(seed) % m32) + m32) % m32);
    vuzodar::dpr32_nextseed(&folded);
    ASSERT_EQ(folded, s) << seed;
  }
  vuzodar::dpr32_nextseed(nullptr);
}

TEST(Dpr32, StaysInRangeWithoutRepeatsAndAdvancesBijectively) {
  // A long run of the orbit of 133: every state in range, none repeated.
  std::vector<std::int32_t> orbit(1 << 20);
  std::int32_t s = 133;
  for (std::int32_t& x : orbit) {
    vuzodar::dpr32_nextseed(&s);
    ASSERT_GE(s, 0);
    ASSERT_LT(s, m32);
    x = s;
  }
  std::sort(orbit.begin(), orbit.end());
  EXPECT_EQ(std::adjacent_find(orbit.begin(), orbit.end()), orbit.end());

  // Windows of consecutive states, at both ends of the range and inside,
  // have distinct images.
  for (std::int32_t first : {0, 268435456 - 4096, 536870912 - 8192}) {
    std::vector<std::int32_t> images;
    for (std::int32_t x = first; x < first + 8192; ++x) {
      std::int32_t y = x;
      vuzodar::dpr32_nextseed(&y);
      images.push_back(y);
    }
    std::sort(images.begin(), images.end());
    EXPECT_EQ(std::adjacent_find(images.begin(), images.end()), images.end()) << first;
  }
}

TEST(Dpr32, UniformIsTheStateTimesTwoToTheMinus29) {
  std::int32_t s = 133;
  const float u = vuzodar::dpr32_randf(&s);
  EXPECT_EQ(s, 3343222);
  EXPECT_EQ(u, static_cast<float>(3343222.0 / 536870912.0));
  for (std::int32_t seed : seeds32()) {
    std::int32_t w = seed;
    const float v = vuzodar::dpr32_randf(&w);
    ASSERT_EQ(w, ref_next32(seed));
    ASSERT_EQ(bits_of<std::uint32_t>(v), bits_of<std::uint32_t>(static_cast<float>(w / 536870912.0))) << seed;
  }
}

TEST(Dpr32, UniformReachesBothEnds) {
  std::int32_t s = pred32(0);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::dpr32_randf(&s)), 0u);
  EXPECT_EQ(s, 0);
  for (std::int64_t top = 536870896; top <= 536870911; ++top) {
    s = pred32(top);
    EXPECT_EQ(vuzodar::dpr32_randf(&s), 1.0f) << top;
    EXPECT_EQ(s, top);
  }
  s = pred32(536870895);
  EXPECT_EQ(vuzodar::dpr32_randf(&s), std::nextafter(1.0f, 0.0f));
}

// Box-Muller from the two uniforms, evaluated in double from the same
// single-precision angle: agrees with the float evaluation to a few ulps.
double ref_normal(float u1, float u2) {
  const float theta = u2 * 6.2831855f;
  return std::cos(static_cast<double>(theta)) * std::sqrt(-2.0 * std::log(static_cast<double>(u1)));
}

TEST(Dpr32, NormalUsesTheFirstUniformForTheRadiusAndAdvancesTwice) {
  std::int32_t s = 133;
  const float n = vuzodar::dpr32_randnf(&s);
  EXPECT_EQ(s, 286709143);
  EXPECT_NEAR(n, -3.1144982, 2e-6);
  for (std::int32_t seed : seeds32()) {
    std::int32_t w = seed;
    const float u1 = vuzodar::dpr32_randf(&w);
    const float u2 = vuzodar::dpr32_randf(&w);
    std::int32_t x = seed;
    const float v = vuzodar::dpr32_randnf(&x);
    ASSERT_EQ(x, w) << seed;
    if (u1 == 0.0f) continue;
    const double expected = ref_normal(u1, u2);
    ASSERT_NEAR(v, expected, 4e-7 * std::max(1.0, std::abs(expected))) << seed;
  }
}

TEST(Dpr32, NormalEnds) {
  // u1 = 0 makes the radius infinite; u1 = 1 makes it zero.
  std::int32_t s = pred32(0);
  EXPECT_TRUE(std::isinf(vuzodar::dpr32_randnf(&s)));
  s = pred32(536870900);
  EXPECT_EQ(vuzodar::dpr32_randnf(&s), 0.0f);
}

TEST(Dpr32, NullStateWorksFromStateOne) {
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(vuzodar::dpr32_randf(nullptr), 25138.0f / 536870912.0f);
    std::int32_t one = 1;
    const float first_normal = vuzodar::dpr32_randnf(&one);
    EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::dpr32_randnf(nullptr)), bits_of<std::uint32_t>(first_normal));
    EXPECT_NEAR(first_normal, 1.9772, 1e-4);
  }
}

// ---- dpr64 -------------------------------------------------------------

TEST(Dpr64, AdvanceWrapsAt64BitsThenFolds) {
  struct row {
    std::int64_t seed, next;
  };
  const row rows[] = {
      {133, 159817190}, {-1, 4293765663LL}, {0, 1}, {INT64_MIN, 2147483648LL}, {4294967294LL, 4293765663LL}};
  for (const row& r : rows) {
    std::int64_t s = r.seed;
    vuzodar::dpr64_nextseed(&s);
    EXPECT_EQ(s, r.next) << r.seed;
  }
  for (std::int64_t seed : seeds64()) {
    std::int64_t s = seed;
    vuzodar::dpr64_nextseed(&s);
    ASSERT_EQ(s, ref_next64(seed)) << seed;
    ASSERT_GE(s, 0);
    ASSERT_LT(s, m64);
  }
  vuzodar::dpr64_nextseed(nullptr);
}

TEST(Dpr64, CycleIs98304Long) {
  for (std::int64_t seed : {std::int64_t(133), std::int64_t(0), std::int64_t(1)}) {
    std::int64_t s = seed;
    long steps = 0;
    do {
      vuzodar::dpr64_nextseed(&s);
      ++steps;
    } while (s != seed && steps <= 98304);
    EXPECT_EQ(steps, 98304) << seed;
  }
}

TEST(Dpr64, DrawsScaleTheStateTwoWays) {
  std::int64_t s = 133;
  EXPECT_EQ(vuzodar::dpr64_randd(&s), 159817190.0 / 4294967294.0);
  EXPECT_EQ(s, 159817190);
  s = 133;
  EXPECT_EQ(vuzodar::dpr64_randf(&s), static_cast<float>(159817190.0 / 4294967296.0));
  EXPECT_EQ(s, 159817190);
  for (std::int64_t seed : seeds64()) {
    std::int64_t a = seed, b = seed;
    const double d = vuzodar::dpr64_randd(&a);
    const float f = vuzodar::dpr64_randf(&b);
    ASSERT_EQ(a, ref_next64(seed));
    ASSERT_EQ(b, a);
    ASSERT_EQ(d, static_cast<double>(a) / 4294967294.0) << seed;
    ASSERT_EQ(f, static_cast<float>(std::ldexp(static_cast<double>(static_cast<float>(a)), -32))) << seed;
  }
}

TEST(Dpr64, DrawsReachTheirEnds) {
  std::int64_t s = pred64(0);
  EXPECT_EQ(bits_of<std::uint64_t>(vuzodar::dpr64_randd(&s)), 0u);
  s = pred64(0);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::dpr64_randf(&s)), 0u);
  s = pred64(4294967294LL);
  EXPECT_EQ(vuzodar::dpr64_randd(&s), 1.0);
  EXPECT_EQ(s, 4294967294LL);
  s = pred64(4294967293LL);
  EXPECT_LT(vuzodar::dpr64_randd(&s), 1.0);
  for (std::int64_t top = 4294967167LL; top <= 4294967294LL; ++top) {
    s = pred64(top);
    const float f = vuzodar::dpr64_randf(&s);
    ASSERT_EQ(s, top);
    if (top == 4294967167LL) {
      EXPECT_EQ(f, std::nextafter(1.0f, 0.0f));
    } else {
      ASSERT_EQ(f, 1.0f) << top;
    }
  }
}

TEST(Dpr64, NullStateWorksFromStateZero) {
  for (int call = 0; call < 3; ++call) {
    EXPECT_EQ(vuzodar::dpr64_randd(nullptr), 1.0 / 4294967294.0);
    EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::dpr64_randf(nullptr)), 0x2F800000u);
  }
}

// ---- self-tests ----------------------------------------------------------

std::string draw_line(std::int64_t state, double value) {
  char line[96];
  std::snprintf(line, sizeof line, "seed: %lld rand: %1.4f\n", static_cast<long long>(state), value);
  return line;
}

TEST(SelfTest, Dprg32PrintsTenUniformAndTenNormalDraws) {
  std::string expected = "Tests for dprg:\ndpr32_randf test\n";
  std::int32_t s = 133;
  for (int i = 0; i < 10; ++i) {
    s = ref_next32(s);
    expected += draw_line(s, static_cast<float>(s / 536870912.0));
  }
  expected += "\n\ndpr32_randnf test\n";
  s = 133;
  for (int i = 0; i < 10; ++i) {
    const std::int32_t first = ref_next32(s);
    s = ref_next32(first);
    expected += draw_line(
        s, ref_normal(static_cast<float>(first / 536870912.0), static_cast<float>(s / 536870912.0)));
  }
  const std::string printed = capture_stdout(vuzodar::test_dprg32);
  EXPECT_EQ(printed, expected);
  EXPECT_NE(printed.find("dpr32_randf test\nseed: 3343222 rand: 0.0062\n"), std::string::npos);
  EXPECT_NE(printed.find("dpr32_randnf test\nseed: 286709143 rand: "), std::string::npos);
}

TEST(SelfTest, Dprg64PrintsTenDoubleAndTenFloatDraws) {
  std::string expected = "Tests for dprg:\ndpr64_randd test\n";
  std::int64_t s = 133;
  for (int i = 0; i < 10; ++i) {
    s = ref_next64(s);
    expected += draw_line(s, s / 4294967294.0);
  }
  expected += "\n\ndpr64_randf test\n";
  s = 133;
  for (int i = 0; i < 10; ++i) {
    s = ref_next64(s);
    expected += draw_line(s, static_cast<float>(s / 4294967296.0));
  }
  const std::string printed = capture_stdout(vuzodar::test_dprg64);
  EXPECT_EQ(printed, expected);
  EXPECT_NE(printed.find("dpr64_randd test\nseed: 159817190 rand: 0.0372\n"), std::string::npos);
  EXPECT_NE(printed.find("dpr64_randf test\nseed: 159817190 rand: 0.0372\n"), std::string::npos);
}

// ---- hashes --------------------------------------------------------------

// fhash1d_su step by step, every addition and multiplication stored through a
// volatile so that each is rounded on its own.
float ref_hash1d(float x) {
  if (!std::isfinite(x)) return NAN;
  volatile float t;
  const float v = x < 0.0f ? -x : x;
  const float h1 = std::fmod(v, 10000.0f);
  t = 3678.453f + h1;
  t = t * h1;
  t = t + 7890.453f;
  const float h2 = std::fmod(static_cast<float>(t), 10000.0f);
  t = 8927.214f + h2;
  t = t * h2;
  const float h3 = std::fmod(static_cast<float>(t), 10000.0f);
  t = 3656.234f + h3;
  t = t * h3;
  const float h4 = std::fmod(static_cast<float>(t), 10000.0f);
  t = h4 / 10000.0f;
  return t;
}

float ref_fold(float h, float c) {
  volatile float t = 1000.0f * h;
  t = t * h;
  t = t + c;
  return t;
}

float ref_hash3d(float x, float y, float z) {
  float h = ref_hash1d(z);
  h = ref_hash1d(ref_fold(h, y));
  return ref_hash1d(ref_fold(h, x));
}

float ref_hash4d(float x, float y, float z, float w) {
  float h = ref_hash1d(w);
  h = ref_hash1d(ref_fold(h, z));
  h = ref_hash1d(ref_fold(h, y));
  return ref_hash1d(ref_fold(h, x));
}

// Finite floats of every magnitude, positive and negative, with the zeros.
std::vector<float> hash_sweep() {
  std::vector<float> xs = {0.0f, -0.0f, 1.0f, 0.5f, 1e-45f, 9999.999f, 10000.0f, 3.4028235e38f};
  for (std::uint32_t b = 0; b < 0x7F800000u; b += 8191) {
    const float x = bits_of<float>(b);
    xs.push_back(x);
    xs.push_back(-x);
  }
  return xs;
}

TEST(Hash, KnownBitValues) {
  // Evaluated independently in double precision, each operation rounded to
  // single precision.
  struct row {
    float x;
    std::uint32_t bits;
  };
  const row rows[] = {{0.0f, 0x3F24A8C1u},         {123.4375f, 0x3F0FC505u},   {-7.25f, 0x3E844D01u},
                      {0.001953125f, 0x3E2E7D56u}, {16777216.0f, 0x3F45D639u}, {12345.5f, 0x3F798C7Eu}};
  for (const row& r : rows) EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::fhash1d_su(r.x)), r.bits) << r.x;
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::fhash3d_su(1.0f, 2.0f, 3.0f)), 0x3F0DAB9Fu);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::fhash3d_su(0.25f, -0.5f, 100.0f)), 0x3F5683E4u);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::fhash4d_su(1.0f, 2.0f, 3.0f, 4.0f)), 0x3F523A2Au);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::fhash4d_su(-1.5f, 2.5f, 1e4f, 7.0f)), 0x3E23D70Au);
}

TEST(Hash, EveryStepIsRoundedOnItsOwn) {
  const std::vector<float> xs = hash_sweep();
  for (float x : xs)
    ASSERT_EQ(bits_of<std::uint32_t>(vuzodar::fhash1d_su(x)), bits_of<std::uint32_t>(ref_hash1d(x))) << x;
  std::int32_t s = 7;
  for (int i = 0; i < 20000; ++i) {
    const float x = (vuzodar::dpr32_randf(&s) - 0.5f) * 2e4f, y = vuzodar::dpr32_randf(&s) * 37.0f,
                z = vuzodar::dpr32_randf(&s) * -1e6f, w = vuzodar::dpr32_randf(&s);
    ASSERT_EQ(bits_of<std::uint32_t>(vuzodar::fhash3d_su(x, y, z)),
              bits_of<std::uint32_t>(ref_hash3d(x, y, z)));
    ASSERT_EQ(bits_of<std::uint32_t>(vuzodar::fhash4d_su(x, y, z, w)),
              bits_of<std::uint32_t>(ref_hash4d(x, y, z, w)));
  }
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(RERIRAZI2_BACKEND_CUDA)
// A caller compiled to contract multiply-adds into fused instructions still
// gets the single-rounded hash.
__attribute__((target("fma"), optimize("fp-contract=fast"))) float hash_in_contracting_caller(float x) {
  return vuzodar::fhash1d_su(x);
}

TEST(Hash, CallerContractionDoesNotFuse) {
  if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this CPU has no fused multiply-add";
  for (float x : hash_sweep())
    ASSERT_EQ(bits_of<std::uint32_t>(hash_in_contracting_caller(x)), bits_of<std::uint32_t>(ref_hash1d(x)))
        << x;
}
#endif

TEST(Hash, EvenPeriodicAndInTheUnitInterval) {
  for (float x : hash_sweep()) {
    const float h = vuzodar::fhash1d_su(x);
    ASSERT_GE(h, 0.0f) << x;
    ASSERT_LT(h, 1.0f) << x;
    ASSERT_EQ(bits_of<std::uint32_t>(vuzodar::fhash1d_su(-x)), bits_of<std::uint32_t>(h)) << x;
    const float shifted = x + 10000.0f;
    if (x >= 0.0f && shifted - 10000.0f == x && shifted - x == 10000.0f) {
      ASSERT_EQ(bits_of<std::uint32_t>(vuzodar::fhash1d_su(shifted)), bits_of<std::uint32_t>(h)) << x;
    }
  }
  std::int32_t s = 11;
  for (int i = 0; i < 100000; ++i) {
    const float x = vuzodar::dpr32_randnf(&s) * 1e3f, y = vuzodar::dpr32_randnf(&s) * 1e-3f,
                z = vuzodar::dpr32_randnf(&s) * 1e7f, w = vuzodar::dpr32_randnf(&s);
    const float h3 = vuzodar::fhash3d_su(x, y, z), h4 = vuzodar::fhash4d_su(x, y, z, w);
    ASSERT_TRUE(h3 >= 0.0f && h3 < 1.0f) << x << " " << y << " " << z;
    ASSERT_TRUE(h4 >= 0.0f && h4 < 1.0f) << x << " " << y << " " << z << " " << w;
  }
}

TEST(Hash, NaNForNaNOrInfiniteCoordinates) {
  const float bad[] = {NAN, -NAN, INFINITY, -INFINITY};
  for (float b : bad) {
    EXPECT_TRUE(std::isnan(vuzodar::fhash1d_su(b))) << b;
    for (int k = 0; k < 3; ++k) {
      float c[3] = {0.5f, 2.0f, -3.0f};
      c[k] = b;
      EXPECT_TRUE(std::isnan(vuzodar::fhash3d_su(c[0], c[1], c[2]))) << b << " at " << k;
    }
    for (int k = 0; k < 4; ++k) {
      float c[4] = {0.5f, 2.0f, -3.0f, 7.0f};
      c[k] = b;
      EXPECT_TRUE(std::isnan(vuzodar::fhash4d_su(c[0], c[1], c[2], c[3]))) << b << " at " << k;
    }
  }
}

// ---- in a kernel -----------------------------------------------------------

struct random_input {
  std::int32_t seed32;
  std::int64_t seed64;
  float x, y, z, w;
};

struct random_output {
  std::int32_t next32, after_randf, after_randnf;
  float randf, randnf, null_randf;
  std::int64_t next64, after_randd, after_randf64;
  double randd;
  float randf64;
};

VUZODAR_HOST_DEVICE random_output sample(const random_input& in) {
  random_output out;
  out.next32 = in.seed32;
  vuzodar::dpr32_nextseed(&out.next32);
  out.after_randf = in.seed32;
  out.randf = vuzodar::dpr32_randf(&out.after_randf);
  out.after_randnf = in.seed32;
  out.randnf = vuzodar::dpr32_randnf(&out.after_randnf);
  out.null_randf = vuzodar::dpr32_randf(nullptr);
  out.next64 = in.seed64;
  vuzodar::dpr64_nextseed(&out.next64);
  out.after_randd = in.seed64;
  out.randd = vuzodar::dpr64_randd(&out.after_randd);
  out.after_randf64 = in.seed64;
  out.randf64 = vuzodar::dpr64_randf(&out.after_randf64);
  return out;
}

struct sample_cases {
  using input = random_input;
  using output = random_output;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) { out = sample(in); }
};

// One kernel per hash with nothing else in it, so that the PTX of each shows
// that hash's own arithmetic (tools/check_gpu_code.py counts its separately
// rounded products and sums there: none may be fused).
struct fhash1d_cases {
  using input = random_input;
  using output = float;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) { out = vuzodar::fhash1d_su(in.x); }
};

struct fhash3d_cases {
  using input = random_input;
  using output = float;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) {
    out = vuzodar::fhash3d_su(in.x, in.y, in.z);
  }
};

struct fhash4d_cases {
  using input = random_input;
  using output = float;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) {
    out = vuzodar::fhash4d_su(in.x, in.y, in.z, in.w);
  }
};

TEST(RandomKernel, MatchesTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  std::vector<random_input> in;
  const std::vector<std::int32_t> s32 = seeds32();
  const std::vector<std::int64_t> s64 = seeds64();
  const std::vector<float> xs = hash_sweep();
  const size_t n = std::max(s32.size(), s64.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i * 131 % xs.size();
    in.push_back({s32[i % s32.size()], s64[i % s64.size()], xs[k], xs[(k + 1) % xs.size()] * 0.25f,
                  -xs[(k + 2) % xs.size()], static_cast<float>(i) * 0.001f});
  }
  std::vector<random_output> host, dev;
  std::vector<float> host1, dev1, host3, dev3, host4, dev4;
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<sample_cases>(in, &host, &dev, 8, 128));
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<fhash1d_cases>(in, &host1, &dev1, 8, 128));
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<fhash3d_cases>(in, &host3, &dev3, 8, 128));
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<fhash4d_cases>(in, &host4, &dev4, 8, 128));

  // The generators, the uniforms (an exact scaling of the state) and the
  // hashes (explicitly rounded) agree bit for bit. The normal deviate is
  // cosf(theta) * sqrtf(logf(u1) * -2) with theta the same on both sides:
  // logf, the rounded square root, cosf and the rounded product.
  constexpr int randnf_ulps = cuda_math::log.device_vs_host<float>() +
                              cuda_math::sqrt.device_vs_host<float>() + 1 +
                              cuda_math::cos.device_vs_host<float>() + 1;
  for (size_t i = 0; i < n; ++i) {
    const random_output &h = host[i], &d = dev[i];
    ASSERT_EQ(d.next32, h.next32) << i;
    ASSERT_EQ(d.after_randf, h.after_randf) << i;
    ASSERT_EQ(d.after_randnf, h.after_randnf) << i;
    ASSERT_EQ(bits(d.randf), bits(h.randf)) << i;
    ASSERT_EQ(bits(d.null_randf), bits(h.null_randf)) << i;
    ASSERT_TRUE(device_agrees(d.randnf, h.randnf, randnf_ulps)) << i;
    ASSERT_EQ(d.next64, h.next64) << i;
    ASSERT_EQ(d.after_randd, h.after_randd) << i;
    ASSERT_EQ(d.after_randf64, h.after_randf64) << i;
    ASSERT_EQ(bits(d.randd), bits(h.randd)) << i;
    ASSERT_EQ(bits(d.randf64), bits(h.randf64)) << i;
    ASSERT_TRUE(same_value(dev1[i], host1[i])) << i << ": " << dev1[i] << " vs " << host1[i];
    ASSERT_TRUE(same_value(dev3[i], host3[i])) << i << ": " << dev3[i] << " vs " << host3[i];
    ASSERT_TRUE(same_value(dev4[i], host4[i])) << i << ": " << dev4[i] << " vs " << host4[i];
  }
}

}  // namespace

// ---- per-thread streams: dpr32_jump and dpr32_stream_seed ------------------

namespace {

TEST(Dpr32Jump, EqualsThatManySingleSteps) {
  for (const std::int32_t seed : {133, 0, -1, 536870911, INT32_MIN, INT32_MAX}) {
    std::int32_t stepped = seed;
    for (std::uint32_t k = 0; k <= 20000; ++k) {
      std::int32_t jumped = seed;
      vuzodar::dpr32_jump(&jumped, k);
      ASSERT_EQ(jumped,
                k == 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) & (m32 - 1)) : stepped)
          << "seed " << seed << ", " << k << " steps";
      vuzodar::dpr32_nextseed(&stepped);
    }
  }
}

TEST(Dpr32Jump, ComposesAndHasThePeriod) {
  const std::uint32_t period = 1u << 29;
  for (const std::int32_t seed : seeds32()) {
    std::int32_t whole = seed, back = seed, twice = seed, parts = seed;
    vuzodar::dpr32_jump(&whole, period);
    EXPECT_EQ(whole, seed & (period - 1));
    vuzodar::dpr32_jump(&back, period - 1);  // one step short of the whole cycle
    vuzodar::dpr32_nextseed(&back);
    EXPECT_EQ(back, whole);
    vuzodar::dpr32_jump(&twice, 123456789u + 400000000u);
    vuzodar::dpr32_jump(&parts, 123456789u);
    vuzodar::dpr32_jump(&parts, 400000000u);
    EXPECT_EQ(twice, parts) << seed;
    vuzodar::dpr32_jump(&twice, 0xFFFFFFFFu);  // counts modulo 2^29
    vuzodar::dpr32_jump(&parts, 0xFFFFFFFFu & (period - 1));
    EXPECT_EQ(twice, parts) << seed;
  }
  vuzodar::dpr32_jump(nullptr, 5);
}

TEST(Dpr32StreamSeed, StreamIIsTheSeedJumpedByIStrides) {
  for (const std::int32_t seed : {15, -7, INT32_MAX}) {
    for (const std::int32_t i : {0, 1, 2, 1000, 131071, -1, INT32_MAX}) {
      std::int32_t expected = seed;
      vuzodar::dpr32_jump(&expected, static_cast<std::uint32_t>(i) * vuzodar::dpr32_stream_stride);
      vuzodar::dpr32_jump(&expected, 0);
      EXPECT_EQ(vuzodar::dpr32_stream_seed(seed, i), expected) << seed << ", " << i;
    }
    EXPECT_EQ(vuzodar::dpr32_stream_seed(seed, 0),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) & (m32 - 1)));
  }
}

// The starts of streams 0 to n - 1 on the cycle, as steps from the seed, lie
// at least 2^29 / (5 n) apart (on the circle of 2^29 states).
TEST(Dpr32StreamSeed, StreamsStartFarApartOnTheCycle) {
  for (const std::uint32_t n : {2u, 3u, 208u, 1000u, 131072u, 1u << 20}) {
    std::vector<std::uint32_t> starts(n);
    for (std::uint32_t i = 0; i < n; ++i) starts[i] = (i * vuzodar::dpr32_stream_stride) & (m32 - 1);
    std::sort(starts.begin(), starts.end());
    std::uint32_t gap = starts.front() + static_cast<std::uint32_t>(m32) - starts.back();
    for (std::uint32_t i = 1; i < n; ++i) gap = std::min(gap, starts[i] - starts[i - 1]);
    EXPECT_GE(gap, static_cast<std::uint32_t>(m32 / (5 * std::int64_t(n)))) << n << " streams";
  }
}

// Lag-1 correlation of a thread-major buffer (element k n + i holds draw k of
// stream i): the correlation between neighbouring streams' draws.
double neighbour_correlation(const std::vector<std::int32_t>& seeds, int draws, bool normal) {
  const size_t n = seeds.size();
  std::vector<double> buffer(n * draws);
  for (size_t i = 0; i < n; ++i) {
    std::int32_t state = seeds[i];
    for (int k = 0; k < draws; ++k)
      buffer[k * n + i] = normal ? vuzodar::dpr32_randnf(&state) : vuzodar::dpr32_randf(&state);
  }
  const size_t pairs = buffer.size() - 1;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (size_t j = 0; j < pairs; ++j) {
    const double x = buffer[j], y = buffer[j + 1];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
  }
  const double cov = sxy - sx * sy / pairs, vx = sxx - sx * sx / pairs, vy = syy - sy * sy / pairs;
  return cov / std::sqrt(vx * vy);
}

TEST(Dpr32StreamSeed, NeighbouringStreamsAreUncorrelatedWhereSeedPlusIsNot) {
  const int n = 1 << 18;
  std::vector<std::int32_t> helper(n), plus_i(n);
  for (int i = 0; i < n; ++i) {
    helper[i] = vuzodar::dpr32_stream_seed(15, i);
    plus_i[i] = 15 + i;
  }
  struct sample {
    int draws;
    bool normal;
    double plus_i_at_least;  // what seeds 15 + i give, at the least
  };
  for (const sample s :
       {sample{1, false, 0.99}, sample{1, true, 0.4}, sample{4, false, 0.5}, sample{4, true, 0.2}}) {
    EXPECT_LT(std::abs(neighbour_correlation(helper, s.draws, s.normal)), 0.01)
        << s.draws << " draws, normal " << s.normal;
    EXPECT_GT(neighbour_correlation(plus_i, s.draws, s.normal), s.plus_i_at_least)
        << s.draws << " draws, normal " << s.normal;
  }
}

VUZODAR_KERNEL void stream_seed_kf(std::int32_t seed, std::int32_t* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = vuzodar::dpr32_stream_seed(seed, i);
}

TEST(Dpr32StreamSeed, TheDeviceGivesTheHostsSeeds) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int n = 4096;
  const rerirazi2_test::device_buffer<std::int32_t> out(n, -1);
  vuzodar::launch(stream_seed_kf, n / 128, 128, -12345, out.get(), n);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  const std::vector<std::int32_t> dev = out.read();
  for (int i = 0; i < n; ++i) ASSERT_EQ(dev[i], vuzodar::dpr32_stream_seed(-12345, i)) << i;
}

}  // namespace

namespace {

// Box-Muller with its two uniforms drawn from two independent streams of one
// seed, the form for callers who need the normal tails: the pair of
// consecutive states dpr32_randnf uses is strongly related, so a tiny first
// uniform comes with a tiny second one and its largest deviates are positive.
float normal_from_two_streams(std::int32_t* radius_stream, std::int32_t* angle_stream) {
  const float u1 = vuzodar::dpr32_randf(radius_stream);
  const float u2 = vuzodar::dpr32_randf(angle_stream);
  return ::cosf(u2 * 6.2831855f) * ::sqrtf(::logf(u1) * -2.0f);
}

TEST(Dpr32NormalTails, TwoStreamsGiveTheNormalTailCountsOnBothSides) {
  constexpr int draws = 1 << 25;
  const double thresholds[] = {4.0, 4.5, 5.0};
  const std::int32_t seeds[] = {1, 20260101};
  for (std::int32_t seed : seeds) {
    std::int32_t radius = vuzodar::dpr32_stream_seed(seed, 0), angle = vuzodar::dpr32_stream_seed(seed, 1);
    long below[3] = {}, above[3] = {};
    for (int k = 0; k < draws; ++k) {
      const float z = normal_from_two_streams(&radius, &angle);
      if (std::fabs(z) <= thresholds[0]) continue;
      for (int t = 0; t < 3; ++t) {
        below[t] += z < -thresholds[t];
        above[t] += z > thresholds[t];
      }
    }
    for (int t = 0; t < 3; ++t) {
      // A count beyond x is Poisson with mean draws * P(Z > x); six standard
      // deviations (and one for the rounding of a small mean) are exceeded
      // with a probability below 1e-7 for these means.
      const double mean = draws * 0.5 * std::erfc(thresholds[t] / std::sqrt(2.0));
      const double allowed = 6 * std::sqrt(mean) + 1;
      EXPECT_NEAR(below[t], mean, allowed) << "seed " << seed << ", below -" << thresholds[t];
      EXPECT_NEAR(above[t], mean, allowed) << "seed " << seed << ", above " << thresholds[t];
    }
  }
}

}  // namespace
