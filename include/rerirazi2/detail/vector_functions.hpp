// The free functions of the small vector types, written once for every size
// and precision. V is the vector type, reached through its operator[] and its
// operators / and * by a scalar; T is its scalar type.
#pragma once

#include "rerirazi2/detail/real_math.hpp"
#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace detail {
namespace vector_functions {

// a[0]*b[0] + a[1]*b[1] + ..., summed in that order.
template <int N, typename T, typename V>
VUZODAR_HOST_DEVICE inline T dot(const V& a, const V& b) {
  T sum = a[0] * b[0];
  for (int k = 1; k < N; ++k) sum += a[k] * b[k];
  return sum;
}

template <int N, typename T, typename V>
VUZODAR_HOST_DEVICE inline T norm(const V& a) {
  return real_math::sqrt(dot<N, T>(a, a));
}

// a divided by its norm; the zero vector when the norm is not greater than 0
// (zero or NaN).
template <int N, typename T, typename V>
VUZODAR_HOST_DEVICE inline V normalize(V a) {
  const T n = norm<N, T>(a);
  if (n > T(0)) return a / n;
  return V();
}

// The projection of a onto the direction of b; the zero vector when b
// normalises to zero.
template <int N, typename T, typename V>
VUZODAR_HOST_DEVICE inline V project(const V& a, const V& b) {
  V u = normalize<N, T>(b);
  return u * dot<N, T>(a, u);
}

}  // namespace vector_functions
}  // namespace detail
}  // namespace vuzodar
