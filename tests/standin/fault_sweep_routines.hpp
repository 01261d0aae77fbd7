// The routines of the fault sweeps, each with its documented result under a
// failed runtime call (tests/standin/test_standin_fault_sweep.cu) and under
// a failed host allocation (tests/standin/host_alloc/test_host_alloc_sweep.cu).
// A routine prepares its arguments, runs, checks what it printed and left,
// and releases what the caller owns.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "array_test_support.hpp"
#include "curarray_record.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcuarray_dops.hpp"
#include "rerirazi2/kivcurarray.hpp"
#include "standin_support.hpp"
#include "test_support.hpp"

namespace standin = vuzodar::standin;
using rerirazi2_test::bits_of;
using rerirazi2_test::capture_stdout;
using rerirazi2_test::device_buffer;
using standin::call;
using vuzodar::cuarray;

namespace {

// The failed call: its kind, its rank among the routine's calls of that
// kind, and the error it returned.
struct fault {
  call kind;
  int nth;
  cudaError_t error;
  bool is(call k, int n) const { return kind == k && nth == n; }
};

[[maybe_unused]] const char* name_of(call kind) {
  switch (kind) {
    case call::malloc: return "an allocation";
    case call::free: return "a release";
    case call::memcpy: return "a copy";
    case call::memset: return "a memset";
    case call::synchronize: return "a synchronisation";
    case call::launch: return "launch";
    case call::get_device: return "cudaGetDevice";
    case call::set_device: return "cudaSetDevice";
    case call::host_alloc: return "a host allocation";
    case call::stream: return "a stream call";
    case call::event: return "an event call";
    case call::attribute: return "an attribute call";
    case call::any: break;
  }
  return "none";
}

// What the stand-in reports for an injected failure of each kind of call.
cudaError_t injected_error(call kind) {
  switch (kind) {
    case call::malloc:
    case call::host_alloc: return cudaErrorMemoryAllocation;
    case call::launch:
    case call::synchronize: return cudaErrorLaunchFailure;
    default: return cudaErrorInvalidValue;
  }
}

std::string text(cudaError_t e) { return cudaGetErrorString(e); }
std::string text(const fault& f) { return text(f.error); }

// A printf format with one %s, filled with an error text.
std::string line(const char* format, const std::string& error) {
  char out[256];
  std::snprintf(out, sizeof out, format, error.c_str());
  return out;
}

using rerirazi2_test::current_device;

// One routine under the sweep. `prepare` builds its arguments, `run` is the
// routine itself (its runtime calls are the ones swept), `check` compares
// what it printed and left with the documentation (f is NULL for the clean
// run), `release` frees what the caller owns afterwards. `stranded` counts
// the blocks no one can release after fault f (by default the block of a
// failed cudaFree), `device_after` the caller's device after it (by default
// unchanged).
struct routine {
  std::string name;
  std::function<void()> prepare;
  std::function<void()> run;
  std::function<void(const fault* f, const std::string& printed)> check;
  std::function<void()> release;
  std::function<int(const fault& f)> stranded = [](const fault& f) { return f.kind == call::free ? 1 : 0; };
  std::function<int(const fault& f, int before)> device_after = [](const fault&, int before) {
    return before;
  };
  // What a failed host allocation in the library's own code (not in the
  // runtime, where it is a failed cudaMalloc) leaves; empty for a routine
  // that makes none.
  std::function<void(const std::string& printed)> host_check;
  // The streams, events and registrations no one can release after fault f.
  std::function<int(const fault& f)> stranded_handles = [](const fault&) { return 0; };
};

// ---- the device arrays -------------------------------------------------------

// The image held in *image: its length and elements.
struct image_contents {
  int length;
  std::vector<float> elements;
};

image_contents read_image(const cuarray<float>* image) {
  cuarray<float> record;
  EXPECT_EQ(cudaMemcpy(&record, image, sizeof record, cudaMemcpyDeviceToHost), cudaSuccess);
  image_contents out{record.length, std::vector<float>(static_cast<std::size_t>(std::max(record.length, 0)))};
  if (record.length > 0) {
    EXPECT_EQ(cudaMemcpy(out.elements.data(), record.data, out.elements.size() * sizeof(float),
                         cudaMemcpyDeviceToHost),
              cudaSuccess);
  }
  record.data = nullptr;  // a device address: not the destructor's to release
  record.length = 0;
  return out;
}

struct cuarray_state {
  cuarray<float> values;  // {1, 2, 3}
  cuarray<float> empty;
  cuarray<float>* image = nullptr;
  int result = 0;
  float sum = 0.0f;
  cuarray_state() {
    values.resize(3);
    for (int i = 0; i < 3; ++i) values.data[i] = static_cast<float>(i + 1);
  }
  void release() { values._device_free(&image); }
};

// A fresh send: two allocations, then the record and the elements copied.
routine send_fresh(cuarray_state& s) {
  routine r;
  r.name = "_device_send_overwrite, no previous image";
  r.prepare = [&s] { s.image = nullptr; };
  r.run = [&s] { s.result = s.values._device_send_overwrite(&s.image); };
  r.check = [&s](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    if (f == nullptr) {
      EXPECT_EQ(s.result, 1);
      const image_contents c = read_image(s.image);
      EXPECT_EQ(c.length, 3);
      EXPECT_EQ(c.elements, (std::vector<float>{1, 2, 3}));
      return;
    }
    const int expected = f->is(call::malloc, 1) ? -1 : f->is(call::malloc, 2) ? -2 : -3;
    EXPECT_EQ(s.result, expected);
    // After a failed element copy the image is complete, its elements undefined.
    EXPECT_EQ(s.image != nullptr, f->is(call::memcpy, 2));
    if (s.image != nullptr) {
      EXPECT_EQ(read_image(s.image).length, 3);
    }
    EXPECT_EQ(cudaGetLastError(), injected_error(f->kind)) << "the failure stays pending";
  };
  r.release = [&s] { s.release(); };
  return r;
}

// A send over an image: the old one is read, its two blocks released, then a
// fresh send.
routine send_again(cuarray_state& s) {
  routine r = send_fresh(s);
  r.name = "_device_send_overwrite, over an image";
  r.prepare = [&s] {
    s.image = nullptr;
    ASSERT_EQ(s.values._device_send_overwrite(&s.image), 1);
  };
  r.check = [&s](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    const bool releasing = f != nullptr && (f->is(call::memcpy, 1) || f->kind == call::free);
    if (f == nullptr || releasing) {
      EXPECT_EQ(s.result, 1);
      EXPECT_EQ(read_image(s.image).elements, (std::vector<float>{1, 2, 3}));
      if (f != nullptr) {
        EXPECT_EQ(cudaGetLastError(), injected_error(f->kind));
      }
      return;
    }
    const int expected = f->is(call::malloc, 1) ? -1 : f->is(call::malloc, 2) ? -2 : -3;
    EXPECT_EQ(s.result, expected);
    EXPECT_EQ(s.image != nullptr, f->is(call::memcpy, 3));
  };
  // An old image that cannot be read keeps its element block unknown.
  r.stranded = [](const fault& f) { return f.kind == call::free || f.is(call::memcpy, 1) ? 1 : 0; };
  return r;
}

routine send_empty(cuarray_state& s) {
  routine r;
  r.name = "_device_send_overwrite, empty record";
  r.prepare = [&s] { s.image = nullptr; };
  r.run = [&s] { s.result = s.empty._device_send_overwrite(&s.image); };
  r.check = [&s](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(s.result, f == nullptr ? 1 : -4);
    EXPECT_EQ(s.image != nullptr, f == nullptr);
    if (s.image != nullptr) {
      EXPECT_EQ(read_image(s.image).length, 0);
    }
  };
  r.release = [&s] { s.empty._device_free(&s.image); };
  return r;
}

routine image_free(cuarray_state& s) {
  routine r;
  r.name = "_device_free";
  r.prepare = [&s] {
    s.image = nullptr;
    ASSERT_EQ(s.values._device_send_overwrite(&s.image), 1);
  };
  r.run = [&s] { s.values._device_free(&s.image); };
  r.check = [&s](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(s.image, nullptr);
    if (f != nullptr) {
      EXPECT_EQ(cudaGetLastError(), injected_error(f->kind));
    }
  };
  r.release = [] {};
  r.stranded = [](const fault& f) { return f.kind == call::free || f.is(call::memcpy, 1) ? 1 : 0; };
  return r;
}

// test_cuarray_sum's lines and sum for the values {1, 2, 3}: the result
// block, the send (two allocations, two copies), the launch and its check,
// the copy of the sum, the image's release (a copy, two releases) and the
// result block's release.
std::string sum_lines(const fault* f, float& sum, float full) {
  const std::string error = "test_cuarray_sum Error: %s\n";
  sum = full;
  if (f == nullptr) return "error: res=1\n";
  const std::string t = text(*f);
  if (f->is(call::malloc, 1)) {
    sum = 0.0f;
    return line(error.c_str(), t);
  }
  struct send_failure {
    fault at;
    int res;
  };
  for (const send_failure s :
       {send_failure{{call::malloc, 2, f->error}, -1}, send_failure{{call::malloc, 3, f->error}, -2},
        send_failure{{call::memcpy, 1, f->error}, -3}, send_failure{{call::memcpy, 2, f->error}, -3}}) {
    if (!f->is(s.at.kind, s.at.nth)) continue;
    // Nothing to sum, or (after the failed element copy) fresh zeros.
    sum = 0.0f;
    return "error: res=" + std::to_string(s.res) + "\n" + line(error.c_str(), t);
  }
  // The result block was never written, or is not trusted after the error.
  if (f->kind == call::launch || f->kind == call::synchronize) sum = 0.0f;
  if (f->kind == call::launch || f->kind == call::synchronize)
    return "error: res=1\n" + line(error.c_str(), t);
  if (f->is(call::memcpy, 3)) sum = 0.0f;  // the sum never came back
  return "error: res=1\n";
}

int sum_stranded(const fault& f) {
  // The image's element block after its read failed, or a refused release.
  return f.kind == call::free || f.is(call::memcpy, 4) ? 1 : 0;
}

routine cuarray_sum(cuarray_state& s) {
  routine r;
  r.name = "test_cuarray_sum";
  r.prepare = [] {};
  r.run = [&s] { s.sum = vuzodar::test_cuarray_sum(&s.values); };
  r.check = [&s](const fault* f, const std::string& printed) {
    float sum = 0.0f;
    EXPECT_EQ(printed, sum_lines(f, sum, 6.0f));
    EXPECT_EQ(s.sum, sum);
  };
  r.release = [] {};
  r.stranded = sum_stranded;
  return r;
}

routine cuarray_selftest() {
  routine r;
  r.name = "test_cuarray";
  r.prepare = [] {};
  r.run = vuzodar::test_cuarray;
  r.check = [](const fault* f, const std::string& printed) {
    float sum = 0.0f;
    const std::string lines = sum_lines(f, sum, 4950.0f);
    char last[64];
    std::snprintf(last, sizeof last, "sum of array: %1.6g\n", static_cast<double>(sum));
    EXPECT_EQ(printed, "q1.length=100\n" + lines + last);
  };
  r.release = [] {};
  r.stranded = sum_stranded;
  r.host_check = [](const std::string& printed) { EXPECT_EQ(printed, "test_cuarray: out of host memory\n"); };
  return r;
}

// ---- the buffer routines -------------------------------------------------------

const char setall_line[] = "kivcu::dbuff_setall error: %s\n";
const char sum_line[] = "kivcu::dbuff_sum error: %s\n";
const char minmax_line[] = "kivcu::dbuff_minmax error: %s\n";

struct buffers {
  static constexpr int N = 1000;
  device_buffer<float> ones{N, 1.0f};
  device_buffer<float> ramp{ramp_values()};  // 2 + i mod 100
  float sum = 0.0f, min = 0.0f, max = 0.0f;
  static std::vector<float> ramp_values() {
    std::vector<float> x(N);
    for (int i = 0; i < N; ++i) x[static_cast<std::size_t>(i)] = static_cast<float>(2 + i % 100);
    return x;
  }
};

// A launch and its check.
routine setall(buffers& b) {
  routine r;
  r.name = "dbuff_setall";
  r.prepare = [&b] { vuzodar::dbuff_setall(b.ones.get(), buffers::N, 1.0f, 4, 32); };
  r.run = [&b] { vuzodar::dbuff_setall(b.ones.get(), buffers::N, 4.0f, 8, 32); };
  r.check = [&b](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, f == nullptr ? "" : line(setall_line, text(*f)));
    // A refused launch leaves the buffer as it was.
    const float expected = f != nullptr && f->kind == call::launch ? 1.0f : 4.0f;
    for (const float v : b.ones.read()) ASSERT_EQ(v, expected);
  };
  r.release = [&b] { vuzodar::dbuff_setall(b.ones.get(), buffers::N, 1.0f, 4, 32); };
  return r;
}

