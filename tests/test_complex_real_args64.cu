// Plain numbers as arguments of the cucomp64 functions, with only cucomp64 in
// view (complex_real_args.hpp).
#include "rerirazi2/kivcu_comp64.hpp"
// The shared cases after the one complex type they may see.
#include "complex_real_args.hpp"

TEST(ComplexRealArguments, FloatsConvertToCucomp64) {
  rerirazi2_test::expect_real_arguments_convert<vuzodar::cmp::cucomp64, float>();
}
