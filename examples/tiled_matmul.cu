// Multiplies a 100 x 75 matrix by a 75 x 130 one with the tiled algorithm of
// CUDA programs: each 16 x 16 block of threads computes a 16 x 16 tile of
// the product, loading one tile of each operand into shared memory per step
// (zeros past the matrices' edges, none of whose sizes is a multiple of 16)
// and waiting at __syncthreads() before and after using them. The entries are
// small integers, so every product and sum is exact in float and the result
// must equal the host's product bit for bit; the program exits with 1
// otherwise, and with 77 (a skip) when the cuda build finds no GPU.
//
//   ./build/examples/example_tiled_matmul
#include <cstdio>
#include <vector>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/platform.hpp"

namespace {

constexpr int tile = 16;
constexpr int M = 100, K = 75, N = 130;

// C (m x n) = A (m x k) B (k x n), all row-major.
VUZODAR_KERNEL void tiled_matmul_kf(const float* A, const float* B, float* C, int m, int k, int n) {
  __shared__ float As[tile][tile];
  __shared__ float Bs[tile][tile];
  const int tx = static_cast<int>(threadIdx.x), ty = static_cast<int>(threadIdx.y);
  const int row = static_cast<int>(blockIdx.y) * tile + ty, col = static_cast<int>(blockIdx.x) * tile + tx;
  float sum = 0.0f;
  for (int t0 = 0; t0 < k; t0 += tile) {
    As[ty][tx] = row < m && t0 + tx < k ? A[row * k + t0 + tx] : 0.0f;
    Bs[ty][tx] = t0 + ty < k && col < n ? B[(t0 + ty) * n + col] : 0.0f;
    __syncthreads();
    for (int j = 0; j < tile; ++j) sum += As[ty][j] * Bs[j][tx];
    __syncthreads();
  }
  if (row < m && col < n) C[row * n + col] = sum;
}

bool have_device() {
  int devices = 0;
  return cudaGetDeviceCount(&devices) == cudaSuccess && devices > 0;
}

// Small integers from -4 to 3, scattered over the entries.
float entry(int i, int salt) {
  return static_cast<float>(static_cast<int>((static_cast<unsigned int>(i * 7 + salt) * 2654435761u) >> 29) -
                            4);
}

}  // namespace

int main() {
  if (!have_device()) {
    std::printf("no CUDA device: skipped\n");
    return 77;
  }
  std::vector<float> a(M * K), b(K * N), want(M * N, 0.0f);
  for (int i = 0; i < M * K; ++i) a[i] = entry(i, 1);
  for (int i = 0; i < K * N; ++i) b[i] = entry(i, 2);
  for (int r = 0; r < M; ++r)
    for (int c = 0; c < N; ++c)
      for (int j = 0; j < K; ++j) want[r * N + c] += a[r * K + j] * b[j * N + c];

  float *A = nullptr, *B = nullptr, *C = nullptr;
  if (cudaMalloc(&A, a.size() * sizeof(float)) != cudaSuccess ||
      cudaMalloc(&B, b.size() * sizeof(float)) != cudaSuccess ||
      cudaMalloc(&C, want.size() * sizeof(float)) != cudaSuccess) {
    vuzodar::cuda_errortrap("tiled_matmul: cudaMalloc");
    cudaFree(A);
    cudaFree(B);
    return 1;
  }
  cudaMemcpy(A, a.data(), a.size() * sizeof(float), cudaMemcpyHostToDevice);
  cudaMemcpy(B, b.data(), b.size() * sizeof(float), cudaMemcpyHostToDevice);
  const dim3 grid((N + tile - 1) / tile, (M + tile - 1) / tile), block(tile, tile);
  vuzodar::launch<tiled_matmul_kf>(grid, block, A, B, C, M, K, N);
  cudaDeviceSynchronize();
  std::vector<float> got(want.size());
  cudaMemcpy(got.data(), C, got.size() * sizeof(float), cudaMemcpyDeviceToHost);
  cudaFree(A);
  cudaFree(B);
  cudaFree(C);
  if (vuzodar::cuda_errortrap("tiled_matmul: kernel")) return 1;

  int wrong = 0;
  for (int i = 0; i < M * N; ++i)
    if (got[i] != want[i]) {
      if (wrong++ == 0)
        std::printf("first difference at (%d, %d): %g, want %g\n", i / N, i % N, got[i], want[i]);
    }
  std::printf("%d x %d times %d x %d in %d x %d tiles: %d of %d entries wrong\n", M, K, K, N, tile, tile,
              wrong, M * N);
  if (wrong != 0) {
    std::printf("FAILED\n");
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