// The partials' allocation and zeroing, the launch and its check, their copy
// and release.
routine sum(buffers& b) {
  routine r;
  r.name = "dbuff_sum";
  r.prepare = [] {};
  r.run = [&b] { b.sum = vuzodar::dbuff_sum(b.ones.get(), buffers::N); };
  r.check = [&b](const fault* f, const std::string& printed) {
    const call k = f == nullptr ? call::any : f->kind;
    const bool zeroing = f != nullptr && f->is(call::memcpy, 1);
    const bool copy_back = f != nullptr && f->is(call::memcpy, 2);
    EXPECT_EQ(printed, k == call::malloc || zeroing || k == call::launch || k == call::synchronize
                           ? line(sum_line, text(*f))
                           : "");
    // No partials, never written, or never copied back give 0.
    EXPECT_EQ(b.sum, k == call::malloc || k == call::launch || k == call::memcpy ? 0.0f : 1000.0f);
    // The copy and the release come after the check: their failures stay pending.
    EXPECT_EQ(cudaGetLastError(), copy_back || k == call::free ? injected_error(k) : cudaSuccess);
  };
  r.release = [] {};
  // The host partials: the routine's line, 0, nothing launched.
  r.host_check = [&b](const std::string& printed) {
    EXPECT_EQ(printed, line(sum_line, text(cudaErrorMemoryAllocation)));
    EXPECT_EQ(b.sum, 0.0f);
  };
  return r;
}

