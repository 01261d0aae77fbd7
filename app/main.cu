// The test driver: prints the banner and ends. The self-tests are library
// routines for a caller to run (see rerirazi2-selftest).
#include <cstdio>

#include "rerirazi2/rerirazi2.hpp"

int main(int, char**) {
  std::puts("RERIRAZI2: Cuda Library Tests.");
  return 0;
}
