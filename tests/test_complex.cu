// The complex types cucomp128 and cucomp64: layout, construction, indexing,
// arithmetic and its division rules, ordering, predicates, the argument and
// the branch cut, the documented special and overflow values, the self-tests
// and a kernel run against the host.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"
#include "device_math_ulps.hpp"
#include "test_support.hpp"

using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_agrees;
using rerirazi2_test::same_value;
using vuzodar::cmp::cucomp128;
using vuzodar::cmp::cucomp64;
namespace cmp = vuzodar::cmp;

namespace {

// What the tests need to know of each type beyond its members: its builder,
// and parts tiny (the squares of (tiny, tiny) add to 0), small (those of
// (small, 0) do not) and huge (its square overflows).
template <typename C>
struct kind;

template <>
struct kind<cucomp128> {
  using T = double;
  static VUZODAR_HOST_DEVICE cucomp128 of(double a, double b) { return cmp::dtocomp(a, b); }
  static constexpr double tiny = 1e-162;
  static constexpr double small = 1e-161;
  static constexpr double huge = 1e200;
};

template <>
struct kind<cucomp64> {
  using T = float;
  static VUZODAR_HOST_DEVICE cucomp64 of(float a, float b) { return cmp::dtocomp64(a, b); }
  static constexpr float tiny = 2e-23f;
  static constexpr float small = 1e-22f;
  static constexpr float huge = 1e20f;
};

template <typename T>
std::string show(T re, T im) {
  std::ostringstream out;
  out << std::setprecision(std::numeric_limits<T>::max_digits10) << "(" << re << ", " << im << ")";
  return out.str();
}

// z has exactly the parts (re, im).
template <typename C, typename T>
testing::AssertionResult has_parts(const C& z, T re, T im) {
  if (same_value(z.re, re) && same_value(z.im, im)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << show(z.re, z.im) << " instead of " << show(re, im);
}

// Each part of z is within `ulps` units in the last place of the larger
// part of (re, im).
template <typename C, typename T>
testing::AssertionResult near_parts(const C& z, T re, T im, T ulps) {
  const T scale = std::fmax(std::fabs(re), std::fabs(im));
  const T tol = ulps * std::numeric_limits<T>::epsilon() * scale;
  if (std::fabs(z.re - re) <= tol && std::fabs(z.im - im) <= tol) return testing::AssertionSuccess();
  return testing::AssertionFailure() << show(z.re, z.im) << " instead of " << show(re, im) << " within "
                                     << ulps << " ulps of " << scale;
}

template <typename C>
class Complex : public testing::Test {};

using complex_types = testing::Types<cucomp128, cucomp64>;
TYPED_TEST_SUITE(Complex, complex_types);

TYPED_TEST(Complex, IsAPairOfPartsLaidOutLikeAnArrayOfScalars) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  static_assert(std::is_same<decltype(C::re), T>::value && std::is_same<decltype(C::im), T>::value,
                "two parts of the scalar type");
  static_assert(sizeof(C) == 2 * sizeof(T) && alignof(C) == 2 * sizeof(T), "size and alignment");
  static_assert(std::is_standard_layout<C>::value && std::is_trivially_copyable<C>::value, "plain");
  const C values[3] = {kind<C>::of(1, 2), kind<C>::of(3, 4), kind<C>::of(5, 6)};
  T flat[6];
  std::memcpy(flat, values, sizeof flat);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(flat[k], T(k + 1)) << k;
}

TYPED_TEST(Complex, ConstructionAndAssignment) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T zero = 0;
  EXPECT_TRUE(has_parts(C(), zero, zero));
  const T two_and_a_half = T(2.5);
  EXPECT_TRUE(has_parts(C(two_and_a_half), T(2.5), zero));
  const C source = kind<C>::of(-1, 7);
  const C copy(source);
  EXPECT_TRUE(has_parts(copy, T(-1), T(7)));

