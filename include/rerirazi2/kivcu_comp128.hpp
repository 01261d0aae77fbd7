// cucomp128: the double-precision complex number, a plain value type with the
// same behaviour in host code and in kernels. Its single-precision twin is
// cucomp64 (rerirazi2/kivcu_comp64.hpp).
//
// Operations (vuzodar::cmp):
//   members     constructors (default (0, 0), copy, from double (r, 0), from
//               real and imaginary parts), assignments from cucomp128 and
//               from double (r, 0), [] (0 real part, any other index
//               imaginary part), + - * / with cucomp128 or double, == != > <
//               >= <= (exact, lexicographic), isnan, isinf, isreal, isimag,
//               iszero, arg, mag, conj; every member but the assignments and
//               the non-const [] is const
//   functions   dtocomp, unary -, + - * / with the double on the left (the
//               operation on (r, 0)), real, imag, arg, abs, conj, exp, log,
//               sin, cos, tan, sinh, cosh, tanh, pow, sqrt (principal root)
//
// Edge values: division by a zero value, by a divisor whose squared
// magnitude underflows (all parts below about 1.5e-162) or has a NaN part,
// and by a zero double gives (+inf, +inf). mag squares the parts directly:
// mag of (1e200, 1e200) is +inf, of (1e-200, 1e-200) is 0. exp((1000, 0)) is
// (+inf, NaN). arg and the imaginary part of log lie in [0, 2pi] (the cut runs
// along the positive real axis): log((0, -1)) = (0, 3pi/2), log(0) =
// (-inf, 0), pow((-1, 0), 0.5) = (6.1e-17, 1), pow(0, w) = 0 for every w.
//
// The free functions take their complex parameters as cucomp128 itself, not
// as templates, so a real argument converts: pow(z, 0.5), pow(2.0, z) and
// exp(2.0) are pow(z, cucomp128(0.5)) and so on. A call with real arguments
// only, while cucomp64 is also in view, is ambiguous between the two types;
// name the type there (exp(cucomp128(2.0))). Unqualified calls on plain
// numbers under `using namespace vuzodar::cmp` still reach the real functions
// of <cmath>, which match exactly.
//
// Every function but sqrt is evaluated step by step with the type's own
// operators (sin as a complex quotient of a difference of two complex
// exponentials, and so on), without rescaling. That fixes the accuracy and
// the overflow points below, for both complex types. sqrt is std::complex's
// principal root, rescaled by powers of two, within a few ulps everywhere.
//
// Accuracy: the norm-wise relative error |f - f_exact| / |f_exact|, the
// largest measured on the host (x86-64, glibc) against std::complex<long
// double> over the points whose parts are 0 or +-1e-8, 1e-6, 1e-4, 1e-2, 0.3,
// 1, 2, 5, 20 (pow: bases with parts from 0, +-0.3, 1, 2, 5 and exponents with
// parts from 0, +-0.5, 1, 2). The test suite asserts these bounds; a device
// math library may add a few units in the last place.
//
//                                                  cucomp128   cucomp64
//   z * w                                           1.8e-16     1.1e-7
//   z / w                                           3.1e-16     1.6e-7
//   mag                                             1.2e-16     5.6e-8
//   exp                                             2.4e-16     1.1e-7
//   cos, cosh                                       3.9e-16     1.4e-7
//   log, |z|^2 more than 1e-3 from 1                2.6e-16     9.0e-8
//   log, |z|^2 within 1e-3 of 1                     5.1e-9      5.1e-5
//   sin, tan, sinh, tanh: largest part in 0.3..20   4.3e-16     2.0e-7
//                         largest part in 1e-4..1e-2 7.9e-13    1.7e-4
//                         both parts at most 1e-6   6.1e-9      1 (100%)
//   pow                                             3.4e-15     9.9e-7
//
// sin, tan, sinh and tanh subtract two exponentials of size about 1, so near
// 0 only about eps / |z| of relative accuracy is left (eps = 2.2e-16 in double,
// 1.2e-7 in float); in single precision a part of sin(z) for parts below 1e-6
// can vanish altogether: sin((1e-8, 1e-8)) = (1e-8, 0). log takes ln of the
// magnitude, so near the unit circle its small real part keeps an absolute
// error of about eps only. Near their other zeros the functions lose relative
// accuracy in the same way. Reach for a series or an expm1-based formula there.
//
// Overflow, for x = |Re z| (exp, sinh, cosh, tanh) or |Im z| (sin, cos, tan);
// max is the largest finite value of the part type:
//   x > ln(2 sqrt(max)) = 355.58 (double), 45.05 (float): the squared
//     magnitude of the divisor in tan and tanh overflows, so tanh((x, 0)) is
//     (NaN, 0) and tan((0, x)) is (0, NaN) instead of 1 and i.
//   x > ln(max / 2) = 709.09, 88.03: sinh, cosh, sin and cos overflow in the
//     quotient by 2: sinh((x, 0)) = (+inf, 0), sin((0, x)) = (0, +inf).
//   x > ln(max) = 709.78, 88.72: e^x overflows; exp((x, 0)) = (+inf, NaN),
//     sin, cos, sinh and cosh have NaN parts, tan and tanh give (+inf, +inf)
//     (their NaN divisor counts as zero).
#pragma once

