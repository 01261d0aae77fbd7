// The double-precision 3D unit: its routines are inline in the header; this
// source holds the self-test.
#include "rerirazi2/cuvect3.hpp"

#include <cstdlib>

#include "vect3_selftest.hpp"

namespace vuzodar {

void test_cudavect_logic1() {
  detail::vect3_logic_selftest<cuvect3>([] { return std::rand() / 2147483647.0; });
}

}  // namespace vuzodar