// Two partial arrays (maxima, minima), each allocated and zeroed, the launch
// and its check, two copies and two releases.
routine minmax(buffers& b) {
  routine r;
  r.name = "dbuff_minmax";
  r.prepare = [] {};
  r.run = [&b] { vuzodar::dbuff_minmax(b.ramp.get(), buffers::N, &b.min, &b.max); };
  r.check = [&b](const fault* f, const std::string& printed) {
    const call k = f == nullptr ? call::any : f->kind;
    const bool zeroing = f != nullptr && (f->is(call::memcpy, 1) || f->is(call::memcpy, 2));
    EXPECT_EQ(printed, k == call::malloc || zeroing || k == call::launch || k == call::synchronize
                           ? line(minmax_line, text(*f))
                           : "");
    float min = 2.0f, max = 101.0f;
    if (k == call::malloc || zeroing || k == call::launch)
      min = max = 0.0f;                                      // zeros, or partials never written
    if (f != nullptr && f->is(call::memcpy, 3)) max = 0.0f;  // the maxima stay zero
    if (f != nullptr && f->is(call::memcpy, 4)) min = 0.0f;  // the minima stay zero
    EXPECT_EQ(b.min, min);
    EXPECT_EQ(b.max, max);
  };
  r.release = [] {};
  r.host_check = [&b](const std::string& printed) {
    EXPECT_EQ(printed, line(minmax_line, text(cudaErrorMemoryAllocation)));
    EXPECT_EQ(b.min, 0.0f);
    EXPECT_EQ(b.max, 0.0f);
  };
  return r;
}

namespace fill_size {
constexpr int N = 700, nblocks = 3, nthreads = 64;
}

