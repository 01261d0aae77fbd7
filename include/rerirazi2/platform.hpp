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

#include <array>
#include <climits>
#include <cstddef>
#include <string_view>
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

/// The whole shape of a launch, passed in place of grid and block:
/// `launch<kernel>(launch_config{grid, block, shared_bytes, stream}, args...)`
/// is `kernel<<<grid, block, shared_bytes, stream>>>(args...)`.
struct launch_config {
  dim3 grid;                     ///< blocks in the grid, by dimension
  dim3 block;                    ///< threads per block, by dimension
  std::size_t shared_bytes = 0;  ///< dynamic shared memory per block
  cudaStream_t stream = 0;       ///< the stream the launch is issued to
};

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

// Thread indices are 32-bit: a one-dimensional grid of more than INT_MAX
// threads in all cannot be numbered.
inline bool beyond_thread_indices(int nblocks, int nthreads) {
  return nblocks > 0 && nthreads > 0 && static_cast<long long>(nblocks) * nthreads > INT_MAX;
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

// The block count that launches a one-dimensional grid, or 0 for a grid
// beyond 32-bit thread indices, which the runtime then refuses the way it
// refuses any bad size: cudaErrorInvalidConfiguration as the calling
// thread's last error.
inline int checked_blocks(int nblocks, int nthreads) {
  return beyond_thread_indices(nblocks, nthreads) ? 0 : nblocks;
}
}  // namespace detail

/// @name launch
/// Starts kernel on a grid of `grid` blocks of `block` threads with the
/// default stream and no dynamic shared memory; launch errors become the
/// calling thread's last error. The int forms launch a one-dimensional grid
/// and refuse one of more than INT_MAX threads (cudaErrorInvalidConfiguration).
/// `launch<kernel>(...)` names the kernel at compile time, which lets the host
/// backend inline it; both forms launch the same way here.
///@{

/// Launches kernel on a `grid` x `block` launch through its pointer.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), dim3 grid, dim3 block, Args&&... args) {
  kernel<<<grid, block>>>(std::forward<Args>(args)...);
}
/// Launches kernel on a one-dimensional grid of nblocks x nthreads.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), int nblocks, int nthreads, Args&&... args) {
  kernel<<<detail::checked_blocks(nblocks, nthreads), nthreads>>>(std::forward<Args>(args)...);
}
/// Launches the kernel named at compile time on a `grid` x `block` launch.
template <auto Kernel, typename... Args>
inline void launch(dim3 grid, dim3 block, Args&&... args) {
  launch(Kernel, grid, block, std::forward<Args>(args)...);
}
/// Launches the kernel named at compile time on a one-dimensional grid.
template <auto Kernel, typename... Args>
inline void launch(int nblocks, int nthreads, Args&&... args) {
  launch(Kernel, nblocks, nthreads, std::forward<Args>(args)...);
}
///@}

/// Runs body as a grid-stride loop over [0, N): one GPU thread per g. Thread
/// indices are 32-bit, so a grid of more than INT_MAX threads is refused with
/// cudaErrorInvalidConfiguration, like any size the runtime refuses.
template <typename Body>
inline void launch_grid_stride(const Body& body, int nblocks, int nthreads, int N) {
  detail::grid_stride_kernel<Body><<<detail::checked_blocks(nblocks, nthreads), nthreads>>>(body, N);
}

#elif !defined(RERIRAZI2_BACKEND_CUDA)

namespace detail {

// The extent of a one-dimensional launch: a size of 0 or below is refused by
// the launcher, so it becomes 0.
inline dim3 extent(int n) { return dim3(n > 0 ? static_cast<unsigned int>(n) : 0u); }

// A one-dimensional grid beyond 32-bit thread indices becomes an empty grid,
// which the launcher refuses.
inline dim3 checked_grid(int nblocks, int nthreads) {
  return beyond_thread_indices(nblocks, nthreads) ? dim3(0) : extent(nblocks);
}

// A kernel named at compile time, so that the launcher's loop inlines it.
template <auto Kernel>
struct constant_kernel {
  template <typename... P>
  void operator()(P&&... params) const {
    Kernel(std::forward<P>(params)...);
  }
};

template <typename>
struct kernel_params;
template <typename... KParams>
struct kernel_params<void (*)(KParams...)> {
  using type = std::tuple<std::decay_t<KParams>...>;
};

template <typename Kernel, typename Params>
struct launch_context {
  Kernel kernel;
  Params params;  // converted to the kernel's parameter types once per launch
  dim3 grid, block;
};

// Runs the logical threads [first, last) of a launch. Each logical thread
// gets its own copy of the parameters, as on a GPU, so a kernel that changes
// a parameter changes only its own. The kernel and the parameters are copied
// out of the context first: nothing the kernel does can change the copies,
// so they stay in registers across the calls.
template <typename Context>
void run_logical_threads(void* c, long long first, long long last) {
  const Context& x = *static_cast<const Context*>(c);
  const auto kernel = x.kernel;
  const auto params = x.params;
  for_each_logical_thread<!std::is_pointer<decltype(x.kernel)>::value>(x.grid, x.block, first, last, [&] {
    auto own = params;
    std::apply(kernel, std::move(own));
  });
}

// The name of a kernel named at compile time, for messages: the compiler's
// spelling of the template argument, taken from the function's signature.
template <auto Kernel>
struct kernel_name {
  static constexpr std::string_view signature() { return __PRETTY_FUNCTION__; }
  static constexpr std::string_view view() {
    constexpr std::string_view s = signature();
    constexpr std::size_t from = s.find("Kernel = ") + 9;
    return s.substr(from, s.find_first_of(";]", from) - from);
  }
  static constexpr auto text = [] {
    std::array<char, view().size() + 1> a{};
    for (std::size_t i = 0; i < view().size(); ++i) a[i] = view()[i];
    return a;
  }();
};

template <typename Kernel, typename Params, typename... Args>
inline void host_launch(const char* name, Kernel kernel, dim3 grid, dim3 block, Args&&... args) {
  using context = launch_context<Kernel, Params>;
  context ctx{kernel, Params(std::forward<Args>(args)...), grid, block};
  // Refused sizes can be huge; their estimate is never read.
  const long long total = static_cast<long long>(grid.x) * grid.y * grid.z;
  const long long per_block = static_cast<long long>(block.x) * block.y * block.z;
  const long long work = total <= INT_MAX && per_block <= 1024 ? total * per_block * 256 : 0;
  standin::run_launch(grid, block, work, &run_logical_threads<context>, &ctx, name);
}

}  // namespace detail

