// Plain numbers as arguments of the cucomp128 functions, with only cucomp128
// in view (complex_real_args.hpp).
#include "rerirazi2/kivcu_comp128.hpp"
// The shared cases after the one complex type they may see.
#include "complex_real_args.hpp"

TEST(ComplexRealArguments, DoublesConvertToCucomp128) {
  rerirazi2_test::expect_real_arguments_convert<vuzodar::cmp::cucomp128, double>();
  // A float widens to the double first.
  using vuzodar::cmp::cucomp128;
  EXPECT_TRUE(
      rerirazi2_test::same_parts(vuzodar::cmp::exp(0.1f), vuzodar::cmp::exp(cucomp128(double(0.1f)))));
}