// The three random fills: the seed table's allocation and copy, the launch,
// the table's release and the check, which reports every one of them.
template <typename Seed>
routine random_fill(const std::string& name, void (*fill)(float*, int, Seed*, int, int),
                    void (*nextseed)(Seed*), float (*draw)(Seed*), const char* error_line) {
  using namespace fill_size;
  struct state {
    device_buffer<float> d{N, -1.0f};
    Seed seed = 0;
  };
  const auto s = std::make_shared<state>();
  const std::vector<Seed> chain = rerirazi2_test::seed_chain<Seed>(4242, nblocks * nthreads, nextseed);
  const std::vector<float> filled = rerirazi2_test::expected_fill(chain, N, draw);
  routine r;
  r.name = name;
  r.prepare = [s] {
    s->seed = 4242;
    ASSERT_EQ(cudaMemcpy(s->d.get(), std::vector<float>(N, -1.0f).data(), N * sizeof(float),
                         cudaMemcpyHostToDevice),
              cudaSuccess);
  };
  r.run = [s, fill] { fill(s->d.get(), N, &s->seed, nblocks, nthreads); };
  r.check = [s, chain, filled, error_line](const fault* f, const std::string& printed) {
    const call k = f == nullptr ? call::any : f->kind;
    EXPECT_EQ(printed, k == call::any ? "" : line(error_line, text(*f)));
    // Without a seed table nothing is drawn and the seed stays.
    EXPECT_EQ(s->seed, k == call::malloc ? Seed(4242) : chain.back());
    const std::vector<float> unchanged(N, -1.0f);
    // A table that never reached the device is not used.
    const bool drawn = k != call::malloc && k != call::memcpy && k != call::launch;
    const std::vector<float>& expected = drawn ? filled : unchanged;
    const std::vector<float> got = s->d.read();
    for (int i = 0; i < N; ++i)
      ASSERT_EQ(bits_of<std::uint32_t>(got[i]), bits_of<std::uint32_t>(expected[i])) << "i=" << i;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  };
  r.release = [] {};
  // The host seed table: the line, the seed and the buffer untouched.
  r.host_check = [s, error_line](const std::string& printed) {
    EXPECT_EQ(printed, line(error_line, text(cudaErrorMemoryAllocation)));
    EXPECT_EQ(s->seed, Seed(4242));
    for (const float v : s->d.read()) ASSERT_EQ(v, -1.0f);
  };
  return r;
}

// ---- a CUDA program of streams, events, pinned and managed memory -------------

// The factor the program's kernel reads, set by a symbol copy.
float program_factor = 0.0f;

VUZODAR_KERNEL void scale_by_factor_kf(float* x, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) x[i] *= program_factor;
}

namespace program_size {
constexpr int rows = 12, cols = 25, n = rows * cols;
constexpr std::size_t bytes = n * sizeof(float);
}  // namespace program_size

// A program written the usual way: pinned input, device and managed
// buffers, registered output, a stream and two timing events; a memset, the
// copies of every form, a symbol, a launch, a wait, a synchronisation, the
// elapsed time and a pointer query; then every release. The first error,
// from any call, is printed once at the end.
void stream_program(std::vector<float>& out) {
  using namespace program_size;
  cudaError_t first = cudaSuccess;
  bool ok = true;
  const auto step = [&](cudaError_t e) {
    if (first == cudaSuccess) first = e;
    ok = first == cudaSuccess;
  };
  float* pinned = nullptr;
  float* d = nullptr;
  float* m = nullptr;
  bool registered = false;
  cudaStream_t s = nullptr;
  cudaEvent_t start = nullptr, stop = nullptr;
  step(cudaMallocHost(&pinned, bytes));
  if (ok) {
    for (int i = 0; i < n; ++i) pinned[i] = static_cast<float>(i);
    step(cudaMalloc(&d, bytes));
  }
  if (ok) step(cudaMallocManaged(&m, bytes));
  if (ok) step(cudaHostRegister(out.data(), bytes, cudaHostRegisterDefault));
  registered = ok;
  if (ok) step(cudaStreamCreateWithFlags(&s, cudaStreamNonBlocking));
  if (ok) step(cudaEventCreate(&start));
  if (ok) step(cudaEventCreate(&stop));
  if (ok) step(cudaMemsetAsync(d, 0, bytes, s));
  if (ok) step(cudaEventRecord(start, s));
  if (ok) step(cudaMemcpyAsync(d, pinned, bytes, cudaMemcpyHostToDevice, s));
  const float three = 3.0f;
  if (ok) step(cudaMemcpyToSymbol(program_factor, &three, sizeof three));
  if (ok) {
    vuzodar::launch(scale_by_factor_kf, 3, 128, d, n);
    step(cudaGetLastError());
  }
  if (ok)
    step(cudaMemcpy2DAsync(m, cols * sizeof(float), d, cols * sizeof(float), cols * sizeof(float), rows,
                           cudaMemcpyDeviceToDevice, s));
  if (ok) step(cudaStreamWaitEvent(s, start, 0));
  if (ok) step(cudaEventRecord(stop, s));
  if (ok) step(cudaStreamSynchronize(s));
  float ms = 0.0f;
  if (ok) step(cudaEventElapsedTime(&ms, start, stop));
  cudaPointerAttributes where{};
  if (ok) step(cudaPointerGetAttributes(&where, m));
  if (ok) step(cudaMemcpy(out.data(), m, bytes, cudaMemcpyDeviceToHost));
  float factor = 0.0f;
  if (ok) step(cudaMemcpyFromSymbol(&factor, program_factor, sizeof factor));
  if (stop != nullptr) step(cudaEventDestroy(stop));
  if (start != nullptr) step(cudaEventDestroy(start));
  if (s != nullptr) step(cudaStreamDestroy(s));
  if (registered) step(cudaHostUnregister(out.data()));
  step(cudaFree(m));
  step(cudaFree(d));
  step(cudaFreeHost(pinned));
  if (first != cudaSuccess) std::printf("program error: %s\n", cudaGetErrorString(first));
}

