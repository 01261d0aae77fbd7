// The 4D single-precision family: the vector cuvect4f, the column-major
// matrix cumat4f and the free vector functions. Unlike the double family,
// members take their operands by reference to const, the types have compound
// assignments, the matrix has element and pointer constructors, and its
// inverse has its own guard and scaling. The free vector functions take their
// vectors by value.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat4_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A 4-vector of floats: components 0 to 3, contiguous, and nothing else.
struct cuvect4f {
  /// The zero vector.
  VUZODAR_HOST_DEVICE cuvect4f() : comp{} {}
  /// The vector (x, y, z, w).
  VUZODAR_HOST_DEVICE cuvect4f(const float& x, const float& y, const float& z, const float& w)
      : comp{x, y, z, w} {}

  /// Component i for i = 1, 2 or 3; every other index, negative or above 3
  /// included, selects component 0.
  VUZODAR_HOST_DEVICE float& operator[](const int& i) {
    return comp[detail::elementwise::index_or_first<4>(i)];
  }
  /// Component i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const float& operator[](const int& i) const {
    return comp[detail::elementwise::index_or_first<4>(i)];
  }

  /// Component-wise sum.
  VUZODAR_HOST_DEVICE cuvect4f operator+(const cuvect4f& b) const {
    cuvect4f r;
    detail::elementwise::add<4>(r.comp, comp, b.comp);
    return r;
  }
  /// Component-wise difference.
  VUZODAR_HOST_DEVICE cuvect4f operator-(const cuvect4f& b) const {
    cuvect4f r;
    detail::elementwise::subtract<4>(r.comp, comp, b.comp);
    return r;
  }
  /// Every component times s.
  VUZODAR_HOST_DEVICE cuvect4f operator*(const float& s) const {
    cuvect4f r;
    detail::elementwise::multiply<4>(r.comp, comp, s);
    return r;
  }
  /// Every component divided by s.
  VUZODAR_HOST_DEVICE cuvect4f operator/(const float& s) const {
    cuvect4f r;
    detail::elementwise::divide<4>(r.comp, comp, s);
    return r;
  }

  /// Adds b component-wise.
  VUZODAR_HOST_DEVICE cuvect4f& operator+=(const cuvect4f& b) {
    detail::elementwise::add<4>(comp, comp, b.comp);
    return *this;
  }
  /// Subtracts b component-wise.
  VUZODAR_HOST_DEVICE cuvect4f& operator-=(const cuvect4f& b) {
    detail::elementwise::subtract<4>(comp, comp, b.comp);
    return *this;
  }
  /// Multiplies every component by s.
  VUZODAR_HOST_DEVICE cuvect4f& operator*=(const float& s) {
    detail::elementwise::multiply<4>(comp, comp, s);
    return *this;
  }
  /// Divides every component by s (a true division of each).
  VUZODAR_HOST_DEVICE cuvect4f& operator/=(const float& s) {
    detail::elementwise::divide<4>(comp, comp, s);
    return *this;
  }

  /// The vector with every component negated.
  friend VUZODAR_HOST_DEVICE cuvect4f operator-(const cuvect4f& a);

 private:
  float comp[4];
};

