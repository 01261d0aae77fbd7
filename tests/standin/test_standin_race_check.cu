// The race check: kernels whose result depends on the order of their
// logical threads fail their launch with a report that names the kernel, the
// allocation, the offset and two threads that wrote there; race-free kernels
// pass and keep their result.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::device_buffer;

namespace {

// Every test runs with the check on and leaves it as it found it.
class RaceCheck : public rerirazi2_test::StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    was_on_ = standin::race_check();
    standin::set_race_check(true);
  }
  void TearDown() override {
    standin::set_race_check(was_on_);
    StandinTest::TearDown();
  }

 private:
  bool was_on_ = false;
};

int global_index() { return static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); }

// ---- racy kernels -----------------------------------------------------------

// Every thread stores its own index in the same cell.
VUZODAR_KERNEL void all_write_one_cell_kf(int* cell, int*) { cell[0] = global_index(); }

// Thread 0 raises a flag that the other threads read.
VUZODAR_KERNEL void read_what_thread_zero_writes_kf(int* out, int* flag) {
  const int g = global_index();
  if (g == 0)
    flag[0] = 100;
  else
    out[g] = flag[0];
}

// Each thread writes its own element and its right neighbour's.
VUZODAR_KERNEL void write_the_neighbour_too_kf(int* out, int*) {
  const int g = global_index();
  out[g] = g;
  out[g + 1] = g;
}

// Thread 0 of each block writes a shared variable that the block's other
// threads read with no barrier in between.
VUZODAR_KERNEL void read_shared_without_barrier_kf(int* out, int*) {
  __shared__ int first;
  if (threadIdx.x == 0) first = static_cast<int>(blockIdx.x) + 1;
  out[global_index()] = first;
}

// A tree reduction of in[0..8) in shared memory whose phases lack the
// barrier between them: a thread may add a partial sum that its partner has
// not yet formed.
VUZODAR_KERNEL void reduce_without_phase_barriers_kf(int* out, int* in) {
  __shared__ int partial[8];
  const int t = static_cast<int>(threadIdx.x);
  partial[t] = in[t];
  __syncthreads();
  for (int stride = 4; stride > 0; stride /= 2)
    if (t < stride) partial[t] += partial[t + stride];
  if (t == 0) out[0] = partial[0];
}

// Two-dimensional blocks and grid, every thread writing the same cell.
VUZODAR_KERNEL void all_write_one_cell_2d_kf(int* cell, int*) {
  const unsigned block = blockIdx.x + gridDim.x * blockIdx.y;
  cell[0] = static_cast<int>(block * blockDim.x * blockDim.y + threadIdx.x + blockDim.x * threadIdx.y);
}

struct racy_case {
  const char* what;
  void (*launch)(int* out, int* other);
  const char* kernel;  // as the report names it; NULL: by its address
  int out_elements;
  std::size_t offset;  // the first differing byte of out
  std::string writers;
  std::vector<int> kept;  // out after the launch: the usual order's result
};

