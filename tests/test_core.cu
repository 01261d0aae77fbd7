// The shared constants, the test driver, the error check, the partition rule
// and the two launch forms.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcugeom.hpp"
#include "rerirazi2/rerirazi2.hpp"
#include "test_support.hpp"

using rerirazi2_test::bits_of;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_buffer;

namespace {

TEST(Constants, BitPatterns) {
  EXPECT_EQ(vuzodar::kivcu_defnblocks, 256);
  EXPECT_EQ(vuzodar::kivcu_defnthreads, 512);
  EXPECT_EQ(vuzodar::kivcu_defcputhreads, 8);
  EXPECT_EQ(bits_of<std::uint64_t>(vuzodar::nan), 0x7FF8000000000000ull);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::fnan), 0x7FC00000u);
  EXPECT_EQ(bits_of<std::uint64_t>(vuzodar::inf), 0x7FF0000000000000ull);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::finf), 0x7F800000u);
  EXPECT_EQ(bits_of<std::uint64_t>(vuzodar::pi), 0x400921FB54442D19ull);
  EXPECT_EQ(bits_of<std::uint32_t>(vuzodar::pif), 0x40490FDBu);
}

TEST(Constants, Values) {
  char text[32];
  std::snprintf(text, sizeof text, "%1.16f", vuzodar::pi);
  EXPECT_STREQ(text, "3.1415926535897936");
  EXPECT_EQ(std::nextafter(3.141592653589793, 4.0), vuzodar::pi);
  EXPECT_EQ(static_cast<float>(3.14159265358979323846), vuzodar::pif);
  EXPECT_NE(vuzodar::nan, vuzodar::nan);
  EXPECT_NE(vuzodar::fnan, vuzodar::fnan);
  EXPECT_GT(vuzodar::inf, 1.7976931348623157e308);
  EXPECT_GT(vuzodar::finf, 3.4028235e38f);
}

TEST(Driver, PrintsTheBannerWhateverItsArguments) {
  for (const char* args : {"", "--help", "a b c", "-1"}) {
    const rerirazi2_test::command_result r =
        rerirazi2_test::run_command(std::string(RERIRAZI2_DRIVER_PATH) + " " + args);
    EXPECT_EQ(r.out, "RERIRAZI2: Cuda Library Tests.\n") << args;
    EXPECT_EQ(r.status, 0) << args;
  }
}

TEST(PartitionRule, Table) {
  struct row {
    int N, B, threads;
  };
  const row rows[] = {
      {101, 10, 3},  {1000, 10, 10}, {2621440, 10, 512}, {2621439, 10, 511}, {2147483647, 10, 512},
      {26, 25, 1},   {2500, 25, 10}, {6553600, 25, 512}, {9, 10, 1},         {0, 10, 1},
      {-500, 10, 1}, {100, 0, 1},
  };
  for (const row& r : rows) EXPECT_EQ(vuzodar::partition_threads(r.N, r.B), r.threads) << r.N << " / " << r.B;
}

TEST(ErrorTrap, NothingPendingPrintsNothing) {
  RERIRAZI2_REQUIRE_DEVICE();
  cudaGetLastError();
  int result = -1;
  EXPECT_EQ(capture_stdout([&] { result = vuzodar::cuda_errortrap("label"); }), "");
  EXPECT_EQ(result, 0);
}

TEST(ErrorTrap, ReportsAndClearsAFailedCopy) {
  RERIRAZI2_REQUIRE_DEVICE();
  cudaGetLastError();
  int host = 7;
  const cudaError_t err = cudaMemcpy(nullptr, &host, sizeof host, cudaMemcpyHostToDevice);
  ASSERT_NE(err, cudaSuccess);
  int result = -1;
  const std::string printed = capture_stdout([&] { result = vuzodar::cuda_errortrap("dbg1"); });
  EXPECT_EQ(printed, std::string("dbg1 :") + cudaGetErrorString(err) + "\n");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(capture_stdout([&] { result = vuzodar::cuda_errortrap("dbg1"); }), "");
  EXPECT_EQ(result, 0);
}

TEST(ErrorTrap, LabelEndingInAColonPrintsTwo) {
  RERIRAZI2_REQUIRE_DEVICE();
  ASSERT_NE(cudaSetDevice(-1), cudaSuccess);
  const std::string printed = capture_stdout([] { vuzodar::cuda_errortrap("curarray_push cuda error:"); });
  EXPECT_EQ(printed.rfind("curarray_push cuda error: :", 0), 0u) << printed;
}

