// The closed-form 4x4 determinant and adjugate that the double and
// single-precision matrices share, on column-major arrays of sixteen scalars
// (element (r, c) at flat index r + 4c).
//
// How the products are grouped, and when the results are formed, decides the
// registers a GPU thread needs for an inverse (tools/check_gpu_code.py holds a
// kernel that inverts one matrix per thread to a budget):
//  * the determinant's terms start from M(0,a)*M(2,c), a product no cofactor
//    uses, shared by two terms of the same a: a product shared between the
//    determinant, formed first, and the cofactors, formed last, would stay
//    live in between next to the whole matrix;
//  * the cofactors' three-element products are built from the two-element
//    products of rows 2 and 3 (cofactors of rows 0 and 1) or of rows 0 and 1
//    (cofactors of rows 2 and 3), each shared by four cofactors;
//  * device code forms all sixteen cofactors before it scales any, so the
//    matrix is dead by then and each result can be stored once it is scaled.
// Everything is expanded at compile time: no loops, no memory beyond the
// result. Host code takes the cofactors through the vector unit, with the
// same bits (below).
#pragma once

#include <utility>

#include "rerirazi2/qualifiers.hpp"

// Host code compiled by GCC or Clang forms the cofactors in vector lanes;
// the lanes are only fast when the whole adjugate is expanded in one body,
// which GCC at -O2 would keep as calls, so it is always inlined, and so is
// the determinant, which the inverses run faster expanded in their bodies.
#if defined(__GNUC__) || defined(__clang__)
#define RERIRAZI2_MAT4_LANES 1
#endif