const racy_case racy_cases[] = {
    {"write-write on one cell",
     [](int* out, int* o) { vuzodar::launch<all_write_one_cell_kf>(3, 4, out, o); },
     "all_write_one_cell_kf",
     1,
     0,
     "written by block (0,0,0) thread (0,0,0) and block (2,0,0) thread (3,0,0) (the first and the last "
     "writer",
     {11}},
    {"a read of a cell another thread writes",
     [](int* out, int* flag) { vuzodar::launch<read_what_thread_zero_writes_kf>(2, 4, out, flag); },
     "read_what_thread_zero_writes_kf",
     8,
     4,
     "written only by block (0,0,0) thread (1,0,0), from what it read",
     {-7, 100, 100, 100, 100, 100, 100, 100}},
    {"shared memory read without a barrier",
     [](int* out, int* o) { vuzodar::launch<read_shared_without_barrier_kf>(2, 4, out, o); },
     "read_shared_without_barrier_kf",
     8,
     4,
     "written only by block (0,0,0) thread (1,0,0), from what it read",
     {1, 1, 1, 1, 2, 2, 2, 2}},
    {"a missing barrier between the phases of a reduction",
     [](int* out, int* in) { vuzodar::launch<reduce_without_phase_barriers_kf>(1, 8, out, in); },
     "reduce_without_phase_barriers_kf",
     1,
     0,
     "written only by block (0,0,0) thread (0,0,0), from what it read",
     {1 + 5 + 3 + 2}},
    {"overlapping writes of neighbours",
     [](int* out, int* o) { vuzodar::launch<write_the_neighbour_too_kf>(2, 3, out, o); },
     "write_the_neighbour_too_kf",
     7,
     4,
     "written by block (0,0,0) thread (0,0,0) and block (0,0,0) thread (1,0,0)",
     {0, 1, 2, 3, 4, 5, 5}},
    {"write-write in two dimensions",
     [](int* out, int* o) { vuzodar::launch<all_write_one_cell_2d_kf>(dim3(2, 2), dim3(3, 2), out, o); },
     "all_write_one_cell_2d_kf",
     1,
     0,
     "written by block (0,0,0) thread (0,0,0) and block (1,1,0) thread (2,1,0)",
     {23}},
    {"through the kernel's pointer",
     [](int* out, int* o) { vuzodar::launch(all_write_one_cell_kf, 2, 2, out, o); },
     nullptr,
     1,
     0,
     "block (1,0,0) thread (1,0,0)",
     {3}},
    {"a launch made by the source rewriter",
     [](int* out, int* o) {
       vuzodar::detail::launch_rewritten(
           "rewritten_kf", vuzodar::launch_config{dim3(2), dim3(2)},
           [](auto&&... a) { all_write_one_cell_kf(a...); }, out, o);
     },
     "rewritten_kf",
     1,
     0,
     "block (1,0,0) thread (1,0,0)",
     {3}},
};

std::string hex_address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

TEST_F(RaceCheck, CatchesKernelsWhoseResultDependsOnTheOrder) {
  for (const racy_case& c : racy_cases) {
    for (int cpu : {1, standin::cpu_threads()}) {
      SCOPED_TRACE(std::string(c.what) + " cpu=" + std::to_string(cpu));
      standin::set_cpu_threads(cpu);
      device_buffer<int> out(static_cast<std::size_t>(c.out_elements), -7);
      device_buffer<int> other(std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8});
      testing::internal::CaptureStderr();
      c.launch(out.get(), other.get());
      const std::string report = testing::internal::GetCapturedStderr();
      EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
      EXPECT_EQ(report.rfind("rerirazi2 racecheck: ", 0), 0u) << report;
      const std::string kernel =
          c.kernel != nullptr ? c.kernel
                              : "at " + hex_address(reinterpret_cast<const void*>(&all_write_one_cell_kf));
      EXPECT_NE(report.find(kernel + ": the result depends on the order of its threads\n"), std::string::npos)
          << report;
      EXPECT_NE(report.find("in the allocation of " + std::to_string(c.out_elements * sizeof(int)) +
                            " bytes at " + hex_address(out.get())),
                std::string::npos)
          << report;
      EXPECT_NE(report.find("first difference at byte offset " + std::to_string(c.offset) + " "),
                std::string::npos)
          << report;
      EXPECT_NE(report.find(c.writers), std::string::npos) << report;
      EXPECT_EQ(out.read(), c.kept);
    }
  }
}

