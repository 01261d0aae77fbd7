// A plain C++ program built against the installed package, by CMake, by g++
// with pkg-config's flags and by one plain g++ command line. It includes the
// whole library through the umbrella header, checks the installed version
// when the build passes the one it expects (EXPECTED_VERSION), and uses a
// value type and buffer routines whose kernels live in the library (so the
// cuda build proves its device code links into a plain C++ program). In the
// host backend it also launches a kernel of its own, as host code may there.
#include <cstdio>
#include <cstring>

#include <rerirazi2/all.hpp>

#if !defined(RERIRAZI2_BACKEND_CUDA)
VUZODAR_KERNEL void square_kf(int* x, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) x[i] = i * i;
}

static int run_kernel() {
  int* d = nullptr;
  int host[8] = {};
  if (cudaMalloc(&d, sizeof host) != cudaSuccess) return 1;
  vuzodar::launch(square_kf, 2, 4, d, 8);
  const int failed = vuzodar::sync_and_report("consumer error: %s\n");
  cudaMemcpy(host, d, sizeof host, cudaMemcpyDeviceToHost);
  cudaFree(d);
  return failed || host[7] != 49;
}
#else
static int run_kernel() { return 0; }
#endif

// Fills a device buffer with ones and sums it on the device.
static float device_sum_of_ones(int n) {
  float* d = nullptr;
  if (cudaMalloc(&d, n * sizeof(float)) != cudaSuccess) return -1.0f;
  vuzodar::dbuff_setall(d, n, 1.0f, 4, 64);
  const float sum = vuzodar::dbuff_sum(d, n);
  cudaFree(d);
  return sum;
}

static bool is_expected_version() {
#if defined(EXPECTED_VERSION)
  return std::strcmp(RERIRAZI2_VERSION, EXPECTED_VERSION) == 0;
#else
  return true;
#endif
}

int main() {
  const int threads = vuzodar::partition_threads(2621440, 10);
  const double norm = vuzodar::cuvect3_norm(vuzodar::cuvect3(3, 4, 12));
  const float sum = device_sum_of_ones(1000);
  std::printf("consumer of rerirazi2 %s (%s backend): pi=%1.16f t=%d norm=%g sum=%g\n", RERIRAZI2_VERSION,
              RERIRAZI2_BACKEND_NAME, vuzodar::pi, threads, norm, sum);
  return is_expected_version() && threads == vuzodar::kivcu_defnthreads && norm == 13.0 && sum == 1000.0f &&
                 run_kernel() == 0
             ? 0
             : 1;
}
