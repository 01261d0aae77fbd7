// Squares a pinned host array in chunks, each chunk's copies and kernel
// issued to one of two streams, and times the whole with events.
#include <cstdio>
#include <cstdlib>

#include <cuda_runtime.h>

#define CUDA_CHECK(call)                                                                           \
  do {                                                                                             \
    const cudaError_t err = (call);                                                                \
    if (err != cudaSuccess) {                                                                      \
      std::fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, #call, cudaGetErrorString(err)); \
      std::exit(EXIT_FAILURE);                                                                     \
    }                                                                                              \
  } while (0)

__global__ void square(int* x, int n) {
  int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) x[i] = x[i] * x[i];
}

int main() {
  const int n = 1 << 16;
  const int chunks = 8;
  const int chunk = n / chunks;
  int* host;
  int* dev;
  CUDA_CHECK(cudaMallocHost(&host, n * sizeof(int)));
  CUDA_CHECK(cudaMalloc(&dev, n * sizeof(int)));
  for (int i = 0; i < n; ++i) host[i] = i % 1000 - 500;

  cudaStream_t streams[2];
  for (cudaStream_t& s : streams) CUDA_CHECK(cudaStreamCreate(&s));
  cudaEvent_t start, stop;
  CUDA_CHECK(cudaEventCreate(&start));
  CUDA_CHECK(cudaEventCreate(&stop));

  CUDA_CHECK(cudaEventRecord(start, 0));
  for (int k = 0; k < chunks; ++k) {
    cudaStream_t s = streams[k % 2];
    int* h = host + k * chunk;
    int* d = dev + k * chunk;
    CUDA_CHECK(cudaMemcpyAsync(d, h, chunk * sizeof(int), cudaMemcpyHostToDevice, s));
    square<<<(chunk + 127) / 128, 128, 0, s>>>(d, chunk);
    CUDA_CHECK(cudaGetLastError());
    CUDA_CHECK(cudaMemcpyAsync(h, d, chunk * sizeof(int), cudaMemcpyDeviceToHost, s));
  }
  for (cudaStream_t s : streams) CUDA_CHECK(cudaStreamSynchronize(s));
  CUDA_CHECK(cudaEventRecord(stop, 0));
  CUDA_CHECK(cudaEventSynchronize(stop));
  float ms = -1.0f;
  CUDA_CHECK(cudaEventElapsedTime(&ms, start, stop));

  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    const int v = i % 1000 - 500;
    if (host[i] != v * v) ++wrong;
  }
  CUDA_CHECK(cudaEventDestroy(start));
  CUDA_CHECK(cudaEventDestroy(stop));
  for (cudaStream_t s : streams) CUDA_CHECK(cudaStreamDestroy(s));
  CUDA_CHECK(cudaFree(dev));
  CUDA_CHECK(cudaFreeHost(host));
  std::printf("streams_events: %d of %d elements wrong, %s elapsed time\n", wrong, n,
              ms >= 0.0f ? "a" : "no");
  return wrong == 0 && ms >= 0.0f ? EXIT_SUCCESS : EXIT_FAILURE;
}
