// 3x3 matrices and 3-vectors, one thread, batches of independent operations:
// cumat3 / cumat3f, the raw mat3f_ routines and the rotations, against Eigen,
// GLM and the same arithmetic written by hand on raw arrays ("hand": the
// formulas and evaluation orders of our routines, without the types).
#include <Eigen/Dense>
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <string>
#include <vector>

#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "vect_bench.hpp"

namespace {

using bench::raw;

template <typename T>
struct family;

template <>
struct family<double> {
  static constexpr const char* name = "cumat3";
  using vec = vuzodar::cuvect3;
  using mat = vuzodar::cumat3;
};

template <>
struct family<float> {
  static constexpr const char* name = "cumat3f";
  using vec = vuzodar::cuvect3f;
  using mat = vuzodar::cumat3f;
};

template <typename T>
using m9 = raw<T, 9>;
template <typename T>
using v3 = raw<T, 3>;

// By hand, in the orders of the value types (for the rotations, the order of
// their steps too): element (r, c) at a[r + 3c]. Results are returned by
// value, as the value types return theirs.

template <typename T>
T hand_det(const m9<T>& m) {
  const T* a = m.a;
  T d = T(0);
  d += a[0] * a[4] * a[8];
  d += a[3] * a[7] * a[2];
  d += a[6] * a[1] * a[5];
  d -= a[4] * a[2] * a[6];
  d -= a[7] * a[5] * a[0];
  d -= a[8] * a[1] * a[3];
  return d;
}

template <typename T>
m9<T> hand_inverse(const m9<T>& m) {
  const T* a = m.a;
  const T d = hand_det(m);
  m9<T> r;
  if (d == T(0)) {
    for (T& x : r.a) x = std::numeric_limits<T>::infinity();
    return r;
  }
  r.a[0] = (a[4] * a[8] - a[7] * a[5]) / d;
  r.a[1] = -(a[1] * a[8] - a[7] * a[2]) / d;
  r.a[2] = (a[1] * a[5] - a[4] * a[2]) / d;
  r.a[3] = -(a[3] * a[8] - a[6] * a[5]) / d;
  r.a[4] = (a[0] * a[8] - a[6] * a[2]) / d;
  r.a[5] = -(a[0] * a[5] - a[3] * a[2]) / d;
  r.a[6] = (a[3] * a[7] - a[6] * a[4]) / d;
  r.a[7] = -(a[0] * a[7] - a[6] * a[1]) / d;
  r.a[8] = (a[0] * a[4] - a[3] * a[1]) / d;
  return r;
}

template <typename T>
v3<T> hand_matvec(const m9<T>& m, const v3<T>& v) {
  const T* a = m.a;
  v3<T> r;
  for (int i = 0; i < 3; ++i) r.a[i] = a[i] * v.a[0] + a[i + 3] * v.a[1] + a[i + 6] * v.a[2];
  return r;
}

// Each sum from zero.
template <typename T>
m9<T> hand_matmat(const m9<T>& a, const m9<T>& b) {
  m9<T> r;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      T x = T(0);
      for (int k = 0; k < 3; ++k) x += a.a[i + 3 * k] * b.a[k + 3 * j];
      r.a[i + 3 * j] = x;
    }
  return r;
}

// The raw routines' own orders.

template <typename T>
T hand_raw_det(const m9<T>& mm) {
  const T* m = mm.a;
  T d = T(0);
  d += m[0] * m[4] * m[8];
  d += m[3] * m[7] * m[2];
  d += m[6] * m[1] * m[5];
  d -= m[0] * m[7] * m[5];
  d -= m[3] * m[1] * m[8];
  d -= m[4] * m[6] * m[2];
  return d;
}

