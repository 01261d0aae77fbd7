// Device code includes nothing but the runtime header and calls the C
// library and <cmath>'s functions at global scope, float overloads
// included, as under nvcc.
#include <cuda_runtime.h>

#include <type_traits>

static_assert(std::is_same<decltype(fabs(1.0f)), float>::value, "fabs(float) is float");
static_assert(std::is_same<decltype(sqrt(1.0f)), float>::value, "sqrt(float) is float");
static_assert(std::is_same<decltype(floor(1.0)), double>::value, "floor(double) is double");

VUZODAR_KERNEL void math_kf(float* x, double* y, size_t n) {
  const size_t i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n || x == NULL) return;
  x[i] = sqrtf(fabsf(x[i])) + expf(x[i]) + sinf(x[i]) * cosf(x[i]) + floorf(x[i]) + ceilf(x[i]) +
         fminf(x[i], 1.0f) + fmaxf(x[i], 0.0f) + powf(x[i], 2.0f) + logf(1.0f + fabsf(x[i])) + tanhf(x[i]) +
         erff(x[i]) + truncf(x[i]) + roundf(x[i]) + fmodf(x[i], 3.0f) + copysignf(1.0f, x[i]) +
         hypotf(x[i], 1.0f) + cbrtf(x[i]) + exp2f(x[i]) + log2f(1.0f + fabsf(x[i])) + fabs(x[i]) +
         sqrt(x[i] * x[i]);
  y[i] =
      sqrt(y[i]) + fabs(y[i]) + exp(y[i]) + atan2(y[i], 1.0) + fma(y[i], 2.0, 1.0) + rint(y[i]) + isnan(y[i]);
  if (isinf(x[i])) printf("x[%zu] is infinite\n", i);
  float copy[1];
  memcpy(copy, &x[i], sizeof copy);
  memset(copy, 0, sizeof copy);
}

int main() {
  void* p = malloc(16);
  free(p);
  return 0;
}
