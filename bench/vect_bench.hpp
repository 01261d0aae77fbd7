// The batch loop of the value-type suites and the conversion of one set of
// input numbers into each library's types, so that every side computes on
// the same values, laid out the same way (column-major, no padding).
#pragma once

#include <benchmark/benchmark.h>

#include <Eigen/Core>

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bench_main.hpp"

namespace bench {

// Arrays of k numbers by hand: the "hand" side of the abstraction cost.
template <typename T, int k>
struct raw {
  T a[k];
};

// Eigen's fixed-size types are not trivially copyable; they are filled
// through a map of the numbers.
template <typename X>
struct loader;

template <typename T, int R, int C>
struct loader<Eigen::Matrix<T, R, C>> {
  static Eigen::Matrix<T, R, C> load(const T* p) { return Eigen::Map<const Eigen::Matrix<T, R, C>>(p); }
};

// The values [k i, k i + k) of flat, for every i, as objects of type X that
// hold exactly k numbers of type T in storage order.
template <typename X, typename T>
std::vector<X> as(const std::vector<T>& flat, std::size_t k) {
  static_assert(sizeof(X) % sizeof(T) == 0, "an object is an array of numbers");
  std::vector<X> v;
  v.reserve(flat.size() / k);
  for (std::size_t i = 0; i < flat.size() / k; ++i) {
    if constexpr (std::is_trivially_copyable<X>::value) {
      X x;
      std::memcpy(static_cast<void*>(&x), &flat[k * i], k * sizeof(T));
      v.push_back(x);
    } else {
      v.push_back(loader<X>::load(&flat[k * i]));
    }
  }
  return v;
}

// n well-conditioned dim x dim matrices, column-major: entries in [-1, 1)
// plus 3 on the diagonal, so no determinant is near zero.
template <typename T>
std::vector<T> matrices(std::size_t n, int dim, unsigned seed) {
  std::vector<T> v = uniform<T>(n * dim * dim, -1.0, 1.0, seed);
  for (std::size_t i = 0; i < n; ++i)
    for (int d = 0; d < dim; ++d) v[i * dim * dim + d * (dim + 1)] += T(3);
  return v;
}

// out[i] = f(in[i]) over the batch; the time of one iteration covers the
// whole batch (its size is the counter "batch").
template <typename Out, typename In, typename F>
void run_unary(benchmark::State& state, const std::vector<In>& in, F f) {
  std::vector<Out> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) f(in[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["batch"] = static_cast<double>(in.size());
}

template <typename Out, typename A, typename B, typename F>
void run_binary(benchmark::State& state, const std::vector<A>& a, const std::vector<B>& b, F f) {
  std::vector<Out> out(a.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < a.size(); ++i) f(a[i], b[i], out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["batch"] = static_cast<double>(a.size());
}

template <typename F>
void add(const std::string& name, F f) {
  benchmark::RegisterBenchmark(name.c_str(), f);
}

}  // namespace bench