  C z = kind<C>::of(8, 9);
  T modifiable = T(2.5);
  EXPECT_EQ(&(z = modifiable), &z);
  EXPECT_TRUE(has_parts(z, T(2.5), zero));
  z = kind<C>::of(8, 9);
  EXPECT_EQ(&(z = two_and_a_half), &z);
  EXPECT_TRUE(has_parts(z, T(2.5), zero));

  C other = kind<C>::of(3, -4);
  EXPECT_EQ(&(z = other), &z);
  EXPECT_TRUE(has_parts(z, T(3), T(-4)));
  EXPECT_EQ(&(z = source), &z);
  EXPECT_TRUE(has_parts(z, T(-1), T(7)));
}

TYPED_TEST(Complex, IndexZeroIsTheRealPartEveryOtherIndexTheImaginaryPart) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  C z = kind<C>::of(3, 4);
  const C& view = z;
  static_assert(std::is_same<decltype(view[0]), const T&>::value, "const form reads");
  for (int k : {1, 5, -1, 1 << 30}) {
    const int real_index = 0;
    EXPECT_EQ(&view[real_index], &z.re);
    EXPECT_EQ(&view[k], &z.im) << k;
    int index = k;
    z[index] = T(k);
    EXPECT_TRUE(has_parts(z, T(3), T(k))) << k;
  }
  int index = 0;
  z[index] = T(-2);
  EXPECT_TRUE(has_parts(z, T(-2), T(1 << 30)));
}

enum class op { add, sub, mul, div, add_r, sub_r, mul_r, div_r };

template <typename C>
C apply(op o, C z, C w, typename kind<C>::T r) {
  switch (o) {
    case op::add: return z + w;
    case op::sub: return z - w;
    case op::mul: return z * w;
    case op::div: return z / w;
    case op::add_r: return z + r;
    case op::sub_r: return z - r;
    case op::mul_r: return z * r;
    case op::div_r: return z / r;
  }
  return z;
}

TYPED_TEST(Complex, ArithmeticAndTheDivisionRules) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T tiny = kind<C>::tiny, small = kind<C>::small;
  struct row {
    const char* what;
    op o;
    C z, w;
    T r, re, im;
  };
  const C one_one = kind<C>::of(1, 1), one_two = kind<C>::of(1, 2), none = C();
  const row rows[] = {
      {"sum", op::add, one_two, kind<C>::of(3, -4), 0, 4, -2},
      {"difference", op::sub, one_two, kind<C>::of(3, -4), 0, -2, 6},
      {"product", op::mul, one_two, kind<C>::of(3, 4), 0, -5, 10},
      {"quotient", op::div, one_two, kind<C>::of(3, 4), 0, T(11) / T(25), T(2) / T(25)},
      {"by itself", op::div, kind<C>::of(-3, 7), kind<C>::of(-3, 7), 0, 1, 0},
      {"by zero", op::div, one_one, kind<C>::of(0, 0), 0, inf, inf},
      {"by negative zero", op::div, kind<C>::of(-1, -1), kind<C>::of(-T(0), -T(0)), 0, inf, inf},
      {"by vanishing squares", op::div, one_one, kind<C>::of(tiny, tiny), 0, inf, inf},
      {"by NaN real part", op::div, one_one, kind<C>::of(nan, 1), 0, inf, inf},
      {"by NaN imaginary part", op::div, one_one, kind<C>::of(1, nan), 0, inf, inf},
      {"plus scalar", op::add_r, one_two, none, T(0.5), T(1.5), 2},
      {"minus scalar", op::sub_r, one_two, none, T(0.5), T(0.5), 2},
      {"times scalar", op::mul_r, one_two, none, 3, 3, 6},
      {"over scalar", op::div_r, one_two, none, 4, T(0.25), T(0.5)},
      {"over zero", op::div_r, one_one, none, 0, inf, inf},
      {"over negative zero", op::div_r, kind<C>::of(-1, 1), none, -T(0), inf, inf},
      {"over NaN", op::div_r, one_one, none, nan, nan, nan},
  };
  for (const row& x : rows) EXPECT_TRUE(has_parts(apply(x.o, x.z, x.w, x.r), x.re, x.im)) << x.what;
  // A divisor just above the vanishing point still divides.
  EXPECT_FALSE(apply(op::div, one_one, kind<C>::of(small, 0), T(0)).isinf());
}

