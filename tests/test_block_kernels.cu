// Kernels that share memory within a block, wait at barriers and use warp
// functions, as CUDA programs write them: on the host backend at 1, 2 and
// all CPU threads, in the cuda build on a GPU (skipped without one). Every
// result is exact (integers, or floats only moved), so both backends agree
// bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "rerirazi2/platform.hpp"
#include "test_support.hpp"

using rerirazi2_test::device_buffer;

// Dynamic shared memory declared at namespace scope, as CUDA programs often
// declare it.
VUZODAR_DYNAMIC_SHARED(int, reversed_at_namespace_scope);

namespace {

// Runs check once per CPU thread count on the host backend (1, 2 and all),
// once on a GPU.
void at_every_cpu_count(const std::function<void(const std::string&)>& check) {
#if defined(RERIRAZI2_BACKEND_CUDA)
  check("device");
#else
  const int all = vuzodar::standin::cpu_threads();
  for (int cpu : {1, 2, all}) {
    vuzodar::standin::set_cpu_threads(cpu);
    check("cpu=" + std::to_string(cpu));
  }
  vuzodar::standin::set_cpu_threads(0);
#endif
}

class BlockKernels : public testing::Test {
 protected:
  void SetUp() override {
    RERIRAZI2_REQUIRE_DEVICE();
    cudaGetLastError();
  }
};

std::vector<int> ramp(int n, int mod) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = (i * 7919) % mod - mod / 3;
  return v;
}

// ---- reductions --------------------------------------------------------------

constexpr int reduce_block = 128;

