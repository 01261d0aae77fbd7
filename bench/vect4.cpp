// 4x4 matrices and 4-vectors, one thread, batches of independent operations:
// cumat4 (with minverse) and cumat4f against Eigen, GLM and the same
// arithmetic written by hand on raw arrays, in our evaluation orders: the
// Leibniz terms ((M(0,a) M(2,c)) M(1,b)) M(3,d), the cofactors' three-element
// products built from the pair products M(0,a) M(1,b) and M(2,c) M(3,d).
#include <Eigen/Dense>
#include <glm/glm.hpp>
#include <limits>
#include <string>
#include <vector>

#include "rerirazi2/cuvect4.hpp"
#include "rerirazi2/cuvect4f.hpp"
#include "vect_bench.hpp"

namespace {

using bench::raw;

template <typename T>
using m16 = raw<T, 16>;
template <typename T>
using v4 = raw<T, 4>;

template <typename T>
struct family;

template <>
struct family<double> {
  static constexpr const char* name = "cumat4";
  using vec = vuzodar::cuvect4;
  using mat = vuzodar::cumat4;
};

template <>
struct family<float> {
  static constexpr const char* name = "cumat4f";
  using vec = vuzodar::cuvect4f;
  using mat = vuzodar::cumat4f;
};

// The determinant from the twelve pair products M(0,a) M(2,c), and the
// cofactors C(j, i) at flat index i + 4j of c from their own 24 pairs, by
// hand. Element (r, c) is m[r + 4c].
template <typename T>
struct by_hand {
  T d;
  T c[16];

