// Launches written with <<<>>>, built through rerirazi2_target_sources: on
// the host backend the rewritten launch must behave as nvcc's does.
#include <gtest/gtest.h>

#include <cuda_runtime.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Every thread writes what it was given, at its global index.
VUZODAR_KERNEL void record_kf(int* out, int value) { out[blockIdx.x * blockDim.x + threadIdx.x] = value; }

// T deduced from the arguments, n from its default.
template <typename T>
VUZODAR_KERNEL void fill_kf(T* out, T value, int n = 8) {
  const unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < static_cast<unsigned int>(n)) out[i] = value;
}

// Records the launch's shape as the kernel sees it.
VUZODAR_KERNEL void shape_kf(unsigned int* out) {
  if (threadIdx.x == 0 && threadIdx.y == 0 && blockIdx.x == 0 && blockIdx.y == 0) {
    out[0] = gridDim.x;
    out[1] = gridDim.y;
    out[2] = blockDim.x;
    out[3] = blockDim.y;
  }
}

}  // namespace

namespace outer::inner {
template <typename T, int Factor>
VUZODAR_KERNEL void scale_kf(T* x) {
  x[threadIdx.x] *= Factor;
}
}  // namespace outer::inner

namespace {

// Device memory of n elements, copied back on demand.
template <typename T>
struct device_array {
  T* d = nullptr;
  int n;
  explicit device_array(int count, T fill = T{}) : n(count) {
    const std::vector<T> h(static_cast<std::size_t>(n), fill);
    EXPECT_EQ(cudaMalloc(&d, n * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(d, h.data(), n * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
  }
  ~device_array() { cudaFree(d); }
  device_array(const device_array&) = delete;
  device_array& operator=(const device_array&) = delete;
  std::vector<T> host() const {
    std::vector<T> h(static_cast<std::size_t>(n));
    EXPECT_EQ(cudaMemcpy(h.data(), d, n * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return h;
  }
};

TEST(LaunchSyntax, EvaluatesEachArgumentOnce) {
  device_array<int> out(8, -1);
  int calls = 0;
  const auto next = [&calls] { return ++calls; };
  record_kf<<<2, 4>>>(out.d, next());
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(out.host(), std::vector<int>(8, 1));
}

TEST(LaunchSyntax, DeducesTemplateKernelsAndAppliesDefaultArguments) {
  device_array<float> f(10, 0.0f);
  fill_kf<<<1, 16>>>(f.d, 2.5f);
  std::vector<float> expected(10, 2.5f);
  expected[8] = expected[9] = 0.0f;
  EXPECT_EQ(f.host(), expected);
  device_array<double> d(4, 0.0);
  fill_kf<double><<<1, 4>>>(d.d, 1, 3);
  EXPECT_EQ(d.host(), (std::vector<double>{1, 1, 1, 0}));
}

TEST(LaunchSyntax, NamesKernelsThroughNamespacesPointersAndTables) {
  device_array<int> x(4, 1);
  outer::inner::scale_kf<int, 3><<<1, 4>>>(x.d);
  ::outer::inner::scale_kf<int, 2><<<1, 4>>>(x.d);
  void (*kernel)(int*) = outer::inner::scale_kf<int, 5>;
  kernel<<<1, 4>>>(x.d);
  void (*const table[2])(int*) = {outer::inner::scale_kf<int, 7>, outer::inner::scale_kf<int, 11>};
  for (int i = 0; i < 2; ++i) table[i]<<<1, 4>>>(x.d);
  (*kernel)<<<1, 4>>>(x.d);
  EXPECT_EQ(x.host(), std::vector<int>(4, 3 * 2 * 5 * 7 * 11 * 5));
}

TEST(LaunchSyntax, PassesGridBlockSharedBytesAndStream) {
  device_array<unsigned int> shape(4, 0u);
  const int no_shared = 0;
  shape_kf<<<dim3(2, 3), dim3(4, 2), no_shared, cudaStreamPerThread>>>(shape.d);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(shape.host(), (std::vector<unsigned int>{2, 3, 4, 2}));
}

TEST(LaunchSyntax, RefusedSizesBecomeTheLastError) {
  device_array<int> out(4, -1);
  record_kf<<<1, 0>>>(out.d, 7);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  record_kf<<<1, 2048>>>(out.d, 7);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  EXPECT_EQ(out.host(), std::vector<int>(4, -1));
}

// The launch below spans lines; the rewritten file keeps the source's name
// and every line's number, which the source itself shows.
TEST(LaunchSyntax, KeepsTheSourceFileAndItsLineNumbers) {
  device_array<int> out(1, 0);
  // clang-format off
  record_kf<<<1,
              1>>>(out.d,
                   42);
  // clang-format on
  const int line = __LINE__;  // line-number-marker
  std::ifstream source(__FILE__);
  ASSERT_TRUE(source) << __FILE__;
  std::string text;
  int marker = 0;
  for (int n = 1; std::getline(source, text); ++n)
    if (text.find("// line-number-"
                  "marker") != std::string::npos)
      marker = n;
  EXPECT_EQ(line, marker);
  EXPECT_EQ(out.host(), std::vector<int>{42});
}

}  // namespace
