// The 2D single-precision family: the vector cuvect2f, the column-major matrix
// cumat2f, their free functions, the rotation builder, and routines on
// caller-owned row-major arrays of four floats. Unlike the double family,
// operands are taken by reference to const, the types have compound
// assignments, and the matrix has element and pointer constructors and
// data().
#pragma once

#include <type_traits>

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat2_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A 2-vector of floats: components 0 and 1, contiguous, and nothing else.
struct cuvect2f {
  /// The zero vector.
  VUZODAR_HOST_DEVICE cuvect2f() : comp{} {}
  /// The vector (x, y).
  VUZODAR_HOST_DEVICE cuvect2f(const float& x, const float& y) : comp{x, y} {}

  /// Component 1 for i = 1; every other index, negative or above 1 included,
  /// selects component 0.
  VUZODAR_HOST_DEVICE float& operator[](const int& i) {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }
  /// Component i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const float& operator[](const int& i) const {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }

  /// Component-wise sum.
  VUZODAR_HOST_DEVICE cuvect2f operator+(const cuvect2f& b) const {
    cuvect2f r;
    detail::elementwise::add<2>(r.comp, comp, b.comp);
    return r;
  }
  /// Component-wise difference.
  VUZODAR_HOST_DEVICE cuvect2f operator-(const cuvect2f& b) const {
    cuvect2f r;
    detail::elementwise::subtract<2>(r.comp, comp, b.comp);
    return r;
  }
  /// Every component times s.
  VUZODAR_HOST_DEVICE cuvect2f operator*(const float& s) const {
    cuvect2f r;
    detail::elementwise::multiply<2>(r.comp, comp, s);
    return r;
  }
  /// Every component divided by s (IEEE infinities or NaN for s = 0).
  VUZODAR_HOST_DEVICE cuvect2f operator/(const float& s) const {
    cuvect2f r;
    detail::elementwise::divide<2>(r.comp, comp, s);
    return r;
  }

  /// Adds b to this vector and returns it.
  VUZODAR_HOST_DEVICE cuvect2f& operator+=(const cuvect2f& b) {
    detail::elementwise::add<2>(comp, comp, b.comp);
    return *this;
  }
  /// Subtracts b from this vector and returns it.
  VUZODAR_HOST_DEVICE cuvect2f& operator-=(const cuvect2f& b) {
    detail::elementwise::subtract<2>(comp, comp, b.comp);
    return *this;
  }
  /// Multiplies every component by s and returns this vector.
  VUZODAR_HOST_DEVICE cuvect2f& operator*=(const float& s) {
    detail::elementwise::multiply<2>(comp, comp, s);
    return *this;
  }
  /// Divides every component by s and returns this vector.
  VUZODAR_HOST_DEVICE cuvect2f& operator/=(const float& s) {
    detail::elementwise::divide<2>(comp, comp, s);
    return *this;
  }

  /// The vector with every component negated.
  friend VUZODAR_HOST_DEVICE cuvect2f operator-(cuvect2f a);

 private:
  float comp[2];
};

/// A 2x2 matrix of floats: four elements column-major, element (r, c) at
/// flat index r + 2c (flat order (0,0), (1,0), (0,1), (1,1)), and nothing else.
struct cumat2f {
  /// The zero matrix.
  VUZODAR_HOST_DEVICE cumat2f() : elem{} {}
  /// Elements given row by row: (0,0) = a, (0,1) = b, (1,0) = c, (1,1) = d;
  /// stored flat as a, c, b, d.
  VUZODAR_HOST_DEVICE cumat2f(const float& a, const float& b, const float& c, const float& d)
      : elem{a, c, b, d} {}
  /// p[0..3] taken as the flat array, unchanged (column-major): {1, 2, 3, 4}
  /// gives element (0,1) = 3. p is not tested.
  VUZODAR_HOST_DEVICE cumat2f(const float* p) : elem{p[0], p[1], p[2], p[3]} {}

  /// The four elements in flat (column-major) order.
  VUZODAR_HOST_DEVICE float* data() { return elem; }
  /// The four elements in flat (column-major) order.
  VUZODAR_HOST_DEVICE const float* data() const { return elem; }

