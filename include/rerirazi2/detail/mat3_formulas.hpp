// The 3x3 formulas that the double and single-precision families share and
// that only three dimensions have: Sarrus's determinant with its summing
// orders, the adjugate inverse, the zero-started products, the cross product,
// the Hodge duals and the axis-angle rotations. What every size shares (the
// element-wise operations, the index rules, transposition, matrix times
// vector, dot, norm, normalisation, projection) comes from elementwise.hpp,
// column_major.hpp and vector_functions.hpp.
//
// Matrices are column-major arrays of nine scalars, element (r, c) at flat
// index r + 3c, for the matrix objects and the raw routines alike. V is a
// vector type reached through operator[] and M a matrix type through data().
#pragma once

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/real_math.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace detail {
namespace mat3 {

// The right-handed cross product a x b.
template <typename V>
VUZODAR_HOST_DEVICE inline V cross(const V& a, const V& b) {
  return V(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
}

// Sarrus's rule: the three diagonal products added and the three antidiagonal
// ones subtracted, summed from zero in this order.
template <typename T>
VUZODAR_HOST_DEVICE inline T sarrus(T d0, T d1, T d2, T a0, T a1, T a2) {
  T d = T(0);
  d += d0;
  d += d1;
  d += d2;
  d -= a0;
  d -= a1;
  d -= a2;
  return d;
}

// The determinant of a matrix object, each antidiagonal product taken from
// its middle row on: m(1,1) m(2,0) m(0,2), m(1,2) m(2,1) m(0,0), m(2,2)
// m(1,0) m(0,1).
template <typename T>
VUZODAR_HOST_DEVICE inline T determinant(const T* m) {
  return sarrus(m[0] * m[4] * m[8], m[3] * m[7] * m[2], m[6] * m[1] * m[5], m[4] * m[2] * m[6],
                m[7] * m[5] * m[0], m[8] * m[1] * m[3]);
}

// The determinant of a raw array, each antidiagonal product taken in flat
// index order of its first factor: m[0] m[7] m[5], m[3] m[1] m[8], m[4] m[6]
// m[2].
template <typename T>
VUZODAR_HOST_DEVICE inline T raw_determinant(const T* m) {
  return sarrus(m[0] * m[4] * m[8], m[3] * m[7] * m[2], m[6] * m[1] * m[5], m[0] * m[7] * m[5],
                m[3] * m[1] * m[8], m[4] * m[6] * m[2]);
}

// out = the adjugate of m divided by d, one division per element, written in
// flat order. All nine elements are read first, so out may be m.
template <typename T>
VUZODAR_HOST_DEVICE inline void adjugate_over(T* out, const T* m, T d) {
  T a[9];
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  out[0] = (a[4] * a[8] - a[7] * a[5]) / d;
  out[1] = -(a[1] * a[8] - a[7] * a[2]) / d;
  out[2] = (a[1] * a[5] - a[4] * a[2]) / d;
  out[3] = -(a[3] * a[8] - a[6] * a[5]) / d;
  out[4] = (a[0] * a[8] - a[6] * a[2]) / d;
  out[5] = -(a[0] * a[5] - a[3] * a[2]) / d;
  out[6] = (a[3] * a[7] - a[6] * a[4]) / d;
  out[7] = -(a[0] * a[7] - a[6] * a[1]) / d;
  out[8] = (a[0] * a[4] - a[3] * a[1]) / d;
}

// The inverse of a matrix object, or nine positive infinities when its
// determinant is exactly zero (a NaN determinant is not, and gives NaNs).
template <typename T>
VUZODAR_HOST_DEVICE inline void guarded_inverse(T* out, const T* m) {
  const T d = determinant(m);
  if (d == T(0)) {
    elementwise::fill<9>(out, real_math::infinity<T>());
    return;
  }
  adjugate_over(out, m, d);
}

// out = a * b, each sum started at zero and taken over k = 0, 1, 2. All nine
// results are formed before any is written, so out may be a or b.
template <typename T>
VUZODAR_HOST_DEVICE inline void product(T* out, const T* a, const T* b) {
  T r[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      T s = T(0);
      for (int k = 0; k < 3; ++k) s += a[i + 3 * k] * b[k + 3 * j];
      r[i + 3 * j] = s;
    }
  for (int k = 0; k < 9; ++k) out[k] = r[k];
}

// The same on matrix objects.
template <typename M>
VUZODAR_HOST_DEVICE inline M inverse(const M& m) {
  M r;
  guarded_inverse(r.data(), m.data());
  return r;
}

template <typename M>
VUZODAR_HOST_DEVICE inline M product(const M& a, const M& b) {
  M r;
  product(r.data(), a.data(), b.data());
  return r;
}

template <typename M>
VUZODAR_HOST_DEVICE inline M& multiply_by(M& a, const M& b) {
  product(a.data(), a.data(), b.data());
  return a;
}

template <typename M>
VUZODAR_HOST_DEVICE inline M identity() {
  M r;
  r[0] = r[4] = r[8] = 1;
  return r;
}

// Raw routines. Each reads every number it needs before it writes.

template <typename T>
VUZODAR_HOST_DEVICE inline void raw_transpose(T* m) {
  T a[9];
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  column_major::transpose<3>(m, a);
}

// A forward copy element by element; a null dst or src does nothing.
template <typename T>
VUZODAR_HOST_DEVICE inline void raw_copy(T* dst, const T* src) {
  if (dst == nullptr || src == nullptr) return;
  for (int k = 0; k < 9; ++k) dst[k] = src[k];
}

// In place, with no check of the determinant: a singular array gets the IEEE
// quotients (infinities, NaN where a cofactor is also zero).
template <typename T>
VUZODAR_HOST_DEVICE inline void raw_inverse(T* m) {
  adjugate_over(m, m, raw_determinant(m));
}

// Component i starts at zero and accumulates m(i,0) v0, m(i,1) v1, m(i,2) v2.
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline V raw_times_vector(const T* m, const V& v) {
  V r;
  for (int i = 0; i < 3; ++i) {
    T s = T(0);
    s += m[i] * v[0];
    s += m[i + 3] * v[1];
    s += m[i + 6] * v[2];
    r[i] = s;
  }
  return r;
}

// The Hodge dual of v: element (i, j) = eps_ijk v_k, the skew-symmetric matrix
// whose product with w is w x v. All nine numbers of out are written.
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline void raw_hodge_dual(const V& v, T* out) {
  const T v0 = v[0], v1 = v[1], v2 = v[2];
  out[0] = T(0);
  out[1] = -v2;
  out[2] = v1;
  out[3] = v2;
  out[4] = T(0);
  out[5] = -v0;
  out[6] = -v1;
  out[7] = v0;
  out[8] = T(0);
}

// The vector whose Hodge dual is the skew-symmetric part of m; it undoes the
// dual of a vector exactly. Components are written in the order 0, 1, 2.
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline void raw_vector_dual(const T* m, V& v) {
  const T v0 = (m[7] - m[5]) * T(0.5);
  const T v1 = (m[2] - m[6]) * T(0.5);
  const T v2 = (m[3] - m[1]) * T(0.5);
  v[0] = v0;
  v[1] = v1;
  v[2] = v2;
}

template <typename M, typename V>
VUZODAR_HOST_DEVICE inline M hodge_dual(const V& v) {
  M r;
  raw_hodge_dual(v, r.data());
  return r;
}

template <typename V, typename M>
VUZODAR_HOST_DEVICE inline V vector_dual(const M& m) {
  V v;
  raw_vector_dual(m.data(), v);
  return v;
}

// Rotation matrices R = I + sin(angle) D + (1 - cos(angle)) D^2, with D the
// Hodge dual of the normalised axis u. Since D w = w x u, R turns a column
// vector by -angle about u in the right-handed sense. A zero axis gives D = 0:
// the identity for every finite angle, and NaN elements for an infinite or
// NaN angle, whose sine times zero is NaN.
//
// The object form: zero, plus D s, minus D^2 c, plus (D^2 + I).
template <typename M, typename V, typename T>
VUZODAR_HOST_DEVICE inline M rotation(const V& axis, T angle) {
  const M D = hodge_dual<M>(vector_functions::normalize<3, T>(axis));
  const M D2 = D * D;
  const T s = real_math::sin(angle);
  const T c = real_math::cos(angle);
  M R;
  R += D * s;
  R -= D2 * c;
  R += D2 + identity<M>();
  return R;
}

// The raw form: out[k] = (s D[k] + (D^2[k] + I[k])) - c D^2[k].
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline void raw_rotation(const V& axis, T angle, T* out) {
  T D[9], D2[9];
  raw_hodge_dual(vector_functions::normalize<3, T>(axis), D);
  product(D2, D, D);
  const T s = real_math::sin(angle);
  const T c = real_math::cos(angle);
  for (int k = 0; k < 9; ++k) {
    const T unit = k % 4 == 0 ? T(1) : T(0);
    out[k] = (s * D[k] + (D2[k] + unit)) - c * D2[k];
  }
}

}  // namespace mat3
}  // namespace detail
}  // namespace vuzodar
