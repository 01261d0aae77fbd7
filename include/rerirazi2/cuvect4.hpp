// The 4D double-precision family: the vector cuvect4, the column-major matrix
// cumat4, the closed-form inverse minverse and the free vector functions.
// Operands are taken by value and there are no compound assignments; every
// member that leaves the object unchanged is const, and a scalar may stand on
// either side of *.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat4_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A 4-vector of doubles: components 0 to 3, contiguous, and nothing else.
struct cuvect4 {
  /// The zero vector.
  VUZODAR_HOST_DEVICE cuvect4() : comp{} {}
  /// The vector (x, y, z, w).
  VUZODAR_HOST_DEVICE cuvect4(double x, double y, double z, double w) : comp{x, y, z, w} {}

  /// Component i for i = 1, 2 or 3; every other index, negative or above 3
  /// included, selects component 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) { return comp[detail::elementwise::index_or_first<4>(i)]; }
  /// Component i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const double& operator[](int i) const {
    return comp[detail::elementwise::index_or_first<4>(i)];
  }

  /// Component-wise sum.
  VUZODAR_HOST_DEVICE cuvect4 operator+(cuvect4 b) const {
    cuvect4 r;
    detail::elementwise::add<4>(r.comp, comp, b.comp);
    return r;
  }
  /// Component-wise difference.
  VUZODAR_HOST_DEVICE cuvect4 operator-(cuvect4 b) const {
    cuvect4 r;
    detail::elementwise::subtract<4>(r.comp, comp, b.comp);
    return r;
  }
  /// Every component times s.
  VUZODAR_HOST_DEVICE cuvect4 operator*(double s) const {
    cuvect4 r;
    detail::elementwise::multiply<4>(r.comp, comp, s);
    return r;
  }
  /// Every component divided by s.
  VUZODAR_HOST_DEVICE cuvect4 operator/(double s) const {
    cuvect4 r;
    detail::elementwise::divide<4>(r.comp, comp, s);
    return r;
  }

  /// The vector with every component negated.
  friend VUZODAR_HOST_DEVICE cuvect4 operator-(cuvect4 a);

 private:
  double comp[4];
};

struct cumat4;
VUZODAR_HOST_DEVICE inline cumat4 minverse(cumat4 m);

/// A 4x4 matrix of doubles: sixteen elements in column-major order (element
/// (r, c) at flat index r + 4c), and nothing else.
struct cumat4 {
  /// The zero matrix.
  VUZODAR_HOST_DEVICE cumat4() : elem{} {}

  /// Flat element i; an index outside 0..15 selects flat element 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) { return elem[detail::elementwise::index_or_first<16>(i)]; }
  /// Flat element i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const double& operator[](int i) const {
    return elem[detail::elementwise::index_or_first<16>(i)];
  }
  /// Element (r, c), flat element r + 4c; a flat index outside 0..15
  /// selects flat element 0. Row and column are not tested one by one:
  /// (4, 0) is flat element 4, element (0, 1).
  VUZODAR_HOST_DEVICE double& operator()(int r, int c) {
    return elem[detail::elementwise::index_or_first<16>(r + 4LL * c)];
  }
  /// Element (r, c), read-only, selected as by the non-const operator().
  VUZODAR_HOST_DEVICE const double& operator()(int r, int c) const {
    return elem[detail::elementwise::index_or_first<16>(r + 4LL * c)];
  }
  /// The same as operator()(r, c).
  VUZODAR_HOST_DEVICE double& at(int r, int c) { return (*this)(r, c); }
  /// The same as operator()(r, c) const.
  VUZODAR_HOST_DEVICE const double& at(int r, int c) const { return (*this)(r, c); }

  /// Element-wise sum.
  VUZODAR_HOST_DEVICE cumat4 operator+(cumat4 b) const {
    cumat4 r;
    detail::elementwise::add<16>(r.elem, elem, b.elem);
    return r;
  }
  /// Element-wise difference.
  VUZODAR_HOST_DEVICE cumat4 operator-(cumat4 b) const {
    cumat4 r;
    detail::elementwise::subtract<16>(r.elem, elem, b.elem);
    return r;
  }
  /// Every element times s.
  VUZODAR_HOST_DEVICE cumat4 operator*(double s) const {
    cumat4 r;
    detail::elementwise::multiply<16>(r.elem, elem, s);
    return r;
  }
  /// Every element divided by s.
  VUZODAR_HOST_DEVICE cumat4 operator/(double s) const {
    cumat4 r;
    detail::elementwise::divide<16>(r.elem, elem, s);
    return r;
  }
  /// The product with the column vector v: component i is the sum over j of
  /// M(i, j) v[j].
  VUZODAR_HOST_DEVICE cuvect4 operator*(cuvect4 v) const {
    return detail::column_major::times_vector<4>(elem, v);
  }
  /// The matrix product (this matrix) times b.
  VUZODAR_HOST_DEVICE cumat4 operator*(cumat4 b) const {
    cumat4 r;
    detail::column_major::product<4>(r.elem, elem, b.elem);
    return r;
  }

  /// The determinant: the signed sum of the 24 Leibniz terms
  /// M(0,a) M(1,b) M(2,c) M(3,d), each a product of four elements.
  VUZODAR_HOST_DEVICE double det() const { return detail::mat4::determinant(elem); }
  /// The transposed matrix.
  VUZODAR_HOST_DEVICE cumat4 transpose() const {
    cumat4 r;
    detail::column_major::transpose<4>(r.elem, elem);
    return r;
  }
  /// minverse() of a copy of this matrix.
  VUZODAR_HOST_DEVICE cumat4 inverse() const { return minverse(*this); }

  /// The closed-form inverse, or the zero matrix.
  friend VUZODAR_HOST_DEVICE cumat4 minverse(cumat4 m);
  /// The matrix with every element negated.
  friend VUZODAR_HOST_DEVICE cumat4 operator-(cumat4 m);

 private:
  double elem[16];
};

