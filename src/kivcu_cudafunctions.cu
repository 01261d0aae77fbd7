#include "rerirazi2/kivcu_cudafunctions.hpp"

#include <cmath>
#include <cstdio>

namespace vuzodar {

int cuda_errortrap(const char* msg) {
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  std::printf("%s :%s\n", msg, cudaGetErrorString(err));
  return 1;
}

int sync_and_report(const char* line) {
  cudaDeviceSynchronize();
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  std::printf(line, cudaGetErrorString(err));
  return 1;
}

int partition_threads(int N, int B) {
  const int quotient = B > 0 ? N / B : 0;
  if (quotient <= 0) return 1;
  const int root = static_cast<int>(std::sqrt(static_cast<float>(quotient)));
  if (root > kivcu_defnthreads) return kivcu_defnthreads;
  return root < 1 ? 1 : root;
}

}  // namespace vuzodar
