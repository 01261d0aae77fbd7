// cuarray: resizing, moves, device images, the summing kernel and self-tests,
// and the ndarray writer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "test_support.hpp"

using rerirazi2_test::bits;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_buffer;
using vuzodar::cuarray;

namespace {

template <typename T>
std::vector<T> elements(const cuarray<T>& a) {
  return a.data == nullptr ? std::vector<T>{} : std::vector<T>(a.data, a.data + a.length);
}

template <typename T>
void assign(cuarray<T>& a, const std::vector<T>& values) {
  a.resize(static_cast<int>(values.size()));
  for (int i = 0; i < a.length; ++i) a.data[i] = values[i];
}

TEST(CuarrayResize, KeepsThePrefixAndZeroFillsTheRest) {
  struct row {
    std::vector<int> before;
    int n;
    std::vector<int> after;
  };
  const row rows[] = {
      {{}, 4, {0, 0, 0, 0}},
      {{7, -3}, 5, {7, -3, 0, 0, 0}},
      {{1, 2, 3, 4, 5}, 2, {1, 2}},
      {{1, 2, 3}, 3, {1, 2, 3}},
      {{9}, 1, {9}},
  };
  for (const row& r : rows) {
    cuarray<int> a;
    assign(a, r.before);
    a.resize(r.n);
    EXPECT_EQ(a.length, r.n);
    EXPECT_EQ(elements(a), r.after);
  }
}

TEST(CuarrayResize, ZeroOrNegativeLeavesTheEmptyState) {
  for (int n : {0, -1, -100}) {
    cuarray<double> a;
    assign(a, {1.5, 2.5});
    a.resize(n);
    EXPECT_EQ(a.length, 0) << n;
    EXPECT_EQ(a.data, nullptr) << n;
  }
}

TEST(Cuarray, MovingHandsTheElementsOver) {
  cuarray<float> a;
  assign(a, {1.0f, 2.0f, 3.0f});
  const float* block = a.data;

  cuarray<float> b(std::move(a));
  EXPECT_EQ(a.length, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(b.data, block);

  cuarray<float> c;
  assign(c, {9.0f});
  c = std::move(b);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(c.data, block);
  EXPECT_EQ(elements(c), (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

// Reads an image back: its record and the elements it points to.
template <typename T>
struct image_view {
  std::int32_t length;
  const T* data;
  std::vector<T> values;
};

template <typename T>
image_view<T> read_image(const cuarray<T>* image) {
  cuarray<T> record;
  EXPECT_EQ(cudaMemcpy(&record, image, sizeof record, cudaMemcpyDeviceToHost), cudaSuccess);
  image_view<T> view{record.length, record.data, std::vector<T>(record.data ? record.length : 0)};
  if (!view.values.empty()) {
    EXPECT_EQ(
        cudaMemcpy(view.values.data(), record.data, view.values.size() * sizeof(T), cudaMemcpyDeviceToHost),
        cudaSuccess);
  }
  // The record holds device addresses; the destructor must not see them.
  record.data = nullptr;
  record.length = 0;
  return view;
}

TEST(CuarrayImage, HoldsTheLengthAndACopyOfTheElements) {
  RERIRAZI2_REQUIRE_DEVICE();
  cuarray<double> a;
  assign(a, {0.25, -1.0, 1e300, 3.0});
  cuarray<double>* image = nullptr;
  ASSERT_EQ(a._device_send_overwrite(&image), 1);
  ASSERT_NE(image, nullptr);
  a.data[0] = 42.0;  // later host changes do not reach the image
  const image_view<double> view = read_image(image);
  EXPECT_EQ(view.length, 4);
  EXPECT_EQ(view.values, (std::vector<double>{0.25, -1.0, 1e300, 3.0}));
  a._device_free(&image);
  EXPECT_EQ(image, nullptr);
}

TEST(CuarrayImage, RecordsWithoutElementsGiveTheEmptyImage) {
  RERIRAZI2_REQUIRE_DEVICE();
  int host_values[3] = {1, 2, 3};
  struct row {
    std::int32_t length;
    int* data;
  };
  const row rows[] = {{0, nullptr}, {-5, nullptr}, {-5, host_values}, {3, nullptr}, {0, host_values}};
  for (const row& r : rows) {
    cuarray<int> a;
    a.length = r.length;
    a.data = r.data;
    cuarray<int>* image = nullptr;
    EXPECT_EQ(a._device_send_overwrite(&image), 1) << r.length;
    ASSERT_NE(image, nullptr);
    const image_view<int> view = read_image(image);
    EXPECT_EQ(view.length, 0) << r.length;
    EXPECT_EQ(view.data, nullptr) << r.length;
    a._device_free(&image);
    EXPECT_EQ(image, nullptr);
    a.data = nullptr;  // not owned by the record
    a.length = 0;
  }
}

TEST(CuarrayImage, FreeingANullImageDoesNothing) {
  RERIRAZI2_REQUIRE_DEVICE();
  const cuarray<float> a;
  cuarray<float>* image = nullptr;
  a._device_free(&image);
  EXPECT_EQ(image, nullptr);
  a._device_free(nullptr);
  EXPECT_EQ(a._device_send_overwrite(nullptr), -1);
}

// Each thread builds an array on the device heap, sums it, moves it and lets
// the destructors release it; the summing kernel runs on a sent image.
VUZODAR_KERNEL void device_records_kf(int n, float* sums, int* lengths) {
  const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  cuarray<float> local;
  local.data = new float[n + g];
  if (local.data == nullptr) return;
  local.length = n + g;
  for (int i = 0; i < local.length; ++i) local.data[i] = 0.5f * static_cast<float>(i + g);
  cuarray<float> moved(static_cast<cuarray<float>&&>(local));
  float sum = 0.0f;
  for (int i = 0; i < moved.length; ++i) sum += moved.data[i];
  sums[g] = sum;
  lengths[g] = local.length * 1000 + moved.length;
}

TEST(CuarrayKernel, DeviceRecordsAndTheSummingKernelMatchTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int n = 10, threads = 8;
  device_buffer<float> sums(threads, -1.0f);
  device_buffer<int> lengths(threads, -1);
  vuzodar::launch(device_records_kf, 2, 4, n, sums.get(), lengths.get());
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<float> got = sums.read();
  const std::vector<int> got_lengths = lengths.read();
  for (int g = 0; g < threads; ++g) {
    float expected = 0.0f;
    for (int i = 0; i < n + g; ++i) expected += 0.5f * static_cast<float>(i + g);
    EXPECT_EQ(bits(got[g]), bits(expected)) << g;
    EXPECT_EQ(got_lengths[g], n + g) << g;
  }

  for (int length : {0, 1, 7, 300}) {
    cuarray<float> a;
    a.resize(length);
    float expected = 0.0f;
    for (int i = 0; i < length; ++i) {
      a.data[i] = 1.0f / static_cast<float>(i + 3);
      expected += a.data[i];
    }
    cuarray<float>* image = nullptr;
    ASSERT_EQ(a._device_send_overwrite(&image), 1);
    device_buffer<float> out(1, -1.0f);
    vuzodar::launch(vuzodar::test_cuarray_sum_kf, 1, 1, image, out.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(bits(out.read()[0]), bits(expected)) << length;
    a._device_free(&image);
  }
}

TEST(CuarraySelfTest, PrintsItsThreeLines) {
  RERIRAZI2_REQUIRE_DEVICE();
#if !defined(RERIRAZI2_BACKEND_CUDA)
  const std::size_t live_before = vuzodar::standin::live_allocations();
#endif
  EXPECT_EQ(capture_stdout(vuzodar::test_cuarray), "q1.length=100\nerror: res=1\nsum of array: 4950\n");
#if !defined(RERIRAZI2_BACKEND_CUDA)
  EXPECT_EQ(vuzodar::standin::live_allocations(), live_before);
#endif
}

TEST(CuarraySelfTest, SumOfARecordAndOfNull) {
  RERIRAZI2_REQUIRE_DEVICE();
  cuarray<float> a;
  assign(a, {0.1f, 0.2f, 0.3f});
  float sum = -1.0f;
  EXPECT_EQ(capture_stdout([&] { sum = vuzodar::test_cuarray_sum(&a); }), "error: res=1\n");
  EXPECT_EQ(bits(sum), bits((0.0f + 0.1f) + 0.2f + 0.3f));
  EXPECT_EQ(capture_stdout([&] { sum = vuzodar::test_cuarray_sum(nullptr); }), "error: res=1\n");
  EXPECT_EQ(sum, 0.0f);
}

// The bytes of a file written by f(fp), and f's result.
template <typename F>
std::vector<unsigned char> written_bytes(F&& f, int* result) {
  std::FILE* fp = std::tmpfile();
  EXPECT_NE(fp, nullptr);
  *result = f(fp);
  std::vector<unsigned char> bytes;
  std::rewind(fp);
  for (int c; (c = std::fgetc(fp)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(fp);
  return bytes;
}

// The native bytes of a run of values, to build expected files.
struct byte_builder {
  std::vector<unsigned char> bytes;
  template <typename T>
  byte_builder& put(std::initializer_list<T> values) {
    for (const T v : values) {
      const auto* p = reinterpret_cast<const unsigned char*>(&v);
      bytes.insert(bytes.end(), p, p + sizeof v);
    }
    return *this;
  }
};

cuarray<int> make_shape(const std::vector<int>& extents) {
  cuarray<int> shape;
  assign(shape, extents);
  return shape;
}

TEST(FwriteNdarray, RecordLayouts) {
  struct row {
    std::vector<int> shape;
    std::vector<float> buffer;
    std::vector<unsigned char> expected;
  };
  const row rows[] = {
      {{3, 0}, {}, byte_builder().put<std::int32_t>({2, 3, 0}).bytes},
      {{-2}, {}, byte_builder().put<std::int32_t>({1, -2}).bytes},
      {{0, -1, 4}, {}, byte_builder().put<std::int32_t>({3, 0, -1, 4}).bytes},
      {{}, {2.5f}, byte_builder().put<std::int32_t>({0}).bytes},
      {{2, 3},
       {1.0f, -2.0f, 0.5f, 3.0e38f, -0.0f, 1e-40f},
       byte_builder()
           .put<std::int32_t>({2, 2, 3})
           .put<float>({1.0f, -2.0f, 0.5f, 3.0e38f, -0.0f, 1e-40f})
           .bytes},
  };
  for (const row& r : rows) {
    const cuarray<int> shape = make_shape(r.shape);
    cuarray<float> buffer;
    assign(buffer, r.buffer);
    int result = -99;
    std::vector<unsigned char> bytes;
    const std::string printed = capture_stdout([&] {
      bytes =
          written_bytes([&](std::FILE* fp) { return vuzodar::fwrite_ndarray(fp, &shape, &buffer); }, &result);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes, r.expected) << r.shape.size() << " extents";
  }
}

TEST(FwriteNdarray, DoubleElementsAndRecordsBackToBack) {
  const cuarray<int> shape = make_shape({2});
  cuarray<double> first, second;
  assign(first, {1.0 / 3.0, -7.0});
  assign(second, {5e-324, 2.0});
  const cuarray<int> flat = make_shape({2, 0});
  const cuarray<double> none;
  int result = -99;
  const std::vector<unsigned char> bytes = written_bytes(
      [&](std::FILE* fp) {
        return vuzodar::fwrite_ndarray(fp, &shape, &first) + vuzodar::fwrite_ndarray(fp, &flat, &none) +
               vuzodar::fwrite_ndarray(fp, &shape, &second);
      },
      &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bytes, byte_builder()
                       .put<std::int32_t>({1, 2})
                       .put<double>({1.0 / 3.0, -7.0})
                       .put<std::int32_t>({2, 2, 0})
                       .put<std::int32_t>({1, 2})
                       .put<double>({5e-324, 2.0})
                       .bytes);
}

TEST(FwriteNdarray, MismatchedSizesPrintAndWriteNothing) {
  struct row {
    std::vector<int> shape;
    int buffer_length;
    std::string line;
  };
  const row rows[] = {
      {{4, 4}, 15, "fwrite_ndarray: buffer is size 15, while shape is size 16\n"},
      {{}, 0, "fwrite_ndarray: buffer is size 0, while shape is size 1\n"},
      {{}, 2, "fwrite_ndarray: buffer is size 2, while shape is size 1\n"},
      {{3, 0}, 3, "fwrite_ndarray: buffer is size 3, while shape is size 0\n"},
      {{-1, 5}, 5, "fwrite_ndarray: buffer is size 5, while shape is size 0\n"},
      {{65536, 65536, 65536, 65536},
       0,
       "fwrite_ndarray: buffer is size 0, while shape is size 9223372036854775807\n"},
      {{2147483647, 2147483647},
       1,
       "fwrite_ndarray: buffer is size 1, while shape is size 4611686014132420609\n"},
  };
  for (const row& r : rows) {
    const cuarray<int> shape = make_shape(r.shape);
    cuarray<float> buffer;
    buffer.resize(r.buffer_length);
    int result = 0;
    std::vector<unsigned char> bytes;
    const std::string printed = capture_stdout([&] {
      bytes =
          written_bytes([&](std::FILE* fp) { return vuzodar::fwrite_ndarray(fp, &shape, &buffer); }, &result);
    });
    EXPECT_EQ(printed, r.line);
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(bytes.empty());
  }
}

TEST(FwriteNdarray, FailuresAreNegative) {
  const cuarray<int> shape = make_shape({2});
  cuarray<float> buffer;
  assign(buffer, {1.0f, 2.0f});
  int result = 0;
  EXPECT_EQ(capture_stdout([&] { result = vuzodar::fwrite_ndarray(nullptr, &shape, &buffer); }),
            "fwrite_ndarray: fp=NULL\n");
  EXPECT_EQ(result, -1);

  // A device that is always full: the stream reports the failure when the
  // record is flushed.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(capture_stdout([&] { result = vuzodar::fwrite_ndarray(full, &shape, &buffer); }), "");
  EXPECT_EQ(result, -3);
  std::fclose(full);

  cuarray<float> dataless;
  dataless.length = 2;
  const std::vector<std::pair<const cuarray<int>*, const cuarray<float>*>> invalid = {
      {nullptr, &buffer}, {&shape, nullptr}, {&shape, &dataless}};
  for (const auto& records : invalid) {
    std::vector<unsigned char> bytes;
    EXPECT_EQ(capture_stdout([&] {
                bytes = written_bytes(
                    [&](std::FILE* fp) { return vuzodar::fwrite_ndarray(fp, records.first, records.second); },
                    &result);
              }),
              "");
    EXPECT_EQ(result, -4);
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