// In place, as the raw routine: cofactors over the determinant, transposed.
template <typename T>
void hand_raw_inverse(T* m) {
  T a[9];
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  T d = T(0);
  d += a[0] * a[4] * a[8];
  d += a[3] * a[7] * a[2];
  d += a[6] * a[1] * a[5];
  d -= a[0] * a[7] * a[5];
  d -= a[3] * a[1] * a[8];
  d -= a[4] * a[6] * a[2];
  m[0] = (a[4] * a[8] - a[5] * a[7]) / d;
  m[3] = -(a[3] * a[8] - a[5] * a[6]) / d;
  m[6] = (a[3] * a[7] - a[4] * a[6]) / d;
  m[1] = -(a[1] * a[8] - a[2] * a[7]) / d;
  m[4] = (a[0] * a[8] - a[2] * a[6]) / d;
  m[7] = -(a[0] * a[7] - a[1] * a[6]) / d;
  m[2] = (a[1] * a[5] - a[2] * a[4]) / d;
  m[5] = -(a[0] * a[5] - a[2] * a[3]) / d;
  m[8] = (a[0] * a[4] - a[1] * a[3]) / d;
}

template <typename T>
v3<T> hand_raw_matvec(const m9<T>& mm, const v3<T>& v) {
  const T* m = mm.a;
  v3<T> r;
  for (int i = 0; i < 3; ++i) {
    T x = T(0);
    x += m[i] * v.a[0];
    x += m[i + 3] * v.a[1];
    x += m[i + 6] * v.a[2];
    r.a[i] = x;
  }
  return r;
}

// The Hodge dual of the normalised axis (zero for a zero axis).
template <typename T>
m9<T> hand_unit_dual(const T* axis) {
  const T n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  T u[3] = {T(0), T(0), T(0)};
  if (n > T(0))
    for (int k = 0; k < 3; ++k) u[k] = axis[k] / n;
  return m9<T>{{T(0), -u[2], u[1], u[2], T(0), -u[0], -u[1], u[0], T(0)}};
}

// zero + D s - D^2 c + (D^2 + I)
template <typename T>
m9<T> hand_rotation(const T* axis, T angle) {
  const m9<T> D = hand_unit_dual(axis);
  const m9<T> D2 = hand_matmat(D, D);
  const T s = std::sin(angle), c = std::cos(angle);
  m9<T> R;
  for (int k = 0; k < 9; ++k) {
    T x = T(0);
    x += D.a[k] * s;
    x -= D2.a[k] * c;
    x += D2.a[k] + (k % 4 == 0 ? T(1) : T(0));
    R.a[k] = x;
  }
  return R;
}

// (s D + (D^2 + I)) - c D^2
template <typename T>
m9<T> hand_raw_rotation(const T* axis, T angle) {
  const m9<T> D = hand_unit_dual(axis);
  const m9<T> D2 = hand_matmat(D, D);
  const T s = std::sin(angle), c = std::cos(angle);
  m9<T> R;
  for (int k = 0; k < 9; ++k) R.a[k] = (s * D.a[k] + (D2.a[k] + (k % 4 == 0 ? T(1) : T(0)))) - c * D2.a[k];
  return R;
}

template <typename T>
struct axis_angle {
  T axis[3];
  T angle;
};

template <typename T>
std::vector<axis_angle<T>> rotations(std::size_t n) {
  const std::vector<T> v = bench::uniform<T>(4 * n, -1.0, 1.0, 7);
  std::vector<axis_angle<T>> r(n);
  for (std::size_t i = 0; i < n; ++i)
    r[i] = {{v[4 * i], v[4 * i + 1], v[4 * i + 2] + T(2)}, v[4 * i + 3] * T(3)};
  return r;
}

