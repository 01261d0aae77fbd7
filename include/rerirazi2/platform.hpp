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
// The launch signatures below are written once; each dispatches to its
// backend's detail function: <<<...>>> under nvcc, the executor of
// rerirazi2/detail/host_executor.hpp on the host backend.
#pragma once

#include "rerirazi2/config.hpp"

#include <climits>
#include <cstddef>
#include <utility>

#include "rerirazi2/detail/grid_stride_walk.hpp"
#include "rerirazi2/launch_config.hpp"
#include "rerirazi2/qualifiers.hpp"

#if defined(RERIRAZI2_BACKEND_CUDA)
#include <cuda_runtime.h>
#else
#include "rerirazi2/host_runtime.hpp"
#endif

namespace vuzodar {

namespace detail {

// Thread indices are 32-bit: a one-dimensional grid of more than INT_MAX
// threads in all cannot be numbered.
inline bool beyond_thread_indices(int nblocks, int nthreads) {
  return nblocks > 0 && nthreads > 0 && static_cast<long long>(nblocks) * nthreads > INT_MAX;
}

// The extent of a one-dimensional launch: a size of 0 or below becomes 0,
// which the runtime refuses.
inline dim3 extent(int n) { return dim3(n > 0 ? static_cast<unsigned int>(n) : 0u); }

// A one-dimensional grid beyond 32-bit thread indices becomes an empty grid,
// which the runtime refuses the way it refuses any bad size:
// cudaErrorInvalidConfiguration as the calling thread's last error.
inline launch_config one_dimensional(int nblocks, int nthreads) {
  return launch_config{beyond_thread_indices(nblocks, nthreads) ? dim3(0) : extent(nblocks),
                       extent(nthreads)};
}

}  // namespace detail

}  // namespace vuzodar

#if defined(RERIRAZI2_BACKEND_CUDA) && defined(__CUDACC__)

/// The block's dynamic shared memory as an array of T, sized by the launch.
#define VUZODAR_DYNAMIC_SHARED(T, name) extern __shared__ __align__(16) T name[]

namespace vuzodar::detail {

template <typename Body>
__global__ void grid_stride_kernel(Body body, int N) {
  const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  grid_stride_thread(body, g, S, N);
}

template <typename... KParams, typename... Args>
inline void launch_kernel(void (*kernel)(KParams...), const launch_config& c, Args&&... args) {
  kernel<<<c.grid, c.block, c.shared_bytes, c.stream>>>(std::forward<Args>(args)...);
}

template <auto Kernel, typename... Args>
inline void launch_named(const launch_config& c, Args&&... args) {
  launch_kernel(Kernel, c, std::forward<Args>(args)...);
}

template <typename Body>
inline void launch_walk(const Body& body, int nblocks, int nthreads, int N) {
  const launch_config c = one_dimensional(nblocks, nthreads);
  grid_stride_kernel<Body><<<c.grid, c.block>>>(body, N);
}

}  // namespace vuzodar::detail

#elif !defined(RERIRAZI2_BACKEND_CUDA)

#include "rerirazi2/detail/host_executor.hpp"

namespace vuzodar::detail {

// The chunks of a grid-stride launch run on the CPU threads as a plain loop:
// grid-stride bodies never synchronise.
template <typename Body>
inline void launch_walk(const Body& body, int nblocks, int nthreads, int N) {
  const long long P = static_cast<long long>(nblocks) * nthreads;
  grid_stride_context<Body> ctx{body, P, N < 0 ? 0 : N};
  const launch_config c = one_dimensional(nblocks, nthreads);
  standin::run_launch(c.grid, c.block, P > N ? P : N, &run_grid_stride<Body>, &ctx);
}

}  // namespace vuzodar::detail

#endif

#if !defined(RERIRAZI2_BACKEND_CUDA) || defined(__CUDACC__)

namespace vuzodar {

/// @name launch
/// Starts kernel on a grid of blocks of threads (up to three dimensions
/// each), with the default stream and no dynamic shared memory unless a
/// launch_config says otherwise; launch errors become the calling thread's
/// last error. The int forms launch a one-dimensional grid, and a count of 0
/// or below or a grid of more than INT_MAX threads is refused with
/// cudaErrorInvalidConfiguration.
///
/// On the host backend every logical thread runs once with threadIdx,
/// blockIdx, blockDim and gridDim set, and launch returns when all have
/// finished; each gets its own copy of the arguments, converted to the
/// kernel's parameter types. A size the CUDA runtime would refuse sets
/// cudaErrorInvalidConfiguration, a NULL kernel
/// cudaErrorInvalidDeviceFunction, a stream that is not live the stream
/// check's error, dynamic shared memory above standin::dynamic_shared_limit
/// cudaErrorInvalidValue, and a launch from inside a running kernel
/// cudaErrorLaunchFailure; nothing runs then. How kernels run is in
/// rerirazi2/detail/host_executor.hpp and docs/host_kernels.md.
///
/// `launch<kernel>(...)` names the kernel at compile time: on the host
/// backend the executor then inlines it into its loop over the logical
/// threads, which runs a small kernel at the speed of the same loop written
/// by hand (with one-dimensional blocks and optimisation at -O3, GCC
/// vectorises a kernel that guards its store with `if (i < n)`, i being
/// blockIdx.x * blockDim.x + threadIdx.x). `launch(kernel, ...)` calls it
/// through its pointer once per logical thread.
///@{

/// Launches kernel through its pointer with the whole shape of a launch.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), const launch_config& config, Args&&... args) {
  detail::launch_kernel(kernel, config, std::forward<Args>(args)...);
}
/// Launches kernel through its pointer on a `grid` x `block` launch.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), dim3 grid, dim3 block, Args&&... args) {
  detail::launch_kernel(kernel, launch_config{grid, block}, std::forward<Args>(args)...);
}
/// Launches kernel through its pointer on a one-dimensional grid of nblocks x nthreads.
template <typename... KParams, typename... Args>
inline void launch(void (*kernel)(KParams...), int nblocks, int nthreads, Args&&... args) {
  detail::launch_kernel(kernel, detail::one_dimensional(nblocks, nthreads), std::forward<Args>(args)...);
}
/// Launches the kernel named at compile time with the whole shape of a launch.
template <auto Kernel, typename... Args>
inline void launch(const launch_config& config, Args&&... args) {
  detail::launch_named<Kernel>(config, std::forward<Args>(args)...);
}
/// Launches the kernel named at compile time on a `grid` x `block` launch.
template <auto Kernel, typename... Args>
inline void launch(dim3 grid, dim3 block, Args&&... args) {
  detail::launch_named<Kernel>(launch_config{grid, block}, std::forward<Args>(args)...);
}
/// Launches the kernel named at compile time on a one-dimensional grid.
template <auto Kernel, typename... Args>
inline void launch(int nblocks, int nthreads, Args&&... args) {
  detail::launch_named<Kernel>(detail::one_dimensional(nblocks, nthreads), std::forward<Args>(args)...);
}
///@}

/// Runs body (a grid-stride body, rerirazi2/detail/grid_stride_walk.hpp) as a
/// grid-stride loop over [0, N) with nblocks x nthreads logical threads and
/// the launch checks of launch(). Grids of more than INT_MAX threads are
/// refused, since thread indices are 32-bit. On the host backend threads run
/// in contiguous chunks per CPU thread, each chunk row by row; the result is
/// bit-identical to running the threads one after another in the strided
/// order.
template <typename Body>
inline void launch_grid_stride(const Body& body, int nblocks, int nthreads, int N) {
  detail::launch_walk(body, nblocks, nthreads, N);
}

}  // namespace vuzodar

#endif
