// Products and transposition of N x N matrices stored column-major (element
// (r, c) at flat index r + N*c). Sums run over k = 0, 1, ... in that order.
#pragma once

#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace detail {
namespace column_major {

// out = a * b. out must not be a or b.
template <int N, typename T>
VUZODAR_HOST_DEVICE inline void product(T* out, const T* a, const T* b) {
  for (int j = 0; j < N; ++j) {
    for (int i = 0; i < N; ++i) {
      T sum = a[i] * b[N * j];
      for (int k = 1; k < N; ++k) sum += a[i + N * k] * b[k + N * j];
      out[i + N * j] = sum;
    }
  }
}

// m * v for a vector type V with N components reached through operator[].
template <int N, typename T, typename V>
VUZODAR_HOST_DEVICE inline V times_vector(const T* m, const V& v) {
  V out;
  for (int i = 0; i < N; ++i) {
    T sum = m[i] * v[0];
    for (int k = 1; k < N; ++k) sum += m[i + N * k] * v[k];
    out[i] = sum;
  }
  return out;
}

// out(r, c) = m(c, r). out must not be m.
template <int N, typename T>
VUZODAR_HOST_DEVICE inline void transpose(T* out, const T* m) {
  for (int c = 0; c < N; ++c)
    for (int r = 0; r < N; ++r) out[r + N * c] = m[c + N * r];
}

// The transpose of a matrix object M reached through data().
template <int N, typename M>
VUZODAR_HOST_DEVICE inline M transposed(const M& m) {
  M t;
  transpose<N>(t.data(), m.data());
  return t;
}

}  // namespace column_major
}  // namespace detail
}  // namespace vuzodar
