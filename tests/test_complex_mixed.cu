// The complex free functions take their complex parameters as the type
// itself, so plain numbers convert where a complex parameter stands: every
// mixed call gives the bits of the all-complex call, and plain calls on real
// numbers under `using namespace vuzodar::cmp` keep reaching <cmath>.
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "rerirazi2/kivcu_comp128.hpp"
#include "rerirazi2/kivcu_comp64.hpp"
#include "test_support.hpp"

namespace {

namespace cmp = vuzodar::cmp;
using cmp::cucomp128;
using cmp::cucomp64;

// Both parts have the same bits, or are both NaN.
template <typename C>
bool same_parts(C a, C b) {
  using T = decltype(a.re);
  using U = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  const auto same = [](T x, T y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    return rerirazi2_test::bits_of<U>(x) == rerirazi2_test::bits_of<U>(y);
  };
  return same(a.re, b.re) && same(a.im, b.im);
}

template <typename C>
class ComplexMixed : public ::testing::Test {};
using complex_types = ::testing::Types<cucomp128, cucomp64>;
TYPED_TEST_SUITE(ComplexMixed, complex_types);

// pow with a real or an integer exponent or base against the same call with
// both operands converted first, over bases and exponents around the branch
// cut, zero and the overflow points.
TYPED_TEST(ComplexMixed, PowWithARealOperandIsThePowOfItsComplexValue) {
  using C = TypeParam;
  using T = decltype(C::re);
  const T parts[][2] = {{0, 0}, {-1, 0}, {-1, -T(0.75)}, {2, -0.0}, {T(0.3), 1}, {0, -1}, {T(1e30), T(5)}};
  const T reals[] = {T(0), T(0.5), T(-0.5), T(2), T(-3), T(1e-8), T(100)};
  for (const auto& p : parts) {
    C z(p[0]);
    z.im = p[1];
    for (T r : reals) {
      const C w(r);
      EXPECT_TRUE(same_parts(cmp::pow(z, r), cmp::pow(z, w))) << p[0] << ' ' << p[1] << " ^ " << r;
      EXPECT_TRUE(same_parts(cmp::pow(r, z), cmp::pow(w, z))) << r << " ^ " << p[0] << ' ' << p[1];
    }
    EXPECT_TRUE(same_parts(cmp::pow(z, 2), cmp::pow(z, C(T(2)))));
    EXPECT_TRUE(same_parts(cmp::pow(3, z), cmp::pow(C(T(3)), z)));
  }
}

// The forms named in the issue that asked for them.
TEST(ComplexMixed, SquareRootsByPowOfAHalf) {
  const cucomp128 z = cmp::dtocomp(-4.0, 0.0);
  EXPECT_TRUE(same_parts(cmp::pow(z, 0.5), cmp::pow(z, cmp::dtocomp(0.5, 0.0))));
  EXPECT_TRUE(same_parts(cmp::pow(2.0, z), cmp::pow(cmp::dtocomp(2.0, 0.0), z)));
  const cucomp64 y = cmp::dtocomp64(-4.0f, 0.0f);
  EXPECT_TRUE(same_parts(cmp::pow(y, 0.5f), cmp::pow(y, cmp::dtocomp64(0.5f, 0.0f))));
  EXPECT_NEAR(cmp::pow(z, 0.5).im, 2.0, 1e-15);
}

// What the declared forms decide: a complex operand fixes the type; with both
// complex types in view a call on plain numbers alone names neither, so it
// does not compile rather than pick a precision; and an unqualified call on
// plain numbers under the using-directive is the real function of <cmath>,
// an exact match.
template <typename... A>
auto exp_call(int, A... a) -> decltype(cmp::exp(a...), std::true_type{});
template <typename... A>
std::false_type exp_call(long, A...);
template <typename... A>
auto pow_call(int, A... a) -> decltype(cmp::pow(a...), std::true_type{});
template <typename... A>
std::false_type pow_call(long, A...);
template <typename... A>
constexpr bool exp_compiles = decltype(exp_call(0, std::declval<A>()...))::value;
template <typename... A>
constexpr bool pow_compiles = decltype(pow_call(0, std::declval<A>()...))::value;

static_assert(exp_compiles<cucomp128> && exp_compiles<cucomp64>, "complex arguments");
static_assert(!exp_compiles<double> && !exp_compiles<float>, "a plain number alone names neither type");
static_assert(pow_compiles<cucomp64, float> && pow_compiles<double, cucomp128>,
              "one complex operand decides");
static_assert(!pow_compiles<cucomp64, cucomp128>, "the two precisions do not mix");
static_assert(std::is_same<decltype(cmp::pow(cucomp64(), 0.5)), cucomp64>::value,
              "a double exponent converts to the float type as its constructor allows");

TEST(ComplexMixed, UnqualifiedCallsOnRealNumbersStayReal) {
  using namespace vuzodar::cmp;
  const double x = 2.0;
  static_assert(std::is_same<decltype(exp(x)), double>::value, "the real exp");
  static_assert(std::is_same<decltype(pow(x, 0.5)), double>::value, "the real pow");
  static_assert(std::is_same<decltype(abs(-3)), int>::value, "the integer abs");
  EXPECT_EQ(exp(1000.0), std::exp(1000.0));
  EXPECT_EQ(sin(x), std::sin(x));
  EXPECT_EQ(abs(-2.5), 2.5);
}

}  // namespace
