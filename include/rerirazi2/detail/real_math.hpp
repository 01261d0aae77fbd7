// The math library of each precision, by overload on the argument type: a
// double argument reaches the double function (sqrt, sin, ...), a float one
// the single-precision function (sqrtf, sinf, ...) by name, never a widening
// overload. Host code calls the C library; device code the CUDA device math
// functions of the same names.
#pragma once

#include <math.h>

#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {
namespace detail {
namespace real_math {

VUZODAR_HOST_DEVICE inline double sqrt(double x) { return ::sqrt(x); }
VUZODAR_HOST_DEVICE inline float sqrt(float x) { return ::sqrtf(x); }

VUZODAR_HOST_DEVICE inline double exp(double x) { return ::exp(x); }
VUZODAR_HOST_DEVICE inline float exp(float x) { return ::expf(x); }

VUZODAR_HOST_DEVICE inline double log(double x) { return ::log(x); }
VUZODAR_HOST_DEVICE inline float log(float x) { return ::logf(x); }

VUZODAR_HOST_DEVICE inline double sin(double x) { return ::sin(x); }
VUZODAR_HOST_DEVICE inline float sin(float x) { return ::sinf(x); }

VUZODAR_HOST_DEVICE inline double cos(double x) { return ::cos(x); }
VUZODAR_HOST_DEVICE inline float cos(float x) { return ::cosf(x); }

// Sine and cosine of x computed together.
VUZODAR_HOST_DEVICE inline void sincos(double x, double* s, double* c) { ::sincos(x, s, c); }
VUZODAR_HOST_DEVICE inline void sincos(float x, float* s, float* c) { ::sincosf(x, s, c); }

VUZODAR_HOST_DEVICE inline double atan(double x) { return ::atan(x); }
VUZODAR_HOST_DEVICE inline float atan(float x) { return ::atanf(x); }

VUZODAR_HOST_DEVICE inline double atan2(double y, double x) { return ::atan2(y, x); }
VUZODAR_HOST_DEVICE inline float atan2(float y, float x) { return ::atan2f(y, x); }

VUZODAR_HOST_DEVICE inline double fmod(double v, double n) { return ::fmod(v, n); }
VUZODAR_HOST_DEVICE inline float fmod(float v, float n) { return ::fmodf(v, n); }

VUZODAR_HOST_DEVICE inline double fabs(double x) { return ::fabs(x); }
VUZODAR_HOST_DEVICE inline float fabs(float x) { return ::fabsf(x); }

// sqrt(x x + y y) without overflow or underflow in the squares.
VUZODAR_HOST_DEVICE inline double hypot(double x, double y) { return ::hypot(x, y); }
VUZODAR_HOST_DEVICE inline float hypot(float x, float y) { return ::hypotf(x, y); }

// The magnitude of x with the sign of s (also for zeros and NaNs).
VUZODAR_HOST_DEVICE inline double copysign(double x, double s) { return ::copysign(x, s); }
VUZODAR_HOST_DEVICE inline float copysign(float x, float s) { return ::copysignf(x, s); }

// Positive infinity of the precision T: the library constants inf and finf.
template <typename T>
VUZODAR_HOST_DEVICE inline T infinity();
template <>
VUZODAR_HOST_DEVICE inline double infinity<double>() {
  return vuzodar::inf;
}
template <>
VUZODAR_HOST_DEVICE inline float infinity<float>() {
  return vuzodar::finf;
}

}  // namespace real_math
}  // namespace detail
}  // namespace vuzodar
