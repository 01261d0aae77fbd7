// The raw-array 3x3 routines, the Hodge duals and the axis-angle rotations,
// for both precisions.
#include <array>
#include <cmath>
#include <limits>

#include "test_vect3_support.hpp"

namespace {

using namespace vect3_test;

template <typename F>
class Vect3Raw : public ::testing::Test {};
TYPED_TEST_SUITE(Vect3Raw, Families, family_names);

template <typename F>
using array9 = std::array<typename F::T, 9>;

template <typename F>
array9<F> flat(typename F::M const& m) {
  array9<F> a;
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  return a;
}

template <typename F>
void expect_same_bits(const typename F::T* a, const typename F::T* b, const char* what) {
  for (int k = 0; k < 9; ++k) EXPECT_EQ(bits(a[k]), bits(b[k])) << what << " k=" << k;
}

TYPED_TEST(Vect3Raw, TransposeAndCopy) {
  using F = TypeParam;
  using T = typename F::T;
  array9<F> a = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  vuzodar::mat3f_transpose(a.data());
  EXPECT_EQ(a, (array9<F>{0, 3, 6, 1, 4, 7, 2, 5, 8}));
  vuzodar::mat3f_transpose(a.data());
  EXPECT_EQ(a, (array9<F>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

  array9<F> dst{};
  vuzodar::mat3f_copy(dst.data(), a.data());
  EXPECT_EQ(dst, a);
  const array9<F> before = a;
  vuzodar::mat3f_copy(static_cast<T*>(nullptr), a.data());
  vuzodar::mat3f_copy(a.data(), static_cast<const T*>(nullptr));
  EXPECT_EQ(a, before);

  // Overlapping arrays get the forward element-by-element copy: one place up
  // repeats the first number.
  T buf[10] = {5, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  vuzodar::mat3f_copy(buf + 1, buf);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(buf[k], T(5)) << k;
}

TYPED_TEST(Vect3Raw, DetAgreesWithTheValueType) {
  using F = TypeParam;
  using M = typename F::M;
  using T = typename F::T;
  const M ints[] = {M(1, 2, 3, 4, 5, 6, 7, 8, 10), M(2, -1, 0, -1, 2, -1, 0, -1, 2),
                    M(1, 2, 3, 4, 5, 6, 7, 8, 9), M(0, 0, 1, 0, 1, 0, 1, 0, 0)};
  const T dets[] = {-3, 4, 0, -1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(bits(vuzodar::mat3f_det(ints[i].data())), bits(dets[i])) << i;
    EXPECT_EQ(bits(ints[i].det()), bits(dets[i])) << i;
  }
  // Each form sums its six terms from zero in its own order, so the two agree
  // up to rounding.
  numbers rng(21);
  for (int i = 0; i < 50; ++i) {
    const M m = rng.mat<F>();
    const T* p = m.data();
    const T value_order = T(0) + m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) +
                          m(0, 2) * m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0) * m(0, 2) -
                          m(1, 2) * m(2, 1) * m(0, 0) - m(2, 2) * m(1, 0) * m(0, 1);
    const T raw_order = T(0) + p[0] * p[4] * p[8] + p[3] * p[7] * p[2] + p[6] * p[1] * p[5] -
                        p[0] * p[7] * p[5] - p[3] * p[1] * p[8] - p[4] * p[6] * p[2];
    EXPECT_EQ(bits(m.det()), bits(value_order)) << i;
    EXPECT_EQ(bits(vuzodar::mat3f_det(p)), bits(raw_order)) << i;
    EXPECT_NEAR(vuzodar::mat3f_det(p), m.det(), 8 * eps<T>()) << i;
  }
}

TYPED_TEST(Vect3Raw, InverseInPlace) {
  using F = TypeParam;
  using M = typename F::M;
  using T = typename F::T;
  const M m(1, 2, 3, 4, 5, 6, 7, 8, 10);
  array9<F> a = flat<F>(m);
  vuzodar::mat3f_inverse(a.data());
  const M inv = m.inverse();
  const double tol = 4 * eps<T>() * 4;  // its elements are at most 11/3 in size
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], inv[k], tol) << k;

  numbers rng(31);
  for (int i = 0; i < 100; ++i) {
    const M w = well_conditioned<F>(rng, 50);
    array9<F> r = flat<F>(w);
    vuzodar::mat3f_inverse(r.data());
    double ref[9];
    const double cond = reference_inverse(w.data(), ref);
    double ref_max = 0;
    for (double x : ref) ref_max = std::fmax(ref_max, std::fabs(x));
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(r[k], ref[k], 16 * eps<T>() * cond * ref_max) << "case " << i;
  }

