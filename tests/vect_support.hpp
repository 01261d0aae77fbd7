// Helpers shared by the tests of the 2D and 4D vector and matrix families.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device_math_ulps.hpp"
#include "test_support.hpp"

namespace rerirazi2_test {

// The scalars an object stores, in flat order, read from its bytes.
template <typename T, typename Obj>
std::array<T, sizeof(Obj) / sizeof(T)> flat(const Obj& object) {
  static_assert(sizeof(Obj) % sizeof(T) == 0, "an object is a whole number of scalars");
  std::array<T, sizeof(Obj) / sizeof(T)> out;
  std::memcpy(out.data(), &object, sizeof object);
  return out;
}

// The budget of a result that only plain arithmetic gives: on a GPU, nvcc
// fuses products into multiply-adds, which may move a result by a few of its
// terms' rounding errors. The kernel inputs are small and mostly exact, so
// these results agree within `contraction` (below) times max(1, |host value|).
constexpr int plain_arithmetic = -1;

// Collects scalar results in host or device code, each with the device-vs-host
// budget in force when it was put (see device_math_ulps.hpp); results beyond
// the capacity are counted but not stored.
struct recorder {
  double* out;
  int* ulps;
  int capacity;
  int count;
  int budget = plain_arithmetic;
  VUZODAR_HOST_DEVICE void put(double x) {
    if (count < capacity) {
      out[count] = x;
      ulps[count] = budget;
    }
    ++count;
  }
};

// Results of one run in a kernel against the same run on the host, in
// precision P: bit for bit on the host backend, which runs the same code; on
// a GPU a result with a budget agrees within it, one of plain arithmetic
// within contraction * max(1, |host value|).
template <typename P>
void expect_device_matches_host(const double* device, const double* host, const int* ulps, int count,
                                double contraction) {
  for (int k = 0; k < count; ++k) {
    if (ulps[k] != plain_arithmetic) {
      EXPECT_TRUE(rerirazi2_test::device_agrees<P>(device[k], host[k], ulps[k])) << "result " << k;
      continue;
    }
#if defined(RERIRAZI2_BACKEND_CUDA)
    if (std::isnan(host[k])) {
      EXPECT_TRUE(std::isnan(device[k])) << "result " << k;
    } else if (std::isinf(host[k])) {
      EXPECT_EQ(device[k], host[k]) << "result " << k;
    } else {
      EXPECT_NEAR(device[k], host[k], contraction * std::fmax(1.0, std::fabs(host[k]))) << "result " << k;
    }
#else
    (void)contraction;
    EXPECT_EQ(rerirazi2_test::bits(device[k]), rerirazi2_test::bits(host[k]))
        << "result " << k << ": " << device[k] << " vs " << host[k];
#endif
  }
}

// The kernel cases of a family. Cases gives the sizes `inputs`,
// `double_outputs` and `float_outputs`, and the static host and device
// routines run_doubles(in, rec) and run_floats(in, rec) that record every
// result of one case; every result is recorded as a double.
template <typename Cases>
struct recorded_cases {
  static constexpr int outputs = Cases::double_outputs + Cases::float_outputs;
  struct input {
    double values[Cases::inputs];
  };
  struct output {
    double values[outputs];
    int ulps[outputs];
    int complete;
  };
  VUZODAR_HOST_DEVICE static void run(const input& in, output& out) {
    recorder doubles_rec{out.values, out.ulps, Cases::double_outputs, 0};
    Cases::run_doubles(in.values, doubles_rec);
    recorder floats_rec{out.values + Cases::double_outputs, out.ulps + Cases::double_outputs,
                        Cases::float_outputs, 0};
    Cases::run_floats(in.values, floats_rec);
    out.complete = doubles_rec.count == Cases::double_outputs && floats_rec.count == Cases::float_outputs;
  }
};

// Runs every case of `in` (Cases::inputs values each) on the host and in a
// kernel of 2 blocks of nthreads threads, and compares the two with the
// host's budgets: results of plain arithmetic within 1e-12 (double) or 1e-5
// (float) times max(1, |host value|) on a GPU.
template <typename Cases>
void expect_kernel_matches_host(int nthreads, const std::vector<double>& in) {
  using cases = recorded_cases<Cases>;
  std::vector<typename cases::input> inputs(in.size() / Cases::inputs);
  for (std::size_t g = 0; g < inputs.size(); ++g)
    std::memcpy(inputs[g].values, in.data() + g * Cases::inputs, sizeof inputs[g].values);
  std::vector<typename cases::output> host, device;
  ASSERT_NO_FATAL_FAILURE(rerirazi2_test::run_on_host_and_device<cases>(inputs, &host, &device, 2, nthreads));
  for (std::size_t g = 0; g < inputs.size(); ++g) {
    SCOPED_TRACE("case " + std::to_string(g));
    ASSERT_EQ(host[g].complete, 1);
    EXPECT_EQ(device[g].complete, 1);
    const typename cases::output &h = host[g], &d = device[g];
    expect_device_matches_host<double>(d.values, h.values, h.ulps, Cases::double_outputs, 1e-12);
    const int f = Cases::double_outputs;
    expect_device_matches_host<float>(d.values + f, h.values + f, h.ulps + f, Cases::float_outputs, 1e-5);
  }
}

}  // namespace rerirazi2_test
