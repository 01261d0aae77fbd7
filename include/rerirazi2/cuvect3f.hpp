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

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat3_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A 3-vector of floats: components 0, 1, 2, contiguous, and nothing else.
struct cuvect3f {
  using value_type = float;  ///< The component type.

  /// The zero vector.
  VUZODAR_HOST_DEVICE cuvect3f() : comp{} {}
  /// Components 0, 1 and 2 in that order.
  VUZODAR_HOST_DEVICE cuvect3f(float const& x, float const& y, float const& z) : comp{x, y, z} {}

  /// Component i for i = 1 or 2; component 0 for every other i.
  VUZODAR_HOST_DEVICE float& operator[](int const& i) {
    return comp[detail::elementwise::index_or_first<3>(i)];
  }
  /// Component i for i = 1 or 2; component 0 for every other i.
  VUZODAR_HOST_DEVICE const float& operator[](int const& i) const {
    return comp[detail::elementwise::index_or_first<3>(i)];
  }

  // A new vector from w or from a scalar s on the right.
  /// The sum.
  VUZODAR_HOST_DEVICE cuvect3f operator+(cuvect3f const& w) const {
    return detail::elementwise::sum<3>(*this, w);
  }
  /// The difference.
  VUZODAR_HOST_DEVICE cuvect3f operator-(cuvect3f const& w) const {
    return detail::elementwise::difference<3>(*this, w);
  }
  /// The product.
  VUZODAR_HOST_DEVICE cuvect3f operator*(float const& s) const {
    return detail::elementwise::scaled<3>(*this, s);
  }
  /// The quotient.
  VUZODAR_HOST_DEVICE cuvect3f operator/(float const& s) const {
    return detail::elementwise::divided<3>(*this, s);
  }

  // Change this vector and return it; s is read once, so v *= v[0] scales
  // every component by the old v[0].
  /// Adds the operand.
  VUZODAR_HOST_DEVICE cuvect3f& operator+=(cuvect3f const& w) {
    return detail::elementwise::add_to<3>(*this, w);
  }
  /// Subtracts the operand.
  VUZODAR_HOST_DEVICE cuvect3f& operator-=(cuvect3f const& w) {
    return detail::elementwise::subtract_from<3>(*this, w);
  }
  /// Multiplies by the operand.
  VUZODAR_HOST_DEVICE cuvect3f& operator*=(float const& s) {
    return detail::elementwise::scale_by<3>(*this, s);
  }
  /// Divides by the operand.
  VUZODAR_HOST_DEVICE cuvect3f& operator/=(float const& s) {
    return detail::elementwise::divide_by<3>(*this, s);
  }

 private:
  float comp[3];
};

/// A 3x3 matrix of floats: nine elements column-major, element (r, c) at
/// flat index r + 3c, and nothing else.
struct cumat3f {
  using value_type = float;  ///< The element type.

