// Helpers shared by the tests of the 2D and 4D vector and matrix families.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vect_test {

inline std::uint64_t bits(double x) { return rerirazi2_test::bits_of<std::uint64_t>(x); }
inline std::uint32_t bits(float x) { return rerirazi2_test::bits_of<std::uint32_t>(x); }

// The scalars an object stores, in flat order, read from its bytes.
template <typename T, typename Obj>
std::array<T, sizeof(Obj) / sizeof(T)> flat(const Obj& object) {
  static_assert(sizeof(Obj) % sizeof(T) == 0, "an object is a whole number of scalars");
  std::array<T, sizeof(Obj) / sizeof(T)> out;
  std::memcpy(out.data(), &object, sizeof object);
  return out;
}

// Bit-for-bit equality of two runs of scalars, naming the first that differs.
template <typename T, std::size_t N>
testing::AssertionResult same_bits(const std::array<T, N>& got, const std::array<T, N>& want) {
  for (std::size_t k = 0; k < N; ++k)
    if (bits(got[k]) != bits(want[k]))
      return testing::AssertionFailure() << "flat " << k << ": got " << got[k] << ", want " << want[k];
  return testing::AssertionSuccess();
}

// Collects scalar results in host or device code; results beyond the capacity
// are counted but not stored.
struct recorder {
  double* out;
  int capacity;
  int count;
  VUZODAR_HOST_DEVICE void put(double x) {
    if (count < capacity) out[count] = x;
    ++count;
  }
};

// Results of one run in a kernel against the same run on the host. The host
// backend runs the same code, so the bits agree; a GPU may contract products
// into fused multiply-adds and has its own sine and cosine, so there results
// agree within tolerance * max(1, |host value|).
inline void expect_device_matches_host(const std::vector<double>& device,
                                       const std::vector<double>& host, std::size_t first,
                                       std::size_t last, double tolerance) {
#if defined(RERIRAZI2_BACKEND_CUDA)
  for (std::size_t k = first; k < last; ++k) {
    if (std::isnan(host[k])) {
      EXPECT_TRUE(std::isnan(device[k])) << "result " << k;
    } else if (std::isinf(host[k])) {
      EXPECT_EQ(device[k], host[k]) << "result " << k;
    } else {
      EXPECT_NEAR(device[k], host[k], tolerance * std::fmax(1.0, std::fabs(host[k])))
          << "result " << k;
    }
  }
#else
  (void)tolerance;
  for (std::size_t k = first; k < last; ++k)
    EXPECT_EQ(bits(device[k]), bits(host[k])) << "result " << k << ": " << device[k] << " vs " << host[k];
#endif
}

// The kernel cases of a family. Cases gives the sizes `inputs`,
// `double_outputs` and `float_outputs`, and the static host and device
// routines run_doubles(in, rec) and run_floats(in, rec) that record every
// result of one case.
template <typename Cases>
VUZODAR_HOST_DEVICE int run_case(const double* in, double* out) {
  recorder doubles_rec{out, Cases::double_outputs, 0};
  Cases::run_doubles(in, doubles_rec);
  recorder floats_rec{out + Cases::double_outputs, Cases::float_outputs, 0};
  Cases::run_floats(in, floats_rec);
  return doubles_rec.count == Cases::double_outputs && floats_rec.count == Cases::float_outputs;
}

template <typename Cases>
VUZODAR_KERNEL void cases_kf(const double* in, double* out, int* complete, int ncases) {
  constexpr int outputs = Cases::double_outputs + Cases::float_outputs;
  const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (g < ncases) complete[g] = run_case<Cases>(in + g * Cases::inputs, out + g * outputs);
}

// Runs every case of `in` on the host and in a kernel of 2 blocks of
// nthreads threads, and compares the two: the double-precision results of a
// case within 1e-12 on a GPU, the single-precision ones within 1e-5.
template <typename Cases>
void expect_kernel_matches_host(int nthreads, const std::vector<double>& in) {
  constexpr int outputs = Cases::double_outputs + Cases::float_outputs;
  const int ncases = static_cast<int>(in.size()) / Cases::inputs;
  std::vector<double> expected(static_cast<std::size_t>(ncases) * outputs);
  for (int g = 0; g < ncases; ++g)
    ASSERT_TRUE(run_case<Cases>(in.data() + g * Cases::inputs, expected.data() + g * outputs));

  double *din = nullptr, *dout = nullptr;
  int* dcomplete = nullptr;
  ASSERT_EQ(cudaMalloc(&din, in.size() * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&dout, expected.size() * sizeof(double)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&dcomplete, ncases * sizeof(int)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(din, in.data(), in.size() * sizeof(double), cudaMemcpyHostToDevice), cudaSuccess);
  vuzodar::launch(cases_kf<Cases>, 2, nthreads, din, dout, dcomplete, ncases);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<double> got(expected.size());
  std::vector<int> complete(ncases);
  ASSERT_EQ(cudaMemcpy(got.data(), dout, got.size() * sizeof(double), cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(complete.data(), dcomplete, ncases * sizeof(int), cudaMemcpyDeviceToHost), cudaSuccess);
  cudaFree(din);
  cudaFree(dout);
  cudaFree(dcomplete);

  for (int g = 0; g < ncases; ++g) {
    SCOPED_TRACE("case " + std::to_string(g));
    EXPECT_EQ(complete[g], 1);
    const std::size_t base = static_cast<std::size_t>(g) * outputs;
    expect_device_matches_host(got, expected, base, base + Cases::double_outputs, 1e-12);
    expect_device_matches_host(got, expected, base + Cases::double_outputs, base + outputs, 1e-5);
  }
}

}  // namespace vect_test
