// The forms users of GLM, Eigen and std::complex write without thinking, in
// all fourteen value types: every operator and member that leaves an object
// unchanged called on const objects, indexing a non-const object with any
// integer expression (literals included), the scalar on the left of *, and
// for the complex types the constructor from two parts and the scalar on the
// left of + - * /. Each new form is checked bit for bit against the form it
// stands for, in host code and in a kernel; sqrt's accuracy is checked against
// std::complex.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "rerirazi2/cuvect2.hpp"
#include "rerirazi2/cuvect2f.hpp"
#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "rerirazi2/cuvect4.hpp"
#include "rerirazi2/cuvect4f.hpp"
#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"
#include "test_support.hpp"

namespace {

using namespace vuzodar;
using cmp::cucomp128;
using cmp::cucomp64;

// Pairs of results, each the bits of one scalar: the new or const form and
// the form it must equal. Pairs beyond the capacity are counted, not stored.
struct pairs {
  static constexpr int capacity = 400;
  std::uint64_t got[capacity];
  std::uint64_t want[capacity];
  int count;

  template <typename S>
  VUZODAR_HOST_DEVICE static std::uint64_t bits(S x) {
    static_assert(sizeof(S) == 4 || sizeof(S) == 8, "a float or a double");
    std::uint64_t out = 0;
    std::memcpy(&out, &x, sizeof x);
    return out;
  }
  VUZODAR_HOST_DEVICE void put(std::uint64_t g, std::uint64_t w) {
    if (count < capacity) {
      got[count] = g;
      want[count] = w;
    }
    ++count;
  }
  // Every stored scalar of two objects of type V with scalars of type S.
  template <typename S, typename V>
  VUZODAR_HOST_DEVICE void same(const V& g, const V& w) {
    static_assert(sizeof(V) % sizeof(S) == 0, "an object is a whole number of scalars");
    for (unsigned k = 0; k < sizeof(V) / sizeof(S); ++k) {
      S x, y;
      std::memcpy(&x, reinterpret_cast<const char*>(&g) + k * sizeof(S), sizeof(S));
      std::memcpy(&y, reinterpret_cast<const char*>(&w) + k * sizeof(S), sizeof(S));
      put(bits(x), bits(y));
    }
  }
  VUZODAR_HOST_DEVICE void same_truth(bool g, bool w) { put(g ? 1 : 0, w ? 1 : 0); }
};

// The input of one case: the scalars of two objects a and b in flat order
// (as many as the type holds) and a scalar s.
struct operands {
  double a[16];
  double b[16];
  double s;
};

// An object of type V filled through the non-const operator[] with literal
// and computed indices, which must reach the reference.
template <typename V, typename S, int N>
VUZODAR_HOST_DEVICE V filled(const double* values) {
  V v;
  v[0] = static_cast<S>(values[0]);
  for (int k = 1; k < N; ++k) v[k + 0] = static_cast<S>(values[k]);
  return v;
}

// Vectors: + - * / on const operands, s * v against v * s, and writes
// through indices of other integer types.
template <typename V, typename S, int N>
struct vector_forms {
  using value = V;
  VUZODAR_HOST_DEVICE static void run(const operands& in, pairs& out) {
    const V a = filled<V, S, N>(in.a);
    const V b = filled<V, S, N>(in.b);
    const S s = static_cast<S>(in.s);
    V ma = a;  // a modifiable copy: the form every caller could already write
    out.same<S>(a + b, ma + b);
    out.same<S>(a - b, ma - b);
    out.same<S>(a * s, ma * s);
    out.same<S>(a / s, ma / s);
    out.same<S>(s * a, ma * s);
    for (int k = 0; k < N; ++k) out.same<S>(a[k], ma[k]);
    V w;
    w[1u] = s;
    w[static_cast<long>(0)] = a[0];
    out.same<S>(w[1], s);
    out.same<S>(w[0], a[0]);
    w[static_cast<std::size_t>(N - 1)] = b[0];
    out.same<S>(w[N - 1], b[0]);
  }
};

// Matrices: the vector forms plus the products, det, transpose, inverse and
// the read-only element accessors on const operands.
template <typename M, typename V, typename S, int N>
struct matrix_forms {
  using value = M;
  VUZODAR_HOST_DEVICE static void run(const operands& in, pairs& out) {
    const M a = filled<M, S, N * N>(in.a);
    const M b = filled<M, S, N * N>(in.b);
    const V v = filled<V, S, N>(in.b);
    const S s = static_cast<S>(in.s);
    M ma = a;
    V mv = v;
    out.same<S>(a + b, ma + b);
    out.same<S>(a - b, ma - b);
    out.same<S>(a * s, ma * s);
    out.same<S>(a / s, ma / s);
    out.same<S>(s * a, ma * s);
    out.same<S>(-a, -ma);
    out.same<S>(a * v, ma * mv);
    out.same<S>(a * b, ma * b);
    out.same<S>(a.det(), ma.det());
    out.same<S>(a.transpose(), ma.transpose());
    out.same<S>(a.inverse(), ma.inverse());
    for (int k = 0; k < N * N; ++k) out.same<S>(a[k], ma[k]);
    for (int r = 0; r < N; ++r)
      for (int c = 0; c < N; ++c) {
        out.same<S>(a(r, c), ma(r, c));
        out.same<S>(a.at(r, c), ma.at(r, c));
      }
    M w;
    w(1, 0) = s;
    w.at(0u, 1L) = a[0];
    w[static_cast<std::size_t>(N * N - 1)] = b[0];
    out.same<S>(w[1], s);
    out.same<S>(w[N], a[0]);
    out.same<S>(w[N * N - 1], b[0]);
  }
};

// Complex numbers: the constructor from two parts (also in braces) against
// dtocomp, the scalar on the left against the operation on (r, 0), indexing
// with literals, and every operator, comparison and predicate on const
// operands.
template <typename C, typename S>
struct complex_forms {
  using value = C;
  VUZODAR_HOST_DEVICE static C made(S re, S im) {
    C z;
    z.re = re;
    z.im = im;
    return z;
  }
  VUZODAR_HOST_DEVICE static void run(const operands& in, pairs& out) {
    const S re = static_cast<S>(in.a[0]), im = static_cast<S>(in.a[1]);
    const C a(re, im);
    const C braced{re, im};
    const C b = made(static_cast<S>(in.b[0]), static_cast<S>(in.b[1]));
    const S r = static_cast<S>(in.s);
    out.same<S>(a, made(re, im));
    out.same<S>(braced, made(re, im));
    C ma = a;
    out.same<S>(r + a, C(r) + ma);
    out.same<S>(r - a, C(r) - ma);
    out.same<S>(r * a, C(r) * ma);
    out.same<S>(r / a, C(r) / ma);
    out.same<S>(a + b, ma + b);
    out.same<S>(a - b, ma - b);
    out.same<S>(a * b, ma * b);
    out.same<S>(a / b, ma / b);
    out.same<S>(a + r, ma + r);
    out.same<S>(a - r, ma - r);
    out.same<S>(a * r, ma * r);
    out.same<S>(a / r, ma / r);
    out.same<S>(-a, -ma);
    out.same_truth(a == b, ma == b);
    out.same_truth(a != b, ma != b);
    out.same_truth(a < b, ma < b);
    out.same_truth(a > b, ma > b);
    out.same_truth(a <= b, ma <= b);
    out.same_truth(a >= b, ma >= b);
    out.same_truth(a.isnan(), ma.isnan());
    out.same_truth(a.isinf(), ma.isinf());
    out.same_truth(a.isreal(), ma.isreal());
    out.same_truth(a.isimag(), ma.isimag());
    out.same_truth(a.iszero(), ma.iszero());
    out.same<S>(a.arg(), ma.arg());
    out.same<S>(a.mag(), ma.mag());
    out.same<S>(a.conj(), ma.conj());
    out.same<S>(a[0], re);
    out.same<S>(a[1], im);
    C w;
    w[0] = r;
    w[1] = re;
    out.same<S>(w, made(r, re));
    w[-1L] = im;
    w[5u] = w[0];
    out.same<S>(w, made(r, r));
  }
};

template <typename Forms>
struct forms_cases {
  using input = operands;
  using output = pairs;
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) {
    out.count = 0;
    Forms::run(in, out);
  }
};