  /// Flat element i for i in 0..3; flat element 0 for every other i.
  VUZODAR_HOST_DEVICE float& operator[](const int& i) {
    return elem[detail::elementwise::index_or_first<4>(i)];
  }
  /// Flat element i for i in 0..3; flat element 0 for every other i.
  VUZODAR_HOST_DEVICE const float& operator[](const int& i) const {
    return elem[detail::elementwise::index_or_first<4>(i)];
  }
  /// Element (r, c) when both are 0 or 1; element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE float& operator()(const int& r, const int& c) {
    return elem[detail::elementwise::element_or_first<2>(r, c)];
  }
  /// Element (r, c) when both are 0 or 1; element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE const float& operator()(const int& r, const int& c) const {
    return elem[detail::elementwise::element_or_first<2>(r, c)];
  }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE float& at(const int& r, const int& c) { return (*this)(r, c); }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE const float& at(const int& r, const int& c) const { return (*this)(r, c); }

  /// Element-wise sum.
  VUZODAR_HOST_DEVICE cumat2f operator+(const cumat2f& b) const {
    cumat2f r;
    detail::elementwise::add<4>(r.elem, elem, b.elem);
    return r;
  }
  /// Element-wise difference.
  VUZODAR_HOST_DEVICE cumat2f operator-(const cumat2f& b) const {
    cumat2f r;
    detail::elementwise::subtract<4>(r.elem, elem, b.elem);
    return r;
  }
  /// Every element times s.
  VUZODAR_HOST_DEVICE cumat2f operator*(const float& s) const {
    cumat2f r;
    detail::elementwise::multiply<4>(r.elem, elem, s);
    return r;
  }
  /// Every element divided by s (IEEE infinities or NaN for s = 0).
  VUZODAR_HOST_DEVICE cumat2f operator/(const float& s) const {
    cumat2f r;
    detail::elementwise::divide<4>(r.elem, elem, s);
    return r;
  }
  /// Component i = m(i,0) v0 + m(i,1) v1.
  VUZODAR_HOST_DEVICE cuvect2f operator*(const cuvect2f& v) const {
    return detail::column_major::times_vector<2>(elem, v);
  }
  /// The product with this matrix on the left: C(i,j) = A(i,0) B(0,j) + A(i,1) B(1,j).
  VUZODAR_HOST_DEVICE cumat2f operator*(const cumat2f& b) const {
    cumat2f r;
    detail::column_major::product<2>(r.elem, elem, b.elem);
    return r;
  }

  /// Adds b element-wise and returns this matrix.
  VUZODAR_HOST_DEVICE cumat2f& operator+=(const cumat2f& b) {
    detail::elementwise::add<4>(elem, elem, b.elem);
    return *this;
  }
  /// Subtracts b element-wise and returns this matrix.
  VUZODAR_HOST_DEVICE cumat2f& operator-=(const cumat2f& b) {
    detail::elementwise::subtract<4>(elem, elem, b.elem);
    return *this;
  }
  /// Multiplies every element by s and returns this matrix.
  VUZODAR_HOST_DEVICE cumat2f& operator*=(const float& s) {
    detail::elementwise::multiply<4>(elem, elem, s);
    return *this;
  }
  /// Divides every element by s and returns this matrix.
  VUZODAR_HOST_DEVICE cumat2f& operator/=(const float& s) {
    detail::elementwise::divide<4>(elem, elem, s);
    return *this;
  }
  /// This matrix becomes (this * b); the product is complete before it is
  /// stored, so m *= m squares m.
  VUZODAR_HOST_DEVICE cumat2f& operator*=(const cumat2f& b) {
    *this = *this * b;
    return *this;
  }

  /// (0 + m(0,0) m(1,1)) - m(1,0) m(0,1); the leading zero makes a zero
  /// first product +0.
  VUZODAR_HOST_DEVICE float det() const { return detail::mat2::determinant(elem); }
  /// The transpose; this matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat2f transpose() const {
    cumat2f r;
    detail::column_major::transpose<2>(r.elem, elem);
    return r;
  }
  /// The adjugate divided by det(), or four copies of +inf when the
  /// determinant compares equal to 0 (a NaN determinant does not: NaN
  /// elements result). This matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat2f inverse() const {
    cumat2f r;
    detail::mat2::guarded_inverse(r.elem, elem);
    return r;
  }

 private:
  float elem[4];
};

static_assert(sizeof(cuvect2f) == 2 * sizeof(float) && std::is_standard_layout<cuvect2f>::value &&
                  std::is_trivially_copyable<cuvect2f>::value,
              "a cuvect2f is its two components");
static_assert(sizeof(cumat2f) == 4 * sizeof(float) && std::is_standard_layout<cumat2f>::value &&
                  std::is_trivially_copyable<cumat2f>::value,
              "a cumat2f is its four elements");

