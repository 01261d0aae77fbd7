// CUDA's device built-ins as kernels call them: bit casts, bit functions,
// integer multiplies, fast math, conversions, min/max, __ldg, fences and the
// atomic functions. Every built-in runs inside a kernel launched through
// vuzodar::launch and is compared with its definition in CUDA's
// documentation, written out here on the host; approximate functions are
// held to CUDA's documented error bounds, so the tests hold on a GPU as well.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "test_support.hpp"

namespace {

using rerirazi2_test::bits;
using rerirazi2_test::device_buffer;

// ---- running cases in a kernel ---------------------------------------------

// Case gives `input`, `output` and a device function `output device(const
// input&)`; every input is evaluated by its own logical thread.
template <typename Case>
VUZODAR_KERNEL void each_case_kf(const typename Case::input* in, typename Case::output* out, int n) {
  const int S = static_cast<int>(blockDim.x * gridDim.x);
  for (int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x); i < n; i += S)
    out[i] = Case::device(in[i]);
}

template <typename Case>
std::vector<typename Case::output> in_kernel(const std::vector<typename Case::input>& in) {
  using output = typename Case::output;
  device_buffer<typename Case::input> din(in);
  device_buffer<output> dout(in.size(), output{});
  vuzodar::launch<each_case_kf<Case>>(13, 64, din.get(), dout.get(), static_cast<int>(in.size()));
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  return dout.read();
}

// The CPU thread counts a launch is checked at: 1, 2 and all on the host
// backend; the GPU's own on a device (0: left as it is).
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

class DeviceBuiltins : public testing::Test {
 protected:
  void SetUp() override { RERIRAZI2_REQUIRE_DEVICE(); }
  void TearDown() override { use_cpu_threads(0); }
};

// ---- bit casts -------------------------------------------------------------

struct bit_casts {
  struct input {
    std::uint32_t f;
    std::uint64_t d;
  };
  struct output {
    std::uint32_t as_int, as_uint, int_round_trip, uint_round_trip;
    float value;  // the float itself, stored to memory
    std::uint64_t as_longlong, longlong_round_trip;
    double dvalue;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    output out;
    const float f = __uint_as_float(in.f);
    out.as_int = static_cast<std::uint32_t>(__float_as_int(f));
    out.as_uint = __float_as_uint(f);
    out.int_round_trip = __float_as_uint(__int_as_float(__float_as_int(f)));
    out.uint_round_trip = __float_as_uint(__uint_as_float(__float_as_uint(f)));
    out.value = f;
    const double d = __longlong_as_double(static_cast<long long>(in.d));
    out.as_longlong = static_cast<std::uint64_t>(__double_as_longlong(d));
    out.longlong_round_trip =
        static_cast<std::uint64_t>(__double_as_longlong(__longlong_as_double(__double_as_longlong(d))));
    out.dvalue = d;
    return out;
  }
};

// Signed zeros, infinities, quiet and signalling NaNs with payloads of either
// sign, subnormals and the extremes keep every bit through each cast.
TEST_F(DeviceBuiltins, BitCastsKeepEveryBit) {
  const std::uint32_t floats[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x7F800000u,
                                  0xFF800000u, 0x7FC00000u, 0x7FC00001u, 0xFFC12345u, 0x7F800001u,
                                  0xFFBFFFFFu, 0x00000001u, 0x807FFFFFu, 0x7F7FFFFFu, 0x00800000u};
  const std::uint64_t doubles[] = {0x0ull,
                                   0x8000000000000000ull,
                                   0x3FF0000000000000ull,
                                   0x7FF0000000000000ull,
                                   0xFFF0000000000000ull,
                                   0x7FF8000000000000ull,
                                   0x7FF8000000000001ull,
                                   0xFFF123456789ABCDull,
                                   0x7FF0000000000001ull,
                                   0x0000000000000001ull,
                                   0x800FFFFFFFFFFFFFull,
                                   0x7FEFFFFFFFFFFFFFull,
                                   0x400921FB54442D18ull,
                                   0xC000000000000000ull,
                                   0x0010000000000000ull};
  std::vector<bit_casts::input> in;
  for (std::size_t k = 0; k < std::size(floats); ++k) in.push_back({floats[k], doubles[k]});
  const std::vector<bit_casts::output> got = in_kernel<bit_casts>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const bit_casts::output& o = got[k];
    const std::uint32_t f = in[k].f;
    const std::uint64_t d = in[k].d;
    EXPECT_EQ(o.as_int, f) << std::hex << f;
    EXPECT_EQ(o.as_uint, f) << std::hex << f;
    EXPECT_EQ(o.int_round_trip, f) << std::hex << f;
    EXPECT_EQ(o.uint_round_trip, f) << std::hex << f;
    EXPECT_EQ(bits(o.value), f) << std::hex << f;
    EXPECT_EQ(o.as_longlong, d) << std::hex << d;
    EXPECT_EQ(o.longlong_round_trip, d) << std::hex << d;
    EXPECT_EQ(bits(o.dvalue), d) << std::hex << d;
  }
}

// ---- bit functions ---------------------------------------------------------

struct bit_functions {
  struct input {
    std::uint32_t x;
    std::uint64_t w;
  };
  struct output {
    int popc, clz, ffs;
    std::uint32_t brev;
    int popcll, clzll, ffsll;
    std::uint64_t brevll;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    output out;
    out.popc = __popc(in.x);
    out.clz = __clz(static_cast<int>(in.x));
    out.ffs = __ffs(static_cast<int>(in.x));
    out.brev = __brev(in.x);
    out.popcll = __popcll(in.w);
    out.clzll = __clzll(static_cast<long long>(in.w));
    out.ffsll = __ffsll(static_cast<long long>(in.w));
    out.brevll = __brevll(in.w);
    return out;
  }
};

// The definitions, bit by bit.
template <typename U>
int set_bits(U x) {
  int n = 0;
  for (int b = 0; b < std::numeric_limits<U>::digits; ++b) n += static_cast<int>((x >> b) & 1u);
  return n;
}
template <typename U>
int leading_zeros(U x) {
  const int width = std::numeric_limits<U>::digits;
  int n = 0;
  while (n < width && ((x >> (width - 1 - n)) & 1u) == 0) ++n;
  return n;
}
template <typename U>
int first_set(U x) {
  for (int b = 0; b < std::numeric_limits<U>::digits; ++b)
    if ((x >> b) & 1u) return b + 1;
  return 0;
}
template <typename U>
U reversed(U x) {
  const int width = std::numeric_limits<U>::digits;
  U r = 0;
  for (int b = 0; b < width; ++b)
    if ((x >> b) & 1u) r = static_cast<U>(r | (U{1} << (width - 1 - b)));
  return r;
}

// Every 16-bit pattern, placed in the low, the high and both halves of a
// 32-bit word and in the low, the high and the middle of a 64-bit word
// (with the top bit set in the last), so that every count and position from
// 0 to the full width is met.
TEST_F(DeviceBuiltins, BitFunctionsOnEverySixteenBitPattern) {
  std::vector<bit_functions::input> in;
  for (std::uint32_t v = 0; v <= 0xFFFFu; ++v) {
    const std::uint64_t w = v;
    in.push_back({v, w});
    in.push_back({v << 16, w << 48});
    in.push_back({v | (v << 16), (w << 24) | (1ull << 63)});
  }
  const std::vector<bit_functions::output> got = in_kernel<bit_functions>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const std::uint32_t x = in[k].x;
    const std::uint64_t w = in[k].w;
    const bit_functions::output& o = got[k];
    ASSERT_EQ(o.popc, set_bits(x)) << std::hex << x;
    ASSERT_EQ(o.clz, leading_zeros(x)) << std::hex << x;
    ASSERT_EQ(o.ffs, first_set(x)) << std::hex << x;
    ASSERT_EQ(o.brev, reversed(x)) << std::hex << x;
    ASSERT_EQ(o.popcll, set_bits(w)) << std::hex << w;
    ASSERT_EQ(o.clzll, leading_zeros(w)) << std::hex << w;
    ASSERT_EQ(o.ffsll, first_set(w)) << std::hex << w;
    ASSERT_EQ(o.brevll, reversed(w)) << std::hex << w;
  }
}

