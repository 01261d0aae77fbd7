// The host executor's own behaviour: the refusals of launches and warp
// functions with their error and their line on standard error, a barrier
// that only later blocks or data reach, reversed and serial runs, and the
// fiber stack setting.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define RERIRAZI2_TEST_VALGRIND 1
#endif
#endif

#include "array_test_support.hpp"
#include "standin_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::device_buffer;

namespace {

class StandinBlocks : public rerirazi2_test::StandinTest {};

// What a launch left: its error and what it printed on standard error.
struct outcome {
  cudaError_t error;
  std::string printed;
};

template <typename Launch>
outcome run(Launch&& launch) {
  testing::internal::CaptureStderr();
  launch();
  const cudaError_t e = cudaGetLastError();
  return {e, testing::internal::GetCapturedStderr()};
}

std::size_t lines(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

VUZODAR_KERNEL void mask_without_caller_kf(int* out) { out[threadIdx.x] = __shfl_sync(0x1u, 1, 0); }
VUZODAR_KERNEL void mask_with_exited_lane_kf(int* out) {
  if (threadIdx.x == 5) return;
  out[threadIdx.x] = __shfl_sync(0xffffffffu, 1, 0);
}
VUZODAR_KERNEL void disagreeing_masks_kf(int* out) {
  out[threadIdx.x] = __shfl_sync(threadIdx.x == 0 ? 0x3u : 0xffffffffu, 1, 0);
}
VUZODAR_KERNEL void bad_width_kf(int* out) { out[threadIdx.x] = __shfl_sync(0xffffffffu, 1, 0, 12); }
VUZODAR_KERNEL void deadlock_kf(int* out) {
  if (threadIdx.x == 0) {
    out[0] = __shfl_sync(0x3u, 1, 0);
  } else {
    __syncthreads();
  }
}
VUZODAR_KERNEL void reverse_kf(int* out) {
  VUZODAR_DYNAMIC_SHARED(int, s);
  s[threadIdx.x] = static_cast<int>(threadIdx.x);
  __syncthreads();
  out[threadIdx.x] = s[blockDim.x - 1 - threadIdx.x];
}
VUZODAR_KERNEL void store_index_kf(int* out) { out[blockIdx.x * blockDim.x + threadIdx.x] = 1; }
VUZODAR_KERNEL void launches_inside_kf(int* out) {
  out[threadIdx.x] = static_cast<int>(threadIdx.x);
  if (threadIdx.x == 3) vuzodar::launch<store_index_kf>(1, 1, out);
}

// Every refusal fails the launch with its error and one line naming the
// kernel and saying why.
TEST_F(StandinBlocks, RefusalsGiveTheirErrorAndOneLine) {
  struct row {
    const char* what;
    void (*kernel)(int*);
    unsigned threads;
    std::size_t shared;
    cudaError_t error;
    const char* says;
  };
  const std::size_t limit = standin::dynamic_shared_limit(nullptr);
  const row rows[] = {
      {"too much dynamic shared memory", reverse_kf, 32, limit + 1, cudaErrorInvalidValue,
       "dynamic shared memory"},
      {"the mask leaves out the caller", mask_without_caller_kf, 32, 0, cudaErrorLaunchFailure, "leaves out"},
      {"the mask names a lane that returned", mask_with_exited_lane_kf, 32, 0, cudaErrorLaunchFailure,
       "has returned"},
      {"lanes disagree on the mask", disagreeing_masks_kf, 32, 0, cudaErrorLaunchFailure, "different"},
      {"a width that is no power of two", bad_width_kf, 32, 0, cudaErrorLaunchFailure, "power of two"},
      {"a deadlock", deadlock_kf, 64, 0, cudaErrorLaunchFailure, "deadlocked"},
      {"a launch inside a kernel", launches_inside_kf, 32, 0, cudaErrorLaunchFailure,
       "kernels cannot launch"},
  };
  for (const row& r : rows) {
    for (bool named : {true, false}) {
      device_buffer<int> d(64, 0);
      const vuzodar::launch_config cfg{dim3(2), dim3(r.threads), r.shared, 0};
      const outcome o = run([&] {
        if (named && r.kernel == reverse_kf)
          vuzodar::launch<reverse_kf>(cfg, d.get());
        else
          vuzodar::launch(r.kernel, cfg, d.get());
      });
      EXPECT_EQ(o.error, r.error) << r.what;
      EXPECT_EQ(lines(o.printed), 1u) << r.what << ": " << o.printed;
      EXPECT_NE(o.printed.find("rerirazi2: "), std::string::npos) << r.what;
      EXPECT_NE(o.printed.find(r.says), std::string::npos) << r.what << ": " << o.printed;
    }
  }
  // The kernel is named in the line when launched by name.
  device_buffer<int> d(64, 0);
  const outcome o = run([&] { vuzodar::launch<deadlock_kf>(1, 64, d.get()); });
  EXPECT_NE(o.printed.find("deadlock_kf"), std::string::npos) << o.printed;
}

// A stream that is not live is refused with the stream check's error, and
// dynamic shared memory at the limit is accepted.
TEST_F(StandinBlocks, StreamAndSharedMemoryLimitChecks) {
  device_buffer<int> d(64, 0);
  const std::size_t limit = standin::dynamic_shared_limit(nullptr);
  vuzodar::launch<reverse_kf>(vuzodar::launch_config{dim3(1), dim3(32), limit, 0}, d.get());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  const cudaStream_t dead = reinterpret_cast<cudaStream_t>(0x1234);
  vuzodar::launch<reverse_kf>(vuzodar::launch_config{dim3(1), dim3(32), 128, dead}, d.get());
  EXPECT_EQ(cudaGetLastError(), standin::check_stream(dead));
}

// A kernel whose barrier only some data reach: the first launch finds no
// barrier and runs plain; the launch whose data reach it fails with a line
// that says why, and the next launch of the same data runs as fibers right.
VUZODAR_KERNEL void barrier_on_demand_kf(const int* flag, int* out) {
  __shared__ int first_of_block;
  if (*flag != 0) {
    if (threadIdx.x == 0) first_of_block = static_cast<int>(blockIdx.x * blockDim.x);
    __syncthreads();
    out[blockIdx.x * blockDim.x + threadIdx.x] = first_of_block;
  } else {
    out[blockIdx.x * blockDim.x + threadIdx.x] = -1;
  }
}

TEST_F(StandinBlocks, ABarrierReachedAfterAPlainFirstLaunch) {
  for (bool named : {true, false}) {
    device_buffer<int> off(1, 0), on(1, 1), out(8 * 64, 0);
    const auto go = [&](const int* flag) {
      if (named)
        vuzodar::launch<barrier_on_demand_kf>(8, 64, flag, out.get());
      else
        vuzodar::launch(barrier_on_demand_kf, 8, 64, flag, out.get());
    };
    EXPECT_EQ(run([&] { go(off.get()); }).error, cudaSuccess);
    const outcome failed = run([&] { go(on.get()); });
    EXPECT_EQ(failed.error, cudaErrorLaunchFailure);
    EXPECT_EQ(lines(failed.printed), 1u) << failed.printed;
    EXPECT_NE(failed.printed.find("plain loop"), std::string::npos) << failed.printed;
    EXPECT_EQ(run([&] { go(on.get()); }).error, cudaSuccess);
    const std::vector<int> got = out.read();
    for (int i = 0; i < 8 * 64; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i / 64 * 64) << i;
  }
}

// Race-free kernels give the same result run in reverse (blocks, threads
// and barrier intervals) or one logical thread at a time.
TEST_F(StandinBlocks, ReversedAndSerialRunsGiveTheSameResult) {
  const int blocks = 5, threads = 96;
  std::vector<int> want(blocks * threads);
  for (int i = 0; i < blocks * threads; ++i) want[static_cast<std::size_t>(i)] = threads - 1 - i % threads;
  for (bool reverse : {false, true}) {
    for (bool serial : {false, true}) {
      standin::set_reverse_order(reverse);
      standin::set_serial_launches(serial);
      device_buffer<int> d(want.size(), -1);
      for (int b = 0; b < blocks; ++b)
        vuzodar::launch<reverse_kf>(vuzodar::launch_config{dim3(1), dim3(threads), threads * sizeof(int), 0},
                                    d.get() + b * threads);
      device_buffer<int> ones(want.size(), 0);
      vuzodar::launch<store_index_kf>(blocks, threads, ones.get());
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_EQ(d.read(), want) << "reverse=" << reverse << " serial=" << serial;
      EXPECT_EQ(ones.read(), std::vector<int>(want.size(), 1))
          << "reverse=" << reverse << " serial=" << serial;
      EXPECT_EQ(standin::reverse_order(), reverse);
      EXPECT_EQ(standin::serial_launches(), serial);
    }
  }
  standin::set_reverse_order(false);
  standin::set_serial_launches(false);
}

// The order of a reversed run really is reversed: the first thread to
// write a block's slot is its last thread, and the last block goes first.
VUZODAR_KERNEL void first_writer_kf(int* slot, int* blocks_seen) {
  atomicCAS(&slot[blockIdx.x], -1, static_cast<int>(threadIdx.x));
  if (threadIdx.x == 0) blocks_seen[atomicAdd(&blocks_seen[8], 1)] = static_cast<int>(blockIdx.x);
  __syncthreads();
}

TEST_F(StandinBlocks, AReversedRunStartsWithTheLastBlockAndThread) {
  standin::set_reverse_order(true);
  device_buffer<int> slot(4, -1), seen(9, 0);
  vuzodar::launch<first_writer_kf>(4, 50, slot.get(), seen.get());
  standin::set_reverse_order(false);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(slot.read(), std::vector<int>(4, 49));
  EXPECT_EQ(seen.read(), (std::vector<int>{3, 2, 1, 0, 0, 0, 0, 0, 4}));
}

// A kernel that reaches no barrier keeps its plain loop in reverse: at one
// CPU thread the grid's last logical thread runs first, and at every CPU
// thread count each logical thread runs once. A barrier reached there still
// fails the launch.
VUZODAR_KERNEL void ticket_kf(int* counter, int* ticket) {
  const unsigned block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  const unsigned thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  ticket[block * blockDim.x * blockDim.y * blockDim.z + thread] = atomicAdd(counter, 1);
}

VUZODAR_KERNEL void barrier_if_kf(const int* flag, int* out) {
  if (*flag != 0) __syncthreads();
  out[blockIdx.x * blockDim.x + threadIdx.x] = 1;
}

TEST_F(StandinBlocks, AReversedPlainRunWalksTheGridFromItsLastThread) {
  // The tickets depend on the order by design, which the race check reports.
  const bool checked = standin::race_check();
  standin::set_race_check(false);
  const struct {
    dim3 grid, block;
  } shapes[] = {{dim3(7), dim3(33)}, {dim3(3, 2, 2), dim3(4, 3, 2)}, {dim3(300), dim3(256)}};
  for (const auto& shape : shapes) {
    const int n = static_cast<int>(shape.grid.x * shape.grid.y * shape.grid.z * shape.block.x *
                                   shape.block.y * shape.block.z);
    for (int cpu : {1, 0}) {
      standin::set_cpu_threads(cpu);
      device_buffer<int> counter(1, 0), ticket(static_cast<std::size_t>(n), -1);
      vuzodar::launch<ticket_kf>(shape.grid, shape.block, counter.get(), ticket.get());  // learnt plain
      cudaMemset(counter.get(), 0, sizeof(int));
      standin::set_reverse_order(true);
      vuzodar::launch<ticket_kf>(shape.grid, shape.block, counter.get(), ticket.get());
      standin::set_reverse_order(false);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      std::vector<int> got = ticket.read();
      if (cpu == 1) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], n - 1 - i) << i;
      } else {
        std::sort(got.begin(), got.end());
        for (int i = 0; i < n; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i) << i;
      }
    }
  }
  standin::set_cpu_threads(0);
  device_buffer<int> off(1, 0), on(1, 1), out(8 * 64, 0);
  vuzodar::launch<barrier_if_kf>(8, 64, off.get(), out.get());
  standin::set_reverse_order(true);
  const outcome failed = run([&] { vuzodar::launch<barrier_if_kf>(8, 64, on.get(), out.get()); });
  standin::set_reverse_order(false);
  EXPECT_EQ(failed.error, cudaErrorLaunchFailure);
  EXPECT_NE(failed.printed.find("plain loop"), std::string::npos) << failed.printed;
  standin::set_race_check(checked);
}

