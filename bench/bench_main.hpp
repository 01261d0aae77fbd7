// What the benchmark suites share: the quick mode that CI uses, the batch
// size, and reproducible input data. Names are "<operation>/<side>", where the
// side is "ours" or the peer ("hand", "eigen", "glm", "std", ...); run.sh
// pairs them by operation.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace bench {

// True when the suite was started with --quick: tiny sizes and one iteration
// per benchmark, so that CI checks that every benchmark builds and runs.
bool quick();

// Independent operations per benchmark iteration of the value-type suites:
// 4096, or 16 in quick mode.
std::size_t batch();

// n numbers uniform in [lo, hi), the same for every run of a given seed.
template <typename T>
std::vector<T> uniform(std::size_t n, double lo, double hi, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<T> v(n);
  for (T& x : v) x = static_cast<T>(dist(gen));
  return v;
}

}  // namespace bench
