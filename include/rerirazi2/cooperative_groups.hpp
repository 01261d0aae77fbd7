/// @file
/// Cooperative groups, the block and tile groups of CUDA's
/// `cooperative_groups` namespace, with CUDA's names: this_thread_block(),
/// tiled_partition<N>() for N = 1, 2, 4, ..., 32, thread_block_tile<N> with
/// its shuffles and votes, cooperative_groups::sync() and
/// cooperative_groups::reduce() with plus, less, greater and the bitwise
/// operators. In the cuda backend this header is the toolkit's
/// <cooperative_groups.h> and <cooperative_groups/reduce.h> under nvcc, and
/// empty in a plain C++ translation unit, which has no device code.
///
/// On the host backend a group is a view of the calling thread's place in its
/// block: a block's sync is __syncthreads(), and a tile's operations are the
/// warp functions over the tile's own lanes (a tile of N threads is N
/// consecutive lanes of one warp, starting at a multiple of N), so that the
/// other tiles of the warp go their own way meanwhile.
#pragma once

#include "rerirazi2/config.hpp"

#if defined(RERIRAZI2_BACKEND_CUDA)
#if defined(__CUDACC__)
#include <cooperative_groups.h>
#include <cooperative_groups/reduce.h>
#endif
#else

#include <cstring>
#include <type_traits>

#include "rerirazi2/platform.hpp"

namespace cooperative_groups {

namespace detail {

// The calling thread's rank in its block, x fastest.
inline unsigned int block_rank() {
  return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
}

inline unsigned int block_threads() { return blockDim.x * blockDim.y * blockDim.z; }

// The types the warp shuffles take as they are; others go in 32-bit words.
template <typename T>
constexpr bool shuffles_whole =
    std::is_same<T, int>::value || std::is_same<T, unsigned int>::value ||
    std::is_same<T, long long>::value || std::is_same<T, unsigned long long>::value ||
    std::is_same<T, float>::value || std::is_same<T, double>::value;

// shuffle(word) shuffles one 32-bit word; var is shuffled a word at a time.
template <typename T, typename Shuffle>
inline T shuffled(const T& var, Shuffle shuffle) {
  static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= 32,
                "a tile shuffles trivially copyable values of at most 32 bytes");
  constexpr std::size_t words = (sizeof(T) + sizeof(unsigned int) - 1) / sizeof(unsigned int);
  unsigned int in[words] = {}, out[words];
  std::memcpy(in, &var, sizeof(T));
  for (std::size_t k = 0; k < words; ++k) out[k] = shuffle(in[k]);
  T result;
  std::memcpy(&result, out, sizeof(T));
  return result;
}

}  // namespace detail

/// The calling thread's block.
class thread_block {
 public:
  /// Every thread of the block waits for the others: __syncthreads().
  static void sync() { __syncthreads(); }
  /// The calling thread's rank in [0, num_threads()), x fastest.
  static unsigned int thread_rank() { return detail::block_rank(); }
  /// The block's index in the grid: blockIdx.
  static dim3 group_index() { return dim3(blockIdx.x, blockIdx.y, blockIdx.z); }
  /// The calling thread's index in the block: threadIdx.
  static dim3 thread_index() { return dim3(threadIdx.x, threadIdx.y, threadIdx.z); }
  /// The block's extents in threads: blockDim.
  static dim3 dim_threads() { return blockDim; }
  /// The threads of the block.
  static unsigned int num_threads() { return detail::block_threads(); }
  /// The threads of the block (the older name of num_threads()).
  static unsigned int size() { return num_threads(); }
  /// The block's extents (the older name of dim_threads()).
  static dim3 group_dim() { return dim_threads(); }

 private:
  thread_block() = default;
  friend thread_block this_thread_block();
};

/// The group of the calling thread's block.
inline thread_block this_thread_block() { return thread_block(); }

/// A tile of Size consecutive threads of a block (a power of two up to 32),
/// made by tiled_partition<Size>(parent). ParentT records the group it was
/// made from; a tile of either kind converts to thread_block_tile<Size>.
template <unsigned int Size, typename ParentT = void>
class thread_block_tile {
  static_assert(Size >= 1 && Size <= 32 && (Size & (Size - 1)) == 0,
                "the host backend's tiles are 1, 2, 4, 8, 16 or 32 threads");

 public:
  /// The tile of a partition, with its rank and count among its siblings
  /// (tiled_partition makes them).
  thread_block_tile(unsigned int meta_rank, unsigned int meta_size)
      : meta_rank_(meta_rank), meta_size_(meta_size) {}
  /// The same tile without its parent in the type.
  template <typename OtherParent, typename P = ParentT,
            typename = std::enable_if_t<std::is_void<P>::value && !std::is_void<OtherParent>::value> >
  thread_block_tile(const thread_block_tile<Size, OtherParent>& tile)
      : meta_rank_(tile.meta_rank_), meta_size_(tile.meta_size_) {}

  /// The tile's threads wait for one another (__syncwarp of its lanes).
  void sync() const { __syncwarp(mask()); }
  /// The calling thread's rank in the tile, in [0, Size).
  unsigned long long thread_rank() const { return detail::block_rank() & (Size - 1); }
  /// Size.
  unsigned long long num_threads() const { return Size; }
  /// Size (the older name of num_threads()).
  unsigned long long size() const { return Size; }
  /// The tiles the parent group was partitioned into.
  unsigned long long meta_group_size() const { return meta_size_; }
  /// This tile's rank among them, in [0, meta_group_size()).
  unsigned long long meta_group_rank() const { return meta_rank_; }