/// The vector with every component negated.
VUZODAR_HOST_DEVICE inline cuvect2f operator-(cuvect2f a) {
  cuvect2f r;
  detail::elementwise::negate<2>(r.comp, a.comp);
  return r;
}

/// The matrix with every element negated.
VUZODAR_HOST_DEVICE inline cumat2f operator-(const cumat2f& m) {
  cumat2f r;
  detail::elementwise::negate<4>(r.data(), m.data());
  return r;
}

/// Every component times s, the same bits as v * s.
VUZODAR_HOST_DEVICE inline cuvect2f operator*(const float& s, const cuvect2f& v) { return v * s; }

/// Every element times s, the same bits as m * s.
VUZODAR_HOST_DEVICE inline cumat2f operator*(const float& s, const cumat2f& m) { return m * s; }

/// a0 b0 + a1 b1, in float.
VUZODAR_HOST_DEVICE inline float cuvect2f_dot(const cuvect2f& a, const cuvect2f& b) {
  return detail::vector_functions::dot<2, float>(a, b);
}

/// a0 b1 - a1 b0, the out-of-plane component of the 3D cross product:
/// 1 for (1, 0) x (0, 1), -1 with the arguments swapped.
VUZODAR_HOST_DEVICE inline float cuvect2f_cross(const cuvect2f& a, const cuvect2f& b) {
  return a[0] * b[1] - a[1] * b[0];
}

/// The length sqrt(a0^2 + a1^2) in float, without rescaling.
VUZODAR_HOST_DEVICE inline float cuvect2f_norm(const cuvect2f& a) {
  return detail::vector_functions::norm<2, float>(a);
}

/// a divided by its norm; the zero vector if the norm is not greater than zero
/// (a zero vector or a NaN component).
VUZODAR_HOST_DEVICE inline cuvect2f cuvect2f_normalize(const cuvect2f& a) {
  return detail::vector_functions::normalize<2, float>(a);
}

/// The projection of a onto the direction of b, u dot(a, u) with u the
/// normalised b; the zero vector if b's norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect2f cuvect2f_proj(const cuvect2f& a, const cuvect2f& b) {
  return detail::vector_functions::project<2, float>(a, b);
}

/// The counterclockwise rotation by theta for cumat2f * cuvect2f: (0,0) = cos,
/// (1,0) = sin, (0,1) = -sin, (1,1) = cos, in single precision; theta = pi/2
/// maps (1, 0) to (0, 1) up to rounding. Its flat array is the one that
/// mat2f_rot_from_angle writes, which the row-major raw routines read as a
/// turn by -theta.
VUZODAR_HOST_DEVICE inline cumat2f cumat2f_rot_from_angle(const float& theta) {
  cumat2f r;
  detail::mat2::raw_rotation(theta, r.data());
  return r;
}

// Routines on a caller-owned array of four floats, read row-major: flat index
// 2r + c holds element (r, c), the opposite of cumat2f's storage.

/// dst[k] = src[k] for k = 0..3; no null check.
VUZODAR_HOST_DEVICE inline void mat2f_copy(float* dst, const float* src) { detail::mat2::raw_copy(dst, src); }

/// m becomes its inverse in place, the adjugate over m[0] m[3] - m[1] m[2].
/// No test of the determinant: a singular array gets the IEEE quotients
/// (infinities or NaN).
VUZODAR_HOST_DEVICE inline void mat2f_inverse(float* m) { detail::mat2::raw_inverse(m); }

/// out = {cos theta, sin theta, -sin theta, cos theta}. Read row-major this
/// is a turn by -theta (clockwise): mat2f_mult(out, v) with theta = pi/2 maps
/// (1, 0) to (0, -1), where cumat2f_rot_from_angle(theta) maps it to (0, 1).
VUZODAR_HOST_DEVICE inline void mat2f_rot_from_angle(float theta, float* out) {
  detail::mat2::raw_rotation(theta, out);
}

/// out = a * b, the row-major product; nothing is written when any pointer
/// is null. a and b are read first, so out may be a or b.
VUZODAR_HOST_DEVICE inline void mat2f_mult(float* a, float* b, float* out) {
  detail::mat2::raw_product(a, b, out);
}

/// m * v with m read row-major: (m[0] v0 + m[1] v1, m[2] v0 + m[3] v1); no
/// null check.
VUZODAR_HOST_DEVICE inline cuvect2f mat2f_mult(float* m, const cuvect2f& v) {
  return detail::mat2::raw_times_vector(m, v);
}

/// Self-test entry point of the 2D single-precision family (host only). The
/// family has nothing to report, so it does no work.
void test_cuvect2f_1();

}  // namespace vuzodar
