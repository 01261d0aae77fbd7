// cuarray device images under the stand-in's hooks: what each runtime
// failure leaves behind, and that nothing leaks.
#include <string>
#include <vector>

#include "rerirazi2/kivcuarray.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::capture_stdout;
using standin::call;
using vuzodar::cuarray;

namespace {

class CuarrayStandin : public rerirazi2_test::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    values_.resize(3);
    for (int i = 0; i < 3; ++i) values_.data[i] = static_cast<float>(i + 1);
  }
  cuarray<float> values_;  // {1, 2, 3}
};

TEST_F(CuarrayStandin, SendingTwiceLeavesOneImage) {
  cuarray<float>* image = nullptr;
  ASSERT_EQ(values_._device_send_overwrite(&image), 1);
  EXPECT_EQ(standin::live_allocations(), live_before_ + 2);
  ASSERT_EQ(values_._device_send_overwrite(&image), 1);
  EXPECT_EQ(standin::live_allocations(), live_before_ + 2);
  EXPECT_EQ(standin::live_bytes(), bytes_before_ + sizeof(cuarray<float>) + 3 * sizeof(float));
  values_._device_free(&image);
  EXPECT_EQ(image, nullptr);
}

TEST_F(CuarrayStandin, EveryFailedStepGivesItsCode) {
  const cuarray<float> empty;
  struct row {
    const cuarray<float>* record;
    call kind;
    int n;
    int result;
    bool image_kept;
  };
  const row rows[] = {
      {&values_, call::malloc, 1, -1, false}, {&values_, call::malloc, 2, -2, false},
      {&values_, call::memcpy, 1, -3, false}, {&values_, call::memcpy, 2, -3, true},
      {&empty, call::malloc, 1, -4, false},   {&empty, call::memcpy, 1, -4, false},
  };
  for (const row& r : rows) {
    standin::fail_nth(r.kind, r.n);
    cuarray<float>* image = nullptr;
    EXPECT_EQ(r.record->_device_send_overwrite(&image), r.result) << r.result;
    standin::clear_faults();
    EXPECT_NE(cudaGetLastError(), cudaSuccess) << "the failure stays pending";
    if (r.image_kept) {
      // A complete image whose elements were never written.
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(standin::live_allocations(), live_before_ + 2);
      cuarray<float> record;
      ASSERT_EQ(cudaMemcpy(&record, image, sizeof record, cudaMemcpyDeviceToHost), cudaSuccess);
      EXPECT_EQ(record.length, 3);
      EXPECT_EQ(standin::allocation_device(record.data), 0);
      record.data = nullptr;
      record.length = 0;
      r.record->_device_free(&image);
    }
    EXPECT_EQ(image, nullptr) << r.result;
    EXPECT_EQ(standin::live_allocations(), live_before_) << r.result;
  }
}

TEST_F(CuarrayStandin, AFailedSendHasAlreadyReleasedThePreviousImage) {
  cuarray<float>* image = nullptr;
  ASSERT_EQ(values_._device_send_overwrite(&image), 1);
  // The release copies the old image back first; the first allocation after
  // it is the new image block.
  standin::fail_nth(call::malloc, 1);
  EXPECT_EQ(values_._device_send_overwrite(&image), -1);
  EXPECT_EQ(image, nullptr);
}

TEST_F(CuarrayStandin, FreeingWithoutAnImageMakesNoRuntimeCall) {
  const long calls_before = standin::calls(call::any);
  cuarray<float>* image = nullptr;
  values_._device_free(&image);
  values_._device_free(nullptr);
  EXPECT_EQ(values_._device_send_overwrite(nullptr), -1);
  EXPECT_EQ(standin::calls(call::any), calls_before);
}

// When the image cannot be read back its element block cannot be found; the
// image block is still released and the pointer cleared.
TEST_F(CuarrayStandin, FreeingWithAFailedCopyReleasesTheImageBlock) {
  cuarray<float>* image = nullptr;
  ASSERT_EQ(values_._device_send_overwrite(&image), 1);
  cuarray<float> record;
  ASSERT_EQ(cudaMemcpy(&record, image, sizeof record, cudaMemcpyDeviceToHost), cudaSuccess);
  float* elements = record.data;
  record.data = nullptr;
  record.length = 0;

  cuarray<float>* const block = image;
  standin::fail_nth(call::memcpy, 1);
  values_._device_free(&image);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(standin::allocation_device(block), -1);
  EXPECT_EQ(standin::allocation_device(elements), 0);
  EXPECT_EQ(cudaFree(elements), cudaSuccess);
}

TEST_F(CuarrayStandin, SummingSelfTestUnderFaults) {
  using namespace rerirazi2_test::error_text;
  struct row {
    call kind;
    int n;
    std::string printed;
    float sum;
  };
  const row rows[] = {
      {call::malloc, 1, "test_cuarray_sum Error: " + no_memory + "\n", 0.0f},
      {call::malloc, 2, "error: res=-1\ntest_cuarray_sum Error: " + no_memory + "\n", 0.0f},
      {call::malloc, 3, "error: res=-2\ntest_cuarray_sum Error: " + no_memory + "\n", 0.0f},
      {call::memcpy, 1, "error: res=-3\ntest_cuarray_sum Error: " + invalid + "\n", 0.0f},
      // The elements were never copied: nothing is summed.
      {call::memcpy, 2, "error: res=-3\ntest_cuarray_sum Error: " + invalid + "\n", 0.0f},
      {call::launch, 1, "error: res=1\ntest_cuarray_sum Error: " + failed + "\n", 0.0f},
      // After a reported error the result block is not trusted.
      {call::synchronize, 1, "error: res=1\ntest_cuarray_sum Error: " + failed + "\n", 0.0f},
      // The result copy comes after the check: its failure stays pending.
      {call::memcpy, 3, "error: res=1\n", 0.0f},
  };
  for (const row& r : rows) {
    standin::fail_nth(r.kind, r.n);
    float sum = -1.0f;
    EXPECT_EQ(capture_stdout([&] { sum = vuzodar::test_cuarray_sum(&values_); }), r.printed)
        << static_cast<int>(r.kind) << " #" << r.n;
    EXPECT_EQ(sum, r.sum) << static_cast<int>(r.kind) << " #" << r.n;
    standin::clear_faults();
    cudaGetLastError();
    EXPECT_EQ(standin::live_allocations(), live_before_) << static_cast<int>(r.kind) << " #" << r.n;
  }
}

}  // namespace
