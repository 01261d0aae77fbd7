// The logic shared by the double- and single-precision 3D families
// (cuvect3/cumat3 and cuvect3f/cumat3f). Each family's header names its types
// and free functions and forwards to the templates here, so every rule is
// written once. Users include rerirazi2/cuvect3.hpp or rerirazi2/cuvect3f.hpp.
//
// Storage: a vector holds its three components in order; a matrix holds its
// nine elements column-major, element (r, c) at flat index r + 3c. The raw
// routines read and write arrays of nine numbers in that same order.
#pragma once

#include <math.h>

#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {
namespace detail {

// What differs between the precisions: the math functions of each and the
// value that fills the inverse of an exactly singular matrix.
template <typename T>
struct vect3_scalar;

template <>
struct vect3_scalar<double> {
  VUZODAR_HOST_DEVICE static double sqrt(double x) { return ::sqrt(x); }
  VUZODAR_HOST_DEVICE static double sin(double x) { return ::sin(x); }
  VUZODAR_HOST_DEVICE static double cos(double x) { return ::cos(x); }
  VUZODAR_HOST_DEVICE static double singular() { return vuzodar::inf; }
};

template <>
struct vect3_scalar<float> {
  VUZODAR_HOST_DEVICE static float sqrt(float x) { return ::sqrtf(x); }
  VUZODAR_HOST_DEVICE static float sin(float x) { return ::sinf(x); }
  VUZODAR_HOST_DEVICE static float cos(float x) { return ::cosf(x); }
  VUZODAR_HOST_DEVICE static float singular() { return vuzodar::finf; }
};

// The members of a 3-vector V (the derived family type) with components of
// type T. It holds nothing but the three numbers, so V is standard-layout and
// an array of V is an array of T.
template <typename V, typename T>
struct vect3_base {
  using value_type = T;
  T c[3];

  VUZODAR_HOST_DEVICE vect3_base() : c{T(0), T(0), T(0)} {}
  VUZODAR_HOST_DEVICE vect3_base(T const& x, T const& y, T const& z) : c{x, y, z} {}

  // Components 1 and 2 by their number; every other index selects component 0.
  VUZODAR_HOST_DEVICE T& operator[](int const& i) { return c[component(i)]; }
  VUZODAR_HOST_DEVICE const T& operator[](int const& i) const { return c[component(i)]; }

  VUZODAR_HOST_DEVICE V operator+(V const& w) const {
    return V(c[0] + w.c[0], c[1] + w.c[1], c[2] + w.c[2]);
  }
  VUZODAR_HOST_DEVICE V operator-(V const& w) const {
    return V(c[0] - w.c[0], c[1] - w.c[1], c[2] - w.c[2]);
  }
  VUZODAR_HOST_DEVICE V operator*(T const& s) const { return V(c[0] * s, c[1] * s, c[2] * s); }
  VUZODAR_HOST_DEVICE V operator/(T const& s) const { return V(c[0] / s, c[1] / s, c[2] / s); }

  // Component k reads only component k of w, so v += v doubles v.
  VUZODAR_HOST_DEVICE V& operator+=(V const& w) {
    for (int k = 0; k < 3; ++k) c[k] += w.c[k];
    return self();
  }
  VUZODAR_HOST_DEVICE V& operator-=(V const& w) {
    for (int k = 0; k < 3; ++k) c[k] -= w.c[k];
    return self();
  }
  // The scalar is read once, so v *= v[0] scales every component by the old v[0].
  VUZODAR_HOST_DEVICE V& operator*=(T const& s) {
    const T k = s;
    for (int i = 0; i < 3; ++i) c[i] *= k;
    return self();
  }
  VUZODAR_HOST_DEVICE V& operator/=(T const& s) {
    const T k = s;
    for (int i = 0; i < 3; ++i) c[i] /= k;
    return self();
  }

