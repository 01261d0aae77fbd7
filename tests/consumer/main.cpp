// A plain C++ program built against the installed package. In the host
// backend it also launches a kernel of its own, as host code may there.
#include <cstdio>

#include <rerirazi2/kivcu_cudafunctions.hpp>
#include <rerirazi2/rerirazi2.hpp>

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

int main() {
  const int threads = vuzodar::partition_threads(2621440, 10);
  std::printf("consumer: pi=%1.16f t=%d\n", vuzodar::pi, threads);
  return threads == vuzodar::kivcu_defnthreads && run_kernel() == 0 ? 0 : 1;
}
