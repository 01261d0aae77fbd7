// Fills device buffers with dbuff_rand_dpr32 (uniform on [0, 1]) and
// dbuff_rand_dpr32n (standard normal), and compares a histogram of each with
// its density by Pearson's chi-square statistic: 40 equal bins over [0, 1]
// for the uniform fill; 40 equal bins over [-4, 4] plus one bin for the rest
// of the line for the normal fill. With k bins of non-zero probability the
// statistic has mean k - 1 and standard deviation sqrt(2 (k - 1)) when the
// draws follow the density; the program accepts up to 5 standard deviations
// above the mean (the bound it prints) and exits with 1 above it, with 77 (a
// skip) when the cuda build finds no GPU.
//
//   ./build/examples/example_random_histogram
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace {

constexpr int count = 1 << 22;
constexpr int bins = 40;

// Draws the buffer on the device with fill and copies it back; empty on failure.
std::vector<float> draw(void (*fill)(float*, int, int*, int, int), int* seed) {
  float* buff = nullptr;
  if (cudaMalloc(&buff, count * sizeof(float)) != cudaSuccess) {
    vuzodar::cuda_errortrap("random_histogram: cudaMalloc");
    return {};
  }
  fill(buff, count, seed, vuzodar::kivcu_defnblocks, vuzodar::kivcu_defnthreads);
  std::vector<float> host(count);
  cudaMemcpy(host.data(), buff, count * sizeof(float), cudaMemcpyDeviceToHost);
  cudaFree(buff);
  if (vuzodar::cuda_errortrap("random_histogram: fill")) return {};
  return host;
}

// Chi-square of the values' histogram over [lo, hi) in equal bins against
// the probability cdf(b) - cdf(a) of each bin [a, b). Values outside [lo, hi)
// form one more bin, whose probability is what [lo, hi) leaves.
struct fit {
  double chi2;
  int dof;  // bins of non-zero probability, less one
};

fit chi_square(const std::vector<float>& values, double lo, double hi,
               const std::function<double(double)>& cdf) {
  std::vector<long> histogram(bins + 1, 0);
  const double width = (hi - lo) / bins;
  for (float v : values) {
    const int b = v >= lo && v < hi ? static_cast<int>((v - lo) / width) : bins;
    ++histogram[b < bins ? b : bins];
  }
  fit f{0.0, -1};
  double inside = 0.0;
  for (int b = 0; b <= bins; ++b) {
    const double p = b < bins ? cdf(lo + (b + 1) * width) - cdf(lo + b * width) : 1.0 - inside;
    if (b < bins) inside += p;
    const double expected = p * static_cast<double>(values.size());
    if (expected < 1.0) {  // no bin of its own: a draw here does not fit at all
      if (histogram[b] != 0) f.chi2 = HUGE_VAL;
      continue;
    }
    const double d = static_cast<double>(histogram[b]) - expected;
    f.chi2 += d * d / expected;
    ++f.dof;
  }
  return f;
}

bool report(const char* name, fit f) {
  const double bound = f.dof + 5.0 * std::sqrt(2.0 * f.dof);
  std::printf("%-8s chi-square %.1f with %d degrees of freedom (bound %.1f)\n", name, f.chi2, f.dof, bound);
  if (!(f.chi2 <= bound)) std::printf("FAILED: the %s histogram does not fit its density\n", name);
  return f.chi2 <= bound;
}

bool have_device() {
  int n = 0;
  return cudaGetDeviceCount(&n) == cudaSuccess && n > 0;
}

}  // namespace

int main() {
  if (!have_device()) {
    std::printf("no CUDA device: skipped\n");
    return 77;
  }
  int seed = 12345;
  const std::vector<float> uniform = draw(vuzodar::dbuff_rand_dpr32, &seed);
  const std::vector<float> normal = draw(vuzodar::dbuff_rand_dpr32n, &seed);
  if (uniform.empty() || normal.empty()) return 1;

  // Uniform draws lie in [0, 1] with 1 itself possible: the last bin is closed.
  const auto uniform_cdf = [](double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; };
  const auto normal_cdf = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  const bool uniform_fits =
      report("uniform", chi_square(uniform, 0.0, std::nextafter(1.0, 2.0), uniform_cdf));
  const bool normal_fits = report("normal", chi_square(normal, -4.0, 4.0, normal_cdf));
  if (!uniform_fits || !normal_fits) return 1;
  std::printf("OK\n");
  return 0;
}
