// The 3D value types of both precisions: construction and storage order,
// index fallbacks, arithmetic, the free functions, det and inverse.
#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "test_vect3_support.hpp"

namespace {

using namespace vect3_test;

template <typename F>
class Vect3Values : public ::testing::Test {};
TYPED_TEST_SUITE(Vect3Values, Families, family_names);

template <typename F>
void expect_same_bits(typename F::M const& a, typename F::M const& b, const char* what) {
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(a[k]), bits(b[k])) << what << " k=" << k;
}

template <typename F>
void expect_vect(typename F::V const& v, typename F::T x, typename F::T y, typename F::T z,
                 const char* what) {
  EXPECT_EQ(bits(v[0]), bits(x)) << what;
  EXPECT_EQ(bits(v[1]), bits(y)) << what;
  EXPECT_EQ(bits(v[2]), bits(z)) << what;
}

// Zero of either sign.
template <typename F>
void expect_zero_vect(typename F::V const& v, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v[i], 0) << what << " i=" << i;
}

TYPED_TEST(Vect3Values, DefaultsZerosAndIdentity) {
  using F = TypeParam;
  using T = typename F::T;
  expect_vect<F>(typename F::V(), T(0), T(0), T(0), "V()");
  const typename F::M m, z = F::zeros(), id = F::eye();
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(bits(m[k]), bits(T(0))) << k;
    EXPECT_EQ(bits(z[k]), bits(T(0))) << k;
    EXPECT_EQ(bits(id[k]), bits(k % 4 == 0 ? T(1) : T(0))) << k;
  }
}

// Row-by-row arguments, column-major storage: flat index k is element (k mod 3, k div 3).
TYPED_TEST(Vect3Values, NineArgumentsAreRowsStorageIsColumns) {
  using F = TypeParam;
  using T = typename F::T;
  const typename F::M m(1, 2, 3, 4, 5, 6, 7, 8, 9);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(m(r, c), T(3 * r + c + 1)) << r << "," << c;
      EXPECT_EQ(&m.at(r, c), &m(r, c)) << r << "," << c;
      EXPECT_EQ(&m[r + 3 * c], &m(r, c)) << r << "," << c;
      EXPECT_EQ(m.data() + r + 3 * c, &m(r, c)) << r << "," << c;
    }
  EXPECT_EQ(m[1], T(4));
  EXPECT_EQ(m[3], T(2));
  EXPECT_EQ(m.data()[2], T(7));
  expect_vect<F>(m * typename F::V(1, 0, 0), 1, 4, 7, "first column");
}

// Arrays of the types are arrays of their numbers, in storage order.
TYPED_TEST(Vect3Values, ArraysInteroperateWithRawBuffers) {
  using F = TypeParam;
  using T = typename F::T;
  std::vector<T> raw(2 * 9 + 2 * 3);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = T(i);
  typename F::M ms[2];
  typename F::V vs[2];
  std::memcpy(static_cast<void*>(ms), raw.data(), sizeof ms);
  std::memcpy(static_cast<void*>(vs), raw.data() + 18, sizeof vs);
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 9; ++k) EXPECT_EQ(ms[j][k], T(9 * j + k));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vs[j][i], T(18 + 3 * j + i));
}