TYPED_TEST(Complex, OrderingIsLexicographicAndExact) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T nan = std::numeric_limits<T>::quiet_NaN();
  struct row {
    C z, w;
    bool eq, lt, gt;
  };
  const row rows[] = {
      {kind<C>::of(1, 2), kind<C>::of(1, 1), false, false, true},
      {kind<C>::of(2, 0), kind<C>::of(1, 5), false, false, true},
      {kind<C>::of(1, 5), kind<C>::of(2, 0), false, true, false},
      {kind<C>::of(1, 2), kind<C>::of(1, 2), true, false, false},
      {kind<C>::of(-T(0), 0), kind<C>::of(0, -T(0)), true, false, false},
      {kind<C>::of(nan, 0), kind<C>::of(nan, 0), false, false, false},
      {kind<C>::of(0, nan), kind<C>::of(0, 1), false, false, false},
      {kind<C>::of(nan, 5), kind<C>::of(0, 1), false, false, false},
  };
  for (const row& x : rows) {
    const std::string pair = show(x.z.re, x.z.im) + " vs " + show(x.w.re, x.w.im);
    EXPECT_EQ(x.z == x.w, x.eq) << pair;
    EXPECT_EQ(x.z != x.w, !x.eq) << pair;
    EXPECT_EQ(x.z < x.w, x.lt) << pair;
    EXPECT_EQ(x.z > x.w, x.gt) << pair;
    EXPECT_EQ(x.z <= x.w, x.eq || x.lt) << pair;
    EXPECT_EQ(x.z >= x.w, x.eq || x.gt) << pair;
  }
  const C self = kind<C>::of(nan, 1);
  EXPECT_FALSE(self == self);
  EXPECT_TRUE(self != self);
}

TYPED_TEST(Complex, Predicates) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T largest = std::numeric_limits<T>::max();
  struct row {
    C z;
    bool isnan, isinf, isreal, isimag, iszero;
  };
  const row rows[] = {
      {kind<C>::of(inf, nan), true, true, false, false, false},
      {kind<C>::of(3, -T(0)), false, false, true, false, false},
      {kind<C>::of(-T(0), 2), false, false, false, true, false},
      {kind<C>::of(-T(0), -T(0)), false, false, true, true, true},
      {kind<C>::of(largest, -largest), false, false, false, false, false},
      {kind<C>::of(1, -inf), false, true, false, false, false},
      {kind<C>::of(nan, 0), true, false, true, false, false},
      {kind<C>::of(0, nan), true, false, false, true, false},
      {kind<C>::of(1, 1), false, false, false, false, false},
  };
  for (const row& x : rows) {
    const std::string value = show(x.z.re, x.z.im);
    EXPECT_EQ(x.z.isnan(), x.isnan) << value;
    EXPECT_EQ(x.z.isinf(), x.isinf) << value;
    EXPECT_EQ(x.z.isreal(), x.isreal) << value;
    EXPECT_EQ(x.z.isimag(), x.isimag) << value;
    EXPECT_EQ(x.z.iszero(), x.iszero) << value;
  }
}

