// A kernel that uses the library, started with vuzodar::launch: CPU threads
// on the host backend, a GPU on the cuda backend (exit 77 without one).
#include <cstdio>
#include <vector>

#include <rerirazi2/all.hpp>

VUZODAR_KERNEL void norms_kf(const vuzodar::cuvect3* v, double* norms, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) norms[i] = vuzodar::cuvect3_norm(v[i]);
}

int main() {
  const int n = 1000;
  const std::vector<vuzodar::cuvect3> points(n, vuzodar::cuvect3(1, 2, 2));
  vuzodar::cuvect3* v = nullptr;
  double* norms = nullptr;
  if (cudaMalloc(&v, n * sizeof *v) != cudaSuccess || cudaMalloc(&norms, n * sizeof *norms) != cudaSuccess)
    return 77;
  cudaMemcpy(v, points.data(), n * sizeof *v, cudaMemcpyHostToDevice);
  vuzodar::launch<norms_kf>((n + 255) / 256, 256, v, norms, n);
  std::vector<double> out(n);
  const cudaError_t err = cudaMemcpy(out.data(), norms, n * sizeof *norms, cudaMemcpyDeviceToHost);
  cudaFree(v);
  cudaFree(norms);
  std::printf("%s backend: |(1, 2, 2)| = %g (%s)\n", RERIRAZI2_BACKEND_NAME, out[n - 1],
              cudaGetErrorString(err));
  return err == cudaSuccess && out[0] == 3 && out[n - 1] == 3 ? 0 : 1;
}
