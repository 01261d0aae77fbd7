// Compiled once for each header named as CUDA's (-DHEADER=<name>): each one
// alone gives the runtime, the vector types and a launch.
#include HEADER

VUZODAR_KERNEL void set_kf(float2* p) { p[threadIdx.x] = make_float2(1.0f, 2.0f); }

int main() {
  float2* p = nullptr;
  cudaMalloc(&p, 4 * sizeof(float2));
  vuzodar::launch(set_kf, 1, 4, p);
  return cudaFree(p) == cudaSuccess ? 0 : 1;
}