TYPED_TEST(Complex, NegationConjugateAndParts) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  EXPECT_TRUE(has_parts(-C(), -T(0), -T(0)));
  EXPECT_TRUE(has_parts(-kind<C>::of(1, -2), T(-1), T(2)));
  EXPECT_TRUE(has_parts(kind<C>::of(3, 0).conj(), T(3), -T(0)));
  EXPECT_TRUE(has_parts(cmp::conj(kind<C>::of(3, -4)), T(3), T(4)));

  const C z = kind<C>::of(3, -4);
  static_assert(
      std::is_same<decltype(cmp::real(z)), T>::value && std::is_same<decltype(cmp::imag(z)), T>::value &&
          std::is_same<decltype(cmp::abs(z)), T>::value && std::is_same<decltype(cmp::arg(z)), T>::value,
      "the parts, the magnitude and the angle have the scalar type");
  EXPECT_EQ(cmp::real(z), T(3));
  EXPECT_EQ(cmp::imag(z), T(-4));
  EXPECT_EQ(cmp::abs(z), T(5));
  EXPECT_EQ(z.mag(), T(5));
  EXPECT_EQ(cmp::arg(z), z.arg());

  // The squares are taken directly.
  const T huge = kind<C>::huge;
  EXPECT_EQ(kind<C>::of(huge, huge).mag(), std::numeric_limits<T>::infinity());
  EXPECT_EQ(kind<C>::of(kind<C>::tiny, kind<C>::tiny).mag(), T(0));
}

// The angle is the double-precision planar angle in [0, 2pi], rounded to the
// part type; the imaginary part of log is the same value.
TYPED_TEST(Complex, ArgumentAndTheBranchCutOfLog) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const double half_pi = 1.5707963267948966, pi = 3.141592653589793;
  struct row {
    double re, im, angle;
  };
  const row rows[] = {
      {1, 0, 0},
      {0, 1, half_pi},
      {-1, 0, pi},
      // From below the negative real axis, the fold adds twice the
      // library's pi, one ulp above the nearest double.
      {-2, -T(0), 2 * vuzodar::pi - pi},
      {0, 0, 0},
      {1, 1, 0.7853981633974483},
      // Only a double-precision magnitude sees this point off the origin.
      {1e-30, 1e-30, 0.7853981633974483},
      // Just below the positive real axis the angle is close to 2pi.
      {1, -1e-8, 6.283185297179587},
  };
  for (const row& x : rows) {
    const C z = kind<C>::of(T(x.re), T(x.im));
    const T expected = static_cast<T>(x.angle);
    EXPECT_TRUE(same_value(z.arg(), expected)) << show(z.re, z.im) << " -> " << z.arg();
    if (x.re != 0 || x.im != 0) {
      const C l = cmp::log(z);
      EXPECT_TRUE(same_value(l.im, expected)) << show(z.re, z.im);
      if (z.mag() == 0) continue;
      const double ln_mag = std::log(std::hypot(x.re, x.im));
      EXPECT_NEAR(l.re, ln_mag, 2 * std::numeric_limits<T>::epsilon() * std::fmax(1.0, std::fabs(ln_mag)));
    }
  }
  // 3pi/2, also through the fold.
  const C down = cmp::log(kind<C>::of(0, -1));
  EXPECT_EQ(down.re, T(0));
  EXPECT_TRUE(same_value(down.im, static_cast<T>(-half_pi + 2 * vuzodar::pi)));
  EXPECT_NEAR(down.im, 4.71238898038469, 5 * std::numeric_limits<T>::epsilon());
  EXPECT_TRUE(has_parts(cmp::log(C()), -std::numeric_limits<T>::infinity(), T(0)));
}

TEST(ComplexSingle, ArgumentRoundsTheDoubleAngleToFloat) {
  const cucomp64 below_axis = cmp::dtocomp64(1.0f, -1e-8f);
  EXPECT_EQ(rerirazi2_test::bits_of<std::uint32_t>(below_axis.arg()), 0x40C90FDBu);
  EXPECT_GT(static_cast<double>(below_axis.arg()), 2 * vuzodar::pi);
  EXPECT_TRUE(same_value(cmp::log(cmp::dtocomp64(0, -1)).im, 4.712389f));
  EXPECT_TRUE(same_value(cmp::log(cmp::dtocomp64(-1, 0)).im, 3.1415927f));
  // The magnitude stays single precision: its squares underflow here, while
  // the angle of the widened parts does not.
  EXPECT_TRUE(has_parts(cmp::log(cmp::dtocomp64(1e-30f, 1e-30f)), -vuzodar::finf, 0.78539819f));
}