/// @name launch
/// Runs kernel once for every logical thread of a `grid` x `block` launch (in
/// blocks and threads per block, up to three dimensions each) on CPU threads,
/// with threadIdx, blockIdx, blockDim and gridDim set in every dimension, and
/// returns when all have finished. Every logical thread gets its own copy of
/// the arguments, converted to the kernel's parameter types. A size the CUDA
/// runtime would refuse, a grid of more than INT_MAX threads in all and, in
/// the int forms, a count of 0 or below set cudaErrorInvalidConfiguration as
/// the calling thread's last error and run nothing; so does a NULL kernel,
/// with cudaErrorInvalidDeviceFunction.
///
/// `launch<kernel>(grid, block, args...)` names the kernel at compile time:
/// the launcher then inlines it into its loop over the logical threads, which
/// runs a small kernel at the speed of the same loop written by hand (with
/// one-dimensional blocks and optimisation at -O3, GCC vectorises a kernel
/// that guards its store with `if (i < n)`, i being blockIdx.x * blockDim.x +
/// threadIdx.x). `launch(kernel, ...)` calls it through its pointer once per
/// logical thread.
///@{

/// Runs kernel through its pointer on a `grid` x `block` launch.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), dim3 grid, dim3 block, Args&&... args) {
  using params = std::tuple<std::decay_t<KParams>...>;
  if (kernel == nullptr) {
    standin::run_launch(grid, block, 0, nullptr, nullptr);  // records the refusal
    return;
  }
  detail::host_launch<void (*)(KParams...), params>(nullptr, kernel, grid, block,
                                                    static_cast<KParams>(std::forward<Args>(args))...);
}
/// Runs kernel through its pointer on a one-dimensional grid of nblocks x nthreads.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), int nblocks, int nthreads, Args&&... args) {
  launch(kernel, detail::checked_grid(nblocks, nthreads), detail::extent(nthreads), std::forward<Args>(args)...);
}
/// Runs the kernel named at compile time, inlined, on a `grid` x `block` launch.
template <auto Kernel, typename... Args>
inline void launch(dim3 grid, dim3 block, Args&&... args) {
  using params = typename detail::kernel_params<decltype(Kernel)>::type;
  static_assert(Kernel != nullptr, "launch<kernel> needs a kernel");
  detail::host_launch<detail::constant_kernel<Kernel>, params>(detail::kernel_name<Kernel>::text.data(),
                                                               detail::constant_kernel<Kernel>{}, grid, block,
                                                               std::forward<Args>(args)...);
}
/// Runs the kernel named at compile time, inlined, on a one-dimensional grid.
template <auto Kernel, typename... Args>
inline void launch(int nblocks, int nthreads, Args&&... args) {
  launch<Kernel>(detail::checked_grid(nblocks, nthreads), detail::extent(nthreads), std::forward<Args>(args)...);
}
///@}

namespace detail {

/// The launch that the source rewriter makes of `kernel<<<...>>>(args...)`:
/// `name` is the kernel as written, `f` a generic lambda that calls it with
/// one logical thread's copies of the arguments (so that template kernels
/// deduce and default arguments apply), and the arguments are evaluated
/// once, here.
template <typename F, typename... Args>
inline void launch_rewritten(const char* name, const launch_config& cfg, F f, Args&&... args) {
  host_launch<F, std::tuple<std::decay_t<Args>...>>(name, f, cfg.grid, cfg.block, std::forward<Args>(args)...);
}

}  // namespace detail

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
struct reads_memory<Body, std::void_t<decltype(std::declval<const Body&>().read_address(0))>> : std::true_type {};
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

/// Runs body (a grid-stride body, above) as a grid-stride loop over [0, N)
/// with nblocks x nthreads logical threads and the launch checks of
/// launch(). Threads run in contiguous chunks per CPU thread, each chunk row
/// by row; the result is bit-identical to running the threads one after
/// another in the strided order. Grids of more than INT_MAX threads are
/// refused, since thread indices are 32-bit.
template <typename Body>
inline void launch_grid_stride(const Body& body, int nblocks, int nthreads, int N) {
  const long long P = static_cast<long long>(nblocks) * nthreads;
  detail::grid_stride_context<Body> ctx{body, P, N < 0 ? 0 : N};
  standin::run_launch(detail::checked_grid(nblocks, nthreads), detail::extent(nthreads), P > N ? P : N,
                      &detail::run_grid_stride<Body>, &ctx);
}

#endif

}  // namespace vuzodar
