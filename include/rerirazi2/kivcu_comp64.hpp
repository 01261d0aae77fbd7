// cucomp64: the single-precision complex number, the twin of cucomp128
// (rerirazi2/kivcu_comp128.hpp) with float parts and the single-precision math
// functions. It has the same members and functions, except that:
//   - its builder is dtocomp64;
//   - isinf compares the parts with the largest finite float;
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

#include "rerirazi2/detail/complex_impl.hpp"

namespace vuzodar {
namespace cmp {

struct cucomp64 : detail::complex_base<cucomp64, float> {
  constexpr VUZODAR_HOST_DEVICE cucomp64() : complex_base(0.0f, 0.0f) {}
  cucomp64(cucomp64 const&) = default;
  constexpr VUZODAR_HOST_DEVICE cucomp64(float const& r) : complex_base(r, 0.0f) {}
  ~cucomp64() = default;

  // Serves modifiable and const right operands alike; a second, defaulted
  // overload for cucomp64& would make the type non-trivially copyable for
  // some compilers.
  cucomp64& operator=(cucomp64 const&) = default;
  VUZODAR_HOST_DEVICE cucomp64& operator=(float& r) { return *this = static_cast<float const&>(r); }
  VUZODAR_HOST_DEVICE cucomp64& operator=(float const& r) {
    re = r;
    im = 0.0f;
    return *this;
  }

  // True when a part's magnitude exceeds the largest finite float.
  VUZODAR_HOST_DEVICE bool isinf() const {
    return vuzodar::fabs(re) > 3.4028235e38f || vuzodar::fabs(im) > 3.4028235e38f;
  }
  // The angle in double precision, rounded to float.
  VUZODAR_HOST_DEVICE float arg() const {
    return static_cast<float>(vuzodar::arg(static_cast<double>(re), static_cast<double>(im)));
  }
};

static_assert(sizeof(cucomp64) == 8, "cucomp64 is a pair of floats");
static_assert(alignof(cucomp64) == 8, "one 8-byte load moves both parts");
static_assert(std::is_standard_layout<cucomp64>::value, "cucomp64 is laid out as a pair of floats");
static_assert(std::is_trivially_copyable<cucomp64>::value, "arrays of cucomp64 copy byte for byte");
static_assert(offsetof(cucomp64, re) == 0 && offsetof(cucomp64, im) == 4, "real part first");

VUZODAR_HOST_DEVICE inline cucomp64 dtocomp64(float const& re, float const& im) {
  return detail::make<cucomp64>(re, im);
}

// Prints the sizes of the types involved and the results of the four
// operations on (1, 1) and (1, -1). Host only.
void test_cucomp64_1();

}  // namespace cmp
}  // namespace vuzodar