// The launch the source rewriter makes: a generic lambda calling a template
// kernel, with dynamic shared memory; its refusals name the kernel as
// written.
template <typename T>
VUZODAR_KERNEL void scaled_reverse_kf(const T* in, T scale, T* out) {
  VUZODAR_DYNAMIC_SHARED(T, s);
  s[threadIdx.x] = in[blockIdx.x * blockDim.x + threadIdx.x] * scale;
  __syncthreads();
  out[blockIdx.x * blockDim.x + threadIdx.x] = s[blockDim.x - 1 - threadIdx.x];
}

TEST_F(StandinBlocks, TheRewrittenLaunch) {
  const int blocks = 3, threads = 40;
  std::vector<double> in(blocks * threads);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i);
  device_buffer<double> din(in), dout(in.size(), -1.0);
  const auto call = [](auto&&... a) { scaled_reverse_kf(a...); };
  const auto go = [&](std::size_t shared) {
    return run([&] {
      vuzodar::detail::launch_rewritten("scaled_reverse_kf",
                                        vuzodar::launch_config{dim3(blocks), dim3(threads), shared, 0}, call,
                                        static_cast<const double*>(din.get()), 2.0, dout.get());
    });
  };
  EXPECT_EQ(go(threads * sizeof(double)).error, cudaSuccess);
  const std::vector<double> got = dout.read();
  for (int i = 0; i < blocks * threads; ++i)
    EXPECT_EQ(got[static_cast<std::size_t>(i)], 2.0 * (i / threads * threads + threads - 1 - i % threads))
        << i;
  const outcome refused = go(standin::dynamic_shared_limit(nullptr) + 1);
  EXPECT_EQ(refused.error, cudaErrorInvalidValue);
  EXPECT_NE(refused.printed.find("kernel scaled_reverse_kf"), std::string::npos) << refused.printed;
}

