// The 2D double-precision family: the vector cuvect2, the column-major matrix
// cumat2, their free functions, and routines on caller-owned row-major arrays
// of four doubles. Operands are taken by value and there are no compound
// assignments; every member that leaves the object unchanged is const, and
// a scalar may stand on either side of *.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat2_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A 2-vector of doubles: components 0 and 1, contiguous, and nothing else.
struct cuvect2 {
  /// The zero vector.
  VUZODAR_HOST_DEVICE cuvect2() : comp{} {}
  /// The vector (x, y).
  VUZODAR_HOST_DEVICE cuvect2(double x, double y) : comp{x, y} {}

  /// Component 1 for i = 1; every other index, negative or above 1 included,
  /// selects component 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) { return comp[detail::elementwise::index_or_first<2>(i)]; }
  /// Component i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const double& operator[](int i) const {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }

  /// Component-wise sum.
  VUZODAR_HOST_DEVICE cuvect2 operator+(cuvect2 b) const {
    cuvect2 r;
    detail::elementwise::add<2>(r.comp, comp, b.comp);
    return r;
  }
  /// Component-wise difference.
  VUZODAR_HOST_DEVICE cuvect2 operator-(cuvect2 b) const {
    cuvect2 r;
    detail::elementwise::subtract<2>(r.comp, comp, b.comp);
    return r;
  }
  /// Every component times s.
  VUZODAR_HOST_DEVICE cuvect2 operator*(double s) const {
    cuvect2 r;
    detail::elementwise::multiply<2>(r.comp, comp, s);
    return r;
  }
  /// Every component divided by s (IEEE infinities or NaN for s = 0).
  VUZODAR_HOST_DEVICE cuvect2 operator/(double s) const {
    cuvect2 r;
    detail::elementwise::divide<2>(r.comp, comp, s);
    return r;
  }

  /// The vector with every component negated.
  friend VUZODAR_HOST_DEVICE cuvect2 operator-(cuvect2 a);

 private:
  double comp[2];
};

/// A 2x2 matrix of doubles: four elements column-major, element (r, c) at
/// flat index r + 2c (flat order (0,0), (1,0), (0,1), (1,1)), and nothing else.
/// It has no element constructor and no data().
struct cumat2 {
  /// The zero matrix.
  VUZODAR_HOST_DEVICE cumat2() : elem{} {}

  /// Flat element i for i in 0..3; flat element 0 for every other i.
  VUZODAR_HOST_DEVICE double& operator[](int i) { return elem[detail::elementwise::index_or_first<4>(i)]; }
  /// Flat element i, read-only, selected as by the non-const operator[].
  VUZODAR_HOST_DEVICE const double& operator[](int i) const {
    return elem[detail::elementwise::index_or_first<4>(i)];
  }
  /// Flat element r + 2c; a flat index outside 0..3 selects flat element 0.
  /// Row and column are not tested one by one: (2, 0) is flat element 2,
  /// which is element (0, 1).
  VUZODAR_HOST_DEVICE double& operator()(int r, int c) {
    return elem[detail::elementwise::index_or_first<4>(r + 2LL * c)];
  }
  /// Element (r, c), read-only, selected as by the non-const operator().
  VUZODAR_HOST_DEVICE const double& operator()(int r, int c) const {
    return elem[detail::elementwise::index_or_first<4>(r + 2LL * c)];
  }
  /// The same element as (*this)(r, c), with the same fallback.
  VUZODAR_HOST_DEVICE double& at(int r, int c) { return (*this)(r, c); }
  /// The same element as (*this)(r, c), read-only.
  VUZODAR_HOST_DEVICE const double& at(int r, int c) const { return (*this)(r, c); }

  /// Element-wise sum.
  VUZODAR_HOST_DEVICE cumat2 operator+(cumat2 b) const {
    cumat2 r;
    detail::elementwise::add<4>(r.elem, elem, b.elem);
    return r;
  }
  /// Element-wise difference.
  VUZODAR_HOST_DEVICE cumat2 operator-(cumat2 b) const {
    cumat2 r;
    detail::elementwise::subtract<4>(r.elem, elem, b.elem);
    return r;
  }
  /// Every element times s.
  VUZODAR_HOST_DEVICE cumat2 operator*(double s) const {
    cumat2 r;
    detail::elementwise::multiply<4>(r.elem, elem, s);
    return r;
  }
  /// Every element divided by s (IEEE infinities or NaN for s = 0).
  VUZODAR_HOST_DEVICE cumat2 operator/(double s) const {
    cumat2 r;
    detail::elementwise::divide<4>(r.elem, elem, s);
    return r;
  }
  /// Component i = m(i,0) v0 + m(i,1) v1.
  VUZODAR_HOST_DEVICE cuvect2 operator*(cuvect2 v) const {
    return detail::column_major::times_vector<2>(elem, v);
  }
  /// The product with this matrix on the left: C(i,j) = A(i,0) B(0,j) + A(i,1) B(1,j).
  VUZODAR_HOST_DEVICE cumat2 operator*(cumat2 b) const {
    cumat2 r;
    detail::column_major::product<2>(r.elem, elem, b.elem);
    return r;
  }