TEST(ComplexBounds, IsinfComparesWithTheLargestFiniteValueOfThePartType) {
  EXPECT_FALSE(cmp::dtocomp64(3.4028235e38f, 0).isinf());
  EXPECT_TRUE(cmp::dtocomp64(vuzodar::finf, 0).isinf());
  EXPECT_FALSE(cmp::dtocomp(1.7976931348623157e308, -1.7976931348623157e308).isinf());
  EXPECT_TRUE(cmp::dtocomp(0, -vuzodar::inf).isinf());
}

TYPED_TEST(Complex, ExpLogAndPowSpecialValues) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T pi = static_cast<T>(3.141592653589793);

  // e^0 = 1, so the parts are the cosine and sine of the imaginary part.
  EXPECT_TRUE(has_parts(cmp::exp(kind<C>::of(0, pi)), std::cos(pi), std::sin(pi)));
  const C e_over = cmp::exp(kind<C>::of(std::log(std::numeric_limits<T>::max()) * T(1.001), 0));
  EXPECT_TRUE(has_parts(e_over, inf, nan));
  EXPECT_TRUE(e_over.isinf() && e_over.isnan());

  const C zero = C();
  for (const C& w : {zero, kind<C>::of(-1, 2), kind<C>::of(nan, 0)})
    EXPECT_TRUE(has_parts(cmp::pow(zero, w), T(0), T(0))) << show(w.re, w.im);

  // On the branch of log, (-1)^(1/2) = e^(i pi/2) and (-i)^(1/2) = e^(3i pi/4).
  const C half = kind<C>::of(T(0.5), 0);
  EXPECT_TRUE(has_parts(cmp::pow(kind<C>::of(-1, 0), half), std::cos(pi / 2), std::sin(pi / 2)));
  const T root_half = std::sqrt(T(0.5));
  EXPECT_TRUE(near_parts(cmp::pow(kind<C>::of(0, -1), half), -root_half, root_half, T(4)));
  // Just below the positive real axis the square root is close to -1.
  const std::complex<T> principal = std::sqrt(std::complex<T>(1, T(-1e-4)));
  EXPECT_TRUE(
      near_parts(cmp::pow(kind<C>::of(1, T(-1e-4)), half), -principal.real(), -principal.imag(), T(4)));
  EXPECT_TRUE(near_parts(cmp::pow(kind<C>::of(0, 1), kind<C>::of(0, 1)), std::exp(-pi / 2), T(0), T(4)));
  EXPECT_TRUE(near_parts(cmp::pow(kind<C>::of(2, 0), kind<C>::of(10, 0)), T(1024), T(0), T(16)));
}

TEST(ComplexDouble, PowOfMinusOneToTheHalfIsNearlyI) {
  const cucomp128 root = cmp::pow(cmp::dtocomp(-1, 0), cmp::dtocomp(0.5, 0));
  EXPECT_NEAR(root.re, 6.1e-17, 0.1e-17);
  EXPECT_EQ(root.im, 1.0);
  EXPECT_NEAR(cmp::exp(cmp::dtocomp(0, 3.141592653589793)).im, 1.22e-16, 0.01e-16);
  EXPECT_TRUE(has_parts(cmp::exp(cmp::dtocomp(1000, 0)), vuzodar::inf, vuzodar::nan));
  EXPECT_EQ(cmp::dtocomp(1e-200, 1e-200).mag(), 0.0);
}

// sin of a tiny argument in single precision: both exponentials round to
// parts of 1 and +-1e-8, so the imaginary part of the result cancels to 0.
TEST(ComplexSingle, SineOfATinyArgumentCancels) {
  EXPECT_TRUE(has_parts(cmp::sin(cmp::dtocomp64(1e-8f, 1e-8f)), 1e-8f, 0.0f));
  EXPECT_TRUE(has_parts(cmp::sinh(cmp::dtocomp64(1e-8f, 1e-8f)), 0.0f, 1e-8f));
}

