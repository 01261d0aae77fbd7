// Must not compile on the host backend: its logical threads run one after
// another, so a barrier cannot be kept.
#include "rerirazi2/platform.hpp"

VUZODAR_KERNEL void wait_kf(float* out) {
  out[threadIdx.x] = 1.0f;
  __syncthreads();
}
