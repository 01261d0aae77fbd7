// The double-precision complex unit: its operations are inline in the header;
// this source holds the self-test.
#include "rerirazi2/kivcu_comp128.hpp"

#include <complex>
#include <cstdio>

#include "complex_selftest.hpp"

namespace vuzodar {
namespace cmp {

void test_cucomp128_1() {
  std::printf("sizeof double=%ld\n", static_cast<long>(8 * sizeof(detail::part_t<cucomp128>)));
  std::printf("sizeof double=%ld\n", static_cast<long>(8 * sizeof(double)));
  std::printf("sizeof complex=%ld\n", static_cast<long>(8 * sizeof(std::complex<double>)));
  std::printf("sizeof cucomp128=%ld\n", static_cast<long>(8 * sizeof(cucomp128)));
  detail::print_sample_values(dtocomp(1.0, 1.0), dtocomp(1.0, -1.0));
}

}  // namespace cmp
}  // namespace vuzodar
