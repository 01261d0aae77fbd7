// cuda::std::complex from the CUDA toolkit's CCCL headers, compiled by the
// C++ compiler, on the same operands as complex.cpp.
#include <cuda/std/complex>

#include "complex_bench.hpp"

namespace {

template <typename C>
struct cccl {
  static C mul(const C& z, const C& w) { return z * w; }
  static C div(const C& z, const C& w) { return z / w; }
  static C exp(const C& z, const C&) { return cuda::std::exp(z); }
  static C log(const C& z, const C&) { return cuda::std::log(z); }
  static C pow(const C& z, const C& w) { return cuda::std::pow(z, w); }
  static C sin(const C& z, const C&) { return cuda::std::sin(z); }
};

const bool registered = [] {
  using cd = cuda::std::complex<double>;
  using cf = cuda::std::complex<float>;
  bench::add_complex<cd, cccl<cd>>("cucomp128", "cuda_std", [](double r, double i) { return cd(r, i); });
  bench::add_complex<cf, cccl<cf>>("cucomp64", "cuda_std", [](double r, double i) {
    return cf(static_cast<float>(r), static_cast<float>(i));
  });
  return true;
}();

}  // namespace