/// A 4x4 matrix of floats: sixteen elements in column-major order (element
/// (r, c) at flat index r + 4c), and nothing else.
struct cumat4f {
  /// The zero matrix.
  VUZODAR_HOST_DEVICE cumat4f() : elem{} {}
  /// The elements row by row: argument aRC becomes element (R, C), a12 element (1, 2) for one.
  VUZODAR_HOST_DEVICE cumat4f(const float& a00, const float& a01, const float& a02, const float& a03,
                              const float& a10, const float& a11, const float& a12, const float& a13,
                              const float& a20, const float& a21, const float& a22, const float& a23,
                              const float& a30, const float& a31, const float& a32, const float& a33)
      : elem{a00, a10, a20, a30, a01, a11, a21, a31, a02, a12, a22, a32, a03, a13, a23, a33} {}
  /// p[0..15] taken as the flat array, unchanged (column-major). p is not
  /// tested.
  VUZODAR_HOST_DEVICE cumat4f(const float* p)
      : elem{p[0], p[1], p[2],  p[3],  p[4],  p[5],  p[6],  p[7],
             p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]} {}

  /// Flat element i; an index outside 0..15 selects flat element 0.
  VUZODAR_HOST_DEVICE float& operator[](const int& i) {
    return elem[detail::elementwise::index_or_first<16>(i)];
  }
  /// Flat element i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const float& operator[](const int& i) const {
    return elem[detail::elementwise::index_or_first<16>(i)];
  }
  /// Element (r, c), flat element k = r + 4c, handled as by operator[]: only
  /// k is tested, so (4, 0) is flat element 4, element (0, 1).
  VUZODAR_HOST_DEVICE float& operator()(const int& r, const int& c) {
    return elem[detail::elementwise::index_or_first<16>(r + 4LL * c)];
  }
  /// Element (r, c), read-only, selected as by the non-const operator().
  VUZODAR_HOST_DEVICE const float& operator()(const int& r, const int& c) const {
    return elem[detail::elementwise::index_or_first<16>(r + 4LL * c)];
  }
  /// The same as operator()(r, c).
  VUZODAR_HOST_DEVICE float& at(const int& r, const int& c) { return (*this)(r, c); }
  /// The same as operator()(r, c) const.
  VUZODAR_HOST_DEVICE const float& at(const int& r, const int& c) const { return (*this)(r, c); }

  /// Element-wise sum.
  VUZODAR_HOST_DEVICE cumat4f operator+(const cumat4f& b) const {
    cumat4f r;
    detail::elementwise::add<16>(r.elem, elem, b.elem);
    return r;
  }
  /// Element-wise difference.
  VUZODAR_HOST_DEVICE cumat4f operator-(const cumat4f& b) const {
    cumat4f r;
    detail::elementwise::subtract<16>(r.elem, elem, b.elem);
    return r;
  }
  /// Every element times s.
  VUZODAR_HOST_DEVICE cumat4f operator*(const float& s) const {
    cumat4f r;
    detail::elementwise::multiply<16>(r.elem, elem, s);
    return r;
  }
  /// Every element divided by s; operator/= multiplies by a reciprocal
  /// instead.
  VUZODAR_HOST_DEVICE cumat4f operator/(const float& s) const {
    cumat4f r;
    detail::elementwise::divide<16>(r.elem, elem, s);
    return r;
  }
  /// The product with the column vector v: component i is the sum over j of
  /// M(i, j) v[j].
  VUZODAR_HOST_DEVICE cuvect4f operator*(const cuvect4f& v) const {
    return detail::column_major::times_vector<4>(elem, v);
  }
  /// The matrix product (this matrix) times b.
  VUZODAR_HOST_DEVICE cumat4f operator*(const cumat4f& b) const {
    cumat4f r;
    detail::column_major::product<4>(r.elem, elem, b.elem);
    return r;
  }

  /// Adds b element-wise.
  VUZODAR_HOST_DEVICE cumat4f& operator+=(const cumat4f& b) {
    detail::elementwise::add<16>(elem, elem, b.elem);
    return *this;
  }
  /// Subtracts b element-wise.
  VUZODAR_HOST_DEVICE cumat4f& operator-=(const cumat4f& b) {
    detail::elementwise::subtract<16>(elem, elem, b.elem);
    return *this;
  }
  /// Multiplies every element by s.
  VUZODAR_HOST_DEVICE cumat4f& operator*=(const float& s) {
    detail::elementwise::multiply<16>(elem, elem, s);
    return *this;
  }
  /// Multiplies every element by one reciprocal 1/s, taken in single
  /// precision; the result can differ in the last bit from operator/.
  VUZODAR_HOST_DEVICE cumat4f& operator/=(const float& s) {
    detail::elementwise::multiply<16>(elem, elem, 1.0f / s);
    return *this;
  }
  /// This matrix becomes (this matrix) times b, formed in a temporary first,
  /// so m *= m squares m.
  VUZODAR_HOST_DEVICE cumat4f& operator*=(const cumat4f& b) {
    *this = *this * b;
    return *this;
  }

  /// The determinant: the signed sum of the 24 Leibniz terms
  /// M(0,a) M(1,b) M(2,c) M(3,d), each a product of four elements.
  VUZODAR_HOST_DEVICE float det() const { return detail::mat4::determinant(elem); }
  /// The transposed matrix.
  VUZODAR_HOST_DEVICE cumat4f transpose() const {
    cumat4f r;
    detail::column_major::transpose<4>(r.elem, elem);
    return r;
  }
  /// The closed-form inverse: element (i, j) is the cofactor C(j, i) times
  /// one reciprocal 1/d of the determinant d = det(), when d, widened to
  /// double, lies outside [-1e-7, 1e-7]; otherwise (also for a NaN d)
  /// sixteen +inf. The same loop-free sequence of operations for every
  /// matrix, in the same order on the host and on the device (where fused
  /// multiply-adds can change the last bits).
  VUZODAR_HOST_DEVICE cumat4f inverse() const {
    cumat4f r;
    const float d = det();
    const double wide = d;
    detail::mat4::adjugate_times_or_infinity(r.elem, elem, 1.0f / d, wide > 1e-7 || wide < -1e-7, finf);
    return r;
  }

  /// The matrix with every element negated.
  friend VUZODAR_HOST_DEVICE cumat4f operator-(const cumat4f& m);

 private:
  float elem[16];
};

