// The scalar helpers on arbitrary operands: each result lies where the
// helper promises, with the defined values for the degenerate cases.
#include <cmath>
#include <cstdint>

#include "fuzz_input.hpp"
#include "rerirazi2/kivcumath.hpp"

namespace {

using rerirazi2_fuzz::bits;
using rerirazi2_fuzz::input;

constexpr double two_pi = 2.0 * vuzodar::pi;  // the fold's constant, 0x401921FB54442D19
constexpr double half_pi = vuzodar::pi / 2.0;

template <typename T>
void absolute(input& in) {
  const T x = in.real<T>();
  const T r = std::is_same_v<T, double> ? vuzodar::dabs(x) : vuzodar::fabs(x);
  // Only a value below zero changes, and then only its sign.
  const auto sign = decltype(bits(x))(1) << (8 * sizeof(T) - 1);
  FUZZ_CHECK(bits(r) == (x < T(0) ? bits(x) ^ sign : bits(x)));
}

template <typename T>
void real_mod(input& in) {
  const T v = in.real<T>();
  const T n = in.real<T>();
  const T r = vuzodar::mod(v, n);
  const bool nan_expected = std::isnan(v) || std::isnan(n) || std::isinf(v) || n == T(0);
  FUZZ_CHECK(std::isnan(r) == nan_expected);
  if (nan_expected) return;
  if (n > T(0)) FUZZ_CHECK(T(0) <= r && r <= n);
  // A negative modulus keeps a non-negative remainder and moves a negative
  // one down by |n|.
  if (n < T(0)) FUZZ_CHECK((T(0) <= r && r < -n) || (2 * n <= r && r <= n));
}

// The wrapped, full-width reference of the integer forms.
template <typename S>
S wrap(__int128 x) {
  using U = std::make_unsigned_t<S>;
  const U u = static_cast<U>(static_cast<unsigned __int128>(x));
  return u > static_cast<U>(std::numeric_limits<S>::max()) ? static_cast<S>(-static_cast<__int128>(U(~u)) - 1)
                                                           : static_cast<S>(u);
}

template <typename S>
void integer_ops(input& in) {
  const S a = in.integer<S>();
  const S b = in.integer<S>();
  const __int128 A = a, B = b;

  const S m = vuzodar::mod(a, b);
  S m_expected;
  if (b == 0) {
    m_expected = a;
  } else {
    const __int128 r = A % B;  // truncating, as in C++
    m_expected = wrap<S>(r < 0 ? r + B : r);
  }
  FUZZ_CHECK(m == m_expected);
  if (b > 0) FUZZ_CHECK(S(0) <= m && m < b);

  const S q = vuzodar::truediv(a, b);
  if (b == 0) {
    FUZZ_CHECK(q == 0);
  } else {
    __int128 floor = A / B;
    if (A % B != 0 && ((A < 0) != (B < 0))) floor -= 1;
    FUZZ_CHECK(q == wrap<S>(floor));
    if (b > 0) FUZZ_CHECK(A == static_cast<__int128>(q) * B + m);
  }
}

template <typename T>
void min_max(input& in) {
  const T a = in.real<T>();
  const T b = in.real<T>();
  const T lo = vuzodar::min(a, b);
  const T hi = vuzodar::max(a, b);
  if (std::isnan(a)) {
    FUZZ_CHECK(bits(lo) == bits(b) && bits(hi) == bits(b));
  } else if (std::isnan(b)) {
    FUZZ_CHECK(bits(lo) == bits(a) && bits(hi) == bits(a));
  } else {
    FUZZ_CHECK(bits(lo) == bits(b < a ? b : a));
    FUZZ_CHECK(bits(hi) == bits(a > b ? a : b));
    FUZZ_CHECK(lo <= a && lo <= b && hi >= a && hi >= b);
  }
}

template <typename T>
void planar_angle(input& in) {
  const T x = in.real<T>();
  const T y = in.real<T>();
  const double r =
      std::is_same_v<T, double> ? vuzodar::arg(double(x), double(y)) : vuzodar::argf(float(x), float(y));
  FUZZ_CHECK(0.0 <= r && r <= two_pi);
  const T m = std::sqrt(x * x + y * y);
  if (!(m > T(0))) {
    FUZZ_CHECK(bits(r) == bits(0.0));
    return;
  }
  const double theta = static_cast<double>(std::atan2(y, x));
  FUZZ_CHECK(bits(r) == bits(theta < 0.0 ? theta + two_pi : theta));
}

template <typename T>
void azimuth_elevation(input& in) {
  const T x = in.real<T>(), y = in.real<T>(), z = in.real<T>();
  constexpr T sentinel = T(-7);
  T az = sentinel, el = sentinel;
  if constexpr (std::is_same_v<T, double>) {
    // The pointer form writes only through the pointers it is given.
    const unsigned mask = in.pick(4);
    vuzodar::get_azel(x, y, z, (mask & 1) ? &az : nullptr, (mask & 2) ? &el : nullptr);
    T ref_az = sentinel, ref_el = sentinel;
    vuzodar::get_azel(x, y, z, ref_az, ref_el);
    FUZZ_CHECK(bits(az) == bits((mask & 1) ? ref_az : sentinel));
    FUZZ_CHECK(bits(el) == bits((mask & 2) ? ref_el : sentinel));
    az = ref_az;
    el = ref_el;
  } else {
    vuzodar::get_azelf(x, y, z, az, el);
  }
  const T h = std::sqrt(y * y + x * x);
  const T r = std::sqrt(z * z + (y * y + x * x));
  if (!(r > T(0))) {
    FUZZ_CHECK(az == T(0) && el == T(0));
    return;
  }
  FUZZ_CHECK(T(0) <= az && az <= T(two_pi));
  if (!(h > T(0))) {
    FUZZ_CHECK(az == T(0) && el == (z > T(0) ? T(half_pi) : -T(half_pi)));
    return;
  }
  // atan(z / h) is NaN only for an infinite z over an infinite h.
  if (std::isinf(z) && std::isinf(h)) {
    FUZZ_CHECK(std::isnan(el));
  } else {
    FUZZ_CHECK(-T(half_pi) <= el && el <= T(half_pi));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  while (!in.exhausted()) {
    switch (in.pick(12)) {
      case 0: absolute<double>(in); break;
      case 1: absolute<float>(in); break;
      case 2: real_mod<double>(in); break;
      case 3: real_mod<float>(in); break;
      case 4: integer_ops<std::int32_t>(in); break;
      case 5: integer_ops<std::int64_t>(in); break;
      case 6: min_max<double>(in); break;
      case 7: min_max<float>(in); break;
      case 8: planar_angle<double>(in); break;
      case 9: planar_angle<float>(in); break;
      case 10: azimuth_elevation<double>(in); break;
      default: azimuth_elevation<float>(in); break;
    }
  }
  return 0;
}
