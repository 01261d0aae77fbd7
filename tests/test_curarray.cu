// The ragged host/device array curarray: layout and empty state, host
// resizing, building, pushing, pulling and deleting the device side, a kernel
// reading through the image, and the self-test.
#include <string>
#include <vector>

#include "curarray_record.hpp"
#include "rerirazi2/kivcurarray.hpp"
#include "test_support.hpp"

using rerirazi2_test::capture_stdout;
using rerirazi2_test::contents_t;
using rerirazi2_test::curarray_record;
using rerirazi2_test::current_device;
using rerirazi2_test::expect_in_step;
using rerirazi2_test::read_image;
using vuzodar::curarray;

namespace {

template <typename T>
void expect_empty(const curarray<T>& q) {
  EXPECT_EQ(q.device, -1);
  EXPECT_EQ(q.devptr, nullptr);
  EXPECT_EQ(q.N, 0);
  EXPECT_EQ(q.Narrays, nullptr);
  EXPECT_EQ(q.hostarrays, nullptr);
  EXPECT_EQ(q.devarrays, nullptr);
}

TEST(Curarray, ConstructorSetsTheEmptyState) {
  expect_empty(curarray<int>{});
  expect_empty(curarray<float>{});
  expect_empty(curarray<double>{});
}

// Sub-array 1 holds five values and sub-array 2 is empty before every case.
TEST(Curarray, ResizeArray) {
  const contents_t<float> start = {{9.0f}, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f}, {}, {7.0f, 8.0f}};
  struct row {
    int index, n;
    contents_t<float> expected;
    bool same_storage;  // the sub-array keeps its storage
  };
  const row rows[] = {
      {1, 3, {{9.0f}, {1.5f, 2.5f, 3.5f}, {}, {7.0f, 8.0f}}, false},
      {1, 7, {{9.0f}, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 0.0f, 0.0f}, {}, {7.0f, 8.0f}}, false},
      {1, 0, {{9.0f}, {}, {}, {7.0f, 8.0f}}, false},
      {2, 4, {{9.0f}, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f}, {0.0f, 0.0f, 0.0f, 0.0f}, {7.0f, 8.0f}}, false},
      {1, 5, start, true},
      {2, 0, start, true},
      {1, -1, start, true},
      {2, -3, start, true},
      {-1, 3, start, true},
      {4, 3, start, true},
  };
  for (const row& r : rows) {
    curarray_record<float> q(start);
    std::vector<float*> storage = q.host_pointers();
    q->resize_array(r.index, r.n);
    EXPECT_EQ(q.host(), r.expected) << "index " << r.index << " n " << r.n;
    std::vector<int> lengths;
    for (const std::vector<float>& c : r.expected) lengths.push_back(static_cast<int>(c.size()));
    EXPECT_EQ(q.lengths(), lengths) << "index " << r.index << " n " << r.n;
    if (!r.same_storage) storage[r.index] = r.n == 0 ? nullptr : q->hostarrays[r.index];
    EXPECT_EQ(q.host_pointers(), storage) << "index " << r.index << " n " << r.n;
  }
}

TEST(Curarray, ResizeLeavesARecordWithoutHostArraysAlone) {
  curarray<int> q;
  q.N = 3;
  q.resize_array(1, 4);
  EXPECT_EQ(q.Narrays, nullptr);
  EXPECT_EQ(q.hostarrays, nullptr);
}

