// 3D vectors and 3x3 matrices in double precision, the raw-array 3x3
// routines on double*, Hodge duals and axis-angle rotations. Everything here
// is inline and callable from host and device code; the self-test is in
// src/cuvect3.cu.
//
// cuvect3 holds three doubles, cumat3 nine doubles column-major (element
// (r, c) at flat index r + 3c), and nothing else: arrays of them are arrays of
// double, and m.data() can be handed to the raw routines. Indices out of range
// select component 0 or element (0, 0); an exactly singular matrix inverts to
// nine +inf. Scalar operands of *= and /= are read once.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/vect3_impl.hpp"

namespace vuzodar {

struct cuvect3 : detail::vect3_base<cuvect3, double> {
  using vect3_base::vect3_base;
};

// Its nine-argument constructor takes the elements row by row.
struct cumat3 : detail::mat3_base<cumat3, cuvect3, double> {
  using mat3_base::mat3_base;
};

static_assert(sizeof(cuvect3) == 3 * sizeof(double) && sizeof(cumat3) == 9 * sizeof(double),
              "the types hold their numbers and nothing else");
static_assert(std::is_standard_layout<cuvect3>::value && std::is_standard_layout<cumat3>::value &&
                  std::is_trivially_copyable<cuvect3>::value &&
                  std::is_trivially_copyable<cumat3>::value,
              "the types are plain records that interoperate with raw buffers");

VUZODAR_HOST_DEVICE inline cumat3 operator-(cumat3 const& m) { return detail::mat3_negate(m); }

VUZODAR_HOST_DEVICE inline double cuvect3_dot(cuvect3 const& a, cuvect3 const& b) {
  return detail::vect3_dot(a, b);
}
VUZODAR_HOST_DEVICE inline cuvect3 cuvect3_cross(cuvect3 const& a, cuvect3 const& b) {
  return detail::vect3_cross(a, b);
}
VUZODAR_HOST_DEVICE inline double cuvect3_norm(cuvect3 const& a) { return detail::vect3_norm(a); }
// a divided by its norm; the zero vector if the norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect3 cuvect3_normalize(cuvect3 const& a) {
  return detail::vect3_normalize(a);
}
// The projection of a onto the direction of b; zero if b's norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect3 cuvect3_proj(cuvect3 const& a, cuvect3 const& b) {
  return detail::vect3_proj(a, b);
}
VUZODAR_HOST_DEVICE inline cumat3 cumat3_eye() { return detail::mat3_eye<cumat3>(); }
VUZODAR_HOST_DEVICE inline cumat3 cumat3_zeros() { return cumat3(); }

// Raw routines on arrays of nine doubles in the storage order of cumat3. Only
// mat3f_copy tests its pointers; every other pointer must address nine numbers.

// m becomes its transpose in place.
VUZODAR_HOST_DEVICE inline void mat3f_transpose(double* m) { detail::mat3_raw_transpose(m); }
// Forward copy of nine numbers; nothing happens if dst or src is null.
VUZODAR_HOST_DEVICE inline void mat3f_copy(double* dst, const double* src) {
  detail::mat3_raw_copy(dst, src);
}
VUZODAR_HOST_DEVICE inline double mat3f_det(const double* m) { return detail::mat3_raw_det(m); }
// m becomes its inverse in place. No test for singularity: a singular m gets
// IEEE infinities and NaNs (NaN everywhere for the zero matrix).
VUZODAR_HOST_DEVICE inline void mat3f_inverse(double* m) { detail::mat3_raw_inverse(m); }
VUZODAR_HOST_DEVICE inline cuvect3 mat3f_mult(const double* m, cuvect3 const& v) {
  return detail::mat3_raw_mult(m, v);
}
// out = a * b; out may be the same array as a or b.
VUZODAR_HOST_DEVICE inline void mat3f_mult(const double* a, const double* b, double* out) {
  detail::mat3_product(a, b, out);
}
// out = the Hodge dual of v, flat (0, -v2, v1, v2, 0, -v0, -v1, v0, 0).
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(cuvect3 const& v, double* out) {
  detail::mat3_raw_hodgedual(v, out);
}
// v = ((m[7] - m[5]) / 2, (m[2] - m[6]) / 2, (m[3] - m[1]) / 2), the vector dual of m.
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(const double* m, cuvect3& v) {
  detail::mat3_raw_hodgedual(m, v);
}
// out = I + sin(angle) D + (1 - cos(angle)) D^2 with D the dual of the
// normalised axis: a turn by -angle about the axis (right-handed), so the
// axis (0, 0, 1) and pi/2 map (1, 0, 0) to (0, -1, 0). A zero axis gives the
// identity for finite angles and NaN elements for an infinite or NaN angle.
VUZODAR_HOST_DEVICE inline void mat3f_rot_from_axisangle(cuvect3 axis, double angle, double* out) {
  detail::mat3_raw_rotation(axis, angle, out);
}

// The skew-symmetric matrix whose product with w is cuvect3_cross(w, v).
VUZODAR_HOST_DEVICE inline cumat3 hodge_dual(cuvect3 const& v) {
  return detail::mat3_hodge<cumat3>(v);
}
// The vector whose dual is the skew-symmetric part of m.
VUZODAR_HOST_DEVICE inline cuvect3 hodge_dual(cumat3 const& m) {
  return detail::vect3_hodge<cuvect3>(m);
}
// The rotation of mat3f_rot_from_axisangle, summed in the order zero + D s -
// D^2 c + (D^2 + I); the two forms agree up to rounding.
VUZODAR_HOST_DEVICE inline cumat3 rotmat_from_axisangle(cuvect3 const& axis, double const& angle) {
  return detail::mat3_rotation<cumat3>(axis, angle);
}

// Prints a check of the double-precision routines on a random matrix (drawn
// with rand(), unseeded) and on fixed vectors: 47 lines. Host only.
void test_cudavect_logic1();

}  // namespace vuzodar
