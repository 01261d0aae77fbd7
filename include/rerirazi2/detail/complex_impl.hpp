// What the double- and single-precision complex types share, written once as
// templates over the complex type C with parts of type part_t<C>: the
// arithmetic, the ordering, the predicates that do not depend on the
// precision, and the elementary functions. The types themselves
// (rerirazi2/kivcu_comp128.hpp, rerirazi2/kivcu_comp64.hpp) are plain records
// of two parts whose members and free functions forward here, except the two
// members that differ on purpose, `isinf` and `arg`.
//
// Every formula is evaluated step by step with the type's own operators and
// without rescaling, so overflow, underflow and cancellation show exactly as
// the formulas imply; the accuracy this gives is tabled in the type headers.
#pragma once

#include "rerirazi2/detail/real_math.hpp"
#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace cmp {
namespace detail {

namespace real_math = vuzodar::detail::real_math;

// The part type of the complex type C.
template <typename C>
using part_t = decltype(C::re);

// The complex value (re, im) of type C.
template <typename C, typename T>
VUZODAR_HOST_DEVICE inline C make(T const& re, T const& im) {
  C z;
  z.re = re;
  z.im = im;
  return z;
}

// Index 0 is the real part; every other index is the imaginary part.
template <typename C>
VUZODAR_HOST_DEVICE inline auto& part(C& z, int i) {
  return i == 0 ? z.re : z.im;
}

template <typename C>
VUZODAR_HOST_DEVICE inline C plus(C const& a, C const& z) {
  return make<C>(a.re + z.re, a.im + z.im);
}
template <typename C>
VUZODAR_HOST_DEVICE inline C minus(C const& a, C const& z) {
  return make<C>(a.re - z.re, a.im - z.im);
}
template <typename C>
VUZODAR_HOST_DEVICE inline C times(C const& a, C const& z) {
  return make<C>(a.re * z.re - a.im * z.im, a.im * z.re + z.im * a.re);
}
// A divisor whose squared magnitude is not positive (zero, underflowing to
// zero, or NaN) gives +infinity in both parts.
template <typename C>
VUZODAR_HOST_DEVICE inline C over(C const& a, C const& z) {
  using T = part_t<C>;
  const T n = z.re * z.re + z.im * z.im;
  if (n > T(0)) return make<C>((z.re * a.re + z.im * a.im) / n, (a.im * z.re - z.im * a.re) / n);
  return make<C>(real_math::infinity<T>(), real_math::infinity<T>());
}

template <typename C>
VUZODAR_HOST_DEVICE inline C plus(C const& a, part_t<C> const& r) {
  return make<C>(a.re + r, a.im);
}
template <typename C>
VUZODAR_HOST_DEVICE inline C minus(C const& a, part_t<C> const& r) {
  return make<C>(a.re - r, a.im);
}
template <typename C>
VUZODAR_HOST_DEVICE inline C times(C const& a, part_t<C> const& r) {
  return make<C>(a.re * r, a.im * r);
}
// A zero divisor of either sign gives +infinity in both parts; a NaN divisor
// gives NaN parts.
template <typename C>
VUZODAR_HOST_DEVICE inline C over(C const& a, part_t<C> const& r) {
  using T = part_t<C>;
  if (r == T(0)) return make<C>(real_math::infinity<T>(), real_math::infinity<T>());
  return make<C>(a.re / r, a.im / r);
}

// Both signs flipped: zero parts become negative zeros.
template <typename C>
VUZODAR_HOST_DEVICE inline C negated(C const& z) {
  return make<C>(-z.re, -z.im);
}

// Exact comparison; the ordering is lexicographic, real parts first.
template <typename C>
VUZODAR_HOST_DEVICE inline bool equal(C const& a, C const& z) {
  return a.re == z.re && a.im == z.im;
}
template <typename C>
VUZODAR_HOST_DEVICE inline bool greater(C const& a, C const& z) {
  return a.re > z.re || (a.re == z.re && a.im > z.im);
}
template <typename C>
VUZODAR_HOST_DEVICE inline bool less(C const& a, C const& z) {
  return a.re < z.re || (a.re == z.re && a.im < z.im);
}

// A NaN is the only value unequal to itself.
template <typename C>
VUZODAR_HOST_DEVICE inline bool has_nan(C const& z) {
  return z.re != z.re || z.im != z.im;
}
// The parts are squared directly: no protection against overflow or underflow
// of the squares.
template <typename C>
VUZODAR_HOST_DEVICE inline part_t<C> magnitude(C const& z) {
  return real_math::sqrt(z.re * z.re + z.im * z.im);
}

// (e^a cos b, e^a sin b): e^a is taken once for both parts, so an infinite
// e^a times a zero sine gives a NaN part.
template <typename C>
VUZODAR_HOST_DEVICE inline C exp(C z) {
  const part_t<C> e = real_math::exp(z.re);
  part_t<C> s, c;
  real_math::sincos(z.im, &s, &c);
  return make<C>(e * c, e * s);
}

// (ln |z|, arg z): the imaginary part lies in [0, 2pi], so the branch cut runs
// along the positive real axis; log of zero is (-infinity, 0).
template <typename C>
VUZODAR_HOST_DEVICE inline C log(C z) {
  return make<C>(real_math::log(z.mag()), z.arg());
}

// (exp(iz) - exp(-iz)) / 2i
template <typename C>
VUZODAR_HOST_DEVICE inline C sin(C z) {
  using T = part_t<C>;
  C i = make<C>(T(0), T(1));
  C minus_i = negated(i);
  C two_i = make<C>(T(0), T(2));
  return (detail::exp(i * z) - detail::exp(minus_i * z)) / two_i;
}

// (exp(iz) + exp(-iz)) / (2 + 0i)
template <typename C>
VUZODAR_HOST_DEVICE inline C cos(C z) {
  using T = part_t<C>;
  C i = make<C>(T(0), T(1));
  C minus_i = negated(i);
  C two = make<C>(T(2), T(0));
  return (detail::exp(i * z) + detail::exp(minus_i * z)) / two;
}

template <typename C>
VUZODAR_HOST_DEVICE inline C tan(C z) {
  return detail::sin(z) / detail::cos(z);
}

// (exp(z) - exp(-z)) / (2 + 0i)
template <typename C>
VUZODAR_HOST_DEVICE inline C sinh(C z) {
  using T = part_t<C>;
  C two = make<C>(T(2), T(0));
  return (detail::exp(z) - detail::exp(negated(z))) / two;
}

// (exp(z) + exp(-z)) / (2 + 0i)
template <typename C>
VUZODAR_HOST_DEVICE inline C cosh(C z) {
  using T = part_t<C>;
  C two = make<C>(T(2), T(0));
  return (detail::exp(z) + detail::exp(negated(z))) / two;
}

template <typename C>
VUZODAR_HOST_DEVICE inline C tanh(C z) {
  return detail::sinh(z) / detail::cosh(z);
}

// exp(w log z), on the branch of log; zero to any power, zero included, is 0.
template <typename C>
VUZODAR_HOST_DEVICE inline C pow(C z, C w) {
  using T = part_t<C>;
  if (z.mag() > T(0)) return detail::exp(w * detail::log(z));
  return make<C>(T(0), T(0));
}

// The powers of two by which sqrt rescales the parts: beyond `large` the sum
// |x| + hypot(x, y) could overflow, so the parts are quartered (the root
// halved); below `small` hypot would work with subnormal numbers and lose
// digits, so the parts are multiplied by `up` (the root by `root_up`).
template <typename T>
struct sqrt_scaling;
template <>
struct sqrt_scaling<double> {
  VUZODAR_HOST_DEVICE static constexpr double large() { return 0x1p1021; }
  VUZODAR_HOST_DEVICE static constexpr double small() { return 0x1p-1021; }
  VUZODAR_HOST_DEVICE static constexpr double up() { return 0x1p108; }
  VUZODAR_HOST_DEVICE static constexpr double root_up() { return 0x1p54; }
};
template <>
struct sqrt_scaling<float> {
  VUZODAR_HOST_DEVICE static constexpr float large() { return 0x1p125f; }
  VUZODAR_HOST_DEVICE static constexpr float small() { return 0x1p-125f; }
  VUZODAR_HOST_DEVICE static constexpr float up() { return 0x1p50f; }
  VUZODAR_HOST_DEVICE static constexpr float root_up() { return 0x1p25f; }
};

// t = sqrt((|x| + |z|) / 2), the larger part of the root in magnitude, for
// finite parts that are not both zero; rescaled by powers of two so that
// neither the sum overflows nor hypot meets subnormal numbers.
template <typename T>
VUZODAR_HOST_DEVICE inline T sqrt_larger_part(T x, T y) {
  using scaling = sqrt_scaling<T>;
  const T m = real_math::fabs(x) > real_math::fabs(y) ? real_math::fabs(x) : real_math::fabs(y);
  T scale = T(1);
  if (m > scaling::large()) {
    x *= T(0.25);
    y *= T(0.25);
    scale = T(2);
  } else if (m < scaling::small()) {
    x *= scaling::up();
    y *= scaling::up();
    scale = T(1) / scaling::root_up();
  }
  return real_math::sqrt((real_math::fabs(x) + real_math::hypot(x, y)) * T(0.5)) * scale;
}

// The principal square root, as std::complex and C's csqrt define it: the
// real part is never negative, the cut runs along the negative real axis and
// the sign of the imaginary part (a zero's too) chooses its side, so
// sqrt(conj z) = conj(sqrt z). With t the larger part, the other part is
// |y| / 2t: no cancellation, a few ulps everywhere. Infinite and NaN parts
// give the values of C's Annex G (sqrt(x + i inf) = (inf, inf) for every x).
template <typename C>
VUZODAR_HOST_DEVICE inline C sqrt(C z) {
  using T = part_t<C>;
  const T x = z.re, y = z.im;
  const T inf = real_math::infinity<T>();
  if (real_math::fabs(y) == inf) return make<C>(inf, y);
  if (real_math::fabs(x) == inf) {
    const bool y_nan = y != y;
    if (x > T(0)) return make<C>(x, y_nan ? y : real_math::copysign(T(0), y));
    return make<C>(y_nan ? y : T(0), real_math::copysign(inf, y));
  }
  if (x != x || y != y) return make<C>(x + y, x + y);
  if (x == T(0) && y == T(0)) return make<C>(T(0), y);
  const T t = sqrt_larger_part(x, y);
  const T other = real_math::fabs(y) / (T(2) * t);
  if (x >= T(0)) return make<C>(t, real_math::copysign(other, y));
  return make<C>(other, real_math::copysign(t, y));
}

}  // namespace detail
}  // namespace cmp
}  // namespace vuzodar
