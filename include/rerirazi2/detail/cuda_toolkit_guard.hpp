// The host backend's runtime and the CUDA toolkit's declare the same names,
// so one translation unit can hold only one of them.
//
// - The toolkit's runtime headers came first (its include directory ahead of
//   rerirazi2's, or an explicit path): one error says so and what to do, and
//   the compilation stops there rather than on every name declared twice.
// - rerirazi2's came first: the toolkit's runtime headers reached later (a
//   toolkit header including its own "cuda_runtime.h", say) are left empty
//   through their include guards, so the names stay the stand-in's.
#pragma once

#if defined(__CUDA_RUNTIME_H__) || defined(__CUDA_RUNTIME_API_H__) || defined(__DRIVER_TYPES_H__) || \
    defined(__VECTOR_TYPES_H__)
#error \
    "rerirazi2 host backend: the CUDA toolkit's own cuda_runtime.h was included before rerirazi2's stand-in, which runs kernels on the CPU: drop the toolkit's include directory (-I.../cuda/include) from this build or put rerirazi2's host_cuda include directory first, or use a rerirazi2 built with -DRERIRAZI2_BACKEND=cuda"
#include "rerirazi2: compilation stopped at the error above"
#endif

#define __CUDA_RUNTIME_H__
#define __CUDA_RUNTIME_API_H__
#define __DRIVER_TYPES_H__
#define __DEVICE_TYPES_H__
#define __VECTOR_TYPES_H__
#define __VECTOR_FUNCTIONS_H__
#define __DEVICE_LAUNCH_PARAMETERS_H__
#define __CUDA_PROFILER_API_H__
#define _COOPERATIVE_GROUPS_H_
