// The 4D double-precision family: the vector cuvect4, the column-major matrix
// cumat4, the closed-form inverse minverse and the free vector functions.
// Operands are taken by value; there are no compound assignments, and only the
// vector's operator[] has a const overload.
#pragma once

#include <type_traits>

#include "rerirazi2/detail/column_major.hpp"
#include "rerirazi2/detail/elementwise.hpp"
#include "rerirazi2/detail/mat4_formulas.hpp"
#include "rerirazi2/detail/vector_functions.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

// Components 0 to 3, contiguous, and nothing else.
struct cuvect4 {
  VUZODAR_HOST_DEVICE cuvect4() : comp{} {}
  VUZODAR_HOST_DEVICE cuvect4(double x, double y, double z, double w) : comp{x, y, z, w} {}

  // Indices 1, 2 and 3 select their component; every other index component 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) {
    return comp[detail::elementwise::index_or_first<4>(i)];
  }
  VUZODAR_HOST_DEVICE const double& operator[](int i) const {
    return comp[detail::elementwise::index_or_first<4>(i)];
  }

  VUZODAR_HOST_DEVICE cuvect4 operator+(cuvect4 b) {
    cuvect4 r;
    detail::elementwise::add<4>(r.comp, comp, b.comp);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect4 operator-(cuvect4 b) {
    cuvect4 r;
    detail::elementwise::subtract<4>(r.comp, comp, b.comp);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect4 operator*(double s) {
    cuvect4 r;
    detail::elementwise::multiply<4>(r.comp, comp, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect4 operator/(double s) {
    cuvect4 r;
    detail::elementwise::divide<4>(r.comp, comp, s);
    return r;
  }

  friend VUZODAR_HOST_DEVICE cuvect4 operator-(cuvect4 a);

 private:
  double comp[4];
};

struct cumat4;
VUZODAR_HOST_DEVICE inline cumat4 minverse(cumat4 m);

// Sixteen elements in column-major order (element (r, c) at flat index
// r + 4c), and nothing else.
struct cumat4 {
  VUZODAR_HOST_DEVICE cumat4() : elem{} {}

  // Flat element i; an index outside 0..15 selects flat element 0.
  VUZODAR_HOST_DEVICE double& operator[](int i) {
    return elem[detail::elementwise::index_or_first<16>(i)];
  }
  // Flat element r + 4c; a flat index outside 0..15 selects flat element 0.
  // Row and column are not tested one by one: (4, 0) is flat element 4.
  VUZODAR_HOST_DEVICE double& operator()(int r, int c) {
    return elem[detail::elementwise::index_or_first<16>(r + 4LL * c)];
  }
  VUZODAR_HOST_DEVICE double& at(int r, int c) { return (*this)(r, c); }

  VUZODAR_HOST_DEVICE cumat4 operator+(cumat4 b) {
    cumat4 r;
    detail::elementwise::add<16>(r.elem, elem, b.elem);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat4 operator-(cumat4 b) {
    cumat4 r;
    detail::elementwise::subtract<16>(r.elem, elem, b.elem);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat4 operator*(double s) {
    cumat4 r;
    detail::elementwise::multiply<16>(r.elem, elem, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat4 operator/(double s) {
    cumat4 r;
    detail::elementwise::divide<16>(r.elem, elem, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect4 operator*(cuvect4 v) {
    return detail::column_major::times_vector<4>(elem, v);
  }
  VUZODAR_HOST_DEVICE cumat4 operator*(cumat4 b) {
    cumat4 r;
    detail::column_major::product<4>(r.elem, elem, b.elem);
    return r;
  }

  // The 24-term Leibniz expansion.
  VUZODAR_HOST_DEVICE double det() { return detail::mat4::determinant(elem); }
  VUZODAR_HOST_DEVICE cumat4 transpose() {
    cumat4 r;
    detail::column_major::transpose<4>(r.elem, elem);
    return r;
  }
  // minverse of a copy of the object.
  VUZODAR_HOST_DEVICE cumat4 inverse() { return minverse(*this); }

  friend VUZODAR_HOST_DEVICE cumat4 minverse(cumat4 m);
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

// The closed-form inverse: the adjugate divided by the determinant, one
// division per element, when d*d > 1e-30. Otherwise (|d| below about 1e-15,
// or d NaN) the zero matrix, even for an invertible matrix.
VUZODAR_HOST_DEVICE inline cumat4 minverse(cumat4 m) {
  cumat4 r;
  const double d = detail::mat4::determinant(m.elem);
  if (d * d > 1e-30) detail::mat4::adjugate_over(r.elem, m.elem, d);
  return r;
}

VUZODAR_HOST_DEVICE inline cuvect4 operator-(cuvect4 a) {
  cuvect4 r;
  detail::elementwise::negate<4>(r.comp, a.comp);
  return r;
}

VUZODAR_HOST_DEVICE inline cumat4 operator-(cumat4 m) {
  cumat4 r;
  detail::elementwise::negate<16>(r.elem, m.elem);
  return r;
}

// a[0]*b[0] + a[1]*b[1] + a[2]*b[2] + a[3]*b[3], summed in that order.
VUZODAR_HOST_DEVICE inline double cuvect4_dot(cuvect4 a, cuvect4 b) {
  return detail::vector_functions::dot<4, double>(a, b);
}

VUZODAR_HOST_DEVICE inline double cuvect4_norm(cuvect4 a) {
  return detail::vector_functions::norm<4, double>(a);
}

VUZODAR_HOST_DEVICE inline cuvect4 cuvect4_normalize(cuvect4 a) {
  return detail::vector_functions::normalize<4, double>(a);
}

VUZODAR_HOST_DEVICE inline cuvect4 cuvect4_proj(cuvect4 a, cuvect4 b) {
  return detail::vector_functions::project<4, double>(a, b);
}

}  // namespace vuzodar
