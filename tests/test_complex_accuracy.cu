// Accuracy of the complex arithmetic and elementary functions against
// std::complex<long double> over a grid of arguments. The bounds asserted here
// are the ones tabled in rerirazi2/kivcu_comp128.hpp.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"
#include "test_support.hpp"

using vuzodar::cmp::cucomp128;
using vuzodar::cmp::cucomp64;
namespace cmp = vuzodar::cmp;

namespace {

using wide = std::complex<long double>;

template <typename C>
using part = decltype(C::re);

template <typename C>
C make(long double re, long double im) {
  C z;
  z.re = static_cast<part<C>>(re);
  z.im = static_cast<part<C>>(im);
  return z;
}

template <typename C>
wide widen(const C& z) {
  return wide(z.re, z.im);
}

// Norm-wise relative error |z - reference| / |reference|.
template <typename C>
long double relative_error(const C& z, wide reference) {
  return std::abs(widen(z) - reference) / std::abs(reference);
}

// The largest error seen; a NaN error (from a NaN or infinite result) makes
// it infinite, so that it fails every bound.
struct worst_error {
  long double value = 0;
  void add(long double e) {
    value = std::isnan(e) ? std::numeric_limits<long double>::infinity() : std::max(value, e);
  }
};

// 0 and both signs of every nonzero magnitude, rounded to the part type.
template <typename T>
std::vector<T> grid_parts(std::initializer_list<double> magnitudes) {
  std::vector<T> parts;
  for (double m : magnitudes) {
    parts.push_back(static_cast<T>(m));
    if (m != 0) parts.push_back(static_cast<T>(-m));
  }
  return parts;
}

// Every point whose parts are both drawn from the magnitudes.
template <typename C>
std::vector<C> grid(std::initializer_list<double> magnitudes) {
  const std::vector<part<C>> parts = grid_parts<part<C>>(magnitudes);
  std::vector<C> points;
  for (auto re : parts)
    for (auto im : parts) points.push_back(make<C>(re, im));
  return points;
}

// The grid of the documented bounds.
template <typename C>
std::vector<C> full_grid() {
  return grid<C>({0, 1e-8, 1e-6, 1e-4, 1e-2, 0.3, 1, 2, 5, 20});
}

// The reference logarithm on the library's branch, imaginary part in [0, 2pi].
wide log_on_branch(wide z) {
  const wide principal = std::log(z);
  if (principal.imag() >= 0) return principal;
  return principal + wide(0, 2 * 3.14159265358979323846264338327950288L);
}

template <typename C>
double bound_of(double for_double, double for_float) {
  return std::is_same<C, cucomp128>::value ? for_double : for_float;
}

enum class fn { exp, log, sin, cos, tan, sinh, cosh, tanh };

template <typename C>
C evaluate(fn f, C z) {
  switch (f) {
    case fn::exp: return cmp::exp(z);
    case fn::log: return cmp::log(z);
    case fn::sin: return cmp::sin(z);
    case fn::cos: return cmp::cos(z);
    case fn::tan: return cmp::tan(z);
    case fn::sinh: return cmp::sinh(z);
    case fn::cosh: return cmp::cosh(z);
    case fn::tanh: return cmp::tanh(z);
  }
  return z;
}

wide reference(fn f, wide z) {
  switch (f) {
    case fn::exp: return std::exp(z);
    case fn::log: return log_on_branch(z);
    case fn::sin: return std::sin(z);
    case fn::cos: return std::cos(z);
    case fn::tan: return std::tan(z);
    case fn::sinh: return std::sinh(z);
    case fn::cosh: return std::cosh(z);
    case fn::tanh: return std::tanh(z);
  }
  return z;
}

long double largest_part(wide z) { return std::max(std::fabs(z.real()), std::fabs(z.imag())); }
bool anywhere(wide) { return true; }
bool tiny(wide z) { return largest_part(z) <= 1e-6L; }
bool small(wide z) { return largest_part(z) >= 1e-4L * 0.99L && largest_part(z) <= 1e-2L * 1.01L; }
bool moderate(wide z) { return largest_part(z) >= 0.3L * 0.99L; }
bool near_unit_circle(wide z) { return std::fabs(std::norm(z) - 1) <= 1e-3L; }
bool off_unit_circle(wide z) { return !near_unit_circle(z) && std::norm(z) > 0; }

struct accuracy_row {
  fn f;
  const char* name;
  const char* region;
  bool (*in_region)(wide);
  double for_double, for_float;
};

// Functions whose value vanishes at 0 are computed as differences of two
// exponentials of size about 1 and lose relative accuracy near 0.
const accuracy_row rows[] = {
    {fn::exp, "exp", "whole grid", anywhere, 2.4e-16, 1.1e-7},
    {fn::cos, "cos", "whole grid", anywhere, 3.9e-16, 1.4e-7},
    {fn::cosh, "cosh", "whole grid", anywhere, 3.9e-16, 1.4e-7},
    {fn::log, "log", "|z|^2 more than 1e-3 from 1", off_unit_circle, 2.6e-16, 9.0e-8},
    {fn::log, "log", "|z|^2 within 1e-3 of 1", near_unit_circle, 5.1e-9, 5.1e-5},
    {fn::sin, "sin", "largest part in 0.3..20", moderate, 4.3e-16, 2.0e-7},
    {fn::sin, "sin", "largest part 1e-4 to 1e-2", small, 7.9e-13, 1.7e-4},
    {fn::sin, "sin", "both parts at most 1e-6", tiny, 6.1e-9, 1.0},
    {fn::tan, "tan", "largest part in 0.3..20", moderate, 4.3e-16, 2.0e-7},
    {fn::tan, "tan", "largest part 1e-4 to 1e-2", small, 7.9e-13, 1.7e-4},
    {fn::tan, "tan", "both parts at most 1e-6", tiny, 6.1e-9, 1.0},
    {fn::sinh, "sinh", "largest part in 0.3..20", moderate, 4.3e-16, 2.0e-7},
    {fn::sinh, "sinh", "largest part 1e-4 to 1e-2", small, 7.9e-13, 1.7e-4},
    {fn::sinh, "sinh", "both parts at most 1e-6", tiny, 6.1e-9, 1.0},
    {fn::tanh, "tanh", "largest part in 0.3..20", moderate, 4.3e-16, 2.0e-7},
    {fn::tanh, "tanh", "largest part 1e-4 to 1e-2", small, 7.9e-13, 1.7e-4},
    {fn::tanh, "tanh", "both parts at most 1e-6", tiny, 6.1e-9, 1.0},
};

template <typename C>
class ComplexAccuracy : public testing::Test {};

using complex_types = testing::Types<cucomp128, cucomp64>;
TYPED_TEST_SUITE(ComplexAccuracy, complex_types);

TYPED_TEST(ComplexAccuracy, ElementaryFunctionsOnTheGrid) {
  using C = TypeParam;
  const std::vector<C> points = full_grid<C>();
  for (const accuracy_row& row : rows) {
    worst_error worst;
    int measured = 0;
    for (const C& z : points) {
      const wide w = widen(z);
      if (w == wide(0) && row.f == fn::log) continue;
      if (!row.in_region(w)) continue;
      const C value = evaluate(row.f, z);
      const wide exact = reference(row.f, w);
      if (exact == wide(0)) {
        EXPECT_EQ(widen(value), wide(0)) << row.name << " at 0";
        continue;
      }
      ++measured;
      worst.add(relative_error(value, exact));
    }
    EXPECT_GT(measured, 0) << row.name << ", " << row.region;
    EXPECT_LE(worst.value, bound_of<C>(row.for_double, row.for_float)) << row.name << ", " << row.region;
  }
}

TYPED_TEST(ComplexAccuracy, ArithmeticAndMagnitudeOnTheGrid) {
  using C = TypeParam;
  const std::vector<C> points = full_grid<C>();
  worst_error product, quotient, magnitude;
  for (C z : points) {
    if (widen(z) == wide(0)) continue;
    magnitude.add(std::fabs(z.mag() - std::abs(widen(z))) / std::abs(widen(z)));
    for (const C& w : points) {
      if (widen(w) == wide(0)) continue;
      product.add(relative_error(z * w, widen(z) * widen(w)));
      quotient.add(relative_error(z / w, widen(z) / widen(w)));
    }
  }
  EXPECT_LE(product.value, bound_of<C>(1.8e-16, 1.1e-7));
  EXPECT_LE(quotient.value, bound_of<C>(3.1e-16, 1.6e-7));
  EXPECT_LE(magnitude.value, bound_of<C>(1.2e-16, 5.6e-8));
}

// pow(z, w) = exp(w log z) on the library's branch of log.
TYPED_TEST(ComplexAccuracy, PowOnTheGrid) {
  using C = TypeParam;
  const std::vector<C> bases = grid<C>({0, 0.3, 1, 2, 5});
  const std::vector<C> exponents = grid<C>({0, 0.5, 1, 2});
  worst_error worst;
  for (const C& z : bases) {
    if (widen(z) == wide(0)) continue;
    for (const C& w : exponents)
      worst.add(relative_error(cmp::pow(z, w), std::exp(widen(w) * log_on_branch(widen(z)))));
  }
  EXPECT_LE(worst.value, bound_of<C>(3.4e-15, 9.9e-7));
}

}  // namespace