  /// The zero matrix.
  VUZODAR_HOST_DEVICE cumat3f() : elem{} {}
  /// Elements given row by row: argument a_rc becomes element (r, c), so
  /// they land at flat indices 0, 3, 6, 1, 4, 7, 2, 5, 8.
  VUZODAR_HOST_DEVICE cumat3f(float const& a00, float const& a01, float const& a02, float const& a10,
                              float const& a11, float const& a12, float const& a20, float const& a21,
                              float const& a22)
      : elem{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}
  /// Copies p[0..8] to flat indices 0..8, that is in storage order (p[1] is
  /// element (1, 0)): the transpose of the nine-argument form, and
  /// cumat3f(m.data()) reproduces m. p must address nine floats.
  VUZODAR_HOST_DEVICE cumat3f(const float* p) : elem{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]} {}

  /// Flat element k for k in 0..8; flat element 0 for every other k.
  VUZODAR_HOST_DEVICE float& operator[](int const& k) {
    return elem[detail::elementwise::index_or_first<9>(k)];
  }
  /// Flat element k for k in 0..8; flat element 0 for every other k.
  VUZODAR_HOST_DEVICE const float& operator[](int const& k) const {
    return elem[detail::elementwise::index_or_first<9>(k)];
  }
  /// Element (r, c) when both are in 0..2; element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE float& operator()(int const& r, int const& c) {
    return elem[detail::elementwise::element_or_first<3>(r, c)];
  }
  /// Element (r, c) when both are in 0..2; element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE const float& operator()(int const& r, int const& c) const {
    return elem[detail::elementwise::element_or_first<3>(r, c)];
  }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE float& at(int const& r, int const& c) { return (*this)(r, c); }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE const float& at(int const& r, int const& c) const { return (*this)(r, c); }
  /// The nine elements in flat order, for the raw routines.
  VUZODAR_HOST_DEVICE float* data() { return elem; }
  /// The nine elements in flat order, for the raw routines.
  VUZODAR_HOST_DEVICE const float* data() const { return elem; }

  // A new matrix from n or from a scalar s on the right.
  /// The sum.
  VUZODAR_HOST_DEVICE cumat3f operator+(cumat3f const& n) const {
    return detail::elementwise::sum<9>(*this, n);
  }
  /// The difference.
  VUZODAR_HOST_DEVICE cumat3f operator-(cumat3f const& n) const {
    return detail::elementwise::difference<9>(*this, n);
  }
  /// The product.
  VUZODAR_HOST_DEVICE cumat3f operator*(float const& s) const {
    return detail::elementwise::scaled<9>(*this, s);
  }
  /// The quotient.
  VUZODAR_HOST_DEVICE cumat3f operator/(float const& s) const {
    return detail::elementwise::divided<9>(*this, s);
  }

  /// Component i = m(i,0) v0 + m(i,1) v1 + m(i,2) v2.
  VUZODAR_HOST_DEVICE cuvect3f operator*(cuvect3f const& v) const {
    return detail::column_major::times_vector<3>(elem, v);
  }
  /// The product with this matrix on the left, each sum started at zero.
  VUZODAR_HOST_DEVICE cumat3f operator*(cumat3f const& n) const { return detail::mat3::product(*this, n); }

  // Change this matrix and return it; s is read once, so m /= m[0] divides
  // all nine elements by the old m[0].
  /// Adds the operand.
  VUZODAR_HOST_DEVICE cumat3f& operator+=(cumat3f const& n) {
    return detail::elementwise::add_to<9>(*this, n);
  }
  /// Subtracts the operand.
  VUZODAR_HOST_DEVICE cumat3f& operator-=(cumat3f const& n) {
    return detail::elementwise::subtract_from<9>(*this, n);
  }
  /// Multiplies by the operand.
  VUZODAR_HOST_DEVICE cumat3f& operator*=(float const& s) {
    return detail::elementwise::scale_by<9>(*this, s);
  }
  /// Divides by the operand.
  VUZODAR_HOST_DEVICE cumat3f& operator/=(float const& s) {
    return detail::elementwise::divide_by<9>(*this, s);
  }
  /// This matrix becomes (this * n); the product is complete before any
  /// element changes, so m *= m squares m.
  VUZODAR_HOST_DEVICE cumat3f& operator*=(cumat3f const& n) { return detail::mat3::multiply_by(*this, n); }

  /// Sarrus's rule, the six terms summed from zero.
  VUZODAR_HOST_DEVICE float det() const { return detail::mat3::determinant(elem); }
  /// The transpose; this matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat3f transpose() const { return detail::column_major::transposed<3>(*this); }
  /// The adjugate divided by the determinant, without pivoting; nine +inf
  /// (finf) when the determinant is exactly zero. This matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat3f inverse() const { return detail::mat3::inverse(*this); }

 private:
  float elem[9];
};

static_assert(sizeof(cuvect3f) == 3 * sizeof(float) && sizeof(cumat3f) == 9 * sizeof(float),
              "the types hold their numbers and nothing else");
static_assert(std::is_standard_layout<cuvect3f>::value && std::is_standard_layout<cumat3f>::value &&
                  std::is_trivially_copyable<cuvect3f>::value && std::is_trivially_copyable<cumat3f>::value,
              "the types are plain records that interoperate with raw buffers");

/// Every element negated.
VUZODAR_HOST_DEVICE inline cumat3f operator-(cumat3f const& m) { return detail::elementwise::negated<9>(m); }

/// Every component times s, the same bits as v * s.
VUZODAR_HOST_DEVICE inline cuvect3f operator*(float const& s, cuvect3f const& v) { return v * s; }

/// Every element times s, the same bits as m * s.
VUZODAR_HOST_DEVICE inline cumat3f operator*(float const& s, cumat3f const& m) { return m * s; }

