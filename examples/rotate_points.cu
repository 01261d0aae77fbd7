// Rotates a cloud of points with a cumat3 in a kernel and checks the result
// against Rodrigues' formula evaluated on the host in plain doubles.
//
// rotmat_from_axisangle(axis, angle) turns a vector by -angle about the axis
// in the right-handed sense (clockwise seen from the tip of the axis), the
// transpose of the usual right-handed rotation; so the host reference below
// applies Rodrigues' formula with -angle. The program exits with 1 when a
// point is off by more than 1e-12 of its length, with 77 (a skip) when the
// cuda build finds no GPU.
//
//   ./build/examples/example_rotate_points
#include <cmath>
#include <cstdio>
#include <vector>

#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/platform.hpp"

namespace {

using vuzodar::cumat3;
using vuzodar::cuvect3;

constexpr int count = 100000;

VUZODAR_KERNEL void rotate_kf(cumat3 rotation, const cuvect3* points, cuvect3* rotated, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) rotated[i] = rotation * points[i];
}

struct vec {
  double x, y, z;
};

// Rodrigues' formula for the right-handed turn of v by angle about the unit
// vector k: v cos + (k x v) sin + k (k . v)(1 - cos).
vec rodrigues(vec v, vec k, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  const vec kxv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  const double kv = (k.x * v.x + k.y * v.y + k.z * v.z) * (1.0 - c);
  return {v.x * c + kxv.x * s + k.x * kv, v.y * c + kxv.y * s + k.y * kv, v.z * c + kxv.z * s + k.z * kv};
}

// A reproducible cloud on and around a helix, all lengths of order 1 to 10.
std::vector<cuvect3> make_cloud() {
  std::vector<cuvect3> points(count);
  for (int i = 0; i < count; ++i) {
    const double t = 0.001 * i;
    points[i] = cuvect3(std::cos(7.0 * t) * (1.0 + t / 50.0), std::sin(7.0 * t) * 2.0, t - 50.0);
  }
  return points;
}

bool have_device() {
  int n = 0;
  return cudaGetDeviceCount(&n) == cudaSuccess && n > 0;
}

}  // namespace

int main() {
  if (!have_device()) {
    std::printf("no CUDA device: skipped\n");
    return 77;
  }
  const vec axis{1.0, -2.0, 0.5};
  const double angle = 0.7;
  const cumat3 rotation = vuzodar::rotmat_from_axisangle(cuvect3(axis.x, axis.y, axis.z), angle);
  const std::vector<cuvect3> points = make_cloud();

  cuvect3* d_points = nullptr;
  cuvect3* d_rotated = nullptr;
  const std::size_t bytes = count * sizeof(cuvect3);
  if (cudaMalloc(&d_points, bytes) != cudaSuccess || cudaMalloc(&d_rotated, bytes) != cudaSuccess) {
    vuzodar::cuda_errortrap("rotate_points: cudaMalloc");
    cudaFree(d_points);
    return 1;
  }
  cudaMemcpy(d_points, points.data(), bytes, cudaMemcpyHostToDevice);
  constexpr int nthreads = 256;
  vuzodar::launch(rotate_kf, (count + nthreads - 1) / nthreads, nthreads, rotation,
                  static_cast<const cuvect3*>(d_points), d_rotated, count);
  cudaDeviceSynchronize();
  std::vector<cuvect3> rotated(count);
  cudaMemcpy(rotated.data(), d_rotated, bytes, cudaMemcpyDeviceToHost);
  cudaFree(d_points);
  cudaFree(d_rotated);
  if (vuzodar::cuda_errortrap("rotate_points: kernel")) return 1;

  const double norm = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  const vec k{axis.x / norm, axis.y / norm, axis.z / norm};
  double worst = 0.0;
  for (int i = 0; i < count; ++i) {
    const cuvect3& p = points[i];
    const vec want = rodrigues({p[0], p[1], p[2]}, k, -angle);
    const double dx = rotated[i][0] - want.x, dy = rotated[i][1] - want.y, dz = rotated[i][2] - want.z;
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    worst = std::fmax(worst, std::sqrt(dx * dx + dy * dy + dz * dz) / length);
  }
  std::printf(
      "%d points turned by -%.2f about (%g, %g, %g); largest relative difference from "
      "Rodrigues' formula: %.2e\n",
      count, angle, axis.x, axis.y, axis.z, worst);
  if (!(worst <= 1e-12)) {
    std::printf("FAILED: more than 1e-12\n");
    return 1;
  }
  std::printf("OK\n");
  return 0;
}