 private:
  VUZODAR_HOST_DEVICE static int component(int i) { return i == 1 || i == 2 ? i : 0; }
  VUZODAR_HOST_DEVICE V& self() { return static_cast<V&>(*this); }
};

template <typename V>
VUZODAR_HOST_DEVICE inline typename V::value_type vect3_dot(V const& a, V const& b) {
  return a.c[0] * b.c[0] + a.c[1] * b.c[1] + a.c[2] * b.c[2];
}

// The right-handed cross product a x b.
template <typename V>
VUZODAR_HOST_DEVICE inline V vect3_cross(V const& a, V const& b) {
  return V(a.c[1] * b.c[2] - a.c[2] * b.c[1], a.c[2] * b.c[0] - a.c[0] * b.c[2],
           a.c[0] * b.c[1] - a.c[1] * b.c[0]);
}

template <typename V>
VUZODAR_HOST_DEVICE inline typename V::value_type vect3_norm(V const& a) {
  using T = typename V::value_type;
  return vect3_scalar<T>::sqrt(a.c[0] * a.c[0] + a.c[1] * a.c[1] + a.c[2] * a.c[2]);
}

// Each component divided by the norm (not multiplied by its reciprocal); a
// norm that is not greater than zero (zero or NaN) gives the zero vector.
template <typename V>
VUZODAR_HOST_DEVICE inline V vect3_normalize(V const& a) {
  const typename V::value_type n = vect3_norm(a);
  if (n > 0) return V(a.c[0] / n, a.c[1] / n, a.c[2] / n);
  return V();
}

// The projection of a onto the direction of b; the length of b does not matter.
template <typename V>
VUZODAR_HOST_DEVICE inline V vect3_proj(V const& a, V const& b) {
  const V u = vect3_normalize(b);
  return u * vect3_dot(a, u);
}

// out = a * b for raw column-major arrays, each sum started at zero. All nine
// results are formed before any is written, so out may be a or b.
template <typename T>
VUZODAR_HOST_DEVICE inline void mat3_product(const T* a, const T* b, T* out) {
  T r[9];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      T s = T(0);
      for (int k = 0; k < 3; ++k) s += a[i + 3 * k] * b[k + 3 * j];
      r[i + 3 * j] = s;
    }
  for (int k = 0; k < 9; ++k) out[k] = r[k];
}

// The members of a 3x3 matrix M (the derived family type) over the vector
// type V, with elements of type T stored column-major and nothing else.
template <typename M, typename V, typename T>
struct mat3_base {
  using value_type = T;
  T e[9];

  VUZODAR_HOST_DEVICE mat3_base() : e{T(0), T(0), T(0), T(0), T(0), T(0), T(0), T(0), T(0)} {}
  // Arguments given row by row; they land at flat indices 0, 3, 6, 1, 4, 7, 2, 5, 8.
  VUZODAR_HOST_DEVICE mat3_base(T const& a00, T const& a01, T const& a02, T const& a10,
                                T const& a11, T const& a12, T const& a20, T const& a21,
                                T const& a22)
      : e{a00, a10, a20, a01, a11, a21, a02, a12, a22} {}

  // Flat index k for k in 0..8, flat index 0 for every other k.
  VUZODAR_HOST_DEVICE T& operator[](int const& k) { return e[flat(k)]; }
  VUZODAR_HOST_DEVICE const T& operator[](int const& k) const { return e[flat(k)]; }
  // Element (r, c) when both are in 0..2, element (0, 0) otherwise.
  VUZODAR_HOST_DEVICE T& operator()(int const& r, int const& c) { return e[flat(r, c)]; }
  VUZODAR_HOST_DEVICE const T& operator()(int const& r, int const& c) const {
    return e[flat(r, c)];
  }
  VUZODAR_HOST_DEVICE T& at(int const& r, int const& c) { return e[flat(r, c)]; }
  VUZODAR_HOST_DEVICE const T& at(int const& r, int const& c) const { return e[flat(r, c)]; }
  VUZODAR_HOST_DEVICE T* data() { return e; }
  VUZODAR_HOST_DEVICE const T* data() const { return e; }

  VUZODAR_HOST_DEVICE M operator+(M const& n) const {
    M r;
    for (int k = 0; k < 9; ++k) r.e[k] = e[k] + n.e[k];
    return r;
  }
  VUZODAR_HOST_DEVICE M operator-(M const& n) const {
    M r;
    for (int k = 0; k < 9; ++k) r.e[k] = e[k] - n.e[k];
    return r;
  }
  VUZODAR_HOST_DEVICE M operator*(T const& s) const {
    M r;
    for (int k = 0; k < 9; ++k) r.e[k] = e[k] * s;
    return r;
  }
  VUZODAR_HOST_DEVICE M operator/(T const& s) const {
    M r;
    for (int k = 0; k < 9; ++k) r.e[k] = e[k] / s;
    return r;
  }
  // Component i = m(i,0) v0 + m(i,1) v1 + m(i,2) v2.
  VUZODAR_HOST_DEVICE V operator*(V const& v) const {
    return V(e[0] * v.c[0] + e[3] * v.c[1] + e[6] * v.c[2],
             e[1] * v.c[0] + e[4] * v.c[1] + e[7] * v.c[2],
             e[2] * v.c[0] + e[5] * v.c[1] + e[8] * v.c[2]);
  }
  // The product with this matrix on the left.
  VUZODAR_HOST_DEVICE M operator*(M const& n) const {
    M r;
    mat3_product(e, n.e, r.e);
    return r;
  }