/// a0 b0 + a1 b1 + a2 b2.
VUZODAR_HOST_DEVICE inline float cuvect3f_dot(cuvect3f const& a, cuvect3f const& b) {
  return detail::vector_functions::dot<3, float>(a, b);
}
/// The right-handed cross product a x b.
VUZODAR_HOST_DEVICE inline cuvect3f cuvect3f_cross(cuvect3f const& a, cuvect3f const& b) {
  return detail::mat3::cross(a, b);
}
/// The length sqrt(a0^2 + a1^2 + a2^2).
VUZODAR_HOST_DEVICE inline float cuvect3f_norm(cuvect3f const& a) {
  return detail::vector_functions::norm<3, float>(a);
}
/// a divided by its norm; the zero vector if the norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect3f cuvect3f_normalize(cuvect3f const& a) {
  return detail::vector_functions::normalize<3, float>(a);
}
/// The projection of a onto the direction of b; zero if b's norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect3f cuvect3f_proj(cuvect3f const& a, cuvect3f const& b) {
  return detail::vector_functions::project<3, float>(a, b);
}
/// The identity matrix.
VUZODAR_HOST_DEVICE inline cumat3f cumat3f_eye() { return detail::mat3::identity<cumat3f>(); }
/// The zero matrix.
VUZODAR_HOST_DEVICE inline cumat3f cumat3f_zeros() { return cumat3f(); }

// Raw routines on arrays of nine floats in the storage order of cumat3f. Only
// mat3f_copy tests its pointers; every other pointer must address nine numbers.

/// m becomes its transpose in place.
VUZODAR_HOST_DEVICE inline void mat3f_transpose(float* m) { detail::mat3::raw_transpose(m); }
/// Forward copy of nine numbers; nothing happens if dst or src is null.
VUZODAR_HOST_DEVICE inline void mat3f_copy(float* dst, const float* src) { detail::mat3::raw_copy(dst, src); }
/// Sarrus's rule in flat indices, summed from zero.
VUZODAR_HOST_DEVICE inline float mat3f_det(const float* m) { return detail::mat3::raw_determinant(m); }
/// m becomes its inverse in place. No test for singularity: a singular m gets
/// IEEE infinities and NaNs (NaN everywhere for the zero matrix).
VUZODAR_HOST_DEVICE inline void mat3f_inverse(float* m) { detail::mat3::raw_inverse(m); }
/// m * v, each component summed from zero.
VUZODAR_HOST_DEVICE inline cuvect3f mat3f_mult(const float* m, cuvect3f const& v) {
  return detail::mat3::raw_times_vector(m, v);
}
/// out = a * b; out may be the same array as a or b.
VUZODAR_HOST_DEVICE inline void mat3f_mult(const float* a, const float* b, float* out) {
  detail::mat3::product(out, a, b);
}
/// out = the Hodge dual of v, flat (0, -v2, v1, v2, 0, -v0, -v1, v0, 0).
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(cuvect3f const& v, float* out) {
  detail::mat3::raw_hodge_dual(v, out);
}
/// v = ((m[7] - m[5]) / 2, (m[2] - m[6]) / 2, (m[3] - m[1]) / 2), the vector dual of m.
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(const float* m, cuvect3f& v) {
  detail::mat3::raw_vector_dual(m, v);
}
/// out = I + sin(angle) D + (1 - cos(angle)) D^2 with D the dual of the
/// normalised axis: a turn by -angle about the axis (right-handed), so the
/// axis (0, 0, 1) and pi/2 map (1, 0, 0) to (0, -1, 0). A zero axis gives the
/// identity for finite angles and NaN elements for an infinite or NaN angle.
VUZODAR_HOST_DEVICE inline void mat3f_rot_from_axisangle(cuvect3f axis, float angle, float* out) {
  detail::mat3::raw_rotation(axis, angle, out);
}

/// The skew-symmetric matrix whose product with w is cuvect3f_cross(w, v).
VUZODAR_HOST_DEVICE inline cumat3f hodge_dual(cuvect3f const& v) {
  return detail::mat3::hodge_dual<cumat3f>(v);
}
/// The vector whose dual is the skew-symmetric part of m.
VUZODAR_HOST_DEVICE inline cuvect3f hodge_dual(cumat3f const& m) {
  return detail::mat3::vector_dual<cuvect3f>(m);
}
/// The rotation of mat3f_rot_from_axisangle, summed in the order zero + D s -
/// D^2 c + (D^2 + I); the two forms agree up to rounding.
VUZODAR_HOST_DEVICE inline cumat3f rotmat_from_axisangle(cuvect3f const& axis, float const& angle) {
  return detail::mat3::rotation<cumat3f>(axis, angle);
}

/// The single-precision check, 47 lines like test_cudavect_logic1. Host only.
void test_cudavectf_logic1();

}  // namespace vuzodar
