// The scalar math unit: the helpers are inline in the header; this source
// holds the host-only self-test.
#include "rerirazi2/kivcumath.hpp"

#include <cstdio>

namespace vuzodar {

void test_kivcumath1() { std::printf("pi = %1.16f\n", vuzodar::pi); }

}  // namespace vuzodar
