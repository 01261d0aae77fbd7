// CUDA's keywords on the host backend: a kernel written with every one of
// them compiles and runs, and the C++ library's and Boost's headers that
// spell GCC's attributes with reserved names still compile when included
// after them (this file includes the library first on purpose).
#include "rerirazi2/platform.hpp"

#include <boost/config.hpp>
#include <memory>
#include <vector>

#include "array_test_support.hpp"
#include "standin_support.hpp"

namespace {

using rerirazi2_test::device_buffer;

__constant__ int offsets[4] = {1, 2, 3, 4};

__device__ __forceinline__ int twice(int x) { return 2 * x; }
__device__ __noinline__ int plus_one(int x) { return x + 1; }
__host__ __device__ inline int square(int x) { return x * x; }
BOOST_NOINLINE int cubed(int x) { return x * x * x; }
__attribute__((__noinline__)) int negated(int x) { return -x; }

__global__ void __launch_bounds__(128, 2)
    keywords_kf(const int* __restrict__ in, int* __restrict__ out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = plus_one(twice(in[i])) + square(in[i]) + offsets[i % 4];
}

class StandinKeywords : public rerirazi2_test::StandinTest {};

TEST_F(StandinKeywords, AKernelInCudasKeywordsRuns) {
  const int n = 1000;
  std::vector<int> in(n);
  for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = i - 500;
  device_buffer<int> din(in), dout(n, 0);
  vuzodar::launch<keywords_kf>(8, 128, static_cast<const int*>(din.get()), dout.get(), n);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<int> got = dout.read();
  for (int i = 0; i < n; ++i) {
    const int x = in[static_cast<std::size_t>(i)];
    ASSERT_EQ(got[static_cast<std::size_t>(i)], 2 * x + 1 + x * x + i % 4 + 1) << i;
  }
  // The library headers and the standard ones after them agree.
  const auto shared = std::make_shared<int>(square(3));
  EXPECT_EQ(*shared, 9);
  EXPECT_EQ(cubed(-2), -8);
  EXPECT_EQ(negated(5), -5);
}

}  // namespace