// Which of the program's calls are its releases: events 6 and 7, stream call
// 3, release 1 (the registration) and releases 2 to 4 (the blocks).
bool in_program_cleanup(const fault& f) {
  return f.is(call::event, 6) || f.is(call::event, 7) || f.is(call::stream, 3) || f.kind == call::free;
}

routine cuda_program() {
  using namespace program_size;
  const auto out = std::make_shared<std::vector<float>>(n);
  routine r;
  r.name = "a CUDA program of streams, events, pinned and managed memory";
  r.prepare = [out] { std::fill(out->begin(), out->end(), -1.0f); };
  r.run = [out] { stream_program(*out); };
  r.check = [out](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, f == nullptr ? "" : line("program error: %s\n", text(*f)));
    // The output is written by the fourth copy; a fault after it leaves it.
    const bool written = f == nullptr || f->is(call::memcpy, 5) || in_program_cleanup(*f);
    for (int i = 0; i < n; ++i)
      ASSERT_EQ((*out)[i], written ? 3.0f * static_cast<float>(i) : -1.0f) << "i=" << i;
    // The program takes a launch's error itself; the others stay pending.
    const bool pending = f != nullptr && f->kind != call::launch;
    EXPECT_EQ(cudaGetLastError(), pending ? f->error : cudaSuccess);
  };
  // The caller owns the output: a registration the program could not end,
  // the caller ends.
  r.release = [out] {
    cudaPointerAttributes a{};
    if (cudaPointerGetAttributes(&a, out->data()) == cudaSuccess && a.type == cudaMemoryTypeHost) {
      EXPECT_EQ(cudaHostUnregister(out->data()), cudaSuccess);
    }
  };
  r.stranded = [](const fault& f) { return f.kind == call::free && f.nth >= 2 ? 1 : 0; };
  r.stranded_handles = [](const fault& f) { return in_program_cleanup(f) && f.kind != call::free ? 1 : 0; };
  return r;
}

// ---- the ragged array ---------------------------------------------------------

using rerirazi2_test::contents_t;
using rerirazi2_test::curarray_record;

const contents_t<int> four = {{1, 2}, {}, {3, 4, 5}, {6}};

// The result the curarray operations give for a failed call of each kind.
int curarray_code(call kind) {
  switch (kind) {
    case call::malloc: return vuzodar::curarray_err_alloc;
    case call::memcpy: return vuzodar::curarray_err_copy;
    case call::free: return vuzodar::curarray_err_free;
    default: return vuzodar::curarray_err_device;
  }
}

struct ragged {
  std::unique_ptr<curarray_record<int>> q;
  int result = 0;
  // A record of `four` with its device side on `device`, the caller then on
  // `caller`.
  void build(int device, int caller) {
    q = std::make_unique<curarray_record<int>>(four);
    ASSERT_EQ(cudaSetDevice(device), cudaSuccess);
    ASSERT_EQ(vuzodar::curarray_device_new(q->get()), vuzodar::curarray_ok);
    ASSERT_EQ(cudaSetDevice(caller), cudaSuccess);
  }
  void release() { q.reset(); }  // deletes the device side, then the host side
};

bool host_only(curarray_record<int>& q) {
  return q->devptr == nullptr && q.device_pointers() == std::vector<int*>(4, nullptr);
}

// Built on the caller's device 1: the lengths, each sub-array's old block
// released (none here) and a new one made and filled, the pointer array and
// the image. A failure releases what was built.
routine device_new_fresh(ragged& g) {
  routine r;
  r.name = "curarray_device_new";
  r.prepare = [&g] {
    g.q = std::make_unique<curarray_record<int>>(four);
    ASSERT_EQ(cudaSetDevice(1), cudaSuccess);
  };
  r.run = [&g] { g.result = vuzodar::curarray_device_new(g.q->get()); };
  r.check = [&g](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g.q->host(), four);
    if (f == nullptr) {
      EXPECT_EQ(g.result, vuzodar::curarray_ok);
      rerirazi2_test::expect_in_step(*g.q);
      return;
    }
    EXPECT_EQ(g.result, curarray_code(f->kind));
    EXPECT_TRUE(host_only(*g.q));
    EXPECT_EQ((*g.q)->device, f->kind == call::get_device ? -1 : 1);
    EXPECT_EQ(cudaGetLastError(), injected_error(f->kind));
  };
  r.release = [&g] { g.release(); };
  r.stranded = [](const fault&) { return 0; };  // its releases are of NULL blocks
  return r;
}