  VUZODAR_HOST_DEVICE M& operator+=(M const& n) {
    for (int k = 0; k < 9; ++k) e[k] += n.e[k];
    return self();
  }
  VUZODAR_HOST_DEVICE M& operator-=(M const& n) {
    for (int k = 0; k < 9; ++k) e[k] -= n.e[k];
    return self();
  }
  // The scalar is read once, so m /= m[0] divides all nine by the old m[0].
  VUZODAR_HOST_DEVICE M& operator*=(T const& s) {
    const T k = s;
    for (int i = 0; i < 9; ++i) e[i] *= k;
    return self();
  }
  VUZODAR_HOST_DEVICE M& operator/=(T const& s) {
    const T k = s;
    for (int i = 0; i < 9; ++i) e[i] /= k;
    return self();
  }
  // All nine products are formed before any element changes, so m *= m squares m.
  VUZODAR_HOST_DEVICE M& operator*=(M const& n) {
    mat3_product(e, n.e, e);
    return self();
  }

  // Sarrus's rule, the six terms summed from zero in this order.
  VUZODAR_HOST_DEVICE T det() const {
    const mat3_base& m = *this;
    T d = T(0);
    d += m(0, 0) * m(1, 1) * m(2, 2);
    d += m(0, 1) * m(1, 2) * m(2, 0);
    d += m(0, 2) * m(1, 0) * m(2, 1);
    d -= m(1, 1) * m(2, 0) * m(0, 2);
    d -= m(1, 2) * m(2, 1) * m(0, 0);
    d -= m(2, 2) * m(1, 0) * m(0, 1);
    return d;
  }

  VUZODAR_HOST_DEVICE M transpose() const {
    M t;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t.e[r + 3 * c] = e[c + 3 * r];
    return t;
  }

  // The adjugate divided by the determinant, without pivoting. An exactly zero
  // determinant gives nine positive infinities, by which a caller can
  // recognise a singular matrix; a NaN determinant is not zero and gives NaNs.
  VUZODAR_HOST_DEVICE M inverse() const {
    const mat3_base& m = *this;
    const T d = det();
    M r;
    if (d == T(0)) {
      for (int k = 0; k < 9; ++k) r.e[k] = vect3_scalar<T>::singular();
      return r;
    }
    r(0, 0) = (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) / d;
    r(1, 0) = -(m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) / d;
    r(2, 0) = (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)) / d;
    r(0, 1) = -(m(0, 1) * m(2, 2) - m(0, 2) * m(2, 1)) / d;
    r(1, 1) = (m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)) / d;
    r(2, 1) = -(m(0, 0) * m(2, 1) - m(0, 1) * m(2, 0)) / d;
    r(0, 2) = (m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)) / d;
    r(1, 2) = -(m(0, 0) * m(1, 2) - m(0, 2) * m(1, 0)) / d;
    r(2, 2) = (m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)) / d;
    return r;
  }

 private:
  VUZODAR_HOST_DEVICE static int flat(int k) { return k >= 0 && k <= 8 ? k : 0; }
  VUZODAR_HOST_DEVICE static int flat(int r, int c) {
    return r >= 0 && r <= 2 && c >= 0 && c <= 2 ? r + 3 * c : 0;
  }
  VUZODAR_HOST_DEVICE M& self() { return static_cast<M&>(*this); }
};

template <typename M>
VUZODAR_HOST_DEVICE inline M mat3_negate(M const& m) {
  M r;
  for (int k = 0; k < 9; ++k) r.e[k] = -m.e[k];
  return r;
}

template <typename M>
VUZODAR_HOST_DEVICE inline M mat3_eye() {
  using T = typename M::value_type;
  M r;
  r.e[0] = r.e[4] = r.e[8] = T(1);
  return r;
}

// Raw routines on nine contiguous numbers, column-major. Each reads every
// number it needs before it writes, so results do not depend on aliasing
// between an input and the output.

template <typename T>
VUZODAR_HOST_DEVICE inline void mat3_raw_transpose(T* m) {
  T a[9];
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  m[1] = a[3];
  m[3] = a[1];
  m[2] = a[6];
  m[6] = a[2];
  m[5] = a[7];
  m[7] = a[5];
}

// A forward copy element by element; a null dst or src does nothing.
template <typename T>
VUZODAR_HOST_DEVICE inline void mat3_raw_copy(T* dst, const T* src) {
  if (dst == nullptr || src == nullptr) return;
  for (int k = 0; k < 9; ++k) dst[k] = src[k];
}

// Sarrus's rule in flat indices, the six terms summed from zero in this order.
template <typename T>
VUZODAR_HOST_DEVICE inline T mat3_raw_det(const T* m) {
  T d = T(0);
  d += m[0] * m[4] * m[8];
  d += m[3] * m[7] * m[2];
  d += m[6] * m[1] * m[5];
  d -= m[0] * m[7] * m[5];
  d -= m[3] * m[1] * m[8];
  d -= m[4] * m[6] * m[2];
  return d;
}

