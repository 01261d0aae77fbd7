// y = a * x + y + offset, as a kernel template in a namespace: each thread
// handles Unroll elements, and offset has a default. Launched with deduced
// template arguments and with explicit ones.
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

namespace blas {

template <typename T, int Unroll = 1>
__global__ void axpy(T a, const T* x, T* y, int n, T offset = T(0)) {
  const int first = (blockIdx.x * blockDim.x + threadIdx.x) * Unroll;
  for (int k = 0; k < Unroll; ++k) {
    const int i = first + k;
    if (i < n) y[i] = a * x[i] + y[i] + offset;
  }
}

}  // namespace blas

template <typename T>
static int check(const std::vector<T>& y, T a, T offset) {
  int wrong = 0;
  for (size_t i = 0; i < y.size(); ++i)
    if (y[i] != a * static_cast<T>(i) + static_cast<T>(1) + offset) ++wrong;
  return wrong;
}

template <typename T>
static std::vector<T> run(T a, bool explicit_form) {
  const int n = 5000;
  std::vector<T> x(n), y(n, T(1));
  for (int i = 0; i < n; ++i) x[i] = static_cast<T>(i);
  T *d_x, *d_y;
  CUDA_CHECK(cudaMalloc(&d_x, n * sizeof(T)));
  CUDA_CHECK(cudaMalloc(&d_y, n * sizeof(T)));
  CUDA_CHECK(cudaMemcpy(d_x, x.data(), n * sizeof(T), cudaMemcpyHostToDevice));
  CUDA_CHECK(cudaMemcpy(d_y, y.data(), n * sizeof(T), cudaMemcpyHostToDevice));
  if (explicit_form)
    blas::axpy<T, 4><<<(n + 4 * 128 - 1) / (4 * 128), 128>>>(a, d_x, d_y, n, T(3));
  else
    blas::axpy<<<(n + 255) / 256, 256>>>(a, d_x, d_y, n);
  CUDA_CHECK(cudaGetLastError());
  CUDA_CHECK(cudaMemcpy(y.data(), d_y, n * sizeof(T), cudaMemcpyDeviceToHost));
  CUDA_CHECK(cudaFree(d_x));
  CUDA_CHECK(cudaFree(d_y));
  return y;
}

int main() {
  const int wrong =
      check(run(2.0f, false), 2.0f, 0.0f) + check(run(-3.0, true), -3.0, 3.0) + check(run(7, false), 7, 0);
  std::printf("template_kernel: %d results wrong\n", wrong);
  return wrong == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
