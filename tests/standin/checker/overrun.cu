// A deliberately faulty kernel for the device-memory checker: every thread
// writes its element of a 12-float buffer, and the bound lets one thread more
// run, so the last one writes one element past the block. Under
// AddressSanitizer the stand-in keeps the bytes past every block poisoned, so
// the write is reported with the stack of the cudaMalloc that made the block.
// The program is expected to die with that report (see tests/CMakeLists.txt).
// With the argument "managed" the buffer is managed memory, guarded alike.
#include <cstdio>
#include <cstring>

#include "rerirazi2/platform.hpp"

namespace {

VUZODAR_KERNEL void fill_one_too_many_kf(float* buff, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i <= n) buff[i] = 1.0f;  // the off-by-one: i < n is meant
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int n = 12;
  float* d = nullptr;
  const bool managed = argc > 1 && std::strcmp(argv[1], "managed") == 0;
  if ((managed ? cudaMallocManaged(&d, n * sizeof(float)) : cudaMalloc(&d, n * sizeof(float))) != cudaSuccess)
    return 2;
  vuzodar::launch(fill_one_too_many_kf, 1, n + 1, d, n);
  cudaDeviceSynchronize();
  std::printf("the overrun went unseen\n");
  cudaFree(d);
  return 0;
}
