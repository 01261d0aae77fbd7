/// @file
/// The function qualifiers of code that runs on both sides, and nothing else:
/// the value types and scalar helpers include this header, so that using them
/// pulls in neither the runtime nor the launcher (rerirazi2/platform.hpp).
///
/// Under nvcc the qualifiers are the compiler's; in a plain C++ translation unit
/// (the host backend, or host-only code of a program linking the cuda build)
/// they are empty.
#pragma once

#if defined(__CUDACC__)
#define VUZODAR_HOST_DEVICE __host__ __device__
#define VUZODAR_DEVICE __device__
#define VUZODAR_KERNEL __global__
#else
#define VUZODAR_HOST_DEVICE  ///< Host and device function: `__host__ __device__` under nvcc.
#define VUZODAR_DEVICE       ///< Device-only function: `__device__` under nvcc.
#define VUZODAR_KERNEL       ///< Kernel for vuzodar::launch: `__global__` under nvcc.
#endif

// An inline function that the compiler expands at every call, for the few
// formulas whose common subexpressions are shared only when they are
// expanded in the caller's body.
#if defined(__GNUC__) || defined(__clang__)
#define VUZODAR_FORCE_INLINE inline __attribute__((always_inline))
#else
#define VUZODAR_FORCE_INLINE inline  ///< `inline`, always expanded under GCC and Clang.
#endif