  /// var of the tile's thread src_rank (taken modulo Size).
  template <typename T>
  T shfl(T var, unsigned int src_rank) const {
    return shuffle(var, [&](auto v) { return __shfl_sync(mask(), v, static_cast<int>(src_rank), Size); });
  }
  /// var of the thread delta ranks below, or the caller's own below rank 0.
  template <typename T>
  T shfl_up(T var, int delta) const {
    return shuffle(var,
                   [&](auto v) { return __shfl_up_sync(mask(), v, static_cast<unsigned int>(delta), Size); });
  }
  /// var of the thread delta ranks above, or the caller's own past the end.
  template <typename T>
  T shfl_down(T var, int delta) const {
    return shuffle(
        var, [&](auto v) { return __shfl_down_sync(mask(), v, static_cast<unsigned int>(delta), Size); });
  }
  /// var of the thread whose rank is the caller's XOR lane_mask.
  template <typename T>
  T shfl_xor(T var, int lane_mask) const {
    return shuffle(var, [&](auto v) { return __shfl_xor_sync(mask(), v, lane_mask, Size); });
  }
  /// Whether any thread of the tile has a non-zero predicate.
  int any(int predicate) const { return __any_sync(mask(), predicate); }
  /// Whether every thread of the tile has a non-zero predicate.
  int all(int predicate) const { return __all_sync(mask(), predicate); }
  /// Bit r set where the predicate of the tile's thread of rank r is non-zero.
  unsigned int ballot(int predicate) const { return __ballot_sync(mask(), predicate) >> first_lane(); }

 private:
  // The tile's lanes within the calling thread's warp.
  static unsigned int first_lane() { return detail::block_rank() % 32 & ~(Size - 1); }
  static unsigned int mask() { return Size == 32 ? 0xFFFFFFFFu : ((1u << Size) - 1) << first_lane(); }

  template <typename T, typename Shuffle>
  static T shuffle(const T& var, Shuffle one) {
    if constexpr (detail::shuffles_whole<T>)
      return one(var);
    else
      return detail::shuffled(var, one);
  }

  unsigned int meta_rank_, meta_size_;

  template <unsigned int, typename>
  friend class thread_block_tile;
};

/// The tile of Size threads of the block that holds the calling thread; the
/// block's threads form ceil(num_threads() / Size) tiles in rank order.
template <unsigned int Size>
inline thread_block_tile<Size, thread_block> tiled_partition(const thread_block& parent) {
  return thread_block_tile<Size, thread_block>(parent.thread_rank() / Size,
                                               (parent.num_threads() + Size - 1) / Size);
}

/// The tile of Size threads of a larger tile that holds the calling thread.
template <unsigned int Size, unsigned int ParentSize, typename ParentT>
inline thread_block_tile<Size, thread_block_tile<ParentSize, ParentT> > tiled_partition(
    const thread_block_tile<ParentSize, ParentT>& parent) {
  static_assert(Size <= ParentSize, "a tile is partitioned into tiles no larger than itself");
  return thread_block_tile<Size, thread_block_tile<ParentSize, ParentT> >(
      static_cast<unsigned int>(parent.thread_rank() / Size), ParentSize / Size);
}

/// The group's threads wait for one another.
template <typename Group>
inline void sync(const Group& group) {
  group.sync();
}
/// The calling thread's rank in the group.
template <typename Group>
inline unsigned long long thread_rank(const Group& group) {
  return group.thread_rank();
}
/// The threads of the group.
template <typename Group>
inline unsigned long long group_size(const Group& group) {
  return group.num_threads();
}

// The operators of reduce(): the sum, the lesser (less) or greater (greater)
// operand, and the bitwise and, or and exclusive or.

/// The sum of two values.
template <typename T>
struct plus {
  /// a + b.
  T operator()(const T& a, const T& b) const { return a + b; }
};
/// The lesser of two values.
template <typename T>
struct less {
  /// b where b < a, else a.
  T operator()(const T& a, const T& b) const { return b < a ? b : a; }
};
/// The greater of two values.
template <typename T>
struct greater {
  /// b where a < b, else a.
  T operator()(const T& a, const T& b) const { return a < b ? b : a; }
};
/// The bitwise and of two values.
template <typename T>
struct bit_and {
  /// a & b.
  T operator()(const T& a, const T& b) const { return a & b; }
};
/// The bitwise or of two values.
template <typename T>
struct bit_or {
  /// a | b.
  T operator()(const T& a, const T& b) const { return a | b; }
};
/// The bitwise exclusive or of two values.
template <typename T>
struct bit_xor {
  /// a ^ b.
  T operator()(const T& a, const T& b) const { return a ^ b; }
};

/// op over the values of every thread of the tile, returned to each of them.
/// The values are combined pairwise across halves, quarters, ... of the tile
/// (each thread with the one whose rank differs in one bit), so every thread
/// gets the same result for a commutative op.
template <unsigned int Size, typename ParentT, typename T, typename Op>
inline auto reduce(const thread_block_tile<Size, ParentT>& tile, T&& val, Op&& op) -> decltype(op(val, val)) {
  using result = decltype(op(val, val));
  result r = val;
  for (unsigned int half = Size / 2; half > 0; half /= 2) r = op(r, tile.shfl_xor(r, static_cast<int>(half)));
  return r;
}

}  // namespace cooperative_groups

#endif
