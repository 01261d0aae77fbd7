// Writes the ndarray files that tests/python reads back, with the library's
// own writer and random fills, into the directory given as the argument.
#include <cstdio>
#include <string>
#include <vector>

#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"

namespace {

vuzodar::cuarray<int> shape_of(const std::vector<int>& extents) {
  vuzodar::cuarray<int> shape;
  shape.resize(static_cast<int>(extents.size()));
  for (size_t k = 0; k < extents.size(); ++k) shape.data[k] = extents[k];
  return shape;
}

vuzodar::cuarray<float> values(const std::vector<float>& v) {
  vuzodar::cuarray<float> buffer;
  buffer.resize(static_cast<int>(v.size()));
  for (size_t k = 0; k < v.size(); ++k) buffer.data[k] = v[k];
  return buffer;
}

bool write(std::FILE* fp, const std::vector<int>& extents, const std::vector<float>& v) {
  const vuzodar::cuarray<int> shape = shape_of(extents);
  const vuzodar::cuarray<float> buffer = values(v);
  return vuzodar::fwrite_ndarray(fp, &shape, &buffer) == 0;
}

// Fills n floats on the device with one of the random fills and copies them back.
std::vector<float> random_fill(void (*fill)(float*, int, int*, int, int), int n, int* seed) {
  std::vector<float> host(n);
  float* d = nullptr;
  if (cudaMalloc(&d, n * sizeof(float)) != cudaSuccess) return {};
  fill(d, n, seed, 4, 32);
  cudaMemcpy(host.data(), d, n * sizeof(float), cudaMemcpyDeviceToHost);
  cudaFree(d);
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::FILE* examples = std::fopen((dir + "/examples.bin").c_str(), "wb");
  std::FILE* mismatch = std::fopen((dir + "/mismatch.bin").c_str(), "wb");
  std::FILE* randfill = std::fopen((dir + "/randfill.bin").c_str(), "wb");
  if (examples == nullptr || mismatch == nullptr || randfill == nullptr) {
    std::fprintf(stderr, "cannot create the fixture files in %s\n", dir.c_str());
    return 1;
  }
  bool ok = write(examples, {3, 0}, {}) && write(examples, {-2}, {}) && write(examples, {}, {7.0f}) &&
            write(examples, {2, 3}, {0, 1, 2, 3, 4, 5}) && write(examples, {4}, {10, 11, 12, 13});
  // Refused: 15 elements for a 4 x 4 shape. The writer prints the mismatch.
  ok = ok && !write(mismatch, {4, 4}, std::vector<float>(15, 1.0f));
  int seed = 15;
  const std::vector<float> uniform = random_fill(vuzodar::dbuff_rand_dpr32, 2000, &seed);
  const std::vector<float> normal = random_fill(vuzodar::dbuff_rand_dpr32n, 2000, &seed);
  ok = ok && write(randfill, {40, 50}, uniform) && write(randfill, {40, 50}, normal);
  ok = (std::fclose(examples) == 0) && ok;
  ok = (std::fclose(mismatch) == 0) && ok;
  ok = (std::fclose(randfill) == 0) && ok;
  return ok ? 0 : 1;
}