// ---- integer multiplies ----------------------------------------------------

struct multiplies {
  struct input {
    std::uint32_t x, y;
    std::uint64_t a, b;
  };
  struct output {
    std::uint32_t mul24, umul24, mulhi, umulhi;
    std::uint64_t mul64hi, umul64hi;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    const int x = static_cast<int>(in.x), y = static_cast<int>(in.y);
    const long long a = static_cast<long long>(in.a), b = static_cast<long long>(in.b);
    output out;
    out.mul24 = static_cast<std::uint32_t>(__mul24(x, y));
    out.umul24 = __umul24(in.x, in.y);
    out.mulhi = static_cast<std::uint32_t>(__mulhi(x, y));
    out.umulhi = __umulhi(in.x, in.y);
    out.mul64hi = static_cast<std::uint64_t>(__mul64hi(a, b));
    out.umul64hi = __umul64hi(in.a, in.b);
    return out;
  }
};

// The low 24 bits of v as a signed value.
std::int64_t signed_24(std::uint32_t v) {
  const std::int64_t low = v & 0xFFFFFFu;
  return low >= 0x800000 ? low - 0x1000000 : low;
}

// The high 64 bits of the 128-bit product, from 32-bit halves.
std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}
// Signed: the unsigned high half less the other operand for each negative
// one (two's complement, modulo 2^64).
std::uint64_t signed_high_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t h = high_product(a, b);
  if (a >> 63) h -= b;
  if (b >> 63) h -= a;
  return h;
}

// Every pair of edge values: the 24-bit and 32-bit limits and their
// neighbours, with garbage in the 8 bits __mul24 ignores.
TEST_F(DeviceBuiltins, MultipliesOnEdgeValues) {
  const std::uint32_t edges32[] = {
      0u,          1u,          0xFFFFFFFFu, 0x7FFFFFu,   0x800000u,   0xFFFFFFu,   0x1000000u, 0xFF7FFFFFu,
      0xAB800000u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0x12345678u, 0xFEDCBA98u, 3u,         0x00FF00FFu};
  const std::uint64_t edges64[] = {0ull,
                                   1ull,
                                   ~0ull,
                                   0x7FFFFFFFFFFFFFFFull,
                                   0x8000000000000000ull,
                                   0x8000000000000001ull,
                                   0xFFFFFFFFull,
                                   0x100000000ull,
                                   0x123456789ABCDEF0ull,
                                   0xFEDCBA9876543210ull,
                                   3ull,
                                   0x00000000FFFFFFFFull};
  // 16 x 16 pairs of 32-bit edges, and with them the 12 x 12 pairs of 64-bit ones.
  constexpr std::size_t n64 = std::size(edges64);
  std::vector<multiplies::input> in;
  for (std::uint32_t x : edges32)
    for (std::uint32_t y : edges32) {
      const std::size_t k = in.size();
      in.push_back({x, y, edges64[k % n64], edges64[k / n64 % n64]});
    }
  const std::vector<multiplies::output> got = in_kernel<multiplies>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const multiplies::input& c = in[k];
    const multiplies::output& o = got[k];
    const std::int64_t sx = static_cast<std::int32_t>(c.x), sy = static_cast<std::int32_t>(c.y);
    const std::string where = std::to_string(c.x) + " * " + std::to_string(c.y);
    EXPECT_EQ(o.mul24, static_cast<std::uint32_t>(signed_24(c.x) * signed_24(c.y))) << where;
    EXPECT_EQ(o.umul24, static_cast<std::uint32_t>((c.x & 0xFFFFFFull) * (c.y & 0xFFFFFFull))) << where;
    EXPECT_EQ(o.mulhi, static_cast<std::uint32_t>(static_cast<std::uint64_t>(sx * sy) >> 32)) << where;
    EXPECT_EQ(o.umulhi, static_cast<std::uint32_t>((std::uint64_t{c.x} * c.y) >> 32)) << where;
    const std::string where64 = std::to_string(c.a) + " * " + std::to_string(c.b);
    EXPECT_EQ(o.mul64hi, signed_high_product(c.a, c.b)) << where64;
    EXPECT_EQ(o.umul64hi, high_product(c.a, c.b)) << where64;
  }
}

// ---- fast math -------------------------------------------------------------

enum class fast_fn {
  fdividef,
  expf,
  exp10f,
  logf,
  log2f,
  log10f,
  sinf,
  cosf,
  sincosf_sin,
  sincosf_cos,
  tanf,
  powf
};

struct fast_math {
  struct input {
    fast_fn fn;
    float x, y;
  };
  struct output {
    float value;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    float s = 0, c = 0;
    switch (in.fn) {
      case fast_fn::fdividef: return {__fdividef(in.x, in.y)};
      case fast_fn::expf: return {__expf(in.x)};
      case fast_fn::exp10f: return {__exp10f(in.x)};
      case fast_fn::logf: return {__logf(in.x)};
      case fast_fn::log2f: return {__log2f(in.x)};
      case fast_fn::log10f: return {__log10f(in.x)};
      case fast_fn::sinf: return {__sinf(in.x)};
      case fast_fn::cosf: return {__cosf(in.x)};
      case fast_fn::sincosf_sin: __sincosf(in.x, &s, &c); return {s};
      case fast_fn::sincosf_cos: __sincosf(in.x, &s, &c); return {c};
      case fast_fn::tanf: return {__tanf(in.x)};
      case fast_fn::powf: return {__powf(in.x, in.y)};
    }
    return {0};
  }
};

// An ulp of float at the magnitude of exact (normal floats; 0 at 0).
double float_ulp(double exact) {
  return exact == 0 ? 0 : std::ldexp(1.0, std::ilogb(static_cast<float>(exact)) - 23);
}

// What CUDA's documentation allows for a result of fn: an absolute error
// where it gives one, else ulps of the exact value.
struct allowance {
  double absolute;  // 0 when the bound is in ulps
  double ulps;
};

double exact_value(const fast_math::input& c) {
  const double x = c.x, y = c.y;
  switch (c.fn) {
    case fast_fn::fdividef: return x / y;
    case fast_fn::expf: return std::exp(x);
    case fast_fn::exp10f: return std::pow(10.0, x);
    case fast_fn::logf: return std::log(x);
    case fast_fn::log2f: return std::log2(x);
    case fast_fn::log10f: return std::log10(x);
    case fast_fn::sinf:
    case fast_fn::sincosf_sin: return std::sin(x);
    case fast_fn::cosf:
    case fast_fn::sincosf_cos: return std::cos(x);
    case fast_fn::tanf: return std::tan(x);
    case fast_fn::powf: return std::pow(x, y);
  }
  return 0;
}

