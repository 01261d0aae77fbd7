// The value lines that the self-tests of both complex types print. Host only;
// private to the two unit sources.
#pragma once

#include <cstdio>

#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {
namespace cmp {
namespace detail {

// Prints a, b, their sum, difference, product and quotient, |a| and arg(a)
// in units of pi, the parts widened to double and read through [0] and [1].
template <typename C>
void print_sample_values(C a, C b) {
  const int real_index = 0;
  const int imag_index = 1;
  const auto print = [&](const char* format, C const& z) {
    std::printf(format, static_cast<double>(z[real_index]), static_cast<double>(z[imag_index]));
  };
  print("a=%1.4f + %1.4fi\n", a);
  print("b=%1.4f + %1.4fi\n", b);
  print("c=a+b: c=%1.4f + %1.4fi\n", a + b);
  print("c=a-b: c=%1.4f + %1.4fi\n", a - b);
  print("c=a*b: c=%1.4f + %1.4fi\n", a * b);
  print("c=a/b: c=%1.4f + %1.4fi\n", a / b);
  std::printf("abs(a)=%1.4f\n", static_cast<double>(abs(a)));
  std::printf("arg(a)/pi=%1.4f\n", static_cast<double>(arg(a)) / vuzodar::pi);
}

}  // namespace detail
}  // namespace cmp
}  // namespace vuzodar