namespace vuzodar {
namespace detail {
namespace mat4 {

template <int R, int C, typename T>
VUZODAR_HOST_DEVICE inline T el(const T* m) {
  return m[R + 4 * C];
}

// One Leibniz term, M(0,a)*M(1,b)*M(2,c)*M(3,d), as
// ((M(0,a)*M(2,c))*M(1,b))*M(3,d).
template <int A, int B, int C, int D, typename T>
VUZODAR_HOST_DEVICE inline T term(const T* m) {
  return ((el<0, A>(m) * el<2, C>(m)) * el<1, B>(m)) * el<3, D>(m);
}

// The signed sum of the 24 terms over the permutations (a, b, c, d) of
// (0, 1, 2, 3), in lexicographic order.
template <typename T>
VUZODAR_HOST_DEVICE VUZODAR_FORCE_INLINE T determinant(const T* m) {
  return term<0, 1, 2, 3>(m) - term<0, 1, 3, 2>(m) - term<0, 2, 1, 3>(m) + term<0, 2, 3, 1>(m) +
         term<0, 3, 1, 2>(m) - term<0, 3, 2, 1>(m) - term<1, 0, 2, 3>(m) + term<1, 0, 3, 2>(m) +
         term<1, 2, 0, 3>(m) - term<1, 2, 3, 0>(m) - term<1, 3, 0, 2>(m) + term<1, 3, 2, 0>(m) +
         term<2, 0, 1, 3>(m) - term<2, 0, 3, 1>(m) - term<2, 1, 0, 3>(m) + term<2, 1, 3, 0>(m) +
         term<2, 3, 0, 1>(m) - term<2, 3, 1, 0>(m) - term<3, 0, 1, 2>(m) + term<3, 0, 2, 1>(m) +
         term<3, 1, 0, 2>(m) - term<3, 1, 2, 0>(m) - term<3, 2, 0, 1>(m) + term<3, 2, 1, 0>(m);
}

// The n-th (0..2) of the three indices that remain when x is deleted.
VUZODAR_HOST_DEVICE constexpr int kept(int x, int n) { return n < x ? n : n + 1; }

// M(r0,a)*M(r1,b)*M(r2,c) over the rows that remain when row J is deleted.
// With J = 0 or 1 the last two rows are 2 and 3, with J = 2 or 3 the first two
// are 0 and 1; the pair is taken from those rows.
template <int J, int A, int B, int C, typename T>
VUZODAR_HOST_DEVICE inline T triple(const T* m) {
  constexpr int r0 = kept(J, 0), r1 = kept(J, 1), r2 = kept(J, 2);
  if constexpr (J < 2) {
    return el<r0, A>(m) * (el<r1, B>(m) * el<r2, C>(m));
  } else {
    return (el<r0, A>(m) * el<r1, B>(m)) * el<r2, C>(m);
  }
}

// The cofactor C(J, I): (-1)^(I+J) times the determinant of the 3x3 matrix
// left when row J and column I are deleted, as six signed products.
template <int J, int I, typename T>
VUZODAR_HOST_DEVICE inline T cofactor(const T* m) {
  constexpr int c0 = kept(I, 0), c1 = kept(I, 1), c2 = kept(I, 2);
  const T minor = triple<J, c0, c1, c2>(m) + triple<J, c1, c2, c0>(m) + triple<J, c2, c0, c1>(m) -
                  triple<J, c2, c1, c0>(m) - triple<J, c0, c2, c1>(m) - triple<J, c1, c0, c2>(m);
  if constexpr ((I + J) % 2 == 0) {
    return minor;
  } else {
    return -minor;
  }
}

// The sixteen cofactors, c[i + 4j] = C(j, i).
template <typename T, int... K>
VUZODAR_HOST_DEVICE inline void cofactors(T* c, const T* m, std::integer_sequence<int, K...>) {
  ((c[K] = cofactor<K / 4, K % 4>(m)), ...);
}

#if defined(RERIRAZI2_MAT4_LANES)
// In host code compiled by GCC or Clang the cofactors of one column go
// through the vector unit together. C(0, I) and C(1, I) are made of the same
// operations on the same pair products M(2,b) M(3,c), with M(1,a) in the
// place of M(0,a); C(2, I) and C(3, I) likewise with M(0,a) M(1,b) and
// M(3,c) in the place of M(2,c). A vector of the elements times a vector of
// the pair products therefore forms the triple products of several
// cofactors at once. Each lane performs exactly the operations of
// cofactor() above, in the same order, so the results are its bits; the
// vectors only cut the instructions: doubles two to a vector, floats four.
// Device code is never given these functions.
typedef double double_lanes __attribute__((vector_size(16)));
typedef float float_lanes __attribute__((vector_size(16)));

// Doubles: {triple<J0 + 1, A, B, C>, triple<J0, A, B, C>} for J0 = 0 or 2.
template <int J0, int A, int B, int C>
inline double_lanes triple_lanes(const double* m) {
  if constexpr (J0 == 0) {
    const double q = el<2, B>(m) * el<3, C>(m);
    return double_lanes{el<0, A>(m), el<1, A>(m)} * double_lanes{q, q};
  } else {
    const double p = el<0, A>(m) * el<1, B>(m);
    return double_lanes{p, p} * double_lanes{el<2, C>(m), el<3, C>(m)};
  }
}

// Floats: the triple products of C(1, I), C(0, I), C(3, I), C(2, I).
template <int J0, int A, int B, int C>
inline float_lanes triple_lanes(const float* m) {
  const float p = el<0, A>(m) * el<1, B>(m);
  const float q = el<2, B>(m) * el<3, C>(m);
  return float_lanes{el<0, A>(m), el<1, A>(m), p, p} * float_lanes{q, q, el<2, C>(m), el<3, C>(m)};
}

// Lanes 0 and 2 hold rows of one parity, lanes 1 and 3 of the other; the
// sign (-1)^(I+J) negates the even lanes or the odd ones.
template <bool even>
inline double_lanes negate_lanes(double_lanes c) {
  return even ? double_lanes{-c[0], c[1]} : double_lanes{c[0], -c[1]};
}
template <bool even>
inline float_lanes negate_lanes(float_lanes c) {
  return even ? float_lanes{-c[0], c[1], -c[2], c[3]} : float_lanes{c[0], -c[1], c[2], -c[3]};
}

// The six signed triple products of column I's minors, summed in the order
// of cofactor(), then signed; lane 0 holds row J0 + 1.
template <int J0, int I, typename L, typename T>
VUZODAR_FORCE_INLINE L cofactor_lanes(const T* m) {
  constexpr int c0 = kept(I, 0), c1 = kept(I, 1), c2 = kept(I, 2);
  const L minor = triple_lanes<J0, c0, c1, c2>(m) + triple_lanes<J0, c1, c2, c0>(m) +
                  triple_lanes<J0, c2, c0, c1>(m) - triple_lanes<J0, c2, c1, c0>(m) -
                  triple_lanes<J0, c0, c2, c1>(m) - triple_lanes<J0, c1, c0, c2>(m);
  return negate_lanes<(I + J0 + 1) % 2 == 1>(minor);
}

// out[i + 4j] = scale(C(j, i)) for the four cofactors of column I.
template <int I, typename Scale>
VUZODAR_FORCE_INLINE void column_of_adjugate(double* out, const double* m, Scale scale) {
  const double_lanes upper = scale(cofactor_lanes<0, I, double_lanes>(m));
  const double_lanes lower = scale(cofactor_lanes<2, I, double_lanes>(m));
  out[I] = upper[1];
  out[I + 4] = upper[0];
  out[I + 8] = lower[1];
  out[I + 12] = lower[0];
}

template <int I, typename Scale>
VUZODAR_FORCE_INLINE void column_of_adjugate(float* out, const float* m, Scale scale) {
  const float_lanes c = scale(cofactor_lanes<0, I, float_lanes>(m));
  out[I] = c[1];
  out[I + 4] = c[0];
  out[I + 8] = c[3];
  out[I + 12] = c[2];
}

#endif

// out[i + 4j] = scale(C(j, i)) for all sixteen cofactors; scale is applied
// to one cofactor or, in the host's lanes, to a vector of them.
template <typename T, typename Scale>
VUZODAR_HOST_DEVICE VUZODAR_FORCE_INLINE void adjugate_scaled(T* out, const T* m, Scale scale) {
#if defined(__CUDA_ARCH__) || !defined(RERIRAZI2_MAT4_LANES)
  T c[16];
  cofactors(c, m, std::make_integer_sequence<int, 16>());
  for (int k = 0; k < 16; ++k) out[k] = scale(c[k]);
#else
  column_of_adjugate<0>(out, m, scale);
  column_of_adjugate<1>(out, m, scale);
  column_of_adjugate<2>(out, m, scale);
  column_of_adjugate<3>(out, m, scale);
#endif
}

// The guards of the two inverses choose the operands rather than branch
// around the adjugate: the same results in straight-line code, which costs
// the same for every matrix and a GPU thread fewer registers than the branch
// (on sm_75, 70 rather than 72 in double precision, 50 rather than 54 in
// single).

// Accepted: C / d. Otherwise 0 / 1, +0.
template <typename T>
struct quotient_or_zero {
  bool accepted;
  T divisor;  // d when accepted, else 1

