// The math-library functions the library calls (detail/real_math.hpp), in a
// kernel, at the arguments where implementations leave their fast paths:
// huge arguments up to the largest finite value, arguments next to multiples
// of pi/2 far from 0 (where the reduction of a trigonometric argument must
// carry many bits of pi), subnormals, signed zeros, infinities and NaN. Each
// result is held to the maximum error the ulp table gives its function,
// measured against the exact value computed in long double (whose libm
// reduces huge arguments exactly): within the figure in ulps of the exact
// value, the same zero, infinity or NaN where the exact value is one.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "device_math_ulps.hpp"
#include "rerirazi2/detail/real_math.hpp"
#include "test_support.hpp"

namespace {

enum class fn { sqrt, exp, log, sin, cos, sincos_sin, sincos_cos, atan, atan2, fmod };

const char* name_of(fn f) {
  switch (f) {
    case fn::sqrt: return "sqrt";
    case fn::exp: return "exp";
    case fn::log: return "log";
    case fn::sin: return "sin";
    case fn::cos: return "cos";
    case fn::sincos_sin: return "sincos (sine)";
    case fn::sincos_cos: return "sincos (cosine)";
    case fn::atan: return "atan";
    case fn::atan2: return "atan2";
    case fn::fmod: return "fmod";
  }
  return "?";
}

rerirazi2_test::ulp_error figures_of(fn f) {
  namespace m = rerirazi2_test::cuda_math;
  switch (f) {
    case fn::sqrt: return m::sqrt;
    case fn::exp: return m::exp;
    case fn::log: return m::log;
    case fn::sin: return m::sin;
    case fn::cos: return m::cos;
    case fn::sincos_sin:
    case fn::sincos_cos: return m::sincos;
    case fn::atan: return m::atan;
    case fn::atan2: return m::atan2;
    case fn::fmod: return m::fmod;
  }
  return {0, 0, 0};
}

template <typename T>
struct math_call {
  fn f;
  T x, y;  // y: the second argument of atan2 (y = this x, x = this y) and fmod
};

template <typename T>
struct math_calls {
  using input = math_call<T>;
  using output = T;
  static VUZODAR_HOST_DEVICE void run(const input& c, output& out) {
    namespace m = vuzodar::detail::real_math;
    T s = 0, co = 0;
    switch (c.f) {
      case fn::sqrt: out = m::sqrt(c.x); break;
      case fn::exp: out = m::exp(c.x); break;
      case fn::log: out = m::log(c.x); break;
      case fn::sin: out = m::sin(c.x); break;
      case fn::cos: out = m::cos(c.x); break;
      case fn::sincos_sin:
        m::sincos(c.x, &s, &co);
        out = s;
        break;
      case fn::sincos_cos:
        m::sincos(c.x, &s, &co);
        out = co;
        break;
      case fn::atan: out = m::atan(c.x); break;
      case fn::atan2: out = m::atan2(c.x, c.y); break;
      case fn::fmod: out = m::fmod(c.x, c.y); break;
    }
  }
};

long double exact(fn f, long double x, long double y) {
  switch (f) {
    case fn::sqrt: return sqrtl(x);
    case fn::exp: return expl(x);
    case fn::log: return logl(x);
    case fn::sin:
    case fn::sincos_sin: return sinl(x);
    case fn::cos:
    case fn::sincos_cos: return cosl(x);
    case fn::atan: return atanl(x);
    case fn::atan2: return atan2l(x, y);
    case fn::fmod: return fmodl(x, y);
  }
  return 0;
}

// The spacing of T's values at the magnitude of v (subnormal spacing below
// the normal range).
template <typename T>
long double ulp_at(long double v) {
  using lim = std::numeric_limits<T>;
  if (std::fabs(v) < static_cast<long double>(lim::min())) return lim::denorm_min();
  return std::ldexp(1.0L, std::ilogb(v) - (lim::digits - 1));
}

// `got` against the exact value: NaN for NaN, the same infinity for an exact
// value beyond T's range, the same signed zero for an exact zero, else within
// `ulps` ulps.
template <typename T>
testing::AssertionResult within_ulps(T got, long double want, double ulps) {
  std::ostringstream out;
  out.precision(21);
  out << "got " << static_cast<long double>(got) << ", exact " << want;
  using lim = std::numeric_limits<T>;
  if (std::isnan(want)) {
    if (std::isnan(got)) return testing::AssertionSuccess();
  } else if (std::fabs(want) > static_cast<long double>(lim::max())) {
    if (std::isinf(got) && std::signbit(got) == std::signbit(want)) return testing::AssertionSuccess();
  } else if (want == 0) {
    if (got == 0 && std::signbit(got) == std::signbit(want)) return testing::AssertionSuccess();
  } else if (std::isfinite(got)) {
    const long double off = std::fabs(static_cast<long double>(got) - want) / ulp_at<T>(want);
    if (off <= ulps) return testing::AssertionSuccess();
    out << ": " << static_cast<double>(off) << " ulps off, " << ulps << " allowed";
  }
  return testing::AssertionFailure() << out.str();
}

// The figure a result is held to: the GPU's documented maximum error, or on
// the host backend (where the kernel runs the host's libm) the host's; a
// function documented as exact or correctly rounded is held to half an ulp.
template <typename T>
double allowed_ulps(fn f) {
#if defined(RERIRAZI2_BACKEND_CUDA)
  const int figure = figures_of(f).template cuda<T>();
#else
  const int figure = figures_of(f).host;
#endif
  return figure > 0 ? figure : 0.5;
}

// Arguments of every magnitude: zeros, subnormals, the smallest normal,
// values around 1, where the single-precision sine and cosine change paths,
// powers of two up to the largest finite value, the values next to it; each
// with both signs; and infinities and NaN.
template <typename T>
std::vector<T> magnitudes() {
  using lim = std::numeric_limits<T>;
  std::vector<T> positive = {lim::denorm_min(),
                             3 * lim::denorm_min(),
                             lim::min() / 2,
                             std::nextafter(lim::min(), T(0)),
                             lim::min(),
                             lim::epsilon(),
                             T(0.5),
                             T(1),
                             T(1.5),
                             T(2),
                             T(105614),
                             T(105615),
                             T(105616),
                             T(1e15),
                             T(1e16),
                             std::nextafter(lim::max(), T(0)),
                             lim::max()};
  for (int e = 3; e < lim::max_exponent; e += 3) positive.push_back(std::ldexp(T(1), e));
  std::vector<T> all = {T(0), -T(0), lim::infinity(), -lim::infinity(), lim::quiet_NaN()};
  for (const T v : positive) all.insert(all.end(), {v, -v});
  return all;
}

// The values of T nearest to k * pi/2 for k from 1 up to where k * pi/2
// nears the largest finite value, k stepping by a factor near 1.618 so that
// its bits vary, with their neighbours on both sides: the sine or cosine of
// each is small, and only an exact reduction of the argument finds it.
template <typename T>
std::vector<T> near_multiples_of_half_pi() {
  const long double half_pi = 1.5707963267948966192313216916397514L;
  const long double most = static_cast<long double>(std::numeric_limits<T>::max()) / half_pi;
  std::vector<T> out;
  for (long double k = 1; k < most; k = std::floor(k * 1.6180339887498948482L) + 1) {
    const T x = static_cast<T>(k * half_pi);
    const T lo = std::nextafter(x, T(0)), hi = std::nextafter(x, std::numeric_limits<T>::infinity());
    out.insert(out.end(), {lo, x, hi, -x});
  }
  return out;
}

template <typename T>
std::vector<math_call<T>> calls() {
  using lim = std::numeric_limits<T>;
  std::vector<math_call<T>> out;
  const std::vector<T> any = magnitudes<T>();
  std::vector<T> trig = any;
  for (const T x : near_multiples_of_half_pi<T>()) trig.push_back(x);
  for (const fn f : {fn::sin, fn::cos, fn::sincos_sin, fn::sincos_cos})
    for (const T x : trig) out.push_back({f, x, 0});
  for (const fn f : {fn::sqrt, fn::log, fn::atan})
    for (const T x : any) out.push_back({f, x, 0});
  // exp: no overflow and overflow at both precisions' thresholds, results in
  // the subnormal range and below it.
  std::vector<T> exponents = any;
  for (const T x : {T(-87.3), T(-103), T(-104), T(-149), T(-150), T(88.72), T(88.73), T(-708), T(-745),
                    T(-746), T(709.78), T(710), T(1e-10), T(-1e-10)})
    exponents.push_back(x);
  for (const T x : exponents) out.push_back({fn::exp, x, 0});
  // Two-argument functions: every pair of a set of special operands.
  const std::vector<T> operands = {T(0),
                                   -T(0),
                                   lim::denorm_min(),
                                   -lim::denorm_min(),
                                   lim::min(),
                                   -lim::min(),
                                   T(1),
                                   -T(1),
                                   T(3),
                                   -T(0.1),
                                   T(1e30),
                                   lim::max(),
                                   -lim::max(),
                                   lim::infinity(),
                                   -lim::infinity(),
                                   lim::quiet_NaN()};
  for (const T a : operands)
    for (const T b : operands) {
      out.push_back({fn::atan2, a, b});
      out.push_back({fn::fmod, a, b});
    }
  return out;
}

template <typename T>
class DeviceMath : public ::testing::Test {};

using precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(DeviceMath, precisions);

TYPED_TEST(DeviceMath, SpecialAndHugeArgumentsWithinTheDocumentedErrors) {
  RERIRAZI2_REQUIRE_DEVICE();
  using T = TypeParam;
  const std::vector<math_call<T>> in = calls<T>();
  std::vector<T> host, device;
  rerirazi2_test::run_on_host_and_device<math_calls<T>>(in, &host, &device, 8, 64);
  ASSERT_EQ(device.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const math_call<T>& c = in[i];
    const long double want = exact(c.f, c.x, c.y);
    std::ostringstream call;
    call.precision(std::numeric_limits<T>::max_digits10);
    call << name_of(c.f) << "(" << c.x;
    if (c.f == fn::atan2 || c.f == fn::fmod) call << ", " << c.y;
    call << ")";
    EXPECT_TRUE(within_ulps(device[i], want, allowed_ulps<T>(c.f))) << call.str();
  }
}

}  // namespace
