// Moves particles one step, positions and velocities as float4, and turns
// RGBA pixels (uchar4) into grey levels: CUDA's vector types and their
// make_* functions in kernels and device memory.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cuda_runtime.h>
#include <vector_types.h>

#define CUDA_CHECK(call)                                                                           \
  do {                                                                                             \
    const cudaError_t err = (call);                                                                \
    if (err != cudaSuccess) {                                                                      \
      std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call, cudaGetErrorString(err)); \
      std::exit(EXIT_FAILURE);                                                                     \
    }                                                                                              \
  } while (0)

__device__ float4 operator_step(float4 p, float4 v, float dt) {
  return make_float4(p.x + v.x * dt, p.y + v.y * dt, p.z + v.z * dt, p.w);
}

__global__ void step(float4* pos, const float4* vel, float dt, int n) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) pos[i] = operator_step(pos[i], vel[i], dt);
}

// Pixels on a 2D grid of 2D blocks; the grey level is the mean of r, g, b.
__global__ void grey(const uchar4* rgba, unsigned char* out, int2 size) {
  const uint2 at = make_uint2(blockIdx.x * blockDim.x + threadIdx.x, blockIdx.y * blockDim.y + threadIdx.y);
  if (at.x >= static_cast<unsigned>(size.x) || at.y >= static_cast<unsigned>(size.y)) return;
  const uchar4 p = rgba[at.y * size.x + at.x];
  out[at.y * size.x + at.x] = static_cast<unsigned char>((p.x + p.y + p.z) / 3);
}

int main() {
  const int n = 1000;
  std::vector<float4> pos(n), vel(n);
  for (int i = 0; i < n; ++i) {
    pos[i] = make_float4(i, -i, 2 * i, 1);
    vel[i] = make_float4(1, 2, -4, 0);
  }
  float4 *d_pos, *d_vel;
  CUDA_CHECK(cudaMalloc(&d_pos, n * sizeof(float4)));
  CUDA_CHECK(cudaMalloc(&d_vel, n * sizeof(float4)));
  CUDA_CHECK(cudaMemcpy(d_pos, pos.data(), n * sizeof(float4), cudaMemcpyHostToDevice));
  CUDA_CHECK(cudaMemcpy(d_vel, vel.data(), n * sizeof(float4), cudaMemcpyHostToDevice));
  step<<<(n + 63) / 64, 64>>>(d_pos, d_vel, 0.5f, n);
  CUDA_CHECK(cudaGetLastError());
  CUDA_CHECK(cudaMemcpy(pos.data(), d_pos, n * sizeof(float4), cudaMemcpyDeviceToHost));

  const int2 size = make_int2(37, 19);
  const int pixels = size.x * size.y;
  std::vector<uchar4> rgba(pixels);
  for (int i = 0; i < pixels; ++i) rgba[i] = make_uchar4(i % 256, (3 * i) % 256, (7 * i) % 256, 255);
  uchar4* d_rgba;
  unsigned char* d_grey;
  CUDA_CHECK(cudaMalloc(&d_rgba, pixels * sizeof(uchar4)));
  CUDA_CHECK(cudaMalloc(&d_grey, pixels));
  CUDA_CHECK(cudaMemcpy(d_rgba, rgba.data(), pixels * sizeof(uchar4), cudaMemcpyHostToDevice));
  const dim3 block(16, 8);
  const dim3 grid((size.x + block.x - 1) / block.x, (size.y + block.y - 1) / block.y);
  grey<<<grid, block>>>(d_rgba, d_grey, size);
  CUDA_CHECK(cudaGetLastError());
  std::vector<unsigned char> levels(pixels);
  CUDA_CHECK(cudaMemcpy(levels.data(), d_grey, pixels, cudaMemcpyDeviceToHost));
  CUDA_CHECK(cudaFree(d_pos));
  CUDA_CHECK(cudaFree(d_vel));
  CUDA_CHECK(cudaFree(d_rgba));
  CUDA_CHECK(cudaFree(d_grey));

  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    const float4 p = pos[i];
    if (p.x != i + 0.5f || p.y != -i + 1.0f || p.z != 2 * i - 2.0f || p.w != 1.0f) ++wrong;
  }
  for (int i = 0; i < pixels; ++i)
    if (levels[i] != (i % 256 + (3 * i) % 256 + (7 * i) % 256) / 3) ++wrong;
  std::printf("vector_types: %d of %d results wrong\n", wrong, n + pixels);
  return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