// Cofactors over the determinant, transposed into the inverse: the quotient
// of flat index k is stored straight at the transposed index (k = 1 at 3, 2
// at 6, ...), which is what the in-place transpose of the quotients gives,
// without a second pass. There is no test for a zero determinant: a singular
// matrix gives what IEEE division gives (infinities, NaN where a cofactor is
// also zero).
template <typename T>
VUZODAR_HOST_DEVICE inline void mat3_raw_inverse(T* m) {
  const T d = mat3_raw_det(m);
  T a[9];
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  m[0] = (a[4] * a[8] - a[5] * a[7]) / d;
  m[3] = -(a[3] * a[8] - a[5] * a[6]) / d;
  m[6] = (a[3] * a[7] - a[4] * a[6]) / d;
  m[1] = -(a[1] * a[8] - a[2] * a[7]) / d;
  m[4] = (a[0] * a[8] - a[2] * a[6]) / d;
  m[7] = -(a[0] * a[7] - a[1] * a[6]) / d;
  m[2] = (a[1] * a[5] - a[2] * a[4]) / d;
  m[5] = -(a[0] * a[5] - a[2] * a[3]) / d;
  m[8] = (a[0] * a[4] - a[1] * a[3]) / d;
}

// Component i starts at zero and accumulates m(i,0) v0, m(i,1) v1, m(i,2) v2.
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline V mat3_raw_mult(const T* m, V const& v) {
  V r;
  for (int i = 0; i < 3; ++i) {
    T s = T(0);
    s += m[i] * v.c[0];
    s += m[i + 3] * v.c[1];
    s += m[i + 6] * v.c[2];
    r.c[i] = s;
  }
  return r;
}

// The Hodge dual of v: element (i, j) = eps_ijk v_k, the skew-symmetric matrix
// whose product with w is w x v. All nine numbers of out are written.
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline void mat3_raw_hodgedual(V const& v, T* out) {
  const T v0 = v.c[0], v1 = v.c[1], v2 = v.c[2];
  out[0] = T(0);
  out[1] = -v2;
  out[2] = v1;
  out[3] = v2;
  out[4] = T(0);
  out[5] = -v0;
  out[6] = -v1;
  out[7] = v0;
  out[8] = T(0);
}

// The vector whose Hodge dual is the skew-symmetric part of m; it undoes the
// dual of a vector exactly. Components are written in the order 0, 1, 2.
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline void mat3_raw_hodgedual(const T* m, V& v) {
  const T v0 = (m[7] - m[5]) * T(0.5);
  const T v1 = (m[2] - m[6]) * T(0.5);
  const T v2 = (m[3] - m[1]) * T(0.5);
  v[0] = v0;
  v[1] = v1;
  v[2] = v2;
}

template <typename M, typename V>
VUZODAR_HOST_DEVICE inline M mat3_hodge(V const& v) {
  M r;
  mat3_raw_hodgedual(v, r.e);
  return r;
}

template <typename V, typename M>
VUZODAR_HOST_DEVICE inline V vect3_hodge(M const& m) {
  V v;
  mat3_raw_hodgedual(m.e, v);
  return v;
}

// Rotation matrices R = I + sin(angle) D + (1 - cos(angle)) D^2, with D the
// Hodge dual of the normalised axis u. Since D w = w x u, R turns a column
// vector by -angle about u in the right-handed sense. A zero axis gives D = 0:
// the identity for every finite angle, and NaN elements for an infinite or
// NaN angle, whose sine times zero is NaN.
//
// The value form: zero, plus D s, minus D^2 c, plus (D^2 + I).
template <typename M, typename V, typename T>
VUZODAR_HOST_DEVICE inline M mat3_rotation(V const& axis, T const& angle) {
  const M D = mat3_hodge<M>(vect3_normalize(axis));
  const M D2 = D * D;
  const T s = vect3_scalar<T>::sin(angle);
  const T c = vect3_scalar<T>::cos(angle);
  M R;
  R += D * s;
  R -= D2 * c;
  R += D2 + mat3_eye<M>();
  return R;
}

// The raw form: out[k] = (s D[k] + (D^2[k] + I[k])) - c D^2[k].
template <typename V, typename T>
VUZODAR_HOST_DEVICE inline void mat3_raw_rotation(V axis, T angle, T* out) {
  axis = vect3_normalize(axis);
  T D[9], D2[9];
  mat3_raw_hodgedual(axis, D);
  mat3_product(D, D, D2);
  const T s = vect3_scalar<T>::sin(angle);
  const T c = vect3_scalar<T>::cos(angle);
  for (int k = 0; k < 9; ++k) {
    const T identity = k % 4 == 0 ? T(1) : T(0);
    out[k] = (s * D[k] + (D2[k] + identity)) - c * D2[k];
  }
}

}  // namespace detail
}  // namespace vuzodar