allowance allowed(const fast_math::input& c) {
  const double x = c.x;
  const bool near_one = x >= 0.5 && x <= 2;
  switch (c.fn) {
    case fast_fn::fdividef: return {0, 2};
    case fast_fn::expf: return {0, 2 + std::floor(std::fabs(1.173 * x))};
    case fast_fn::exp10f: return {0, 2 + std::floor(std::fabs(2.97 * x))};
    case fast_fn::logf: return near_one ? allowance{std::exp2(-21.41), 0} : allowance{0, 3};
    case fast_fn::log2f: return near_one ? allowance{std::exp2(-22.0), 0} : allowance{0, 2};
    case fast_fn::log10f: return near_one ? allowance{std::exp2(-24.0), 0} : allowance{0, 3};
    case fast_fn::sinf:
    case fast_fn::sincosf_sin: return {std::exp2(-21.41), 0};
    case fast_fn::cosf:
    case fast_fn::sincosf_cos: return {std::exp2(-21.19), 0};
    case fast_fn::tanf: {
      // __sinf(x) * (1 / __cosf(x)): the sine's and the cosine's absolute
      // errors carried through the quotient, and two roundings.
      const double t = std::tan(x), co = std::fabs(std::cos(x));
      return {(std::exp2(-21.41) + std::fabs(t) * std::exp2(-21.19)) / co + 2 * float_ulp(t), 0};
    }
    case fast_fn::powf: {
      // exp2f(y * __log2f(x)): exp2f's 2 ulps, and __log2f's error (2 ulps,
      // or 2^-22 absolute near 1) and the product's rounding scaled by
      // ln 2 * |y log2 x| into ulps of the result.
      const double t = std::fabs(c.y * std::log2(x));
      const double log_error = near_one ? std::fabs(c.y) * std::exp2(-22.0) : 2.5 * t * std::exp2(-23.0);
      return {0, 2 + std::ceil(std::log(2.0) * (log_error + 0.5 * t * std::exp2(-23.0)) * std::exp2(24.0))};
    }
  }
  return {0, 0};
}

// Each function on a grid over the range where CUDA gives its bound, results
// kept normal (the GPU's fast paths flush subnormals).
TEST_F(DeviceBuiltins, FastMathWithinCudasBounds) {
  std::vector<fast_math::input> in;
  const auto grid = [&](fast_fn fn, double lo, double hi, int steps, float y = 0) {
    for (int k = 0; k <= steps; ++k) in.push_back({fn, static_cast<float>(lo + (hi - lo) * k / steps), y});
  };
  const auto logs = [&](fast_fn fn) {
    for (int e = -120; e <= 120; e += 3) grid(fn, std::ldexp(1.0, e), std::ldexp(1.0, e + 1), 7);
    grid(fn, 0.5, 2, 400);
  };
  const double pi = 3.14159265358979323846;
  grid(fast_fn::expf, -80, 80, 641);
  grid(fast_fn::exp10f, -35, 35, 281);
  logs(fast_fn::logf);
  logs(fast_fn::log2f);
  logs(fast_fn::log10f);
  for (fast_fn fn : {fast_fn::sinf, fast_fn::cosf, fast_fn::sincosf_sin, fast_fn::sincosf_cos})
    grid(fn, -pi, pi, 629);
  grid(fast_fn::tanf, -1, 1, 201);
  for (float y : {-3.5f, -1.0f, 0.5f, 2.0f, 7.25f}) {
    grid(fast_fn::powf, 0.05, 8, 159, y);
    grid(fast_fn::fdividef, -1000, 1000, 77, y);
    grid(fast_fn::fdividef, -1000, 1000, 77, std::ldexp(y, 100));
    grid(fast_fn::fdividef, 1e-3, 1e-2, 13, std::ldexp(y, -100));
  }
  const std::vector<fast_math::output> got = in_kernel<fast_math>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const double exact = exact_value(in[k]), value = got[k].value;
    const allowance a = allowed(in[k]);
    const double bound = a.absolute > 0 ? a.absolute : a.ulps * float_ulp(exact);
    ASSERT_LE(std::fabs(value - exact), bound)
        << "function " << static_cast<int>(in[k].fn) << " at x = " << in[k].x << ", y = " << in[k].y
        << ": got " << value << ", exact " << exact;
  }
}

struct exact_fast_math {
  struct input {
    float x, y;
  };
  struct output {
    float divided, saturated;
  };
  VUZODAR_DEVICE static output device(const input& in) { return {__fdividef(in.x, in.y), __saturatef(in.x)}; }
};

// __fdividef's documented special case, a divisor beyond 2^126 (0 for finite
// x, NaN for infinite x, as the product with a reciprocal flushed to zero),
// and __saturatef, which is exact: [0, 1] kept, clamped to +0 or 1 outside,
// NaN to +0.
TEST_F(DeviceBuiltins, HugeDivisorsAndSaturation) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const float huge = std::ldexp(1.5f, 126);
  struct divide_row {
    float x, y, divided;
  };
  const divide_row divides[] = {{3.0f, huge, 0.0f},        {-2.0f, huge, 0.0f}, {0.5f, -huge, 0.0f},
                                {1e30f, 0x1.fp127f, 0.0f}, {inf, huge, nan},    {-inf, -huge, nan},
                                {nan, 1.0f, nan},          {0.0f, 4.0f, 0.0f}};
  struct saturate_row {
    float x, saturated;
  };
  const saturate_row saturates[] = {
      {-2.0f, 0.0f}, {-inf, 0.0f},          {-1e-30f, 0.0f}, {nan, 0.0f},
      {0.0f, 0.0f},  {1e-30f, 1e-30f},      {0.25f, 0.25f},  {0x1.fffffep-1f, 0x1.fffffep-1f},
      {1.0f, 1.0f},  {0x1.000002p0f, 1.0f}, {3.0f, 1.0f},    {inf, 1.0f}};
  std::vector<exact_fast_math::input> in;
  for (const divide_row& r : divides) in.push_back({r.x, r.y});
  for (const saturate_row& r : saturates) in.push_back({r.x, 1.0f});
  const std::vector<exact_fast_math::output> got = in_kernel<exact_fast_math>(in);
  for (std::size_t k = 0; k < std::size(divides); ++k) {
    const divide_row& r = divides[k];
    const std::string where = "__fdividef(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")";
    if (std::isnan(r.divided))
      EXPECT_TRUE(std::isnan(got[k].divided)) << where;
    else
      EXPECT_EQ(got[k].divided, r.divided) << where;  // zeros of either sign
  }
  for (std::size_t k = 0; k < std::size(saturates); ++k) {
    const float value = got[std::size(divides) + k].saturated;
    EXPECT_EQ(bits(value), bits(saturates[k].saturated))
        << "__saturatef(" << saturates[k].x << ") = " << value;
  }
}

struct reciprocal_roots {
  struct input {
    float f;
    double d;
  };
  struct output {
    float f;
    double d;
  };
  VUZODAR_DEVICE static output device(const input& in) { return {rsqrtf(in.f), rsqrt(in.d)}; }
};

// The error of r as 1/sqrt(x) in ulps of r, from the residual 1 - x r^2
// computed exactly with fused multiply-adds (r = (1 + d)/sqrt(x) gives a
// residual of -2d), for x and r well inside the normal range.
double rsqrt_ulps(double x, double r) {
  const double r2 = r * r, r2_low = std::fma(r, r, -r2);
  const double residual = std::fma(-x, r2, 1.0) - x * r2_low;
  return std::fabs(residual) / 2 * r / std::ldexp(1.0, std::ilogb(r) - 52);
}

