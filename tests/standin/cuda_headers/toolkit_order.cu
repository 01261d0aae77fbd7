// The CUDA toolkit's own runtime header (TOOLKIT_RUNTIME, its full path) in
// the same translation unit as the host backend's: after it (TOOLKIT_FIRST
// undefined) it is left empty, before it one error says what to do.
#if defined(TOOLKIT_FIRST)
#include TOOLKIT_RUNTIME
#include <cuda_runtime.h>
#else
#include <cuda_runtime.h>
#include TOOLKIT_RUNTIME
#endif

int main() {
  const float4 v = make_float4(1, 2, 3, 4);
  return v.w == 4 && cudaGetLastError() == cudaSuccess ? 0 : 1;
}