TYPED_TEST(Vect3Values, IndexFallbacksReachComponentZeroOnly) {
  using F = TypeParam;
  using T = typename F::T;
  for (int i : {3, -1, 4, 100, INT_MAX, INT_MIN}) {
    typename F::V v(1, 2, 3);
    const typename F::V& cv = v;
    EXPECT_EQ(&v[i], &v[0]) << i;
    EXPECT_EQ(&cv[i], &cv[0]) << i;
    v[i] = 42;
    expect_vect<F>(v, 42, 2, 3, "write through a fallback index");
  }
  typename F::V v;
  EXPECT_NE(&v[1], &v[0]);
  EXPECT_NE(&v[2], &v[1]);

  struct rc {
    int r, c;
  };
  // Row and column are tested one by one: (3, 0) is element (0, 0), not flat index 3.
  const rc outside[] = {{3, 0}, {0, -1}, {-1, 0}, {0, 3}, {2, 3}, {3, 2}, {-1, -1}, {INT_MIN, 1}};
  for (const rc& p : outside) {
    typename F::M m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const typename F::M& cm = m;
    EXPECT_EQ(&m(p.r, p.c), &m[0]) << p.r << "," << p.c;
    EXPECT_EQ(&cm(p.r, p.c), &cm[0]) << p.r << "," << p.c;
    EXPECT_EQ(&m.at(p.r, p.c), &m[0]) << p.r << "," << p.c;
    EXPECT_EQ(&cm.at(p.r, p.c), &cm[0]) << p.r << "," << p.c;
    m(p.r, p.c) = 42;
    const typename F::M expected(42, 2, 3, 4, 5, 6, 7, 8, 9);
    expect_same_bits<F>(m, expected, "write through m(r, c)");
    m.at(p.r, p.c) = 43;
    EXPECT_EQ(m(0, 0), T(43));
  }
  for (int k : {9, -1, 10, INT_MAX, INT_MIN}) {
    typename F::M m(1, 2, 3, 4, 5, 6, 7, 8, 9);
    const typename F::M& cm = m;
    EXPECT_EQ(&cm[k], &cm[0]) << k;
    m[k] = 42;
    expect_same_bits<F>(m, typename F::M(42, 2, 3, 4, 5, 6, 7, 8, 9), "write through m[k]");
  }
}

TYPED_TEST(Vect3Values, VectorArithmetic) {
  using F = TypeParam;
  using V = typename F::V;
  const V a(1, 2, 3), b(0.5, -4, 8);
  expect_vect<F>(a + b, 1.5, -2, 11, "a + b");
  expect_vect<F>(a - b, 0.5, 6, -5, "a - b");
  expect_vect<F>(a * 0.25, 0.25, 0.5, 0.75, "a * s");
  expect_vect<F>(b / 4, 0.125, -1, 2, "b / s");
  expect_vect<F>(a / 0, F::singular, F::singular, F::singular, "division by zero");

  V v = a;
  EXPECT_EQ(&(v += b), &v);
  expect_vect<F>(v, 1.5, -2, 11, "+=");
  EXPECT_EQ(&(v -= b), &v);
  expect_vect<F>(v, 1, 2, 3, "-=");
  EXPECT_EQ(&(v *= 2), &v);
  expect_vect<F>(v, 2, 4, 6, "*=");
  EXPECT_EQ(&(v /= 8), &v);
  expect_vect<F>(v, 0.25, 0.5, 0.75, "/=");
  v += v;
  expect_vect<F>(v, 0.5, 1, 1.5, "v += v");
  v -= v;
  expect_vect<F>(v, 0, 0, 0, "v -= v");

  // A scalar operand that is a component of the same vector is read once.
  V w(2, 3, 4);
  w *= w[0];
  expect_vect<F>(w, 4, 6, 8, "w *= w[0]");
  w /= w[0];
  expect_vect<F>(w, 1, 1.5, 2, "w /= w[0]");
}

TYPED_TEST(Vect3Values, MatrixArithmetic) {
  using F = TypeParam;
  using M = typename F::M;
  using T = typename F::T;
  const M a(1, 2, 3, 4, 5, 6, 7, 8, 10), b(2, 0, 1, -1, 3, 0, 4, -2, 5);
  M sum, diff, scaled, halved, neg, product;
  for (int k = 0; k < 9; ++k) {
    sum[k] = a[k] + b[k];
    diff[k] = a[k] - b[k];
    scaled[k] = a[k] * T(3);
    halved[k] = a[k] / T(2);
    neg[k] = -a[k];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) product(r, c) += a(r, k) * b(k, c);
  expect_same_bits<F>(a + b, sum, "a + b");
  expect_same_bits<F>(a - b, diff, "a - b");
  expect_same_bits<F>(a * 3, scaled, "a * s");
  expect_same_bits<F>(a / 2, halved, "a / s");
  expect_same_bits<F>(-a, neg, "-a");
  expect_same_bits<F>(a * b, product, "a * b");
  expect_vect<F>(a * typename F::V(1, -1, 2), 1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20, "a * v");

  M m = a;
  EXPECT_EQ(&(m += b), &m);
  expect_same_bits<F>(m, sum, "+=");
  EXPECT_EQ(&(m -= b), &m);
  expect_same_bits<F>(m, a, "-=");
  EXPECT_EQ(&(m *= 3), &m);
  expect_same_bits<F>(m, scaled, "*= s");
  EXPECT_EQ(&(m /= 3), &m);
  expect_same_bits<F>(m, a, "/= s");
  EXPECT_EQ(&(m *= b), &m);
  expect_same_bits<F>(m, product, "*= n");

  const M square = a * a;
  m = a;
  m *= m;
  expect_same_bits<F>(m, square, "m *= m");

  // A scalar operand that is an element of the same matrix is read once.
  m = M(2, 4, 6, 8, 10, 12, 14, 16, 18);
  m /= m[0];
  expect_same_bits<F>(m, M(1, 2, 3, 4, 5, 6, 7, 8, 9), "m /= m[0]");
  m *= m(2, 2);
  expect_same_bits<F>(m, M(9, 18, 27, 36, 45, 54, 63, 72, 81), "m *= m(2, 2)");
}

