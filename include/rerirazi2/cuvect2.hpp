// The 2D double-precision family: the vector cuvect2, the column-major matrix
// cumat2, their free functions, and routines on caller-owned row-major arrays
// of four doubles. Operands are taken by value; there are no compound
// assignments, and only the vector's operator[] has a const overload.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat2_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

// Components 0 and 1, contiguous, and nothing else.
struct cuvect2 {
  VUZODAR_HOST_DEVICE cuvect2() : comp{} {}
  VUZODAR_HOST_DEVICE cuvect2(double x, double y) : comp{x, y} {}

  // Index 1 selects component 1; every other index selects component 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }
  VUZODAR_HOST_DEVICE const double& operator[](int i) const {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }

  VUZODAR_HOST_DEVICE cuvect2 operator+(cuvect2 b) {
    cuvect2 r;
    detail::elementwise::add<2>(r.comp, comp, b.comp);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2 operator-(cuvect2 b) {
    cuvect2 r;
    detail::elementwise::subtract<2>(r.comp, comp, b.comp);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2 operator*(double s) {
    cuvect2 r;
    detail::elementwise::multiply<2>(r.comp, comp, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2 operator/(double s) {
    cuvect2 r;
    detail::elementwise::divide<2>(r.comp, comp, s);
    return r;
  }

  friend VUZODAR_HOST_DEVICE cuvect2 operator-(cuvect2 a);

 private:
  double comp[2];
};

// Elements in column-major order, (0,0), (1,0), (0,1), (1,1), and nothing else.
struct cumat2 {
  VUZODAR_HOST_DEVICE cumat2() : elem{} {}

  // Flat element i; an index outside 0..3 selects flat element 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) {
    return elem[detail::elementwise::index_or_first<4>(i)];
  }
  // Flat element r + 2c; a flat index outside 0..3 selects flat element 0.
  // Row and column are not tested one by one: (2, 0) is flat element 2.
  VUZODAR_HOST_DEVICE double& operator()(int r, int c) {
    return elem[detail::elementwise::index_or_first<4>(r + 2LL * c)];
  }
  VUZODAR_HOST_DEVICE double& at(int r, int c) { return (*this)(r, c); }

  VUZODAR_HOST_DEVICE cumat2 operator+(cumat2 b) {
    cumat2 r;
    detail::elementwise::add<4>(r.elem, elem, b.elem);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat2 operator-(cumat2 b) {
    cumat2 r;
    detail::elementwise::subtract<4>(r.elem, elem, b.elem);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat2 operator*(double s) {
    cumat2 r;
    detail::elementwise::multiply<4>(r.elem, elem, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat2 operator/(double s) {
    cumat2 r;
    detail::elementwise::divide<4>(r.elem, elem, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2 operator*(cuvect2 v) {
    return detail::column_major::times_vector<2>(elem, v);
  }
  VUZODAR_HOST_DEVICE cumat2 operator*(cumat2 b) {
    cumat2 r;
    detail::column_major::product<2>(r.elem, elem, b.elem);
    return r;
  }

  VUZODAR_HOST_DEVICE double det() { return detail::mat2::determinant(elem); }
  VUZODAR_HOST_DEVICE cumat2 transpose() {
    cumat2 r;
    detail::column_major::transpose<2>(r.elem, elem);
    return r;
  }
  // The inverse, or four copies of +inf when the determinant is exactly 0.
  VUZODAR_HOST_DEVICE cumat2 inverse() {
    cumat2 r;
    detail::mat2::guarded_inverse(r.elem, elem);
    return r;
  }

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

VUZODAR_HOST_DEVICE inline cuvect2 operator-(cuvect2 a) {
  cuvect2 r;
  detail::elementwise::negate<2>(r.comp, a.comp);
  return r;
}

VUZODAR_HOST_DEVICE inline cumat2 operator-(cumat2 m) {
  cumat2 r;
  detail::elementwise::negate<4>(r.elem, m.elem);
  return r;
}

VUZODAR_HOST_DEVICE inline double cuvect2_dot(cuvect2 a, cuvect2 b) {
  return detail::vector_functions::dot<2, double>(a, b);
}

// a[0]*b[1] - a[1]*b[0], the out-of-plane component of the 3D cross product.
VUZODAR_HOST_DEVICE inline double cuvect2_cross(cuvect2 a, cuvect2 b) {
  return a[0] * b[1] - a[1] * b[0];
}

VUZODAR_HOST_DEVICE inline double cuvect2_norm(cuvect2 a) {
  return detail::vector_functions::norm<2, double>(a);
}

VUZODAR_HOST_DEVICE inline cuvect2 cuvect2_normalize(cuvect2 a) {
  return detail::vector_functions::normalize<2, double>(a);
}

VUZODAR_HOST_DEVICE inline cuvect2 cuvect2_proj(cuvect2 a, cuvect2 b) {
  return detail::vector_functions::project<2, double>(a, b);
}

// Routines on a caller-owned array of four doubles, read row-major: flat
// index 2r + c holds element (r, c), the opposite of cumat2's storage.

// No null check.
VUZODAR_HOST_DEVICE inline void mat2_copy(double* dst, const double* src) {
  detail::mat2::raw_copy(dst, src);
}

VUZODAR_HOST_DEVICE inline void mat2_transpose(double* m) { detail::mat2::raw_transpose(m); }

// No test of the determinant: a singular array gets the IEEE quotients.
VUZODAR_HOST_DEVICE inline void mat2_inverse(double* m) { detail::mat2::raw_inverse(m); }

// out = {cos, sin, -sin, cos}, which mat2_mult turns into a rotation by -theta.
VUZODAR_HOST_DEVICE inline void mat2_rot_from_angle(double theta, double* out) {
  detail::mat2::raw_rotation(theta, out);
}

// out = a * b; nothing is written when any pointer is null. out may be a or b.
VUZODAR_HOST_DEVICE inline void mat2_mult(double* a, double* b, double* out) {
  detail::mat2::raw_product(a, b, out);
}

// m * v, no null check.
VUZODAR_HOST_DEVICE inline cuvect2 mat2_mult(double* m, cuvect2 v) {
  return detail::mat2::raw_times_vector(m, v);
}

// Self-test entry point of the 2D double family (host only). The family has
// nothing to report, so it does no work.
void test_cuvect2_1();

}  // namespace vuzodar
