// A CUDA program built against the installed cuda package by nvcc alone
// (nvcc -I PREFIX/include kernel.cu PREFIX/lib/librerirazi2.a), and by CMake.
// Its kernels use the library's value types, and it launches a kernel of the
// library itself and the library's grid-stride kernel on a body of its own.
#include <cmath>
#include <cstdio>

#include <rerirazi2/all.hpp>

// Turns each point a quarter turn about z, onto the y axis.
__global__ void rotate_kf(vuzodar::cuvect3* points, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n)
    points[i] = vuzodar::rotmat_from_axisangle(vuzodar::cuvect3(0, 0, 1), vuzodar::pi / 2) * points[i];
}

// Scales every element of x, one grid-stride thread at a time.
struct scale_body {
  struct state {};
  float* x;
  float factor;
  VUZODAR_HOST_DEVICE state start(int) const { return {}; }
  VUZODAR_HOST_DEVICE void visit(state&, int i) const { x[i] *= factor; }
  VUZODAR_HOST_DEVICE void finish(state&, int) const {}
};

int main() {
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) {
    std::printf("rerirazi2 %s: no CUDA device, nothing to run\n", RERIRAZI2_VERSION);
    return 0;
  }
  vuzodar::cuvect3* points = nullptr;
  float* x = nullptr;
  float* sum = nullptr;
  const vuzodar::cuvect3 unit_x[1] = {vuzodar::cuvect3(1, 0, 0)};
  vuzodar::cuvect3 turned[1];
  cudaMalloc(&points, sizeof unit_x);
  cudaMemcpy(points, unit_x, sizeof unit_x, cudaMemcpyHostToDevice);
  cudaMalloc(&x, 64 * sizeof *x);
  cudaMalloc(&sum, sizeof *sum);
  vuzodar::launch(rotate_kf, 1, 1, points, 1);
  vuzodar::dbuff_setall(x, 64, 1.0f, 2, 32);
  vuzodar::launch_grid_stride(scale_body{x, 2.0f}, 2, 32, 64);
  vuzodar::cuarray<float> record;
  vuzodar::cuarray<float>* image = nullptr;
  record.resize(3);
  const int sent = record._device_send_overwrite(&image);
  vuzodar::launch(vuzodar::test_cuarray_sum_kf, 1, 1, image, sum);
  const int failed = vuzodar::sync_and_report("consumer error: %s\n");
  const float total = vuzodar::dbuff_sum(x, 64);
  cudaMemcpy(turned, points, sizeof turned, cudaMemcpyDeviceToHost);
  record._device_free(&image);
  cudaFree(sum);
  cudaFree(x);
  cudaFree(points);
  std::printf("rerirazi2 %s: sum %g, x turned onto the y axis at %g\n", RERIRAZI2_VERSION, total,
              turned[0][1]);
  return sent == 1 && !failed && total == 128.0f && std::fabs(turned[0][1]) > 0.999 ? 0 : 1;
}
