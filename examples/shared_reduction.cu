// Sums 2^22 + 12345 integers as CUDA programs do, in shared memory: every
// block reduces its grid-stride share to one partial sum with a tree of
// halving steps separated by __syncthreads(), and a second launch of the
// same kernel with one block sums the partials. The total must equal the
// sum computed on the host; the program exits with 1 otherwise, and with 77
// (a skip) when the cuda build finds no GPU.
//
//   ./build/examples/example_shared_reduction
#include <cstdio>
#include <vector>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/platform.hpp"

namespace {

constexpr int count = (1 << 22) + 12345;
constexpr unsigned int block_threads = 256;  // a power of two, for the tree
constexpr int nblocks = 120;

// Block b's threads add the elements b * block_threads + t, then every
// block_threads * gridDim.x on, and the block halves its partials until
// partial[0] holds their sum.
template <typename T>
__global__ void block_sums_kf(const T* in, long long* out, int n) {
  __shared__ long long partial[block_threads];
  const unsigned int t = threadIdx.x;
  long long sum = 0;
  for (long long i = blockIdx.x * block_threads + t; i < n;
       i += static_cast<long long>(block_threads) * gridDim.x)
    sum += in[i];
  partial[t] = sum;
  __syncthreads();
  for (unsigned int half = block_threads / 2; half > 0; half /= 2) {
    if (t < half) partial[t] += partial[t + half];
    __syncthreads();
  }
  if (t == 0) out[blockIdx.x] = partial[0];
}

bool have_device() {
  int devices = 0;
  return cudaGetDeviceCount(&devices) == cudaSuccess && devices > 0;
}

}  // namespace

int main() {
  if (!have_device()) {
    std::printf("no CUDA device: skipped\n");
    return 77;
  }
  std::vector<int> host(count);
  long long want = 0;
  for (int i = 0; i < count; ++i) {
    host[i] = static_cast<int>((static_cast<unsigned int>(i) * 2654435761u) >> 16) - 32768;
    want += host[i];
  }
  int* in = nullptr;
  long long *partials = nullptr, *total = nullptr;
  if (cudaMalloc(&in, count * sizeof(int)) != cudaSuccess ||
      cudaMalloc(&partials, nblocks * sizeof(long long)) != cudaSuccess ||
      cudaMalloc(&total, sizeof(long long)) != cudaSuccess) {
    vuzodar::cuda_errortrap("shared_reduction: cudaMalloc");
    cudaFree(in);
    cudaFree(partials);
    return 1;
  }
  cudaMemcpy(in, host.data(), count * sizeof(int), cudaMemcpyHostToDevice);
  vuzodar::launch<block_sums_kf<int>>(nblocks, static_cast<int>(block_threads), in, partials, count);
  vuzodar::launch<block_sums_kf<long long>>(1, static_cast<int>(block_threads), partials, total, nblocks);
  cudaDeviceSynchronize();
  long long got = 0;
  cudaMemcpy(&got, total, sizeof got, cudaMemcpyDeviceToHost);
  cudaFree(in);
  cudaFree(partials);
  cudaFree(total);
  if (vuzodar::cuda_errortrap("shared_reduction: kernel")) return 1;

  std::printf("sum of %d integers: %lld in shared memory, %lld on the host\n", count, got, want);
  if (got != want) {
    std::printf("FAILED: the sums differ\n");
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