// Every pair of a run agrees bit for bit.
void expect_pairs_agree(const std::vector<pairs>& runs, const char* where) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    ASSERT_LE(runs[i].count, pairs::capacity) << where << " case " << i;
    for (int k = 0; k < runs[i].count; ++k)
      EXPECT_EQ(runs[i].got[k], runs[i].want[k]) << where << " case " << i << ", pair " << k;
  }
}

template <typename Forms>
class ValueForms : public testing::Test {};
using AllTypes =
    testing::Types<vector_forms<cuvect2, double, 2>, vector_forms<cuvect2f, float, 2>,
                   vector_forms<cuvect3, double, 3>, vector_forms<cuvect3f, float, 3>,
                   vector_forms<cuvect4, double, 4>, vector_forms<cuvect4f, float, 4>,
                   matrix_forms<cumat2, cuvect2, double, 2>, matrix_forms<cumat2f, cuvect2f, float, 2>,
                   matrix_forms<cumat3, cuvect3, double, 3>, matrix_forms<cumat3f, cuvect3f, float, 3>,
                   matrix_forms<cumat4, cuvect4, double, 4>, matrix_forms<cumat4f, cuvect4f, float, 4>,
                   complex_forms<cucomp128, double>, complex_forms<cucomp64, float>>;
TYPED_TEST_SUITE(ValueForms, AllTypes);

