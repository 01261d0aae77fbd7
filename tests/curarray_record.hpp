// Test helpers for curarray: a host record that owns what it holds, and a
// host view of a record's device image.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "rerirazi2/kivcurarray.hpp"

namespace rerirazi2_test {

template <typename T>
using contents_t = std::vector<std::vector<T>>;

// A host record built from the contents of its sub-arrays (array new, as the
// curarray operations expect). The destructor deletes the device side if there
// is one, then the host side.
template <typename T>
class curarray_record {
 public:
  explicit curarray_record(const contents_t<T>& contents) {
    const int N = static_cast<int>(contents.size());
    q_.N = N;
    q_.Narrays = new int[N]();
    q_.hostarrays = new T*[N]();
    q_.devarrays = new T*[N]();
    for (int j = 0; j < N; ++j) {
      const std::vector<T>& c = contents[static_cast<std::size_t>(j)];
      q_.Narrays[j] = static_cast<int>(c.size());
      if (c.empty()) continue;
      q_.hostarrays[j] = new T[c.size()];
      for (std::size_t k = 0; k < c.size(); ++k) q_.hostarrays[j][k] = c[k];
    }
  }
  ~curarray_record() {
    if (q_.devptr != nullptr) {
      EXPECT_EQ(vuzodar::curarray_device_delete(&q_), vuzodar::curarray_ok);
    }
    for (int j = 0; j < q_.N; ++j) delete[] q_.hostarrays[j];
    delete[] q_.Narrays;
    delete[] q_.hostarrays;
    delete[] q_.devarrays;
  }
  curarray_record(const curarray_record&) = delete;
  curarray_record& operator=(const curarray_record&) = delete;

  vuzodar::curarray<T>* get() { return &q_; }
  vuzodar::curarray<T>* operator->() { return &q_; }

  // The host sub-arrays as their lengths say.
  contents_t<T> host() const {
    contents_t<T> out(static_cast<std::size_t>(q_.N));
    for (int j = 0; j < q_.N; ++j)
      if (q_.hostarrays[j] != nullptr) out[j].assign(q_.hostarrays[j], q_.hostarrays[j] + q_.Narrays[j]);
    return out;
  }
  std::vector<int> lengths() const { return std::vector<int>(q_.Narrays, q_.Narrays + q_.N); }
  std::vector<T*> host_pointers() const { return std::vector<T*>(q_.hostarrays, q_.hostarrays + q_.N); }
  std::vector<T*> device_pointers() const { return std::vector<T*>(q_.devarrays, q_.devarrays + q_.N); }

 private:
  vuzodar::curarray<T> q_;
};

// What a record's device image holds: its fields, its two arrays and the
// contents of the blocks they name.
template <typename T>
struct image_view {
  vuzodar::curarray<T> fields;
  std::vector<int> lengths;
  std::vector<T*> blocks;
  contents_t<T> contents;
};

template <typename T>
image_view<T> read_image(const vuzodar::curarray<T>* q) {
  image_view<T> v;
  EXPECT_EQ(cudaMemcpy(&v.fields, q->devptr, sizeof v.fields, cudaMemcpyDeviceToHost), cudaSuccess);
  const std::size_t N = static_cast<std::size_t>(v.fields.N);
  v.lengths.resize(N);
  v.blocks.resize(N);
  v.contents.resize(N);
  EXPECT_EQ(cudaMemcpy(v.lengths.data(), v.fields.Narrays, N * sizeof(int), cudaMemcpyDeviceToHost),
            cudaSuccess);
  EXPECT_EQ(cudaMemcpy(v.blocks.data(), v.fields.devarrays, N * sizeof(T*), cudaMemcpyDeviceToHost),
            cudaSuccess);
  for (std::size_t j = 0; j < N; ++j) {
    if (v.blocks[j] == nullptr || v.lengths[j] <= 0) continue;
    v.contents[j].resize(static_cast<std::size_t>(v.lengths[j]));
    EXPECT_EQ(cudaMemcpy(v.contents[j].data(), v.blocks[j], v.contents[j].size() * sizeof(T),
                         cudaMemcpyDeviceToHost),
              cudaSuccess);
  }
  return v;
}

// Checks that host and device sides of a record are in step.
template <typename T>
void expect_in_step(curarray_record<T>& r) {
  const image_view<T> img = read_image(r.get());
  EXPECT_EQ(img.fields.device, r->device);
  EXPECT_EQ(img.fields.devptr, nullptr);
  EXPECT_EQ(img.fields.N, r->N);
  EXPECT_EQ(img.fields.hostarrays, nullptr);
  EXPECT_EQ(img.lengths, r.lengths());
  EXPECT_EQ(img.blocks, r.device_pointers());
  EXPECT_EQ(img.contents, r.host());
  for (int j = 0; j < r->N; ++j)
    EXPECT_EQ(r->devarrays[j] == nullptr, r->Narrays[j] == 0) << "sub-array " << j;
}

// The self-test's report, with the lines a runtime error adds after building
// the image and after the kernel.
inline std::string selftest_report(const std::string& after_build = "",
                                   const std::string& after_kernel = "") {
  std::string out = "test_kivcurarray1:\n" + after_build;
  for (int j = 0; j < 5; ++j) out += "array[" + std::to_string(j) + "], size 5\n";
  out += after_kernel;
  for (int j = 0; j < 5; ++j) out += "array[" + std::to_string(j) + "], size " + std::to_string(j) + "\n";
  return out;
}

}  // namespace rerirazi2_test