TEST(ComplexSingle, OverflowSetsInFarSooner) {
  EXPECT_TRUE(has_parts(cmp::exp(cmp::dtocomp64(100, 0)), vuzodar::finf, vuzodar::fnan));
  EXPECT_TRUE(has_parts(cmp::tanh(cmp::dtocomp64(46, 0)), vuzodar::fnan, 0.0f));
  EXPECT_TRUE(
      has_parts(cmp::dtocomp64(1, 1) / cmp::dtocomp64(2.6e-23f, 2.6e-23f), vuzodar::finf, vuzodar::finf));
}

// Where the step-by-step formulas overflow: e^x beyond ln(max); the quotient
// by 2 doubles the sum first, beyond ln(max / 2); tan and tanh square the
// divisor, beyond ln(2 sqrt(max)).
TYPED_TEST(Complex, OverflowPoints) {
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const T ln_max = std::log(std::numeric_limits<T>::max());
  const T ln_half_max = ln_max - std::log(T(2));
  const T ln_square_root = std::log(T(2)) + ln_max / 2;
  const T below = T(0.9999), above = T(1.0001);
  const auto real_axis = [](T x) { return kind<C>::of(x, 0); };
  const auto imaginary_axis = [](T y) { return kind<C>::of(0, y); };

  EXPECT_FALSE(cmp::exp(real_axis(ln_max * below)).isinf());
  EXPECT_TRUE(has_parts(cmp::exp(real_axis(ln_max * above)), inf, nan));

  EXPECT_FALSE(cmp::sinh(real_axis(ln_half_max * below)).isinf());
  EXPECT_TRUE(has_parts(cmp::sinh(real_axis(ln_half_max * above)), inf, T(0)));
  EXPECT_TRUE(has_parts(cmp::sinh(real_axis(-ln_half_max * above)), -inf, T(0)));
  EXPECT_TRUE(has_parts(cmp::cosh(real_axis(-ln_half_max * above)), inf, T(0)));
  EXPECT_TRUE(has_parts(cmp::sinh(real_axis(ln_max * above)), nan, nan));
  EXPECT_TRUE(has_parts(cmp::cosh(real_axis(ln_max * above)), nan, nan));
  EXPECT_TRUE(has_parts(cmp::cos(imaginary_axis(ln_half_max * above)), inf, T(0)));
  EXPECT_TRUE(has_parts(cmp::sin(imaginary_axis(ln_half_max * above)), T(0), inf));
  EXPECT_TRUE(has_parts(cmp::sin(imaginary_axis(ln_max * above)), nan, nan));

  EXPECT_TRUE(has_parts(cmp::tanh(real_axis(ln_square_root * below)), T(1), T(0)));
  EXPECT_TRUE(has_parts(cmp::tanh(real_axis(ln_square_root * above)), nan, T(0)));
  EXPECT_TRUE(has_parts(cmp::tanh(real_axis(-ln_square_root * above)), nan, T(0)));
  EXPECT_TRUE(has_parts(cmp::tan(imaginary_axis(ln_square_root * below)), T(0), T(1)));
  EXPECT_TRUE(has_parts(cmp::tan(imaginary_axis(ln_square_root * above)), T(0), nan));
  // Once the exponentials overflow, the NaN divisor counts as zero.
  EXPECT_TRUE(has_parts(cmp::tanh(real_axis(ln_max * above)), inf, inf));
}

TEST(ComplexSelfTest, DoublePrintsItsTwelveLines) {
  EXPECT_EQ(capture_stdout([] { cmp::test_cucomp128_1(); }),
            "sizeof double=64\n"
            "sizeof double=64\n"
            "sizeof complex=128\n"
            "sizeof cucomp128=128\n"
            "a=1.0000 + 1.0000i\n"
            "b=1.0000 + -1.0000i\n"
            "c=a+b: c=2.0000 + 0.0000i\n"
            "c=a-b: c=0.0000 + 2.0000i\n"
            "c=a*b: c=2.0000 + 0.0000i\n"
            "c=a/b: c=0.0000 + 1.0000i\n"
            "abs(a)=1.4142\n"
            "arg(a)/pi=0.2500\n");
}

