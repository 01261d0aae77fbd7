// What the double- and single-precision complex types share: the two parts,
// the arithmetic, the ordering, the predicates that do not depend on the
// precision, and the elementary functions. The types themselves
// (rerirazi2/kivcu_comp128.hpp, rerirazi2/kivcu_comp64.hpp) declare their
// constructors and assignments, and the two members that differ on purpose,
// `isinf` and `arg`.
//
// Every formula is evaluated step by step with the type's own operators and
// without rescaling, so overflow, underflow and cancellation show exactly as
// the formulas imply; the accuracy this gives is tabled in the type headers.
#pragma once

#include <math.h>

#include <type_traits>

#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {
namespace cmp {
namespace detail {

// The math library of one precision, so that the float type calls the
// single-precision functions by name rather than through a widening overload.
template <typename T>
struct real_math;

template <>
struct real_math<double> {
  static VUZODAR_HOST_DEVICE double exp(double x) { return ::exp(x); }
  static VUZODAR_HOST_DEVICE double log(double x) { return ::log(x); }
  static VUZODAR_HOST_DEVICE double sqrt(double x) { return ::sqrt(x); }
  static VUZODAR_HOST_DEVICE void sincos(double x, double* s, double* c) { ::sincos(x, s, c); }
  static VUZODAR_HOST_DEVICE double infinity() { return vuzodar::inf; }
};

template <>
struct real_math<float> {
  static VUZODAR_HOST_DEVICE float exp(float x) { return ::expf(x); }
  static VUZODAR_HOST_DEVICE float log(float x) { return ::logf(x); }
  static VUZODAR_HOST_DEVICE float sqrt(float x) { return ::sqrtf(x); }
  static VUZODAR_HOST_DEVICE void sincos(float x, float* s, float* c) { ::sincosf(x, s, c); }
  static VUZODAR_HOST_DEVICE float infinity() { return vuzodar::finf; }
};

// The complex value (re, im) of type C. C has no two-part constructor, so
// values are built from its default constructor.
template <typename C, typename T>
VUZODAR_HOST_DEVICE inline C make(T const& re, T const& im) {
  C z;
  z.re = re;
  z.im = im;
  return z;
}

// The two parts and the shared members of the complex type C with parts of
// type T. C derives from it and declares no data of its own, so C holds
// exactly (re, im), aligned to its size so that one load moves both parts.
// The arithmetic members are not const-qualified: their left operand is a
// modifiable value (a variable or a temporary), never a const one.
template <typename C, typename T>
struct alignas(2 * sizeof(T)) complex_base {
  T re;
  T im;

  // Index 0 is the real part; every other index is the imaginary part.
  VUZODAR_HOST_DEVICE T& operator[](int& i) { return i == 0 ? re : im; }
  VUZODAR_HOST_DEVICE const T& operator[](int const& i) const { return i == 0 ? re : im; }

  VUZODAR_HOST_DEVICE C operator+(C const& z) { return make<C>(re + z.re, im + z.im); }
  VUZODAR_HOST_DEVICE C operator-(C const& z) { return make<C>(re - z.re, im - z.im); }
  VUZODAR_HOST_DEVICE C operator*(C const& z) {
    return make<C>(re * z.re - im * z.im, im * z.re + z.im * re);
  }
  // A divisor whose squared magnitude is not positive (zero, underflowing
  // to zero, or NaN) gives +infinity in both parts.
  VUZODAR_HOST_DEVICE C operator/(C const& z) {
    const T n = z.re * z.re + z.im * z.im;
    if (n > T(0)) return make<C>((z.re * re + z.im * im) / n, (im * z.re - z.im * re) / n);
    return make<C>(real_math<T>::infinity(), real_math<T>::infinity());
  }

  VUZODAR_HOST_DEVICE C operator+(T const& r) { return make<C>(re + r, im); }
  VUZODAR_HOST_DEVICE C operator-(T const& r) { return make<C>(re - r, im); }
  VUZODAR_HOST_DEVICE C operator*(T const& r) { return make<C>(re * r, im * r); }
  // A zero divisor of either sign gives +infinity in both parts; a NaN
  // divisor gives NaN parts.
  VUZODAR_HOST_DEVICE C operator/(T const& r) {
    if (r == T(0)) return make<C>(real_math<T>::infinity(), real_math<T>::infinity());
    return make<C>(re / r, im / r);
  }

