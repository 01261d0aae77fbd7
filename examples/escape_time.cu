// An escape-time image of the complex plane: for every pixel c of the region
// [-2.5, 1] x [-1.25, 1.25] a device thread iterates z <- z^2 + c with
// cucomp128 from z = 0 and stores how many steps |z| stays at or below 2 (at
// most max_steps; pixels of the Mandelbrot set keep max_steps). The image goes
// to an ndarray file: record 0 the counts as float32 of shape (rows, columns),
// row j at imaginary part y0 + j / 128, column i at real part x0 + i / 128;
// record 1 the region (x0, x1, y0, y1). Plot it with examples/plot_escape.py.
//
// The program checks itself: a few pixels against the orbit computed on the
// host in plain doubles, the mirror symmetry of the image about the real
// axis, and the area of the pixels that never escape against the area of the
// Mandelbrot set (1.5066). It exits with 1 when a check fails, with 77 (a
// skip) when the cuda build finds no GPU.
//
//   ./build/examples/example_escape_time escape_time.bin
#include <cmath>
#include <cstdio>
#include <memory>

#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/platform.hpp"

namespace {

using vuzodar::cmp::cucomp128;

// Pixels are 1/128 apart, so every pixel's c is exact in binary.
constexpr double step = 1.0 / 128.0;
constexpr double x0 = -2.5, x1 = 1.0, y0 = -1.25, y1 = 1.25;
constexpr int columns = 448;  // (x1 - x0) / step
constexpr int rows = 321;     // (y1 - y0) / step + 1: row 160 is the real axis
constexpr int pixels = rows * columns;
constexpr int max_steps = 256;

VUZODAR_HOST_DEVICE int escape_steps(cucomp128 c) {
  cucomp128 z;
  int n = 0;
  while (n < max_steps && z.mag() <= 2.0) {
    z = z * z + c;
    ++n;
  }
  return n;
}

VUZODAR_KERNEL void escape_kf(float* counts) {
  const int p = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (p >= pixels) return;
  const int row = p / columns, column = p % columns;
  const cucomp128 c = vuzodar::cmp::dtocomp(x0 + column * step, y0 + row * step);
  counts[p] = static_cast<float>(escape_steps(c));
}

// The same count for one point with the orbit in plain doubles.
int host_escape_steps(double cr, double ci) {
  double zr = 0.0, zi = 0.0;
  int n = 0;
  while (n < max_steps && std::sqrt(zr * zr + zi * zi) <= 2.0) {
    const double r = zr * zr - zi * zi + cr;
    zi = 2.0 * zr * zi + ci;
    zr = r;
    ++n;
  }
  return n;
}

bool have_device() {
  int count = 0;
  return cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
}

// Points whose orbits are exact in double, so every backend must agree:
// inside the set (0, -1, -2, i) or escaping after a few steps.
bool check_points(const float* counts) {
  struct point {
    int column, row;
  };
  const point points[] = {{320, 160}, {192, 160},     {64, 160}, {320, 288},
                          {384, 160}, {448 - 1, 160}, {0, 0},    {256, 224}};
  bool ok = true;
  for (const point& q : points) {
    const double cr = x0 + q.column * step, ci = y0 + q.row * step;
    const int expected = host_escape_steps(cr, ci);
    const int got = static_cast<int>(counts[q.row * columns + q.column]);
    if (got != expected) {
      std::printf("FAILED: c = (%g, %g) took %d steps, the host orbit %d\n", cr, ci, got, expected);
      ok = false;
    }
  }
  return ok;
}

// z^2 + conj(c) is conj(z^2 + c) exactly, so row j and row rows - 1 - j agree.
bool check_symmetry(const float* counts) {
  int differing = 0;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      differing += counts[j * columns + i] != counts[(rows - 1 - j) * columns + i];
  if (differing != 0) std::printf("FAILED: %d pixels differ from their mirror image\n", differing);
  return differing == 0;
}

// Pixels that never escape cover about the set's area 1.5066; a finite
// number of steps and the pixel size let the count run a little above it.
bool check_area(const float* counts) {
  int inside = 0;
  for (int p = 0; p < pixels; ++p) inside += counts[p] == max_steps;
  const double area = inside * step * step;
  std::printf("pixels that never escape: %d, area %.4f (the set: 1.5066)\n", inside, area);
  if (std::fabs(area - 1.5066) > 0.05) {
    std::printf("FAILED: area more than 0.05 from 1.5066\n");
    return false;
  }
  return true;
}

bool write_image(const char* path, const vuzodar::cuarray<float>& image) {
  vuzodar::cuarray<int> shape;
  shape.resize(2);
  vuzodar::cuarray<int> region_shape;
  region_shape.resize(1);
  vuzodar::cuarray<float> region;
  region.resize(4);
  if (shape.length != 2 || region_shape.length != 1 || region.length != 4) return false;
  shape.data[0] = rows;
  shape.data[1] = columns;
  region_shape.data[0] = 4;
  const float bounds[] = {static_cast<float>(x0), static_cast<float>(x1), static_cast<float>(y0),
                          static_cast<float>(y1)};
  for (int k = 0; k < 4; ++k) region.data[k] = bounds[k];
  std::FILE* fp = std::fopen(path, "wb");
  if (fp == nullptr) {
    std::printf("FAILED: cannot open %s for writing\n", path);
    return false;
  }
  const bool ok = vuzodar::fwrite_ndarray(fp, &shape, &image) == 0 &&
                  vuzodar::fwrite_ndarray(fp, &region_shape, &region) == 0;
  return std::fclose(fp) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "escape_time.bin";
  if (!have_device()) {
    std::printf("no CUDA device: skipped\n");
    return 77;
  }
  vuzodar::cuarray<float> image;
  image.resize(pixels);
  float* counts = nullptr;
  if (image.length != pixels || cudaMalloc(&counts, pixels * sizeof(float)) != cudaSuccess) {
    vuzodar::cuda_errortrap("escape_time: allocation");
    return 1;
  }
  constexpr int nthreads = 256;
  vuzodar::launch(escape_kf, (pixels + nthreads - 1) / nthreads, nthreads, counts);
  cudaDeviceSynchronize();
  cudaMemcpy(image.data, counts, pixels * sizeof(float), cudaMemcpyDeviceToHost);
  cudaFree(counts);
  if (vuzodar::cuda_errortrap("escape_time: kernel")) return 1;

  const bool ok = check_points(image.data) && check_symmetry(image.data) && check_area(image.data);
  if (!write_image(path, image)) {
    std::printf("FAILED: could not write %s\n", path);
    return 1;
  }
  std::printf("wrote %s: %d x %d escape counts, then the region\n", path, rows, columns);
  if (!ok) return 1;
  std::printf("OK\n");
  return 0;
}
