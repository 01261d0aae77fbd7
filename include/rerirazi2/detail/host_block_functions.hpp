/// @file
/// What a kernel uses of its block on the host backend: shared memory,
/// barriers and warp functions, with CUDA's names and semantics. A kernel
/// that calls a barrier or a warp function runs its blocks as fibers (see
/// rerirazi2/detail/host_executor.hpp); every such call is a switch to the
/// block's next fiber.
///
/// Warps are 32 consecutive threads of the block in its linear order. A
/// warp function takes part only with the lanes its mask names (lanes past
/// the end of a block that is no multiple of 32 do not exist and are left
/// out of the mask); the others go on. A mask that leaves out the calling
/// lane or names a lane that has returned, lanes that name one another with
/// different masks or functions, and threads that wait at barriers that can
/// never complete, fail the launch with cudaErrorLaunchFailure and one line
/// on standard error naming the kernel. Threads that have returned no longer
/// take part in __syncthreads(), as on GPUs of compute capability 7.0 and
/// later. A shuffle whose source lane is outside the mask gets its own value
/// (undefined on a GPU).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "rerirazi2/detail/host_executor.hpp"

/// A __shared__ variable has one instance per block: a block's threads all
/// run on one CPU thread, and the blocks on a CPU thread one after another.
/// Like a GPU's, it is not cleared between blocks.
#define __shared__ static thread_local

/// Declares `name`, the block's dynamic shared memory as an array of T, sized
/// by the launch's shared_bytes and aligned to at least 16 bytes; under nvcc
/// it is `extern __shared__ T name[]`. It may be written at block or
/// namespace scope. On the host backend `name` is an object that behaves as
/// a `T*`: it indexes, converts to `T*` and casts explicitly to other
/// pointer types, but `decltype(name)` is not `T*`.
#define VUZODAR_DYNAMIC_SHARED(T, name) \
  [[maybe_unused]] static constexpr ::vuzodar::detail::dynamic_shared<T> name {}

/// The number of threads in a warp.
inline constexpr int warpSize = 32;

namespace vuzodar::detail {

/// The block's dynamic shared memory seen as T (VUZODAR_DYNAMIC_SHARED).
template <typename T>
struct dynamic_shared {
  T* get() const { return static_cast<T*>(dynamic_shared_base); }
  operator T*() const { return get(); }
  T& operator[](std::ptrdiff_t i) const { return get()[i]; }
  template <typename U, typename = std::enable_if_t<!std::is_same<U, T>::value>>
  explicit operator U*() const {
    return static_cast<U*>(static_cast<void*>(get()));
  }
};

/// The barrier forms, as __syncthreads* names them.
enum class barrier_kind : int { plain, count, all, any };
/// The warp functions, as the executor tells them apart.
enum class warp_kind : int { sync, shfl, shfl_up, shfl_down, shfl_xor, ballot, any, all, match_any };

/// The calling logical thread waits at its block's barrier; returns what the
/// barrier's form gives (the count of non-zero predicates, or whether all or
/// any were non-zero).
int block_barrier(barrier_kind kind, int predicate);
/// The calling lane takes part in the warp function `kind` with `mask`;
/// `value` is its operand's bits, `arg` the source lane, delta or lane mask,
/// and the result the bits the function returns to it.
std::uint64_t warp_function(warp_kind kind, unsigned mask, std::uint64_t value, int arg, int width);
/// The lanes of the calling warp that are at __activemask() together.
unsigned active_mask();

/// The types CUDA shuffles and matches.
template <typename T>
constexpr bool warp_value = std::is_same<T, int>::value || std::is_same<T, unsigned>::value ||
                            std::is_same<T, long>::value || std::is_same<T, unsigned long>::value ||
                            std::is_same<T, long long>::value || std::is_same<T, unsigned long long>::value ||
                            std::is_same<T, float>::value || std::is_same<T, double>::value;

template <typename T>
inline std::uint64_t bits_of(T v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof v);
  return b;
}
template <typename T>
inline T from_bits(std::uint64_t b) {
  T v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

template <typename T>
inline T shuffle(warp_kind kind, unsigned mask, T var, int arg, int width) {
  static_assert(warp_value<T>,
                "warp shuffles take int, unsigned, long long, unsigned long long, float or double");
  return from_bits<T>(warp_function(kind, mask, bits_of(var), arg, width));
}

}  // namespace vuzodar::detail

