// The batch loop of the complex suite, shared by its translation units (the
// one with cuda::std::complex cannot include the library's headers).
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_main.hpp"

namespace bench {

// Parts of the operands: uniform in [-2, 2), never both zero.
inline std::vector<double> complex_parts(unsigned seed) {
  return uniform<double>(2 * batch(), -2.0, 2.0, seed);
}

// out[i] = f(z[i], w[i]) over the batch, with z and w built by make from the
// parts (re, im).
template <typename C, typename Make, typename F>
void run_complex(benchmark::State& state, Make make, F f) {
  const std::vector<double> a = complex_parts(1), b = complex_parts(2);
  std::vector<C> z, w, out(batch());
  for (std::size_t i = 0; i < batch(); ++i) {
    z.push_back(make(a[2 * i], a[2 * i + 1]));
    w.push_back(make(b[2 * i], b[2 * i + 1]));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = f(z[i], w[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["batch"] = static_cast<double>(out.size());
}

// Registers "<family>.<op>/<side>" for the six operations of the suite, for
// one complex type C: Ops has static mul, div, exp, log, pow and sin, each
// taking (z, w), which the batch loop calls directly, so they inline.
template <typename C, typename Ops, typename Make>
void add_complex(const std::string& family, const std::string& side, Make make) {
  const auto reg = [&](const char* op, auto f) {
    benchmark::RegisterBenchmark((family + "." + op + "/" + side).c_str(),
                                 [make, f](benchmark::State& s) { run_complex<C>(s, make, f); });
  };
  reg("mul", [](const C& z, const C& w) { return Ops::mul(z, w); });
  reg("div", [](const C& z, const C& w) { return Ops::div(z, w); });
  reg("exp", [](const C& z, const C& w) { return Ops::exp(z, w); });
  reg("log", [](const C& z, const C& w) { return Ops::log(z, w); });
  reg("pow", [](const C& z, const C& w) { return Ops::pow(z, w); });
  reg("sin", [](const C& z, const C& w) { return Ops::sin(z, w); });
}

}  // namespace bench
