#include "rerirazi2/kivcuarray.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "device_memory.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"

namespace vuzodar {

namespace {

// A host copy of a device image: its data is a device address, so it is
// cleared before the record's destructor could release it with array delete.
template <typename T>
struct host_image {
  cuarray<T> record;
  ~host_image() {
    record.data = nullptr;
    record.length = 0;
  }
};

}  // namespace

template <typename T>
void cuarray<T>::resize(int n) {
  if (n <= 0) {
    delete[] data;
    data = nullptr;
    length = 0;
    return;
  }
  T* fresh = new (std::nothrow) T[n]();
  if (fresh == nullptr) return;
  const int kept = data == nullptr ? 0 : std::max(0, std::min(length, n));
  std::copy(data, data + kept, fresh);
  delete[] data;
  data = fresh;
  length = n;
}

template <typename T>
void cuarray<T>::_device_free(cuarray<T>** dptr) const {
  if (dptr == nullptr || *dptr == nullptr) return;
  host_image<T> image;
  detail::to_host(&image.record, *dptr, 1);
  cudaFree(image.record.data);
  cudaFree(*dptr);
  *dptr = nullptr;
}

template <typename T>
int cuarray<T>::_device_send_overwrite(cuarray<T>** dptr) const {
  if (dptr == nullptr) return -1;
  _device_free(dptr);
  host_image<T> image;
  // Drops the image block; for the failures after which no image is usable.
  const auto drop = [dptr] {
    cudaFree(*dptr);
    *dptr = nullptr;
  };

  if (length < 0 || data == nullptr) {
    if (!detail::device_alloc(*dptr, 1)) return -4;
    if (!detail::to_device(*dptr, &image.record, 1)) {
      drop();
      return -4;
    }
    return 1;
  }

  if (!detail::device_alloc(*dptr, 1)) return -1;
  const std::size_t count = static_cast<std::size_t>(length);
  if (!detail::device_alloc(image.record.data, count)) {
    drop();
    return -2;
  }
  image.record.length = length;
  // An image block that was never written would hand its reader a stray
  // element address, so a failed record copy keeps nothing.
  if (!detail::to_device(*dptr, &image.record, 1)) {
    cudaFree(image.record.data);
    drop();
    return -3;
  }
  if (!detail::to_device(image.record.data, data, count)) return -3;
  return 1;
}

template struct cuarray<int>;
template struct cuarray<float>;
template struct cuarray<double>;

VUZODAR_KERNEL void test_cuarray_sum_kf(cuarray<float>* img, float* out) {
  *out = 0.0f;
  float sum = 0.0f;
  for (int i = 0; i < img->length; ++i) {
    sum += img->data[i];
    *out = sum;
  }
}

float test_cuarray_sum(const cuarray<float>* q) {
  static const char line[] = "test_cuarray_sum Error: %s\n";
  const detail::device_scratch<float> out(1, line);
  if (!out) return 0.0f;
  const cuarray<float> empty;
  const cuarray<float>& source = q != nullptr ? *q : empty;

  cuarray<float>* image = nullptr;
  const int res = source._device_send_overwrite(&image);
  std::printf("error: res=%d\n", res);
  // Only a complete image has elements to sum; the check still reports why
  // there is none.
  const bool launched = res == 1;
  if (launched) launch(test_cuarray_sum_kf, 1, 1, image, out.get());
  // The result block holds a sum only when the kernel ran.
  const bool summed = sync_and_report(line) == 0 && launched;
  float sum = 0.0f;
  if (summed) detail::to_host(&sum, out.get(), 1);
  source._device_free(&image);
  return sum;
}

void test_cuarray() {
  cuarray<float> q1;
  q1.resize(100);
  if (q1.length != 100) {
    detail::report_failure("test_cuarray: %s\n", "out of host memory");
    return;
  }
  for (int i = 0; i < q1.length; ++i) q1.data[i] = static_cast<float>(i);
  std::printf("q1.length=%d\n", q1.length);
  std::printf("sum of array: %1.6g\n", static_cast<double>(test_cuarray_sum(&q1)));
}

namespace {

// The product of the extents, 0 as soon as one is 0 or negative, 1 for no
// extents. It saturates rather than overflow: a product past any 32-bit length
// can never match the buffer anyway.
long long extents_product(const cuarray<int>& shape) {
  constexpr long long most = INT64_MAX;
  long long product = 1;
  for (int k = 0; k < shape.length; ++k) {
    const long long extent = shape.data[k];
    if (extent <= 0)
      product = 0;
    else
      product = product > most / extent ? most : product * extent;
  }
  return product;
}

template <typename T>
bool record_has_data(const cuarray<T>* record) {
  return record != nullptr && (record->length <= 0 || record->data != nullptr);
}

}  // namespace

template <typename T>
int fwrite_ndarray(std::FILE* fp, const cuarray<int>* shape, const cuarray<T>* buffer) {
  if (fp == nullptr) {
    std::printf("fwrite_ndarray: fp=NULL\n");
    return -1;
  }
  if (!record_has_data(shape) || !record_has_data(buffer)) return -4;
  const long long product = extents_product(*shape);
  if (product != buffer->length) {
    std::printf("fwrite_ndarray: buffer is size %ld, while shape is size %ld\n",
                static_cast<long>(buffer->length), static_cast<long>(product));
    return -2;
  }
  const std::int32_t ndims = shape->length;
  bool whole = std::fwrite(&ndims, sizeof ndims, 1, fp) == 1;
  if (ndims > 0) {
    const std::size_t extents = static_cast<std::size_t>(ndims);
    whole = whole && std::fwrite(shape->data, sizeof(int), extents, fp) == extents;
    const std::size_t count = static_cast<std::size_t>(buffer->length);
    if (product != 0) whole = whole && std::fwrite(buffer->data, sizeof(T), count, fp) == count;
  }
  // A buffered stream reports a failed write only when it flushes.
  whole = whole && std::fflush(fp) == 0;
  return whole ? 0 : -3;
}

template int fwrite_ndarray<int>(std::FILE*, const cuarray<int>*, const cuarray<int>*);
template int fwrite_ndarray<float>(std::FILE*, const cuarray<int>*, const cuarray<float>*);
template int fwrite_ndarray<double>(std::FILE*, const cuarray<int>*, const cuarray<double>*);

}  // namespace vuzodar
