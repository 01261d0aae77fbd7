// Cooperative groups in kernels: the block group on 3D blocks, tiles of
// every size with their ranks, shuffles, votes and reductions, tiles of
// tiles, checked at 1, 2 and all CPU threads on the host backend and on a
// GPU in the cuda build.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "rerirazi2/cooperative_groups.hpp"
#include "test_support.hpp"

namespace cg = cooperative_groups;

namespace {

using rerirazi2_test::device_buffer;

std::vector<int> cpu_thread_counts() {
#if defined(RERIRAZI2_BACKEND_CUDA)
  return {0};
#else
  return {1, 2, vuzodar::standin::cpu_threads()};
#endif
}

void use_cpu_threads(int n) {
#if defined(RERIRAZI2_BACKEND_CUDA)
  (void)n;
#else
  vuzodar::standin::set_cpu_threads(n);
#endif
}

class CooperativeGroups : public testing::Test {
 protected:
  void SetUp() override { RERIRAZI2_REQUIRE_DEVICE(); }
  void TearDown() override { use_cpu_threads(0); }
};

// ---- the block -------------------------------------------------------------

struct block_seen {
  unsigned int rank, num_threads, size;
  unsigned int group_index[3], thread_index[3], dim_threads[3], group_dim[3];
  unsigned int mirrored;  // the rank of the thread at the mirror position, through shared memory
};

// Every thread writes its rank to shared memory, the block synchronises
// (through the group, then through cooperative_groups::sync), and each
// reads the rank its mirror thread wrote.
VUZODAR_KERNEL void block_group_kf(block_seen* out) {
  __shared__ unsigned int ranks[1024];
  const cg::thread_block block = cg::this_thread_block();
  const unsigned int r = block.thread_rank(), n = block.num_threads();
  ranks[r] = r;
  block.sync();
  const unsigned int mirrored = ranks[n - 1 - r];
  cg::sync(block);
  ranks[r] = 0;  // written after every thread has read
  block_seen s;
  s.rank = r;
  s.num_threads = n;
  s.size = block.size();
  const dim3 gi = block.group_index(), ti = block.thread_index(), dt = block.dim_threads(),
             gd = block.group_dim();
  s.group_index[0] = gi.x, s.group_index[1] = gi.y, s.group_index[2] = gi.z;
  s.thread_index[0] = ti.x, s.thread_index[1] = ti.y, s.thread_index[2] = ti.z;
  s.dim_threads[0] = dt.x, s.dim_threads[1] = dt.y, s.dim_threads[2] = dt.z;
  s.group_dim[0] = gd.x, s.group_dim[1] = gd.y, s.group_dim[2] = gd.z;
  s.mirrored = mirrored;
  const unsigned int b = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  out[b * n + r] = s;
}

// The block's rank is x fastest, then y, then z, over 3D blocks of every
// shape, and its indices and extents are CUDA's built-in variables.
TEST_F(CooperativeGroups, BlockGroupOnThreeDimensionalBlocks) {
  struct shape {
    dim3 grid, block;
  };
  const shape shapes[] = {{dim3(2, 2, 1), dim3(4, 3, 2)},
                          {dim3(3), dim3(8, 4, 4)},
                          {dim3(1, 2, 2), dim3(5, 1, 3)},
                          {dim3(2), dim3(32, 32)},
                          {dim3(4, 1, 1), dim3(7, 9)}};
  for (const shape& sh : shapes) {
    const unsigned int blocks = sh.grid.x * sh.grid.y * sh.grid.z, n = sh.block.x * sh.block.y * sh.block.z;
    for (int cpu : cpu_thread_counts()) {
      use_cpu_threads(cpu);
      device_buffer<block_seen> out(blocks * n, block_seen{});
      vuzodar::launch<block_group_kf>(sh.grid, sh.block, out.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      const std::vector<block_seen> got = out.read();
      for (unsigned int b = 0; b < blocks; ++b)
        for (unsigned int r = 0; r < n; ++r) {
          const block_seen& s = got[b * n + r];
          const std::string where = "block " + std::to_string(sh.block.x) + "x" + std::to_string(sh.block.y) +
                                    "x" + std::to_string(sh.block.z) + " b=" + std::to_string(b) +
                                    " r=" + std::to_string(r) + " cpu=" + std::to_string(cpu);
          const unsigned int want_t[3] = {r % sh.block.x, r / sh.block.x % sh.block.y,
                                          r / (sh.block.x * sh.block.y)};
          const unsigned int want_b[3] = {b % sh.grid.x, b / sh.grid.x % sh.grid.y,
                                          b / (sh.grid.x * sh.grid.y)};
          const unsigned int dims[3] = {sh.block.x, sh.block.y, sh.block.z};
          ASSERT_EQ(s.rank, r) << where;
          ASSERT_EQ(s.num_threads, n) << where;
          ASSERT_EQ(s.size, n) << where;
          ASSERT_EQ(s.mirrored, n - 1 - r) << where;
          for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(s.thread_index[k], want_t[k]) << where << " k=" << k;
            ASSERT_EQ(s.group_index[k], want_b[k]) << where << " k=" << k;
            ASSERT_EQ(s.dim_threads[k], dims[k]) << where << " k=" << k;
            ASSERT_EQ(s.group_dim[k], dims[k]) << where << " k=" << k;
          }
        }
    }
  }
}

// ---- tiles -----------------------------------------------------------------

// A value larger than any shuffle register, shuffled in words.
struct wide {
  int a;
  short b;
  double c;
};

struct tile_seen {
  int sum, lo, hi;
  double dsum;
  unsigned long long rank, num_threads, size, meta_rank, meta_size;
  unsigned int ballot;
  int any, all;
  int last, up, down, across;
  wide first;
  int bits;  // the XOR of the tile's values, in the tiles of even rank only
};

// The block's 96 threads, whatever the block's shape, are tiles of N in
// rank order; every thread reduces, votes and shuffles within its tile, and
// the tiles of even rank make one reduction more than their neighbours in
// the same warp, which go on meanwhile.
template <unsigned int N>
VUZODAR_KERNEL void tile_kf(const int* values, tile_seen* out) {
  const cg::thread_block block = cg::this_thread_block();
  const cg::thread_block_tile<N> tile = cg::tiled_partition<N>(block);
  const unsigned int g = blockIdx.x * block.num_threads() + block.thread_rank();
  const int v = values[g];
  tile_seen s;
  s.sum = cg::reduce(tile, v, cg::plus<int>());
  s.lo = cg::reduce(tile, v, cg::less<int>());
  s.hi = cg::reduce(tile, v, cg::greater<int>());
  s.dsum = cg::reduce(tile, static_cast<double>(v), cg::plus<double>());
  s.rank = tile.thread_rank();
  s.num_threads = tile.num_threads();
  s.size = tile.size();
  s.meta_rank = tile.meta_group_rank();
  s.meta_size = tile.meta_group_size();
  s.ballot = tile.ballot(v & 1);
  s.any = tile.any(v % 5 == 0);
  s.all = tile.all(v % 3 != 0);
  tile.sync();
  s.last = tile.shfl(v, N - 1);
  s.up = tile.shfl_up(v, 1);
  s.down = tile.shfl_down(v, 1);
  s.across = tile.shfl_xor(v, static_cast<int>(N / 2));
  cg::sync(tile);
  s.first = tile.shfl(wide{v, static_cast<short>(-v), 0.5 * v}, 0);
  s.bits = 0;
  if (tile.meta_group_rank() % 2 == 0) {
    s.bits = cg::reduce(tile, v, cg::bit_xor<int>());
    tile.sync();
  }
  out[g] = s;
}

constexpr int tile_blocks = 7, tile_block_threads = 96;

int value_of(int g) {
  return static_cast<int>((static_cast<unsigned int>(g) * 2654435761u) >> 21) % 2001 - 1000;
}

// What each thread of a tile gets, from the tile's values.
template <unsigned int N>
void expect_tiles(const std::vector<int>& values, const std::vector<tile_seen>& got,
                  const std::string& where) {
  for (int g = 0; g < static_cast<int>(values.size()); ++g) {
    const int r = g % tile_block_threads, rank = r % static_cast<int>(N), base = g - rank;
    const auto at = [&](int k) { return values[static_cast<std::size_t>(base + k)]; };
    int sum = 0, lo = at(0), hi = at(0);
    unsigned int ballot = 0;
    int bits = 0;
    bool any = false, all = true;
    for (int k = 0; k < static_cast<int>(N); ++k) {
      sum += at(k);
      lo = std::min(lo, at(k));
      hi = std::max(hi, at(k));
      if (at(k) & 1) ballot |= 1u << k;
      bits ^= at(k);
      any = any || at(k) % 5 == 0;
      all = all && at(k) % 3 != 0;
    }
    const tile_seen& s = got[static_cast<std::size_t>(g)];
    const std::string w = where + " N=" + std::to_string(N) + " g=" + std::to_string(g);
    ASSERT_EQ(s.sum, sum) << w;
    ASSERT_EQ(s.lo, lo) << w;
    ASSERT_EQ(s.hi, hi) << w;
    ASSERT_EQ(s.dsum, static_cast<double>(sum)) << w;
    ASSERT_EQ(s.rank, static_cast<unsigned long long>(rank)) << w;
    ASSERT_EQ(s.num_threads, N) << w;
    ASSERT_EQ(s.size, N) << w;
    ASSERT_EQ(s.meta_rank, static_cast<unsigned long long>(r / static_cast<int>(N))) << w;
    ASSERT_EQ(s.meta_size, tile_block_threads / N) << w;
    ASSERT_EQ(s.ballot, ballot) << w;
    ASSERT_EQ(s.any != 0, any) << w;
    ASSERT_EQ(s.all != 0, all) << w;
    ASSERT_EQ(s.last, at(static_cast<int>(N) - 1)) << w;
    ASSERT_EQ(s.up, rank > 0 ? at(rank - 1) : at(rank)) << w;
    ASSERT_EQ(s.down, rank + 1 < static_cast<int>(N) ? at(rank + 1) : at(rank)) << w;
    ASSERT_EQ(s.across, at(rank ^ static_cast<int>(N / 2))) << w;
    ASSERT_EQ(s.first.a, at(0)) << w;
    ASSERT_EQ(s.first.b, static_cast<short>(-at(0))) << w;
    ASSERT_EQ(s.first.c, 0.5 * at(0)) << w;
    ASSERT_EQ(s.bits, r / static_cast<int>(N) % 2 == 0 ? bits : 0) << w;
  }
}

template <unsigned int N>
void check_tiles_of() {
  const int n = tile_blocks * tile_block_threads;
  std::vector<int> values(n);
  for (int g = 0; g < n; ++g) values[static_cast<std::size_t>(g)] = value_of(g);
  // One-dimensional blocks, and the same threads as 16 x 6 and 4 x 4 x 6.
  for (const dim3 block : {dim3(tile_block_threads), dim3(16, 6), dim3(4, 4, 6)}) {
    for (int cpu : cpu_thread_counts()) {
      use_cpu_threads(cpu);
      device_buffer<int> din(values);
      device_buffer<tile_seen> out(n, tile_seen{});
      vuzodar::launch<tile_kf<N>>(dim3(tile_blocks), block, static_cast<const int*>(din.get()), out.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      expect_tiles<N>(
          values, out.read(),
          "block " + std::to_string(block.x) + "x" + std::to_string(block.y) + " cpu=" + std::to_string(cpu));
    }
  }
}

TEST_F(CooperativeGroups, TilesOfEverySize) {
  check_tiles_of<1>();
  check_tiles_of<2>();
  check_tiles_of<4>();
  check_tiles_of<8>();
  check_tiles_of<16>();
  check_tiles_of<32>();
}

struct partition_seen {
  unsigned long long rank, meta_rank, meta_size;
  unsigned long long sub_rank, sub_meta_rank, sub_meta_size;
};

// A block whose size is no multiple of the tile still counts its last,
// partial tile; a tile of a tile ranks among its parent's tiles.
VUZODAR_KERNEL void partition_kf(partition_seen* out) {
  const cg::thread_block block = cg::this_thread_block();
  const auto tile = cg::tiled_partition<16>(block);
  const auto sub = cg::tiled_partition<4>(tile);
  const cg::thread_block_tile<4> plain = sub;  // the parent dropped from the type
  out[blockIdx.x * block.num_threads() + block.thread_rank()] = {
      tile.thread_rank(),  tile.meta_group_rank(),  tile.meta_group_size(),
      plain.thread_rank(), plain.meta_group_rank(), plain.meta_group_size()};
}

TEST_F(CooperativeGroups, MetaGroupRanksAndSizes) {
  for (unsigned int threads : {48u, 40u, 16u, 100u}) {
    for (int cpu : cpu_thread_counts()) {
      use_cpu_threads(cpu);
      device_buffer<partition_seen> out(3 * threads, partition_seen{});
      vuzodar::launch<partition_kf>(3, static_cast<int>(threads), out.get());
      ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
      ASSERT_EQ(cudaGetLastError(), cudaSuccess);
      const std::vector<partition_seen> got = out.read();
      for (unsigned int g = 0; g < 3 * threads; ++g) {
        const unsigned int r = g % threads;
        const partition_seen& s = got[g];
        const std::string where =
            std::to_string(threads) + " threads, r=" + std::to_string(r) + " cpu=" + std::to_string(cpu);
        EXPECT_EQ(s.rank, r % 16) << where;
        EXPECT_EQ(s.meta_rank, r / 16) << where;
        EXPECT_EQ(s.meta_size, (threads + 15) / 16) << where;
        EXPECT_EQ(s.sub_rank, r % 4) << where;
        EXPECT_EQ(s.sub_meta_rank, r % 16 / 4) << where;
        EXPECT_EQ(s.sub_meta_size, 4u) << where;
      }
    }
  }
}

}  // namespace