static_assert(sizeof(cuvect4) == 4 * sizeof(double) && std::is_standard_layout<cuvect4>::value &&
                  std::is_trivially_copyable<cuvect4>::value,
              "a cuvect4 is its four components");
static_assert(sizeof(cumat4) == 16 * sizeof(double) && std::is_standard_layout<cumat4>::value &&
                  std::is_trivially_copyable<cumat4>::value,
              "a cumat4 is its sixteen elements");

/// The closed-form inverse of m: element (i, j) is the cofactor C(j, i)
/// divided by the determinant d, one division per element, when d*d > 1e-30.
/// Otherwise (|d| up to about 1e-15, or d NaN) the zero matrix, even for an
/// invertible matrix. The same loop-free sequence of operations for every m,
/// in the same order on the host and on the device (where fused
/// multiply-adds can change the last bits).
VUZODAR_HOST_DEVICE inline cumat4 minverse(cumat4 m) {
  cumat4 r;
  const double d = detail::mat4::determinant(m.elem);
  detail::mat4::adjugate_over_or_zero(r.elem, m.elem, d, d * d > 1e-30);
  return r;
}

/// The vector with every component of a negated.
VUZODAR_HOST_DEVICE inline cuvect4 operator-(cuvect4 a) {
  cuvect4 r;
  detail::elementwise::negate<4>(r.comp, a.comp);
  return r;
}

/// The matrix with every element of m negated.
VUZODAR_HOST_DEVICE inline cumat4 operator-(cumat4 m) {
  cumat4 r;
  detail::elementwise::negate<16>(r.elem, m.elem);
  return r;
}

/// Every component times s, the same bits as v * s.
VUZODAR_HOST_DEVICE inline cuvect4 operator*(double s, cuvect4 v) { return v * s; }

/// Every element times s, the same bits as m * s.
VUZODAR_HOST_DEVICE inline cumat4 operator*(double s, cumat4 m) { return m * s; }

/// The dot product a[0]*b[0] + a[1]*b[1] + a[2]*b[2] + a[3]*b[3], summed in
/// that order.
VUZODAR_HOST_DEVICE inline double cuvect4_dot(cuvect4 a, cuvect4 b) {
  return detail::vector_functions::dot<4, double>(a, b);
}

/// The length of a, the square root of its dot product with itself.
VUZODAR_HOST_DEVICE inline double cuvect4_norm(cuvect4 a) {
  return detail::vector_functions::norm<4, double>(a);
}

/// a divided by its length when that is above 0; otherwise (also when it is
/// NaN) the zero vector.
VUZODAR_HOST_DEVICE inline cuvect4 cuvect4_normalize(cuvect4 a) {
  return detail::vector_functions::normalize<4, double>(a);
}

/// The projection of a onto the direction of b: u dot(a, u) with u the
/// normalized b; the zero vector when b is zero.
VUZODAR_HOST_DEVICE inline cuvect4 cuvect4_proj(cuvect4 a, cuvect4 b) {
  return detail::vector_functions::project<4, double>(a, b);
}

}  // namespace vuzodar
