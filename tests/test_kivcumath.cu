// The scalar helpers: absolute values, mod, truediv, min and max, arg and the
// azimuth-elevation routines, and their self-test.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "rerirazi2/kivcumath.hpp"
#include "device_math_ulps.hpp"
#include "test_support.hpp"

using rerirazi2_test::bits;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_agrees;
namespace cuda_math = rerirazi2_test::cuda_math;
using rerirazi2_test::same_value;
using rerirazi2_test::ulps;

namespace {

constexpr double two_pi = 6.283185307179587;

// ---- absolute values -----------------------------------------------------

TEST(Abs, NegatesOnlyWhatIsLessThanZero) {
  const double ds[] = {-0.0, 0.0, -1.5, 2.25, -INFINITY, INFINITY, -4.9e-324, NAN, -NAN};
  for (double x : ds) {
    const double expected = x < 0.0 ? -x : x;
    EXPECT_EQ(bits(vuzodar::dabs(x)), bits(expected)) << x;
  }
  EXPECT_EQ(bits(vuzodar::dabs(-0.0)), bits(-0.0));
  const double negative_nan = -std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(bits(vuzodar::dabs(negative_nan)), bits(negative_nan));
  const float fs[] = {-0.0f, 0.0f, -1.5f, 2.25f, -INFINITY, INFINITY, -1e-45f, NAN, -NAN};
  for (float x : fs) {
    const float expected = x < 0.0f ? -x : x;
    EXPECT_EQ(bits(vuzodar::fabs(x)), bits(expected)) << x;
  }
  EXPECT_EQ(bits(vuzodar::fabs(-0.0f)), bits(-0.0f));
  EXPECT_TRUE(std::isnan(vuzodar::fabs(NAN)));
  static_assert(std::is_same<decltype(vuzodar::fabs(1.0f)), float>::value, "fabs is the float form");
}

// ---- floating mod ----------------------------------------------------------

template <typename T>
void check_floating_mod() {
  struct row {
    T v, n, expected;
  };
  const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
  const row rows[] = {
      {T(-1), T(3), T(2)},
      {T(7.5), T(2), T(1.5)},
      {T(-7.5), T(2), T(0.5)},
      {T(6), T(3), T(0)},
      {T(1), T(-3), T(1)},
      {T(-1), T(-3), T(-4)},
      {T(-1e-20), T(1), T(1)},
      {T(5), T(0), nan},
      {T(-0.0), T(3), T(-0.0)},
      {T(0.0), T(3), T(0.0)},
      {inf, T(3), nan},
      {nan, T(3), nan},
      {T(3), nan, nan},
      {T(3), inf, T(3)},
      {T(-3), inf, inf},
      // An exact negative multiple leaves -0.0, which is not below zero.
      {T(-6), T(3), T(-0.0)},
  };
  for (const row& r : rows)
    EXPECT_TRUE(same_value(vuzodar::mod(r.v, r.n), r.expected))
        << r.v << " mod " << r.n << " = " << vuzodar::mod(r.v, r.n);
  // A positive modulus folds every remainder into [0, n].
  for (int i = -500; i <= 500; ++i) {
    const T v = T(i) * T(0.37), n = T(2.5);
    const T m = vuzodar::mod(v, n);
    ASSERT_GE(m, T(0)) << v;
    ASSERT_LE(m, n) << v;
    ASSERT_EQ(m, std::fmod(v, n) < 0 ? std::fmod(v, n) + n : std::fmod(v, n)) << v;
  }
}

TEST(Mod, FloatingTable) {
  check_floating_mod<double>();
  check_floating_mod<float>();
}

// ---- integer mod and truediv ---------------------------------------------

template <typename T>
struct int_row {
  T a, b, expected;
};

template <typename T>
void check_int_mod(const std::vector<int_row<T>>& rows) {
  for (const auto& r : rows) EXPECT_EQ(vuzodar::mod(r.a, r.b), r.expected) << r.a << " mod " << r.b;
}

template <typename T>
void check_truediv(const std::vector<int_row<T>>& rows) {
  for (const auto& r : rows) EXPECT_EQ(vuzodar::truediv(r.a, r.b), r.expected) << r.a << " / " << r.b;
}

TEST(Mod, IntegerTable) {
  const std::int32_t lo = INT32_MIN, hi = INT32_MAX;
  check_int_mod<std::int32_t>({{7, 3, 1},
                               {-7, 3, 2},
                               {-6, 3, 0},
                               {7, -3, 1},
                               {-7, -3, -4},
                               {0, 5, 0},
                               {lo, 3, 1},
                               {hi, 3, 1},
                               {lo, hi, hi - 1},
                               {hi, lo, hi},
                               {lo, lo, 0},
                               {-1, hi, hi - 1},
                               // Defined here although C++ leaves them undefined.
                               {5, 0, 5},
                               {-5, 0, -5},
                               {lo, 0, lo},
                               {lo, -1, 0},
                               {7, -1, 0},
                               // The fold passes the most negative value and wraps.
                               {-5, lo, 2147483643},
                               {lo + 1, lo, 1}});
  const std::int64_t llo = INT64_MIN, lhi = INT64_MAX, p40 = std::int64_t(1) << 40;
  check_int_mod<std::int64_t>({{p40 - 1, std::int64_t(1) << 36, 68719476735LL},
                               {-p40, 3, 2},
                               {-7, -3, -4},
                               {-(p40 * 1000 + 5), p40, p40 - 5},
                               {llo, 3, 1},
                               {5, 0, 5},
                               {llo, -1, 0},
                               {-5, llo, lhi - 4},
                               {llo, llo, 0}});
}

TEST(Truediv, IntegerTable) {
  const std::int32_t lo = INT32_MIN, hi = INT32_MAX;
  check_truediv<std::int32_t>({{7, 2, 3},
                               {-7, -2, 3},
                               {-7, 2, -4},
                               {7, -2, -4},
                               {5, 0, 0},
                               {0, 0, 0},
                               {lo, 0, 0},
                               // Exact quotients of differing signs.
                               {-6, 3, -2},
                               {6, -3, -2},
                               {0, -5, 0},
                               {lo, 2, -1073741824},
                               {lo + 1, 2, -1073741824},
                               {hi, -1, -hi},
                               {lo, 1, lo},
                               {hi, lo, -1},
                               {lo, hi, -2},
                               {lo, lo, 1},
                               // The quotient 2^31 does not fit: it wraps.
                               {lo, -1, lo}});
  const std::int64_t llo = INT64_MIN, lhi = INT64_MAX, p40 = std::int64_t(1) << 40;
  check_truediv<std::int64_t>({{p40, 2, 549755813888LL},
                               {-p40 - 1, 2, -549755813889LL},
                               {-p40, 2, -549755813888LL},
                               {p40 * 3, -p40, -3},
                               {llo, -1, llo},
                               {llo, 0, 0},
                               {lhi, llo, -1}});
}

// Division that rounds down and mod of a positive modulus satisfy
// a = q b + r with 0 <= r < b; for a negative divisor b < r <= 0.
template <typename T>
void check_floor_identity(const std::vector<T>& values) {
  for (T a : values)
    for (T b : values) {
      if (b == 0 || (a == std::numeric_limits<T>::min() && b == -1)) continue;
      const T q = vuzodar::truediv(a, b);
      const __int128 r = static_cast<__int128>(a) - static_cast<__int128>(q) * b;
      if (b > 0) {
        ASSERT_TRUE(r >= 0 && r < b) << a << " / " << b << " = " << q;
        ASSERT_EQ(vuzodar::mod(a, b), static_cast<T>(r)) << a << " mod " << b;
      } else {
        ASSERT_TRUE(r <= 0 && r > b) << a << " / " << b << " = " << q;
      }
    }
}

TEST(Truediv, RoundsDownAndPairsWithMod) {
  std::vector<std::int32_t> v32 = {INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, 0, 1, -1, 2, -2};
  for (std::int32_t k = -60; k <= 60; ++k) v32.push_back(k * 7 + (k % 3));
  for (std::int64_t k = INT32_MIN; k < INT32_MAX - 40000000; k += 40000000)
    v32.push_back(static_cast<std::int32_t>(k));
  check_floor_identity(v32);
  std::vector<std::int64_t> v64 = {INT64_MIN, INT64_MIN + 1, INT64_MAX, 0, 1, -1, 3, -3};
  for (std::int64_t k = -40; k <= 40; ++k) v64.push_back(k * 1234567891234LL + k);
  for (std::int32_t x : v32) v64.push_back(x);
  check_floor_identity(v64);
}

// ---- min and max -----------------------------------------------------------

template <typename T>
void check_min_max() {
  struct row {
    T a, b, min, max;
  };
  const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
  const row rows[] = {
      {T(1), T(2), T(1), T(2)},
      {T(2), T(1), T(1), T(2)},
      {nan, T(1), T(1), T(1)},
      {T(1), nan, T(1), T(1)},
      {nan, nan, nan, nan},
      {-inf, inf, -inf, inf},
      {nan, -inf, -inf, -inf},
      {T(-3), T(-3), T(-3), T(-3)},
      // Equal operands: min keeps its first, max its second.
      {T(0.0), T(-0.0), T(0.0), T(-0.0)},
      {T(-0.0), T(0.0), T(-0.0), T(0.0)},
  };
  for (const row& r : rows) {
    EXPECT_TRUE(same_value(vuzodar::min(r.a, r.b), r.min)) << "min(" << r.a << ", " << r.b << ")";
    EXPECT_TRUE(same_value(vuzodar::max(r.a, r.b), r.max)) << "max(" << r.a << ", " << r.b << ")";
  }
}

TEST(MinMax, IgnoreOneNaNAndKeepTheOrderOfEqualOperands) {
  check_min_max<double>();
  check_min_max<float>();
}

// ---- arg ---------------------------------------------------------------

TEST(Arg, AnglesInZeroToTwoPi) {
  struct row {
    double x, y, expected;
  };
  const row exact[] = {
      {1, 0, 0.0},
      {0, 1, 1.5707963267948966},
      {-1, 0, 3.141592653589793},
      {0, -1, -1.5707963267948966 + two_pi},  // 4.712388980384691
      {5, 0.0, 0.0},
      // atan2 gives -pi below the negative first axis, which folds up.
      {-1, -0.0, -3.141592653589793 + two_pi},
      // A negative zero angle is not below zero and comes back as it is.
      {1, -0.0, -0.0},
      // The origin, underflowing squares and NaN give 0.
      {0, 0, 0.0},
      {-0.0, -0.0, 0.0},
      {1e-200, 1e-200, 0.0},
      {-1e-170, -1e-170, 0.0},
      {NAN, 1, 0.0},
      {1, NAN, 0.0},
      {INFINITY, 0, 0.0},
  };
  for (const row& r : exact) EXPECT_EQ(bits(vuzodar::arg(r.x, r.y)), bits(r.expected)) << r.x << ", " << r.y;
  const row near[] = {
      {1, 1, 0.7853981633974483},         {1, -1, 5.497787143782139}, {-1, -1, 3.9269908169872423},
      {3, 4, 0.9272952180016122},         {-3, 4, 2.214297435588181}, {1e-160, -1e-160, 5.497787143782139},
      {1e200, -1e200, 5.497787143782139},
  };
  for (const row& r : near) EXPECT_LE(ulps(vuzodar::arg(r.x, r.y), r.expected), 1) << r.x << ", " << r.y;
  for (int i = 0; i < 3600; ++i) {
    const double a = vuzodar::arg(std::cos(i * 0.01), std::sin(i * 0.01));
    ASSERT_TRUE(a >= 0.0 && a <= two_pi) << i;
  }
}

TEST(Arg, SinglePrecisionFormReturnsDouble) {
  static_assert(std::is_same<decltype(vuzodar::argf(1.0f, 1.0f)), double>::value, "argf returns double");
  struct row {
    float x, y;
    double expected;
  };
  const row exact[] = {
      {1, 0, 0.0},
      {0, 1, static_cast<double>(1.5707964f)},
      {-1, 0, static_cast<double>(3.14159274f)},
      {0, -1, static_cast<double>(-1.5707964f) + two_pi},
      {-1, -0.0f, static_cast<double>(-3.14159274f) + two_pi},
      {0, 0, 0.0},
      {1e-30f, 1e-30f, 0.0},
      {NAN, 1, 0.0},
  };
  for (const row& r : exact) EXPECT_EQ(bits(vuzodar::argf(r.x, r.y)), bits(r.expected)) << r.x << ", " << r.y;
  // The angle is single precision, widened: it agrees with arg to float accuracy.
  for (int i = 0; i < 720; ++i) {
    const float x = std::cos(i * 0.01f) * 3.0f, y = std::sin(i * 0.01f) * 3.0f;
    const double a = vuzodar::argf(x, y);
    const double expected = vuzodar::arg(static_cast<double>(x), static_cast<double>(y));
    ASSERT_LE(ulps(static_cast<float>(a), static_cast<float>(expected)), 4) << i;
  }
}

// ---- azimuth and elevation ---------------------------------------------------

constexpr double half_pi_axis = 1.5707963267948968;  // bits 0x3FF921FB54442D19

struct azel_row {
  double x, y, z, az, el;
  bool exact;
};

const azel_row azel_rows[] = {
    {0, 0, 5, 0.0, half_pi_axis, true},
    {0, 0, -5, 0.0, -half_pi_axis, true},
    {0, 0, 0, 0.0, 0.0, true},
    {-0.0, 0.0, -0.0, 0.0, 0.0, true},
    {NAN, 1, 1, 0.0, 0.0, true},
    {1, 1, NAN, 0.0, 0.0, true},
    // z * z underflows: treated as the zero vector.
    {0, 0, 1e-200, 0.0, 0.0, true},
    // x * x does not underflow to zero: off the axis, atan of a huge ratio.
    {1e-160, 0, 1, 0.0, 1.5707963267948966, true},
    {1, 0, 0, 0.0, 0.0, true},
    {0, -2, 0, -1.5707963267948966 + two_pi, 0.0, true},
    {1, 1, 1.4142135623730951, 0.7853981633974483, 0.7853981633974483, false},
    {3, 4, -5, 0.9272952180016122, -0.7853981633974483, false},
    {-1, -1, 0, 3.9269908169872423, 0.0, false},
};

TEST(AzEl, ReferenceOverloadTable) {
  for (const azel_row& r : azel_rows) {
    double az = -99, el = -99;
    vuzodar::get_azel(r.x, r.y, r.z, az, el);
    if (r.exact) {
      EXPECT_EQ(bits(az), bits(r.az)) << r.x << ", " << r.y << ", " << r.z;
      EXPECT_EQ(bits(el), bits(r.el)) << r.x << ", " << r.y << ", " << r.z;
    } else {
      EXPECT_LE(ulps(az, r.az), 1) << r.x << ", " << r.y << ", " << r.z;
      EXPECT_LE(ulps(el, r.el), 1) << r.x << ", " << r.y << ", " << r.z;
    }
  }
  EXPECT_EQ(bits(half_pi_axis), 0x3FF921FB54442D19ull);
}

TEST(AzEl, PointerOverloadWritesOnlyThroughNonNullPointers) {
  for (const azel_row& r : azel_rows) {
    double az_ref = 0, el_ref = 0;
    vuzodar::get_azel(r.x, r.y, r.z, az_ref, el_ref);
    double az = -99, el = -99;
    vuzodar::get_azel(r.x, r.y, r.z, &az, &el);
    EXPECT_EQ(bits(az), bits(az_ref));
    EXPECT_EQ(bits(el), bits(el_ref));
    az = -99, el = -99;
    vuzodar::get_azel(r.x, r.y, r.z, &az, nullptr);
    EXPECT_EQ(bits(az), bits(az_ref));
    vuzodar::get_azel(r.x, r.y, r.z, nullptr, &el);
    EXPECT_EQ(bits(el), bits(el_ref));
    vuzodar::get_azel(r.x, r.y, r.z, nullptr, nullptr);
  }
}

TEST(AzEl, SinglePrecisionForm) {
  struct row {
    float x, y, z;
    std::uint32_t az, el;
  };
  const row exact[] = {
      {0, 0, 5, 0u, 0x3FC90FDBu}, {0, 0, -5, 0u, 0xBFC90FDBu}, {0, 0, 0, 0u, 0u},
      {NAN, 0, 1, 0u, 0u},        {0, 0, 1e-30f, 0u, 0u},      {-1, 0, 0, bits(3.14159274f), 0u},
  };
  for (const row& r : exact) {
    float az = -99, el = -99;
    vuzodar::get_azelf(r.x, r.y, r.z, az, el);
    EXPECT_EQ(bits(az), r.az) << r.x << ", " << r.y << ", " << r.z;
    EXPECT_EQ(bits(el), r.el) << r.x << ", " << r.y << ", " << r.z;
  }
  float az = 0, el = 0;
  vuzodar::get_azelf(1.0f, 1.0f, std::sqrt(2.0f), az, el);
  EXPECT_LE(ulps(az, 0.785398163f), 1);
  EXPECT_LE(ulps(el, 0.785398163f), 1);
  vuzodar::get_azelf(0.0f, -2.0f, 0.0f, az, el);
  EXPECT_EQ(az, static_cast<float>(static_cast<double>(-1.5707964f) + two_pi));
  EXPECT_EQ(bits(el), 0u);
}

// ---- self-test -----------------------------------------------------------

TEST(SelfTest, Kivcumath1PrintsPi) {
  EXPECT_EQ(capture_stdout(vuzodar::test_kivcumath1), "pi = 3.1415926535897936\n");
}

// ---- in a kernel -----------------------------------------------------------

struct math_input {
  double a, b, c;
  float fa, fb, fc;
  std::int32_t i, j;
  std::int64_t k, l;
};

struct math_output {
  double dabs, mod, min, max, arg, argf, az, el, az_ptr;
  float fabs, fmod, fmin, fmax, faz, fel;
  std::int32_t imod, idiv;
  std::int64_t lmod, ldiv;
};

VUZODAR_HOST_DEVICE math_output evaluate(const math_input& in) {
  math_output out;
  out.dabs = vuzodar::dabs(in.a);
  out.mod = vuzodar::mod(in.a, in.b);
  out.min = vuzodar::min(in.a, in.b);
  out.max = vuzodar::max(in.a, in.b);
  out.arg = vuzodar::arg(in.a, in.b);
  out.argf = vuzodar::argf(in.fa, in.fb);
  vuzodar::get_azel(in.a, in.b, in.c, out.az, out.el);
  out.az_ptr = -1;
  vuzodar::get_azel(in.a, in.b, in.c, &out.az_ptr, nullptr);
  out.fabs = vuzodar::fabs(in.fa);
  out.fmod = vuzodar::mod(in.fa, in.fb);
  out.fmin = vuzodar::min(in.fa, in.fb);
  out.fmax = vuzodar::max(in.fa, in.fb);
  vuzodar::get_azelf(in.fa, in.fb, in.fc, out.faz, out.fel);
  out.imod = vuzodar::mod(in.i, in.j);
  out.idiv = vuzodar::truediv(in.i, in.j);
  out.lmod = vuzodar::mod(in.k, in.l);
  out.ldiv = vuzodar::truediv(in.k, in.l);
  return out;
}

struct math_cases {
  using input = math_input;
  using output = math_output;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) { out = evaluate(in); }
};

