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

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat3_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A 3-vector of doubles: components 0, 1, 2, contiguous, and nothing else.
struct cuvect3 {
  using value_type = double;  ///< The component type.

  /// The zero vector.
  VUZODAR_HOST_DEVICE cuvect3() : comp{} {}
  /// Components 0, 1 and 2 in that order.
  VUZODAR_HOST_DEVICE cuvect3(double const& x, double const& y, double const& z) : comp{x, y, z} {}

  /// Component i for i = 1 or 2; component 0 for every other i.
  VUZODAR_HOST_DEVICE double& operator[](int const& i) {
    return comp[detail::elementwise::index_or_first<3>(i)];
  }
  /// Component i for i = 1 or 2; component 0 for every other i.
  VUZODAR_HOST_DEVICE const double& operator[](int const& i) const {
    return comp[detail::elementwise::index_or_first<3>(i)];
  }

  // A new vector from w or from a scalar s on the right.
  /// The sum.
  VUZODAR_HOST_DEVICE cuvect3 operator+(cuvect3 const& w) const {
    return detail::elementwise::sum<3>(*this, w);
  }
  /// The difference.
  VUZODAR_HOST_DEVICE cuvect3 operator-(cuvect3 const& w) const {
    return detail::elementwise::difference<3>(*this, w);
  }
  /// The product.
  VUZODAR_HOST_DEVICE cuvect3 operator*(double const& s) const {
    return detail::elementwise::scaled<3>(*this, s);
  }
  /// The quotient.
  VUZODAR_HOST_DEVICE cuvect3 operator/(double const& s) const {
    return detail::elementwise::divided<3>(*this, s);
  }

  // Change this vector and return it; s is read once, so v *= v[0] scales
  // every component by the old v[0].
  /// Adds the operand.
  VUZODAR_HOST_DEVICE cuvect3& operator+=(cuvect3 const& w) {
    return detail::elementwise::add_to<3>(*this, w);
  }
  /// Subtracts the operand.
  VUZODAR_HOST_DEVICE cuvect3& operator-=(cuvect3 const& w) {
    return detail::elementwise::subtract_from<3>(*this, w);
  }
  /// Multiplies by the operand.
  VUZODAR_HOST_DEVICE cuvect3& operator*=(double const& s) {
    return detail::elementwise::scale_by<3>(*this, s);
  }
  /// Divides by the operand.
  VUZODAR_HOST_DEVICE cuvect3& operator/=(double const& s) {
    return detail::elementwise::divide_by<3>(*this, s);
  }

 private:
  double comp[3];
};

/// A 3x3 matrix of doubles: nine elements column-major, element (r, c) at
/// flat index r + 3c, and nothing else.
struct cumat3 {
  using value_type = double;  ///< The element type.

  /// The zero matrix.
  VUZODAR_HOST_DEVICE cumat3() : elem{} {}
  /// Elements given row by row: argument a_rc becomes element (r, c), so
  /// they land at flat indices 0, 3, 6, 1, 4, 7, 2, 5, 8.
  VUZODAR_HOST_DEVICE cumat3(double const& a00, double const& a01, double const& a02, double const& a10,
                             double const& a11, double const& a12, double const& a20, double const& a21,
                             double const& a22)
      : elem{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}