static_assert(sizeof(cuvect4f) == 4 * sizeof(float) && std::is_standard_layout<cuvect4f>::value &&
                  std::is_trivially_copyable<cuvect4f>::value,
              "a cuvect4f is its four components");
static_assert(sizeof(cumat4f) == 16 * sizeof(float) && std::is_standard_layout<cumat4f>::value &&
                  std::is_trivially_copyable<cumat4f>::value,
              "a cumat4f is its sixteen elements");

/// The vector with every component of a negated.
VUZODAR_HOST_DEVICE inline cuvect4f operator-(const cuvect4f& a) {
  cuvect4f r;
  detail::elementwise::negate<4>(r.comp, a.comp);
  return r;
}

/// The matrix with every element of m negated.
VUZODAR_HOST_DEVICE inline cumat4f operator-(const cumat4f& m) {
  cumat4f r;
  detail::elementwise::negate<16>(r.elem, m.elem);
  return r;
}

/// Every component times s, the same bits as v * s.
VUZODAR_HOST_DEVICE inline cuvect4f operator*(const float& s, const cuvect4f& v) { return v * s; }

/// Every element times s, the same bits as m * s.
VUZODAR_HOST_DEVICE inline cumat4f operator*(const float& s, const cumat4f& m) { return m * s; }

/// The dot product a[0]*b[0] + a[1]*b[1] + a[2]*b[2] + a[3]*b[3], summed in
/// that order, in single precision.
VUZODAR_HOST_DEVICE inline float cuvect4f_dot(cuvect4f a, cuvect4f b) {
  return detail::vector_functions::dot<4, float>(a, b);
}

/// The length of a, the square root of its dot product with itself.
VUZODAR_HOST_DEVICE inline float cuvect4f_norm(cuvect4f a) {
  return detail::vector_functions::norm<4, float>(a);
}

/// a divided by its length when that is above 0; otherwise (also when it is
/// NaN) the zero vector.
VUZODAR_HOST_DEVICE inline cuvect4f cuvect4f_normalize(cuvect4f a) {
  return detail::vector_functions::normalize<4, float>(a);
}

/// The projection of a onto the direction of b: u dot(a, u) with u the
/// normalized b; the zero vector when b is zero.
VUZODAR_HOST_DEVICE inline cuvect4f cuvect4f_proj(cuvect4f a, cuvect4f b) {
  return detail::vector_functions::project<4, float>(a, b);
}

}  // namespace vuzodar
