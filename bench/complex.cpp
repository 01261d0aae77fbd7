// cucomp128 and cucomp64 against std::complex<double> and std::complex<float>,
// one thread, batches of independent operations. cuda::std::complex is in
// complex_cccl.cpp.
#include <complex>

#include "complex_bench.hpp"
#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"

namespace {

namespace cmp = vuzodar::cmp;

// The arithmetic members take a modifiable left operand, as a caller's
// variable is.
template <typename C>
struct ours {
  static C mul(C z, C w) { return z * w; }
  static C div(C z, C w) { return z / w; }
  static C exp(C z, C) { return cmp::exp(z); }
  static C log(C z, C) { return cmp::log(z); }
  static C pow(C z, C w) { return cmp::pow(z, w); }
  static C sin(C z, C) { return cmp::sin(z); }
};

template <typename C>
struct standard {
  static C mul(const C& z, const C& w) { return z * w; }
  static C div(const C& z, const C& w) { return z / w; }
  static C exp(const C& z, const C&) { return std::exp(z); }
  static C log(const C& z, const C&) { return std::log(z); }
  static C pow(const C& z, const C& w) { return std::pow(z, w); }
  static C sin(const C& z, const C&) { return std::sin(z); }
};

const bool registered = [] {
  using cmp::cucomp128;
  using cmp::cucomp64;
  using cd = std::complex<double>;
  using cf = std::complex<float>;
  bench::add_complex<cucomp128, ours<cucomp128>>("cucomp128", "ours",
                                                 [](double r, double i) { return cmp::dtocomp(r, i); });
  bench::add_complex<cd, standard<cd>>("cucomp128", "std", [](double r, double i) { return cd(r, i); });
  bench::add_complex<cucomp64, ours<cucomp64>>("cucomp64", "ours", [](double r, double i) {
    return cmp::dtocomp64(static_cast<float>(r), static_cast<float>(i));
  });
  bench::add_complex<cf, standard<cf>>(
      "cucomp64", "std", [](double r, double i) { return cf(static_cast<float>(r), static_cast<float>(i)); });
  return true;
}();

}  // namespace
