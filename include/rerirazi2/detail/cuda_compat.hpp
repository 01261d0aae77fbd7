// What CUDA's runtime header brings into a CUDA source, for the host
// backend's headers named as CUDA's (rerirazi2/host_cuda/): the stand-in
// runtime with the kernel language (through rerirazi2/platform.hpp), the C
// library and <cmath>'s functions at global scope, where device code calls
// sqrtf, fabs, floorf, printf or memcpy without including anything, and the
// configuration of a launch that the source rewriter writes.
#pragma once

#include "rerirazi2/detail/cuda_toolkit_guard.hpp"
#include "rerirazi2/platform.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
// The C++ forms of the C headers also declare <cmath>'s float and double
// overloads (sqrt(float), fabs(float), ...) at global scope, as CUDA does.
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vuzodar::detail {

/// The shape of the launch `kernel<<<grid, block, shared_bytes, stream>>>`:
/// the rewritten launch passes the text between `<<<` and `>>>` here as it
/// is, so the compiler reads it (template arguments with commas included)
/// and converts each part as nvcc's launch does.
inline launch_config launch_config_of(dim3 grid, dim3 block, std::size_t shared_bytes = 0,
                                      cudaStream_t stream = 0) {
  return launch_config{grid, block, shared_bytes, stream};
}

}  // namespace vuzodar::detail
