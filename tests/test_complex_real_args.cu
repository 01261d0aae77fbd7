// With one complex type in view, every free function takes a plain number
// where a complex parameter stands, and gives the bits of the call on its
// complex value. This file sees only cucomp128, as a program using only the
// double-precision type does.
#include <cstdint>
#include <type_traits>

#include "rerirazi2/kivcu_comp128.hpp"
#include "test_support.hpp"

namespace {

namespace cmp = vuzodar::cmp;
using cmp::cucomp128;

bool same_bits(double x, double y) {
  return rerirazi2_test::bits_of<std::uint64_t>(x) == rerirazi2_test::bits_of<std::uint64_t>(y);
}
bool same_bits(cucomp128 a, cucomp128 b) { return same_bits(a.re, b.re) && same_bits(a.im, b.im); }

struct unary {
  const char* name;
  cucomp128 (*from_real)(double);
  cucomp128 (*from_complex)(cucomp128);
};

// Each row calls the function on a double, the other on its cucomp128.
const unary unary_functions[] = {
    {"exp", [](double x) { return cmp::exp(x); }, [](cucomp128 z) { return cmp::exp(z); }},
    {"log", [](double x) { return cmp::log(x); }, [](cucomp128 z) { return cmp::log(z); }},
    {"sin", [](double x) { return cmp::sin(x); }, [](cucomp128 z) { return cmp::sin(z); }},
    {"cos", [](double x) { return cmp::cos(x); }, [](cucomp128 z) { return cmp::cos(z); }},
    {"tan", [](double x) { return cmp::tan(x); }, [](cucomp128 z) { return cmp::tan(z); }},
    {"sinh", [](double x) { return cmp::sinh(x); }, [](cucomp128 z) { return cmp::sinh(z); }},
    {"cosh", [](double x) { return cmp::cosh(x); }, [](cucomp128 z) { return cmp::cosh(z); }},
    {"tanh", [](double x) { return cmp::tanh(x); }, [](cucomp128 z) { return cmp::tanh(z); }},
    {"conj", [](double x) { return cmp::conj(x); }, [](cucomp128 z) { return cmp::conj(z); }},
    {"-", [](double x) { return -cucomp128(x); }, [](cucomp128 z) { return -z; }},
    {"pow(x, x)", [](double x) { return cmp::pow(x, x); }, [](cucomp128 z) { return cmp::pow(z, z); }},
};

const double samples[] = {0.0, -0.0, 2.0, -1.0, 0.5, 1e-8, 710.0, -3e300};

TEST(ComplexRealArguments, EachFunctionOfARealIsTheFunctionOfItsComplexValue) {
  for (const unary& f : unary_functions)
    for (double x : samples) {
      const cucomp128 a = f.from_real(x), b = f.from_complex(cucomp128(x));
      EXPECT_TRUE(same_bits(a, b) || (a.isnan() && b.isnan())) << f.name << '(' << x << ')';
    }
}

TEST(ComplexRealArguments, PartsOfARealAndOtherArgumentTypes) {
  for (double x : samples) {
    EXPECT_TRUE(same_bits(cmp::real(x), x));
    EXPECT_TRUE(same_bits(cmp::imag(x), 0.0));
    EXPECT_TRUE(same_bits(cmp::arg(x), cucomp128(x).arg()));
    EXPECT_TRUE(same_bits(cmp::abs(x), cucomp128(x).mag()));
  }
  // A float or an integer converts to the double, then to cucomp128.
  EXPECT_TRUE(same_bits(cmp::exp(2.0), cmp::exp(cmp::dtocomp(2.0, 0.0))));
  EXPECT_TRUE(same_bits(cmp::exp(0.1f), cmp::exp(cucomp128(static_cast<double>(0.1f)))));
  EXPECT_TRUE(same_bits(cmp::exp(2), cmp::exp(cucomp128(2.0))));
  EXPECT_TRUE(same_bits(cmp::pow(2.0, 0.5), cmp::pow(cucomp128(2.0), cucomp128(0.5))));
  static_assert(std::is_same<decltype(cmp::exp(2.0)), cucomp128>::value, "a complex result");
}

}  // namespace
