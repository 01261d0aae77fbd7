// The complex types on arbitrary parts and indices: indexing never leaves
// the value, division by a zero divisor gives (+inf, +inf), the argument and
// the logarithm's imaginary part stay in [0, 2pi], the ordering is
// lexicographic, and the predicates agree with the parts.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "fuzz_input.hpp"
#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"

namespace {

using rerirazi2_fuzz::input;
using rerirazi2_fuzz::same;

template <typename C, typename T>
bool is(C z, T re, T im) {
  return same(z.re, re) && same(z.im, im);
}

// The argument's bound: 2pi in double precision, and that bound rounded up
// to 6.2831855f once cucomp64 narrows its double-precision argument.
template <typename T>
constexpr T arg_bound = static_cast<T>(2.0 * vuzodar::pi);

template <typename C, typename T>
void one_type(input& in) {
  const T a = in.real<T>(), b = in.real<T>(), u = in.real<T>(), v = in.real<T>();
  C z(a);
  FUZZ_CHECK(is(z, a, T(0)));
  z.im = b;
  const C w = vuzodar::cmp::detail::make<C>(u, v);
  const T inf = std::numeric_limits<T>::infinity();

  int i = in.integer<int>();
  const C& cz = z;
  FUZZ_CHECK(&z[i] == (i == 0 ? &z.re : &z.im) && &cz[i] == &z[i]);

  const T n = u * u + v * v;
  if (n > T(0)) {
    FUZZ_CHECK(is(z / w, (u * a + v * b) / n, (b * u - v * a) / n));
  } else {
    FUZZ_CHECK(is(z / w, inf, inf));
  }
  if (u == T(0)) {
    FUZZ_CHECK(is(z / u, inf, inf));
  } else {
    FUZZ_CHECK(is(z / u, a / u, b / u));
  }

  const T angle = z.arg();
  FUZZ_CHECK(T(0) <= angle && angle <= arg_bound<T>);
  FUZZ_CHECK(same(vuzodar::cmp::arg(z), angle));
  const C l = vuzodar::cmp::log(z);
  FUZZ_CHECK(same(l.im, angle));
  FUZZ_CHECK(same(l.re, std::log(z.mag())));
  FUZZ_CHECK(same(z.mag(), std::sqrt(a * a + b * b)) && same(vuzodar::cmp::abs(z), z.mag()));
  if (!(z.mag() > T(0))) FUZZ_CHECK(is(vuzodar::cmp::pow(z, w), T(0), T(0)));

  FUZZ_CHECK(is(-z, -a, -b));
  FUZZ_CHECK(is(z.conj(), a, -b) && is(vuzodar::cmp::conj(z), a, -b));
  FUZZ_CHECK(z.isnan() == (std::isnan(a) || std::isnan(b)));
  FUZZ_CHECK(z.isinf() == (std::isinf(a) || std::isinf(b)));
  FUZZ_CHECK(z.iszero() == (a == T(0) && b == T(0)));
  FUZZ_CHECK(z.isreal() == (b == T(0)) && z.isimag() == (a == T(0)));

  // Lexicographic: without NaN parts exactly one of <, ==, > holds.
  const bool lt = z < w;
  const bool eq = z == w;
  const bool gt = z > w;
  FUZZ_CHECK(eq == (a == u && b == v) && (z != w) == !eq);
  FUZZ_CHECK((z >= w) == (eq || gt) && (z <= w) == (eq || lt));
  if (!z.isnan() && !w.isnan()) FUZZ_CHECK(int(lt) + int(eq) + int(gt) == 1);
  FUZZ_CHECK(!(lt && gt));

  // The elementary functions on any value: defined behaviour, no crash.
  volatile T sink = 0;
  for (const C f :
       {vuzodar::cmp::exp(z), vuzodar::cmp::sin(z), vuzodar::cmp::cos(z), vuzodar::cmp::tan(z),
        vuzodar::cmp::sinh(z), vuzodar::cmp::cosh(z), vuzodar::cmp::tanh(z), vuzodar::cmp::pow(z, w)})
    sink = sink + f.re + f.im;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  while (!in.exhausted()) {
    if (in.coin()) {
      one_type<vuzodar::cmp::cucomp128, double>(in);
    } else {
      one_type<vuzodar::cmp::cucomp64, float>(in);
    }
  }
  return 0;
}