  // No singularity test: zeros give 0/0 everywhere, a zero row infinities and NaNs.
  array9<F> z{};
  vuzodar::mat3f_inverse(z.data());
  for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(z[k])) << k;
  array9<F> row = flat<F>(M(1, 2, 3, 0, 0, 0, 4, 5, 7));
  vuzodar::mat3f_inverse(row.data());
  for (int k = 0; k < 9; ++k) EXPECT_FALSE(std::isfinite(row[k])) << k;
}

TYPED_TEST(Vect3Raw, ProductsAndAliasing) {
  using F = TypeParam;
  using M = typename F::M;
  numbers rng(41);
  for (int i = 0; i < 20; ++i) {
    const M a = rng.mat<F>(), b = rng.mat<F>();
    const typename F::V v = rng.vect<F>();
    const typename F::V mv = vuzodar::mat3f_mult(a.data(), v), expected_mv = a * v;
    for (int j = 0; j < 3; ++j) EXPECT_EQ(mv[j], expected_mv[j]) << i;

    const M ab = a * b;
    array9<F> out{};
    vuzodar::mat3f_mult(a.data(), b.data(), out.data());
    expect_same_bits<F>(out.data(), ab.data(), "a * b");
    array9<F> x = flat<F>(a), y = flat<F>(b);
    vuzodar::mat3f_mult(x.data(), y.data(), x.data());
    expect_same_bits<F>(x.data(), ab.data(), "out is a");
    x = flat<F>(a);
    vuzodar::mat3f_mult(x.data(), y.data(), y.data());
    expect_same_bits<F>(y.data(), ab.data(), "out is b");
    x = flat<F>(a);
    vuzodar::mat3f_mult(x.data(), x.data(), x.data());
    expect_same_bits<F>(x.data(), (a * a).data(), "squared in place");
  }
}

TYPED_TEST(Vect3Raw, HodgeDuals) {
  using F = TypeParam;
  using V = typename F::V;
  using M = typename F::M;
  using T = typename F::T;
  const M d = vuzodar::hodge_dual(V(1, 2, 3));
  EXPECT_EQ(flat<F>(d), (array9<F>{0, -3, 2, 3, 0, -1, -2, 1, 0}));

  numbers rng(51);
  for (int i = 0; i < 50; ++i) {
    const V v = rng.vect<F>(), w = rng.vect<F>();
    const M h = vuzodar::hodge_dual(v);
    array9<F> raw;
    raw.fill(std::numeric_limits<T>::quiet_NaN());
    vuzodar::mat3f_hodgedual(v, raw.data());
    expect_same_bits<F>(raw.data(), h.data(), "raw and value duals");

    // The dual's product with w is the cross product with v on the right.
    const V hw = h * w, cross = F::cross(w, v);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(hw[j], cross[j]) << i;

    // Round trip, and the dual of a general matrix is that of its skew part.
    const V back = vuzodar::hodge_dual(h);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(bits(back[j]), bits(v[j])) << i;
    const M m = rng.mat<F>();
    const V from_m = vuzodar::hodge_dual(m), from_skew = vuzodar::hodge_dual((m - m.transpose()) * T(0.5));
    V from_raw(7, 7, 7);
    vuzodar::mat3f_hodgedual(m.data(), from_raw);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(bits(from_m[j]), bits(from_skew[j])) << i;
      EXPECT_EQ(bits(from_raw[j]), bits(from_m[j])) << i;
    }
  }
}

template <typename F>
typename F::M raw_rotation(typename F::V const& axis, typename F::T angle) {
  typename F::M r;
  vuzodar::mat3f_rot_from_axisangle(axis, angle, r.data());
  return r;
}

TYPED_TEST(Vect3Raw, RotationAboutTheThirdAxis) {
  using F = TypeParam;
  using V = typename F::V;
  using M = typename F::M;
  using T = typename F::T;
  const T quarter = static_cast<T>(vuzodar::pi / 2);
  const double tol = 4 * eps<T>();
  for (const M& r :
       {vuzodar::rotmat_from_axisangle(V(0, 0, 5), quarter), raw_rotation<F>(V(0, 0, 5), quarter)}) {
    const M unit = vuzodar::rotmat_from_axisangle(V(0, 0, 1), quarter);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], unit[k], tol) << k;
    const M expected(0, 1, 0, -1, 0, 0, 0, 0, 1);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], expected[k], tol) << k;
    const V x = r * V(1, 0, 0), y = r * V(0, 1, 0), z = r * V(0, 0, 1);
    const V images[3][2] = {{x, V(0, -1, 0)}, {y, V(1, 0, 0)}, {z, V(0, 0, 1)}};
    for (const auto& im : images)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(im[0][j], im[1][j], tol) << j;
  }
}

