// The random unit: the generators and hashes are inline in the header; this
// source holds the host-only self-tests.
#include "rerirazi2/kivcu_random.hpp"

#include <cstdio>

namespace vuzodar {

namespace {

// Ten draws from state 133, each printed with the state after the draw.
template <typename State, typename Draw>
void print_ten_draws(Draw draw) {
  State state = 133;
  for (int i = 0; i < 10; ++i) {
    const double r = draw(&state);
    std::printf("seed: %lld rand: %1.4f\n", static_cast<long long>(state), r);
  }
}

}  // namespace

void test_dprg32() {
  std::printf("Tests for dprg:\n");
  std::printf("dpr32_randf test\n");
  print_ten_draws<std::int32_t>(dpr32_randf);
  std::printf("\n\ndpr32_randnf test\n");
  print_ten_draws<std::int32_t>(dpr32_randnf);
}

void test_dprg64() {
  std::printf("Tests for dprg:\n");
  std::printf("dpr64_randd test\n");
  print_ten_draws<std::int64_t>(dpr64_randd);
  std::printf("\n\n");
  std::printf("dpr64_randf test\n");
  print_ten_draws<std::int64_t>(dpr64_randf);
}

}  // namespace vuzodar
