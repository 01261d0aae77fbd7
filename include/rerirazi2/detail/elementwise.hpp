// Element-wise operations on the flat scalars of the small vector and matrix
// types, and the index rules that keep every access inside the object.
//
// Outputs may be the same array as an input: each position is read before it
// is written and no other position is read. Scalars are taken by value, so a
// scalar that is itself an element of the array is read once, before any
// element changes.
#pragma once

#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace detail {
namespace elementwise {

template <int N, typename T>
VUZODAR_HOST_DEVICE inline void fill(T* out, T value) {
  for (int k = 0; k < N; ++k) out[k] = value;
}

template <int N, typename T>
VUZODAR_HOST_DEVICE inline void add(T* out, const T* a, const T* b) {
  for (int k = 0; k < N; ++k) out[k] = a[k] + b[k];
}

template <int N, typename T>
VUZODAR_HOST_DEVICE inline void subtract(T* out, const T* a, const T* b) {
  for (int k = 0; k < N; ++k) out[k] = a[k] - b[k];
}

template <int N, typename T>
VUZODAR_HOST_DEVICE inline void multiply(T* out, const T* a, T s) {
  for (int k = 0; k < N; ++k) out[k] = a[k] * s;
}

// A true division of every element, not a multiplication by 1/s.
template <int N, typename T>
VUZODAR_HOST_DEVICE inline void divide(T* out, const T* a, T s) {
  for (int k = 0; k < N; ++k) out[k] = a[k] / s;
}

// Flips the sign bit of every element, zeros and NaNs included.
template <int N, typename T>
VUZODAR_HOST_DEVICE inline void negate(T* out, const T* a) {
  for (int k = 0; k < N; ++k) out[k] = -a[k];
}

// k when 0 <= k < N, otherwise 0: an index out of range lands on the first
// scalar. Callers form flat indices in 64 bits, so r + n*c cannot overflow.
template <int N>
VUZODAR_HOST_DEVICE inline int index_or_first(long long k) {
  return k >= 0 && k < N ? static_cast<int>(k) : 0;
}

// Flat index r + N*c of an N x N column-major matrix when row and column are
// each in 0..N-1, otherwise 0.
template <int N>
VUZODAR_HOST_DEVICE inline int element_or_first(int r, int c) {
  return r >= 0 && r < N && c >= 0 && c < N ? r + N * c : 0;
}

// The operations above on whole objects of a vector or matrix type V whose N
// scalars are contiguous from v[0]: the plain forms return a new object, the
// compound forms change a and return it.

template <int N, typename V>
VUZODAR_HOST_DEVICE inline V sum(const V& a, const V& b) {
  V r;
  add<N>(&r[0], &a[0], &b[0]);
  return r;
}

template <int N, typename V>
VUZODAR_HOST_DEVICE inline V difference(const V& a, const V& b) {
  V r;
  subtract<N>(&r[0], &a[0], &b[0]);
  return r;
}

template <int N, typename V, typename T>
VUZODAR_HOST_DEVICE inline V scaled(const V& a, T s) {
  V r;
  multiply<N>(&r[0], &a[0], s);
  return r;
}

template <int N, typename V, typename T>
VUZODAR_HOST_DEVICE inline V divided(const V& a, T s) {
  V r;
  divide<N>(&r[0], &a[0], s);
  return r;
}

template <int N, typename V>
VUZODAR_HOST_DEVICE inline V negated(const V& a) {
  V r;
  negate<N>(&r[0], &a[0]);
  return r;
}

template <int N, typename V>
VUZODAR_HOST_DEVICE inline V& add_to(V& a, const V& b) {
  add<N>(&a[0], &a[0], &b[0]);
  return a;
}

template <int N, typename V>
VUZODAR_HOST_DEVICE inline V& subtract_from(V& a, const V& b) {
  subtract<N>(&a[0], &a[0], &b[0]);
  return a;
}

template <int N, typename V, typename T>
VUZODAR_HOST_DEVICE inline V& scale_by(V& a, T s) {
  multiply<N>(&a[0], &a[0], s);
  return a;
}

template <int N, typename V, typename T>
VUZODAR_HOST_DEVICE inline V& divide_by(V& a, T s) {
  divide<N>(&a[0], &a[0], s);
  return a;
}

}  // namespace elementwise
}  // namespace detail
}  // namespace vuzodar