// Signed zeros, infinities and NaNs among the first two scalars of a and
// among the scalar operands, where r * z and z * r part ways, next to
// ordinary values.
std::vector<operands> sample_operands() {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<operands> out;
  const double firsts[][2] = {{1.5, -2.25}, {-0.0, 0.0}, {3, inf}, {nan, 1}, {0.0, -0.0}, {1e30, -1e-30}};
  const double scalars[] = {2.0, -0.0, 0.0, -3.5, inf, nan};
  for (std::size_t i = 0; i < sizeof scalars / sizeof scalars[0]; ++i) {
    operands o{};
    for (int k = 0; k < 16; ++k) {
      o.a[k] = (k % 5) - 1.75 * (k % 3) + 0.5 * k;
      o.b[k] = k == 3 ? -0.0 : 1.0 / (k + 1);
    }
    o.a[0] = firsts[i][0];
    o.a[1] = firsts[i][1];
    o.s = scalars[i];
    out.push_back(o);
  }
  return out;
}

TYPED_TEST(ValueForms, NewAndConstFormsGiveTheBitsOfTheFormsTheyStandFor) {
  std::vector<pairs> host, device;
  const std::vector<operands> in = sample_operands();
  if (rerirazi2_test::missing_device().empty()) {
    rerirazi2_test::run_on_host_and_device<forms_cases<TypeParam>>(in, &host, &device);
    expect_pairs_agree(device, "kernel");
  } else {
    host.assign(in.size(), pairs{});
    for (std::size_t i = 0; i < in.size(); ++i) forms_cases<TypeParam>::run(in[i], host[i]);
  }
  expect_pairs_agree(host, "host");
}

// ---- sqrt -----------------------------------------------------------------

template <typename C>
struct part_of {
  using type = decltype(C::re);
};

// Parts that cover the plane: zeros of both signs, subnormals, the smallest
// and largest normals, values on each side of the rescaling bounds, ordinary
// values, infinities and NaN, each with both signs.
template <typename T>
std::vector<T> sqrt_parts() {
  using lim = std::numeric_limits<T>;
  const T magnitudes[] = {T(0),
                          lim::denorm_min(),
                          lim::denorm_min() * T(3),
                          lim::min() / T(3),
                          lim::min(),
                          lim::min() * T(5),
                          std::ldexp(T(1), lim::min_exponent + 4),
                          T(1e-10),
                          T(0.1),
                          T(0.5),
                          T(1),
                          T(2),
                          T(3),
                          T(1e10),
                          std::ldexp(T(1), lim::max_exponent - 4),
                          lim::max() / T(8),
                          lim::max() / T(3),
                          lim::max(),
                          lim::infinity(),
                          lim::quiet_NaN()};
  std::vector<T> out;
  for (T m : magnitudes) {
    out.push_back(m);
    out.push_back(-m);
  }
  // Magnitudes spread over every binade, with mantissas that are not powers
  // of two; a fixed recurrence keeps the run deterministic.
  std::uint32_t state = 12345;
  for (int e = lim::min_exponent - lim::digits; e <= lim::max_exponent; e += 3) {
    state = state * 1664525u + 1013904223u;
    const T mantissa = T(1) + static_cast<T>(state >> 8) / T(1 << 24);
    out.push_back(std::ldexp(mantissa, e - 1) * (state & 1 ? T(-1) : T(1)));
  }
  return out;
}

