// The single-precision twins of rerirazi2/cuvect3.hpp: cuvect3f, cumat3f, the
// raw-array 3x3 routines on float*, Hodge duals and axis-angle rotations. The
// rules are those of the double-precision family, evaluated in float; what
// differs is the pointer constructor of cumat3f and the singular inverse,
// which holds finf. The self-test is in src/cuvect3f.cu.
//
// Float overflows sooner: a vector whose squared length exceeds the largest
// float has an infinite norm and normalises to the zero vector.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/vect3_impl.hpp"

namespace vuzodar {

struct cuvect3f : detail::vect3_base<cuvect3f, float> {
  using vect3_base::vect3_base;
};

// Its nine-argument constructor takes the elements row by row.
struct cumat3f : detail::mat3_base<cumat3f, cuvect3f, float> {
  using mat3_base::mat3_base;
  // Copies p[0..8] to flat indices 0..8, that is in storage order (p[1] is
  // element (1, 0)): the transpose of the nine-argument form, and
  // cumat3f(m.data()) reproduces m. p must address nine floats.
  VUZODAR_HOST_DEVICE explicit cumat3f(const float* p) {
    for (int k = 0; k < 9; ++k) e[k] = p[k];
  }
};

static_assert(sizeof(cuvect3f) == 3 * sizeof(float) && sizeof(cumat3f) == 9 * sizeof(float),
              "the types hold their numbers and nothing else");
static_assert(std::is_standard_layout<cuvect3f>::value && std::is_standard_layout<cumat3f>::value &&
                  std::is_trivially_copyable<cuvect3f>::value &&
                  std::is_trivially_copyable<cumat3f>::value,
              "the types are plain records that interoperate with raw buffers");

VUZODAR_HOST_DEVICE inline cumat3f operator-(cumat3f const& m) { return detail::mat3_negate(m); }

VUZODAR_HOST_DEVICE inline float cuvect3f_dot(cuvect3f const& a, cuvect3f const& b) {
  return detail::vect3_dot(a, b);
}
VUZODAR_HOST_DEVICE inline cuvect3f cuvect3f_cross(cuvect3f const& a, cuvect3f const& b) {
  return detail::vect3_cross(a, b);
}
VUZODAR_HOST_DEVICE inline float cuvect3f_norm(cuvect3f const& a) { return detail::vect3_norm(a); }
VUZODAR_HOST_DEVICE inline cuvect3f cuvect3f_normalize(cuvect3f const& a) {
  return detail::vect3_normalize(a);
}
VUZODAR_HOST_DEVICE inline cuvect3f cuvect3f_proj(cuvect3f const& a, cuvect3f const& b) {
  return detail::vect3_proj(a, b);
}
VUZODAR_HOST_DEVICE inline cumat3f cumat3f_eye() { return detail::mat3_eye<cumat3f>(); }
VUZODAR_HOST_DEVICE inline cumat3f cumat3f_zeros() { return cumat3f(); }

// Raw routines on arrays of nine floats, as their double* overloads.
VUZODAR_HOST_DEVICE inline void mat3f_transpose(float* m) { detail::mat3_raw_transpose(m); }
VUZODAR_HOST_DEVICE inline void mat3f_copy(float* dst, const float* src) {
  detail::mat3_raw_copy(dst, src);
}
VUZODAR_HOST_DEVICE inline float mat3f_det(const float* m) { return detail::mat3_raw_det(m); }
VUZODAR_HOST_DEVICE inline void mat3f_inverse(float* m) { detail::mat3_raw_inverse(m); }
VUZODAR_HOST_DEVICE inline cuvect3f mat3f_mult(const float* m, cuvect3f const& v) {
  return detail::mat3_raw_mult(m, v);
}
VUZODAR_HOST_DEVICE inline void mat3f_mult(const float* a, const float* b, float* out) {
  detail::mat3_product(a, b, out);
}
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(cuvect3f const& v, float* out) {
  detail::mat3_raw_hodgedual(v, out);
}
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(const float* m, cuvect3f& v) {
  detail::mat3_raw_hodgedual(m, v);
}
// A zero axis gives the identity for finite angles and NaN elements for an
// infinite or NaN angle.
VUZODAR_HOST_DEVICE inline void mat3f_rot_from_axisangle(cuvect3f axis, float angle, float* out) {
  detail::mat3_raw_rotation(axis, angle, out);
}

VUZODAR_HOST_DEVICE inline cumat3f hodge_dual(cuvect3f const& v) {
  return detail::mat3_hodge<cumat3f>(v);
}
VUZODAR_HOST_DEVICE inline cuvect3f hodge_dual(cumat3f const& m) {
  return detail::vect3_hodge<cuvect3f>(m);
}
// A zero axis gives the identity for finite angles and NaN elements for an
// infinite or NaN angle.
VUZODAR_HOST_DEVICE inline cumat3f rotmat_from_axisangle(cuvect3f const& axis, float const& angle) {
  return detail::mat3_rotation<cumat3f>(axis, angle);
}

// The single-precision check, 47 lines like test_cudavect_logic1. Host only.
void test_cudavectf_logic1();

}  // namespace vuzodar