// Built on device 0, rebuilt from device 1: the old side is deleted first on
// its device (which is then restored), and a failed delete ends the call.
routine device_new_again(ragged& g) {
  routine r = device_new_fresh(g);
  r.name = "curarray_device_new, over a device side";
  r.prepare = [&g] { g.build(0, 1); };
  r.check = [&g](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g.q->host(), four);
    if (f == nullptr) {
      EXPECT_EQ(g.result, vuzodar::curarray_ok);
      EXPECT_EQ((*g.q)->device, 1);
      rerirazi2_test::expect_in_step(*g.q);
      return;
    }
    EXPECT_EQ(g.result, curarray_code(f->kind));
    EXPECT_EQ(cudaGetLastError(), injected_error(f->kind));
  };
  // The delete's releases (three blocks, two arrays, the image) are real ones.
  r.stranded = [](const fault& f) { return f.kind == call::free && f.nth <= 6 ? 1 : 0; };
  // When switching back after the delete fails, the caller stays on device 0.
  r.device_after = [](const fault& f, int before) { return f.is(call::set_device, 2) ? 0 : before; };
  return r;
}

// reshape: sub-array 0 grows, 1 gets storage, 2 shrinks, 3 loses its block.
void reshape(curarray_record<int>& q) {
  q->resize_array(0, 4);
  q->resize_array(1, 2);
  q->resize_array(2, 1);
  q->resize_array(3, 0);
}

// On device 1 from device 0: the image and its two arrays read, three blocks
// replaced and one released, every non-empty sub-array copied, the arrays and
// the image written back, the caller's device restored.
routine push(ragged& g) {
  routine r;
  r.name = "curarray_push";
  r.prepare = [&g] {
    g.build(1, 0);
    reshape(*g.q);
  };
  r.run = [&g] { g.result = vuzodar::curarray_push(g.q->get()); };
  r.check = [&g](const fault* f, const std::string& printed) {
    if (f == nullptr) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(g.result, vuzodar::curarray_ok);
      rerirazi2_test::expect_in_step(*g.q);
      return;
    }
    EXPECT_EQ(g.result, curarray_code(f->kind));
    // Restoring the device comes after the check: that failure stays pending.
    if (f->is(call::set_device, 2)) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(cudaGetLastError(), injected_error(f->kind));
    } else {
      EXPECT_EQ(printed, "curarray_push cuda error: :" + text(*f) + "\n");
    }
    // A device side that the lengths, pointers or image could not be
    // written to is released; otherwise the next push puts it in step.
    if (f->is(call::memcpy, 7) || f->is(call::memcpy, 8) || f->is(call::memcpy, 9)) {
      EXPECT_TRUE(host_only(*g.q));
      return;
    }
    EXPECT_NE((*g.q)->devptr, nullptr);
    EXPECT_EQ(vuzodar::curarray_push(g.q->get()), vuzodar::curarray_ok);
    rerirazi2_test::expect_in_step(*g.q);
  };
  r.release = [&g] { g.release(); };
  // Its second release is of the NULL block of sub-array 1.
  r.stranded = [](const fault& f) { return f.kind == call::free && f.nth != 2 ? 1 : 0; };
  r.device_after = [](const fault& f, int before) { return f.is(call::set_device, 2) ? 1 : before; };
  // The scratch copies of the image's arrays: nothing changed, and the next
  // push puts the device side in step.
  r.host_check = [&g](const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g.result, vuzodar::curarray_err_alloc);
    EXPECT_EQ(vuzodar::curarray_push(g.q->get()), vuzodar::curarray_ok);
    rerirazi2_test::expect_in_step(*g.q);
  };
  return r;
}

// On device 1 from device 0, sub-array 0 shortened on the host: the image and
// its two arrays read, sub-array 0 reallocated on the host, the three
// non-empty sub-arrays copied back, the caller's device restored.
routine pull(ragged& g) {
  routine r;
  r.name = "curarray_pull";
  r.prepare = [&g] {
    g.build(1, 0);
    (*g.q)->resize_array(0, 1);
  };
  r.run = [&g] { g.result = vuzodar::curarray_pull(g.q->get()); };
  r.check = [&g](const fault* f, const std::string& printed) {
    if (f == nullptr) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(g.result, vuzodar::curarray_ok);
      EXPECT_EQ(g.q->host(), four);
      return;
    }
    EXPECT_EQ(g.result, curarray_code(f->kind));
    const std::string e = " :" + text(*f) + "\n";
    std::string expected;
    if (f->kind == call::get_device || f->is(call::set_device, 1)) expected = "dbg1" + e;
    if (f->is(call::memcpy, 1)) expected = "dbg2" + e;
    if (f->is(call::memcpy, 2) || f->is(call::memcpy, 3)) expected = "dbg3" + e;
    if (f->is(call::memcpy, 4)) expected = "0 dbg 2" + e;
    if (f->is(call::memcpy, 5)) expected = "2 dbg 3" + e;
    if (f->is(call::memcpy, 6)) expected = "3 dbg 1" + e;
    EXPECT_EQ(printed, expected);  // a failed restore of the device prints nothing
    cudaGetLastError();
    EXPECT_EQ(vuzodar::curarray_pull(g.q->get()), vuzodar::curarray_ok);
    EXPECT_EQ(g.q->host(), four);
    rerirazi2_test::expect_in_step(*g.q);
  };
  r.release = [&g] { g.release(); };
  r.device_after = [](const fault& f, int before) { return f.is(call::set_device, 2) ? 1 : before; };
  // A scratch array or a host sub-array: the code says so, and the next pull
  // makes the host equal to the device.
  r.host_check = [&g](const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g.result, vuzodar::curarray_err_alloc);
    EXPECT_EQ(vuzodar::curarray_pull(g.q->get()), vuzodar::curarray_ok);
    EXPECT_EQ(g.q->host(), four);
  };
  return r;
}