template <typename C>
struct sqrt_cases {
  using T = typename part_of<C>::type;
  struct input {
    C z;
  };
  struct output {
    C root;
  };
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) { out.root = cmp::sqrt(in.z); }
};

// How far the root may lie from std::complex's, in ulps of each part: ours
// rounds in hypot (documented within 2 ulps on a GPU, 1 on the host), the
// sum, sqrt and the quotient, all on values of one sign, and the reference
// is within a couple of ulps of the exact root too.
constexpr std::int64_t sqrt_ulps = 4;

// Both NaN, or the same sign and within sqrt_ulps (infinities equal).
template <typename T>
testing::AssertionResult part_agrees(T got, T want) {
  const bool agree = std::isnan(want)                                             ? std::isnan(got)
                     : std::isnan(got) || std::signbit(got) != std::signbit(want) ? false
                     : std::isinf(want) || std::isinf(got)                        ? got == want
                                                           : rerirazi2_test::ulps(got, want) <= sqrt_ulps;
  if (agree) return testing::AssertionSuccess();
  std::ostringstream why;
  why.precision(std::numeric_limits<T>::max_digits10);
  why << "got " << got << ", want " << want;
  if (std::isfinite(got) && std::isfinite(want))
    why << ", " << rerirazi2_test::ulps(got, want) << " ulps apart";
  return testing::AssertionFailure() << why.str();
}

template <typename C>
class ComplexSqrt : public testing::Test {};
using ComplexTypes = testing::Types<cucomp128, cucomp64>;
TYPED_TEST_SUITE(ComplexSqrt, ComplexTypes);

TYPED_TEST(ComplexSqrt, IsStdComplexsPrincipalRootOverThePlane) {
  using C = TypeParam;
  using T = typename part_of<C>::type;
  using cases = sqrt_cases<C>;
  std::vector<typename cases::input> in;
  const std::vector<T> parts = sqrt_parts<T>();
  for (T x : parts)
    for (T y : parts) in.push_back({C(x, y)});
  std::vector<typename cases::output> host, device;
  if (rerirazi2_test::missing_device().empty()) {
    rerirazi2_test::run_on_host_and_device<cases>(in, &host, &device, 4, 64);
  } else {
    host.assign(in.size(), {});
    for (std::size_t i = 0; i < in.size(); ++i) cases::run(in[i], host[i]);
  }
  const auto check = [&](const std::vector<typename cases::output>& got, const char* where) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      const std::complex<T> want = std::sqrt(std::complex<T>(in[i].z.re, in[i].z.im));
      const C root = got[i].root;
      EXPECT_TRUE(part_agrees(root.re, want.real()) && part_agrees(root.im, want.imag()))
          << where << ": sqrt(" << in[i].z.re << ", " << in[i].z.im << ") = (" << root.re << ", " << root.im
          << "), std::complex gives (" << want.real() << ", " << want.imag() << ")";
    }
  };
  check(host, "host");
  if (!device.empty()) check(device, "kernel");
}

TYPED_TEST(ComplexSqrt, TheCutAndTheBranchDifferFromPowOfOneHalf) {
  using C = TypeParam;
  using T = typename part_of<C>::type;
  const T h = std::sqrt(T(0.5));
  const struct {
    C z;
    T re, im;
  } rows[] = {
      {C(-4, T(0)), 0, 2},     {C(-4, -T(0)), 0, -2},     {C(0, -1), h, -h},          {C(0, 1), h, h},
      {C(4, -T(0)), 2, -T(0)}, {C(-T(0), T(0)), 0, T(0)}, {C(T(0), -T(0)), 0, -T(0)}, {C(3, 4), 2, 1},
  };
  for (const auto& row : rows) {
    const C root = cmp::sqrt(row.z);
    EXPECT_TRUE(part_agrees(root.re, row.re) && part_agrees(root.im, row.im))
        << "sqrt(" << row.z.re << ", " << row.z.im << ") = (" << root.re << ", " << root.im << ")";
  }
  // pow(z, 1/2) follows arg's [0, 2 pi]: below the real axis it is the other root.
  const C p = cmp::pow(C(0, -1), C(T(0.5)));
  EXPECT_LT(p.re, T(0));
  EXPECT_GT(p.im, T(0));
}

}  // namespace
