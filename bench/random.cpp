// The generators per draw, one thread, against the standard engines with the
// standard distributions. Each iteration draws a batch into an array; the
// state carries over from draw to draw, so a draw waits for the one before.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench_main.hpp"
#include "rerirazi2/kivcu_random.hpp"

namespace {

template <typename T, typename Draw>
void draws(benchmark::State& state, Draw draw) {
  std::vector<T> out(bench::batch());
  for (auto _ : state) {
    for (T& x : out) x = draw();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["batch"] = static_cast<double>(out.size());
}

template <typename Engine, typename Dist>
void standard(benchmark::State& state) {
  Engine engine;
  Dist dist;
  draws<typename Dist::result_type>(state, [&] { return dist(engine); });
}

void add(const std::string& name, void (*f)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name.c_str(), f);
}

const bool registered = [] {
  add("dpr32_randf/ours", [](benchmark::State& s) {
    std::int32_t seed = 133;
    draws<float>(s, [&] { return vuzodar::dpr32_randf(&seed); });
  });
  add("dpr32_randf/minstd", standard<std::minstd_rand, std::uniform_real_distribution<float>>);
  add("dpr32_randf/mt19937", standard<std::mt19937, std::uniform_real_distribution<float>>);
  add("dpr32_randnf/ours", [](benchmark::State& s) {
    std::int32_t seed = 133;
    draws<float>(s, [&] { return vuzodar::dpr32_randnf(&seed); });
  });
  add("dpr32_randnf/minstd", standard<std::minstd_rand, std::normal_distribution<float>>);
  add("dpr32_randnf/mt19937", standard<std::mt19937, std::normal_distribution<float>>);
  add("dpr64_randd/ours", [](benchmark::State& s) {
    std::int64_t seed = 133;
    draws<double>(s, [&] { return vuzodar::dpr64_randd(&seed); });
  });
  add("dpr64_randd/minstd", standard<std::minstd_rand, std::uniform_real_distribution<double>>);
  add("dpr64_randd/mt19937", standard<std::mt19937, std::uniform_real_distribution<double>>);
  return true;
}();

}  // namespace