// rsqrtf within 2 ulps and rsqrt within 1 ulp over many binades, and their
// special values exactly.
TEST_F(DeviceBuiltins, ReciprocalSquareRoots) {
  std::vector<reciprocal_roots::input> in;
  for (int e = -200; e <= 200; ++e)
    for (int k = 0; k < 16; ++k) {
      const double x = std::ldexp(1.0 + k / 16.0 + k * 1e-9, e);
      in.push_back({static_cast<float>(std::ldexp(1.0 + k / 16.0 + k * 1e-5, e / 2)), x});
    }
  const std::vector<reciprocal_roots::output> got = in_kernel<reciprocal_roots>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const double exact_f = 1.0 / std::sqrt(static_cast<double>(in[k].f));
    ASSERT_LE(std::fabs(got[k].f - exact_f), 2 * float_ulp(exact_f)) << "rsqrtf(" << in[k].f << ")";
    ASSERT_LE(rsqrt_ulps(in[k].d, got[k].d), 1.0) << "rsqrt(" << in[k].d << ") = " << got[k].d;
  }

  // Subnormal doubles: 1/sqrt(2^-1074) = 2^537 and 1/sqrt(2^-1060) = 2^530.
  const std::vector<reciprocal_roots::output> tiny =
      in_kernel<reciprocal_roots>({{1.0f, 0x1p-1074}, {1.0f, 0x1p-1060}});
  EXPECT_LE(std::fabs(tiny[0].d / 0x1p537 - 1), 0x1p-52) << tiny[0].d;
  EXPECT_LE(std::fabs(tiny[1].d / 0x1p530 - 1), 0x1p-52) << tiny[1].d;

  // IEEE's special values, exactly: +-inf at +-0, 0 at +inf, NaN below 0.
  const double dinf = std::numeric_limits<double>::infinity(),
               dnan = std::numeric_limits<double>::quiet_NaN();
  struct special {
    double x, r;
  };
  const special specials[] = {{0.0, dinf},  {-0.0, -dinf}, {dinf, 0.0},
                              {-1.0, dnan}, {-dinf, dnan}, {dnan, dnan}};
  std::vector<reciprocal_roots::input> sin;
  for (const special& s : specials) sin.push_back({static_cast<float>(s.x), s.x});
  const std::vector<reciprocal_roots::output> sgot = in_kernel<reciprocal_roots>(sin);
  for (std::size_t k = 0; k < sin.size(); ++k) {
    const double r = specials[k].r;
    EXPECT_TRUE(rerirazi2_test::same_value(sgot[k].d, r)) << "rsqrt(" << specials[k].x << ") = " << sgot[k].d;
    EXPECT_TRUE(rerirazi2_test::same_value(sgot[k].f, static_cast<float>(r)))
        << "rsqrtf(" << sin[k].f << ") = " << sgot[k].f;
  }
}

// ---- conversions -----------------------------------------------------------

template <typename I>
struct four_ways {
  I rn, rz, rd, ru;
};

struct to_integers {
  struct input {
    float f;
    double d;
  };
  struct output {
    four_ways<int> fi;
    four_ways<unsigned int> fu;
    four_ways<long long> fll;
    four_ways<unsigned long long> full;
    four_ways<int> di;
    four_ways<unsigned int> du;
    four_ways<long long> dll;
    four_ways<unsigned long long> dull;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    const float f = in.f;
    const double d = in.d;
    output o;
    o.fi = {__float2int_rn(f), __float2int_rz(f), __float2int_rd(f), __float2int_ru(f)};
    o.fu = {__float2uint_rn(f), __float2uint_rz(f), __float2uint_rd(f), __float2uint_ru(f)};
    o.fll = {__float2ll_rn(f), __float2ll_rz(f), __float2ll_rd(f), __float2ll_ru(f)};
    o.full = {__float2ull_rn(f), __float2ull_rz(f), __float2ull_rd(f), __float2ull_ru(f)};
    o.di = {__double2int_rn(d), __double2int_rz(d), __double2int_rd(d), __double2int_ru(d)};
    o.du = {__double2uint_rn(d), __double2uint_rz(d), __double2uint_rd(d), __double2uint_ru(d)};
    o.dll = {__double2ll_rn(d), __double2ll_rz(d), __double2ll_rd(d), __double2ll_ru(d)};
    o.dull = {__double2ull_rn(d), __double2ull_rz(d), __double2ull_rd(d), __double2ull_ru(d)};
    return o;
  }
};

// The definition: x rounded to an integer (ties to even for _rn, decided
// from the fraction), then clamped to I's range; NaN gives 0 for a float to
// a 32-bit integer and the top bit alone otherwise.
template <typename I, typename F>
four_ways<I> converted(F x) {
  using U = std::make_unsigned_t<I>;
  constexpr int width = std::numeric_limits<U>::digits;
  if (std::isnan(x)) {
    const I nan_value = sizeof(F) == 8 || width == 64 ? static_cast<I>(U{1} << (width - 1)) : I{0};
    return {nan_value, nan_value, nan_value, nan_value};
  }
  const auto clamp = [](F r) {
    const F beyond = std::ldexp(F{1}, std::numeric_limits<I>::digits);  // 2^31, 2^32, 2^63, 2^64
    if (r < static_cast<F>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (r >= beyond) return std::numeric_limits<I>::max();
    return static_cast<I>(r);
  };
  const F down = std::floor(x), up = std::ceil(x), fraction = x - down;
  const F nearest = fraction < F{0.5}            ? down
                    : fraction > F{0.5}          ? up
                    : std::fmod(down, F{2}) == 0 ? down
                                                 : up;
  return {clamp(nearest), clamp(std::trunc(x)), clamp(down), clamp(up)};
}

template <typename I>
testing::AssertionResult same_four(const four_ways<I>& got, const four_ways<I>& want) {
  if (got.rn == want.rn && got.rz == want.rz && got.rd == want.rd && got.ru == want.ru)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got rn " << got.rn << " rz " << got.rz << " rd " << got.rd << " ru "
                                     << got.ru << ", want " << want.rn << " " << want.rz << " " << want.rd
                                     << " " << want.ru;
}

// Ties and their neighbours, signed zeros, the edges of every integer range
// from both sides, values far outside them, infinities and NaN.
TEST_F(DeviceBuiltins, ConversionsToIntegersRoundAndSaturate) {
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1.5,
                                -1.5,
                                2.5,
                                -2.5,
                                3.5,
                                0.49999999999999994,
                                0.7,
                                -0.7,
                                -1.0,
                                1e-40,
                                8388607.5,
                                -8388608.5,
                                4503599627370495.5,
                                1e20,
                                -1e20,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN()};
  for (double edge : {0x1p31, 0x1p32, 0x1p63, 0x1p64}) {
    for (double v : {edge, -edge}) {
      values.push_back(v);
      values.push_back(std::nextafter(v, 0.0));
      values.push_back(std::nextafter(v, 2 * v));
      values.push_back(static_cast<double>(std::nextafter(static_cast<float>(v), 0.0f)));
      values.push_back(v - 0.5);
      values.push_back(v - 1.5);
      values.push_back(v + 0.5);
    }
  }
  std::vector<to_integers::input> in;
  for (double v : values) in.push_back({static_cast<float>(v), v});
  const std::vector<to_integers::output> got = in_kernel<to_integers>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const float f = in[k].f;
    const double d = in[k].d;
    const to_integers::output& o = got[k];
    const std::string wf = "float " + std::to_string(f), wd = "double " + std::to_string(d);
    EXPECT_TRUE(same_four(o.fi, converted<int>(f))) << wf << " to int";
    EXPECT_TRUE(same_four(o.fu, converted<unsigned int>(f))) << wf << " to unsigned int";
    EXPECT_TRUE(same_four(o.fll, converted<long long>(f))) << wf << " to long long";
    EXPECT_TRUE(same_four(o.full, converted<unsigned long long>(f))) << wf << " to unsigned long long";
    EXPECT_TRUE(same_four(o.di, converted<int>(d))) << wd << " to int";
    EXPECT_TRUE(same_four(o.du, converted<unsigned int>(d))) << wd << " to unsigned int";
    EXPECT_TRUE(same_four(o.dll, converted<long long>(d))) << wd << " to long long";
    EXPECT_TRUE(same_four(o.dull, converted<unsigned long long>(d))) << wd << " to unsigned long long";
  }
  // Anchors, written out: ties to even, saturation, and NaN.
  EXPECT_TRUE(same_four(got[6].fi, four_ways<int>{2, 2, 2, 3}));                           // 2.5
  EXPECT_TRUE(same_four(got[7].fi, four_ways<int>{-2, -2, -3, -2}));                       // -2.5
  EXPECT_TRUE(same_four(got[11].fu, four_ways<unsigned int>{0, 0, 0, 0}));                 // -0.7
  EXPECT_TRUE(same_four(got[17].fi, four_ways<int>{INT_MAX, INT_MAX, INT_MAX, INT_MAX}));  // 1e20
  EXPECT_TRUE(same_four(got[23].fi, four_ways<int>{0, 0, 0, 0}));                          // NaN
  EXPECT_TRUE(same_four(got[23].di, four_ways<int>{INT_MIN, INT_MIN, INT_MIN, INT_MIN}));
  EXPECT_TRUE(
      same_four(got[23].full, four_ways<unsigned long long>{1ull << 63, 1ull << 63, 1ull << 63, 1ull << 63}));
}

