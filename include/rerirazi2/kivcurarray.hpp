// curarray<T>: a ragged array of N sub-arrays with independent lengths, kept
// on the host and mirrored on one GPU.
//
// The host record holds the lengths, the host storage and the device storage
// of every sub-array. Its device side is one device block per non-empty
// sub-array plus a device image of the record (a byte-for-byte copy whose
// Narrays and devarrays are device arrays), through which kernels reach the
// lengths and the device sub-arrays. The sides are brought into step
// explicitly: curarray_push makes the device match the host, curarray_pull
// makes the host match the device (adopting the device's lengths and
// pointers, which a kernel may have changed in the image).
//
// The host record owns everything: its three host arrays, the host
// sub-arrays (array new), the device blocks, the image and the image's two
// device arrays. N stays fixed while a device side exists.
#pragma once

#include <cstddef>
#include <type_traits>

#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// A ragged array of N sub-arrays, kept on the host and mirrored on one GPU
/// (see the top of this header).
template <typename T>
struct curarray {
  int device;           ///< device holding the device side; -1 when there is none
  curarray<T>* devptr;  ///< host record: device address of the image; NULL in the image
  int N;                ///< number of sub-arrays
  int* Narrays;         ///< N lengths (a device array in the image)
  T** hostarrays;       ///< N host sub-arrays, NULL for an empty one; NULL in the image
  T** devarrays;        ///< N device blocks, NULL for none (a device array in the image)

  /// The empty state. Constructor and destructor release nothing: storage is
  /// released explicitly, so host copies of an image never free a device
  /// address.
  VUZODAR_HOST_DEVICE curarray()
      : device(-1), devptr(nullptr), N(0), Narrays(nullptr), hostarrays(nullptr), devarrays(nullptr) {}
  /// Returns the record to the empty state, releasing nothing.
  VUZODAR_HOST_DEVICE ~curarray() {
    device = -1;
    devptr = nullptr;
    N = 0;
    Narrays = nullptr;
    hostarrays = nullptr;
    devarrays = nullptr;
  }

  /// Host side only: resizes host sub-array `index` to n elements, keeping the
  /// first min(old, n) values and zeroing the rest. Does nothing for an index
  /// outside [0, N), a negative n, an unchanged length, or when the new
  /// sub-array cannot be allocated. The next curarray_push updates the device.
  void resize_array(int index, int n);
};

// The image is copied byte for byte between host and device, so both sides
// must lay the record out the same way: six fields in this order, 64-bit
// pointers, no hidden members.
static_assert(std::is_standard_layout<curarray<int>>::value, "curarray is copied byte for byte");
static_assert(sizeof(void*) == 8, "the image layout assumes 64-bit pointers");
static_assert(offsetof(curarray<int>, device) == 0, "curarray layout");
static_assert(offsetof(curarray<int>, devptr) == 8, "curarray layout");
static_assert(offsetof(curarray<int>, N) == 16, "curarray layout");
static_assert(offsetof(curarray<int>, Narrays) == 24, "curarray layout");
static_assert(offsetof(curarray<int>, hostarrays) == 32, "curarray layout");
static_assert(offsetof(curarray<int>, devarrays) == 40, "curarray layout");
static_assert(sizeof(curarray<int>) == 48, "curarray layout");
static_assert(sizeof(curarray<double>) == sizeof(curarray<int>), "curarray layout");

/// @name Results of the curarray operations: 0 on success, a negative code otherwise.
///@{
constexpr int curarray_ok = 0;            ///< success
constexpr int curarray_err_invalid = -1;  ///< NULL record, no image, or inconsistent host arrays
constexpr int curarray_err_device = -2;   ///< reading or switching the current device failed
constexpr int curarray_err_alloc = -3;    ///< a device or host allocation failed
constexpr int curarray_err_copy = -4;     ///< a copy between host and device failed
constexpr int curarray_err_free = -5;     ///< a device release failed
///@}

/// Builds the device side on the calling thread's current device, which it
/// records in q->device without switching. An existing device side is deleted
/// first. When a step fails, everything built so far is released and the
/// record is left host-only: devptr NULL, the device pointers it rebuilt NULL,
/// q->device still the device it recorded.
template <typename T>
int curarray_device_new(curarray<T>* q);

// Push, pull and delete make q->device current for their duration and
// restore the caller's device before they return, on failure too. Push and
// pull refuse, without any runtime call, a record without an image; they
// also refuse one whose N is no longer the image's.

/// Makes the device side equal to the host side, reallocating the device
/// blocks whose length or pointer changed and copying every non-empty
/// sub-array; reports runtime errors as "curarray_push cuda error: :<text>".
/// When the lengths, the pointers or the image itself cannot be written back,
/// the device side is released and the record left host-only (devptr NULL,
/// device pointers NULL), as after a failed curarray_device_new.
template <typename T>
int curarray_push(curarray<T>* q);

/// Makes the host side equal to the device side: adopts the image's device
/// pointers and lengths, reallocates host sub-arrays whose length changed and
/// copies every sub-array that has storage on both sides; reports runtime
/// errors through cuda_errortrap with the labels "dbg1" (device switch),
/// "dbg2" (image), "dbg3" (its arrays) and "<j> dbg <length>" (sub-array j).
template <typename T>
int curarray_pull(curarray<T>* q);

/// Releases the device side; leaves device -1, devptr NULL and every device
/// pointer NULL, host lengths and sub-arrays intact. A record without an image
/// is left alone without any runtime call. When N changed after the device
/// side was built, the blocks are released as the image records them (its own
/// N and pointer array), and the host's device pointers below the smaller of
/// the two Ns are cleared; if the image's pointer array cannot be read (or
/// its host copy allocated), nothing is released and the code says why, so
/// that a later delete can still release everything.
template <typename T>
int curarray_device_delete(curarray<T>* q);

/// Writes 0, 1, ..., L - 1 into every device sub-array of the image, L being
/// its device length; thread g handles sub-arrays g, g + S, ...
VUZODAR_KERNEL void test_kivcurarray1_kf1(curarray<int>* img);

/// The whole cycle on a record of 100 sub-arrays; prints its report.
void test_kivcurarray1();

// The element types the library instantiates in its own sources; a user
// program uses those instead of compiling its own. Not part of the
// reference: they name no new entity.
/// @cond
extern template struct curarray<int>;
extern template struct curarray<float>;
extern template struct curarray<double>;
extern template int curarray_device_new<int>(curarray<int>*);
extern template int curarray_device_new<float>(curarray<float>*);
extern template int curarray_device_new<double>(curarray<double>*);
extern template int curarray_push<int>(curarray<int>*);
extern template int curarray_push<float>(curarray<float>*);
extern template int curarray_push<double>(curarray<double>*);
extern template int curarray_pull<int>(curarray<int>*);
extern template int curarray_pull<float>(curarray<float>*);
extern template int curarray_pull<double>(curarray<double>*);
extern template int curarray_device_delete<int>(curarray<int>*);
extern template int curarray_device_delete<float>(curarray<float>*);
extern template int curarray_device_delete<double>(curarray<double>*);
/// @endcond

}  // namespace vuzodar
