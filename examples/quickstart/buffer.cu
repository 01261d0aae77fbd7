// A device buffer filled with uniform deviates, summed on the device and
// written as a 1024 x 1024 ndarray file (the path given, or uniform.bin).
#include <cmath>
#include <cstdio>

#include <rerirazi2/all.hpp>

int main(int argc, char** argv) {
  const int n = 1024 * 1024;
  float* buf = nullptr;
  if (cudaMalloc(&buf, n * sizeof(float)) != cudaSuccess) return 77;  // no device
  int seed = 7;
  vuzodar::dbuff_rand_dpr32(buf, n, &seed, 256, 512);
  const float sum = vuzodar::dbuff_sum(buf, n);
  vuzodar::cuarray<float> values;
  values.resize(n);
  cudaMemcpy(values.data, buf, n * sizeof(float), cudaMemcpyDeviceToHost);
  cudaFree(buf);
  vuzodar::cuarray<int> shape;
  shape.resize(2);
  shape.data[0] = shape.data[1] = 1024;
  std::FILE* file = std::fopen(argc > 1 ? argv[1] : "uniform.bin", "wb");
  const int written = file != nullptr ? vuzodar::fwrite_ndarray(file, &shape, &values) : -1;
  if (file != nullptr && std::fclose(file) != 0) return 1;
  std::printf("mean %.4f, file %s\n", sum / n, written == 0 ? "written" : "not written");
  return written == 0 && std::fabs(sum / n - 0.5f) < 0.01f ? 0 : 1;
}
