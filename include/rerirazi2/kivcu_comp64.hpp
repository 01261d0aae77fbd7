// cucomp64: the single-precision complex number, the twin of cucomp128
// (rerirazi2/kivcu_comp128.hpp) with float parts and the single-precision math
// functions. It has the same members and functions, except that:
//   - its builder is dtocomp64;
//   - isinf compares the parts with the largest finite float;
//   - a real argument of the free functions converts from float (pow(z, 0.5f));
//   - arg, and with it the imaginary part of log, is the double-precision
//     angle of the widened parts rounded to float, so it can round up to
//     slightly above 2pi: arg of (1, -1e-8) is the float 6.2831855.
//
// Edge values, as for cucomp128 but far sooner: division by a divisor with
// all parts below about 2.6e-23 gives (+inf, +inf); mag of (1e20, 1e20) is
// +inf; exp((100, 0)) is (+inf, NaN). The accuracy of the functions and the
// points where they overflow are tabled for both types in
// rerirazi2/kivcu_comp128.hpp: single precision keeps far less near zero
// (sin of arguments below 1e-6 can be wrong by 100%) and tanh of 46 is NaN.
#pragma once

#include <cstddef>
#include <type_traits>

#include "rerirazi2/detail/complex_impl.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {
namespace cmp {

/// The single-precision complex number: the real part, then the imaginary
/// part, and nothing else (an array of cucomp64 is an array of float pairs),
/// aligned so that one 8-byte load moves both parts.
struct alignas(8) cucomp64 {
  float re;  ///< The real part.
  float im;  ///< The imaginary part.

  /// (0, 0).
  constexpr VUZODAR_HOST_DEVICE cucomp64() : re(0.0f), im(0.0f) {}
  /// Copies both parts.
  cucomp64(cucomp64 const&) = default;
  /// (r, 0).
  constexpr VUZODAR_HOST_DEVICE cucomp64(float const& r) : re(r), im(0.0f) {}
  /// (re, im).
  constexpr VUZODAR_HOST_DEVICE cucomp64(float const& real_part, float const& imag_part)
      : re(real_part), im(imag_part) {}
  ~cucomp64() = default;  ///< Does nothing.

  /// Copies both parts. It serves modifiable and const right operands alike;
  /// a second, defaulted overload for cucomp64& would make the type
  /// non-trivially copyable for some compilers.
  cucomp64& operator=(cucomp64 const&) = default;
  /// (r, 0).
  VUZODAR_HOST_DEVICE cucomp64& operator=(float& r) { return *this = static_cast<float const&>(r); }
  /// (r, 0).
  VUZODAR_HOST_DEVICE cucomp64& operator=(float const& r) { return *this = cucomp64(r); }

  /// Index 0 is the real part; every other index is the imaginary part.
  VUZODAR_HOST_DEVICE float& operator[](int const& i) { return detail::part(*this, i); }
  /// Index 0 is the real part; every other index is the imaginary part.
  VUZODAR_HOST_DEVICE const float& operator[](int const& i) const { return detail::part(*this, i); }

  // This value on the left and z or r on the right. Division by a value
  // whose squared magnitude is not positive (zero, underflowing, NaN), or by
  // a zero float, gives (+inf, +inf).
  /// The sum.
  VUZODAR_HOST_DEVICE cucomp64 operator+(cucomp64 const& z) const { return detail::plus(*this, z); }
  /// The difference.
  VUZODAR_HOST_DEVICE cucomp64 operator-(cucomp64 const& z) const { return detail::minus(*this, z); }
  /// The product.
  VUZODAR_HOST_DEVICE cucomp64 operator*(cucomp64 const& z) const { return detail::times(*this, z); }
  /// The quotient.
  VUZODAR_HOST_DEVICE cucomp64 operator/(cucomp64 const& z) const { return detail::over(*this, z); }
  /// The sum.
  VUZODAR_HOST_DEVICE cucomp64 operator+(float const& r) const { return detail::plus(*this, r); }
  /// The difference.
  VUZODAR_HOST_DEVICE cucomp64 operator-(float const& r) const { return detail::minus(*this, r); }
  /// The product.
  VUZODAR_HOST_DEVICE cucomp64 operator*(float const& r) const { return detail::times(*this, r); }
  /// The quotient.
  VUZODAR_HOST_DEVICE cucomp64 operator/(float const& r) const { return detail::over(*this, r); }

