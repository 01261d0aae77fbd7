// The single-precision 3D unit: its routines are inline in the header; this
// source holds the self-test.
#include "rerirazi2/cuvect3f.hpp"

#include <cstdlib>

#include "vect3_selftest.hpp"

namespace vuzodar {

// rand() in float times 2^-31: the quotient by 2147483647 taken in single
// precision, where 2147483647 rounds to 2^31.
void test_cudavectf_logic1() {
  detail::vect3_logic_selftest<cuvect3f>([] { return static_cast<float>(std::rand()) * 0x1p-31f; });
}

}  // namespace vuzodar