TEST(ComplexSelfTest, SinglePrintsItsTwelveLines) {
  EXPECT_EQ(capture_stdout([] { cmp::test_cucomp64_1(); }),
            "sizeof float=32\n"
            "sizeof double=64\n"
            "sizeof complex=64\n"
            "sizeof cucomp64=64\n"
            "a=1.0000 + 1.0000i\n"
            "b=1.0000 + -1.0000i\n"
            "c=a+b: c=2.0000 + 0.0000i\n"
            "c=a-b: c=0.0000 + 2.0000i\n"
            "c=a*b: c=2.0000 + 0.0000i\n"
            "c=a/b: c=0.0000 + 1.0000i\n"
            "abs(a)=1.4142\n"
            "arg(a)/pi=0.2500\n");
}

// Everything one thread evaluates for the operands z and w (and the scalar
// w.re): results in a fixed order and the predicates as bits.
constexpr int kernel_values = 27;

template <typename C>
struct evaluation {
  C values[kernel_values];
  int flags;
};

template <typename C>
VUZODAR_HOST_DEVICE void evaluate(C z, C w, evaluation<C>* out) {
  using T = typename kind<C>::T;
  T r = w.re;
  C* v = out->values;
  v[0] = z + w;
  v[1] = z - w;
  v[2] = z * w;
  v[3] = z / w;
  v[4] = z + r;
  v[5] = z - r;
  v[6] = z * r;
  v[7] = z / r;
  v[8] = -z;
  v[9] = cmp::conj(z);
  v[10] = kind<C>::of(cmp::abs(z), cmp::arg(z));
  v[11] = kind<C>::of(cmp::real(z), cmp::imag(z));
  v[12] = cmp::exp(z);
  v[13] = cmp::log(z);
  v[14] = cmp::sin(z);
  v[15] = cmp::cos(z);
  v[16] = cmp::tan(z);
  v[17] = cmp::sinh(z);
  v[18] = cmp::cosh(z);
  v[19] = cmp::tanh(z);
  v[20] = cmp::pow(z, w);
  const int real_index = 0, other_index = -1;
  v[21] = kind<C>::of(z[real_index], z[other_index]);
  v[22] = r;
  C copy(z);
  v[23] = copy;
  v[24] = C(r);
  int index = 3;
  copy[index] = r;
  v[25] = copy;
  v[26] = z.conj() * z;
  const bool flags[] = {z.isnan(), z.isinf(), z.isreal(), z.isimag(), z.iszero(), (z == w),
                        (z != w),  (z < w),   (z > w),    (z <= w),   (z >= w)};
  out->flags = 0;
  for (int k = 0; k < 11; ++k) out->flags |= flags[k] ? 1 << k : 0;
}

template <typename C>
struct evaluation_cases {
  struct input {
    C z, w;
  };
  using output = evaluation<C>;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) { evaluate(in.z, in.w, &out); }
};

// How far each kernel result may lie from the host's on a GPU, by the rule of
// device_math_ulps.hpp: a number of ulps of the part type, at a scale derived
// on the host from the operands and the host's results. 0 ulps: bit for bit.
struct budget {
  int ulps;
  double scale;
};

template <typename C>
double modulus(C v) {
  return std::hypot(static_cast<double>(v.re), static_cast<double>(v.im));
}

