// Helpers shared by the test files: device checks, captured output, the bits
// of floating-point values, device buffers and the harness that runs the same
// cases on the host and in a kernel.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "rerirazi2/platform.hpp"

namespace rerirazi2_test {

// Why kernels cannot run here, or empty when a device is available.
inline std::string missing_device() {
  int count = 0;
  const cudaError_t err = cudaGetDeviceCount(&count);
  if (err != cudaSuccess) {
    cudaGetLastError();
    return std::string("no CUDA device: ") + cudaGetErrorString(err);
  }
  if (count < 1) return "no CUDA device: the runtime reports 0 devices";
  return {};
}

// The calling thread's current device, or -1 if the runtime cannot say.
inline int current_device() {
  int device = -1;
  cudaGetDevice(&device);
  return device;
}

// Runs f and returns what it printed on standard output: the descriptor is
// pointed at a temporary file for the call, so output written by any layer
// (printf, iostreams, a child's inherited descriptor) is caught.
template <typename F>
std::string capture_stdout(F&& f) {
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  const int saved = sink != nullptr ? dup(fileno(stdout)) : -1;
  if (saved < 0 || dup2(fileno(sink), fileno(stdout)) < 0) {
    ADD_FAILURE() << "cannot redirect standard output";
    if (saved >= 0) close(saved);
    if (sink != nullptr) std::fclose(sink);
    f();
    return {};
  }
  f();
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  std::string out;
  std::rewind(sink);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, sink)) > 0;) out.append(buffer, n);
  std::fclose(sink);
  return out;
}

// What a shell command printed on standard output, and its exit status (-1
// when it could not be started or did not exit normally).
struct command_result {
  std::string out;
  int status;
};

inline command_result run_command(const std::string& command) {
  command_result r{{}, -1};
  std::fflush(stdout);
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// ---- bits of values --------------------------------------------------------

template <typename T, typename U>
T bits_of(const U& value) {
  static_assert(sizeof(T) == sizeof(U), "same size");
  T out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

// The unsigned integer as wide as T, a float or double (or a 4- or 8-byte
// integer, so that typed tests compare every element type alike).
template <typename T>
using bits_t = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;

template <typename T>
bits_t<T> bits(T x) {
  static_assert(std::is_arithmetic<T>::value && (sizeof(T) == 4 || sizeof(T) == 8), "a 4- or 8-byte scalar");
  return bits_of<bits_t<T>>(x);
}

// The same bits, or both NaN (the sign and payload of a NaN are not part of
// any result the library promises).
template <typename T>
bool same_value(T x, T y) {
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  return bits(x) == bits(y);
}

// Distance in units in the last place between two finite values of one type.
template <typename T>
std::int64_t ulps(T a, T b) {
  using S = std::make_signed_t<bits_t<T>>;
  const auto ordered = [](T v) {
    const S s = bits_of<S>(v);
    return s < 0 ? static_cast<std::int64_t>(std::numeric_limits<S>::min()) - s
                 : static_cast<std::int64_t>(s);
  };
  const __int128 d = static_cast<__int128>(ordered(a)) - ordered(b);
  return static_cast<std::int64_t>(d < 0 ? -d : d);
}

// Bit-for-bit equality of two runs of scalars, naming the first that differs.
template <typename T, std::size_t N>
testing::AssertionResult same_bits(const std::array<T, N>& got, const std::array<T, N>& want) {
  for (std::size_t k = 0; k < N; ++k)
    if (bits(got[k]) != bits(want[k]))
      return testing::AssertionFailure() << "flat " << k << ": got " << got[k] << ", want " << want[k];
  return testing::AssertionSuccess();
}

// ---- device memory ---------------------------------------------------------

// A device array owned by a test, filled from the host and read back whole.
template <typename T>
class device_buffer {
 public:
  explicit device_buffer(const std::vector<T>& host) : n_(host.size()) {
    EXPECT_EQ(cudaMalloc(&ptr_, n_ * sizeof(T)), cudaSuccess);
    EXPECT_EQ(cudaMemcpy(ptr_, host.data(), n_ * sizeof(T), cudaMemcpyHostToDevice), cudaSuccess);
  }
  device_buffer(std::size_t n, T value) : device_buffer(std::vector<T>(n, value)) {}
  ~device_buffer() { cudaFree(ptr_); }
  device_buffer(const device_buffer&) = delete;
  device_buffer& operator=(const device_buffer&) = delete;

  T* get() const { return ptr_; }
  std::vector<T> read() const {
    std::vector<T> host(n_);
    EXPECT_EQ(cudaMemcpy(host.data(), ptr_, n_ * sizeof(T), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

 private:
  std::size_t n_;
  T* ptr_ = nullptr;
};

// ---- the same cases on the host and in a kernel ---------------------------
//
// Cases names its types `input` and `output` and has a host and device
// routine `static void run(const input&, output&)` that evaluates one case.
// The host backend runs the same code as the host, so there every result
// agrees bit for bit. A GPU agrees bit for bit on integers, on what the
// library rounds explicitly (the hashes) and on single IEEE operations of
// equal operands (+ - * / and sqrt are correctly rounded on both sides), but
// nvcc fuses a * b + c into one multiply-add by default and the device has
// its own math library: the tolerances for those results are in
// device_math_ulps.hpp.

template <typename Cases>
VUZODAR_KERNEL void run_cases_kf(const typename Cases::input* in, typename Cases::output* out, int n) {
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += S)
    Cases::run(in[i], out[i]);
}

// Evaluates every case of `in` on the host and in a kernel of nblocks blocks
// of nthreads threads (fewer threads than cases make each take several).
template <typename Cases>
void run_on_host_and_device(const std::vector<typename Cases::input>& in,
                            std::vector<typename Cases::output>* host,
                            std::vector<typename Cases::output>* device, int nblocks = 2, int nthreads = 8) {
  using output = typename Cases::output;
  host->assign(in.size(), output{});
  for (std::size_t i = 0; i < in.size(); ++i) Cases::run(in[i], (*host)[i]);

  device_buffer<typename Cases::input> din(in);
  device_buffer<output> dout(in.size(), output{});
  vuzodar::launch(run_cases_kf<Cases>, nblocks, nthreads,
                  static_cast<const typename Cases::input*>(din.get()), dout.get(),
                  static_cast<int>(in.size()));
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  *device = dout.read();
}

}  // namespace rerirazi2_test

// Skips the current test, naming the reason, when no device can run kernels.
#define RERIRAZI2_REQUIRE_DEVICE()                                \
  do {                                                            \
    const std::string reason_ = rerirazi2_test::missing_device(); \
    if (!reason_.empty()) GTEST_SKIP() << reason_;                \
  } while (0)