TYPED_TEST(Vect3Values, CrossDotNormNormalizeProj) {
  using F = TypeParam;
  using V = typename F::V;
  using T = typename F::T;
  const V a(1, 0, 1), b(0, 1, -1);
  const V c = F::cross(a, b);
  expect_vect<F>(c, -1, 1, 1, "cross");
  EXPECT_EQ(F::dot(c, a), T(0));
  EXPECT_EQ(F::dot(c, b), T(0));
  expect_vect<F>(F::cross(b, a), 1, -1, -1, "cross is antisymmetric");
  EXPECT_EQ(F::dot(V(1, 2, 3), V(4, -5, 6)), T(12));

  EXPECT_EQ(bits(F::norm(a)), bits(std::sqrt(T(2))));
  EXPECT_EQ(bits(F::norm(V(3, 4, 12))), bits(T(13)));

  numbers rng(7);
  for (int i = 0; i < 20; ++i) {
    const V v = rng.vect<F>();
    const T n = F::norm(v);
    // Each component divided by the norm, not multiplied by its reciprocal.
    expect_vect<F>(F::normalize(v), v[0] / n, v[1] / n, v[2] / n, "normalize");
    const V w = rng.vect<F>();
    const V p = F::proj(w, v * T(7));
    const V u = F::normalize(v * T(7));
    expect_vect<F>(p, u[0] * F::dot(w, u), u[1] * F::dot(w, u), u[2] * F::dot(w, u), "proj");
    EXPECT_NEAR(F::norm(F::cross(p, v)), 0, 8 * eps<T>());
    expect_zero_vect<F>(F::proj(w, V()), "proj onto zero");
  }
  expect_vect<F>(F::normalize(V()), 0, 0, 0, "normalize zero");
  expect_vect<F>(F::normalize(V(1, std::numeric_limits<T>::quiet_NaN(), 0)), 0, 0, 0,
                 "normalize with a NaN norm");
  expect_vect<F>(F::proj(V(1, 2, 3), V(0, 0, 5)), 0, 0, 3, "proj onto (0, 0, 5)");
}

// Squares that overflow the float range give an infinite norm: normalising
// divides finite components by infinity.
TEST(Vect3fValues, OverflowingNormNormalizesToZero) {
  const vuzodar::cuvect3f v(1e20f, -1e20f, 3.0f);
  EXPECT_EQ(vuzodar::cuvect3f_norm(v), vuzodar::finf);
  expect_vect<floats>(vuzodar::cuvect3f_normalize(v), 0.0f, -0.0f, 0.0f, "normalize");
  const vuzodar::cuvect3 d(1e20, -1e20, 3.0);
  EXPECT_NEAR(vuzodar::cuvect3_norm(d), 1e20 * std::sqrt(2.0), 1e5);
}

