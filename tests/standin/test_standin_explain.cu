// The stand-in's explanations: each refusal prints one line on standard
// error naming the call, the argument and the reason, beside what the
// library prints on standard output, and RERIRAZI2_QUIET=1 silences them.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/platform.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;

namespace {

class StandinExplain : public rerirazi2_test::StandinTest {};

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char out[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(out, sizeof out, f, args);
  va_end(args);
  return out;
}

bool quiet() {
  const char* v = std::getenv("RERIRAZI2_QUIET");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// Every refusal with its whole line (none when quiet); the wrappers' lines
// on standard output stay as they were.
TEST_F(StandinExplain, EveryRefusalSaysWhy) {
  char* d = nullptr;
  char* big = nullptr;
  char* huge = nullptr;  // 2 MiB aligned and mapped apart: the 64 bytes before it lie in no block
  char* pinned = nullptr;
  float* floats = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 100), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&big, 256), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&huge, std::size_t{2} << 20), cudaSuccess);
  ASSERT_EQ(cudaMallocHost(&pinned, 16), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&floats, 10 * sizeof(float)), cudaSuccess);
  std::vector<char> host(64);
  std::vector<float> host_floats(20);
  char* h = host.data();
  cudaStream_t dead = nullptr;
  cudaEvent_t fresh = nullptr;
  ASSERT_EQ(cudaStreamCreate(&dead), cudaSuccess);
  ASSERT_EQ(cudaStreamDestroy(dead), cudaSuccess);
  ASSERT_EQ(cudaEventCreate(&fresh), cudaSuccess);
  const std::size_t free0 = standin::device_capacity - standin::live_bytes(0);
  void* none = nullptr;
  float ms = 0.0f;
  struct row {
    std::function<void()> refused;
    std::string line;
    std::string printed = "";  // on standard output
  };
  const row rows[] = {
      {[&] { cudaMemcpy(d, h, 101, cudaMemcpyHostToDevice); },
       format("cudaMemcpy: dst %p lies 0 bytes into the device block of 100 bytes at %p: 100 bytes are left, "
              "101 "
              "asked",
              static_cast<void*>(d), static_cast<void*>(d))},
      {[&] { cudaMemcpy(h, d, 4, cudaMemcpyHostToDevice); },
       format("cudaMemcpy: dst %p is host memory, but cudaMemcpyHostToDevice names it device memory",
              static_cast<void*>(h))},
      {[&] { cudaMemcpy(d, d + 50, 4, cudaMemcpyHostToDevice); },
       format(
           "cudaMemcpy: src %p is device memory (the block of 100 bytes at %p), but cudaMemcpyHostToDevice "
           "names it host memory",
           static_cast<void*>(d + 50), static_cast<void*>(d))},
      {[&] { cudaMemcpy(d, nullptr, 4, cudaMemcpyHostToDevice); }, "cudaMemcpy: src is NULL"},
      {[&] { cudaMemcpy(big, huge - 64, 128, cudaMemcpyHostToDevice); },
       format("cudaMemcpy: src %p is host memory, but its 128 bytes run into the device block of 2097152 "
              "bytes at %p",
              static_cast<void*>(huge - 64), static_cast<void*>(huge))},
      {[&] { cudaMemcpy(d, h, 4, static_cast<cudaMemcpyKind>(7)); },
       "cudaMemcpy: kind 7 is not a cudaMemcpyKind"},
      {[&] { cudaMemcpy(pinned, d, 17, cudaMemcpyDeviceToHost); },
       format("cudaMemcpy: dst %p lies 0 bytes into the pinned host block of 16 bytes at %p: 16 bytes are "
              "left, 17 "
              "asked",
              static_cast<void*>(pinned), static_cast<void*>(pinned))},
      {[&] { cudaMemset(h, 0, 4); },
       format("cudaMemset: devPtr %p is host memory, not device memory", static_cast<void*>(h))},
      {[&] { cudaMemset(d + 100, 0, 1); },
       format("cudaMemset: devPtr %p lies past the end of the device block of 100 bytes at %p",
              static_cast<void*>(d + 100), static_cast<void*>(d))},
      {[&] { cudaFree(h); },
       format("cudaFree: %p is no live block (host memory, or released already)", static_cast<void*>(h))},
      {[&] { cudaFree(d + 8); },
       format("cudaFree: %p lies 8 bytes into the device block at %p, not at its start",
              static_cast<void*>(d + 8), static_cast<void*>(d))},
      {[&] { cudaFree(pinned); }, format("cudaFree: %p is a pinned host block, which cudaFreeHost releases",
                                         static_cast<void*>(pinned))},
      {[&] { cudaMalloc(&none, standin::device_capacity + 1); },
       format("cudaMalloc: %zu bytes asked, but device 0 has %zu of its %zu bytes free",
              standin::device_capacity + 1, free0, standin::device_capacity)},
      {[&] { cudaSetDevice(5); }, "cudaSetDevice: device 5 is not one of the 2 devices"},
      {[&] { cudaStreamQuery(dead); },
       format("cudaStreamQuery: stream %p is no live stream (destroyed, or never "
              "created)",
              static_cast<void*>(dead))},
      {[&] { cudaEventElapsedTime(&ms, fresh, fresh); },
       format("cudaEventElapsedTime: start %p was never recorded", static_cast<void*>(fresh))},
      {[&] { cudaHostUnregister(h); },
       format("cudaHostUnregister: %p does not start a registered range", static_cast<void*>(h))},
      {[&] { vuzodar::dbuff_sum(host_floats.data(), 20); },
       format("kivcu::dbuff_sum: buff %p is not device memory (host memory, NULL or a released block)",
              static_cast<void*>(host_floats.data())),
       "kivcu::dbuff_sum error: invalid argument\n"},
      {[&] { vuzodar::dbuff_sum(floats, 20); },
       format("kivcu::dbuff_sum: buff %p has 40 bytes left in its device block, but N = 20 elements need 80",
              static_cast<void*>(floats)),
       "kivcu::dbuff_sum error: invalid argument\n"},
  };
  for (const row& r : rows) {
    std::string printed;
    const std::string explained =
        rerirazi2_test::capture_stderr([&] { printed = rerirazi2_test::capture_stdout(r.refused); });
    EXPECT_EQ(explained, quiet() ? "" : "rerirazi2: " + r.line + "\n");
    EXPECT_EQ(printed, r.printed);
    // The runtime's refusals are its last error; the wrappers take theirs.
    if (r.printed.empty()) {
      EXPECT_NE(cudaGetLastError(), cudaSuccess) << r.line;
    }
  }
  // What succeeds says nothing.
  EXPECT_EQ(rerirazi2_test::capture_stderr([&] { cudaMemcpy(d, h, 64, cudaMemcpyHostToDevice); }), "");
  cudaEventDestroy(fresh);
  cudaFreeHost(pinned);
  cudaFree(floats);
  cudaFree(huge);
  cudaFree(big);
  cudaFree(d);
}

// The same refusals in a process of their own with RERIRAZI2_QUIET=1: not
// one line of the stand-in's.
TEST_F(StandinExplain, QuietSilencesEveryLine) {
  if (quiet()) GTEST_SKIP() << "runs the quiet process itself";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const rerirazi2_test::command_result r = rerirazi2_test::run_command(
      "RERIRAZI2_QUIET=1 '" + self + "' --gtest_filter=StandinExplain.EveryRefusalSaysWhy 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("rerirazi2: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