#include <cstddef>
#include <type_traits>

#include "rerirazi2/detail/complex_impl.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace cmp {

/// The double-precision complex number: the real part, then the imaginary
/// part, and nothing else (an array of cucomp128 is an array of double pairs),
/// aligned so that one 16-byte load moves both parts.
struct alignas(16) cucomp128 {
  double re;  ///< The real part.
  double im;  ///< The imaginary part.

  /// (0, 0).
  constexpr VUZODAR_HOST_DEVICE cucomp128() : re(0.0), im(0.0) {}
  /// Copies both parts.
  cucomp128(cucomp128 const&) = default;
  /// (r, 0).
  constexpr VUZODAR_HOST_DEVICE cucomp128(double const& r) : re(r), im(0.0) {}
  /// (re, im).
  constexpr VUZODAR_HOST_DEVICE cucomp128(double const& real_part, double const& imag_part)
      : re(real_part), im(imag_part) {}
  ~cucomp128() = default;  ///< Does nothing.

  /// Copies both parts. It serves modifiable and const right operands alike;
  /// a second, defaulted overload for cucomp128& would make the type
  /// non-trivially copyable for some compilers.
  cucomp128& operator=(cucomp128 const&) = default;
  /// (r, 0).
  VUZODAR_HOST_DEVICE cucomp128& operator=(double& r) { return *this = static_cast<double const&>(r); }
  /// (r, 0).
  VUZODAR_HOST_DEVICE cucomp128& operator=(double const& r) { return *this = cucomp128(r); }

  /// Index 0 is the real part; every other index is the imaginary part.
  VUZODAR_HOST_DEVICE double& operator[](int const& i) { return detail::part(*this, i); }
  /// Index 0 is the real part; every other index is the imaginary part.
  VUZODAR_HOST_DEVICE const double& operator[](int const& i) const { return detail::part(*this, i); }

  // This value on the left and z or r on the right. Division by a value
  // whose squared magnitude is not positive (zero, underflowing, NaN), or by
  // a zero double, gives (+inf, +inf).
  /// The sum.
  VUZODAR_HOST_DEVICE cucomp128 operator+(cucomp128 const& z) const { return detail::plus(*this, z); }
  /// The difference.
  VUZODAR_HOST_DEVICE cucomp128 operator-(cucomp128 const& z) const { return detail::minus(*this, z); }
  /// The product.
  VUZODAR_HOST_DEVICE cucomp128 operator*(cucomp128 const& z) const { return detail::times(*this, z); }
  /// The quotient.
  VUZODAR_HOST_DEVICE cucomp128 operator/(cucomp128 const& z) const { return detail::over(*this, z); }
  /// The sum.
  VUZODAR_HOST_DEVICE cucomp128 operator+(double const& r) const { return detail::plus(*this, r); }
  /// The difference.
  VUZODAR_HOST_DEVICE cucomp128 operator-(double const& r) const { return detail::minus(*this, r); }
  /// The product.
  VUZODAR_HOST_DEVICE cucomp128 operator*(double const& r) const { return detail::times(*this, r); }
  /// The quotient.
  VUZODAR_HOST_DEVICE cucomp128 operator/(double const& r) const { return detail::over(*this, r); }