  // Exact comparison; the ordering is lexicographic, real parts first.
  VUZODAR_HOST_DEVICE bool operator==(C const& z) const { return re == z.re && im == z.im; }
  VUZODAR_HOST_DEVICE bool operator!=(C const& z) const { return !(*this == z); }
  VUZODAR_HOST_DEVICE bool operator>(C const& z) const { return re > z.re || (re == z.re && im > z.im); }
  VUZODAR_HOST_DEVICE bool operator<(C const& z) const { return re < z.re || (re == z.re && im < z.im); }
  VUZODAR_HOST_DEVICE bool operator>=(C const& z) const { return *this == z || *this > z; }
  VUZODAR_HOST_DEVICE bool operator<=(C const& z) const { return *this == z || *this < z; }

  // A NaN is the only value unequal to itself.
  VUZODAR_HOST_DEVICE bool isnan() const { return re != re || im != im; }
  VUZODAR_HOST_DEVICE bool isreal() const { return im == T(0); }
  VUZODAR_HOST_DEVICE bool isimag() const { return re == T(0); }
  VUZODAR_HOST_DEVICE bool iszero() const { return re == T(0) && im == T(0); }
  // The parts are squared directly: no protection against overflow or
  // underflow of the squares.
  VUZODAR_HOST_DEVICE T mag() const { return real_math<T>::sqrt(re * re + im * im); }
  VUZODAR_HOST_DEVICE C conj() const { return make<C>(re, -im); }

 protected:
  constexpr VUZODAR_HOST_DEVICE complex_base(T r, T i) : re(r), im(i) {}
};

// The part type of the complex type C.
template <typename C>
using part_t = decltype(C::re);

// R, for the complex types of this library only.
template <typename C, typename R = C>
using if_complex = std::enable_if_t<std::is_base_of<complex_base<C, part_t<C>>, C>::value, R>;

}  // namespace detail

// Both signs flipped: zero parts become negative zeros.
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> operator-(C const& z) {
  return detail::make<C>(-z.re, -z.im);
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C, detail::part_t<C>> real(C z) {
  return z.re;
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C, detail::part_t<C>> imag(C z) {
  return z.im;
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C, detail::part_t<C>> arg(C z) {
  return z.arg();
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C, detail::part_t<C>> abs(C z) {
  return z.mag();
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> conj(C z) {
  return z.conj();
}

// (e^a cos b, e^a sin b): e^a is taken once for both parts, so an infinite
// e^a times a zero sine gives a NaN part.
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> exp(C z) {
  using math = detail::real_math<detail::part_t<C>>;
  const auto e = math::exp(z.re);
  detail::part_t<C> s, c;
  math::sincos(z.im, &s, &c);
  return detail::make<C>(e * c, e * s);
}

// (ln |z|, arg z): the imaginary part lies in [0, 2pi], so the branch cut runs
// along the positive real axis; log of zero is (-infinity, 0).
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> log(C z) {
  using math = detail::real_math<detail::part_t<C>>;
  return detail::make<C>(math::log(z.mag()), z.arg());
}

// (exp(iz) - exp(-iz)) / 2i
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> sin(C z) {
  using T = detail::part_t<C>;
  C i = detail::make<C>(T(0), T(1));
  C minus_i = -i;
  C two_i = detail::make<C>(T(0), T(2));
  return (cmp::exp(i * z) - cmp::exp(minus_i * z)) / two_i;
}

// (exp(iz) + exp(-iz)) / (2 + 0i)
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> cos(C z) {
  using T = detail::part_t<C>;
  C i = detail::make<C>(T(0), T(1));
  C minus_i = -i;
  C two = detail::make<C>(T(2), T(0));
  return (cmp::exp(i * z) + cmp::exp(minus_i * z)) / two;
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> tan(C z) {
  return cmp::sin(z) / cmp::cos(z);
}

// (exp(z) - exp(-z)) / (2 + 0i)
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> sinh(C z) {
  using T = detail::part_t<C>;
  C two = detail::make<C>(T(2), T(0));
  return (cmp::exp(z) - cmp::exp(-z)) / two;
}

// (exp(z) + exp(-z)) / (2 + 0i)
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> cosh(C z) {
  using T = detail::part_t<C>;
  C two = detail::make<C>(T(2), T(0));
  return (cmp::exp(z) + cmp::exp(-z)) / two;
}

template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> tanh(C z) {
  return cmp::sinh(z) / cmp::cosh(z);
}

// exp(w log z), on the branch of log; zero to any power, zero included, is 0.
template <typename C>
VUZODAR_HOST_DEVICE inline detail::if_complex<C> pow(C z, C w) {
  using T = detail::part_t<C>;
  if (z.mag() > T(0)) return cmp::exp(w * cmp::log(z));
  return detail::make<C>(T(0), T(0));
}

}  // namespace cmp
}  // namespace vuzodar
