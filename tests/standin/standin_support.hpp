// The fixture of the tests that use the stand-in's hooks (host backend only).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

#include "rerirazi2/platform.hpp"

namespace rerirazi2_test {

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

// Turns the race check off for its lifetime and restores it after: for
// the few tests whose kernels depend on the order of their threads by
// design, such as atomics handing out their old values.
class without_race_check {
 public:
  without_race_check() : was_on_(vuzodar::standin::race_check()) { vuzodar::standin::set_race_check(false); }
  ~without_race_check() { vuzodar::standin::set_race_check(was_on_); }
  without_race_check(const without_race_check&) = delete;
  without_race_check& operator=(const without_race_check&) = delete;

 private:
  bool was_on_;
};

}  // namespace rerirazi2_test