// The classic tree in shared memory: the sum of each block's elements.
VUZODAR_KERNEL void tree_sum_kf(const int* in, int n, int* out) {
  __shared__ int partial[reduce_block];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  partial[threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  for (unsigned s = blockDim.x / 2; s > 0; s >>= 1) {
    if (threadIdx.x < s) partial[threadIdx.x] += partial[threadIdx.x + s];
    __syncthreads();
  }
  if (threadIdx.x == 0) out[blockIdx.x] = partial[0];
}

// Each warp sums with shuffles, then warp 0 sums the warps' totals.
VUZODAR_KERNEL void shuffle_sum_kf(const int* in, int n, int* out) {
  __shared__ int warp_totals[32];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  int v = i < n ? in[i] : 0;
  for (int d = warpSize / 2; d > 0; d /= 2) v += __shfl_down_sync(0xffffffffu, v, static_cast<unsigned>(d));
  const unsigned lane = threadIdx.x % warpSize, warp = threadIdx.x / warpSize;
  if (lane == 0) warp_totals[warp] = v;
  __syncthreads();
  if (warp == 0) {
    v = lane < blockDim.x / warpSize ? warp_totals[lane] : 0;
    for (int d = warpSize / 2; d > 0; d /= 2) v += __shfl_xor_sync(0xffffffffu, v, d);
    if (lane == 0) out[blockIdx.x] = v;
  }
}

// Threads past the last element return before the first barrier: the
// others still meet at every barrier (compute capability 7.0 and later).
VUZODAR_KERNEL void early_return_sum_kf(const int* in, int n, int* out) {
  __shared__ int partial[reduce_block];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  const int left = n - static_cast<int>(blockIdx.x * blockDim.x);
  const unsigned live = left < static_cast<int>(blockDim.x) ? static_cast<unsigned>(left) : blockDim.x;
  partial[threadIdx.x] = in[i];
  __syncthreads();
  if (threadIdx.x == 0) {
    int s = 0;
    for (unsigned k = 0; k < live; ++k) s += partial[k];
    out[blockIdx.x] = s;
  }
}

std::vector<int> block_sums(const std::vector<int>& in, int block) {
  std::vector<int> sums((in.size() + static_cast<std::size_t>(block) - 1) / static_cast<std::size_t>(block),
                        0);
  for (std::size_t i = 0; i < in.size(); ++i) sums[i / static_cast<std::size_t>(block)] += in[i];
  return sums;
}

TEST_F(BlockKernels, BlockSumsThroughSharedMemoryShufflesAndEarlyReturns) {
  using kernel_t = void (*)(const int*, int, int*);
  struct row {
    const char* what;
    kernel_t kernel;
    int block;
  };
  const row rows[] = {{"tree", tree_sum_kf, reduce_block},
                      {"shuffle", shuffle_sum_kf, 256},
                      {"early return", early_return_sum_kf, reduce_block}};
  for (const row& r : rows) {
    for (int n : {1, 100, 1000, 12345}) {
      const std::vector<int> in = ramp(n, 1001);
      const std::vector<int> want = block_sums(in, r.block);
      at_every_cpu_count([&](const std::string& where) {
        device_buffer<int> din(in), dout(want.size(), -1);
        const int blocks = static_cast<int>(want.size());
        vuzodar::launch(r.kernel, blocks, r.block, static_cast<const int*>(din.get()), n, dout.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess) << r.what << " " << where;
        EXPECT_EQ(dout.read(), want) << r.what << " n=" << n << " " << where;
      });
    }
  }
}

// ---- transpose, scan, histogram --------------------------------------------------

constexpr int tile = 16;

// Reads a tile in rows and writes it in rows of the transpose; the padding
// column keeps a GPU's banks apart.
VUZODAR_KERNEL void transpose_kf(const float* in, int rows, int cols, float* out) {
  __shared__ float t[tile][tile + 1];
  const unsigned x = blockIdx.x * tile + threadIdx.x, y = blockIdx.y * tile + threadIdx.y;
  if (x < static_cast<unsigned>(cols) && y < static_cast<unsigned>(rows))
    t[threadIdx.y][threadIdx.x] = in[y * static_cast<unsigned>(cols) + x];
  __syncthreads();
  const unsigned ox = blockIdx.y * tile + threadIdx.x, oy = blockIdx.x * tile + threadIdx.y;
  if (ox < static_cast<unsigned>(rows) && oy < static_cast<unsigned>(cols))
    out[oy * static_cast<unsigned>(rows) + ox] = t[threadIdx.x][threadIdx.y];
}

TEST_F(BlockKernels, TiledTransposeOfSizesThatAreNoMultipleOfTheTile) {
  struct shape {
    int rows, cols;
  };
  for (const shape s : {shape{37, 53}, shape{16, 16}, shape{1, 70}, shape{45, 3}}) {
    std::vector<float> in(static_cast<std::size_t>(s.rows * s.cols));
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) * 0.5f;
    std::vector<float> want(in.size());
    for (int r = 0; r < s.rows; ++r)
      for (int c = 0; c < s.cols; ++c)
        want[static_cast<std::size_t>(c * s.rows + r)] = in[static_cast<std::size_t>(r * s.cols + c)];
    at_every_cpu_count([&](const std::string& where) {
      device_buffer<float> din(in), dout(in.size(), -1.0f);
      const dim3 grid((s.cols + tile - 1) / tile, (s.rows + tile - 1) / tile), block(tile, tile);
      vuzodar::launch<transpose_kf>(grid, block, static_cast<const float*>(din.get()), s.rows, s.cols,
                                    dout.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_EQ(dout.read(), want) << s.rows << "x" << s.cols << " " << where;
    });
  }
}

constexpr int scan_block = 128;

// Hillis and Steele's inclusive scan of each block, double-buffered.
VUZODAR_KERNEL void block_scan_kf(const int* in, int n, int* out) {
  __shared__ int buf[2][scan_block];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  int from = 0;
  buf[0][threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  for (unsigned d = 1; d < blockDim.x; d *= 2) {
    const int v = buf[from][threadIdx.x];
    buf[1 - from][threadIdx.x] = threadIdx.x >= d ? v + buf[from][threadIdx.x - d] : v;
    from = 1 - from;
    __syncthreads();
  }
  if (i < n) out[i] = buf[from][threadIdx.x];
}

constexpr int bins = 64;

// Each block counts into shared bins, then adds them to the global ones.
VUZODAR_KERNEL void histogram_kf(const int* in, int n, unsigned* out) {
  __shared__ unsigned local[bins];
  for (unsigned b = threadIdx.x; b < bins; b += blockDim.x) local[b] = 0;
  __syncthreads();
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += S)
    atomicAdd(&local[static_cast<unsigned>(in[i]) % bins], 1u);
  __syncthreads();
  for (unsigned b = threadIdx.x; b < bins; b += blockDim.x) atomicAdd(&out[b], local[b]);
}

TEST_F(BlockKernels, InclusiveBlockScanAndSharedHistogram) {
  for (int n : {1, 127, 128, 1000, 20000}) {
    const std::vector<int> in = ramp(n, 97);
    std::vector<int> scan(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) scan[i] = in[i] + (i % scan_block == 0 ? 0 : scan[i - 1]);
    std::vector<unsigned> hist(bins, 0);
    for (int v : in) ++hist[static_cast<unsigned>(v) % bins];
    at_every_cpu_count([&](const std::string& where) {
      device_buffer<int> din(in), dscan(in.size(), -1);
      device_buffer<unsigned> dhist(bins, 0u);
      vuzodar::launch<block_scan_kf>((n + scan_block - 1) / scan_block, scan_block,
                                     static_cast<const int*>(din.get()), n, dscan.get());
      vuzodar::launch<histogram_kf>(7, 96, static_cast<const int*>(din.get()), n, dhist.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_EQ(dscan.read(), scan) << "n=" << n << " " << where;
      EXPECT_EQ(dhist.read(), hist) << "n=" << n << " " << where;
    });
  }
}

// ---- dynamic shared memory ------------------------------------------------------

// Reverses each block's elements through the launch's dynamic shared memory,
// declared at namespace scope or in the kernel.
VUZODAR_KERNEL void reverse_namespace_kf(const int* in, int* out) {
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  reversed_at_namespace_scope[threadIdx.x] = in[i];
  __syncthreads();
  out[i] = reversed_at_namespace_scope[blockDim.x - 1 - threadIdx.x];
}

VUZODAR_KERNEL void reverse_block_scope_kf(const int* in, int* out) {
  VUZODAR_DYNAMIC_SHARED(int, s);
  // Seen as pairs of shorts too, through the cast programs write.
  const short* halves = (const short*)s;
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  s[threadIdx.x] = in[i];
  __syncthreads();
  out[i] = s[blockDim.x - 1 - threadIdx.x] +
           (halves[0] == static_cast<short>(in[blockIdx.x * blockDim.x]) ? 0 : 1);
}

TEST_F(BlockKernels, DynamicSharedMemorySizedByTheLaunch) {
  using kernel_t = void (*)(const int*, int*);
  for (kernel_t k : {kernel_t{reverse_namespace_kf}, kernel_t{reverse_block_scope_kf}}) {
    for (unsigned block : {1u, 33u, 256u}) {
      const int blocks = 9, n = blocks * static_cast<int>(block);
      std::vector<int> in(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) in[static_cast<std::size_t>(i)] = i * 3 + 1;
      std::vector<int> want(in.size());
      for (int i = 0; i < n; ++i) {
        const int b = i / static_cast<int>(block), t = i % static_cast<int>(block);
        want[static_cast<std::size_t>(i)] =
            in[static_cast<std::size_t>(b * static_cast<int>(block) + static_cast<int>(block) - 1 - t)];
      }
      at_every_cpu_count([&](const std::string& where) {
        device_buffer<int> din(in), dout(in.size(), -1);
        vuzodar::launch(k, vuzodar::launch_config{dim3(blocks), dim3(block), block * sizeof(int), 0},
                        static_cast<const int*>(din.get()), dout.get());
        ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        EXPECT_EQ(dout.read(), want) << "block=" << block << " " << where;
      });
    }
  }
}

// ---- predicate barriers and warp functions ------------------------------------------

struct block_votes {
  int count, all, any;
};

// The predicate barriers over a block whose predicate is `i % every == 0`.
VUZODAR_KERNEL void predicate_barriers_kf(int every, block_votes* out) {
  const int p = static_cast<int>(threadIdx.x) % every == 0;
  const int count = __syncthreads_count(p);
  const int all = __syncthreads_and(p);
  const int any = __syncthreads_or(p);
  if (threadIdx.x == 0) out[blockIdx.x] = block_votes{count, all != 0, any != 0};
}

TEST_F(BlockKernels, PredicateBarriersCountAndVote) {
  const int block = 100;
  for (int every : {1, 3, 100, 1000}) {
    const int count = (block + every - 1) / every;
    at_every_cpu_count([&](const std::string& where) {
      device_buffer<block_votes> dout(4, block_votes{-1, -1, -1});
      vuzodar::launch<predicate_barriers_kf>(4, block, every, dout.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      for (const block_votes& v : dout.read()) {
        EXPECT_EQ(v.count, count) << "every=" << every << " " << where;
        EXPECT_EQ(v.all, count == block ? 1 : 0) << "every=" << every << " " << where;
        EXPECT_EQ(v.any, 1) << "every=" << every << " " << where;
      }
    });
  }
}

// What every warp function gives each lane, for one width, with operands
// that tell the lanes apart.
struct lane_results {
  int shfl, up, down, xr;
  unsigned long long shfl_ull;
  double down_double;
  float xor_float;
  unsigned ballot, match;
  int any, all;
};

VUZODAR_KERNEL void warp_functions_kf(int width, int src, unsigned delta, int lane_mask, lane_results* out) {
  const int lane = static_cast<int>(threadIdx.x % warpSize);
  const int v = 100 + static_cast<int>(threadIdx.x);
  lane_results r;
  r.shfl = __shfl_sync(0xffffffffu, v, src, width);
  r.up = __shfl_up_sync(0xffffffffu, v, delta, width);
  r.down = __shfl_down_sync(0xffffffffu, v, delta, width);
  r.xr = __shfl_xor_sync(0xffffffffu, v, lane_mask, width);
  r.shfl_ull = __shfl_sync(0xffffffffu, (1ull << 40) + static_cast<unsigned long long>(v), src, width);
  r.down_double = __shfl_down_sync(0xffffffffu, 0.25 * v, delta, width);
  r.xor_float = __shfl_xor_sync(0xffffffffu, 0.5f * static_cast<float>(v), lane_mask, width);
  r.ballot = __ballot_sync(0xffffffffu, lane % 3 == 0);
  r.match = __match_any_sync(0xffffffffu, lane % 5);
  r.any = __any_sync(0xffffffffu, lane == 7) != 0;
  r.all = __all_sync(0xffffffffu, lane < 31) != 0;
  __syncwarp();
  out[threadIdx.x] = r;
}

TEST_F(BlockKernels, EveryWarpFunctionWithItsWidth) {
  const int threads = 64;
  struct row {
    int width, src;
    unsigned delta;
    int lane_mask;
  };
  const row rows[] = {{32, 5, 1, 1}, {32, 37, 16, 31}, {16, 3, 3, 8}, {8, -1, 7, 12},
                      {4, 2, 2, 5},  {2, 1, 1, 1},     {1, 0, 1, 1}};
  for (const row& r : rows) {
    at_every_cpu_count([&](const std::string& where) {
      device_buffer<lane_results> dout(threads, lane_results{});
      vuzodar::launch<warp_functions_kf>(1, threads, r.width, r.src, r.delta, r.lane_mask, dout.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      const std::vector<lane_results> got = dout.read();
      for (int t = 0; t < threads; ++t) {
        const int lane = t % 32, base = t - lane, w = r.width;
        const int seg = lane & ~(w - 1), seg_end = seg + w - 1;
        const auto value = [&](int l) { return 100 + base + l; };
        const int shfl_src = seg + (r.src & (w - 1));
        const int up_src =
            (lane & (w - 1)) >= static_cast<int>(r.delta) ? lane - static_cast<int>(r.delta) : lane;
        const int down_src =
            (lane & (w - 1)) + static_cast<int>(r.delta) < w ? lane + static_cast<int>(r.delta) : lane;
        const int xor_src = (lane ^ r.lane_mask) <= seg_end ? lane ^ r.lane_mask : lane;
        unsigned ballot = 0, match = 0;
        for (int l = 0; l < 32; ++l) {
          if (l % 3 == 0) ballot |= 1u << l;
          if (l % 5 == lane % 5) match |= 1u << l;
        }
        const lane_results& g = got[static_cast<std::size_t>(t)];
        const std::string at = "width=" + std::to_string(w) + " thread=" + std::to_string(t) + " " + where;
        EXPECT_EQ(g.shfl, value(shfl_src)) << at;
        EXPECT_EQ(g.up, value(up_src)) << at;
        EXPECT_EQ(g.down, value(down_src)) << at;
        EXPECT_EQ(g.xr, value(xor_src)) << at;
        EXPECT_EQ(g.shfl_ull, (1ull << 40) + static_cast<unsigned long long>(value(shfl_src))) << at;
        EXPECT_EQ(g.down_double, 0.25 * value(down_src)) << at;
        EXPECT_EQ(g.xor_float, 0.5f * static_cast<float>(value(xor_src))) << at;
        EXPECT_EQ(g.ballot, ballot) << at;
        EXPECT_EQ(g.match, match) << at;
        EXPECT_EQ(g.any, 1) << at;
        EXPECT_EQ(g.all, 0) << at;
      }
    });
  }
}

// A few lanes of warp 0 scan with shuffles under their own mask while the
// rest of the block goes on to __syncthreads(); then everyone reads the
// lanes' results.
VUZODAR_KERNEL void partial_mask_scan_kf(int lanes, int* out) {
  __shared__ int sums[32];
  const unsigned mask = lanes == 32 ? 0xffffffffu : (1u << lanes) - 1;
  if (threadIdx.x < static_cast<unsigned>(lanes)) {
    int v = static_cast<int>(threadIdx.x) + 1;
    for (unsigned d = 1; d < static_cast<unsigned>(lanes); d *= 2) {
      const int other = __shfl_up_sync(mask, v, d);
      if (threadIdx.x >= d) v += other;
    }
    sums[threadIdx.x] = v;
    const unsigned voters = __ballot_sync(mask, 1);
    if (threadIdx.x == 0) sums[31] = static_cast<int>(voters);
  }
  __syncthreads();
  out[threadIdx.x] = threadIdx.x < static_cast<unsigned>(lanes) ? sums[threadIdx.x] : sums[31];
}

TEST_F(BlockKernels, APartialMaskShufflesWhileTheOthersWaitAtTheBarrier) {
  for (int lanes : {1, 4, 13, 31}) {
    std::vector<int> want(96);
    for (int t = 0; t < 96; ++t)
      want[static_cast<std::size_t>(t)] =
          t < lanes ? (t + 1) * (t + 2) / 2 : static_cast<int>((1u << lanes) - 1);
    at_every_cpu_count([&](const std::string& where) {
      device_buffer<int> dout(96, -1);
      vuzodar::launch<partial_mask_scan_kf>(1, 96, lanes, dout.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      EXPECT_EQ(dout.read(), want) << "lanes=" << lanes << " " << where;
    });
  }
}

}  // namespace
