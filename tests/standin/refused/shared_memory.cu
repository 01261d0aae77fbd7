// Must not compile on the host backend: shared memory does not exist there.
#include "rerirazi2/platform.hpp"

VUZODAR_KERNEL void tile_kf(float* out) {
  __shared__ float tile[32];
  tile[threadIdx.x] = 1.0f;
  out[threadIdx.x] = tile[threadIdx.x];
}