// On device 1 from device 0: the image read, three blocks, the two arrays and
// the image released, the caller's device restored.
routine device_delete(ragged& g) {
  routine r;
  r.name = "curarray_device_delete";
  r.prepare = [&g] { g.build(1, 0); };
  r.run = [&g] { g.result = vuzodar::curarray_device_delete(g.q->get()); };
  r.check = [&g](const fault* f, const std::string& printed) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(g.q->host(), four);
    EXPECT_EQ(g.result, f == nullptr ? vuzodar::curarray_ok : curarray_code(f->kind));
    // Without the switch or the image nothing is released, and a later
    // delete can do it; otherwise the record is host-only.
    const bool kept = f != nullptr &&
                      (f->kind == call::get_device || f->is(call::set_device, 1) || f->kind == call::memcpy);
    EXPECT_EQ(host_only(*g.q), !kept);
    EXPECT_EQ((*g.q)->device, kept ? 1 : -1);
  };
  r.release = [&g] { g.release(); };
  r.device_after = [](const fault& f, int before) { return f.is(call::set_device, 2) ? 1 : before; };
  return r;
}

// The self-test's 100 sub-arrays: the build releases 100 NULL blocks, the
// first push 100 more (the image had none), the second push 100 real ones,
// the final delete 80 blocks, the two arrays and the image. Every runtime
// error is reported by a later check, so a fault adds exactly one line to the
// report: a documented label with the injected error's text. When a push
// fails, the pull after it makes the host equal to the device again, so a
// report line may show the length the device still had: 0 before the first
// push, 5 before the second.
routine curarray_selftest() {
  routine r;
  r.name = "test_kivcurarray1";
  r.prepare = [] { ASSERT_EQ(cudaSetDevice(1), cudaSuccess); };
  r.run = vuzodar::test_kivcurarray1;
  r.check = [](const fault* f, const std::string& printed) {
    const std::string report = rerirazi2_test::selftest_report();
    if (f == nullptr) {
      EXPECT_EQ(printed, report);
      return;
    }
    const std::string t = text(*f);
    const std::regex error_line(
        "(debug error trap 1: |(curarray_push cuda error:|dbg1|dbg2|dbg3|[0-9]+ dbg [0-9]+|"
        "debug: error trap (2|resize2|kf1|pull2|3)) :)" +
        t);
    std::string rest;
    int errors = 0;
    std::size_t from = 0;
    for (std::size_t to; (to = printed.find('\n', from)) != std::string::npos; from = to + 1) {
      const std::string one = printed.substr(from, to - from);
      if (std::regex_match(one, error_line)) {
        ++errors;
      } else {
        rest += one + "\n";
      }
    }
    EXPECT_EQ(errors, 1) << printed;
    if (rest == report) return;
    EXPECT_NE(printed.find("curarray_push cuda error: :"), std::string::npos) << printed;
    std::vector<std::string> lines;
    for (std::size_t from = 0, to; (to = rest.find('\n', from)) != std::string::npos; from = to + 1)
      lines.push_back(rest.substr(from, to - from));
    ASSERT_EQ(lines.size(), 11u) << rest;
    EXPECT_EQ(lines[0], "test_kivcurarray1:");
    const auto shows = [&](std::size_t at, int j, std::vector<int> sizes) {
      for (const int n : sizes)
        if (lines[at] == "array[" + std::to_string(j) + "], size " + std::to_string(n)) return true;
      return false;
    };
    for (int j = 0; j < 5; ++j) {
      EXPECT_TRUE(shows(1 + static_cast<std::size_t>(j), j, {5, 0})) << rest;
      EXPECT_TRUE(shows(6 + static_cast<std::size_t>(j), j, {j, 5, 0})) << rest;
    }
  };
  r.release = [] {};
  // The final delete needs the record's device (the ninth cudaGetDevice and
  // twelfth cudaSetDevice of the run) and its image (the last copy: 3 in the
  // build, 3 + 100 + 3 and 3 + 80 + 3 in the pushes, 3 + 100, 3 + 80 and
  // 3 + 80 in the pulls, then this one). When the runtime refuses either,
  // the delete keeps the device side and the self-test, which owns the
  // record, can no longer release its 83 blocks.
  r.stranded = [](const fault& f) {
    if (f.is(call::get_device, 9) || f.is(call::set_device, 12) ||
        f.is(call::memcpy, 3 + 106 + 86 + 103 + 83 + 83 + 1))
      return 83;
    return f.kind == call::free && f.nth > 200 ? 1 : 0;
  };
  // The record itself ends the test with its line; a sub-array or a scratch
  // array that cannot be allocated leaves that sub-array at an older size.
  r.host_check = [](const std::string& printed) {
    if (printed == "test_kivcurarray1:\ntest_kivcurarray1: out of host memory\n") return;
    std::vector<std::string> lines;
    for (std::size_t from = 0, to; (to = printed.find('\n', from)) != std::string::npos; from = to + 1)
      lines.push_back(printed.substr(from, to - from));
    ASSERT_EQ(lines.size(), 11u) << printed;
    EXPECT_EQ(lines[0], "test_kivcurarray1:");
    for (std::size_t k = 1; k < 11; ++k)
      EXPECT_TRUE(std::regex_match(lines[k], std::regex("array\\[[0-4]\\], size [0-5]"))) << printed;
  };
  return r;
}

