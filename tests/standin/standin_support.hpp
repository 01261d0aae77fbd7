// The fixture of the tests that use the stand-in's hooks (host backend only).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "rerirazi2/platform.hpp"

namespace rerirazi2_test {

// The runtime's texts of the errors that the stand-in's tests expect on the
// routines' printed lines.
namespace error_text {
inline const std::string no_memory = cudaGetErrorString(cudaErrorMemoryAllocation);
inline const std::string invalid = cudaGetErrorString(cudaErrorInvalidValue);
inline const std::string failed = cudaGetErrorString(cudaErrorLaunchFailure);
inline const std::string config = cudaGetErrorString(cudaErrorInvalidConfiguration);
}  // namespace error_text

// Every test starts with no pending error, no armed fault, device 0 and the
// default CPU threads, and must leave no device allocation behind.
class StandinTest : public testing::Test {
 protected:
  void SetUp() override {
    reset();
    live_before_ = vuzodar::standin::live_allocations();
    bytes_before_ = vuzodar::standin::live_bytes();
  }
  void TearDown() override {
    EXPECT_EQ(vuzodar::standin::live_allocations(), live_before_);
    EXPECT_EQ(vuzodar::standin::live_bytes(), bytes_before_);
    reset();
  }
  std::size_t live_before_ = 0, bytes_before_ = 0;

 private:
  static void reset() {
    vuzodar::standin::clear_faults();
    vuzodar::standin::set_cpu_threads(0);
    cudaSetDevice(0);
    cudaGetLastError();
  }
};

}  // namespace rerirazi2_test
