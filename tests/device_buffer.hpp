// A device array owned by a test, filled from and read back into host vectors.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "rerirazi2/platform.hpp"

namespace rerirazi2_test {

template <typename T>
class device_buffer {
 public:
  explicit device_buffer(const std::vector<T>& host) : n_(host.size()) {
    EXPECT_EQ(cudaMalloc(&ptr_, n_ * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(ptr_, host.data(), n_ * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
  }
  device_buffer(std::size_t n, T value) : device_buffer(std::vector<T>(n, value)) {}
  ~device_buffer() { cudaFree(ptr_); }
  device_buffer(const device_buffer&) = delete;
  device_buffer& operator=(const device_buffer&) = delete;

  T* get() const { return ptr_; }
  std::vector<T> read() const {
    std::vector<T> host(n_);
    EXPECT_EQ(cudaMemcpy(host.data(), ptr_, n_ * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

 private:
  std::size_t n_;
  T* ptr_ = nullptr;
};

}  // namespace rerirazi2_test
