// A .cu file of a user's program, built against the installed package on
// either backend: by CMake through rerirazi2_target_sources (rewritten into
// C++ on the host backend, nvcc on the cuda backend), and on the host
// backend also by g++ with pkg-config's flags as `-x c++ app.cu -x none`. It
// launches a kernel of its own and calls the library's buffer routines.
#include <cstdio>

#include <rerirazi2/all.hpp>

// x[i] = i for the first n elements.
VUZODAR_KERNEL void iota_kf(float* x, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) x[i] = static_cast<float>(i);
}

int main() {
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) {
    std::printf("app.cu (%s backend): no CUDA device, nothing to run\n", RERIRAZI2_BACKEND_NAME);
    return 0;
  }
  const int n = 1000;
  float* x = nullptr;
  if (cudaMalloc(&x, n * sizeof(float)) != cudaSuccess) return 1;
  vuzodar::launch(iota_kf, (n + 127) / 128, 128, x, n);
  const int failed = vuzodar::sync_and_report("app.cu error: %s\n");
  const float sum = vuzodar::dbuff_sum(x, n);
  cudaFree(x);
  std::printf("app.cu (%s backend): sum of 0 .. %d = %g\n", RERIRAZI2_BACKEND_NAME, n - 1, sum);
  return !failed && sum == 499500.0f ? 0 : 1;
}
