// With one complex type in view, every free function takes a plain number
// where a complex parameter stands and gives the bits of the call on its
// complex value. Each including file sees one complex type only, as a
// program using only that precision does, and instantiates the test for it.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "test_support.hpp"

namespace rerirazi2_test {

// The same bits, or NaN in the same parts.
template <typename C>
bool same_parts(C a, C b) {
  return same_value(a.re, b.re) && same_value(a.im, b.im);
}

// Each row calls the function on a real number and on its complex value.
template <typename C, typename T>
struct unary {
  const char* name;
  C (*from_real)(T);
  C (*from_complex)(C);
};

template <typename C, typename T>
void expect_real_arguments_convert() {
  namespace cmp = vuzodar::cmp;
  const unary<C, T> functions[] = {
      {"exp", [](T x) { return cmp::exp(x); }, [](C z) { return cmp::exp(z); }},
      {"log", [](T x) { return cmp::log(x); }, [](C z) { return cmp::log(z); }},
      {"sin", [](T x) { return cmp::sin(x); }, [](C z) { return cmp::sin(z); }},
      {"cos", [](T x) { return cmp::cos(x); }, [](C z) { return cmp::cos(z); }},
      {"tan", [](T x) { return cmp::tan(x); }, [](C z) { return cmp::tan(z); }},
      {"sinh", [](T x) { return cmp::sinh(x); }, [](C z) { return cmp::sinh(z); }},
      {"cosh", [](T x) { return cmp::cosh(x); }, [](C z) { return cmp::cosh(z); }},
      {"tanh", [](T x) { return cmp::tanh(x); }, [](C z) { return cmp::tanh(z); }},
      {"conj", [](T x) { return cmp::conj(x); }, [](C z) { return cmp::conj(z); }},
      {"pow(x, x)", [](T x) { return cmp::pow(x, x); }, [](C z) { return cmp::pow(z, z); }},
      {"pow(x, 2)", [](T x) { return cmp::pow(x, 2); }, [](C z) { return cmp::pow(z, C(T(2))); }},
  };
  const T samples[] = {T(0), -T(0), T(2), T(-1), T(0.5), T(1e-8), T(90), T(710), T(-3e30)};
  for (const auto& f : functions)
    for (T x : samples)
      EXPECT_TRUE(same_parts(f.from_real(x), f.from_complex(C(x)))) << f.name << '(' << x << ')';
  for (T x : samples) {
    EXPECT_TRUE(bits(cmp::real(x)) == bits(x)) << x;
    EXPECT_TRUE(bits(cmp::imag(x)) == bits(T(0))) << x;
    EXPECT_TRUE(bits(cmp::arg(x)) == bits(C(x).arg())) << x;
    EXPECT_TRUE(bits(cmp::abs(x)) == bits(C(x).mag())) << x;
  }
  // An integer converts to the part type, then to C.
  EXPECT_TRUE(same_parts(cmp::exp(2), cmp::exp(C(T(2)))));
  static_assert(std::is_same<decltype(cmp::exp(T(2))), C>::value, "a complex result");
}

}  // namespace rerirazi2_test
