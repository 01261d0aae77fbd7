// A deliberately faulty kernel for the device-memory checker: it sums a
// device buffer that nothing ever wrote and branches on the sum. Fresh device
// memory is marked undefined under Valgrind memcheck, so the branch is
// reported as depending on uninitialised values, traced back to the
// cudaMalloc that made the block (see tests/CMakeLists.txt, which expects that report).
// With the argument "managed" the buffer is managed memory, marked alike.
#include <cstdio>
#include <cstring>

#include "rerirazi2/platform.hpp"

namespace {

VUZODAR_KERNEL void sum_unwritten_kf(const float* buff, int n, float* out) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += buff[i];
  *out = sum;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int n = 16;
  float* d = nullptr;
  float* out = nullptr;
  const bool managed = argc > 1 && std::strcmp(argv[1], "managed") == 0;
  if ((managed ? cudaMallocManaged(&d, n * sizeof(float)) : cudaMalloc(&d, n * sizeof(float))) !=
          cudaSuccess ||
      cudaMalloc(&out, sizeof(float)) != cudaSuccess)
    return 2;
  vuzodar::launch(sum_unwritten_kf, 1, 1, d, n, out);
  float sum = 0.0f;
  cudaMemcpy(&sum, out, sizeof sum, cudaMemcpyDeviceToHost);
  if (sum > 0.0f)  // the use memcheck reports
    std::printf("positive\n");
  else
    std::printf("not positive\n");
  cudaFree(out);
  cudaFree(d);
  return 0;
}
