/// @file
/// The grid-stride walk: one logical thread's strided loop, as a GPU thread
/// runs it, and on the host backend the CPU's walk over a chunk of threads
/// (row by row, or in index order for bodies that promise independent
/// visits). launch_grid_stride() in rerirazi2/platform.hpp runs it.
#pragma once

#include <cstdlib>
#include <type_traits>
#include <utility>

#include "rerirazi2/qualifiers.hpp"

namespace vuzodar {

// A grid-stride body describes what one logical thread g of a grid-stride
// loop does, in three steps qualified for host and device:
//
//   struct body {
//     struct state { ... };                              // trivially copyable
//     VUZODAR_HOST_DEVICE state start(int g) const;      // every launched g
//     VUZODAR_HOST_DEVICE void visit(state&, int i) const;  // i = g, g+P, ... < N
//     VUZODAR_HOST_DEVICE void finish(state&, int g) const; // every launched g
//   };
//
// P is the number of launched threads. Every thread visits its own indices in
// increasing order, whatever order the threads themselves run in. A body
// whose state is empty promises that a visit touches only its own element
// (visit(s, i) reads and writes nothing that another visit writes), so that
// its visits may run in any order with the same result. A body may also give
// `const void* read_address(int i) const`, where its visit of i reads; the
// host backend then prefetches ahead of its walk.
namespace detail {

// The strided walk of one thread, as a GPU thread runs it. The loop stops
// before i + S could pass INT_MAX.
template <typename Body>
VUZODAR_HOST_DEVICE inline void grid_stride_thread(const Body& body, int g, int S, int N) {
  auto state = body.start(g);
  for (int i = g; i < N;) {
    body.visit(state, i);
    if (S >= N - i) break;
    i += S;
  }
  body.finish(state, g);
}

}  // namespace detail

#if !defined(RERIRAZI2_BACKEND_CUDA)

namespace detail {

// Tile states live on the heap: an OpenMP worker's stack may be as small as
// OMP_STACKSIZE makes it. A tile holds at most 64 KiB of states; when even a
// small heap block cannot be had, the walk goes on with tiles of this many
// states on the stack.
constexpr long long stack_tile_states = 16;

template <typename State>
struct tile_storage {
  State* states;
  long long capacity;
  State fallback[stack_tile_states];
  explicit tile_storage(long long wanted)
      : states(static_cast<State*>(std::malloc(static_cast<std::size_t>(wanted) * sizeof(State)))),
        capacity(wanted) {
    if (states == nullptr) {
      states = fallback;
      capacity = stack_tile_states;
    }
  }
  ~tile_storage() {
    if (states != fallback) std::free(states);
  }
  tile_storage(const tile_storage&) = delete;
  tile_storage& operator=(const tile_storage&) = delete;
};

// Threads [first, last) of a body whose state is empty: their visits touch
// only their own elements, so the elements these threads own in the strided
// order may as well be replaced by the same share of [0, N) in index order,
// one contiguous run per CPU thread, which is how a CPU writes fastest.
template <typename Body>
inline void grid_stride_run(const Body& body, long long first, long long last, long long P, long long N) {
  using state_t = decltype(body.start(0));
  for (long long g = first; g < last; ++g) (void)body.start(static_cast<int>(g));
  const int lo = static_cast<int>(first * N / P), hi = static_cast<int>(last * N / P);
  state_t s{};
  for (int i = lo; i < hi; ++i) body.visit(s, i);
  for (long long g = first; g < last; ++g) body.finish(s, static_cast<int>(g));
}

// Where a body gives read_address, the row walk below prefetches each of its
// eight streams into L2 prefetch_distance elements ahead in the stream's own
// order, on into the rows of later passes, once per prefetch_step elements:
// the hardware prefetchers lose every stream at each jump to the next eight
// rows (measured on the sum at one CPU thread: about a tenth faster).
template <typename Body, typename = void>
struct reads_memory : std::false_type {};
template <typename Body>
struct reads_memory<Body, std::void_t<decltype(std::declval<const Body&>().read_address(0))>>
    : std::true_type {};
constexpr long long prefetch_distance = 1024;
constexpr int prefetch_step = 16;

// Rows of the grid-stride loop for threads [first, last), walked row by row:
// for row r, every thread g of a tile visits r*P + g. Each thread still
// visits its own indices in increasing order, so the results are those of
// the strided order, while memory is read in contiguous runs, one per row and
// tile. Tiles are as wide as 64 KiB of states allows (the runs grow with
// them, and short runs with long jumps between them are what starves a CPU's
// prefetchers), and the threads are split into tiles of equal width. Where
// eight rows are whole, each thread visits its element in all eight before
// the next thread goes on: eight runs stream at once, which keeps enough
// reads in flight when the runs are short, and a state is loaded and stored
// once per eight visits (measured: a third faster than four rows on one and
// two CPU threads; more rows than eight stop the compiler from vectorising
// across the threads). Indices are int: every one is below N.
template <typename Body>
inline void grid_stride_rows(const Body& body, long long first, long long last, long long P, long long N) {
  using state_t = decltype(body.start(0));
  static_assert(sizeof(state_t) <= 64, "grid-stride states are kept in a small array");
  static_assert(std::is_trivially_copyable<state_t>::value, "grid-stride states are copied as bytes");
  constexpr long long most = (1 << 16) / sizeof(state_t) < 16384 ? (1 << 16) / sizeof(state_t) : 16384;
  tile_storage<state_t> tile(last - first < most ? last - first : most);
  const long long tiles = (last - first + tile.capacity - 1) / tile.capacity;
  const long long width = last > first ? (last - first + tiles - 1) / tiles : 0;
  state_t* const states = tile.states;
  for (long long t0 = first; t0 < last; t0 += width) {
    const int a = static_cast<int>(t0);
    const int b = static_cast<int>(last - t0 < width ? last : t0 + width);
    for (int g = a; g < b; ++g) states[g - a] = body.start(g);
    long long row = 0;
    for (; row + 7 * P + b <= N; row += 8 * P) {
      const int r0 = static_cast<int>(row), p = static_cast<int>(P);
      const auto eight_rows = [&](int g0, int g1) {
        for (int g = g0; g < g1; ++g) {
          state_t s = states[g - a];
          body.visit(s, r0 + g);
          body.visit(s, r0 + p + g);
          body.visit(s, r0 + 2 * p + g);
          body.visit(s, r0 + 3 * p + g);
          body.visit(s, r0 + 4 * p + g);
          body.visit(s, r0 + 5 * p + g);
          body.visit(s, r0 + 6 * p + g);
          body.visit(s, r0 + 7 * p + g);
          states[g - a] = s;
        }
      };
      if constexpr (reads_memory<Body>::value) {
        const long long w = b - a;
        long long ahead_pass = prefetch_distance / w, ahead_col = prefetch_distance % w;
        for (int g0 = a; g0 < b; g0 += prefetch_step) {
          const long long at = row + ahead_pass * 8 * P + a + ahead_col;
          for (long long k = 0; k < 8; ++k)
            if (at + k * P < N) __builtin_prefetch(body.read_address(static_cast<int>(at + k * P)), 0, 2);
          for (ahead_col += prefetch_step; ahead_col >= w; ahead_col -= w) ++ahead_pass;
          eight_rows(g0, g0 + prefetch_step < b ? g0 + prefetch_step : b);
        }
      } else {
        eight_rows(a, b);
      }
    }
    for (; row + a < N; row += P) {
      const int base = static_cast<int>(row);
      const int hi = static_cast<int>(N - row < b ? N - row : b);
      for (int g = a; g < hi; ++g) body.visit(states[g - a], base + g);
    }
    for (int g = a; g < b; ++g) body.finish(states[g - a], g);
  }
}

template <typename Body>
struct grid_stride_context {
  Body body;
  long long P, N;
};

// The body is copied out of the context, so that stores through its
// pointers cannot change its members and they stay in registers.
template <typename Body>
void run_grid_stride(void* c, long long first, long long last) {
  const auto& x = *static_cast<const grid_stride_context<Body>*>(c);
  const Body body = x.body;
  if constexpr (std::is_empty<decltype(body.start(0))>::value)
    grid_stride_run(body, first, last, x.P, x.N);
  else
    grid_stride_rows(body, first, last, x.P, x.N);
}

}  // namespace detail

#endif

}  // namespace vuzodar
