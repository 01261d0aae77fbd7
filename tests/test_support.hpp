// Helpers shared by the test files.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include "rerirazi2/platform.hpp"

namespace rerirazi2_test {

// Why kernels cannot run here, or empty when a device is available.
inline std::string missing_device() {
  int count = 0;
  const cudaError_t err = cudaGetDeviceCount(&count);
  if (err != cudaSuccess) {
    cudaGetLastError();
    return std::string("no CUDA device: ") + cudaGetErrorString(err);
  }
  if (count < 1) return "no CUDA device: the runtime reports 0 devices";
  return {};
}

// Runs f and returns what it printed on standard output.
template <typename F>
std::string capture_stdout(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

template <typename T, typename U>
T bits_of(const U& value) {
  static_assert(sizeof(T) == sizeof(U), "same size");
  T out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

}  // namespace rerirazi2_test

// Skips the current test, naming the reason, when no device can run kernels.
#define RERIRAZI2_REQUIRE_DEVICE()                                   \
  do {                                                               \
    const std::string reason_ = rerirazi2_test::missing_device();    \
    if (!reason_.empty()) GTEST_SKIP() << reason_;                   \
  } while (0)