TEST(MathKernel, MatchesTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  const double ds[] = {0.0, -0.0, 1.0, -1.0, 2.5, -7.25, 1e-200, -3e8, NAN, INFINITY};
  const std::int64_t ls[] = {0, 1, -1, 3, -7, 1000003, INT64_MIN, INT64_MAX, std::int64_t(1) << 40};
  const std::int32_t is[] = {0, 1, -1, 3, -7, 65537, INT32_MIN, INT32_MAX};
  std::vector<math_input> in;
  for (double a : ds)
    for (double b : ds)
      for (double c : {0.0, -2.0, 0.5}) {
        const size_t n = in.size();
        in.push_back({a, b, c, static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), is[n % 8],
                      is[n / 8 % 8], ls[n % 9], ls[n / 9 % 9]});
      }
  std::vector<math_output> host, dev;
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<math_cases>(in, &host, &dev, 4, 32));

  // mod folds an exact fmod with one addition: bit for bit, like the
  // integer results. The planar angle is atan2 in the precision of its
  // inputs and one rounded fold into [0, 2 pi] in double; the elevation is
  // atan(z / h) with h = sqrt(y y + x x), five rounded operations; a
  // single-precision azimuth also rounds the double angle to float.
  static_assert(cuda_math::fmod.device_vs_host<float>() == 0 && cuda_math::fmod.device_vs_host<double>() == 0,
                "fmod is exact on both sides");
  constexpr int arg_ulps = cuda_math::atan2.device_vs_host<double>() + 1;
  constexpr int argf_ulps = cuda_math::atan2.device_vs_host<float>() + 1;
  constexpr int el_ulps = cuda_math::atan.device_vs_host<double>() + 5;
  constexpr int fel_ulps = cuda_math::atan.device_vs_host<float>() + 5;
  for (size_t i = 0; i < in.size(); ++i) {
    const math_output &h = host[i], &d = dev[i];
    ASSERT_TRUE(same_value(d.dabs, h.dabs)) << i;
    ASSERT_TRUE(same_value(d.mod, h.mod)) << i;
    ASSERT_TRUE(same_value(d.min, h.min)) << i;
    ASSERT_TRUE(same_value(d.max, h.max)) << i;
    ASSERT_TRUE(same_value(d.fabs, h.fabs)) << i;
    ASSERT_TRUE(same_value(d.fmod, h.fmod)) << i;
    ASSERT_TRUE(same_value(d.fmin, h.fmin)) << i;
    ASSERT_TRUE(same_value(d.fmax, h.fmax)) << i;
    ASSERT_EQ(d.imod, h.imod) << i;
    ASSERT_EQ(d.idiv, h.idiv) << i;
    ASSERT_EQ(d.lmod, h.lmod) << i;
    ASSERT_EQ(d.ldiv, h.ldiv) << i;
    ASSERT_TRUE(device_agrees(d.arg, h.arg, arg_ulps)) << i;
    ASSERT_TRUE(device_agrees<float>(d.argf, h.argf, argf_ulps)) << i;  // a double holding a float angle
    ASSERT_TRUE(device_agrees(d.az, h.az, arg_ulps)) << i;
    ASSERT_TRUE(device_agrees(d.el, h.el, el_ulps)) << i;
    ASSERT_TRUE(same_value(d.az_ptr, d.az)) << i;
    ASSERT_TRUE(device_agrees(d.faz, h.faz, argf_ulps + 1)) << i;
    ASSERT_TRUE(device_agrees(d.fel, h.fel, fel_ulps)) << i;
  }
}

}  // namespace
