// The 2x2 formulas that the double and single-precision families share: the
// determinant and guarded inverse of the column-major matrix objects, and the
// routines on caller-owned arrays of four scalars, which read their array
// row-major (flat index 2r + c holds element (r, c)).
#pragma once

#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/real_math.hpp"
#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace detail {
namespace mat2 {

// out = the adjugate of m divided by d, element by element. The adjugate of
// a 2x2 matrix has the same flat form in either storage order. All four
// elements are read before any is written, so out may be m.
template <typename T>
VUZODAR_HOST_DEVICE inline void adjugate_over(T* out, const T* m, T d) {
  const T m0 = m[0], m1 = m[1], m2 = m[2], m3 = m[3];
  out[0] = m3 / d;
  out[1] = -m1 / d;
  out[2] = -m2 / d;
  out[3] = m0 / d;
}

// (0 + M(0,0)*M(1,1)) - M(1,0)*M(0,1) of a column-major matrix; the leading
// 0 makes a zero first product +0.
template <typename T>
VUZODAR_HOST_DEVICE inline T determinant(const T* m) {
  return (T(0) + m[0] * m[3]) - m[1] * m[2];
}

// The inverse of a column-major matrix, or four copies of +infinity when its
// determinant is exactly zero (a NaN determinant is not).
template <typename T>
VUZODAR_HOST_DEVICE inline void guarded_inverse(T* out, const T* m) {
  const T d = determinant(m);
  if (d == T(0)) {
    elementwise::fill<4>(out, real_math::infinity<T>());
    return;
  }
  adjugate_over(out, m, d);
}

// Routines on row-major arrays of four.

template <typename T>
VUZODAR_HOST_DEVICE inline void raw_copy(T* dst, const T* src) {
  for (int k = 0; k < 4; ++k) dst[k] = src[k];
}

template <typename T>
VUZODAR_HOST_DEVICE inline void raw_transpose(T* m) {
  const T upper = m[1];
  m[1] = m[2];
  m[2] = upper;
}

// In place, with no check of the determinant: a zero one leaves the IEEE
// quotients.
template <typename T>
VUZODAR_HOST_DEVICE inline void raw_inverse(T* m) {
  adjugate_over(m, m, m[0] * m[3] - m[1] * m[2]);
}

// {cos, sin, -sin, cos}: read row-major, the rotation by -theta.
template <typename T>
VUZODAR_HOST_DEVICE inline void raw_rotation(T theta, T* out) {
  T s, c;
  real_math::sincos(theta, &s, &c);
  out[0] = c;
  out[1] = s;
  out[2] = -s;
  out[3] = c;
}

// out = a * b; nothing is written when any pointer is null. a and b are
// copied first, so out may be either of them.
template <typename T>
VUZODAR_HOST_DEVICE inline void raw_product(const T* a, const T* b, T* out) {
  if (a == nullptr || b == nullptr || out == nullptr) return;
  const T a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
  const T b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
  out[0] = a0 * b0 + a1 * b2;
  out[1] = a0 * b1 + a1 * b3;
  out[2] = a2 * b0 + a3 * b2;
  out[3] = a2 * b1 + a3 * b3;
}

// m * v for a vector type V with two components.
template <typename T, typename V>
VUZODAR_HOST_DEVICE inline V raw_times_vector(const T* m, const V& v) {
  return V(m[0] * v[0] + m[1] * v[1], m[2] * v[0] + m[3] * v[1]);
}

}  // namespace mat2
}  // namespace detail
}  // namespace vuzodar
