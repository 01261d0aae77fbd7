// Helpers shared by the tests of the 2D and 4D vector and matrix families.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

}  // namespace vect_test
