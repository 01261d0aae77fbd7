// Estimates pi by Monte Carlo: every device thread runs its own dpr32 stream
// (seeded with dpr32_stream_seed), draws points in the unit square and counts
// those inside the quarter disc. The estimate 4 hits / n must lie within 4
// standard errors of pi; the program exits with 1 otherwise, and with 77 (a
// skip) when the cuda build finds no GPU.
//
//   ./build/examples/example_monte_carlo_pi
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace {

constexpr int nblocks = 128;
constexpr int nthreads = 256;
constexpr int points_per_thread = 1024;

// Thread i draws points_per_thread points (x, y) from its own stream and
// stores how many fall inside the quarter disc x^2 + y^2 <= 1.
VUZODAR_KERNEL void count_hits_kf(std::int32_t seed, int* hits) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  std::int32_t state = vuzodar::dpr32_stream_seed(seed, i);
  int inside = 0;
  for (int k = 0; k < points_per_thread; ++k) {
    const double x = vuzodar::dpr32_randf(&state);
    const double y = vuzodar::dpr32_randf(&state);
    inside += x * x + y * y <= 1.0 ? 1 : 0;
  }
  hits[i] = inside;
}

bool have_device() {
  int count = 0;
  return cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
}

}  // namespace

int main() {
  if (!have_device()) {
    std::printf("no CUDA device: skipped\n");
    return 77;
  }
  constexpr int threads = nblocks * nthreads;
  int* hits = nullptr;
  if (cudaMalloc(&hits, threads * sizeof(int)) != cudaSuccess) {
    vuzodar::cuda_errortrap("monte_carlo_pi: cudaMalloc");
    return 1;
  }
  vuzodar::launch(count_hits_kf, nblocks, nthreads, std::int32_t{2026}, hits);
  cudaDeviceSynchronize();
  std::vector<int> host(threads);
  cudaMemcpy(host.data(), hits, threads * sizeof(int), cudaMemcpyDeviceToHost);
  cudaFree(hits);
  if (vuzodar::cuda_errortrap("monte_carlo_pi: kernel")) return 1;

  long long inside = 0;
  for (int h : host) inside += h;
  const double n = static_cast<double>(threads) * points_per_thread;
  const double p = static_cast<double>(inside) / n;
  const double estimate = 4.0 * p;
  // The estimate is 4 times a binomial proportion.
  const double standard_error = 4.0 * std::sqrt(p * (1.0 - p) / n);
  const double deviation = (estimate - vuzodar::pi) / standard_error;
  std::printf("pi ~ %.6f from %.0f points, standard error %.6f, %+.2f standard errors from pi\n", estimate, n,
              standard_error, deviation);
  if (std::fabs(deviation) > 4.0) {
    std::printf("FAILED: more than 4 standard errors from pi\n");
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
