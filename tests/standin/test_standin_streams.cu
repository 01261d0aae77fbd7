// The stand-in's streams and events: work issued to a stream is done when its
// call returns, events measure wall time, and dead or misused handles are
// refused with CUDA's error codes.
#include <chrono>
#include <thread>
#include <vector>

#include "rerirazi2/platform.hpp"
#include "standin_support.hpp"

namespace standin = vuzodar::standin;

namespace {

class StandinStreams : public rerirazi2_test::StandinTest {};

TEST_F(StandinStreams, StreamsAreLiveUntilDestroyed) {
  cudaStream_t a = nullptr, b = nullptr, c = nullptr;
  const std::size_t before = standin::live_streams();
  ASSERT_EQ(cudaStreamCreate(&a), cudaSuccess);
  ASSERT_EQ(cudaStreamCreateWithFlags(&b, cudaStreamNonBlocking), cudaSuccess);
  ASSERT_EQ(cudaStreamCreateWithPriority(&c, cudaStreamDefault, -5), cudaSuccess);
  EXPECT_EQ(standin::live_streams(), before + 3);
  int least = 1, greatest = 1;
  EXPECT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
  EXPECT_EQ(least, 0);
  EXPECT_EQ(greatest, 0);
  for (cudaStream_t s :
       {a, b, c, static_cast<cudaStream_t>(nullptr), cudaStreamLegacy, cudaStreamPerThread}) {
    EXPECT_EQ(standin::check_stream(s), cudaSuccess);
    EXPECT_EQ(cudaStreamQuery(s), cudaSuccess);
    EXPECT_EQ(cudaStreamSynchronize(s), cudaSuccess);
  }
  EXPECT_EQ(cudaStreamDestroy(b), cudaSuccess);
  cudaStream_t never = reinterpret_cast<cudaStream_t>(&least);
  for (cudaStream_t dead : {b, never}) {
    EXPECT_EQ(standin::check_stream(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamQuery(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamSynchronize(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamDestroy(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
  }
  for (cudaStream_t s : {static_cast<cudaStream_t>(nullptr), cudaStreamLegacy, cudaStreamPerThread})
    EXPECT_EQ(cudaStreamDestroy(s), cudaErrorInvalidResourceHandle);
  struct row {
    cudaStream_t* out;
    unsigned int flags;
  };
  for (const row r : {row{nullptr, 0}, row{&b, 2}, row{&b, 0xFFFFFFFFu}})
    EXPECT_EQ(cudaStreamCreateWithFlags(r.out, r.flags), cudaErrorInvalidValue) << r.flags;
  EXPECT_EQ(cudaStreamCreate(nullptr), cudaErrorInvalidValue);
  EXPECT_EQ(cudaStreamDestroy(a), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(c), cudaSuccess);
  EXPECT_EQ(standin::live_streams(), before);
  cudaGetLastError();
}

VUZODAR_KERNEL void scale_kf(float* x, float by, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) x[i] *= by;
}

// Copies, a memset and a launch issued to two streams in turn give the
// results of issue order.
TEST_F(StandinStreams, WorkInStreamsRunsInIssueOrder) {
  constexpr int n = 1000;
  float* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, n * sizeof(float)), cudaSuccess);
  float* pinned = nullptr;
  ASSERT_EQ(cudaMallocHost(&pinned, n * sizeof(float)), cudaSuccess);
  for (int i = 0; i < n; ++i) pinned[i] = static_cast<float>(i);
  cudaStream_t s1 = nullptr, s2 = nullptr;
  ASSERT_EQ(cudaStreamCreate(&s1), cudaSuccess);
  ASSERT_EQ(cudaStreamCreate(&s2), cudaSuccess);
  cudaEvent_t copied = nullptr;
  ASSERT_EQ(cudaEventCreateWithFlags(&copied, cudaEventDisableTiming), cudaSuccess);
  ASSERT_EQ(cudaMemsetAsync(d, 0, n * sizeof(float), s1), cudaSuccess);
  ASSERT_EQ(cudaMemcpyAsync(d, pinned, n * sizeof(float), cudaMemcpyHostToDevice, s1), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(copied, s1), cudaSuccess);
  ASSERT_EQ(cudaStreamWaitEvent(s2, copied, 0), cudaSuccess);
  vuzodar::launch(scale_kf, 4, 256, d, 2.0f, n);
  ASSERT_EQ(cudaMemcpyAsync(pinned, d, n * sizeof(float), cudaMemcpyDeviceToHost, s2), cudaSuccess);
  ASSERT_EQ(cudaStreamSynchronize(s2), cudaSuccess);
  for (int i = 0; i < n; ++i) ASSERT_EQ(pinned[i], 2.0f * static_cast<float>(i)) << i;
  EXPECT_EQ(cudaEventDestroy(copied), cudaSuccess);
  EXPECT_EQ(cudaStreamWaitEvent(s2, copied, 0), cudaErrorInvalidResourceHandle);
  cudaEvent_t live = nullptr;
  ASSERT_EQ(cudaEventCreate(&live), cudaSuccess);
  EXPECT_EQ(cudaStreamWaitEvent(s2, live, 1), cudaErrorInvalidValue);
  EXPECT_EQ(cudaStreamWaitEvent(s2, live), cudaSuccess);  // never recorded: nothing to wait for
  cudaEventDestroy(live);
  cudaStreamDestroy(s1);
  cudaStreamDestroy(s2);
  cudaFreeHost(pinned);
  cudaFree(d);
  cudaGetLastError();
}

TEST_F(StandinStreams, EventsMeasureTheWallTimeBetweenTheirRecords) {
  cudaEvent_t start = nullptr, stop = nullptr;
  ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&stop, cudaEventBlockingSync), cudaSuccess);
  float ms = -1.0f;
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle);  // never recorded
  EXPECT_EQ(cudaEventQuery(start), cudaSuccess);
  EXPECT_EQ(cudaEventSynchronize(start), cudaSuccess);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(cudaEventRecord(start), cudaSuccess);
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaErrorInvalidResourceHandle);  // one recorded
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(cudaEventRecord(stop, cudaStreamPerThread), cudaSuccess);
  const double slept =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);
  ASSERT_EQ(cudaEventElapsedTime(&ms, start, stop), cudaSuccess);
  EXPECT_GE(ms, 20.0f);
  EXPECT_LE(ms, slept + 1e-3);
  float back = 0.0f;
  ASSERT_EQ(cudaEventElapsedTime(&back, stop, start), cudaSuccess);
  EXPECT_EQ(back, -ms);
  EXPECT_EQ(cudaEventElapsedTime(nullptr, start, stop), cudaErrorInvalidValue);

  cudaEvent_t untimed = nullptr;
  ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming | cudaEventInterprocess), cudaSuccess);
  ASSERT_EQ(cudaEventRecord(untimed), cudaSuccess);
  EXPECT_EQ(cudaEventElapsedTime(&ms, start, untimed), cudaErrorInvalidResourceHandle);
  EXPECT_EQ(cudaEventElapsedTime(&ms, untimed, stop), cudaErrorInvalidResourceHandle);

  cudaStream_t gone = nullptr;
  ASSERT_EQ(cudaStreamCreate(&gone), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(gone), cudaSuccess);
  EXPECT_EQ(cudaEventRecord(start, gone), cudaErrorInvalidResourceHandle);

  struct row {
    unsigned int flags;
    cudaError_t expected;
  };
  for (const row r : {row{cudaEventInterprocess, cudaErrorInvalidValue}, row{0x08, cudaErrorInvalidValue},
                      row{cudaEventBlockingSync | cudaEventDisableTiming, cudaSuccess}}) {
    cudaEvent_t e = nullptr;
    EXPECT_EQ(cudaEventCreateWithFlags(&e, r.flags), r.expected) << r.flags;
    if (e != nullptr) cudaEventDestroy(e);
  }
  EXPECT_EQ(cudaEventCreate(nullptr), cudaErrorInvalidValue);

  for (cudaEvent_t e : {start, stop, untimed}) EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
  for (cudaEvent_t dead : {start, static_cast<cudaEvent_t>(nullptr)}) {
    EXPECT_EQ(cudaEventDestroy(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventRecord(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventQuery(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventSynchronize(dead), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventElapsedTime(&ms, dead, dead), cudaErrorInvalidResourceHandle);
  }
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidResourceHandle);
}

// Streams and events made on other threads are the same handles everywhere.
TEST_F(StandinStreams, HandlesAreSharedByHostThreads) {
  cudaStream_t s = nullptr;
  cudaEvent_t e = nullptr;
  std::thread maker([&] {
    EXPECT_EQ(cudaStreamCreate(&s), cudaSuccess);
    EXPECT_EQ(cudaEventCreate(&e), cudaSuccess);
  });
  maker.join();
  EXPECT_EQ(cudaEventRecord(e, s), cudaSuccess);
  EXPECT_EQ(cudaStreamWaitEvent(s, e), cudaSuccess);
  EXPECT_EQ(cudaEventDestroy(e), cudaSuccess);
  EXPECT_EQ(cudaStreamDestroy(s), cudaSuccess);
}

}  // namespace
