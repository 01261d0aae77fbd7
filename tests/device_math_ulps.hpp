// How far a result computed on a GPU may lie from the same computation on
// the host, for results that go through the math library.
//
// The figures. Each entry below is one math-library function with the
// maximum error CUDA documents for it (CUDA C++ Programming Guide,
// "Mathematical Functions" appendix, maximum ulp error tables, default flags:
// -prec-div=true, -prec-sqrt=true, no -use_fast_math), in units in the last
// place (ulps) of the function's own precision, for its single-precision (f)
// and double-precision forms, and the error allowed for the host's libm
// (glibc on x86-64 lists at most 1 ulp for each transcendental function used
// here; fmod and sqrt are exact or correctly rounded everywhere). The
// library calls no other math-library function (complex pow goes through
// exp and log).
//
// The rule. A device result and a host result of one call are each within
// their figure of the exact value, so they differ by at most the sum of the
// two (device_vs_host). A result built from several steps may differ by the
// sum of the device_vs_host figures of every math-library call on its path,
// plus 1 ulp for every rounded + - * / and sqrt on the path (half an ulp on
// each side; a multiply-add that nvcc fuses drops one of those roundings, so
// fusion stays within it), counted in ulps of a stated scale: the magnitude
// of the result, or, where terms cancel or errors are carried through a
// quotient, the larger magnitude the error is proportional to (the tests
// derive it next to each result). An n-ulp difference at scale S is
// |device - host| <= n * epsilon * S, with epsilon that of the function's
// precision (an ulp of x is at most epsilon * |x|).
//
// Results the library computes with single IEEE operations on equal
// operands, integers, and what it rounds explicitly (the hashes) are compared
// bit for bit instead; so is everything on the host backend, where the
// "device" runs the host's own code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "test_support.hpp"

namespace rerirazi2_test {

// The maximum errors of one math-library function, in ulps of its precision.
struct ulp_error {
  int cuda_float;   // the f form (sinf, atan2f, ...)
  int cuda_double;  // the double form
  int host;         // the host's libm, either form

  template <typename T>
  constexpr int cuda() const {
    return sizeof(T) == sizeof(float) ? cuda_float : cuda_double;
  }
  // Device against host: the two errors may lie on opposite sides.
  template <typename T>
  constexpr int device_vs_host() const {
    return cuda<T>() + host;
  }
};

namespace cuda_math {
inline constexpr ulp_error sqrt{0, 0, 0};    // sqrtf, sqrt: correctly rounded (-prec-sqrt=true)
inline constexpr ulp_error fmod{0, 0, 0};    // fmodf, fmod: exact
inline constexpr ulp_error exp{2, 1, 1};     // expf 2, exp 1
inline constexpr ulp_error log{1, 1, 1};     // logf 1, log 1
inline constexpr ulp_error sin{2, 2, 1};     // sinf 2, sin 2
inline constexpr ulp_error cos{2, 2, 1};     // cosf 2, cos 2
inline constexpr ulp_error sincos{2, 2, 1};  // sincosf 2, sincos 2
inline constexpr ulp_error atan{2, 2, 1};    // atanf 2, atan 2
inline constexpr ulp_error atan2{3, 2, 1};   // atan2f 3, atan2 2
}  // namespace cuda_math

// Whether a device result agrees with the host's: bit for bit (both NaN for
// NaN) on the host backend or for a budget of 0 ulps; on a GPU also when both
// are finite and |device - host| <= ulps * epsilon(P) * max(scale, |device|,
// |host|), P being the precision the budget is counted in (that of T unless
// stated).
template <typename P = void, typename T>
testing::AssertionResult device_agrees(T device, T host, int ulps, double scale = 0) {
  if (same_value(device, host)) return testing::AssertionSuccess();
  std::ostringstream out;
  out.precision(std::numeric_limits<T>::max_digits10);
  out << "device " << device << ", host " << host;
#if defined(RERIRAZI2_BACKEND_CUDA)
  using precision = std::conditional_t<std::is_void<P>::value, T, P>;
  const double d = static_cast<double>(device), h = static_cast<double>(host);
  if (ulps > 0 && std::isfinite(d) && std::isfinite(h)) {
    const double s = std::max({scale, std::fabs(d), std::fabs(h)});
    const double allowed = ulps * std::max(static_cast<double>(std::numeric_limits<precision>::epsilon()) * s,
                                           static_cast<double>(std::numeric_limits<precision>::denorm_min()));
    if (std::fabs(d - h) <= allowed) return testing::AssertionSuccess();
    out << ": differ by " << std::fabs(d - h) << ", " << ulps << " ulps at scale " << s << " allow "
        << allowed;
  }
#else
  (void)ulps;
  (void)scale;
  out << ": the host backend runs the same code, so the bits must agree";
#endif
  return testing::AssertionFailure() << out.str();
}

}  // namespace rerirazi2_test
