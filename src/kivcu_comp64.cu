// The single-precision complex unit: its operations are inline in the header;
// this source holds the self-test.
#include "rerirazi2/kivcu_comp64.hpp"

#include <complex>
#include <cstdio>

#include "complex_selftest.hpp"

namespace vuzodar {
namespace cmp {

void test_cucomp64_1() {
  std::printf("sizeof float=%ld\n", static_cast<long>(8 * sizeof(float)));
  std::printf("sizeof double=%ld\n", static_cast<long>(8 * sizeof(double)));
  std::printf("sizeof complex=%ld\n", static_cast<long>(8 * sizeof(std::complex<float>)));
  std::printf("sizeof cucomp64=%ld\n", static_cast<long>(8 * sizeof(cucomp64)));
  detail::print_sample_values(dtocomp64(1.0f, 1.0f), dtocomp64(1.0f, -1.0f));
}

}  // namespace cmp
}  // namespace vuzodar