  // Exact; the ordering is lexicographic, real parts first.
  /// Both parts equal.
  VUZODAR_HOST_DEVICE bool operator==(cucomp128 const& z) const { return detail::equal(*this, z); }
  /// Not ==.
  VUZODAR_HOST_DEVICE bool operator!=(cucomp128 const& z) const { return !detail::equal(*this, z); }
  /// Greater: real parts first, then imaginary parts.
  VUZODAR_HOST_DEVICE bool operator>(cucomp128 const& z) const { return detail::greater(*this, z); }
  /// Less: real parts first, then imaginary parts.
  VUZODAR_HOST_DEVICE bool operator<(cucomp128 const& z) const { return detail::less(*this, z); }
  /// == or >.
  VUZODAR_HOST_DEVICE bool operator>=(cucomp128 const& z) const { return *this == z || *this > z; }
  /// == or <.
  VUZODAR_HOST_DEVICE bool operator<=(cucomp128 const& z) const { return *this == z || *this < z; }

  /// True when a part is NaN.
  VUZODAR_HOST_DEVICE bool isnan() const { return detail::has_nan(*this); }
  /// True when a part's magnitude exceeds the largest finite double.
  VUZODAR_HOST_DEVICE bool isinf() const {
    return vuzodar::dabs(re) > 1.7976931348623157e308 || vuzodar::dabs(im) > 1.7976931348623157e308;
  }
  /// True when the imaginary part is zero (either sign).
  VUZODAR_HOST_DEVICE bool isreal() const { return im == 0.0; }
  /// True when the real part is zero (either sign).
  VUZODAR_HOST_DEVICE bool isimag() const { return re == 0.0; }
  /// True when both parts are zero.
  VUZODAR_HOST_DEVICE bool iszero() const { return re == 0.0 && im == 0.0; }
  /// The angle from the positive real axis in [0, 2pi]; 0 for zero.
  VUZODAR_HOST_DEVICE double arg() const { return vuzodar::arg(re, im); }
  /// sqrt(re re + im im), the parts squared directly.
  VUZODAR_HOST_DEVICE double mag() const { return detail::magnitude(*this); }
  /// (re, -im).
  VUZODAR_HOST_DEVICE cucomp128 conj() const { return detail::make<cucomp128>(re, -im); }
};

static_assert(sizeof(cucomp128) == 16, "cucomp128 is a pair of doubles");
static_assert(alignof(cucomp128) == 16, "one 16-byte load moves both parts");
static_assert(std::is_standard_layout<cucomp128>::value, "cucomp128 is laid out as a pair of doubles");
static_assert(std::is_trivially_copyable<cucomp128>::value, "arrays of cucomp128 copy byte for byte");
static_assert(offsetof(cucomp128, re) == 0 && offsetof(cucomp128, im) == 8, "real part first");

/// The value (re, im).
VUZODAR_HOST_DEVICE inline cucomp128 dtocomp(double const& re, double const& im) {
  return detail::make<cucomp128>(re, im);
}

/// Both signs flipped: zero parts become negative zeros.
VUZODAR_HOST_DEVICE inline cucomp128 operator-(cucomp128 const& z) { return detail::negated(z); }