  /// (0 + m(0,0) m(1,1)) - m(1,0) m(0,1); the leading zero makes a zero
  /// first product +0.
  VUZODAR_HOST_DEVICE double det() const { return detail::mat2::determinant(elem); }
  /// The transpose; this matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat2 transpose() const {
    cumat2 r;
    detail::column_major::transpose<2>(r.elem, elem);
    return r;
  }
  /// The adjugate divided by det(), or four copies of +inf when the
  /// determinant compares equal to 0 (a NaN determinant does not: NaN
  /// elements result). This matrix is unchanged.
  VUZODAR_HOST_DEVICE cumat2 inverse() const {
    cumat2 r;
    detail::mat2::guarded_inverse(r.elem, elem);
    return r;
  }

  /// The matrix with every element negated.
  friend VUZODAR_HOST_DEVICE cumat2 operator-(cumat2 m);

 private:
  double elem[4];
};

static_assert(sizeof(cuvect2) == 2 * sizeof(double) && std::is_standard_layout<cuvect2>::value &&
                  std::is_trivially_copyable<cuvect2>::value,
              "a cuvect2 is its two components");
static_assert(sizeof(cumat2) == 4 * sizeof(double) && std::is_standard_layout<cumat2>::value &&
                  std::is_trivially_copyable<cumat2>::value,
              "a cumat2 is its four elements");

/// The vector with every component negated.
VUZODAR_HOST_DEVICE inline cuvect2 operator-(cuvect2 a) {
  cuvect2 r;
  detail::elementwise::negate<2>(r.comp, a.comp);
  return r;
}

/// The matrix with every element negated.
VUZODAR_HOST_DEVICE inline cumat2 operator-(cumat2 m) {
  cumat2 r;
  detail::elementwise::negate<4>(r.elem, m.elem);
  return r;
}

/// Every component times s, the same bits as v * s.
VUZODAR_HOST_DEVICE inline cuvect2 operator*(double s, cuvect2 v) { return v * s; }

/// Every element times s, the same bits as m * s.
VUZODAR_HOST_DEVICE inline cumat2 operator*(double s, cumat2 m) { return m * s; }

/// a0 b0 + a1 b1.
VUZODAR_HOST_DEVICE inline double cuvect2_dot(cuvect2 a, cuvect2 b) {
  return detail::vector_functions::dot<2, double>(a, b);
}

/// a0 b1 - a1 b0, the out-of-plane component of the 3D cross product:
/// 1 for (1, 0) x (0, 1), -1 with the arguments swapped.
VUZODAR_HOST_DEVICE inline double cuvect2_cross(cuvect2 a, cuvect2 b) { return a[0] * b[1] - a[1] * b[0]; }

/// The length sqrt(a0^2 + a1^2), without rescaling.
VUZODAR_HOST_DEVICE inline double cuvect2_norm(cuvect2 a) {
  return detail::vector_functions::norm<2, double>(a);
}

/// a divided by its norm; the zero vector if the norm is not greater than zero
/// (a zero vector or a NaN component).
VUZODAR_HOST_DEVICE inline cuvect2 cuvect2_normalize(cuvect2 a) {
  return detail::vector_functions::normalize<2, double>(a);
}

/// The projection of a onto the direction of b, u dot(a, u) with u the
/// normalised b; the zero vector if b's norm is not greater than zero.
VUZODAR_HOST_DEVICE inline cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) {
  return detail::vector_functions::project<2, double>(a, b);
}

// Routines on a caller-owned array of four doubles, read row-major: flat
// index 2r + c holds element (r, c), the opposite of cumat2's storage.

/// dst[k] = src[k] for k = 0..3; no null check.
VUZODAR_HOST_DEVICE inline void mat2_copy(double* dst, const double* src) {
  detail::mat2::raw_copy(dst, src);
}

/// m becomes its transpose in place (m[1] and m[2] exchanged).
VUZODAR_HOST_DEVICE inline void mat2_transpose(double* m) { detail::mat2::raw_transpose(m); }

/// m becomes its inverse in place, the adjugate over m[0] m[3] - m[1] m[2].
/// No test of the determinant: a singular array gets the IEEE quotients
/// (infinities or NaN).
VUZODAR_HOST_DEVICE inline void mat2_inverse(double* m) { detail::mat2::raw_inverse(m); }

/// out = {cos theta, sin theta, -sin theta, cos theta}. Read row-major this
/// is a turn by -theta (clockwise): mat2_mult(out, v) with theta = pi/2 maps
/// (1, 0) to (0, -1). Stored in a column-major matrix object, the same flat
/// array turns by +theta (see cumat2f_rot_from_angle).
VUZODAR_HOST_DEVICE inline void mat2_rot_from_angle(double theta, double* out) {
  detail::mat2::raw_rotation(theta, out);
}

/// out = a * b, the row-major product; nothing is written when any pointer
/// is null. a and b are read first, so out may be a or b.
VUZODAR_HOST_DEVICE inline void mat2_mult(double* a, double* b, double* out) {
  detail::mat2::raw_product(a, b, out);
}

/// m * v with m read row-major: (m[0] v0 + m[1] v1, m[2] v0 + m[3] v1); no
/// null check.
VUZODAR_HOST_DEVICE inline cuvect2 mat2_mult(double* m, cuvect2 v) {
  return detail::mat2::raw_times_vector(m, v);
}

/// Self-test entry point of the 2D double family (host only). The family has
/// nothing to report, so it does no work.
void test_cuvect2_1();

}  // namespace vuzodar