TEST(Vect3fValues, PointerConstructorReadsStorageOrder) {
  const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const vuzodar::cumat3f from_p(p), from_rows(1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(from_p(1, 0), 2.0f);
  EXPECT_EQ(from_p(0, 1), 4.0f);
  EXPECT_EQ(from_rows(1, 0), 4.0f);
  EXPECT_EQ(from_rows(0, 1), 2.0f);
  expect_same_bits<floats>(from_p, from_rows.transpose(), "cumat3f(p) is the transpose");
  for (int k = 0; k < 9; ++k) EXPECT_EQ(from_p[k], p[k]) << k;

  numbers rng(3);
  for (int i = 0; i < 10; ++i) {
    vuzodar::cumat3f m = rng.mat<floats>();
    m[i % 9] = i % 2 ? -0.0f : vuzodar::fnan;
    expect_same_bits<floats>(vuzodar::cumat3f(m.data()), m, "cumat3f(m.data())");
  }
}

// Like cumat2f and cumat4f, cumat3f converts from a pointer where a cumat3f
// is expected.
float determinant_of(const vuzodar::cumat3f& m) { return m.det(); }

TEST(Vect3fValues, PointerConvertsToTheMatrix) {
  static_assert(std::is_convertible<const float*, vuzodar::cumat3f>::value, "not explicit");
  const float p[9] = {2, 0, 0, 0, 3, 0, 0, 0, 4};
  EXPECT_EQ(determinant_of(p), 24.0f);
  const vuzodar::cumat3f m = p;
  expect_same_bits<floats>(m, vuzodar::cumat3f(p), "copy-initialised from a pointer");
}

TYPED_TEST(Vect3Values, TransposeDetAndTheIntegerExample) {
  using F = TypeParam;
  using M = typename F::M;
  using T = typename F::T;
  const M m(1, 2, 3, 4, 5, 6, 7, 8, 10);
  EXPECT_EQ(bits(m.det()), bits(T(-3)));
  EXPECT_EQ(bits(F::eye().det()), bits(T(1)));
  const M t = m.transpose();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t(r, c), m(c, r));
  expect_same_bits<F>(t.transpose(), m, "transpose twice");

  const M inv = m.inverse();
  double ref[9];
  reference_inverse(m.data(), ref);
  const double tol = 8 * eps<T>() * 4;  // its elements are at most 11/3 in size
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(inv[k], ref[k], tol) << k;
  const M left = inv * m, right = m * inv;
  for (int k = 0; k < 9; ++k) {
    EXPECT_NEAR(left[k], k % 4 == 0 ? 1 : 0, 64 * eps<T>()) << k;
    EXPECT_NEAR(right[k], k % 4 == 0 ? 1 : 0, 64 * eps<T>()) << k;
  }
  expect_same_bits<F>(m, M(1, 2, 3, 4, 5, 6, 7, 8, 10), "det, transpose, inverse keep m");
}

// The adjugate inverse against Gauss-Jordan elimination in double precision,
// with tolerances that scale with the condition number.
TYPED_TEST(Vect3Values, InverseOfWellConditionedMatrices) {
  using F = TypeParam;
  using M = typename F::M;
  using T = typename F::T;
  numbers rng(11);
  for (int i = 0; i < 200; ++i) {
    const M m = well_conditioned<F>(rng, 50);
    double ref[9];
    const double cond = reference_inverse(m.data(), ref);
    double ref_max = 0;
    for (double x : ref) ref_max = std::fmax(ref_max, std::fabs(x));
    const M inv = m.inverse();
    const double tol = 16 * eps<T>() * cond;
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(inv[k], ref[k], tol * ref_max) << "case " << i;
    const M id = m * inv;
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(id[k], k % 4 == 0 ? 1 : 0, tol) << "case " << i;
  }
}

TYPED_TEST(Vect3Values, SingularMatricesInvertToTheSentinel) {
  using F = TypeParam;
  using M = typename F::M;
  using T = typename F::T;
  numbers rng(5);
  for (int line = 0; line < 6; ++line) {
    M m = rng.mat<F>();
    // Lines 0 to 2 are rows, 3 to 5 columns.
    for (int j = 0; j < 3; ++j) (line < 3 ? m(line, j) : m(j, line - 3)) = 0;
    EXPECT_EQ(m.det(), T(0)) << line;
    const M inv = m.inverse();
    for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(inv[k]), bits(F::singular)) << line;
  }
  const M zero_inv = F::zeros().inverse();
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(zero_inv[k]), bits(F::singular));

  // A NaN determinant is not zero: the cofactor formula runs and gives NaN.
  for (T odd : {std::numeric_limits<T>::quiet_NaN(), std::numeric_limits<T>::infinity()}) {
    M m(0, 1, 2, 3, 0, 5, 6, 7, 0);
    m(0, 0) = odd;
    ASSERT_TRUE(std::isnan(m.det()));
    const M inv = m.inverse();
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(inv[k])) << k;
  }
}

}  // namespace
