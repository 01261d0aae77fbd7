// The one place that knows which backend is in use.
//
//   cuda backend (RERIRAZI2_BACKEND_CUDA): the CUDA runtime; under nvcc
//     launches use <<<...>>>. A plain C++ translation unit of a program linking
//     the cuda build sees the runtime declarations, but cannot launch.
//   host backend (the default): our CPU stand-in for the runtime; kernels run
//     on CPU threads.
//
// The function qualifiers are in rerirazi2/qualifiers.hpp, which the value
// types include on their own.
//
// Every kernel launch of the library goes through launch() or
// launch_grid_stride(), so library sources read the same in both backends.
#pragma once

#include "rerirazi2/config.hpp"

#include <climits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "rerirazi2/qualifiers.hpp"

#if defined(RERIRAZI2_BACKEND_CUDA)
#include <cuda_runtime.h>
#else
#include "rerirazi2/host_runtime.hpp"
#endif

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
// increasing order, whatever order the threads themselves run in.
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

#if defined(RERIRAZI2_BACKEND_CUDA) && defined(__CUDACC__)

namespace detail {
template <typename Body>
__global__ void grid_stride_kernel(Body body, int N) {
  const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  grid_stride_thread(body, g, S, N);
}
}  // namespace detail

// Starts kernel with a one-dimensional grid of nblocks blocks of nthreads
// threads; launch errors become the calling thread's last error.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), int nblocks, int nthreads, Args&&... args) {
  kernel<<<nblocks, nthreads>>>(std::forward<Args>(args)...);
}

// Runs body as a grid-stride loop over [0, N): one GPU thread per g. Thread
// indices are 32-bit, so a grid of more than INT_MAX threads is refused the
// way the runtime refuses any bad size: by a launch it rejects, which records
// cudaErrorInvalidConfiguration as the calling thread's last error.
template <typename Body>
inline void launch_grid_stride(const Body& body, int nblocks, int nthreads, int N) {
  const bool too_many = nblocks > 0 && nthreads > 0 &&
                        static_cast<long long>(nblocks) * nthreads > INT_MAX;
  detail::grid_stride_kernel<Body><<<too_many ? 0 : nblocks, nthreads>>>(body, N);
}

#elif !defined(RERIRAZI2_BACKEND_CUDA)

namespace detail {

// Rows of the grid-stride loop for threads [first, last), walked row by row:
// for row r, every thread g of a tile visits r*P + g. Each thread still
// visits its own indices in increasing order, so the results are those of
// the strided order, while memory is read in contiguous runs, one per row and
// tile. The states of a tile sit in a stack array of at most 64 KiB; tiles
// are as wide as that allows (the runs grow with them, and short runs with
// long jumps between them are what starves a CPU's prefetchers), and the
// threads are split into tiles of equal width; states that hold nothing need
// no room, so their chunk is one tile. Where four rows are whole, each thread
// visits its element in all four before the next thread goes on: four runs
// stream at once and a state is loaded and stored once per four visits.
// Indices are int: every one is below N.
template <typename Body>
inline void grid_stride_rows(const Body& body, long long first, long long last, long long P,
                             long long N) {
  using state_t = decltype(body.start(0));
  static_assert(sizeof(state_t) <= 64, "grid-stride states are kept in a small array");
  constexpr bool stateless = std::is_empty<state_t>::value;
  constexpr long long capacity = (1 << 16) / sizeof(state_t) < 16384 ? (1 << 16) / sizeof(state_t) : 16384;
  state_t states[stateless ? 1 : capacity];
  const long long tiles = stateless ? 1 : (last - first + capacity - 1) / capacity;
  const long long width = last > first ? (last - first + tiles - 1) / tiles : 0;
  for (long long t0 = first; t0 < last; t0 += width) {
    const int a = static_cast<int>(t0);
    const int b = static_cast<int>(last - t0 < width ? last : t0 + width);
    const auto at = [&](int g) -> state_t& { return states[stateless ? 0 : g - a]; };
    for (int g = a; g < b; ++g) at(g) = body.start(g);
    long long row = 0;
    for (; !stateless && row + 3 * P + b <= N; row += 4 * P) {
      const int r0 = static_cast<int>(row), r1 = static_cast<int>(row + P);
      const int r2 = static_cast<int>(row + 2 * P), r3 = static_cast<int>(row + 3 * P);
      for (int g = a; g < b; ++g) {
        state_t s = at(g);
        body.visit(s, r0 + g);
        body.visit(s, r1 + g);
        body.visit(s, r2 + g);
        body.visit(s, r3 + g);
        at(g) = s;
      }
    }
    for (; row + a < N; row += P) {
      const int base = static_cast<int>(row);
      const int hi = static_cast<int>(N - row < b ? N - row : b);
      for (int g = a; g < hi; ++g) body.visit(at(g), base + g);
    }
    for (int g = a; g < b; ++g) body.finish(at(g), g);
  }
}

}  // namespace detail

// Runs kernel once for every logical thread of an nblocks x nthreads grid on
// CPU threads; returns when all have finished. A refused launch size sets the
// calling thread's last error and runs nothing.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), int nblocks, int nthreads, Args&&... args) {
  struct context {
    void (*kernel)(KParams...);
    std::tuple<std::decay_t<KParams>...> params;
    unsigned int nblocks, nthreads;
  };
  context ctx{kernel, std::tuple<std::decay_t<KParams>...>(static_cast<KParams>(args)...),
              static_cast<unsigned int>(nblocks), static_cast<unsigned int>(nthreads)};
  // Each logical thread gets its own copy of the parameters, as on a GPU.
  const auto run = [](void* c, long long first, long long last) {
    auto& x = *static_cast<context*>(c);
    for (long long g = first; g < last; ++g) {
      standin::enter_thread(g, x.nthreads, x.nblocks);
      auto params = x.params;
      std::apply(x.kernel, params);
    }
  };
  // Refused sizes can be huge or negative; their estimate is never read.
  const long long total = static_cast<long long>(nblocks) * nthreads;
  const long long work = total > 0 && total <= LLONG_MAX / 256 ? total * 256 : 0;
  standin::run_launch(nblocks, nthreads, work, run, &ctx);
}

// Runs body as a grid-stride loop over [0, N) with the launch checks of
// launch(). Threads run in contiguous chunks per CPU thread, each chunk row by
// row; the result is bit-identical to running the threads one after another.
// Grids of more than INT_MAX threads are refused, since thread indices are
// 32-bit.
template <typename Body>
inline void launch_grid_stride(const Body& body, int nblocks, int nthreads, int N) {
  struct context {
    const Body* body;
    long long P, N;
  };
  const long long P = static_cast<long long>(nblocks) * nthreads;
  if (nblocks > 0 && nthreads > 0 && P > INT_MAX) {
    standin::run_launch(0, 0, 0, nullptr, nullptr);  // records the refusal
    return;
  }
  context ctx{&body, P, N < 0 ? 0 : N};
  const auto run = [](void* c, long long first, long long last) {
    auto& x = *static_cast<context*>(c);
    detail::grid_stride_rows(*x.body, first, last, x.P, x.N);
  };
  standin::run_launch(nblocks, nthreads, P > N ? P : N, run, &ctx);
}

#endif

}  // namespace vuzodar
