// cuRAND's host generator API (Philox4x32-10), which runs on the CPU without
// a GPU, on the same buffer.
#include <curand.h>

#include "dbuff_peers.hpp"

namespace bench {
namespace {

struct generator {
  curandGenerator_t gen = nullptr;
  generator() {
    if (curandCreateGeneratorHost(&gen, CURAND_RNG_PSEUDO_PHILOX4_32_10) != CURAND_STATUS_SUCCESS)
      gen = nullptr;
  }
  ~generator() {
    if (gen != nullptr) curandDestroyGenerator(gen);
  }
};

curandGenerator_t the_generator(benchmark::State& state) {
  static const generator g;
  if (g.gen == nullptr) state.SkipWithError("curandCreateGeneratorHost failed");
  return g.gen;
}

void curand_uniform(benchmark::State& state) {
  curandGenerator_t gen = the_generator(state);
  float* p = work_buffer();
  for (auto _ : state)
    if (curandGenerateUniform(gen, p, buffer_size()) != CURAND_STATUS_SUCCESS)
      state.SkipWithError("curandGenerateUniform failed");
}

void curand_normal(benchmark::State& state) {
  curandGenerator_t gen = the_generator(state);
  float* p = work_buffer();
  for (auto _ : state)
    if (curandGenerateNormal(gen, p, buffer_size(), 0.0f, 1.0f) != CURAND_STATUS_SUCCESS)
      state.SkipWithError("curandGenerateNormal failed");
}

const bool registered = [] {
  benchmark::RegisterBenchmark("dbuff_rand_dpr32/curand", curand_uniform)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("dbuff_rand_dpr32n/curand", curand_normal)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace bench