struct from_integers {
  struct input {
    long long s;
    unsigned long long u;
  };
  struct output {
    float i2f, u2f, ll2f, ull2f;
    double i2d, u2d, ll2d, ull2d;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    const int i = static_cast<int>(in.s);
    const unsigned int u = static_cast<unsigned int>(in.u);
    return {__int2float_rn(i),  __uint2float_rn(u),  __ll2float_rn(in.s),  __ull2float_rn(in.u),
            __int2double_rn(i), __uint2double_rn(u), __ll2double_rn(in.s), __ull2double_rn(in.u)};
  }
};

// Integers rounded to nearest even at the edge of float's and double's
// 24- and 53-bit significands, written out.
TEST_F(DeviceBuiltins, ConversionsFromIntegersRoundToNearestEven) {
  struct row {
    long long s;
    unsigned long long u;
    float i2f, u2f, ll2f, ull2f;
    double ll2d, ull2d;
  };
  const row rows[] = {
      {16777217, 16777217u, 16777216.0f, 16777216.0f, 16777216.0f, 16777216.0f, 16777217.0, 16777217.0},
      {-16777219, 16777219u, -16777220.0f, 16777220.0f, -16777220.0f, 16777220.0f, -16777219.0, 16777219.0},
      {INT_MAX, UINT_MAX, 0x1p31f, 0x1p32f, 0x1p31f, 0x1p32f, 2147483647.0, 4294967295.0},
      {INT_MIN, 0x80000080u, -0x1p31f, 0x1p31f, -0x1p31f, 0x1p31f, -0x1p31, 2147483776.0},
      {(1ll << 53) + 1, (1ull << 53) + 3, 0x1p53f, 0x1p53f, 0x1p53f, 0x1p53f, 0x1p53, 0x1p53 + 4},
      {LLONG_MAX, ULLONG_MAX, -1.0f, 0x1p32f, 0x1p63f, 0x1p64f, 0x1p63, 0x1p64},
      {LLONG_MIN, (1ull << 63) + (1ull << 39), 0.0f, 0.0f, -0x1p63f, 0x1p63f, -0x1p63, 0x1p63 + 0x1p39},
  };
  std::vector<from_integers::input> in;
  for (const row& r : rows) in.push_back({r.s, r.u});
  const std::vector<from_integers::output> got = in_kernel<from_integers>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const row& r = rows[k];
    const from_integers::output& o = got[k];
    const int i = static_cast<int>(r.s);
    const unsigned int u = static_cast<unsigned int>(r.u);
    const std::string where = std::to_string(r.s) + " / " + std::to_string(r.u);
    // The 32-bit forms: exact through double, then a single rounding.
    EXPECT_EQ(o.i2f, static_cast<float>(static_cast<double>(i))) << where;
    EXPECT_EQ(o.u2f, static_cast<float>(static_cast<double>(u))) << where;
    if (k < 4) {  // the rows whose 32-bit values are the ones written out
      EXPECT_EQ(o.i2f, r.i2f) << where;
      EXPECT_EQ(o.u2f, r.u2f) << where;
    }
    EXPECT_EQ(o.i2d, static_cast<double>(i)) << where;
    EXPECT_EQ(o.u2d, static_cast<double>(u)) << where;
    EXPECT_EQ(o.ll2f, r.ll2f) << where;
    EXPECT_EQ(o.ull2f, r.ull2f) << where;
    EXPECT_EQ(o.ll2d, r.ll2d) << where;
    EXPECT_EQ(o.ull2d, r.ull2d) << where;
  }
}

// ---- min, max, __ldg -------------------------------------------------------

struct min_max {
  struct input {
    long long a, b;
    float fa, fb;
  };
  struct output {
    int min_ii, max_ii;
    unsigned int min_iu, max_iu, min_ui, max_ui, umin_, umax_;
    long min_ll_, max_ll_;
    unsigned long min_lul, max_lul;
    long long min_xx, max_xx, llmin_, llmax_;
    unsigned long long min_xux, max_xux, min_uxx, max_uxx, ullmin_, ullmax_;
    float min_ff, max_ff;
    double min_fd, max_df, min_dd;
  };
  VUZODAR_DEVICE static output device(const input& in) {
    const int i = static_cast<int>(in.a), j = static_cast<int>(in.b);
    const unsigned int ui = static_cast<unsigned int>(in.a), uj = static_cast<unsigned int>(in.b);
    const long l = static_cast<long>(in.a);
    const unsigned long ul = static_cast<unsigned long>(in.b);
    const unsigned long long ub = static_cast<unsigned long long>(in.b);
    // The overload each mix resolves to, as in CUDA's device code.
    static_assert(std::is_same<decltype(min(i, j)), int>::value, "int, int");
    static_assert(std::is_same<decltype(min(i, uj)), unsigned int>::value, "int, unsigned int");
    static_assert(std::is_same<decltype(max(ui, j)), unsigned int>::value, "unsigned int, int");
    static_assert(std::is_same<decltype(min(l, ul)), unsigned long>::value, "long, unsigned long");
    static_assert(std::is_same<decltype(max(in.a, ub)), unsigned long long>::value,
                  "long long, unsigned long long");
    static_assert(std::is_same<decltype(min(in.fa, in.fb)), float>::value, "float, float");
    static_assert(std::is_same<decltype(min(in.fa, 1.0)), double>::value, "float, double");
    output o;
    o.min_ii = min(i, j);
    o.max_ii = max(i, j);
    o.min_iu = min(i, uj);
    o.max_iu = max(i, uj);
    o.min_ui = min(ui, j);
    o.max_ui = max(ui, j);
    o.umin_ = umin(ui, uj);
    o.umax_ = umax(ui, uj);
    o.min_ll_ = min(l, static_cast<long>(in.b));
    o.max_ll_ = max(l, static_cast<long>(in.b));
    o.min_lul = min(l, ul);
    o.max_lul = max(l, ul);
    o.min_xx = min(in.a, in.b);
    o.max_xx = max(in.a, in.b);
    o.llmin_ = llmin(in.a, in.b);
    o.llmax_ = llmax(in.a, in.b);
    o.min_xux = min(in.a, ub);
    o.max_xux = max(in.a, ub);
    o.min_uxx = min(ub, in.a);
    o.max_uxx = max(ub, in.a);
    o.ullmin_ = ullmin(static_cast<unsigned long long>(in.a), ub);
    o.ullmax_ = ullmax(static_cast<unsigned long long>(in.a), ub);
    o.min_ff = min(in.fa, in.fb);
    o.max_ff = max(in.fa, in.fb);
    o.min_fd = min(in.fa, static_cast<double>(in.fb));
    o.max_df = max(static_cast<double>(in.fa), in.fb);
    o.min_dd = min(static_cast<double>(in.fa), static_cast<double>(in.fb));
    return o;
  }
};