  /// Flat element k for k in 0..8; flat element 0 for every other k.
  VUZODAR_HOST_DEVICE double& operator[](int const& k) {
    return elem[detail::elementwise::index_or_first<9>(k)];
  }
  /// Flat element k for k in 0..8; flat element 0 for every other k.
  VUZODAR_HOST_DEVICE const double& operator[](int const& k) const {
    return elem[detail::elementwise::index_or_first<9>(k)];
  }
  /// Element (r, c) when both are in 0..2; element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE double& operator()(int const& r, int const& c) {
    return elem[detail::elementwise::element_or_first<3>(r, c)];
  }
  /// Element (r, c) when both are in 0..2; element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE const double& operator()(int const& r, int const& c) const {
    return elem[detail::elementwise::element_or_first<3>(r, c)];
  }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE double& at(int const& r, int const& c) { return (*this)(r, c); }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE const double& at(int const& r, int const& c) const { return (*this)(r, c); }
  /// The nine elements in flat order, for the raw routines.
  VUZODAR_HOST_DEVICE double* data() { return elem; }
  /// The nine elements in flat order, for the raw routines.
  VUZODAR_HOST_DEVICE const double* data() const { return elem; }

  // A new matrix from n or from a scalar s on the right.
  /// The sum.
  VUZODAR_HOST_DEVICE cumat3 operator+(cumat3 const& n) const {
    return detail::elementwise::sum<9>(*this, n);
  }
  /// The difference.
  VUZODAR_HOST_DEVICE cumat3 operator-(cumat3 const& n) const {
    return detail::elementwise::difference<9>(*this, n);
  }
  /// The product.
  VUZODAR_HOST_DEVICE cumat3 operator*(double const& s) const {
    return detail::elementwise::scaled<9>(*this, s);
  }
  /// The quotient.
  VUZODAR_HOST_DEVICE cumat3 operator/(double const& s) const {
    return detail::elementwise::divided<9>(*this, s);
  }

  /// Component i = m(i,0) v0 + m(i,1) v1 + m(i,2) v2.
  VUZODAR_HOST_DEVICE cuvect3 operator*(cuvect3 const& v) const {
    return detail::column_major::times_vector<3>(elem, v);
  }
  /// The product with this matrix on the left, each sum started at zero.
  VUZODAR_HOST_DEVICE cumat3 operator*(cumat3 const& n) const { return detail::mat3::product(*this, n); }

  // Change this matrix and return it; s is read once, so m /= m[0] divides
  // all nine elements by the old m[0].
  /// Adds the operand.
  VUZODAR_HOST_DEVICE cumat3& operator+=(cumat3 const& n) { return detail::elementwise::add_to<9>(*this, n); }
  /// Subtracts the operand.
  VUZODAR_HOST_DEVICE cumat3& operator-=(cumat3 const& n) {
    return detail::elementwise::subtract_from<9>(*this, n);
  }
  /// Multiplies by the operand.
  VUZODAR_HOST_DEVICE cumat3& operator*=(double const& s) {
    return detail::elementwise::scale_by<9>(*this, s);
  }
  /// Divides by the operand.
  VUZODAR_HOST_DEVICE cumat3& operator/=(double const& s) {
    return detail::elementwise::divide_by<9>(*this, s);
  }
  /// This matrix becomes (this * n); the product is complete before any
  /// element changes, so m *= m squares m.
  VUZODAR_HOST_DEVICE cumat3& operator*=(cumat3 const& n) { return detail::mat3::multiply_by(*this, n); }

  /// Sarrus's rule, the six terms summed from zero.
  VUZODAR_HOST_DEVICE double det() const { return detail::mat3::determinant(elem); }
  /// The transpose; this matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat3 transpose() const { return detail::column_major::transposed<3>(*this); }
  /// The adjugate divided by the determinant, without pivoting; nine +inf when
  /// the determinant is exactly zero. This matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat3 inverse() const { return detail::mat3::inverse(*this); }

 private:
  double elem[9];
};

static_assert(sizeof(cuvect3) == 3 * sizeof(double) && sizeof(cumat3) == 9 * sizeof(double),
              "the types hold their numbers and nothing else");
static_assert(std::is_standard_layout<cuvect3>::value && std::is_standard_layout<cumat3>::value &&
                  std::is_trivially_copyable<cuvect3>::value && std::is_trivially_copyable<cumat3>::value,
              "the types are plain records that interoperate with raw buffers");

/// Every element negated.
VUZODAR_HOST_DEVICE inline cumat3 operator-(cumat3 const& m) { return detail::elementwise::negated<9>(m); }

/// Every component times s, the same bits as v * s.
VUZODAR_HOST_DEVICE inline cuvect3 operator*(double const& s, cuvect3 const& v) { return v * s; }

/// Every element times s, the same bits as m * s.
VUZODAR_HOST_DEVICE inline cumat3 operator*(double const& s, cumat3 const& m) { return m * s; }

