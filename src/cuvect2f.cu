// The 2D single-precision unit. Its value types are inline in the header;
// this source holds the family's self-test entry point.
#include "rerirazi2/cuvect2f.hpp"

namespace vuzodar {

void test_cuvect2f_1() {}

}  // namespace vuzodar