  explicit by_hand(const T* m, bool cofactors) {
    const T u01 = m[0] * m[6], u02 = m[0] * m[10], u03 = m[0] * m[14], u10 = m[4] * m[2];
    const T u12 = m[4] * m[10], u13 = m[4] * m[14], u20 = m[8] * m[2], u21 = m[8] * m[6];
    const T u23 = m[8] * m[14], u30 = m[12] * m[2], u31 = m[12] * m[6], u32 = m[12] * m[10];
    d = u02 * m[5] * m[15] - u03 * m[5] * m[11] - u01 * m[9] * m[15] + u03 * m[9] * m[7] +
        u01 * m[13] * m[11] - u02 * m[13] * m[7] - u12 * m[1] * m[15] + u13 * m[1] * m[11] +
        u10 * m[9] * m[15] - u13 * m[9] * m[3] - u10 * m[13] * m[11] + u12 * m[13] * m[3] +
        u21 * m[1] * m[15] - u23 * m[1] * m[7] - u20 * m[5] * m[15] + u23 * m[5] * m[3] + u20 * m[13] * m[7] -
        u21 * m[13] * m[3] - u31 * m[1] * m[11] + u32 * m[1] * m[7] + u30 * m[5] * m[11] - u32 * m[5] * m[3] -
        u30 * m[9] * m[7] + u31 * m[9] * m[3];
    if (!cofactors) return;
    const T p01 = m[0] * m[5], p02 = m[0] * m[9], p03 = m[0] * m[13];
    const T p10 = m[4] * m[1], p12 = m[4] * m[9], p13 = m[4] * m[13];
    const T p20 = m[8] * m[1], p21 = m[8] * m[5], p23 = m[8] * m[13];
    const T p30 = m[12] * m[1], p31 = m[12] * m[5], p32 = m[12] * m[9];
    const T q01 = m[2] * m[7], q02 = m[2] * m[11], q03 = m[2] * m[15];
    const T q10 = m[6] * m[3], q12 = m[6] * m[11], q13 = m[6] * m[15];
    const T q20 = m[10] * m[3], q21 = m[10] * m[7], q23 = m[10] * m[15];
    const T q30 = m[14] * m[3], q31 = m[14] * m[7], q32 = m[14] * m[11];
    c[0] = m[5] * q23 + m[9] * q31 + m[13] * q12 - m[13] * q21 - m[5] * q32 - m[9] * q13;
    c[1] = -(m[1] * q23 + m[9] * q30 + m[13] * q02 - m[13] * q20 - m[1] * q32 - m[9] * q03);
    c[2] = m[1] * q13 + m[5] * q30 + m[13] * q01 - m[13] * q10 - m[1] * q31 - m[5] * q03;
    c[3] = -(m[1] * q12 + m[5] * q20 + m[9] * q01 - m[9] * q10 - m[1] * q21 - m[5] * q02);
    c[4] = -(m[4] * q23 + m[8] * q31 + m[12] * q12 - m[12] * q21 - m[4] * q32 - m[8] * q13);
    c[5] = m[0] * q23 + m[8] * q30 + m[12] * q02 - m[12] * q20 - m[0] * q32 - m[8] * q03;
    c[6] = -(m[0] * q13 + m[4] * q30 + m[12] * q01 - m[12] * q10 - m[0] * q31 - m[4] * q03);
    c[7] = m[0] * q12 + m[4] * q20 + m[8] * q01 - m[8] * q10 - m[0] * q21 - m[4] * q02;
    c[8] = p12 * m[15] + p23 * m[7] + p31 * m[11] - p32 * m[7] - p13 * m[11] - p21 * m[15];
    c[9] = -(p02 * m[15] + p23 * m[3] + p30 * m[11] - p32 * m[3] - p03 * m[11] - p20 * m[15]);
    c[10] = p01 * m[15] + p13 * m[3] + p30 * m[7] - p31 * m[3] - p03 * m[7] - p10 * m[15];
    c[11] = -(p01 * m[11] + p12 * m[3] + p20 * m[7] - p21 * m[3] - p02 * m[7] - p10 * m[11]);
    c[12] = -(p12 * m[14] + p23 * m[6] + p31 * m[10] - p32 * m[6] - p13 * m[10] - p21 * m[14]);
    c[13] = p02 * m[14] + p23 * m[2] + p30 * m[10] - p32 * m[2] - p03 * m[10] - p20 * m[14];
    c[14] = -(p01 * m[14] + p13 * m[2] + p30 * m[6] - p31 * m[2] - p03 * m[6] - p10 * m[14]);
    c[15] = p01 * m[10] + p12 * m[2] + p20 * m[6] - p21 * m[2] - p02 * m[6] - p10 * m[10];
  }
};

// minverse: sixteen divisions when d*d > 1e-30, else zeros.
m16<double> hand_inverse(const m16<double>& m) {
  const by_hand<double> h(m.a, true);
  m16<double> r{};
  if (h.d * h.d > 1e-30)
    for (int k = 0; k < 16; ++k) r.a[k] = h.c[k] / h.d;
  return r;
}

// cumat4f::inverse: one reciprocal when d, in double, is outside
// [-1e-7, 1e-7], else sixteen +inf.
m16<float> hand_inverse(const m16<float>& m) {
  const by_hand<float> h(m.a, true);
  m16<float> r;
  const double wide = h.d;
  if (wide > 1e-7 || wide < -1e-7) {
    const float s = 1.0f / h.d;
    for (int k = 0; k < 16; ++k) r.a[k] = h.c[k] * s;
  } else {
    for (float& x : r.a) x = std::numeric_limits<float>::infinity();
  }
  return r;
}

template <typename T>
v4<T> hand_matvec(const m16<T>& m, const v4<T>& v) {
  v4<T> r;
  for (int i = 0; i < 4; ++i)
    r.a[i] = m.a[i] * v.a[0] + m.a[i + 4] * v.a[1] + m.a[i + 8] * v.a[2] + m.a[i + 12] * v.a[3];
  return r;
}

template <typename T>
m16<T> hand_matmat(const m16<T>& a, const m16<T>& b) {
  m16<T> r;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      r.a[i + 4 * j] = a.a[i] * b.a[4 * j] + a.a[i + 4] * b.a[1 + 4 * j] + a.a[i + 8] * b.a[2 + 4 * j] +
                       a.a[i + 12] * b.a[3 + 4 * j];
  return r;
}

template <typename T>
void register_family() {
  using F = family<T>;
  using vec = typename F::vec;
  using mat = typename F::mat;
  using emat = Eigen::Matrix<T, 4, 4>;
  using evec = Eigen::Matrix<T, 4, 1>;
  using gmat = glm::mat<4, 4, T>;
  using gvec = glm::vec<4, T>;
  const std::string p = F::name;
  const auto mats = [](unsigned seed) { return bench::matrices<T>(bench::batch(), 4, seed); };
  const auto vecs = [] { return bench::uniform<T>(4 * bench::batch(), -1.0, 1.0, 5); };

  // The members are not const: each works on a copy, as a caller's variable.
  bench::add(p + ".det/ours", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<mat>(mats(1), 16), [](mat m, T& d) { d = m.det(); });
  });
  bench::add(p + ".det/hand", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<m16<T>>(mats(1), 16),
                        [](const m16<T>& m, T& d) { d = by_hand<T>(m.a, false).d; });
  });
  bench::add(p + ".det/eigen", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<emat>(mats(1), 16), [](const emat& m, T& d) { d = m.determinant(); });
  });
  bench::add(p + ".det/glm", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<gmat>(mats(1), 16),
                        [](const gmat& m, T& d) { d = glm::determinant(m); });
  });

  bench::add(p + ".inverse/ours", [=](benchmark::State& s) {
    bench::run_unary<mat>(s, bench::as<mat>(mats(1), 16), [](mat m, mat& r) { r = m.inverse(); });
  });
  bench::add(p + ".inverse/hand", [=](benchmark::State& s) {
    bench::run_unary<m16<T>>(s, bench::as<m16<T>>(mats(1), 16),
                             [](const m16<T>& m, m16<T>& r) { r = hand_inverse(m); });
  });
  bench::add(p + ".inverse/eigen", [=](benchmark::State& s) {
    bench::run_unary<emat>(s, bench::as<emat>(mats(1), 16), [](const emat& m, emat& r) { r = m.inverse(); });
  });
  bench::add(p + ".inverse/glm", [=](benchmark::State& s) {
    bench::run_unary<gmat>(s, bench::as<gmat>(mats(1), 16),
                           [](const gmat& m, gmat& r) { r = glm::inverse(m); });
  });

  bench::add(p + ".matvec/ours", [=](benchmark::State& s) {
    bench::run_binary<vec>(s, bench::as<mat>(mats(1), 16), bench::as<vec>(vecs(), 4),
                           [](mat m, const vec& v, vec& r) { r = m * v; });
  });
  bench::add(p + ".matvec/hand", [=](benchmark::State& s) {
    bench::run_binary<v4<T>>(s, bench::as<m16<T>>(mats(1), 16), bench::as<v4<T>>(vecs(), 4),
                             [](const m16<T>& m, const v4<T>& v, v4<T>& r) { r = hand_matvec(m, v); });
  });
  bench::add(p + ".matvec/eigen", [=](benchmark::State& s) {
    bench::run_binary<evec>(s, bench::as<emat>(mats(1), 16), bench::as<evec>(vecs(), 4),
                            [](const emat& m, const evec& v, evec& r) { r.noalias() = m * v; });
  });
  bench::add(p + ".matvec/glm", [=](benchmark::State& s) {
    bench::run_binary<gvec>(s, bench::as<gmat>(mats(1), 16), bench::as<gvec>(vecs(), 4),
                            [](const gmat& m, const gvec& v, gvec& r) { r = m * v; });
  });

  bench::add(p + ".matmat/ours", [=](benchmark::State& s) {
    bench::run_binary<mat>(s, bench::as<mat>(mats(1), 16), bench::as<mat>(mats(2), 16),
                           [](mat a, const mat& b, mat& r) { r = a * b; });
  });
  bench::add(p + ".matmat/hand", [=](benchmark::State& s) {
    bench::run_binary<m16<T>>(s, bench::as<m16<T>>(mats(1), 16), bench::as<m16<T>>(mats(2), 16),
                              [](const m16<T>& a, const m16<T>& b, m16<T>& r) { r = hand_matmat(a, b); });
  });
  bench::add(p + ".matmat/eigen", [=](benchmark::State& s) {
    bench::run_binary<emat>(s, bench::as<emat>(mats(1), 16), bench::as<emat>(mats(2), 16),
                            [](const emat& a, const emat& b, emat& r) { r.noalias() = a * b; });
  });
  bench::add(p + ".matmat/glm", [=](benchmark::State& s) {
    bench::run_binary<gmat>(s, bench::as<gmat>(mats(1), 16), bench::as<gmat>(mats(2), 16),
                            [](const gmat& a, const gmat& b, gmat& r) { r = a * b; });
  });
}

const bool registered = (register_family<double>(), register_family<float>(), true);

}  // namespace
