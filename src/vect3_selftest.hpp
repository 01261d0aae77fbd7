// The body of the two 3D self-tests, test_cudavect_logic1 and
// test_cudavectf_logic1: the same steps and lines for either precision. Host
// only; private to the two unit sources.
#pragma once

#include <cstdio>

#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"

namespace vuzodar {
namespace detail {

template <typename V>
void vect3_print_block(V const& a, V const& b, V const& c) {
  for (int i = 0; i < 3; ++i)
    std::printf("a[%d] = %1.3f, b[%d] = %1.3f, c[%d] = %1.3f\n", i, static_cast<double>(a[i]), i,
                static_cast<double>(b[i]), i, static_cast<double>(c[i]));
}

template <typename V>
void vect3_print_dot_norm(V const& a, V const& b, V const& c) {
  using T = typename V::value_type;
  const auto dot = [](V const& x, V const& y) {
    return static_cast<double>(vector_functions::dot<3, T>(x, y));
  };
  const auto norm = [](V const& x) { return static_cast<double>(vector_functions::norm<3, T>(x)); };
  std::printf("c dot a = %1.3f, c dot b = %1.3f\n", dot(c, a), dot(c, b));
  std::printf("norm(a)=%1.3f, norm(b)=%1.3f, norm(c)=%1.3f\n", norm(a), norm(b), norm(c));
}

template <typename T>
void mat3_print(const char* name, const T* m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      std::printf("%s[%d,%d] = %1.3f\n", name, r, c, static_cast<double>(m[r + 3 * c]));
}

// Inverts a matrix of draw() numbers (taken row by row) and multiplies it
// back, then checks vector sums, scaling, cross and dot products, norms and
// normalisation on fixed vectors. Prints 47 lines.
template <typename V, typename Draw>
void vect3_logic_selftest(Draw draw) {
  using T = typename V::value_type;
  std::printf("3 dim vector and matrix functional tests on host side\n");
  V a, b, c;
  T ma[9], mb[9], mc[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ma[i + 3 * j] = mb[i + 3 * j] = draw();
  mat3f_inverse(mb);
  mat3f_mult(ma, mb, mc);
  mat3_print("ma", ma);
  mat3_print("mb", mb);
  mat3_print("mc", mc);

  a = V(1, 1, 1);
  b = mat3f_mult(ma, a);
  b = mat3f_mult(mb, b);
  for (int i = 0; i < 3; ++i)
    std::printf("a[%d] = %1.3f, b[%d] = %1.3f\n", i, static_cast<double>(a[i]), i, static_cast<double>(b[i]));

  a = V(1, 0, 1);
  b = V(0, 1, -1);
  c = a + b;
  vect3_print_block(a, b, c);
  c = c / T(2);
  vect3_print_block(a, b, c);
  c = mat3::cross(a, b);
  vect3_print_block(a, b, c);
  vect3_print_dot_norm(a, b, c);
  a = vector_functions::normalize<3, T>(a);
  b = vector_functions::normalize<3, T>(b);
  c = vector_functions::normalize<3, T>(c);
  vect3_print_block(a, b, c);
  vect3_print_dot_norm(a, b, c);
}

}  // namespace detail
}  // namespace vuzodar