// __activemask() gives the lanes that reach it together: in a branch taken
// by some lanes while the others wait at the barrier, just those lanes.
VUZODAR_KERNEL void active_mask_kf(unsigned* out) {
  unsigned m = 0;
  if (threadIdx.x % 3 == 0) m = __activemask();
  __syncthreads();
  out[threadIdx.x] = m != 0 ? m : __activemask();
}

TEST_F(StandinBlocks, ActiveMaskNamesTheLanesThatArriveTogether) {
  device_buffer<unsigned> d(40, 0u);
  vuzodar::launch<active_mask_kf>(1, 40, d.get());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  // The lanes of each warp that take the branch, and the others.
  const auto lanes = [](int warp, bool in_branch) {
    unsigned m = 0;
    for (int t = 32 * warp; t < 40 && t < 32 * warp + 32; ++t)
      if ((t % 3 == 0) == in_branch) m |= 1u << (t % 32);
    return m;
  };
  const std::vector<unsigned> got = d.read();
  for (int t = 0; t < 40; ++t) EXPECT_EQ(got[static_cast<std::size_t>(t)], lanes(t / 32, t % 3 == 0)) << t;
}

// The fiber stack size: a set size rounds up to whole pages, 0 restores the
// default, and a kernel with a large frame runs on a large enough stack.
VUZODAR_KERNEL void deep_frame_kf(int* out) {
  volatile int frame[6000];
  for (int i = 0; i < 6000; ++i) frame[i] = i;
  __syncthreads();
  out[threadIdx.x] = frame[5999 - static_cast<int>(threadIdx.x)];
}