  template <typename V>
  VUZODAR_HOST_DEVICE V operator()(V c) const {
    return (accepted ? c : V{}) / divisor;
  }
};

// Accepted: C * r. Otherwise +inf * 1, +inf (V{} + infinity is +inf in every
// lane of V).
template <typename T>
struct product_or_infinity {
  bool accepted;
  T factor;    // r when accepted, else 1
  T infinity;  // +inf

  template <typename V>
  VUZODAR_HOST_DEVICE V operator()(V c) const {
    return (accepted ? c : V{} + infinity) * factor;
  }
};

// out = adjugate(m) / d, one division per element, when accepted; otherwise
// the zero matrix.
template <typename T>
VUZODAR_HOST_DEVICE VUZODAR_FORCE_INLINE void adjugate_over_or_zero(T* out, const T* m, T d, bool accepted) {
  adjugate_scaled(out, m, quotient_or_zero<T>{accepted, accepted ? d : T(1)});
}

// out = adjugate(m) * r, one multiplication per element, when accepted;
// otherwise sixteen copies of infinity (+inf).
template <typename T>
VUZODAR_HOST_DEVICE VUZODAR_FORCE_INLINE void adjugate_times_or_infinity(T* out, const T* m, T r,
                                                                         bool accepted, T infinity) {
  adjugate_scaled(out, m, product_or_infinity<T>{accepted, accepted ? r : T(1), infinity});
}

}  // namespace mat4
}  // namespace detail
}  // namespace vuzodar

#undef RERIRAZI2_MAT4_LANES