// None of these reaches the device, so they hold in every build.
TEST(Curarray, RecordsThatCannotBeUsedAreRefused) {
  EXPECT_EQ(vuzodar::curarray_device_new<int>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_push<float>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_pull<double>(nullptr), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_device_delete<int>(nullptr), vuzodar::curarray_err_invalid);

  curarray_record<int> host_only({{1, 2}, {}, {3}});
  const contents_t<int> before = host_only.host();
  EXPECT_EQ(vuzodar::curarray_push(host_only.get()), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_pull(host_only.get()), vuzodar::curarray_err_invalid);
  EXPECT_EQ(vuzodar::curarray_device_delete(host_only.get()), vuzodar::curarray_ok);
  EXPECT_EQ(host_only.host(), before);
  EXPECT_EQ(host_only->device, -1);
  EXPECT_EQ(host_only->devptr, nullptr);

  curarray<int> negative;
  negative.N = -1;
  EXPECT_EQ(vuzodar::curarray_device_new(&negative), vuzodar::curarray_err_invalid);
  curarray<int> no_arrays;
  no_arrays.N = 2;
  EXPECT_EQ(vuzodar::curarray_device_new(&no_arrays), vuzodar::curarray_err_invalid);
  EXPECT_EQ(no_arrays.devptr, nullptr);
}

TEST(Curarray, BuildMirrorsTheHostSide) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<double> q({{0.25, -1.5}, {}, {3.0, 4.0, 5.0}, {}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(q->device, current_device());
  ASSERT_NE(q->devptr, nullptr);
  EXPECT_EQ(q->devarrays[1], nullptr);
  EXPECT_EQ(q->devarrays[3], nullptr);
  expect_in_step(q);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST(Curarray, PushRightAfterBuildKeepsTheBlocks) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<int> q({{1, 2, 3}, {4}, {}, {5, 6}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  const std::vector<int*> blocks = q.device_pointers();
  q->hostarrays[0][1] = 20;  // contents are copied even where nothing is reallocated
  EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok); }), "");
  EXPECT_EQ(q.device_pointers(), blocks);
  expect_in_step(q);
  EXPECT_EQ(read_image(q.get()).contents[0], (std::vector<int>{1, 20, 3}));
}

TEST(Curarray, ShrinkingASubArrayGivesItASmallerBlock) {
  RERIRAZI2_REQUIRE_DEVICE();
  contents_t<float> start(6, std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f, 4.5f});
  curarray_record<float> q(start);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  const std::vector<float*> before = q.device_pointers();
  q->resize_array(3, 3);
  EXPECT_EQ(q->devarrays[3], before[3]);  // the device side waits for the push
  EXPECT_EQ(read_image(q.get()).lengths[3], 5);

  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  const auto img = read_image(q.get());
  EXPECT_EQ(img.lengths[3], 3);
  EXPECT_EQ(img.contents[3], (std::vector<float>{0.5f, 1.5f, 2.5f}));
  for (int j : {0, 1, 2, 4, 5}) EXPECT_EQ(q->devarrays[j], before[j]) << j;
  expect_in_step(q);

  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(q->Narrays[3], 3);
  EXPECT_EQ(q.host()[3], (std::vector<float>{0.5f, 1.5f, 2.5f}));
  expect_in_step(q);
}