  // Exact; the ordering is lexicographic, real parts first.
  /// Both parts equal.
  VUZODAR_HOST_DEVICE bool operator==(cucomp64 const& z) const { return detail::equal(*this, z); }
  /// Not ==.
  VUZODAR_HOST_DEVICE bool operator!=(cucomp64 const& z) const { return !detail::equal(*this, z); }
  /// Greater: real parts first, then imaginary parts.
  VUZODAR_HOST_DEVICE bool operator>(cucomp64 const& z) const { return detail::greater(*this, z); }
  /// Less: real parts first, then imaginary parts.
  VUZODAR_HOST_DEVICE bool operator<(cucomp64 const& z) const { return detail::less(*this, z); }
  /// == or >.
  VUZODAR_HOST_DEVICE bool operator>=(cucomp64 const& z) const { return *this == z || *this > z; }
  /// == or <.
  VUZODAR_HOST_DEVICE bool operator<=(cucomp64 const& z) const { return *this == z || *this < z; }

  /// True when a part is NaN.
  VUZODAR_HOST_DEVICE bool isnan() const { return detail::has_nan(*this); }
  /// True when a part's magnitude exceeds the largest finite float.
  VUZODAR_HOST_DEVICE bool isinf() const {
    return vuzodar::fabs(re) > 3.4028235e38f || vuzodar::fabs(im) > 3.4028235e38f;
  }
  /// True when the imaginary part is zero (either sign).
  VUZODAR_HOST_DEVICE bool isreal() const { return im == 0.0f; }
  /// True when the real part is zero (either sign).
  VUZODAR_HOST_DEVICE bool isimag() const { return re == 0.0f; }
  /// True when both parts are zero.
  VUZODAR_HOST_DEVICE bool iszero() const { return re == 0.0f && im == 0.0f; }
  /// The angle of the parts widened to double, in [0, 2pi], rounded to float
  /// (so it can round up to slightly above 2pi); 0 for zero.
  VUZODAR_HOST_DEVICE float arg() const {
    return static_cast<float>(vuzodar::arg(static_cast<double>(re), static_cast<double>(im)));
  }
  /// sqrt(re re + im im), the parts squared directly.
  VUZODAR_HOST_DEVICE float mag() const { return detail::magnitude(*this); }
  /// (re, -im).
  VUZODAR_HOST_DEVICE cucomp64 conj() const { return detail::make<cucomp64>(re, -im); }
};

static_assert(sizeof(cucomp64) == 8, "cucomp64 is a pair of floats");
static_assert(alignof(cucomp64) == 8, "one 8-byte load moves both parts");
static_assert(std::is_standard_layout<cucomp64>::value, "cucomp64 is laid out as a pair of floats");
static_assert(std::is_trivially_copyable<cucomp64>::value, "arrays of cucomp64 copy byte for byte");
static_assert(offsetof(cucomp64, re) == 0 && offsetof(cucomp64, im) == 4, "real part first");

/// The value (re, im).
VUZODAR_HOST_DEVICE inline cucomp64 dtocomp64(float const& re, float const& im) {
  return detail::make<cucomp64>(re, im);
}

/// Both signs flipped: zero parts become negative zeros.
VUZODAR_HOST_DEVICE inline cucomp64 operator-(cucomp64 const& z) { return detail::negated(z); }

// The scalar r on the left: the complex operation with r as the value (r, 0),
// so r * z is cucomp64(r) * z, whose signed zeros and NaNs can differ from z * r.
/// The sum.
VUZODAR_HOST_DEVICE inline cucomp64 operator+(float const& r, cucomp64 const& z) { return cucomp64(r) + z; }
/// The difference.
VUZODAR_HOST_DEVICE inline cucomp64 operator-(float const& r, cucomp64 const& z) { return cucomp64(r) - z; }
/// The product.
VUZODAR_HOST_DEVICE inline cucomp64 operator*(float const& r, cucomp64 const& z) { return cucomp64(r) * z; }
/// The quotient; (+inf, +inf) when z's squared magnitude is not positive.
VUZODAR_HOST_DEVICE inline cucomp64 operator/(float const& r, cucomp64 const& z) { return cucomp64(r) / z; }

/// The real part.
VUZODAR_HOST_DEVICE inline float real(cucomp64 z) { return z.re; }
/// The imaginary part.
VUZODAR_HOST_DEVICE inline float imag(cucomp64 z) { return z.im; }
/// z.arg().
VUZODAR_HOST_DEVICE inline float arg(cucomp64 z) { return z.arg(); }
/// z.mag().
VUZODAR_HOST_DEVICE inline float abs(cucomp64 z) { return z.mag(); }
/// z.conj().
VUZODAR_HOST_DEVICE inline cucomp64 conj(cucomp64 z) { return z.conj(); }

// exp(z) = (e^a cos b, e^a sin b); log(z) = (ln |z|, arg z), the cut along
// the positive real axis; sin, cos, tan, sinh, cosh and tanh from complex
// exponentials; pow(z, w) = exp(w log z), and 0 when |z| is 0.
/// (e^a cos b, e^a sin b).
VUZODAR_HOST_DEVICE inline cucomp64 exp(cucomp64 z) { return detail::exp(z); }
/// (ln |z|, arg z).
VUZODAR_HOST_DEVICE inline cucomp64 log(cucomp64 z) { return detail::log(z); }
/// (exp(iz) - exp(-iz)) / 2i.
VUZODAR_HOST_DEVICE inline cucomp64 sin(cucomp64 z) { return detail::sin(z); }
/// (exp(iz) + exp(-iz)) / 2.
VUZODAR_HOST_DEVICE inline cucomp64 cos(cucomp64 z) { return detail::cos(z); }
/// sin(z) / cos(z).
VUZODAR_HOST_DEVICE inline cucomp64 tan(cucomp64 z) { return detail::tan(z); }
/// (exp(z) - exp(-z)) / 2.
VUZODAR_HOST_DEVICE inline cucomp64 sinh(cucomp64 z) { return detail::sinh(z); }
/// (exp(z) + exp(-z)) / 2.
VUZODAR_HOST_DEVICE inline cucomp64 cosh(cucomp64 z) { return detail::cosh(z); }
/// sinh(z) / cosh(z).
VUZODAR_HOST_DEVICE inline cucomp64 tanh(cucomp64 z) { return detail::tanh(z); }
/// exp(w log z); 0 when |z| is 0.
VUZODAR_HOST_DEVICE inline cucomp64 pow(cucomp64 z, cucomp64 w) { return detail::pow(z, w); }
/// The principal square root: real part never negative, the cut along the
/// negative real axis, the sign of the imaginary part choosing the side
/// (sqrt((-4, +0)) = (0, 2), sqrt((-4, -0)) = (0, -2)); a few ulps over the
/// whole plane, without overflow or underflow. Not pow(z, 0.5), whose branch
/// follows arg: pow((0, -1), 0.5) is (-0.707..., 0.707...), sqrt((0, -1)) is
/// (0.707..., -0.707...).
VUZODAR_HOST_DEVICE inline cucomp64 sqrt(cucomp64 z) { return detail::sqrt(z); }

/// Prints the sizes of the types involved and the results of the four
/// operations on (1, 1) and (1, -1). Host only.
void test_cucomp64_1();

}  // namespace cmp
}  // namespace vuzodar