// Mixes of signed and unsigned compare in the unsigned type (-1 is the
// largest), and a single NaN is ignored by the floating-point forms.
TEST_F(DeviceBuiltins, MinAndMaxOfMixedOperands) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<min_max::input> in = {{-1, 1, -1.0f, 1.0f},
                                          {5, -7, nan, 2.0f},
                                          {LLONG_MIN, LLONG_MAX, 3.0f, nan},
                                          {INT_MIN, INT_MAX, -0.5f, -0.25f},
                                          {0, 0, 1e30f, -1e30f},
                                          {42, 42, 0.1f, 0.1f}};
  const std::vector<min_max::output> got = in_kernel<min_max>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const long long a = in[k].a, b = in[k].b;
    const min_max::output& o = got[k];
    const std::string where = std::to_string(a) + ", " + std::to_string(b);
    const int i = static_cast<int>(a), j = static_cast<int>(b);
    const unsigned int ui = static_cast<unsigned int>(a), uj = static_cast<unsigned int>(b);
    const unsigned long long ua = static_cast<unsigned long long>(a), ub = static_cast<unsigned long long>(b);
    EXPECT_EQ(o.min_ii, std::min(i, j)) << where;
    EXPECT_EQ(o.max_ii, std::max(i, j)) << where;
    EXPECT_EQ(o.min_iu, std::min(ui, uj)) << where;
    EXPECT_EQ(o.max_iu, std::max(ui, uj)) << where;
    EXPECT_EQ(o.min_ui, std::min(ui, uj)) << where;
    EXPECT_EQ(o.max_ui, std::max(ui, uj)) << where;
    EXPECT_EQ(o.umin_, std::min(ui, uj)) << where;
    EXPECT_EQ(o.umax_, std::max(ui, uj)) << where;
    EXPECT_EQ(o.min_ll_, static_cast<long>(std::min(a, b))) << where;
    EXPECT_EQ(o.max_ll_, static_cast<long>(std::max(a, b))) << where;
    EXPECT_EQ(o.min_lul, static_cast<unsigned long>(std::min(ua, ub))) << where;
    EXPECT_EQ(o.max_lul, static_cast<unsigned long>(std::max(ua, ub))) << where;
    EXPECT_EQ(o.min_xx, std::min(a, b)) << where;
    EXPECT_EQ(o.max_xx, std::max(a, b)) << where;
    EXPECT_EQ(o.llmin_, std::min(a, b)) << where;
    EXPECT_EQ(o.llmax_, std::max(a, b)) << where;
    EXPECT_EQ(o.min_xux, std::min(ua, ub)) << where;
    EXPECT_EQ(o.max_xux, std::max(ua, ub)) << where;
    EXPECT_EQ(o.min_uxx, std::min(ua, ub)) << where;
    EXPECT_EQ(o.max_uxx, std::max(ua, ub)) << where;
    EXPECT_EQ(o.ullmin_, std::min(ua, ub)) << where;
    EXPECT_EQ(o.ullmax_, std::max(ua, ub)) << where;
    const float fa = in[k].fa, fb = in[k].fb;
    EXPECT_TRUE(rerirazi2_test::same_value(o.min_ff, std::fmin(fa, fb))) << fa << ", " << fb;
    EXPECT_TRUE(rerirazi2_test::same_value(o.max_ff, std::fmax(fa, fb))) << fa << ", " << fb;
    EXPECT_TRUE(rerirazi2_test::same_value(o.min_fd, std::fmin(double{fa}, double{fb}))) << fa << ", " << fb;
    EXPECT_TRUE(rerirazi2_test::same_value(o.max_df, std::fmax(double{fa}, double{fb}))) << fa << ", " << fb;
    EXPECT_TRUE(rerirazi2_test::same_value(o.min_dd, std::fmin(double{fa}, double{fb}))) << fa << ", " << fb;
  }
}

struct read_only_loads {
  struct input {
    signed char c;
    unsigned char uc;
    short s;
    unsigned short us;
    int i;
    unsigned int u;
    long long ll;
    unsigned long long ull;
    float f;
    double d;
  };
  using output = input;
  VUZODAR_DEVICE static output device(const input& in) {
    return {__ldg(&in.c), __ldg(&in.uc), __ldg(&in.s),   __ldg(&in.us), __ldg(&in.i),
            __ldg(&in.u), __ldg(&in.ll), __ldg(&in.ull), __ldg(&in.f),  __ldg(&in.d)};
  }
};

TEST_F(DeviceBuiltins, LdgReadsEveryScalarType) {
  const std::vector<read_only_loads::input> in = {
      {-128, 255, -32768, 65535, INT_MIN, UINT_MAX, LLONG_MIN, ULLONG_MAX, -0.0f, 0x1p-1074},
      {1, 2, 3, 4, 5, 6, 7, 8, 9.5f, -10.25}};
  const std::vector<read_only_loads::output> got = in_kernel<read_only_loads>(in);
  for (std::size_t k = 0; k < in.size(); ++k) {
    const read_only_loads::input &w = in[k], &g = got[k];
    EXPECT_EQ(g.c, w.c);
    EXPECT_EQ(g.uc, w.uc);
    EXPECT_EQ(g.s, w.s);
    EXPECT_EQ(g.us, w.us);
    EXPECT_EQ(g.i, w.i);
    EXPECT_EQ(g.u, w.u);
    EXPECT_EQ(g.ll, w.ll);
    EXPECT_EQ(g.ull, w.ull);
    EXPECT_EQ(bits(g.f), bits(w.f));
    EXPECT_EQ(bits(g.d), bits(w.d));
  }
}

// ---- fences ----------------------------------------------------------------

// Each thread publishes its value, fences, and takes a ticket; the thread
// with the last ticket fences again and sums every value, all of which it
// must see, as in the last-block reductions CUDA programs write.
VUZODAR_KERNEL void last_ticket_sums_kf(unsigned int* values, unsigned int* tickets,
                                        unsigned long long* total) {
  const unsigned int n = blockDim.x * gridDim.x, g = blockIdx.x * blockDim.x + threadIdx.x;
  values[g] = g * 2654435761u;
  switch (g % 3) {
    case 0: __threadfence(); break;
    case 1:
      __threadfence_block();
      __threadfence();
      break;
    default: __threadfence_system(); break;
  }
  if (atomicInc(tickets, n - 1) != n - 1) return;
  __threadfence();
  unsigned long long sum = 0;
  for (unsigned int k = 0; k < n; ++k) sum += reinterpret_cast<volatile unsigned int*>(values)[k];
  *total = sum;
}

