// Scalar helpers that behave the same in host code and in kernels: absolute
// values, a modulo that folds negative remainders up, an integer division
// that rounds down, NaN-ignoring minimum and maximum, the planar angle of a
// point in [0, 2 pi] and the azimuth and elevation of a 3-vector. Angles are
// in radians. Transcendental results come from each side's math library and
// may differ between host and device in the last bits.
#pragma once

#include <cstdint>
#include <type_traits>

#include "rerirazi2/detail/real_math.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// The negated operand if it is less than zero, otherwise the operand itself:
/// -0.0 and NaN come back unchanged (dabs(-0.0) is -0.0, unlike std::fabs).
VUZODAR_HOST_DEVICE inline double dabs(const double& x) { return x < 0.0 ? -x : x; }
/// The single-precision dabs: -x if x < 0, otherwise x, so -0.0f and NaN come
/// back unchanged.
VUZODAR_HOST_DEVICE inline float fabs(const float& x) { return x < 0.0f ? -x : x; }

namespace detail {

// The largest and smallest values of the signed integer type S.
template <typename S>
VUZODAR_HOST_DEVICE constexpr S signed_max() {
  using U = std::make_unsigned_t<S>;
  return static_cast<S>(static_cast<U>(~U(0)) >> 1);
}
template <typename S>
VUZODAR_HOST_DEVICE constexpr S signed_min() {
  return -signed_max<S>() - 1;
}

// Two's-complement reinterpretation of an unsigned value, written so that it
// is defined for every input (compilers reduce it to nothing).
template <typename S, typename U>
VUZODAR_HOST_DEVICE inline S wrap_to_signed(U u) {
  return u <= static_cast<U>(signed_max<S>()) ? static_cast<S>(u) : -static_cast<S>(~u) - 1;
}

// Folds a remainder r of modulus n: r + n when r is negative, r otherwise.
template <typename T>
VUZODAR_HOST_DEVICE inline T fold_remainder(T r, T n) {
  return r < 0 ? r + n : r;
}

// The integer mod. The truncating remainder is undefined in C++ for a zero
// modulus and for the most negative value divided by -1, so those get their
// mathematical values (see mod below); the fold adds in unsigned arithmetic,
// since a negative remainder plus a large negative modulus can pass the
// most negative value.
template <typename S>
VUZODAR_HOST_DEVICE inline S integer_mod(S v, S n) {
  using U = std::make_unsigned_t<S>;
  if (n == 0) return v;
  if (n == -1) return 0;
  const S r = v % n;
  if (r >= 0) return r;
  return wrap_to_signed<S>(static_cast<U>(static_cast<U>(r) + static_cast<U>(n)));
}

// The integer division rounding toward minus infinity, 0 for a zero divisor.
// The most negative value divided by -1 wraps to itself.
template <typename S>
VUZODAR_HOST_DEVICE inline S integer_truediv(S a, S b) {
  if (b == 0) return 0;
  if (b == -1) return a == signed_min<S>() ? a : -a;
  const S q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace detail

/// @name Floating-point mod
/// mod(v, n): the remainder of v by n with the sign of v (fmod), plus n when it
/// is negative. For n > 0 the result lies in [0, n] (mod(-1, 3) = 2; n itself
/// only when a tiny negative remainder rounds up, mod(-1e-20, 1) = 1); a
/// non-negative remainder of a negative modulus is kept (mod(1, -3) = 1) and a
/// negative one moves further down (mod(-1, -3) = -4). A zero modulus gives NaN.
///@{

/// mod in double precision.
VUZODAR_HOST_DEVICE inline double mod(const double& v, const double& n) {
  return detail::fold_remainder(detail::real_math::fmod(v, n), n);
}
/// mod in single precision.
VUZODAR_HOST_DEVICE inline float mod(const float& v, const float& n) {
  return detail::fold_remainder(detail::real_math::fmod(v, n), n);
}
///@}

/// @name Integer mod
/// mod(v, n) with the truncating remainder (sign of v) at the full width of
/// the operands, plus n when it is negative. For n > 0 the result lies in
/// [0, n - 1]: mod(7, 3) = 1, mod(-7, 3) = 2, mod(-6, 3) = 0; with n < 0,
/// mod(7, -3) = 1 and mod(-7, -3) = -4. Defined results where C++ leaves the
/// remainder undefined or the fold would overflow:
/// - mod(v, 0) = v (so that v == truediv(v, 0) * 0 + mod(v, 0));
/// - mod(v, -1) = 0, the most negative v included;
/// - a fold past the most negative value wraps in two's complement
///   (mod(-5, INT32_MIN) = 2147483643).
///@{

/// mod of 32-bit integers.
VUZODAR_HOST_DEVICE inline std::int32_t mod(const std::int32_t& v, const std::int32_t& n) {
  return detail::integer_mod(v, n);
}
/// mod of 64-bit integers.
VUZODAR_HOST_DEVICE inline std::int64_t mod(const std::int64_t& v, const std::int64_t& n) {
  return detail::integer_mod(v, n);
}
///@}

/// @name Integer division rounding down
/// truediv(a, b): the floor of a / b at the full width of the operands
/// (truediv(7, 2) = 3, truediv(-7, 2) = -4, truediv(-7, -2) = 3), exact when b
/// divides a (truediv(-6, 3) = -2, truediv(0, -5) = 0), so that
/// a == truediv(a, b) * b + mod(a, b) for b > 0. Unlike C++'s / it does not
/// truncate toward zero. A zero divisor gives 0; the most negative value
/// divided by -1 wraps to itself.
///@{

/// truediv of 32-bit integers.
VUZODAR_HOST_DEVICE inline std::int32_t truediv(const std::int32_t& a, const std::int32_t& b) {
  return detail::integer_truediv(a, b);
}
/// truediv of 64-bit integers.
VUZODAR_HOST_DEVICE inline std::int64_t truediv(const std::int64_t& a, const std::int64_t& b) {
  return detail::integer_truediv(a, b);
}
///@}

/// The smaller operand, ignoring a single NaN: min(NaN, 1) = min(1, NaN) = 1;
/// two NaNs give NaN. On equal operands the first is returned (min(+0.0, -0.0)
/// is +0.0). Meant for double and float.
template <typename T>
VUZODAR_HOST_DEVICE inline T min(const T& a, const T& b) {
  if (a != a) return b;
  if (b != b) return a;
  return b < a ? b : a;
}
/// The larger operand, ignoring a single NaN: max(NaN, 1) = max(1, NaN) = 1;
/// two NaNs give NaN. On equal operands the second is returned (max(+0.0,
/// -0.0) is -0.0). Meant for double and float.
template <typename T>
VUZODAR_HOST_DEVICE inline T max(const T& a, const T& b) {
  if (a != a) return b;
  if (b != b) return a;
  return a > b ? a : b;
}

namespace detail {

// The planar angle with the magnitude and atan2 in the precision of T; the
// angle is widened to double before it is folded into [0, 2 pi]. The
// magnitude sqrt(x x + y y) is greater than zero exactly when its square is
// (a sum of squares is zero, positive, +inf or NaN), so the square is tested
// and no square root is taken.
template <typename T>
VUZODAR_HOST_DEVICE inline double planar_angle(const T& x, const T& y) {
  const T m2 = x * x + y * y;
  if (!(m2 > T(0))) return 0.0;
  const double theta = static_cast<double>(detail::real_math::atan2(y, x));
  return theta < 0.0 ? theta + 2.0 * vuzodar::pi : theta;
}

}  // namespace detail

/// The angle of the point (x, y) from the positive first axis toward the
/// positive second axis, in [0, 2 pi] (atan2(y, x) plus 2 pi when negative;
/// 2 pi itself only when a tiny negative angle rounds up): arg(0, -1) = 3 pi/2.
/// Note the order: x first, unlike atan2. The origin, a point whose squares
/// both underflow (arg(1e-200, 1e-200)) and a NaN coordinate give 0.
VUZODAR_HOST_DEVICE inline double arg(const double& x, const double& y) { return detail::planar_angle(x, y); }

/// As arg, with the magnitude test and atan2 in single precision; the angle is
/// widened to double before 2 pi is added, and the result is a double.
VUZODAR_HOST_DEVICE inline double argf(const float& x, const float& y) { return detail::planar_angle(x, y); }

namespace detail {

VUZODAR_HOST_DEVICE inline double azimuth_of(const double& x, const double& y) { return vuzodar::arg(x, y); }
VUZODAR_HOST_DEVICE inline float azimuth_of(const float& x, const float& y) {
  return static_cast<float>(vuzodar::argf(x, y));
}

// Azimuth and elevation of (x, y, z), each written only through a non-null
// pointer. The zero vector and a NaN component give (0, 0); a vector on the
// third axis gives azimuth 0 and elevation +-pi/2 by the sign of z.
template <typename T>
VUZODAR_HOST_DEVICE inline void azel(const T& x, const T& y, const T& z, T* az, T* el) {
  const T h2 = y * y + x * x;
  const T r2 = z * z + h2;
  T a = 0, e = 0;
  if (detail::real_math::sqrt(r2) > T(0)) {
    const T h = detail::real_math::sqrt(h2);
    if (h > T(0)) {
      a = detail::azimuth_of(x, y);
      e = detail::real_math::atan(z / h);
    } else {
      // pi / 2 rounds to 1.5707964f in single precision.
      const T half_pi = static_cast<T>(vuzodar::pi / 2.0);
      e = z > T(0) ? half_pi : -half_pi;
    }
  }
  if (az != nullptr) *az = a;
  if (el != nullptr) *el = e;
}

}  // namespace detail

/// Azimuth in [0, 2 pi] from the first axis toward the second (arg(x, y)) and
/// elevation atan(z / h) in [-pi/2, pi/2], positive toward +z, h the length of
/// (x, y). A vector on the third axis gives azimuth 0 and elevation +-pi/2 by
/// the sign of z; the zero vector and a NaN component give (0, 0). This
/// overload writes each result only through a non-null pointer.
VUZODAR_HOST_DEVICE inline void get_azel(const double& x, const double& y, const double& z, double* azimuth,
                                         double* elevation) {
  detail::azel(x, y, z, azimuth, elevation);
}
/// As the pointer overload of get_azel, always writing both results.
VUZODAR_HOST_DEVICE inline void get_azel(const double& x, const double& y, const double& z, double& azimuth,
                                         double& elevation) {
  detail::azel(x, y, z, &azimuth, &elevation);
}

/// The single-precision get_azel, always writing both results: azimuth
/// argf(x, y) narrowed to float, elevation atanf(z / h), on the third axis
/// +-1.5707964f.
VUZODAR_HOST_DEVICE inline void get_azelf(const float& x, const float& y, const float& z, float& azimuth,
                                          float& elevation) {
  detail::azel(x, y, z, &azimuth, &elevation);
}

/// Self-test (host only): prints the library constant pi as
/// "pi = 3.1415926535897936".
void test_kivcumath1();

}  // namespace vuzodar
