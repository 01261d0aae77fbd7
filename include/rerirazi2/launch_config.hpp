/// @file
/// vuzodar::launch_config, the whole shape of a launch, which the launch
/// functions of rerirazi2/platform.hpp take in place of grid and block.
#pragma once

#include "rerirazi2/config.hpp"

#include <cstddef>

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

}  // namespace vuzodar