TEST_F(DeviceBuiltins, FencedWritesAreSeenByTheLastTicket) {
  const int nblocks = 37, nthreads = 96, n = nblocks * nthreads;
  unsigned long long want = 0;
  for (unsigned int g = 0; g < static_cast<unsigned int>(n); ++g) want += g * 2654435761u;
  for (int cpu : cpu_thread_counts()) {
    use_cpu_threads(cpu);
    device_buffer<unsigned int> values(n, 0u), tickets(1, 0u);
    device_buffer<unsigned long long> total(1, 0ull);
    vuzodar::launch<last_ticket_sums_kf>(nblocks, nthreads, values.get(), tickets.get(), total.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(total.read()[0], want) << "cpu=" << cpu;
    EXPECT_EQ(tickets.read()[0], 0u) << "cpu=" << cpu;  // wrapped after the last
  }
}

// ---- atomics against their definitions ---------------------------------------

enum class atomic_op { add, sub, exch, min, max, inc, dec, cas, and_, or_, xor_ };

template <typename T>
struct atomic_row {
  atomic_op op;
  T old, val, compare;
};

template <typename T, typename... Allowed>
constexpr bool is_one_of = (std::is_same<T, Allowed>::value || ...);

// The atomic in one of its three scopes: 0 the device, 1 the block, 2 the system.
#define SCOPED_ATOMIC(fn, scope, ...) \
  ((scope) == 0 ? fn(__VA_ARGS__) : (scope) == 1 ? fn##_block(__VA_ARGS__) : fn##_system(__VA_ARGS__))

template <typename T>
VUZODAR_DEVICE T apply_atomic(const atomic_row<T>& r, int scope, T* p) {
  switch (r.op) {
    case atomic_op::add:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long, float, double>)
        return SCOPED_ATOMIC(atomicAdd, scope, p, r.val);
      break;
    case atomic_op::sub:
      if constexpr (is_one_of<T, int, unsigned int>) return SCOPED_ATOMIC(atomicSub, scope, p, r.val);
      break;
    case atomic_op::exch:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long, float>)
        return SCOPED_ATOMIC(atomicExch, scope, p, r.val);
      break;
    case atomic_op::min:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long, long long>)
        return SCOPED_ATOMIC(atomicMin, scope, p, r.val);
      break;
    case atomic_op::max:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long, long long>)
        return SCOPED_ATOMIC(atomicMax, scope, p, r.val);
      break;
    case atomic_op::inc:
      if constexpr (is_one_of<T, unsigned int>) return SCOPED_ATOMIC(atomicInc, scope, p, r.val);
      break;
    case atomic_op::dec:
      if constexpr (is_one_of<T, unsigned int>) return SCOPED_ATOMIC(atomicDec, scope, p, r.val);
      break;
    case atomic_op::cas:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long>)
        return SCOPED_ATOMIC(atomicCAS, scope, p, r.compare, r.val);
      else if constexpr (is_one_of<T, unsigned short>)
        return atomicCAS(p, r.compare, r.val);  // the 16-bit form has no scoped ones
      break;
    case atomic_op::and_:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long>)
        return SCOPED_ATOMIC(atomicAnd, scope, p, r.val);
      break;
    case atomic_op::or_:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long>)
        return SCOPED_ATOMIC(atomicOr, scope, p, r.val);
      break;
    case atomic_op::xor_:
      if constexpr (is_one_of<T, int, unsigned int, unsigned long long>)
        return SCOPED_ATOMIC(atomicXor, scope, p, r.val);
      break;
  }
  return T{};
}
#undef SCOPED_ATOMIC

// The scopes T's atomics come in: the 16-bit compare-and-swap has only the
// device's.
template <typename T>
constexpr int scopes_of = std::is_same<T, unsigned short>::value ? 1 : 3;

// Row k updates cell 2k + 1 in each of T's scopes (an array each); the even
// cells between them hold a sentinel that must survive.
template <typename T>
VUZODAR_KERNEL void atomic_rows_kf(const atomic_row<T>* rows, int n, T* cells, T* returned) {
  const int k = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (k >= scopes_of<T> * n) return;
  const int scope = k / n, row = k % n;
  returned[k] = apply_atomic(rows[row], scope, &cells[scope * (2 * n + 1) + 2 * row + 1]);
}

// The type integer arithmetic wraps in.
template <typename T, bool = std::is_integral<T>::value>
struct wrapping {
  using type = T;
};
template <typename T>
struct wrapping<T, true> {
  using type = std::make_unsigned_t<T>;
};

// What an atomic stores, from CUDA's definitions.
template <typename T>
T stored_by(const atomic_row<T>& r) {
  const T old = r.old, val = r.val;
  using W = typename wrapping<T>::type;
  switch (r.op) {
    case atomic_op::add: return static_cast<T>(static_cast<W>(old) + static_cast<W>(val));
    case atomic_op::sub: return static_cast<T>(static_cast<W>(old) - static_cast<W>(val));
    case atomic_op::exch: return val;
    case atomic_op::min: return old < val ? old : val;
    case atomic_op::max: return old > val ? old : val;
    case atomic_op::inc: return old >= val ? T{0} : static_cast<T>(old + 1);
    case atomic_op::dec: return old == 0 || old > val ? val : static_cast<T>(old - 1);
    case atomic_op::cas: return old == r.compare ? val : old;
    case atomic_op::and_:
      if constexpr (std::is_integral<T>::value) return static_cast<T>(old & val);
      break;
    case atomic_op::or_:
      if constexpr (std::is_integral<T>::value) return static_cast<T>(old | val);
      break;
    case atomic_op::xor_:
      if constexpr (std::is_integral<T>::value) return static_cast<T>(old ^ val);
      break;
  }
  return T{};
}

// The bits of a 2-, 4- or 8-byte value, to compare floats and NaNs exactly.
template <typename T>
auto raw(T x) {
  using U = std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;
  return rerirazi2_test::bits_of<U>(x);
}

template <typename T>
void expect_rows_follow_their_definitions(const std::vector<atomic_row<T>>& rows, T sentinel) {
  const int n = static_cast<int>(rows.size());
  constexpr int scopes = scopes_of<T>;
  std::vector<T> cells(static_cast<std::size_t>(scopes * (2 * n + 1)), sentinel);
  for (int s = 0; s < scopes; ++s)
    for (int k = 0; k < n; ++k) cells[static_cast<std::size_t>(s * (2 * n + 1) + 2 * k + 1)] = rows[k].old;
  device_buffer<atomic_row<T>> drows(rows);
  device_buffer<T> dcells(cells), dreturned(static_cast<std::size_t>(scopes * n), T{});
  vuzodar::launch<atomic_rows_kf<T>>(scopes * n, 1, static_cast<const atomic_row<T>*>(drows.get()), n,
                                     dcells.get(), dreturned.get());
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const std::vector<T> after = dcells.read(), returned = dreturned.read();
  for (int s = 0; s < scopes; ++s) {
    const char* scope = s == 0 ? "device" : s == 1 ? "_block" : "_system";
    for (int k = 0; k < n; ++k) {
      const atomic_row<T>& r = rows[k];
      const std::string where = std::string(scope) + " row " + std::to_string(k) + " op " +
                                std::to_string(static_cast<int>(r.op)) + " old " + std::to_string(r.old) +
                                " val " + std::to_string(r.val);
      EXPECT_EQ(raw(returned[static_cast<std::size_t>(s * n + k)]), raw(r.old)) << where;
      EXPECT_EQ(raw(after[static_cast<std::size_t>(s * (2 * n + 1) + 2 * k + 1)]), raw(stored_by(r)))
          << where;
    }
    for (int k = 0; k <= n; ++k)
      EXPECT_EQ(raw(after[static_cast<std::size_t>(s * (2 * n + 1) + 2 * k)]), raw(sentinel))
          << scope << " sentinel " << k;
  }
}