/// a0 b0 + a1 b1 + a2 b2.
VUZODAR_HOST_DEVICE inline double cuvect3_dot(cuvect3 const& a, cuvect3 const& b) {
  return detail::vector_functions::dot<3, double>(a, b);
}
/// The right-handed cross product a x b.
VUZODAR_HOST_DEVICE inline cuvect3 cuvect3_cross(cuvect3 const& a, cuvect3 const& b) {
  return detail::mat3::cross(a, b);
}
/// The length sqrt(a0^2 + a1^2 + a2^2).
VUZODAR_HOST_DEVICE inline double cuvect3_norm(cuvect3 const& a) {
  return detail::vector_functions::norm<3, double>(a);
}
/// a divided by its norm; the zero vector if the norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect3 cuvect3_normalize(cuvect3 const& a) {
  return detail::vector_functions::normalize<3, double>(a);
}
/// The projection of a onto the direction of b; zero if b's norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect3 cuvect3_proj(cuvect3 const& a, cuvect3 const& b) {
  return detail::vector_functions::project<3, double>(a, b);
}
/// The identity matrix.
VUZODAR_HOST_DEVICE inline cumat3 cumat3_eye() { return detail::mat3::identity<cumat3>(); }
/// The zero matrix.
VUZODAR_HOST_DEVICE inline cumat3 cumat3_zeros() { return cumat3(); }

// Raw routines on arrays of nine doubles in the storage order of cumat3. Only
// mat3f_copy tests its pointers; every other pointer must address nine numbers.

/// m becomes its transpose in place.
VUZODAR_HOST_DEVICE inline void mat3f_transpose(double* m) { detail::mat3::raw_transpose(m); }
/// Forward copy of nine numbers; nothing happens if dst or src is null.
VUZODAR_HOST_DEVICE inline void mat3f_copy(double* dst, const double* src) {
  detail::mat3::raw_copy(dst, src);
}
/// Sarrus's rule in flat indices, summed from zero.
VUZODAR_HOST_DEVICE inline double mat3f_det(const double* m) { return detail::mat3::raw_determinant(m); }
/// m becomes its inverse in place. No test for singularity: a singular m gets
/// IEEE infinities and NaNs (NaN everywhere for the zero matrix).
VUZODAR_HOST_DEVICE inline void mat3f_inverse(double* m) { detail::mat3::raw_inverse(m); }
/// m * v, each component summed from zero.
VUZODAR_HOST_DEVICE inline cuvect3 mat3f_mult(const double* m, cuvect3 const& v) {
  return detail::mat3::raw_times_vector(m, v);
}
/// out = a * b; out may be the same array as a or b.
VUZODAR_HOST_DEVICE inline void mat3f_mult(const double* a, const double* b, double* out) {
  detail::mat3::product(out, a, b);
}
/// out = the Hodge dual of v, flat (0, -v2, v1, v2, 0, -v0, -v1, v0, 0).
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(cuvect3 const& v, double* out) {
  detail::mat3::raw_hodge_dual(v, out);
}
/// v = ((m[7] - m[5]) / 2, (m[2] - m[6]) / 2, (m[3] - m[1]) / 2), the vector dual of m.
VUZODAR_HOST_DEVICE inline void mat3f_hodgedual(const double* m, cuvect3& v) {
  detail::mat3::raw_vector_dual(m, v);
}
/// out = I + sin(angle) D + (1 - cos(angle)) D^2 with D the dual of the
/// normalised axis: a turn by -angle about the axis (right-handed), so the
/// axis (0, 0, 1) and pi/2 map (1, 0, 0) to (0, -1, 0). A zero axis gives the
/// identity for finite angles and NaN elements for an infinite or NaN angle.
VUZODAR_HOST_DEVICE inline void mat3f_rot_from_axisangle(cuvect3 axis, double angle, double* out) {
  detail::mat3::raw_rotation(axis, angle, out);
}

/// The skew-symmetric matrix whose product with w is cuvect3_cross(w, v).
VUZODAR_HOST_DEVICE inline cumat3 hodge_dual(cuvect3 const& v) { return detail::mat3::hodge_dual<cumat3>(v); }
/// The vector whose dual is the skew-symmetric part of m.
VUZODAR_HOST_DEVICE inline cuvect3 hodge_dual(cumat3 const& m) {
  return detail::mat3::vector_dual<cuvect3>(m);
}
/// The rotation of mat3f_rot_from_axisangle, summed in the order zero + D s -
/// D^2 c + (D^2 + I); the two forms agree up to rounding.
VUZODAR_HOST_DEVICE inline cumat3 rotmat_from_axisangle(cuvect3 const& axis, double const& angle) {
  return detail::mat3::rotation<cumat3>(axis, angle);
}

/// Prints a check of the double-precision routines on a random matrix (drawn
/// with rand(), unseeded) and on fixed vectors: 47 lines. Host only.
void test_cudavect_logic1();

}  // namespace vuzodar
