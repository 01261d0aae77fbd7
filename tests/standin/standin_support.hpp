// The fixture of the tests that use the stand-in's hooks (host backend only).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "rerirazi2/platform.hpp"

namespace rerirazi2_test {

// The live streams, events and registrations.
inline std::size_t live_handles() {
  return vuzodar::standin::live_streams() + vuzodar::standin::live_events() +
         vuzodar::standin::live_registrations();
}

// The runtime's texts of the errors that the stand-in's tests expect on the
// routines' printed lines.
namespace error_text {
inline const std::string no_memory = cudaGetErrorString(cudaErrorMemoryAllocation);
inline const std::string invalid = cudaGetErrorString(cudaErrorInvalidValue);
inline const std::string failed = cudaGetErrorString(cudaErrorLaunchFailure);
inline const std::string config = cudaGetErrorString(cudaErrorInvalidConfiguration);
}  // namespace error_text

// Every test starts with no pending error, no armed fault, device 0 and the
// default CPU threads, and must leave no block, stream, event or
// registration behind.
class StandinTest : public testing::Test {
 protected:
  void SetUp() override {
    reset();
    live_before_ = vuzodar::standin::live_allocations();
    bytes_before_ = vuzodar::standin::live_bytes();
    handles_before_ = live_handles();
  }
  void TearDown() override {
    EXPECT_EQ(vuzodar::standin::live_allocations(), live_before_);
    EXPECT_EQ(vuzodar::standin::live_bytes(), bytes_before_);
    EXPECT_EQ(live_handles(), handles_before_) << "streams, events and registrations";
    reset();
  }
  std::size_t live_before_ = 0, bytes_before_ = 0, handles_before_ = 0;

 private:
  static void reset() {
    vuzodar::standin::clear_faults();
    vuzodar::standin::set_cpu_threads(0);
    cudaSetDevice(0);
    cudaGetLastError();
  }
};

// What f() wrote on standard error.
template <typename F>
std::string capture_stderr(F&& f) {
  std::fflush(stderr);
  std::FILE* sink = std::tmpfile();
  const int saved = sink != nullptr ? dup(fileno(stderr)) : -1;
  if (saved < 0 || dup2(fileno(sink), fileno(stderr)) < 0) {
    ADD_FAILURE() << "cannot redirect standard error";
    if (saved >= 0) close(saved);
    if (sink != nullptr) std::fclose(sink);
    f();
    return {};
  }
  f();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::string out;
  std::rewind(sink);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, sink)) > 0;) out.append(buffer, n);
  std::fclose(sink);
  return out;
}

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