TEST(Curarray, ASubArrayResizedToZeroLosesItsBlock) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<int> q({{1, 2}, {3, 4, 5}, {6}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  q->resize_array(1, 0);
  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(q->devarrays[1], nullptr);
  const auto img = read_image(q.get());
  EXPECT_EQ(img.lengths[1], 0);
  EXPECT_EQ(img.blocks[1], nullptr);
  expect_in_step(q);
}

TEST(Curarray, ChangingNUnderADeviceSideIsRefused) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<int> q({{1, 2}, {3}, {4, 5, 6}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  q->resize_array(0, 1);
  q->N = 2;
  const std::string printed = capture_stdout([&] {
    EXPECT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_err_invalid);
    EXPECT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_err_invalid);
  });
  q->N = 3;
  EXPECT_EQ(printed, "");
  EXPECT_EQ(q.host(), (contents_t<int>{{1}, {3}, {4, 5, 6}}));
  const auto img = read_image(q.get());
  EXPECT_EQ(img.lengths, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(img.contents, (contents_t<int>{{1, 2}, {3}, {4, 5, 6}}));
}

// Puts a block of n elements holding first, first + 1, ... in place of
// sub-array j, in the image only.
VUZODAR_KERNEL void replace_block_kf(curarray<int>* img, int j, int* block, int n, int first) {
  for (int k = 0; k < n; ++k) block[k] = first + k;
  img->Narrays[j] = n;
  img->devarrays[j] = block;
}

int* new_device_block(int n) {
  int* block = nullptr;
  EXPECT_EQ(cudaMalloc(&block, static_cast<size_t>(n) * sizeof(int)), cudaSuccess);
  return block;
}

TEST(Curarray, PullAdoptsABlockAKernelPutInTheImage) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<int> q({{1, 2}, {3, 4, 5}, {}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  int* replaced = q->devarrays[1];
  int* block = new_device_block(4);
  vuzodar::launch(replace_block_kf, 1, 1, q->devptr, 1, block, 4, 70);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(q->devarrays[1], block);
  EXPECT_EQ(q->Narrays[1], 4);
  EXPECT_NE(q->hostarrays[1], nullptr);
  EXPECT_EQ(q.host(), (contents_t<int>{{1, 2}, {70, 71, 72, 73}, {}}));
  expect_in_step(q);
  // Whoever replaces a block in the image owns the one it replaced.
  EXPECT_EQ(cudaFree(replaced), cudaSuccess);

  // A kernel can also give an empty sub-array storage, or take it away.
  int* fresh = new_device_block(2);
  vuzodar::launch(replace_block_kf, 1, 1, q->devptr, 2, fresh, 2, 9);
  vuzodar::launch(replace_block_kf, 1, 1, q->devptr, 0, static_cast<int*>(nullptr), 0, 0);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  int* dropped = q->devarrays[0];
  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(q.host(), (contents_t<int>{{}, {70, 71, 72, 73}, {9, 10}}));
  EXPECT_EQ(q->hostarrays[0], nullptr);
  EXPECT_EQ(q->devarrays[0], nullptr);
  expect_in_step(q);
  EXPECT_EQ(cudaFree(dropped), cudaSuccess);
}

TEST(Curarray, PushReleasesABlockAKernelPutInTheImage) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<int> q({{1, 2, 3}});
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  int* own = q->devarrays[0];
  vuzodar::launch(replace_block_kf, 1, 1, q->devptr, 0, new_device_block(3), 3, 50);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  // The host side wins: the image's block is released and a new one made.
  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  expect_in_step(q);
  EXPECT_EQ(read_image(q.get()).contents[0], (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(cudaFree(own), cudaSuccess);
}

TEST(Curarray, DeleteKeepsTheHostSide) {
  RERIRAZI2_REQUIRE_DEVICE();
  const contents_t<double> contents = {{1.0}, {}, {2.0, 3.0}};
  curarray_record<double> q(contents);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  ASSERT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok);
  EXPECT_EQ(q->device, -1);
  EXPECT_EQ(q->devptr, nullptr);
  EXPECT_EQ(q.device_pointers(), std::vector<double*>(3, nullptr));
  EXPECT_EQ(q.host(), contents);
  EXPECT_EQ(q.lengths(), (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(vuzodar::curarray_device_delete(q.get()), vuzodar::curarray_ok);

  // A deleted record can be built again.
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  expect_in_step(q);
}

// The self-test's cycle, checked on the record after every step.
TEST(Curarray, SelfTestCycleOnTheRecord) {
  RERIRAZI2_REQUIRE_DEVICE();
  curarray_record<int> q(contents_t<int>(100));
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  expect_in_step(q);

  for (int j = 0; j < 100; ++j) q->resize_array(j, 5);
  EXPECT_EQ(q.host(), contents_t<int>(100, std::vector<int>(5, 0)));
  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  expect_in_step(q);
  EXPECT_EQ(q.lengths(), std::vector<int>(100, 5));

  for (int j = 0; j < 100; ++j) q->resize_array(j, j % 5);
  ASSERT_EQ(vuzodar::curarray_push(q.get()), vuzodar::curarray_ok);
  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  expect_in_step(q);

  vuzodar::launch(vuzodar::test_kivcurarray1_kf1, 128, 1, q->devptr);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  contents_t<int> expected(100);
  for (int j = 0; j < 100; ++j)
    for (int k = 0; k < j % 5; ++k) expected[j].push_back(k);
  EXPECT_EQ(q.host(), expected);
  expect_in_step(q);
}

TEST(Curarray, SelfTestKernelCoversMoreSubArraysThanThreads) {
  RERIRAZI2_REQUIRE_DEVICE();
  contents_t<int> start(300);
  for (int j = 0; j < 300; ++j) start[j].assign(j % 3, -1);
  curarray_record<int> q(start);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  vuzodar::launch(vuzodar::test_kivcurarray1_kf1, 7, 3, q->devptr);
  ASSERT_EQ(vuzodar::curarray_pull(q.get()), vuzodar::curarray_ok);
  for (int j = 0; j < 300; ++j)
    for (int k = 0; k < j % 3; ++k) start[j][k] = k;
  EXPECT_EQ(q.host(), start);
}

// Sums every sub-array through the image, and reports the fields of a record
// constructed in device code.
template <typename T>
VUZODAR_KERNEL void sum_subarrays_kf(const curarray<T>* img, T* sums, long long* fresh_fields) {
  const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  if (g == 0) {
    const curarray<T> fresh;
    fresh_fields[0] = fresh.device;
    fresh_fields[1] = fresh.devptr != nullptr;
    fresh_fields[2] = fresh.N;
    fresh_fields[3] = fresh.Narrays != nullptr;
    fresh_fields[4] = fresh.hostarrays != nullptr;
    fresh_fields[5] = fresh.devarrays != nullptr;
  }
  for (int j = g; j < img->N; j += S) {
    T acc = T(0);
    for (int k = 0; k < img->Narrays[j]; ++k) acc += img->devarrays[j][k];
    sums[j] = acc;
  }
}

template <typename T>
void check_kernel_sums() {
  contents_t<T> contents(23);
  for (int j = 0; j < 23; ++j)
    for (int k = 0; k < j % 7; ++k) contents[j].push_back(static_cast<T>(j) + static_cast<T>(k) / T(4));
  curarray_record<T> q(contents);
  ASSERT_EQ(vuzodar::curarray_device_new(q.get()), vuzodar::curarray_ok);
  rerirazi2_test::device_buffer<T> sums(23, T(-1));
  rerirazi2_test::device_buffer<long long> fields(6, -2);
  vuzodar::launch(sum_subarrays_kf<T>, 3, 4, q->devptr, sums.get(), fields.get());
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  const std::vector<T> got = sums.read();
  const std::vector<long long> got_fields = fields.read();
  for (int j = 0; j < 23; ++j) {
    T expected = T(0);
    for (const T& v : contents[j]) expected += v;
    EXPECT_EQ(got[j], expected) << "sub-array " << j;  // small quarter values: every sum is exact
  }
  EXPECT_EQ(got_fields, (std::vector<long long>{-1, 0, 0, 0, 0, 0}));
}

TEST(Curarray, KernelReadsTheImageLikeTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  check_kernel_sums<int>();
  check_kernel_sums<float>();
  check_kernel_sums<double>();
}

TEST(Curarray, SelfTestPrintsItsReport) {
  RERIRAZI2_REQUIRE_DEVICE();
  cudaGetLastError();
  const int device = current_device();
  // Spelled out once here; the stand-in tests use selftest_report().
  const std::string expected =
      "test_kivcurarray1:\n"
      "array[0], size 5\n"
      "array[1], size 5\n"
      "array[2], size 5\n"
      "array[3], size 5\n"
      "array[4], size 5\n"
      "array[0], size 0\n"
      "array[1], size 1\n"
      "array[2], size 2\n"
      "array[3], size 3\n"
      "array[4], size 4\n";
  EXPECT_EQ(rerirazi2_test::selftest_report(), expected);
  EXPECT_EQ(capture_stdout(vuzodar::test_kivcurarray1), expected);
  EXPECT_EQ(current_device(), device);
}

}  // namespace