/// @name Barriers
/// The block's threads wait until every thread that has not returned gets
/// there. The predicate forms return the count of threads whose predicate
/// is non-zero, whether all were, or whether any was.
///@{
inline void __syncthreads() { vuzodar::detail::block_barrier(vuzodar::detail::barrier_kind::plain, 0); }
inline int __syncthreads_count(int predicate) {
  return vuzodar::detail::block_barrier(vuzodar::detail::barrier_kind::count, predicate);
}
inline int __syncthreads_and(int predicate) {
  return vuzodar::detail::block_barrier(vuzodar::detail::barrier_kind::all, predicate);
}
inline int __syncthreads_or(int predicate) {
  return vuzodar::detail::block_barrier(vuzodar::detail::barrier_kind::any, predicate);
}
///@}

/// @name Warp functions
/// CUDA's warp-level functions over the lanes that `mask` names. Shuffles
/// work in groups of `width` lanes (a power of two up to 32): __shfl_sync
/// reads lane srcLane of the group, __shfl_up_sync lane - delta and
/// __shfl_down_sync lane + delta within the group (its own value past the
/// group's edge), __shfl_xor_sync lane ^ laneMask (its own value for a lane
/// of a later group).
///@{
/// The lanes of mask wait for one another.
inline void __syncwarp(unsigned mask = 0xffffffffu) {
  vuzodar::detail::warp_function(vuzodar::detail::warp_kind::sync, mask, 0, 0, warpSize);
}
/// The value of var in lane srcLane of the caller's group.
template <typename T>
inline T __shfl_sync(unsigned mask, T var, int srcLane, int width = warpSize) {
  return vuzodar::detail::shuffle(vuzodar::detail::warp_kind::shfl, mask, var, srcLane, width);
}
/// The value of var delta lanes below, or the caller's own.
template <typename T>
inline T __shfl_up_sync(unsigned mask, T var, unsigned int delta, int width = warpSize) {
  return vuzodar::detail::shuffle(vuzodar::detail::warp_kind::shfl_up, mask, var,
                                  delta > 32u ? 32 : static_cast<int>(delta), width);
}
/// The value of var delta lanes above, or the caller's own.
template <typename T>
inline T __shfl_down_sync(unsigned mask, T var, unsigned int delta, int width = warpSize) {
  return vuzodar::detail::shuffle(vuzodar::detail::warp_kind::shfl_down, mask, var,
                                  delta > 32u ? 32 : static_cast<int>(delta), width);
}
/// The value of var in lane ^ laneMask, or the caller's own.
template <typename T>
inline T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = warpSize) {
  return vuzodar::detail::shuffle(vuzodar::detail::warp_kind::shfl_xor, mask, var, laneMask, width);
}
/// The lanes of mask whose predicate is non-zero, as bits.
inline unsigned __ballot_sync(unsigned mask, int predicate) {
  return static_cast<unsigned>(
      vuzodar::detail::warp_function(vuzodar::detail::warp_kind::ballot, mask, predicate != 0, 0, warpSize));
}
/// Whether the predicate of any lane of mask is non-zero.
inline int __any_sync(unsigned mask, int predicate) {
  return static_cast<int>(
      vuzodar::detail::warp_function(vuzodar::detail::warp_kind::any, mask, predicate != 0, 0, warpSize));
}
/// Whether the predicates of all lanes of mask are non-zero.
inline int __all_sync(unsigned mask, int predicate) {
  return static_cast<int>(
      vuzodar::detail::warp_function(vuzodar::detail::warp_kind::all, mask, predicate != 0, 0, warpSize));
}
/// The lanes of mask whose value has the same bits as the caller's.
template <typename T>
inline unsigned __match_any_sync(unsigned mask, T value) {
  static_assert(vuzodar::detail::warp_value<T>,
                "__match_any_sync takes int, unsigned, long long, "
                "unsigned long long, float or double");
  return static_cast<unsigned>(vuzodar::detail::warp_function(vuzodar::detail::warp_kind::match_any, mask,
                                                              vuzodar::detail::bits_of(value), 0, warpSize));
}
/// The lanes of the caller's warp that reach __activemask() together: those
/// of its lanes that get there before the warp's other lanes all wait at
/// barriers or warp functions, or have returned.
inline unsigned __activemask() { return vuzodar::detail::active_mask(); }
///@}
