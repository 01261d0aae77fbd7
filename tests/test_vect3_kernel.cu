// The 3D operations of both precisions run inside a kernel and on the host
// from the same code; the results must agree.
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "device_math_ulps.hpp"
#include "test_vect3_support.hpp"

namespace {

using namespace vect3_test;

constexpr int inputs_per_case = 25;
constexpr int outputs_per_case = 400;

// The device-vs-host budget of the results of plain arithmetic (see below).
constexpr int plain_arithmetic = -1;

// A rotation I + sin D + (1 - cos) D^2 (device_math_ulps.hpp's rule, at scale
// 1: no element of D or D^2 exceeds 1 in magnitude): the normalised axis
// from six rounded operations and a division (7 ulps), D^2 from products of
// those (14) and six rounded operations, then D s, D^2 c and D^2 + I with one
// rounded operation each, summed by three more.
template <typename T>
constexpr int rotation_ulps = 7 + (rerirazi2_test::cuda_math::sin.device_vs_host<T>() + 1) +
                              (20 + rerirazi2_test::cuda_math::cos.device_vs_host<T>() + 1) + (20 + 1) + 3;

// Writes results in order, each with the budget in force when written.
template <typename T>
struct writer {
  T* out;
  int* ulps;
  int n;
  int budget = plain_arithmetic;
  VUZODAR_HOST_DEVICE void scalar(T x) {
    ulps[n] = budget;
    out[n++] = x;
  }
  template <typename V>
  VUZODAR_HOST_DEVICE void vect(V const& v) {
    for (int i = 0; i < 3; ++i) scalar(v[i]);
  }
  template <typename M>
  VUZODAR_HOST_DEVICE void mat(M const& m) {
    for (int k = 0; k < 9; ++k) scalar(m[k]);
  }
  VUZODAR_HOST_DEVICE void raw(const T* m) {
    for (int k = 0; k < 9; ++k) scalar(m[k]);
  }
};

// Every operation of the family on one case: matrices a and b, vectors v and
// w, scalar s. Returns the number of results written.
template <typename F>
VUZODAR_HOST_DEVICE int exercise(const typename F::T* in, typename F::T* out, int* ulps) {
  using T = typename F::T;
  using V = typename F::V;
  using M = typename F::M;
  M a, b;
  for (int k = 0; k < 9; ++k) {
    a[k] = in[k];
    b[k] = in[9 + k];
  }
  const V v(in[18], in[19], in[20]), w(in[21], in[22], in[23]);
  const T s = in[24];
  writer<T> put{out, ulps, 0};

  put.mat(M(in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8]));
  if constexpr (std::is_same<M, vuzodar::cumat3f>::value) put.mat(M(in));
  put.scalar(a(3, 0) + a(0, -1) + a.at(1, 2) + a[9] + v[-1] + v[2]);
  put.mat(a + b);
  put.mat(a - b);
  put.mat(a * s);
  put.mat(a / s);
  put.vect(a * v);
  put.mat(a * b);
  put.mat(-a);
  M c = a;
  c += b;
  c -= a * s;
  c *= s;
  c /= c[4];
  c *= b;
  put.mat(c);
  put.scalar(a.det());
  put.mat(a.transpose());
  put.mat(a.inverse());
  put.mat(F::zeros().inverse());
  put.mat(F::eye());
  put.vect(v + w);
  put.vect(v - w);
  put.vect(v * s);
  put.vect(v / s);
  V x = v;
  x += w;
  x -= v * s;
  x *= x[1];
  x /= s;
  put.vect(x);
  put.scalar(F::dot(v, w));
  put.vect(F::cross(v, w));
  put.scalar(F::norm(v));
  put.vect(F::normalize(v));
  put.vect(F::normalize(V()));
  put.vect(F::proj(v, w));
  put.mat(vuzodar::hodge_dual(v));
  put.vect(vuzodar::hodge_dual(a));
  put.budget = rotation_ulps<T>;
  put.mat(vuzodar::rotmat_from_axisangle(v, s));
  put.mat(vuzodar::rotmat_from_axisangle(V(), s));
  put.budget = plain_arithmetic;

  T r[9], q[9];
  vuzodar::mat3f_copy(r, a.data());
  vuzodar::mat3f_copy(r, static_cast<const T*>(nullptr));
  put.raw(r);
  vuzodar::mat3f_transpose(r);
  put.raw(r);
  put.scalar(vuzodar::mat3f_det(a.data()));
  vuzodar::mat3f_copy(r, a.data());
  vuzodar::mat3f_inverse(r);
  put.raw(r);
  put.vect(vuzodar::mat3f_mult(a.data(), v));
  vuzodar::mat3f_mult(a.data(), b.data(), q);
  put.raw(q);
  vuzodar::mat3f_copy(q, a.data());
  vuzodar::mat3f_mult(q, b.data(), q);
  put.raw(q);
  vuzodar::mat3f_hodgedual(w, q);
  put.raw(q);
  V dual;
  vuzodar::mat3f_hodgedual(b.data(), dual);
  put.vect(dual);
  vuzodar::mat3f_rot_from_axisangle(w, s, q);
  put.budget = rotation_ulps<T>;
  put.raw(q);
  return put.n;
}

// One case of the harness: its inputs and every result of exercise<F>.
template <typename F>
struct exercise_cases {
  using T = typename F::T;
  struct input {
    T values[inputs_per_case];
  };
  struct output {
    T values[outputs_per_case];
    int ulps[outputs_per_case];
    int count;
  };
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) {
    out.count = exercise<F>(in.values, out.values, out.ulps);
  }
};

template <typename F>
class Vect3Kernel : public ::testing::Test {};
TYPED_TEST_SUITE(Vect3Kernel, Families, family_names);

TYPED_TEST(Vect3Kernel, DeviceResultsMatchTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  using F = TypeParam;
  using T = typename F::T;
  constexpr int ncases = 6;
  numbers rng(81);
  using cases = exercise_cases<F>;
  std::vector<typename cases::input> in(ncases);
  for (int g = 0; g < ncases; ++g) {
    T* p = in[g].values;
    const typename F::M a = well_conditioned<F>(rng, 20);
    for (int k = 0; k < 9; ++k) p[k] = a[k];
    for (int k = 9; k < inputs_per_case; ++k) p[k] = static_cast<T>(rng.next(0.5, 2));
  }
  std::vector<typename cases::output> host, device;
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<cases>(in, &host, &device, 2, 4));
  const int count = host[0].count;
  ASSERT_LE(count, outputs_per_case);

  for (int g = 0; g < ncases; ++g) {
    ASSERT_EQ(device[g].count, count) << "case " << g;
    for (int i = 0; i < count; ++i) {
      const T h = host[g].values[i], d = device[g].values[i];
      if (host[g].ulps[i] != plain_arithmetic) {
        ASSERT_TRUE(rerirazi2_test::device_agrees(d, h, host[g].ulps[i], 1.0))
            << "case " << g << " result " << i;
        continue;
      }
#if defined(RERIRAZI2_BACKEND_CUDA)
      // Fused multiply-adds may change the last bits of plain arithmetic.
      if (std::isnan(h) || std::isinf(h)) {
        ASSERT_EQ(bits(d), bits(h)) << "case " << g << " result " << i;
      } else {
        ASSERT_NEAR(d, h, 64 * eps<T>() * std::fmax(T(1), std::fabs(h))) << "case " << g << " result " << i;
      }
#else
      ASSERT_EQ(bits(d), bits(h)) << "case " << g << " result " << i;
#endif
    }
  }
}

}  // namespace