// The report's figures: how much differs, the two values, where the
// allocation was made.
TEST_F(RaceCheck, ReportsHowMuchDiffersAndBothValues) {
  device_buffer<int> out(7, -7), other(1, 0);
  testing::internal::CaptureStderr();
  vuzodar::launch<write_the_neighbour_too_kf>(2, 3, out.get(), other.get());
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  // Usual order: 0 1 2 3 4 5 5; reverse: 0 0 1 2 3 4 5.
  EXPECT_NE(report.find("5 bytes in 5 elements differ there\n"), std::string::npos) << report;
  EXPECT_NE(report.find(
                "bytes 4..7: 0x00000001 (int 1, float 1.40129846e-45) in the usual order, 0x00000000 (int 0, "
                "float 0) in reverse order"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find(", allocated "), std::string::npos) << report;
}

// ---- race-free kernels --------------------------------------------------------

VUZODAR_KERNEL void scale_own_element_kf(float* x, int n) {
  const int g = global_index();
  if (g < n) x[g] = 2.0f * x[g] + 1.0f;
}

VUZODAR_KERNEL void grid_stride_square_kf(int* x, int n) {
  for (int i = global_index(); i < n; i += static_cast<int>(blockDim.x * gridDim.x)) x[i] = x[i] * x[i];
}

VUZODAR_KERNEL void histogram_kf(const int* in, unsigned int* bins, int n) {
  const int g = global_index();
  if (g < n) atomicAdd(&bins[in[g] % 8], 1u);
}

VUZODAR_KERNEL void float_sum_kf(const float* in, float* sum, int n) {
  const int g = global_index();
  if (g < n) atomicAdd(sum, in[g]);
}

// Block sums in shared memory with a barrier after every phase.
constexpr int sum_block = 64;
VUZODAR_KERNEL void tree_sum_kf(const int* in, int* out) {
  __shared__ int partial[sum_block];
  const int t = static_cast<int>(threadIdx.x);
  partial[t] = in[static_cast<int>(blockIdx.x) * sum_block + t];
  __syncthreads();
  for (int stride = sum_block / 2; stride > 0; stride /= 2) {
    if (t < stride) partial[t] += partial[t + stride];
    __syncthreads();
  }
  if (t == 0) out[blockIdx.x] = partial[0];
}

// Warp sums by shuffles.
VUZODAR_KERNEL void shuffle_sum_kf(const int* in, int* out) {
  int v = in[global_index()];
  for (int d = warpSize / 2; d > 0; d /= 2) v += __shfl_down_sync(0xffffffffu, v, static_cast<unsigned>(d));
  if (threadIdx.x % warpSize == 0) out[global_index() / warpSize] = v;
}

// A grid-stride body that sets every element to its index.
struct iota_body {
  int* out;
  struct state {};
  state start(int) const { return {}; }
  void visit(state&, int i) const { out[i] = i; }
  void finish(state&, int) const {}
};

constexpr int n = 3000;

std::vector<float> harmonic_terms() {
  std::vector<float> v(n);
  for (int k = 0; k < n; ++k) v[k] = 1.0f / static_cast<float>(k + 1);
  return v;
}

// Every race-free kernel passes at every CPU thread count and keeps the
// result of one run from the starting memory (a second run on top of the
// first would show in the elements that read themselves).
TEST_F(RaceCheck, PassesRaceFreeKernels) {
  for (int cpu : {1, 2, standin::cpu_threads()}) {
    SCOPED_TRACE("cpu=" + std::to_string(cpu));
    standin::set_cpu_threads(cpu);
    testing::internal::CaptureStderr();

    std::vector<float> x = harmonic_terms();
    device_buffer<float> dx(x);
    vuzodar::launch<scale_own_element_kf>(12, 256, dx.get(), n);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "disjoint writes";
    for (float& v : x) v = 2.0f * v + 1.0f;
    EXPECT_EQ(dx.read(), x);

    std::vector<int> squares(n);
    for (int k = 0; k < n; ++k) squares[k] = k - n / 2;
    device_buffer<int> ds(squares);
    vuzodar::launch<grid_stride_square_kf>(3, 64, ds.get(), n);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "grid-stride loop";
    for (int& v : squares) v *= v;
    EXPECT_EQ(ds.read(), squares);

    device_buffer<int> di(n, 0);
    vuzodar::launch_grid_stride(iota_body{di.get()}, 4, 32, n);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "grid-stride body";
    EXPECT_EQ(di.read()[n - 1], n - 1);

    std::vector<int> in(n);
    for (int k = 0; k < n; ++k) in[k] = k * 7 + 3;
    device_buffer<int> din(in);
    device_buffer<unsigned int> bins(8, 0u);
    vuzodar::launch<histogram_kf>(12, 256, static_cast<const int*>(din.get()), bins.get(), n);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "integer atomics";
    std::vector<unsigned int> want(8, 0u);
    for (int v : in) ++want[static_cast<std::size_t>(v % 8)];
    EXPECT_EQ(bins.read(), want);

    const int sums = static_cast<int>(in.size()) / sum_block;
    std::vector<int> want_sums(static_cast<std::size_t>(sums), 0);
    for (int k = 0; k < sums * sum_block; ++k) want_sums[static_cast<std::size_t>(k / sum_block)] += in[k];
    device_buffer<int> block_sums(static_cast<std::size_t>(sums), 0);
    vuzodar::launch<tree_sum_kf>(sums, sum_block, static_cast<const int*>(din.get()), block_sums.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "shared memory with barriers";
    EXPECT_EQ(block_sums.read(), want_sums);

    const int warps = sums * sum_block / 32;
    std::vector<int> want_warps(static_cast<std::size_t>(warps), 0);
    for (int k = 0; k < warps * 32; ++k) want_warps[static_cast<std::size_t>(k / 32)] += in[k];
    device_buffer<int> warp_sums(static_cast<std::size_t>(warps), 0);
    vuzodar::launch<shuffle_sum_kf>(sums, sum_block, static_cast<const int*>(din.get()), warp_sums.get());
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "warp shuffles";
    EXPECT_EQ(warp_sums.read(), want_warps);

    const std::vector<float> terms = harmonic_terms();
    device_buffer<float> dt(terms), sum(1, 0.0f);
    vuzodar::launch<float_sum_kf>(12, 256, static_cast<const float*>(dt.get()), sum.get(), n);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "float atomics";

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// The float sum above is not the same in both orders, so it passes only
// because the atomic's address is left out.
TEST_F(RaceCheck, TheFloatSumDependsOnTheOrder) {
  const std::vector<float> terms = harmonic_terms();
  float forward = 0.0f, backward = 0.0f;
  for (int k = 0; k < n; ++k) forward += terms[k];
  for (int k = n; k-- > 0;) backward += terms[k];
  EXPECT_NE(forward, backward);
}

// Off, the check costs nothing and sees nothing: the racy kernel succeeds.
TEST_F(RaceCheck, OffLetsRacyLaunchesThrough) {
  standin::set_race_check(false);
  EXPECT_FALSE(standin::race_check());
  device_buffer<int> out(1, -7), other(1, 0);
  testing::internal::CaptureStderr();
  vuzodar::launch<all_write_one_cell_kf>(3, 4, out.get(), other.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_EQ(out.read(), std::vector<int>{11});
}

// RERIRAZI2_RACECHECK=1 turns it on for a program: this test binary, run
// again for the child test below.
TEST_F(RaceCheck, TheEnvironmentTurnsItOn) {
  const rerirazi2_test::command_result r = rerirazi2_test::run_command(
      "RERIRAZI2_RACECHECK=1 /proc/" + std::to_string(getpid()) +
      "/exe --gtest_also_run_disabled_tests --gtest_filter=RaceCheckChild.DISABLED_RacyLaunch 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("all_write_one_cell_kf: the result depends on the order"), std::string::npos) << r.out;
}

TEST(RaceCheckChild, DISABLED_RacyLaunch) {
  EXPECT_TRUE(standin::race_check());
  device_buffer<int> out(1, -7), other(1, 0);
  vuzodar::launch<all_write_one_cell_kf>(3, 4, out.get(), other.get());
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
}

}  // namespace