template <typename T>
void register_family() {
  using F = family<T>;
  using vec = typename F::vec;
  using mat = typename F::mat;
  using emat = Eigen::Matrix<T, 3, 3>;
  using evec = Eigen::Matrix<T, 3, 1>;
  using gmat = glm::mat<3, 3, T>;
  using gvec = glm::vec<3, T>;
  const std::string p = F::name;
  const auto mats = [](unsigned seed) { return bench::matrices<T>(bench::batch(), 3, seed); };
  const auto vecs = [] { return bench::uniform<T>(3 * bench::batch(), -1.0, 1.0, 5); };

  bench::add(p + ".det/ours", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<mat>(mats(1), 9), [](const mat& m, T& d) { d = m.det(); });
  });
  bench::add(p + ".det/hand", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<m9<T>>(mats(1), 9), [](const m9<T>& m, T& d) { d = hand_det(m); });
  });
  bench::add(p + ".det/eigen", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<emat>(mats(1), 9), [](const emat& m, T& d) { d = m.determinant(); });
  });
  bench::add(p + ".det/glm", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<gmat>(mats(1), 9), [](const gmat& m, T& d) { d = glm::determinant(m); });
  });

  bench::add(p + ".inverse/ours", [=](benchmark::State& s) {
    bench::run_unary<mat>(s, bench::as<mat>(mats(1), 9), [](const mat& m, mat& r) { r = m.inverse(); });
  });
  bench::add(p + ".inverse/hand", [=](benchmark::State& s) {
    bench::run_unary<m9<T>>(s, bench::as<m9<T>>(mats(1), 9),
                            [](const m9<T>& m, m9<T>& r) { r = hand_inverse(m); });
  });
  bench::add(p + ".inverse/eigen", [=](benchmark::State& s) {
    bench::run_unary<emat>(s, bench::as<emat>(mats(1), 9), [](const emat& m, emat& r) { r = m.inverse(); });
  });
  bench::add(p + ".inverse/glm", [=](benchmark::State& s) {
    bench::run_unary<gmat>(s, bench::as<gmat>(mats(1), 9),
                           [](const gmat& m, gmat& r) { r = glm::inverse(m); });
  });

  bench::add(p + ".matvec/ours", [=](benchmark::State& s) {
    bench::run_binary<vec>(s, bench::as<mat>(mats(1), 9), bench::as<vec>(vecs(), 3),
                           [](const mat& m, const vec& v, vec& r) { r = m * v; });
  });
  bench::add(p + ".matvec/hand", [=](benchmark::State& s) {
    bench::run_binary<v3<T>>(s, bench::as<m9<T>>(mats(1), 9), bench::as<v3<T>>(vecs(), 3),
                             [](const m9<T>& m, const v3<T>& v, v3<T>& r) { r = hand_matvec(m, v); });
  });
  bench::add(p + ".matvec/eigen", [=](benchmark::State& s) {
    bench::run_binary<evec>(s, bench::as<emat>(mats(1), 9), bench::as<evec>(vecs(), 3),
                            [](const emat& m, const evec& v, evec& r) { r.noalias() = m * v; });
  });
  bench::add(p + ".matvec/glm", [=](benchmark::State& s) {
    bench::run_binary<gvec>(s, bench::as<gmat>(mats(1), 9), bench::as<gvec>(vecs(), 3),
                            [](const gmat& m, const gvec& v, gvec& r) { r = m * v; });
  });

  bench::add(p + ".matmat/ours", [=](benchmark::State& s) {
    bench::run_binary<mat>(s, bench::as<mat>(mats(1), 9), bench::as<mat>(mats(2), 9),
                           [](const mat& a, const mat& b, mat& r) { r = a * b; });
  });
  bench::add(p + ".matmat/hand", [=](benchmark::State& s) {
    bench::run_binary<m9<T>>(s, bench::as<m9<T>>(mats(1), 9), bench::as<m9<T>>(mats(2), 9),
                             [](const m9<T>& a, const m9<T>& b, m9<T>& r) { r = hand_matmat(a, b); });
  });
  bench::add(p + ".matmat/eigen", [=](benchmark::State& s) {
    bench::run_binary<emat>(s, bench::as<emat>(mats(1), 9), bench::as<emat>(mats(2), 9),
                            [](const emat& a, const emat& b, emat& r) { r.noalias() = a * b; });
  });
  bench::add(p + ".matmat/glm", [=](benchmark::State& s) {
    bench::run_binary<gmat>(s, bench::as<gmat>(mats(1), 9), bench::as<gmat>(mats(2), 9),
                            [](const gmat& a, const gmat& b, gmat& r) { r = a * b; });
  });

  // The raw routines on the same numbers. Their peers are Eigen's and the
  // hand-written forms in the raw routines' own orders.
  bench::add(p + ".raw_det/ours", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<m9<T>>(mats(1), 9),
                        [](const m9<T>& m, T& d) { d = vuzodar::mat3f_det(m.a); });
  });
  bench::add(p + ".raw_det/hand", [=](benchmark::State& s) {
    bench::run_unary<T>(s, bench::as<m9<T>>(mats(1), 9), [](const m9<T>& m, T& d) { d = hand_raw_det(m); });
  });
  bench::add(p + ".raw_inverse/ours", [=](benchmark::State& s) {
    bench::run_unary<m9<T>>(s, bench::as<m9<T>>(mats(1), 9), [](const m9<T>& m, m9<T>& r) {
      r = m;
      vuzodar::mat3f_inverse(r.a);
    });
  });
  bench::add(p + ".raw_inverse/hand", [=](benchmark::State& s) {
    bench::run_unary<m9<T>>(s, bench::as<m9<T>>(mats(1), 9), [](const m9<T>& m, m9<T>& r) {
      r = m;
      hand_raw_inverse(r.a);
    });
  });
  bench::add(p + ".raw_matvec/ours", [=](benchmark::State& s) {
    bench::run_binary<vec>(s, bench::as<m9<T>>(mats(1), 9), bench::as<vec>(vecs(), 3),
                           [](const m9<T>& m, const vec& v, vec& r) { r = vuzodar::mat3f_mult(m.a, v); });
  });
  bench::add(p + ".raw_matvec/hand", [=](benchmark::State& s) {
    bench::run_binary<v3<T>>(s, bench::as<m9<T>>(mats(1), 9), bench::as<v3<T>>(vecs(), 3),
                             [](const m9<T>& m, const v3<T>& v, v3<T>& r) { r = hand_raw_matvec(m, v); });
  });
  bench::add(p + ".raw_matmat/ours", [=](benchmark::State& s) {
    bench::run_binary<m9<T>>(
        s, bench::as<m9<T>>(mats(1), 9), bench::as<m9<T>>(mats(2), 9),
        [](const m9<T>& a, const m9<T>& b, m9<T>& r) { vuzodar::mat3f_mult(a.a, b.a, r.a); });
  });
  bench::add(p + ".raw_matmat/hand", [=](benchmark::State& s) {
    bench::run_binary<m9<T>>(s, bench::as<m9<T>>(mats(1), 9), bench::as<m9<T>>(mats(2), 9),
                             [](const m9<T>& a, const m9<T>& b, m9<T>& r) { r = hand_matmat(a, b); });
  });

  // Rotations turn by -angle about the axis; Eigen is asked for that turn.
  bench::add(p + ".rotation/ours", [=](benchmark::State& s) {
    bench::run_unary<mat>(s, rotations<T>(bench::batch()), [](const axis_angle<T>& x, mat& r) {
      r = vuzodar::rotmat_from_axisangle(vec(x.axis[0], x.axis[1], x.axis[2]), x.angle);
    });
  });
  bench::add(p + ".rotation/hand", [=](benchmark::State& s) {
    bench::run_unary<m9<T>>(s, rotations<T>(bench::batch()),
                            [](const axis_angle<T>& x, m9<T>& r) { r = hand_rotation(x.axis, x.angle); });
  });
  bench::add(p + ".rotation/eigen", [=](benchmark::State& s) {
    bench::run_unary<emat>(s, rotations<T>(bench::batch()), [](const axis_angle<T>& x, emat& r) {
      const evec axis(x.axis[0], x.axis[1], x.axis[2]);
      r = Eigen::AngleAxis<T>(-x.angle, axis.normalized()).toRotationMatrix();
    });
  });
  bench::add(p + ".rotation/glm", [=](benchmark::State& s) {
    bench::run_unary<gmat>(s, rotations<T>(bench::batch()), [](const axis_angle<T>& x, gmat& r) {
      r = gmat(glm::rotate(glm::mat<4, 4, T>(T(1)), -x.angle, gvec(x.axis[0], x.axis[1], x.axis[2])));
    });
  });
  bench::add(p + ".raw_rotation/ours", [=](benchmark::State& s) {
    bench::run_unary<m9<T>>(s, rotations<T>(bench::batch()), [](const axis_angle<T>& x, m9<T>& r) {
      vuzodar::mat3f_rot_from_axisangle(vec(x.axis[0], x.axis[1], x.axis[2]), x.angle, r.a);
    });
  });
  bench::add(p + ".raw_rotation/hand", [=](benchmark::State& s) {
    bench::run_unary<m9<T>>(s, rotations<T>(bench::batch()),
                            [](const axis_angle<T>& x, m9<T>& r) { r = hand_raw_rotation(x.axis, x.angle); });
  });
}

const bool registered = (register_family<double>(), register_family<float>(), true);

}  // namespace
