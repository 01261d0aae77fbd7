// The 2D double-precision unit. Its value types are inline in the header;
// this source holds the family's self-test entry point.
#include "rerirazi2/cuvect2.hpp"

namespace vuzodar {

void test_cuvect2_1() {}

}  // namespace vuzodar