// The scalar r on the left: the complex operation with r as the value (r, 0),
// so r * z is cucomp128(r) * z, whose signed zeros and NaNs can differ from z * r.
/// The sum.
VUZODAR_HOST_DEVICE inline cucomp128 operator+(double const& r, cucomp128 const& z) {
  return cucomp128(r) + z;
}
/// The difference.
VUZODAR_HOST_DEVICE inline cucomp128 operator-(double const& r, cucomp128 const& z) {
  return cucomp128(r) - z;
}
/// The product.
VUZODAR_HOST_DEVICE inline cucomp128 operator*(double const& r, cucomp128 const& z) {
  return cucomp128(r) * z;
}
/// The quotient; (+inf, +inf) when z's squared magnitude is not positive.
VUZODAR_HOST_DEVICE inline cucomp128 operator/(double const& r, cucomp128 const& z) {
  return cucomp128(r) / z;
}

/// The real part.
VUZODAR_HOST_DEVICE inline double real(cucomp128 z) { return z.re; }
/// The imaginary part.
VUZODAR_HOST_DEVICE inline double imag(cucomp128 z) { return z.im; }
/// z.arg().
VUZODAR_HOST_DEVICE inline double arg(cucomp128 z) { return z.arg(); }
/// z.mag().
VUZODAR_HOST_DEVICE inline double abs(cucomp128 z) { return z.mag(); }
/// z.conj().
VUZODAR_HOST_DEVICE inline cucomp128 conj(cucomp128 z) { return z.conj(); }

// exp(z) = (e^a cos b, e^a sin b); log(z) = (ln |z|, arg z), the cut along
// the positive real axis; sin, cos, tan, sinh, cosh and tanh from complex
// exponentials; pow(z, w) = exp(w log z), and 0 when |z| is 0.
/// (e^a cos b, e^a sin b).
VUZODAR_HOST_DEVICE inline cucomp128 exp(cucomp128 z) { return detail::exp(z); }
/// (ln |z|, arg z).
VUZODAR_HOST_DEVICE inline cucomp128 log(cucomp128 z) { return detail::log(z); }
/// (exp(iz) - exp(-iz)) / 2i.
VUZODAR_HOST_DEVICE inline cucomp128 sin(cucomp128 z) { return detail::sin(z); }
/// (exp(iz) + exp(-iz)) / 2.
VUZODAR_HOST_DEVICE inline cucomp128 cos(cucomp128 z) { return detail::cos(z); }
/// sin(z) / cos(z).
VUZODAR_HOST_DEVICE inline cucomp128 tan(cucomp128 z) { return detail::tan(z); }
/// (exp(z) - exp(-z)) / 2.
VUZODAR_HOST_DEVICE inline cucomp128 sinh(cucomp128 z) { return detail::sinh(z); }
/// (exp(z) + exp(-z)) / 2.
VUZODAR_HOST_DEVICE inline cucomp128 cosh(cucomp128 z) { return detail::cosh(z); }
/// sinh(z) / cosh(z).
VUZODAR_HOST_DEVICE inline cucomp128 tanh(cucomp128 z) { return detail::tanh(z); }
/// exp(w log z); 0 when |z| is 0.
VUZODAR_HOST_DEVICE inline cucomp128 pow(cucomp128 z, cucomp128 w) { return detail::pow(z, w); }
/// The principal square root: real part never negative, the cut along the
/// negative real axis, the sign of the imaginary part choosing the side
/// (sqrt((-4, +0)) = (0, 2), sqrt((-4, -0)) = (0, -2)); a few ulps over the
/// whole plane, without overflow or underflow. Not pow(z, 0.5), whose branch
/// follows arg: pow((0, -1), 0.5) is (-0.707..., 0.707...), sqrt((0, -1)) is
/// (0.707..., -0.707...).
VUZODAR_HOST_DEVICE inline cucomp128 sqrt(cucomp128 z) { return detail::sqrt(z); }

/// Prints the sizes of the types involved and the results of the four
/// operations on (1, 1) and (1, -1). Host only.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace vuzodar
