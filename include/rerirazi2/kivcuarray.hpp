// cuarray<T>: the minimal owning array, an element count and a pointer. The
// same record serves on the host (data in host memory) and, copied byte for
// byte into device memory, as a device image through which kernels read the
// length and the device elements. Also the ndarray file writer and the
// array's self-tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/platform.hpp"

namespace vuzodar {

/// The minimal owning array: an element count and a pointer, on the host or,
/// copied byte for byte, as a device image that kernels read.
template <typename T>
struct cuarray {
  std::int32_t length;  ///< number of elements
  T* data;              ///< the elements: host memory, or device memory in an image

  /// The empty record: length 0, data NULL.
  VUZODAR_HOST_DEVICE cuarray() : length(0), data(nullptr) {}

  /// Releases the elements with array delete (device-heap memory in device code).
  VUZODAR_HOST_DEVICE ~cuarray() {
    delete[] data;
    data = nullptr;
    length = 0;
  }

  /// A record owns its elements: a copy would release them twice. Moving hands
  /// them over and leaves the source empty.
  cuarray(const cuarray&) = delete;
  /// Not copyable: see the copy constructor.
  cuarray& operator=(const cuarray&) = delete;
  /// Takes other's elements; other is left empty.
  VUZODAR_HOST_DEVICE cuarray(cuarray&& other) noexcept : length(other.length), data(other.data) {
    other.length = 0;
    other.data = nullptr;
  }
  /// Releases this record's elements and takes other's; other is left empty.
  VUZODAR_HOST_DEVICE cuarray& operator=(cuarray&& other) noexcept {
    if (this != &other) {
      delete[] data;
      length = other.length;
      data = other.data;
      other.length = 0;
      other.data = nullptr;
    }
    return *this;
  }

  /// Holds n elements afterwards: the first min(length, n) are kept, the rest
  /// are zero. n <= 0 releases the elements and leaves the empty state. When
  /// host memory is exhausted the record is left as it was (length stays
  /// unequal to n).
  void resize(int n);

  /// Builds a fresh device image of this record in *dptr, releasing any image
  /// held there first. Returns 1 on success; -1 when the image block cannot be
  /// allocated (or dptr is NULL); -2 when the element block cannot be allocated
  /// (the image block is released, *dptr is NULL); -3 when a copy to the device
  /// fails (after a failed element copy the image is complete but its elements
  /// are undefined; after a failed copy of the record itself nothing is kept and
  /// *dptr is NULL); -4 when the image of an empty record (negative length or
  /// NULL data) cannot be allocated or written (*dptr is NULL).
  int _device_send_overwrite(cuarray<T>** dptr) const;

  /// Releases the image in *dptr and its element block; *dptr becomes NULL.
  /// Does nothing for a NULL image pointer.
  void _device_free(cuarray<T>** dptr) const;
};

// Images are copied between host and device as raw bytes, so both sides must
// see a 32-bit length at offset 0 and a 64-bit pointer at offset 8.
/// True when cuarray<T> has the image layout that host and device share.
template <typename T>
constexpr bool cuarray_has_image_layout() {
  return std::is_standard_layout_v<cuarray<T>> && offsetof(cuarray<T>, length) == 0 &&
         offsetof(cuarray<T>, data) == 8 && sizeof(cuarray<T>) == 16;
}
static_assert(sizeof(void*) == 8, "device images hold 64-bit pointers");
static_assert(cuarray_has_image_layout<int>(), "cuarray<int> image layout");
static_assert(cuarray_has_image_layout<float>(), "cuarray<float> image layout");
static_assert(cuarray_has_image_layout<double>(), "cuarray<double> image layout");

/// Sums the elements of the device image img sequentially in single precision
/// into *out (one block of one thread); an image of length 0 gives 0.
VUZODAR_KERNEL void test_cuarray_sum_kf(cuarray<float>* img, float* out);

/// Sends q to the device, prints "error: res=%d" with the send's result, sums
/// the image on the device and returns the sum. A NULL q is summed as an
/// empty record.
float test_cuarray_sum(const cuarray<float>* q);

/// Fills an array with 0..99, prints its length and its device sum.
void test_cuarray();

/// Appends one ndarray record to fp: ndims (shape->length), the extents and
/// the elements, as raw native-order values. Returns 0 on success; -1 for a
/// NULL fp (prints "fwrite_ndarray: fp=NULL"); -2 when buffer->length differs
/// from the product of the extents (prints the mismatch line); -3 when the
/// stream writes short or cannot flush the record; -4 for a NULL record or a
/// record whose positive length has no data.
template <typename T>
int fwrite_ndarray(std::FILE* fp, const cuarray<int>* shape, const cuarray<T>* buffer);

// The element types the library instantiates in its own sources; a user
// program uses those instead of compiling its own. Not part of the
// reference: they name no new entity.
/// @cond
extern template struct cuarray<int>;
extern template struct cuarray<float>;
extern template struct cuarray<double>;
extern template int fwrite_ndarray<int>(std::FILE*, const cuarray<int>*, const cuarray<int>*);
extern template int fwrite_ndarray<float>(std::FILE*, const cuarray<int>*, const cuarray<float>*);
extern template int fwrite_ndarray<double>(std::FILE*, const cuarray<int>*, const cuarray<double>*);
/// @endcond

}  // namespace vuzodar
