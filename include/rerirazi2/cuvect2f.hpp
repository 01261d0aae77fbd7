// The 2D single-precision family: the vector cuvect2f, the column-major matrix
// cumat2f, their free functions, the rotation builder, and routines on
// caller-owned row-major arrays of four floats. Unlike the double family,
// operands are taken by reference to const, the types have compound
// assignments and const accessors, and the matrix has element and pointer
// constructors and data().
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
struct cuvect2f {
  VUZODAR_HOST_DEVICE cuvect2f() : comp{} {}
  VUZODAR_HOST_DEVICE cuvect2f(const float& x, const float& y) : comp{x, y} {}

  // Index 1 selects component 1; every other index selects component 0.
  VUZODAR_HOST_DEVICE float& operator[](const int& i) {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }
  VUZODAR_HOST_DEVICE const float& operator[](const int& i) const {
    return comp[detail::elementwise::index_or_first<2>(i)];
  }

  VUZODAR_HOST_DEVICE cuvect2f operator+(const cuvect2f& b) {
    cuvect2f r;
    detail::elementwise::add<2>(r.comp, comp, b.comp);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2f operator-(const cuvect2f& b) {
    cuvect2f r;
    detail::elementwise::subtract<2>(r.comp, comp, b.comp);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2f operator*(const float& s) {
    cuvect2f r;
    detail::elementwise::multiply<2>(r.comp, comp, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2f operator/(const float& s) {
    cuvect2f r;
    detail::elementwise::divide<2>(r.comp, comp, s);
    return r;
  }

  VUZODAR_HOST_DEVICE cuvect2f& operator+=(const cuvect2f& b) {
    detail::elementwise::add<2>(comp, comp, b.comp);
    return *this;
  }
  VUZODAR_HOST_DEVICE cuvect2f& operator-=(const cuvect2f& b) {
    detail::elementwise::subtract<2>(comp, comp, b.comp);
    return *this;
  }
  VUZODAR_HOST_DEVICE cuvect2f& operator*=(const float& s) {
    detail::elementwise::multiply<2>(comp, comp, s);
    return *this;
  }
  VUZODAR_HOST_DEVICE cuvect2f& operator/=(const float& s) {
    detail::elementwise::divide<2>(comp, comp, s);
    return *this;
  }

  friend VUZODAR_HOST_DEVICE cuvect2f operator-(cuvect2f a);

 private:
  float comp[2];
};

// Elements in column-major order, (0,0), (1,0), (0,1), (1,1), and nothing else.
struct cumat2f {
  VUZODAR_HOST_DEVICE cumat2f() : elem{} {}
  // Elements row by row: (0,0) = a, (0,1) = b, (1,0) = c, (1,1) = d; stored
  // flat as a, c, b, d.
  VUZODAR_HOST_DEVICE cumat2f(const float& a, const float& b, const float& c, const float& d)
      : elem{a, c, b, d} {}
  // p[0..3] taken as the flat array, unchanged (column-major). p is not tested.
  VUZODAR_HOST_DEVICE cumat2f(const float* p) : elem{p[0], p[1], p[2], p[3]} {}

  VUZODAR_HOST_DEVICE float* data() { return elem; }
  VUZODAR_HOST_DEVICE const float* data() const { return elem; }

  // Flat element i; an index outside 0..3 selects flat element 0.
  VUZODAR_HOST_DEVICE float& operator[](const int& i) {
    return elem[detail::elementwise::index_or_first<4>(i)];
  }
  VUZODAR_HOST_DEVICE const float& operator[](const int& i) const {
    return elem[detail::elementwise::index_or_first<4>(i)];
  }
  // Element (r, c); if r or c is not 0 or 1, flat element 0.
  VUZODAR_HOST_DEVICE float& operator()(const int& r, const int& c) {
    return elem[detail::elementwise::element_or_first<2>(r, c)];
  }
  VUZODAR_HOST_DEVICE const float& operator()(const int& r, const int& c) const {
    return elem[detail::elementwise::element_or_first<2>(r, c)];
  }
  VUZODAR_HOST_DEVICE float& at(const int& r, const int& c) { return (*this)(r, c); }
  VUZODAR_HOST_DEVICE const float& at(const int& r, const int& c) const { return (*this)(r, c); }

  VUZODAR_HOST_DEVICE cumat2f operator+(const cumat2f& b) {
    cumat2f r;
    detail::elementwise::add<4>(r.elem, elem, b.elem);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat2f operator-(const cumat2f& b) {
    cumat2f r;
    detail::elementwise::subtract<4>(r.elem, elem, b.elem);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat2f operator*(const float& s) {
    cumat2f r;
    detail::elementwise::multiply<4>(r.elem, elem, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cumat2f operator/(const float& s) {
    cumat2f r;
    detail::elementwise::divide<4>(r.elem, elem, s);
    return r;
  }
  VUZODAR_HOST_DEVICE cuvect2f operator*(const cuvect2f& v) {
    return detail::column_major::times_vector<2>(elem, v);
  }
  VUZODAR_HOST_DEVICE cumat2f operator*(const cumat2f& b) {
    cumat2f r;
    detail::column_major::product<2>(r.elem, elem, b.elem);
    return r;
  }

  VUZODAR_HOST_DEVICE cumat2f& operator+=(const cumat2f& b) {
    detail::elementwise::add<4>(elem, elem, b.elem);
    return *this;
  }
  VUZODAR_HOST_DEVICE cumat2f& operator-=(const cumat2f& b) {
    detail::elementwise::subtract<4>(elem, elem, b.elem);
    return *this;
  }
  VUZODAR_HOST_DEVICE cumat2f& operator*=(const float& s) {
    detail::elementwise::multiply<4>(elem, elem, s);
    return *this;
  }
  VUZODAR_HOST_DEVICE cumat2f& operator/=(const float& s) {
    detail::elementwise::divide<4>(elem, elem, s);
    return *this;
  }
  // The object becomes (object * b); the product is complete before it is
  // stored, so m *= m squares m.
  VUZODAR_HOST_DEVICE cumat2f& operator*=(const cumat2f& b) {
    *this = *this * b;
    return *this;
  }

  VUZODAR_HOST_DEVICE float det() { return detail::mat2::determinant(elem); }
  VUZODAR_HOST_DEVICE cumat2f transpose() {
    cumat2f r;
    detail::column_major::transpose<2>(r.elem, elem);
    return r;
  }
  // The inverse, or four copies of +inf when the determinant is exactly 0.
  VUZODAR_HOST_DEVICE cumat2f inverse() {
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

VUZODAR_HOST_DEVICE inline cuvect2f operator-(cuvect2f a) {
  cuvect2f r;
  detail::elementwise::negate<2>(r.comp, a.comp);
  return r;
}

VUZODAR_HOST_DEVICE inline cumat2f operator-(const cumat2f& m) {
  cumat2f r;
  detail::elementwise::negate<4>(r.data(), m.data());
  return r;
}

VUZODAR_HOST_DEVICE inline float cuvect2f_dot(const cuvect2f& a, const cuvect2f& b) {
  return detail::vector_functions::dot<2, float>(a, b);
}

// a[0]*b[1] - a[1]*b[0], the out-of-plane component of the 3D cross product.
VUZODAR_HOST_DEVICE inline float cuvect2f_cross(const cuvect2f& a, const cuvect2f& b) {
  return a[0] * b[1] - a[1] * b[0];
}

VUZODAR_HOST_DEVICE inline float cuvect2f_norm(const cuvect2f& a) {
  return detail::vector_functions::norm<2, float>(a);
}

VUZODAR_HOST_DEVICE inline cuvect2f cuvect2f_normalize(const cuvect2f& a) {
  return detail::vector_functions::normalize<2, float>(a);
}

VUZODAR_HOST_DEVICE inline cuvect2f cuvect2f_proj(const cuvect2f& a, const cuvect2f& b) {
  return detail::vector_functions::project<2, float>(a, b);
}

// The counterclockwise rotation by theta for cumat2f * cuvect2f: (0,0) = cos,
// (1,0) = sin, (0,1) = -sin, (1,1) = cos. Its flat array is the one that
// mat2f_rot_from_angle writes.
VUZODAR_HOST_DEVICE inline cumat2f cumat2f_rot_from_angle(const float& theta) {
  cumat2f r;
  detail::mat2::raw_rotation(theta, r.data());
  return r;
}

// Routines on a caller-owned array of four floats, read row-major: flat index
// 2r + c holds element (r, c), the opposite of cumat2f's storage.

// No null check.
VUZODAR_HOST_DEVICE inline void mat2f_copy(float* dst, const float* src) {
  detail::mat2::raw_copy(dst, src);
}

// No test of the determinant: a singular array gets the IEEE quotients.
VUZODAR_HOST_DEVICE inline void mat2f_inverse(float* m) { detail::mat2::raw_inverse(m); }

// out = {cos, sin, -sin, cos}, which mat2f_mult turns into a rotation by -theta.
VUZODAR_HOST_DEVICE inline void mat2f_rot_from_angle(float theta, float* out) {
  detail::mat2::raw_rotation(theta, out);
}

// out = a * b; nothing is written when any pointer is null. out may be a or b.
VUZODAR_HOST_DEVICE inline void mat2f_mult(float* a, float* b, float* out) {
  detail::mat2::raw_product(a, b, out);
}

// m * v, no null check.
VUZODAR_HOST_DEVICE inline cuvect2f mat2f_mult(float* m, const cuvect2f& v) {
  return detail::mat2::raw_times_vector(m, v);
}

// Self-test entry point of the 2D single-precision family (host only). The
// family has nothing to report, so it does no work.
void test_cuvect2f_1();

}  // namespace vuzodar