TEST(SyncAndReport, PrintsTheRoutinesLineOnlyOnError) {
  RERIRAZI2_REQUIRE_DEVICE();
  cudaGetLastError();
  EXPECT_EQ(capture_stdout([] { EXPECT_EQ(vuzodar::sync_and_report("x error: %s\n"), 0); }), "");
  const cudaError_t err = cudaMemcpy(nullptr, nullptr, 4, cudaMemcpyDeviceToHost);
  ASSERT_NE(err, cudaSuccess);
  const std::string printed = capture_stdout([] { EXPECT_EQ(vuzodar::sync_and_report("x error: %s\n"), 1); });
  EXPECT_EQ(printed, std::string("x error: ") + cudaGetErrorString(err) + "\n");
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Each element is visited by exactly one thread, so the increments do not race.
VUZODAR_KERNEL void count_visits_kf(int* visits, int N) {
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < N; i += S) visits[i] += 1;
}

VUZODAR_KERNEL void strided_sum_kf(const float* x, int N, float* partials) {
  const int g = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  float acc = 0.0f;
  for (int i = g; i < N; i += S) acc += x[i];
  partials[g] = acc;
}

struct strided_sum_body {
  const float* x;
  float* partials;
  struct state {
    float acc;
  };
  VUZODAR_HOST_DEVICE state start(int) const { return {0.0f}; }
  VUZODAR_HOST_DEVICE void visit(state& s, int i) const { s.acc += x[i]; }
  VUZODAR_HOST_DEVICE void finish(state& s, int g) const { partials[g] = s.acc; }
};

// Values whose sum depends on the order of the additions.
std::vector<float> order_sensitive(int N) {
  std::vector<float> x(N);
  for (int i = 0; i < N; ++i) x[i] = (i % 7 == 0 ? 1.0e4f : 1.0f) / static_cast<float>(i % 13 + 1);
  return x;
}

struct shape {
  int nblocks, nthreads, N;
};
const shape shapes[] = {{1, 1, 1},          {1, 1, 37},         {3, 7, 1000}, {10, 3, 101},
                        {256, 512, 100003}, {25, 512, 3000000}, {40, 64, 10}, {7, 1024, 7168}};

TEST(Launch, GridStrideLoopWritesEveryElementOnce) {
  RERIRAZI2_REQUIRE_DEVICE();
  for (const shape& s : shapes) {
    const device_buffer<int> visits(s.N, 0);
    vuzodar::launch(count_visits_kf, s.nblocks, s.nthreads, visits.get(), s.N);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<int> counts = visits.read();
    for (int i = 0; i < s.N; ++i) ASSERT_EQ(counts[i], 1) << s.nblocks << "x" << s.nthreads << " i=" << i;
  }
}

// Per-thread float sums from both launch forms, against the strided order
// computed on the host.
TEST(Launch, GridStrideBodyMatchesTheStridedKernelBitForBit) {
  RERIRAZI2_REQUIRE_DEVICE();
  for (const shape& s : shapes) {
    const int P = s.nblocks * s.nthreads;
    const std::vector<float> x = order_sensitive(s.N);
    std::vector<float> expected(P, 0.0f);
    for (int g = 0; g < P; ++g)
      for (int i = g; i < s.N; i += P) expected[g] += x[i];

    const device_buffer<float> dx(x), by_kernel(P, -1.0f), by_body(P, -1.0f);
    vuzodar::launch(strided_sum_kf, s.nblocks, s.nthreads, dx.get(), s.N, by_kernel.get());
    vuzodar::launch_grid_stride(strided_sum_body{dx.get(), by_body.get()}, s.nblocks, s.nthreads, s.N);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<float> a = by_kernel.read(), b = by_body.read();
    for (int g = 0; g < P; ++g) {
      ASSERT_EQ(bits_of<std::uint32_t>(a[g]), bits_of<std::uint32_t>(expected[g])) << "kernel g=" << g;
      ASSERT_EQ(bits_of<std::uint32_t>(b[g]), bits_of<std::uint32_t>(expected[g])) << "body g=" << g;
    }
  }
}

TEST(Launch, RefusedSizesRunNothing) {
  RERIRAZI2_REQUIRE_DEVICE();
  const int N = 64;
  const device_buffer<int> visits(N, 0);
  const shape refused[] = {{0, 32, N},
                           {4, 0, N},
                           {1, 1025, N},
                           {-1, 32, N},
                           {4, -8, N},
                           {INT_MAX, INT_MAX, N},
                           {INT_MIN, INT_MIN, N},
                           {INT_MIN, INT_MAX, N}};
  for (const shape& s : refused) {
    vuzodar::launch(count_visits_kf, s.nblocks, s.nthreads, visits.get(), N);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << s.nblocks << "x" << s.nthreads;
    vuzodar::launch_grid_stride(strided_sum_body{nullptr, nullptr}, s.nblocks, s.nthreads, N);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << s.nblocks << "x" << s.nthreads;
  }
  // Grid-stride thread indices are 32-bit: larger grids are refused too.
  vuzodar::launch_grid_stride(strided_sum_body{nullptr, nullptr}, 1 << 22, 1024, N);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  for (int v : visits.read()) EXPECT_EQ(v, 0);
}

}  // namespace