// Every atomic and type CUDA defines, its wrap-arounds (atomicInc and
// atomicDec at their limit and with val = 0) and compare-and-swap both
// succeeding and failing, in the device, block and system forms (the 16-bit
// compare-and-swap in the device form, which is all CUDA has).
TEST_F(DeviceBuiltins, EveryAtomicFollowsItsDefinition) {
  using O = atomic_op;
  const unsigned int umax = UINT_MAX;
  expect_rows_follow_their_definitions<unsigned int>({{O::add, 7, 5, 0},
                                                      {O::add, umax, 2, 0},
                                                      {O::sub, 3, 5, 0},
                                                      {O::exch, 9, 4, 0},
                                                      {O::min, 9, 4, 0},
                                                      {O::max, 9, 4, 0},
                                                      {O::inc, 4, 5, 0},
                                                      {O::inc, 5, 5, 0},
                                                      {O::inc, 6, 5, 0},
                                                      {O::inc, 0, 0, 0},
                                                      {O::inc, 7, 0, 0},
                                                      {O::inc, umax - 1, umax, 0},
                                                      {O::inc, umax, umax, 0},
                                                      {O::dec, 3, 5, 0},
                                                      {O::dec, 0, 5, 0},
                                                      {O::dec, 6, 5, 0},
                                                      {O::dec, 0, 0, 0},
                                                      {O::dec, 1, 0, 0},
                                                      {O::dec, umax, umax, 0},
                                                      {O::dec, 1, umax, 0},
                                                      {O::cas, 5, 9, 5},
                                                      {O::cas, 5, 9, 4},
                                                      {O::and_, 0xF0F0u, 0xFF00u, 0},
                                                      {O::or_, 0xF0F0u, 0x0F0Fu, 0},
                                                      {O::xor_, 0xFFFFu, 0x0F0Fu, 0}},
                                                     0xA5A5A5A5u);
  expect_rows_follow_their_definitions<int>({{O::add, INT_MAX, 1, 0},
                                             {O::add, -3, -4, 0},
                                             {O::sub, INT_MIN, 1, 0},
                                             {O::exch, -1, 6, 0},
                                             {O::min, -5, 3, 0},
                                             {O::max, -5, 3, 0},
                                             {O::cas, -2, 8, -2},
                                             {O::cas, -2, 8, 2},
                                             {O::and_, -1, 0x1234, 0},
                                             {O::or_, INT_MIN, 1, 0},
                                             {O::xor_, -1, INT_MAX, 0}},
                                            -0x5A5A5A5B);
  const unsigned long long big = 1ull << 40;
  expect_rows_follow_their_definitions<unsigned long long>({{O::add, ULLONG_MAX, 3, 0},
                                                            {O::exch, big, 1, 0},
                                                            {O::min, big, 7, 0},
                                                            {O::max, big, 7, 0},
                                                            {O::cas, big, 6, big},
                                                            {O::cas, big, 6, 7},
                                                            {O::and_, ~0ull, big, 0},
                                                            {O::or_, big, 1, 0},
                                                            {O::xor_, big | 1, big, 0}},
                                                           0xA5A5A5A5A5A5A5A5ull);
  expect_rows_follow_their_definitions<long long>(
      {{O::min, LLONG_MIN, 0, 0}, {O::max, LLONG_MIN, -1, 0}, {O::min, 5, -6, 0}, {O::max, LLONG_MAX, 0, 0}},
      0x5A5A5A5A5A5A5A5All);
  expect_rows_follow_their_definitions<unsigned short>({{O::cas, 0xFFFF, 0x1234, 0xFFFF},
                                                        {O::cas, 0xFFFF, 0x1234, 0xFFFE},
                                                        {O::cas, 0, 0xFFFF, 0},
                                                        {O::cas, 0x8001, 0x7FFE, 0x8001},
                                                        {O::cas, 7, 8, 7}},
                                                       0xA5A5);
  expect_rows_follow_their_definitions<float>({{O::add, 1.5f, 0.25f, 0},
                                               {O::add, -2.0f, 2.0f, 0},
                                               {O::add, 1e30f, 1e30f, 0},
                                               {O::exch, 3.0f, -0.0f, 0}},
                                              -7.0f);
  expect_rows_follow_their_definitions<double>({{O::add, 0.1, 0.2, 0}, {O::add, -1e300, -1e300, 0}}, 9.5);
}

// ---- atomics under contention ----------------------------------------------

constexpr int contention_blocks = 64, contention_threads = 256;
constexpr int contention_n = contention_blocks * contention_threads;
constexpr unsigned int ticket_modulus = 100;  // does not divide the thread count

struct contended {
  unsigned int xor_total;
  unsigned int inc_counter, dec_counter;
  unsigned int and_words[contention_n / 32];       // one bit per thread
  unsigned long long or_words[contention_n / 64];  // one bit per thread
  unsigned short cas_counters[6];                  // adjacent 16-bit counters sharing 32-bit words
};

// A hash of g, so that the XOR of every thread's value is not trivial.
VUZODAR_HOST_DEVICE inline unsigned int scrambled(unsigned int g) {
  unsigned int x = g * 0x9E3779B9u + 0x7F4A7C15u;
  x ^= x >> 15;
  return x * 0x2C1B3C6Du;
}

// Thread g clears its own bit of an AND word and sets its own bit of an OR
// word (noting whether it found them as they started), XORs its hash into
// one word, takes an atomicInc and an atomicDec ticket, and adds one to a
// 16-bit counter with a compare-and-swap loop; the block and system forms
// take part.
VUZODAR_KERNEL void contend_kf(contended* c, unsigned int* inc_tickets, unsigned int* dec_tickets,
                               unsigned int* own_bits) {
  const unsigned int g = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned int and_bit = 1u << (g % 32);
  const unsigned long long or_bit = 1ull << (g % 64);
  const unsigned int before_and = atomicAnd(&c->and_words[g / 32], ~and_bit);
  const unsigned long long before_or = atomicOr_block(&c->or_words[g / 64], or_bit);
  own_bits[g] = ((before_and & and_bit) != 0 ? 1u : 0u) | ((before_or & or_bit) == 0 ? 2u : 0u);
  atomicXor_system(&c->xor_total, scrambled(g));
  inc_tickets[g] = atomicInc(&c->inc_counter, ticket_modulus - 1);
  dec_tickets[g] = atomicDec_block(&c->dec_counter, ticket_modulus - 1);
  unsigned short* counter = &c->cas_counters[g % 6];
  unsigned short seen = 0, old;
  do {
    old = seen;
    seen = atomicCAS(counter, old, static_cast<unsigned short>(old + 1));
  } while (seen != old);
}

// The tickets a wrapping counter hands out, one after another from 0, and
// the value it is left with.
template <typename Next>
std::vector<int> ticket_counts(Next next, unsigned int* last) {
  std::vector<int> times(ticket_modulus, 0);
  unsigned int x = 0;
  for (int g = 0; g < contention_n; ++g) {
    ++times[x];
    x = next(x);
  }
  *last = x;
  return times;
}

// The totals do not depend on the order of the updates: each bit is
// changed once, by its own thread; the XOR and the counters are exact; and
// the tickets of the wrapping counters are those of the same updates made
// one after another.
TEST_F(DeviceBuiltins, AtomicsUnderContentionAreExact) {
  unsigned int want_xor = 0;
  for (unsigned int g = 0; g < static_cast<unsigned int>(contention_n); ++g) want_xor ^= scrambled(g);
  const unsigned int top = ticket_modulus - 1;
  unsigned int inc_last = 0, dec_last = 0;
  const std::vector<int> inc_times =
      ticket_counts([&](unsigned int x) { return x >= top ? 0 : x + 1; }, &inc_last);
  const std::vector<int> dec_times =
      ticket_counts([&](unsigned int x) { return x == 0 || x > top ? top : x - 1; }, &dec_last);
  for (int cpu : cpu_thread_counts()) {
    use_cpu_threads(cpu);
    contended start{};
    for (unsigned int& w : start.and_words) w = ~0u;
    device_buffer<contended> c(1, start);
    device_buffer<unsigned int> inc(contention_n, 0u), dec(contention_n, 0u), own(contention_n, 0u);
    vuzodar::launch<contend_kf>(contention_blocks, contention_threads, c.get(), inc.get(), dec.get(),
                                own.get());
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const contended got = c.read()[0];
    const std::string where = "cpu=" + std::to_string(cpu);
    for (unsigned int w : got.and_words) ASSERT_EQ(w, 0u) << where;
    for (unsigned long long w : got.or_words) ASSERT_EQ(w, ~0ull) << where;
    for (unsigned int b : own.read()) ASSERT_EQ(b, 3u) << where;
    EXPECT_EQ(got.xor_total, want_xor) << where;
    EXPECT_EQ(got.inc_counter, inc_last) << where;
    EXPECT_EQ(got.dec_counter, dec_last) << where;
    for (const auto& [tickets, want] : {std::pair{inc.read(), inc_times}, std::pair{dec.read(), dec_times}}) {
      std::vector<int> times(ticket_modulus, 0);
      for (unsigned int t : tickets) {
        ASSERT_LT(t, ticket_modulus) << where;
        ++times[t];
      }
      EXPECT_EQ(times, want) << where;
    }
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(got.cas_counters[k], contention_n / 6 + (k < contention_n % 6 ? 1 : 0))
          << where << " counter " << k;
  }
}

}  // namespace