TEST_F(StandinBlocks, FiberStackSizeSetting) {
  const std::size_t standard = standin::fiber_stack_size();
  EXPECT_GE(standard, std::size_t{16} << 10);
  standin::set_fiber_stack_size(100000);
  EXPECT_GE(standin::fiber_stack_size(), std::size_t{100000});
  EXPECT_EQ(standin::fiber_stack_size() % 4096, 0u);
  device_buffer<int> d(32, 0);
  vuzodar::launch<deep_frame_kf>(1, 32, d.get());
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<int> got = d.read();
  for (int t = 0; t < 32; ++t) EXPECT_EQ(got[static_cast<std::size_t>(t)], 5999 - t);
  standin::set_fiber_stack_size(0);
  EXPECT_EQ(standin::fiber_stack_size(), standard);
}

// The sanitizers catch overflows themselves; Valgrind runs no death tests.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// An overflowing kernel ends the process with a line naming it: its frame
// is larger than the default stack, and its lowest byte lies in the guard.
VUZODAR_KERNEL void overflow_kf(int* out) {
  volatile char frame[70 << 10];
  frame[0] = 1;
  __syncthreads();
  out[0] = frame[0];
}

TEST_F(StandinBlocks, AStackOverflowEndsTheProcessWithALine) {
#if defined(RERIRAZI2_TEST_VALGRIND)
  if (RUNNING_ON_VALGRIND) GTEST_SKIP() << "under Valgrind";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        int* d = nullptr;
        cudaMalloc(&d, sizeof(int));
        vuzodar::launch<overflow_kf>(1, 2, d);
      },
      "overflow_kf overflowed its fiber stack");
}
#endif

}  // namespace