TYPED_TEST(Vect3Raw, ZeroAxisAndZeroAngle) {
  using F = TypeParam;
  using V = typename F::V;
  using M = typename F::M;
  using T = typename F::T;
  const T finite[] = {0, 1, -2.5, static_cast<T>(vuzodar::pi), 1e10, -std::numeric_limits<T>::max()};
  for (T angle : finite)
    for (const M& r : {vuzodar::rotmat_from_axisangle(V(), angle), raw_rotation<F>(V(), angle)})
      for (int k = 0; k < 9; ++k)
        EXPECT_EQ(bits(r[k]), bits(k % 4 == 0 ? T(1) : T(0))) << angle << " k=" << k;
  // sin of an infinite or NaN angle is NaN, and NaN times the zero dual is NaN.
  const T odd[] = {std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                   std::numeric_limits<T>::quiet_NaN()};
  for (T angle : odd)
    for (const M& r : {vuzodar::rotmat_from_axisangle(V(), angle), raw_rotation<F>(V(), angle)})
      for (int k = 0; k < 9; ++k) EXPECT_TRUE(std::isnan(r[k])) << angle << " k=" << k;

  numbers rng(61);
  for (int i = 0; i < 20; ++i) {
    const V axis = rng.vect<F>();
    for (const M& r : {vuzodar::rotmat_from_axisangle(axis, T(0)), raw_rotation<F>(axis, T(0))})
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], k % 4 == 0 ? 1 : 0, 2 * eps<T>()) << i;
  }
}

// The value form sums zero + D s - D^2 c + (D^2 + I) with the matrix
// operators; the raw form (s D[k] + (D^2[k] + I[k])) - c D^2[k] per element.
TYPED_TEST(Vect3Raw, RotationFormsFollowTheirSums) {
  using F = TypeParam;
  using V = typename F::V;
  using T = typename F::T;
  numbers rng(67);
  for (int i = 0; i < 50; ++i) {
    const V axis = rng.vect<F>();
    const T angle = static_cast<T>(rng.next(-4, 4));
    const auto D = vuzodar::hodge_dual(F::normalize(axis));
    const auto D2 = D * D;
    const T s = std::sin(angle), c = std::cos(angle);
    const auto value = vuzodar::rotmat_from_axisangle(axis, angle);
    const auto raw = raw_rotation<F>(axis, angle);
    for (int k = 0; k < 9; ++k) {
      const T id = k % 4 == 0 ? T(1) : T(0);
      const T value_sum = ((T(0) + D[k] * s) - D2[k] * c) + (D2[k] + id);
      const T raw_sum = (s * D[k] + (D2[k] + id)) - c * D2[k];
      ASSERT_EQ(bits(value[k]), bits(value_sum)) << "case " << i << " k=" << k;
      ASSERT_EQ(bits(raw[k]), bits(raw_sum)) << "case " << i << " k=" << k;
    }
  }
}

// For random axes and angles: orthogonal, determinant 1, the two forms agree,
// and R w = c w - s (u x w) + (1 - c)(u . w) u, computed here in double.
TYPED_TEST(Vect3Raw, RandomRotations) {
  using F = TypeParam;
  using V = typename F::V;
  using M = typename F::M;
  using T = typename F::T;
  const double tol = 8 * eps<T>();
  numbers rng(71);
  for (int i = 0; i < 200; ++i) {
    const V axis = rng.vect<F>() * T(rng.next(0.01, 100));
    const T angle = static_cast<T>(rng.next(-10, 10));
    const M r = vuzodar::rotmat_from_axisangle(axis, angle), raw = raw_rotation<F>(axis, angle);
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(raw[k], r[k], tol) << "case " << i;
    const M rrt = r * r.transpose();
    for (int k = 0; k < 9; ++k) ASSERT_NEAR(rrt[k], k % 4 == 0 ? 1 : 0, tol) << "case " << i;
    ASSERT_NEAR(r.det(), 1, tol) << "case " << i;

    const double n =
        std::sqrt(double(axis[0]) * axis[0] + double(axis[1]) * axis[1] + double(axis[2]) * axis[2]);
    const double u[3] = {axis[0] / n, axis[1] / n, axis[2] / n};
    const double s = std::sin(double(angle)), c = std::cos(double(angle));
    const V w = rng.vect<F>();
    const double uw = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
    const double uxw[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const V rw = r * w;
    for (int j = 0; j < 3; ++j)
      ASSERT_NEAR(rw[j], c * w[j] - s * uxw[j] + (1 - c) * uw * u[j], 2 * tol) << "case " << i;
  }
}

}  // namespace
