// Block sums with a static __shared__ array and __syncthreads(), and each
// block reversed in place through dynamic shared memory sized at the launch
// (extern __shared__, <<<grid, block, bytes>>>).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cuda_runtime.h>

#define CUDA_CHECK(call)                                                                           \
  do {                                                                                             \
    const cudaError_t err = (call);                                                                \
    if (err != cudaSuccess) {                                                                      \
      std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call, cudaGetErrorString(err)); \
      std::exit(EXIT_FAILURE);                                                                     \
    }                                                                                              \
  } while (0)

#define BLOCK 128

__global__ void block_sums(const int* x, int* sums, int n) {
  __shared__ int partial[BLOCK];
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  partial[threadIdx.x] = i < n ? x[i] : 0;
  __syncthreads();
  for (int half = blockDim.x / 2; half > 0; half /= 2) {
    if (threadIdx.x < half) partial[threadIdx.x] += partial[threadIdx.x + half];
    __syncthreads();
  }
  if (threadIdx.x == 0) sums[blockIdx.x] = partial[0];
}

__global__ void reverse_blocks(int* x) {
  extern __shared__ int tile[];
  const int base = blockIdx.x * blockDim.x;
  tile[threadIdx.x] = x[base + threadIdx.x];
  __syncthreads();
  x[base + threadIdx.x] = tile[blockDim.x - 1 - threadIdx.x];
}

int main() {
  const int blocks = 40;
  const int n = blocks * BLOCK - 17;
  std::vector<int> x(blocks * BLOCK, 0);
  for (int i = 0; i < n; ++i) x[i] = i % 97 - 40;
  int *d_x, *d_sums;
  CUDA_CHECK(cudaMalloc(&d_x, x.size() * sizeof(int)));
  CUDA_CHECK(cudaMalloc(&d_sums, blocks * sizeof(int)));
  CUDA_CHECK(cudaMemcpy(d_x, x.data(), x.size() * sizeof(int), cudaMemcpyHostToDevice));
  block_sums<<<blocks, BLOCK>>>(d_x, d_sums, n);
  CUDA_CHECK(cudaGetLastError());
  const int width = 64;
  reverse_blocks<<<static_cast<int>(x.size()) / width, width, width * sizeof(int)>>>(d_x);
  CUDA_CHECK(cudaGetLastError());
  std::vector<int> sums(blocks), reversed(x.size());
  CUDA_CHECK(cudaMemcpy(sums.data(), d_sums, blocks * sizeof(int), cudaMemcpyDeviceToHost));
  CUDA_CHECK(cudaMemcpy(reversed.data(), d_x, x.size() * sizeof(int), cudaMemcpyDeviceToHost));
  CUDA_CHECK(cudaFree(d_x));
  CUDA_CHECK(cudaFree(d_sums));

  int wrong = 0;
  for (int b = 0; b < blocks; ++b) {
    int expected = 0;
    for (int i = b * BLOCK; i < (b + 1) * BLOCK; ++i) expected += x[i];
    if (sums[b] != expected) ++wrong;
  }
  for (size_t i = 0; i < x.size(); ++i) {
    const size_t b = i / width, t = i % width;
    if (reversed[i] != x[b * width + width - 1 - t]) ++wrong;
  }
  std::printf("shared_memory: %d results wrong\n", wrong);
  return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
