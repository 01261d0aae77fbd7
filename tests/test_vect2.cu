// The 2D vectors and matrices in both precisions: indexing and its fallbacks,
// storage order, arithmetic, products, determinant and inverse, the vector
// functions, rotations, the row-major raw routines, and a run in a kernel.
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rerirazi2/cuvect2.hpp"
#include "rerirazi2/cuvect2f.hpp"
#include "test_support.hpp"
#include "vect_support.hpp"

using rerirazi2_test::bits;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::flat;
using rerirazi2_test::same_bits;
using vuzodar::cumat2;
using vuzodar::cumat2f;
using vuzodar::cuvect2;
using vuzodar::cuvect2f;

namespace {

// What the tests need to treat the two families alike. Matrices are built row
// by row through operator(), which the double matrix is limited to.
struct doubles {
  using scalar = double;
  using vec = cuvect2;
  using mat = cumat2;
  static constexpr double infinity = vuzodar::inf;
  static mat make(double a, double b, double c, double d) {
    mat m;
    m(0, 0) = a;
    m(0, 1) = b;
    m(1, 0) = c;
    m(1, 1) = d;
    return m;
  }
  static double dot(vec a, vec b) { return vuzodar::cuvect2_dot(a, b); }
  static double cross(vec a, vec b) { return vuzodar::cuvect2_cross(a, b); }
  static double norm(vec a) { return vuzodar::cuvect2_norm(a); }
  static vec normalize(vec a) { return vuzodar::cuvect2_normalize(a); }
  static vec proj(vec a, vec b) { return vuzodar::cuvect2_proj(a, b); }
  static void raw_copy(double* dst, const double* src) { vuzodar::mat2_copy(dst, src); }
  static void raw_inverse(double* m) { vuzodar::mat2_inverse(m); }
  static void raw_mult(double* a, double* b, double* out) { vuzodar::mat2_mult(a, b, out); }
  static vec raw_mult(double* m, vec v) { return vuzodar::mat2_mult(m, v); }
};

struct floats {
  using scalar = float;
  using vec = cuvect2f;
  using mat = cumat2f;
  static constexpr float infinity = vuzodar::finf;
  static mat make(float a, float b, float c, float d) {
    mat m;
    m(0, 0) = a;
    m(0, 1) = b;
    m(1, 0) = c;
    m(1, 1) = d;
    return m;
  }
  static float dot(vec a, vec b) { return vuzodar::cuvect2f_dot(a, b); }
  static float cross(vec a, vec b) { return vuzodar::cuvect2f_cross(a, b); }
  static float norm(vec a) { return vuzodar::cuvect2f_norm(a); }
  static vec normalize(vec a) { return vuzodar::cuvect2f_normalize(a); }
  static vec proj(vec a, vec b) { return vuzodar::cuvect2f_proj(a, b); }
  static void raw_copy(float* dst, const float* src) { vuzodar::mat2f_copy(dst, src); }
  static void raw_inverse(float* m) { vuzodar::mat2f_inverse(m); }
  static void raw_mult(float* a, float* b, float* out) { vuzodar::mat2f_mult(a, b, out); }
  static vec raw_mult(float* m, vec v) { return vuzodar::mat2f_mult(m, v); }
};

template <typename F>
class Vect2 : public testing::Test {};
using Families = testing::Types<doubles, floats>;
TYPED_TEST_SUITE(Vect2, Families);

template <typename T>
using four = std::array<T, 4>;
template <typename T>
using two = std::array<T, 2>;

TYPED_TEST(Vect2, DefaultConstructionIsAllPositiveZero) {
  using T = typename TypeParam::scalar;
  EXPECT_TRUE(same_bits(flat<T>(typename TypeParam::vec()), two<T>{}));
  EXPECT_TRUE(same_bits(flat<T>(typename TypeParam::mat()), four<T>{}));
}

TYPED_TEST(Vect2, VectorIndexOtherThanOneSelectsComponentZero) {
  using T = typename TypeParam::scalar;
  typename TypeParam::vec v(3, 4);
  const typename TypeParam::vec& cv = v;
  const struct {
    int index;
    T expected;
  } rows[] = {{1, 4}, {0, 3}, {2, 3}, {-1, 3}, {INT_MAX, 3}, {INT_MIN, 3}};
  for (const auto& row : rows) {
    EXPECT_EQ(v[row.index], row.expected) << row.index;
    EXPECT_EQ(cv[row.index], row.expected) << row.index;
  }
  v[5] = 7;
  EXPECT_TRUE(same_bits(flat<T>(v), two<T>{7, 4}));
}

TEST(Cumat2f, IndexingAndItsFallbacks) {
  cumat2f m(1, 2, 3, 4);
  const cumat2f& cm = m;
  const struct {
    int r, c;
    float expected;
  } cells[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 3},  {1, 1, 4},  {0, 5, 1},
               {2, 1, 1}, {2, 0, 1}, {-1, 1, 1}, {1, -1, 1}, {INT_MIN, 0, 1}};
  for (const auto& cell : cells) {
    EXPECT_EQ(m(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(m.at(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(cm(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(cm.at(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
  }
  const struct {
    int k;
    float expected;
  } flats[] = {{0, 1}, {1, 3}, {2, 2}, {3, 4}, {4, 1}, {7, 1}, {-1, 1}, {INT_MAX, 1}};
  for (const auto& f : flats) {
    EXPECT_EQ(m[f.k], f.expected) << f.k;
    EXPECT_EQ(cm[f.k], f.expected) << f.k;
  }
  m(2, 1) = 9;
  m[7] += 1;
  EXPECT_TRUE(same_bits(flat<float>(m), four<float>{10, 3, 2, 4}));
}

// The flat index r + 2c is tested, not r and c one by one; outside 0..3 it
// falls back to flat element 0, as the single-precision twin does.
TEST(Cumat2, IndexingByFlatPositionWithFallbackToElementZero) {
  cumat2 m;
  for (int k = 0; k < 4; ++k) m[k] = k + 1;
  const struct {
    int r, c;
    double expected;
  } cells[] = {{0, 0, 1},
               {1, 0, 2},
               {0, 1, 3},
               {1, 1, 4},
               {2, 0, 3},
               {3, 0, 4},
               {-1, 1, 2},
               {0, 2, 1},
               {2, 1, 1},
               {-1, 0, 1},
               {4, -2, 1},
               {1, INT_MIN, 1},
               {INT_MAX, INT_MAX, 1},
               {INT_MIN, INT_MIN, 1}};
  for (const auto& cell : cells) {
    EXPECT_EQ(m(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(m.at(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
  }
  for (int k : {4, 5, -1, INT_MAX, INT_MIN}) EXPECT_EQ(m[k], 1) << k;
  m(0, 2) = 9;
  m[-3] += 1;
  EXPECT_TRUE(same_bits(flat<double>(m), four<double>{10, 2, 3, 4}));
}

TEST(Cumat2f, ConstructorsAgainstStorageOrder) {
  cumat2f by_rows(1, 2, 3, 4);
  EXPECT_TRUE(same_bits(flat<float>(by_rows), four<float>{1, 3, 2, 4}));
  const float* stored = by_rows.data();
  EXPECT_EQ(static_cast<const void*>(stored), static_cast<const void*>(&by_rows));
  EXPECT_EQ(stored[1], 3);
  EXPECT_EQ(by_rows.det(), -2);

  const float p[4] = {1, 2, 3, 4};
  cumat2f from_array(p);
  EXPECT_EQ(from_array(0, 1), 3);
  EXPECT_EQ(from_array(1, 0), 2);
  EXPECT_TRUE(same_bits(flat<float>(from_array), four<float>{1, 2, 3, 4}));
  EXPECT_TRUE(same_bits(flat<float>(from_array), flat<float>(by_rows.transpose())));
  EXPECT_TRUE(same_bits(flat<float>(cumat2f(by_rows.data())), flat<float>(by_rows)));
  by_rows.data()[2] = 8;
  EXPECT_EQ(by_rows(0, 1), 8);
}

TYPED_TEST(Vect2, ElementwiseArithmeticAndUnaryMinus) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  typename TypeParam::mat a = TypeParam::make(1, -2, 0.5, 8), b = TypeParam::make(3, 4, -0.25, 2);
  EXPECT_TRUE(same_bits(flat<T>(a + b), flat<T>(TypeParam::make(4, 2, 0.25, 10))));
  EXPECT_TRUE(same_bits(flat<T>(a - b), flat<T>(TypeParam::make(-2, -6, 0.75, 6))));
  EXPECT_TRUE(same_bits(flat<T>(a * T(4)), flat<T>(TypeParam::make(4, -8, 2, 32))));
  EXPECT_TRUE(
      same_bits(flat<T>(a / T(3)), flat<T>(TypeParam::make(T(1) / 3, T(-2) / 3, T(0.5) / 3, T(8) / 3))));
  EXPECT_TRUE(
      same_bits(flat<T>(a / T(0)), flat<T>(TypeParam::make(TypeParam::infinity, -TypeParam::infinity,
                                                           TypeParam::infinity, TypeParam::infinity))));
  vec v(1, -2), w(0.5, 8);
  EXPECT_TRUE(same_bits(flat<T>(v + w), two<T>{1.5, 6}));
  EXPECT_TRUE(same_bits(flat<T>(v - w), two<T>{0.5, -10}));
  EXPECT_TRUE(same_bits(flat<T>(v * T(-3)), two<T>{-3, 6}));
  EXPECT_TRUE(same_bits(flat<T>(v / T(3)), two<T>{T(1) / 3, T(-2) / 3}));

  // Unary minus flips the sign bit, of zeros and NaNs too.
  const T nan = std::numeric_limits<T>::quiet_NaN();
  const four<T> before = flat<T>(TypeParam::make(0, nan, -1, 2));
  const four<T> negated = flat<T>(-TypeParam::make(0, nan, -1, 2));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(bits(negated[k]), bits(-before[k])) << k;
  EXPECT_NE(bits(negated[0]), bits(before[0]));
  EXPECT_TRUE(same_bits(flat<T>(-vec(0, nan)), two<T>{-T(0), -nan}));
}

TEST(Float2, CompoundAssignmentsMatchTheirTwoOperandForms) {
  cuvect2f v(1, -2);
  const cuvect2f w(0.5f, 3);
  const struct {
    const char* name;
    cuvect2f& (*apply)(cuvect2f&, const cuvect2f&);
    cuvect2f expected;
  } vector_rows[] = {
      {"+=", [](cuvect2f& x, const cuvect2f& y) -> cuvect2f& { return x += y; }, cuvect2f(1, -2) + w},
      {"-=", [](cuvect2f& x, const cuvect2f& y) -> cuvect2f& { return x -= y; }, cuvect2f(1, -2) - w},
      {"*=", [](cuvect2f& x, const cuvect2f&) -> cuvect2f& { return x *= 3.0f; }, cuvect2f(1, -2) * 3.0f},
      {"/=", [](cuvect2f& x, const cuvect2f&) -> cuvect2f& { return x /= 3.0f; }, cuvect2f(1, -2) / 3.0f},
  };
  for (const auto& row : vector_rows) {
    v = cuvect2f(1, -2);
    EXPECT_EQ(&row.apply(v, w), &v) << row.name;
    EXPECT_TRUE(same_bits(flat<float>(v), flat<float>(row.expected))) << row.name;
  }

  const cumat2f n(0.5f, 3, -1, 7);
  const struct {
    const char* name;
    cumat2f& (*apply)(cumat2f&, const cumat2f&);
    cumat2f expected;
  } matrix_rows[] = {
      {"+=", [](cumat2f& x, const cumat2f& y) -> cumat2f& { return x += y; }, cumat2f(1, -2, 5, 9) + n},
      {"-=", [](cumat2f& x, const cumat2f& y) -> cumat2f& { return x -= y; }, cumat2f(1, -2, 5, 9) - n},
      {"*= s", [](cumat2f& x, const cumat2f&) -> cumat2f& { return x *= 3.0f; }, cumat2f(1, -2, 5, 9) * 3.0f},
      {"/= s", [](cumat2f& x, const cumat2f&) -> cumat2f& { return x /= 3.0f; }, cumat2f(1, -2, 5, 9) / 3.0f},
      {"*= m", [](cumat2f& x, const cumat2f& y) -> cumat2f& { return x *= y; }, cumat2f(1, -2, 5, 9) * n},
  };
  for (const auto& row : matrix_rows) {
    cumat2f m(1, -2, 5, 9);
    EXPECT_EQ(&row.apply(m, n), &m) << row.name;
    EXPECT_TRUE(same_bits(flat<float>(m), flat<float>(row.expected))) << row.name;
  }

  cumat2f m(1, -2, 5, 9);
  const cumat2f square = m * m;
  m *= m;
  EXPECT_TRUE(same_bits(flat<float>(m), flat<float>(square)));
  EXPECT_TRUE(same_bits(flat<float>(square), flat<float>(cumat2f(-9, -20, 50, 71))));

  // A scalar that is an element of the object is read once, before any
  // element changes.
  cumat2f halves(2, 4, 6, 8);
  halves /= halves[0];
  EXPECT_TRUE(same_bits(flat<float>(halves), flat<float>(cumat2f(1, 2, 3, 4))));
  cuvect2f u(2, 6);
  u *= u[0];
  EXPECT_TRUE(same_bits(flat<float>(u), two<float>{4, 12}));
}

TYPED_TEST(Vect2, ProductsAreColumnMajor) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  typename TypeParam::mat m = TypeParam::make(1, 2, 3, 4);
  EXPECT_TRUE(same_bits(flat<T>(m * vec(5, 6)), two<T>{17, 39}));
  EXPECT_TRUE(same_bits(flat<T>(m * vec(1, 0)), two<T>{1, 3}));
  EXPECT_TRUE(same_bits(flat<T>(m * TypeParam::make(5, 6, 7, 8)), flat<T>(TypeParam::make(19, 22, 43, 50))));
  EXPECT_TRUE(same_bits(flat<T>(TypeParam::make(5, 6, 7, 8) * m), flat<T>(TypeParam::make(23, 34, 31, 46))));
  EXPECT_TRUE(same_bits(flat<T>(m.transpose()), flat<T>(TypeParam::make(1, 3, 2, 4))));
  EXPECT_TRUE(same_bits(flat<T>(m.transpose().transpose()), flat<T>(m)));
  EXPECT_TRUE(same_bits(flat<T>(m), flat<T>(TypeParam::make(1, 2, 3, 4))));
}

TYPED_TEST(Vect2, DeterminantStartsFromPositiveZero) {
  using T = typename TypeParam::scalar;
  EXPECT_EQ(TypeParam::make(1, 2, 3, 4).det(), -2);
  EXPECT_EQ(TypeParam::make(3, 0, 0, 5).det(), 15);
  // (0 + (-1)*0) - 0*0 is +0; without the leading 0 it would be -0.
  EXPECT_EQ(bits(TypeParam::make(-1, 0, 0, 0).det()), bits(T(0)));
  EXPECT_EQ(bits(TypeParam::make(0, -1, 0, 0).det()), bits(T(0)));
}

TYPED_TEST(Vect2, InverseAndItsInfiniteSentinel) {
  using T = typename TypeParam::scalar;
  const T inf = TypeParam::infinity;
  EXPECT_TRUE(same_bits(flat<T>(TypeParam::make(2, 0, 0, 4).inverse()), four<T>{0.5, -0.0, -0.0, 0.25}));

  typename TypeParam::mat m = TypeParam::make(1, 2, 3, 4);
  typename TypeParam::mat r = m.inverse();
  EXPECT_TRUE(same_bits(flat<T>(r), flat<T>(TypeParam::make(-2, 1, 1.5, -0.5))));
  EXPECT_TRUE(same_bits(flat<T>(m * r), flat<T>(TypeParam::make(1, 0, 0, 1))));
  EXPECT_TRUE(same_bits(flat<T>(m), flat<T>(TypeParam::make(1, 2, 3, 4))));

  // Only an exactly zero determinant takes the sentinel.
  for (auto singular :
       {TypeParam::make(1, 2, 2, 4), TypeParam::make(0, 0, 0, 0), TypeParam::make(0, 0, 5, 7)})
    EXPECT_TRUE(same_bits(flat<T>(singular.inverse()), four<T>{inf, inf, inf, inf}));
  const T tiny = std::numeric_limits<T>::epsilon();
  for (T x : flat<T>(TypeParam::make(1, 1, 1, 1 + tiny).inverse())) EXPECT_TRUE(std::isfinite(x)) << x;

  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (T x : flat<T>(TypeParam::make(nan, 1, 2, 3).inverse())) EXPECT_TRUE(std::isnan(x)) << x;
}

TYPED_TEST(Vect2, VectorFunctions) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  EXPECT_EQ(TypeParam::dot(vec(1, 2), vec(3, -4)), -5);
  EXPECT_EQ(TypeParam::cross(vec(1, 0), vec(0, 1)), 1);
  EXPECT_EQ(TypeParam::cross(vec(0, 1), vec(1, 0)), -1);
  EXPECT_EQ(TypeParam::cross(vec(2, 3), vec(4, 6)), 0);
  EXPECT_EQ(TypeParam::norm(vec(3, 4)), 5);
  EXPECT_EQ(TypeParam::norm(vec(1, 1)), std::sqrt(T(2)));

  // Each component is divided by the norm, not multiplied by its reciprocal.
  EXPECT_TRUE(same_bits(flat<T>(TypeParam::normalize(vec(3, 4))), two<T>{T(3) / 5, T(4) / 5}));
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (vec zero_norm : {vec(0, 0), vec(nan, 1), vec(1, nan)})
    EXPECT_TRUE(same_bits(flat<T>(TypeParam::normalize(zero_norm)), two<T>{0, 0}));

  EXPECT_TRUE(same_bits(flat<T>(TypeParam::proj(vec(2, 3), vec(5, 0))), two<T>{2, 0}));
  EXPECT_TRUE(same_bits(flat<T>(TypeParam::proj(vec(2, 3), vec(0, -7))), two<T>{-0.0, 3}));
  for (vec a : {vec(2, 3), vec(-1, 0.5), vec(0, 0)})
    EXPECT_TRUE(same_bits(flat<T>(TypeParam::proj(a, vec(0, 0))), two<T>{0, 0}));
}

TEST(Float2, NormOverflowNormalisesToZero) {
  const cuvect2f big(3e38f, 3e38f);
  EXPECT_EQ(vuzodar::cuvect2f_norm(big), vuzodar::finf);
  EXPECT_TRUE(same_bits(flat<float>(vuzodar::cuvect2f_normalize(big)), two<float>{0, 0}));
}

// The object turns counterclockwise; the raw array, read row-major, holds the
// transpose and turns the other way.
TEST(Rotation, ObjectAndRawArrayTurnOppositeWays) {
  cuvect2f turned = vuzodar::cumat2f_rot_from_angle(vuzodar::pif / 2) * cuvect2f(1, 0);
  EXPECT_NEAR(turned[0], 0, 1e-7);
  EXPECT_NEAR(turned[1], 1, 1e-7);

  double raw[4];
  vuzodar::mat2_rot_from_angle(vuzodar::pi / 2, raw);
  cuvect2 back = vuzodar::mat2_mult(raw, cuvect2(1, 0));
  EXPECT_NEAR(back[0], 0, 1e-15);
  EXPECT_NEAR(back[1], -1, 1e-15);

  float rawf[4];
  vuzodar::mat2f_rot_from_angle(vuzodar::pif / 2, rawf);
  cuvect2f backf = vuzodar::mat2f_mult(rawf, cuvect2f(1, 0));
  EXPECT_NEAR(backf[0], 0, 1e-7);
  EXPECT_NEAR(backf[1], -1, 1e-7);
}

TEST(Rotation, FlatArraysHoldCosSinMinusSinCos) {
  for (double theta : {0.0, 0.3, -1.2, 2.5, 7.0, -10.0}) {
    double raw[4];
    vuzodar::mat2_rot_from_angle(theta, raw);
    const double c = std::cos(theta), s = std::sin(theta);
    EXPECT_NEAR(raw[0], c, 1e-15) << theta;
    EXPECT_NEAR(raw[1], s, 1e-15) << theta;
    EXPECT_EQ(bits(raw[2]), bits(-raw[1])) << theta;
    EXPECT_EQ(bits(raw[3]), bits(raw[0])) << theta;

    const float thetaf = static_cast<float>(theta);
    float rawf[4];
    vuzodar::mat2f_rot_from_angle(thetaf, rawf);
    EXPECT_NEAR(rawf[0], std::cos(static_cast<double>(thetaf)), 1e-7) << theta;
    EXPECT_NEAR(rawf[1], std::sin(static_cast<double>(thetaf)), 1e-7) << theta;
    EXPECT_EQ(bits(rawf[2]), bits(-rawf[1])) << theta;
    EXPECT_EQ(bits(rawf[3]), bits(rawf[0])) << theta;

    cumat2f object = vuzodar::cumat2f_rot_from_angle(thetaf);
    EXPECT_TRUE(same_bits(flat<float>(object), four<float>{rawf[0], rawf[1], rawf[2], rawf[3]})) << theta;
    EXPECT_EQ(object(1, 0), rawf[1]) << theta;
    EXPECT_EQ(object(0, 1), rawf[2]) << theta;
  }
}

TYPED_TEST(Vect2, RawInverseInPlace) {
  using T = typename TypeParam::scalar;
  const T inf = TypeParam::infinity;
  const struct {
    four<T> in, out;
  } rows[] = {
      {{2, 0, 0, 4}, {0.5, -0.0, -0.0, 0.25}},
      {{1, 2, 3, 4}, {-2, 1, 1.5, -0.5}},
      {{-2, 1, 1.5, -0.5}, {1, 2, 3, 4}},
      // No test of the determinant: the IEEE quotients of a division by +0.
      {{1, 2, 2, 4}, {inf, -inf, -inf, inf}},
  };
  for (const auto& row : rows) {
    four<T> m = row.in;
    TypeParam::raw_inverse(m.data());
    EXPECT_TRUE(same_bits(m, row.out))
        << row.in[0] << " " << row.in[1] << " " << row.in[2] << " " << row.in[3];
  }
}

TYPED_TEST(Vect2, RawCopyTouchesFourElements) {
  using T = typename TypeParam::scalar;
  const T src[6] = {1, -2, 3.5, 4, 5, 6};
  T dst[6] = {9, 9, 9, 9, 9, 9};
  TypeParam::raw_copy(dst, src);
  EXPECT_TRUE(same_bits(std::array<T, 6>{dst[0], dst[1], dst[2], dst[3], dst[4], dst[5]},
                        std::array<T, 6>{1, -2, 3.5, 4, 9, 9}));
}

TEST(Raw2, TransposeExchangesTheOffDiagonal) {
  double m[4] = {1, 2, 3, 4};
  vuzodar::mat2_transpose(m);
  EXPECT_TRUE(same_bits(four<double>{m[0], m[1], m[2], m[3]}, four<double>{1, 3, 2, 4}));
}

TYPED_TEST(Vect2, RawProductIsRowMajorAliasSafeAndNullGuarded) {
  using T = typename TypeParam::scalar;
  const four<T> a0 = {1, 2, 3, 4}, b0 = {5, 6, 7, 8}, ab = {19, 22, 43, 50};
  four<T> a = a0, b = b0, out = {};
  TypeParam::raw_mult(a.data(), b.data(), out.data());
  EXPECT_TRUE(same_bits(out, ab));

  TypeParam::raw_mult(a.data(), b.data(), a.data());
  EXPECT_TRUE(same_bits(a, ab));
  a = a0;
  TypeParam::raw_mult(a.data(), b.data(), b.data());
  EXPECT_TRUE(same_bits(b, ab));
  four<T> s = a0;
  TypeParam::raw_mult(s.data(), s.data(), s.data());
  EXPECT_TRUE(same_bits(s, four<T>{7, 10, 15, 22}));

  a = a0;
  b = b0;
  const four<T> untouched = {-1, -1, -1, -1};
  out = untouched;
  TypeParam::raw_mult(nullptr, b.data(), out.data());
  TypeParam::raw_mult(a.data(), nullptr, out.data());
  TypeParam::raw_mult(nullptr, nullptr, out.data());
  TypeParam::raw_mult(a.data(), b.data(), nullptr);
  EXPECT_TRUE(same_bits(out, untouched));
  EXPECT_TRUE(same_bits(a, a0));
  EXPECT_TRUE(same_bits(b, b0));
}

// The raw routines read an array row-major, the objects column-major: the raw
// product of p with v is the product of the transposed object.
TYPED_TEST(Vect2, RawTimesVectorReadsTheArrayRowMajor) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  four<T> p = {1, 2, 3, 4};
  EXPECT_TRUE(same_bits(flat<T>(TypeParam::raw_mult(p.data(), vec(5, 6))), two<T>{17, 39}));
  typename TypeParam::mat stored_as_p = TypeParam::make(1, 3, 2, 4);
  EXPECT_TRUE(same_bits(flat<T>(stored_as_p), p));
  EXPECT_TRUE(same_bits(flat<T>(stored_as_p * vec(5, 6)), two<T>{23, 34}));
  EXPECT_TRUE(same_bits(flat<T>(stored_as_p.transpose() * vec(5, 6)), two<T>{17, 39}));
}

TEST(SelfTest2, EntryPointsDoNothing) {
  EXPECT_EQ(capture_stdout([] {
              vuzodar::test_cuvect2_1();
              vuzodar::test_cuvect2f_1();
            }),
            "");
}

// One case of the kernel test: two matrices row by row, a vector, a scalar
// and an angle.
constexpr int case_inputs = 12;

// Every element of a rotation is the sine or the cosine of its angle, or its
// negation.
template <typename T>
constexpr int rotation_ulps = rerirazi2_test::cuda_math::sincos.device_vs_host<T>();

VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, cuvect2 v) {
  rec.put(v[0]);
  rec.put(v[1]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, cumat2 m) {
  for (int k = 0; k < 4; ++k) rec.put(m[k]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, const cuvect2f& v) {
  rec.put(v[0]);
  rec.put(v[1]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, const cumat2f& m) {
  for (int k = 0; k < 4; ++k) rec.put(m[k]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, const double* raw) {
  for (int k = 0; k < 4; ++k) rec.put(raw[k]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, const float* raw) {
  for (int k = 0; k < 4; ++k) rec.put(raw[k]);
}

VUZODAR_HOST_DEVICE void vect2_doubles(const double* in, rerirazi2_test::recorder& rec) {
  cumat2 a, b;
  for (int k = 0; k < 4; ++k) {
    a(k / 2, k % 2) = in[k];
    b.at(k / 2, k % 2) = in[4 + k];
  }
  cuvect2 v(in[8], in[9]), w(in[9], in[8]);
  const double s = in[10], theta = in[11];
  put(rec, v + w);
  put(rec, v - w);
  put(rec, v * s);
  put(rec, v / s);
  put(rec, -v);
  rec.put(v[7]);
  put(rec, a + b);
  put(rec, a - b);
  put(rec, a * s);
  put(rec, a / s);
  put(rec, -a);
  put(rec, a * v);
  put(rec, a * b);
  rec.put(a.det());
  put(rec, a.transpose());
  put(rec, a.inverse());
  rec.put(a(5, 0));
  rec.put(vuzodar::cuvect2_dot(v, w));
  rec.put(vuzodar::cuvect2_cross(v, w));
  rec.put(vuzodar::cuvect2_norm(v));
  put(rec, vuzodar::cuvect2_normalize(v));
  put(rec, vuzodar::cuvect2_proj(w, v));
  double raw[4], other[4], out[4];
  vuzodar::mat2_copy(raw, in);
  vuzodar::mat2_copy(other, in + 4);
  vuzodar::mat2_mult(raw, other, out);
  put(rec, out);
  put(rec, vuzodar::mat2_mult(raw, v));
  vuzodar::mat2_transpose(raw);
  put(rec, raw);
  vuzodar::mat2_inverse(raw);
  put(rec, raw);
  vuzodar::mat2_rot_from_angle(theta, raw);
  rec.budget = rotation_ulps<double>;
  put(rec, raw);
}

VUZODAR_HOST_DEVICE void vect2_floats(const double* in, rerirazi2_test::recorder& rec) {
  float p[8];
  for (int k = 0; k < 8; ++k) p[k] = static_cast<float>(in[k]);
  cumat2f a(p[0], p[1], p[2], p[3]), b(p + 4);
  cuvect2f v(static_cast<float>(in[8]), static_cast<float>(in[9])), w(v[1], v[0]);
  const float s = static_cast<float>(in[10]), theta = static_cast<float>(in[11]);
  put(rec, v + w);
  put(rec, v - w);
  put(rec, v * s);
  put(rec, v / s);
  put(rec, -v);
  const cuvect2f& cv = v;
  rec.put(cv[-2]);
  cuvect2f u = v;
  put(rec, (u += w) -= cuvect2f(s, s));
  put(rec, (u *= s) /= theta);
  put(rec, a + b);
  put(rec, a - b);
  put(rec, a * s);
  put(rec, a / s);
  put(rec, -a);
  put(rec, a * v);
  put(rec, a * b);
  rec.put(a.det());
  put(rec, a.transpose());
  put(rec, a.inverse());
  const cumat2f& ca = a;
  rec.put(ca(0, 1) + ca.at(1, 0) + ca[9] + ca.data()[3]);
  rec.put(a(1, 1) + a.at(0, 7) + a[2] + a.data()[1]);
  cumat2f c = a;
  put(rec, ((c += b) -= a) *= s);
  put(rec, (c /= s) *= b);
  rec.put(vuzodar::cuvect2f_dot(v, w));
  rec.put(vuzodar::cuvect2f_cross(v, w));
  rec.put(vuzodar::cuvect2f_norm(v));
  put(rec, vuzodar::cuvect2f_normalize(v));
  put(rec, vuzodar::cuvect2f_proj(w, v));
  rec.budget = rotation_ulps<float>;
  put(rec, vuzodar::cumat2f_rot_from_angle(theta));
  rec.budget = rerirazi2_test::plain_arithmetic;
  float raw[4], out[4];
  vuzodar::mat2f_copy(raw, p);
  vuzodar::mat2f_mult(raw, p + 4, out);
  put(rec, out);
  put(rec, vuzodar::mat2f_mult(raw, v));
  vuzodar::mat2f_inverse(raw);
  put(rec, raw);
  vuzodar::mat2f_rot_from_angle(theta, raw);
  rec.budget = rotation_ulps<float>;
  put(rec, raw);
}

struct vect2_cases {
  static constexpr int inputs = case_inputs;
  static constexpr int double_outputs = 72;
  static constexpr int float_outputs = 85;
  VUZODAR_HOST_DEVICE static void run_doubles(const double* in, rerirazi2_test::recorder& rec) {
    vect2_doubles(in, rec);
  }
  VUZODAR_HOST_DEVICE static void run_floats(const double* in, rerirazi2_test::recorder& rec) {
    vect2_floats(in, rec);
  }
};

TEST(Vect2Kernel, OperationsInAKernelMatchTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  // Scalars are powers of two, so that sums of products stay exact and a
  // device's fused multiply-adds cannot change them.
  const std::vector<double> in = {
      1,
      2,
      3,
      4,
      5,
      6,
      7,
      8,
      3,
      4,
      2,
      0.5,
      2,
      0,
      0,
      4,
      -1,
      3,
      2,
      0.5,
      -5,
      12,
      -2,
      1.25,
      1,
      2,
      2,
      4,
      0,
      0,
      0,
      0,
      0,
      0,
      4,
      -2,
      -7,
      3,
      0.25,
      9,
      1,
      -1,
      1,
      1,
      1e-3,
      6,
      0.125,
      3.1,
      vuzodar::nan,
      1,
      1,
      1,
      2,
      2,
      2,
      2,
      1,
      vuzodar::nan,
      8,
      10,
  };
  rerirazi2_test::expect_kernel_matches_host<vect2_cases>(3, in);
}

}  // namespace