// The random-fill self-test on 25,000,000 elements: the device buffer, then
// for each fill its seed table's allocation, copy, launch, check and release,
// and the copy of the buffer to the host; last the buffer's release. The
// test ends at the first step that fails. Its file is put in place only by a
// run in which nothing failed: every fault point leaves the previous file's
// bytes as they were, and no temporary file beside it.
routine random_fill_selftest() {
  static const std::string path = "./test_scripts/test_dbuff_rand_dpr32.bin";
  static const std::string previous = "the bytes of an earlier run";
  static const auto expect_kept = [] {
    // Compared as a verdict, not printed: a replaced file holds 200 MB.
    std::ifstream in(path, std::ios::binary);
    const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(kept == previous) << "a failed run replaced the previous file: it holds " << kept.size()
                                  << " bytes";
  };
  routine r;
  r.name = "test_dbuff_rand_dpr32";
  const auto here = std::make_shared<std::unique_ptr<rerirazi2_test::scratch_directory>>();
  r.prepare = [here] {
    *here = std::make_unique<rerirazi2_test::scratch_directory>();
    ASSERT_TRUE(std::filesystem::create_directory("test_scripts"));
    std::ofstream(path, std::ios::binary) << previous;
  };
  r.run = vuzodar::test_dbuff_rand_dpr32;
  r.check = [](const fault* f, const std::string& printed) {
    // Fill n's seed table is allocation n + 1, copy 2n - 1 and release n;
    // copy 2n brings the buffer back, release 3 is the buffer's.
    const auto in_fill = [&](int n) {
      return f->is(call::malloc, 1 + n) || f->is(call::memcpy, 2 * n - 1) || f->is(call::launch, n) ||
             f->is(call::free, n) || f->is(call::synchronize, n);
    };
    const std::string times = " exec time: T msec\ncopy (5000,5000) to host time: T msec\n";
    std::string expected = "Tests of dbuff_rand_dpr32...\n";
    if (f != nullptr && f->is(call::malloc, 1)) {
      expected += line("Error: Could not allocate the device buffer: %s\n", text(*f));
    } else {
      const char* const fills[] = {"dbuff_rand_dpr32", "dbuff_rand_dpr32n"};
      for (int n = 1; n <= 2; ++n) {
        if (f != nullptr && in_fill(n)) {
          expected += line("kivcu::dbuff_rand_dpr32 error: %s\n", text(*f));
          break;
        }
        if (f != nullptr && f->is(call::memcpy, 2 * n)) {
          expected += line("Error: Could not copy the device buffer to the host: %s\n", text(*f));
          break;
        }
        expected += fills[n - 1] + times;
      }
      if (f != nullptr && f->is(call::free, 3))
        expected += line("Error: Could not release the device buffer: %s\n", text(*f));
    }
    EXPECT_EQ(std::regex_replace(printed, std::regex("[0-9]+\\.[0-9]{3} msec"), "T msec"), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("test_scripts"), {}), 1)
        << "a temporary file is left beside the file";
    if (f == nullptr) {
      EXPECT_EQ(std::filesystem::file_size(path), 2u * (4 + 8 + 100000000));
      return;
    }
    expect_kept();
  };
  r.release = [here] { here->reset(); };
  // The host array, the shape or a seed table: an error line, the test goes
  // on or ends there; a failed run keeps the previous file.
  r.host_check = [](const std::string& printed) {
    EXPECT_EQ(printed.rfind("Tests of dbuff_rand_dpr32...\n", 0), 0u) << printed;
    const bool reported = printed.find(text(cudaErrorMemoryAllocation)) != std::string::npos ||
                          printed.find("Could not allocate") != std::string::npos;
    EXPECT_TRUE(reported) << printed;
    expect_kept();
  };
  return r;
}

// Sweeps every routine but the random-fill self-test with `sweep_one`;
// returns the sum of what it returns (the fault points covered).
template <typename Sweep>
long sweep_every_routine(Sweep sweep_one) {
  long points = 0;
  cuarray_state arrays;
  for (const routine& r : {send_fresh(arrays), send_again(arrays), send_empty(arrays), image_free(arrays),
                           cuarray_sum(arrays), cuarray_selftest()})
    points += sweep_one(r);

  buffers b;
  for (const routine& r : {setall(b), sum(b), minmax(b)}) points += sweep_one(r);
  points += sweep_one(random_fill<std::int32_t>("dbuff_rand_dpr32", vuzodar::dbuff_rand_dpr32,
                                                vuzodar::dpr32_nextseed, vuzodar::dpr32_randf,
                                                "kivcu::dbuff_rand_dpr32 error: %s\n"));
  points += sweep_one(random_fill<std::int32_t>("dbuff_rand_dpr32n", vuzodar::dbuff_rand_dpr32n,
                                                vuzodar::dpr32_nextseed, vuzodar::dpr32_randnf,
                                                "kivcu::dbuff_rand_dpr32 error: %s\n"));
  points += sweep_one(random_fill<std::int64_t>("dbuff_rand_dpr64", vuzodar::dbuff_rand_dpr64,
                                                vuzodar::dpr64_nextseed, vuzodar::dpr64_randf,
                                                "kivcu::dbuff_rand_dpr64 error: %s\n"));
  points += sweep_one(cuda_program());
  ragged g;
  for (const routine& r :
       {device_new_fresh(g), device_new_again(g), push(g), pull(g), device_delete(g), curarray_selftest()})
    points += sweep_one(r);
  return points;
}

}  // namespace
