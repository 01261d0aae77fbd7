// CUDA's vector types on the host backend, reached through CUDA's header
// names: the sizes and alignments CUDA gives them, their make_* functions,
// and their use in kernels and device memory.
#include <gtest/gtest.h>

#include <cuda_runtime.h>
#include <vector_functions.h>
#include <vector_types.h>

#include <string>
#include <vector>

namespace {

struct layout_case {
  const char* type;
  std::size_t size, align;  // as compiled
  std::size_t expected_size, expected_align;
};

#define VUZODAR_LAYOUT(T, size, align) \
  layout_case { #T, sizeof(T), alignof(T), size, align }

// CUDA's table of vector type alignments, for a 64-bit long.
const layout_case layouts[] = {
    VUZODAR_LAYOUT(char1, 1, 1),
    VUZODAR_LAYOUT(uchar2, 2, 2),
    VUZODAR_LAYOUT(char3, 3, 1),
    VUZODAR_LAYOUT(uchar4, 4, 4),
    VUZODAR_LAYOUT(short1, 2, 2),
    VUZODAR_LAYOUT(ushort2, 4, 4),
    VUZODAR_LAYOUT(short3, 6, 2),
    VUZODAR_LAYOUT(ushort4, 8, 8),
    VUZODAR_LAYOUT(int1, 4, 4),
    VUZODAR_LAYOUT(uint2, 8, 8),
    VUZODAR_LAYOUT(int3, 12, 4),
    VUZODAR_LAYOUT(uint3, 12, 4),
    VUZODAR_LAYOUT(int4, 16, 16),
    VUZODAR_LAYOUT(long1, 8, 8),
    VUZODAR_LAYOUT(ulong2, 16, 16),
    VUZODAR_LAYOUT(long3, 24, 8),
    VUZODAR_LAYOUT(ulong4, 32, 16),
    VUZODAR_LAYOUT(longlong1, 8, 8),
    VUZODAR_LAYOUT(ulonglong2, 16, 16),
    VUZODAR_LAYOUT(longlong3, 24, 8),
    VUZODAR_LAYOUT(ulonglong4, 32, 16),
    VUZODAR_LAYOUT(float1, 4, 4),
    VUZODAR_LAYOUT(float2, 8, 8),
    VUZODAR_LAYOUT(float3, 12, 4),
    VUZODAR_LAYOUT(float4, 16, 16),
    VUZODAR_LAYOUT(double1, 8, 8),
    VUZODAR_LAYOUT(double2, 16, 16),
    VUZODAR_LAYOUT(double3, 24, 8),
    VUZODAR_LAYOUT(double4, 32, 16),
    VUZODAR_LAYOUT(double4_16a, 32, 16),
    VUZODAR_LAYOUT(double4_32a, 32, 32),
    VUZODAR_LAYOUT(long4_32a, 32, 32),
    VUZODAR_LAYOUT(ulonglong4_16a, 32, 16),
    VUZODAR_LAYOUT(longlong4_32a, 32, 32),
};

#undef VUZODAR_LAYOUT

TEST(VectorTypes, HaveCudasSizesAndAlignments) {
  for (const layout_case& c : layouts) {
    EXPECT_EQ(c.size, c.expected_size) << c.type;
    EXPECT_EQ(c.align, c.expected_align) << c.type;
  }
}

TEST(VectorTypes, MakeFunctionsFillTheMembersInOrder) {
  const char3 c = make_char3(-1, 2, -3);
  EXPECT_EQ(c.x + 10 * c.y + 100 * c.z, -1 + 20 - 300);
  const ushort2 s = make_ushort2(65535, 1);
  EXPECT_EQ(s.x, 65535);
  EXPECT_EQ(s.y, 1);
  const float4 f = make_float4(1.5f, -2.0f, 3.25f, 4.0f);
  EXPECT_EQ((std::vector<float>{f.x, f.y, f.z, f.w}), (std::vector<float>{1.5f, -2.0f, 3.25f, 4.0f}));
  const ulonglong1 u = make_ulonglong1(~0ull);
  EXPECT_EQ(u.x, ~0ull);
  const double4_32a d = make_double4_32a(1, 2, 3, 4);
  EXPECT_EQ(d.w, 4.0);
  constexpr int2 i = make_int2(7, -8);  // usable in constant expressions
  static_assert(i.x == 7 && i.y == -8, "make_int2");
}

// Normalises each point in place, the usual device code of vector types:
// no <cmath>, the C library's float functions at global scope.
VUZODAR_KERNEL void normalize_kf(float4* p, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  const float4 v = p[i];
  const float r = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
  p[i] = make_float4(v.x / r, v.y / r, v.z / r, fmaxf(fabsf(v.w), fminf(r, 100.0f)));
}

TEST(VectorTypes, TravelThroughDeviceMemoryAndKernels) {
  const std::vector<float4> points = {make_float4(3, 0, 4, -1), make_float4(0, -2, 0, 7),
                                      make_float4(1, 2, 2, 0)};
  const int n = static_cast<int>(points.size());
  float4* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, n * sizeof(float4)), cudaSuccess);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % alignof(float4), 0u);
  ASSERT_EQ(cudaMemcpy(d, points.data(), n * sizeof(float4), cudaMemcpyHostToDevice), cudaSuccess);
  normalize_kf<<<1, 32>>>(d, n);
  std::vector<float4> out(points.size());
  ASSERT_EQ(cudaMemcpy(out.data(), d, n * sizeof(float4), cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(d);
  // Every length is exact in float, so is every quotient.
  const float expected[][4] = {
      {0.6f, 0.0f, 0.8f, 5.0f}, {0.0f, -1.0f, 0.0f, 7.0f}, {1 / 3.0f, 2 / 3.0f, 2 / 3.0f, 3.0f}};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].x, expected[i][0]) << i;
    EXPECT_EQ(out[i].y, expected[i][1]) << i;
    EXPECT_EQ(out[i].z, expected[i][2]) << i;
    EXPECT_EQ(out[i].w, expected[i][3]) << i;
  }
}

}  // namespace
