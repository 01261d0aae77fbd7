// cucomp128: the double-precision complex number, a plain value type with the
// same behaviour in host code and in kernels. Its single-precision twin is
// cucomp64 (rerirazi2/kivcu_comp64.hpp).
//
// Operations (vuzodar::cmp):
//   members     constructors (default (0, 0), copy, from double (r, 0)), the
//               four assignments, [] (0 real part, any other index imaginary
//               part), + - * / with cucomp128 or double, == != > < >= <=
//               (exact, lexicographic), isnan, isinf, isreal, isimag, iszero,
//               arg, mag, conj
//   functions   dtocomp, unary -, real, imag, arg, abs, conj, exp, log, sin,
//               cos, tan, sinh, cosh, tanh, pow
//
// Edge values: division by a zero value, by a divisor whose squared
// magnitude underflows (all parts below about 1.5e-162) or has a NaN part,
// and by a zero double gives (+inf, +inf). mag squares the parts directly:
// mag of (1e200, 1e200) is +inf, of (1e-200, 1e-200) is 0. exp((1000, 0)) is
// (+inf, NaN). arg and the imaginary part of log lie in [0, 2pi] (the cut runs
// along the positive real axis): log((0, -1)) = (0, 3pi/2), log(0) =
// (-inf, 0), pow((-1, 0), 0.5) = (6.1e-17, 1), pow(0, w) = 0 for every w.
#pragma once

#include <cstddef>

#include "rerirazi2/detail/complex_impl.hpp"

namespace vuzodar {
namespace cmp {

struct cucomp128 : detail::complex_base<cucomp128, double> {
  constexpr VUZODAR_HOST_DEVICE cucomp128() : complex_base(0.0, 0.0) {}
  cucomp128(cucomp128 const&) = default;
  constexpr VUZODAR_HOST_DEVICE cucomp128(double const& r) : complex_base(r, 0.0) {}
  ~cucomp128() = default;

  cucomp128& operator=(cucomp128&) = default;
  cucomp128& operator=(cucomp128 const&) = default;
  VUZODAR_HOST_DEVICE cucomp128& operator=(double& r) { return *this = static_cast<double const&>(r); }
  VUZODAR_HOST_DEVICE cucomp128& operator=(double const& r) {
    re = r;
    im = 0.0;
    return *this;
  }

  // True when a part's magnitude exceeds the largest finite double.
  VUZODAR_HOST_DEVICE bool isinf() const {
    return vuzodar::dabs(re) > 1.7976931348623157e308 || vuzodar::dabs(im) > 1.7976931348623157e308;
  }
  // The angle from the positive real axis in [0, 2pi]; 0 for zero.
  VUZODAR_HOST_DEVICE double arg() const { return vuzodar::arg(re, im); }
};

static_assert(sizeof(cucomp128) == 16, "cucomp128 is a pair of doubles");
static_assert(alignof(cucomp128) == 16, "one 16-byte load moves both parts");
static_assert(std::is_standard_layout<cucomp128>::value, "cucomp128 is laid out as a pair of doubles");
static_assert(std::is_trivially_copyable<cucomp128>::value, "arrays of cucomp128 copy byte for byte");
static_assert(offsetof(cucomp128, re) == 0 && offsetof(cucomp128, im) == 8, "real part first");

VUZODAR_HOST_DEVICE inline cucomp128 dtocomp(double const& re, double const& im) {
  return detail::make<cucomp128>(re, im);
}

// Prints the sizes of the types involved and the results of the four
// operations on (1, 1) and (1, -1). Host only.
void test_cucomp128_1();

}  // namespace cmp
}  // namespace vuzodar