template <typename C>
budget kernel_budget(int k, C z, C w, const evaluation<C>& host) {
  using T = typename kind<C>::T;
  namespace math = rerirazi2_test::cuda_math;
  // exp: e^a, sincos(b), one rounded product per part; at |exp z|.
  constexpr int cexp = math::exp.device_vs_host<T>() + math::sincos.device_vs_host<T>() + 1;
  // sin, cos, sinh, cosh: two exponentials of exactly formed arguments, one
  // rounded sum, an exact division by 2 or 2i; at the larger exponential.
  constexpr int trig = cexp + 1;
  // arg: atan2 in double and the rounded fold; the single-precision type
  // rounds that angle to float, next to which the double's errors vanish.
  constexpr int arg = sizeof(T) == sizeof(double) ? math::atan2.device_vs_host<double>() + 1 : 2;
  // log: (log |z|, arg z), |z| from four rounded operations whose relative
  // error becomes an absolute one in log |z|; at max(1, |log z|).
  constexpr int clog = std::max(math::log.device_vs_host<T>() + 4, arg);
  // A product or quotient of complex values: three or seven rounded
  // operations per part; at |z| |w| or |z| / |w|.
  constexpr int product = 3, quotient = 7;
  const double cancel_im = std::exp(std::fabs(static_cast<double>(z.im)));
  const double cancel_re = std::exp(std::fabs(static_cast<double>(z.re)));
  // A quotient of results with errors trig at `at`: their errors carried
  // through the division, plus the division's own.
  const auto ratio = [&](int num, int den, double at) {
    const double n = modulus(host.values[num]), d = modulus(host.values[den]), q = n / d;
    return budget{trig + quotient, (at * (1 + q) + n) / d};
  };
  const double log_scale = std::fmax(1.0, modulus(host.values[13]));
  switch (k) {
    case 2: return {product, modulus(z) * modulus(w)};
    case 3: return {quotient, modulus(z) / modulus(w)};
    case 10: return {std::max(4, arg), 0};
    case 12: return {cexp, modulus(host.values[12])};
    case 13: return {clog, log_scale};
    case 14:
    case 15: return {trig, cancel_im};
    case 16: return ratio(14, 15, cancel_im);
    case 17:
    case 18: return {trig, cancel_re};
    case 19: return ratio(17, 18, cancel_re);
    // exp(w log z): the error of w log z, absolute, is a relative error of
    // the power.
    case 20:
      return {clog + product + cexp, modulus(host.values[20]) * std::fmax(1.0, modulus(w) * log_scale)};
    case 26: return {product, modulus(z) * modulus(z)};
    default: return {0, 0};  // single IEEE operations, copies and exact parts
  }
}

TYPED_TEST(Complex, KernelResultsMatchTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  using C = TypeParam;
  using T = typename kind<C>::T;
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const std::vector<C> z = {kind<C>::of(1, 2),
                            kind<C>::of(T(-0.5), T(0.25)),
                            C(),
                            kind<C>::of(3, -T(0)),
                            kind<C>::of(inf, nan),
                            kind<C>::of(0, -1),
                            kind<C>::of(-1, 0),
                            kind<C>::of(2, 2),
                            kind<C>::of(T(0.75), T(-1.25))};
  const std::vector<C> w = {kind<C>::of(3, -4),     C(),
                            kind<C>::of(2, 1),      kind<C>::of(T(-1.5), T(0.5)),
                            kind<C>::of(1, 1),      kind<C>::of(T(0.5), 0),
                            kind<C>::of(T(0.5), 0), kind<C>::of(2, 2),
                            kind<C>::of(-2, T(0.3))};
  std::vector<typename evaluation_cases<C>::input> in;
  for (std::size_t g = 0; g < z.size(); ++g) in.push_back({z[g], w[g]});
  std::vector<evaluation<C>> host, device;
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<evaluation_cases<C>>(in, &host, &device));

  for (std::size_t g = 0; g < in.size(); ++g) {
    EXPECT_EQ(device[g].flags, host[g].flags) << g;
    for (int k = 0; k < kernel_values; ++k) {
      const C& d = device[g].values[k];
      const C& h = host[g].values[k];
      const budget b = kernel_budget(k, z[g], w[g], host[g]);
      EXPECT_TRUE(device_agrees(d.re, h.re, b.ulps, b.scale))
          << "operands " << g << ", result " << k << ", real part";
      EXPECT_TRUE(device_agrees(d.im, h.im, b.ulps, b.scale))
          << "operands " << g << ", result " << k << ", imaginary part";
    }
  }
}

}  // namespace
