// The 4D vectors and matrices in both precisions: indexing and its fallbacks,
// storage order, arithmetic, products, the Leibniz determinant, the two
// guarded closed-form inverses, the vector functions, and a run in a kernel.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rerirazi2/cuvect4.hpp"
#include "rerirazi2/cuvect4f.hpp"
#include "test_support.hpp"
#include "vect_support.hpp"

using rerirazi2_test::bits;
using rerirazi2_test::flat;
using rerirazi2_test::same_bits;
using vuzodar::cumat4;
using vuzodar::cumat4f;
using vuzodar::cuvect4;
using vuzodar::cuvect4f;

namespace {

template <typename T>
using sixteen = std::array<T, 16>;
template <typename T>
using four = std::array<T, 4>;

// What the tests need to treat the two families alike. Matrices are built row
// by row through operator(), which the double matrix is limited to.
struct doubles {
  using scalar = double;
  using vec = cuvect4;
  using mat = cumat4;
  static mat make(const sixteen<double>& rows) {
    mat m;
    for (int k = 0; k < 16; ++k) m(k / 4, k % 4) = rows[k];
    return m;
  }
  static double dot(vec a, vec b) { return vuzodar::cuvect4_dot(a, b); }
  static double norm(vec a) { return vuzodar::cuvect4_norm(a); }
  static vec normalize(vec a) { return vuzodar::cuvect4_normalize(a); }
  static vec proj(vec a, vec b) { return vuzodar::cuvect4_proj(a, b); }
};

struct floats {
  using scalar = float;
  using vec = cuvect4f;
  using mat = cumat4f;
  static mat make(const sixteen<float>& rows) {
    mat m;
    for (int k = 0; k < 16; ++k) m(k / 4, k % 4) = rows[k];
    return m;
  }
  static float dot(vec a, vec b) { return vuzodar::cuvect4f_dot(a, b); }
  static float norm(vec a) { return vuzodar::cuvect4f_norm(a); }
  static vec normalize(vec a) { return vuzodar::cuvect4f_normalize(a); }
  static vec proj(vec a, vec b) { return vuzodar::cuvect4f_proj(a, b); }
};

template <typename F>
class Vect4 : public testing::Test {};
using Families = testing::Types<doubles, floats>;
TYPED_TEST_SUITE(Vect4, Families);

// Exact integer references, computed independently of the library: the
// determinant by cofactor expansion along the first row, and matrices row by
// row.
using int_rows = std::vector<long long>;  // n*n entries, row by row

long long exact_det(const int_rows& a, int n) {
  if (n == 1) return a[0];
  long long sum = 0;
  for (int c = 0; c < n; ++c) {
    int_rows minor;
    for (int r = 1; r < n; ++r)
      for (int k = 0; k < n; ++k)
        if (k != c) minor.push_back(a[r * n + k]);
    sum += (c % 2 == 0 ? 1 : -1) * a[c] * exact_det(minor, n - 1);
  }
  return sum;
}

// (-1)^(j+i) times the determinant left when row j and column i are deleted.
long long exact_cofactor(const int_rows& a, int j, int i) {
  int_rows minor;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (r != j && c != i) minor.push_back(a[r * 4 + c]);
  return ((i + j) % 2 == 0 ? 1 : -1) * exact_det(minor, 3);
}

// Random integer matrices with entries in [-4, 4], the same on every run.
int_rows random_rows(std::mt19937& gen) {
  int_rows a(16);
  for (long long& x : a) x = static_cast<long long>(gen() % 9) - 4;
  return a;
}

template <typename T>
sixteen<T> as_rows(const int_rows& a) {
  sixteen<T> out;
  for (int k = 0; k < 16; ++k) out[k] = static_cast<T>(a[k]);
  return out;
}

template <typename T>
sixteen<T> diagonal(T a, T b, T c, T d) {
  return {a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d};
}

template <typename T>
sixteen<T> all(T x) {
  sixteen<T> out;
  out.fill(x);
  return out;
}

TYPED_TEST(Vect4, DefaultConstructionIsAllPositiveZero) {
  using T = typename TypeParam::scalar;
  EXPECT_TRUE(same_bits(flat<T>(typename TypeParam::vec()), four<T>{}));
  EXPECT_TRUE(same_bits(flat<T>(typename TypeParam::mat()), sixteen<T>{}));
}

TYPED_TEST(Vect4, VectorIndexOutsideOneToThreeSelectsComponentZero) {
  using T = typename TypeParam::scalar;
  typename TypeParam::vec v(1, 2, 3, 4);
  const typename TypeParam::vec& cv = v;
  const struct {
    int index;
    T expected;
  } rows[] = {{1, 2}, {2, 3}, {3, 4}, {0, 1}, {4, 1}, {-1, 1}, {INT_MAX, 1}, {INT_MIN, 1}};
  for (const auto& row : rows) {
    EXPECT_EQ(v[row.index], row.expected) << row.index;
    EXPECT_EQ(cv[row.index], row.expected) << row.index;
  }
  v[-1] = 9;
  EXPECT_TRUE(same_bits(flat<T>(v), four<T>{9, 2, 3, 4}));
}

// The flat index r + 4c is formed first and only it is tested.
TEST(Cumat4f, IndexingTestsTheFlatIndexOnly) {
  cumat4f m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const cumat4f& cm = m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_EQ(m(r, c), 4 * r + c + 1) << r << ", " << c;
      EXPECT_EQ(cm.at(r, c), 4 * r + c + 1) << r << ", " << c;
    }
  const struct {
    int r, c;
    float expected;
  } cells[] = {{4, 0, 2},  {0, 4, 1},       {-1, 1, 13},           {5, -1, 5},      {7, 2, 16},
               {-1, 0, 1}, {2, 1 << 30, 1}, {INT_MAX, INT_MAX, 1}, {INT_MIN, 1, 1}, {0, INT_MIN, 1}};
  for (const auto& cell : cells) {
    EXPECT_EQ(m(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(m.at(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(cm(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(cm.at(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(cm[k], 4 * (k % 4) + k / 4 + 1) << k;
  EXPECT_EQ(m[1], 5);
  for (int k : {16, -1, INT_MAX, INT_MIN}) {
    EXPECT_EQ(m[k], 1) << k;
    EXPECT_EQ(cm[k], 1) << k;
  }
  m(0, 4) = 20;
  m[16] += 1;
  const sixteen<float> after = flat<float>(m);
  EXPECT_EQ(after[0], 21);
  for (int k = 1; k < 16; ++k) EXPECT_EQ(after[k], 4 * (k % 4) + k / 4 + 1) << k;
}

// Outside 0..15 the flat index falls back to flat element 0, as the
// single-precision twin does.
TEST(Cumat4, IndexingByFlatPositionWithFallbackToElementZero) {
  cumat4 m;
  for (int k = 0; k < 16; ++k) m[k] = k + 1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(m(r, c), r + 4 * c + 1) << r << ", " << c;
  const struct {
    int r, c;
    double expected;
  } cells[] = {{4, 0, 5},       {0, 4, 1},      {-1, 1, 4},      {15, 0, 16},
               {16, 0, 1},      {-1, 0, 1},     {2, 1 << 30, 1}, {INT_MAX, INT_MAX, 1},
               {INT_MIN, 1, 1}, {0, INT_MIN, 1}};
  for (const auto& cell : cells) {
    EXPECT_EQ(m(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
    EXPECT_EQ(m.at(cell.r, cell.c), cell.expected) << cell.r << ", " << cell.c;
  }
  for (int k : {16, -1, INT_MAX, INT_MIN}) EXPECT_EQ(m[k], 1) << k;
  m.at(-5, 0) = 20;
  m[99] += 1;
  const sixteen<double> after = flat<double>(m);
  EXPECT_EQ(after[0], 21);
  for (int k = 1; k < 16; ++k) EXPECT_EQ(after[k], k + 1) << k;
}

TEST(Cumat4f, ConstructorsAgainstStorageOrder) {
  float p[16];
  for (int k = 0; k < 16; ++k) p[k] = static_cast<float>(k + 1);
  cumat4f from_array(p);
  EXPECT_EQ(from_array(0, 1), 5);
  EXPECT_EQ(from_array(1, 0), 2);
  sixteen<float> stored;
  for (int k = 0; k < 16; ++k) stored[k] = p[k];
  EXPECT_TRUE(same_bits(flat<float>(from_array), stored));

  cumat4f by_rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_TRUE(same_bits(flat<float>(by_rows), flat<float>(from_array.transpose())));
  EXPECT_TRUE(same_bits(
      flat<float>(by_rows),
      flat<float>(floats::make(as_rows<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})))));
  const sixteen<float> copy = flat<float>(by_rows);
  EXPECT_TRUE(same_bits(flat<float>(cumat4f(copy.data())), copy));
}

TYPED_TEST(Vect4, ElementwiseArithmeticAndUnaryMinus) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  sixteen<T> ra, rb;
  for (int k = 0; k < 16; ++k) {
    ra[k] = static_cast<T>(k - 5) / 2;
    rb[k] = static_cast<T>(3 * k % 7);
  }
  typename TypeParam::mat a = TypeParam::make(ra), b = TypeParam::make(rb);
  sixteen<T> sum, difference, scaled, divided;
  for (int k = 0; k < 16; ++k) {
    sum[k] = ra[k] + rb[k];
    difference[k] = ra[k] - rb[k];
    scaled[k] = ra[k] * T(-3);
    divided[k] = ra[k] / T(3);
  }
  EXPECT_TRUE(same_bits(flat<T>(a + b), flat<T>(TypeParam::make(sum))));
  EXPECT_TRUE(same_bits(flat<T>(a - b), flat<T>(TypeParam::make(difference))));
  EXPECT_TRUE(same_bits(flat<T>(a * T(-3)), flat<T>(TypeParam::make(scaled))));
  EXPECT_TRUE(same_bits(flat<T>(a / T(3)), flat<T>(TypeParam::make(divided))));

  vec v(1, -2, 0.5, 8), w(0.25, 3, -1, 2);
  EXPECT_TRUE(same_bits(flat<T>(v + w), four<T>{1.25, 1, -0.5, 10}));
  EXPECT_TRUE(same_bits(flat<T>(v - w), four<T>{0.75, -5, 1.5, 6}));
  EXPECT_TRUE(same_bits(flat<T>(v * T(4)), four<T>{4, -8, 2, 32}));
  EXPECT_TRUE(same_bits(flat<T>(v / T(3)), four<T>{T(1) / 3, T(-2) / 3, T(0.5) / 3, T(8) / 3}));
  const T inf = std::numeric_limits<T>::infinity();
  const four<T> by_zero = flat<T>(vec(1, -2, 0, 8) / T(0));
  EXPECT_EQ(by_zero[0], inf);
  EXPECT_EQ(by_zero[1], -inf);
  EXPECT_TRUE(std::isnan(by_zero[2]));
  EXPECT_EQ(by_zero[3], inf);

  // Unary minus flips the sign bit, of zeros and NaNs too.
  const T nan = std::numeric_limits<T>::quiet_NaN();
  ra[3] = nan;
  ra[5] = 0;
  const sixteen<T> negated = flat<T>(-TypeParam::make(ra)), before = flat<T>(TypeParam::make(ra));
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bits(negated[k]), bits(-before[k])) << k;
  EXPECT_TRUE(same_bits(flat<T>(-vec(0, nan, -1, 2)), four<T>{-T(0), -nan, 1, -2}));
}

TEST(Float4, CompoundAssignmentsMatchTheirTwoOperandForms) {
  const cuvect4f v0(1, -2, 5, 0.5f), w(0.5f, 3, -1, 7);
  cuvect4f v = v0;
  EXPECT_EQ(&(v += w), &v);
  EXPECT_TRUE(same_bits(flat<float>(v), flat<float>(cuvect4f(v0) + w)));
  v = v0;
  EXPECT_EQ(&(v -= w), &v);
  EXPECT_TRUE(same_bits(flat<float>(v), flat<float>(cuvect4f(v0) - w)));
  v = v0;
  EXPECT_EQ(&(v *= 3.0f), &v);
  EXPECT_TRUE(same_bits(flat<float>(v), flat<float>(cuvect4f(v0) * 3.0f)));
  // The vector's /= is a true division.
  v = v0;
  EXPECT_EQ(&(v /= 3.0f), &v);
  EXPECT_TRUE(same_bits(flat<float>(v), flat<float>(cuvect4f(v0) / 3.0f)));

  const cumat4f a0(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const cumat4f b(2, 0, 1, -1, 3, 1, 0, 2, -2, 4, 1, 0, 1, 1, 1, 1);
  cumat4f a = a0;
  EXPECT_EQ(&(a += b), &a);
  EXPECT_TRUE(same_bits(flat<float>(a), flat<float>(cumat4f(a0) + b)));
  a = a0;
  EXPECT_EQ(&(a -= b), &a);
  EXPECT_TRUE(same_bits(flat<float>(a), flat<float>(cumat4f(a0) - b)));
  a = a0;
  EXPECT_EQ(&(a *= 0.75f), &a);
  EXPECT_TRUE(same_bits(flat<float>(a), flat<float>(cumat4f(a0) * 0.75f)));
  a = a0;
  EXPECT_EQ(&(a *= b), &a);
  EXPECT_TRUE(same_bits(flat<float>(a), flat<float>(cumat4f(a0) * b)));
  a = a0;
  const cumat4f square = a * a;
  a *= a;
  EXPECT_TRUE(same_bits(flat<float>(a), flat<float>(square)));
}

// /= multiplies by the single-precision 1/s; for 5, 7, 10 and 14 that is one
// unit in the last place away from the quotient that / gives.
TEST(Float4, DivideAssignMultipliesByOneReciprocal) {
  const cumat4f a0(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  cumat4f a = a0;
  EXPECT_EQ(&(a /= 3.0f), &a);
  const float third = 1.0f / 3.0f;
  EXPECT_TRUE(same_bits(flat<float>(a), flat<float>(cumat4f(a0) * third)));
  const sixteen<float> divided = flat<float>(cumat4f(a0) / 3.0f), reciprocal = flat<float>(a);
  const sixteen<float> original = flat<float>(a0);
  for (int k = 0; k < 16; ++k) {
    const float x = original[k];
    EXPECT_EQ(bits(divided[k]), bits(x / 3.0f)) << x;
    const bool differs = x == 5 || x == 7 || x == 10 || x == 14;
    EXPECT_EQ(bits(reciprocal[k]) != bits(divided[k]), differs) << x;
    EXPECT_LE(std::abs(static_cast<long>(bits(reciprocal[k])) - static_cast<long>(bits(divided[k]))), 1) << x;
  }
}

TYPED_TEST(Vect4, ProductsAndTransposeAgainstAnIntegerReference) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  std::mt19937 gen(4);
  for (int trial = 0; trial < 20; ++trial) {
    const int_rows a = random_rows(gen), b = random_rows(gen);
    const long long x[4] = {static_cast<long long>(gen() % 9) - 4, static_cast<long long>(gen() % 9) - 4,
                            static_cast<long long>(gen() % 9) - 4, static_cast<long long>(gen() % 9) - 4};
    sixteen<T> ab, at;
    four<T> ax;
    for (int i = 0; i < 4; ++i) {
      long long s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * x[k];
      ax[i] = static_cast<T>(s);
      for (int j = 0; j < 4; ++j) {
        long long p = 0;
        for (int k = 0; k < 4; ++k) p += a[i * 4 + k] * b[k * 4 + j];
        ab[i * 4 + j] = static_cast<T>(p);
        at[i * 4 + j] = static_cast<T>(a[j * 4 + i]);
      }
    }
    typename TypeParam::mat ma = TypeParam::make(as_rows<T>(a)), mb = TypeParam::make(as_rows<T>(b));
    // Compared as values: an exact zero may come out as -0.
    EXPECT_EQ(flat<T>(ma * mb), flat<T>(TypeParam::make(ab))) << trial;
    EXPECT_TRUE(same_bits(flat<T>(ma.transpose()), flat<T>(TypeParam::make(at)))) << trial;
    const vec product =
        ma * vec(static_cast<T>(x[0]), static_cast<T>(x[1]), static_cast<T>(x[2]), static_cast<T>(x[3]));
    EXPECT_EQ(flat<T>(product), ax) << trial;
    EXPECT_TRUE(same_bits(flat<T>(ma), flat<T>(TypeParam::make(as_rows<T>(a))))) << trial;
  }
}

TYPED_TEST(Vect4, DeterminantOfEveryPermutationMatrixIsItsSign) {
  using T = typename TypeParam::scalar;
  int p[4] = {0, 1, 2, 3};
  int count = 0;
  do {
    int inversions = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) inversions += p[i] > p[j];
    sixteen<T> rows{};
    for (int r = 0; r < 4; ++r) rows[r * 4 + p[r]] = 1;
    EXPECT_EQ(TypeParam::make(rows).det(), inversions % 2 == 0 ? 1 : -1) << p[0] << p[1] << p[2] << p[3];
    ++count;
  } while (std::next_permutation(p, p + 4));
  EXPECT_EQ(count, 24);
}

TYPED_TEST(Vect4, DeterminantOfIntegerMatricesIsExact) {
  using T = typename TypeParam::scalar;
  std::mt19937 gen(44);
  for (int trial = 0; trial < 200; ++trial) {
    const int_rows a = random_rows(gen);
    typename TypeParam::mat m = TypeParam::make(as_rows<T>(a));
    EXPECT_EQ(m.det(), static_cast<T>(exact_det(a, 4))) << trial;
  }
  EXPECT_EQ(TypeParam::make(diagonal<T>(2, 3, 5, 7)).det(), 210);
}

// Integer matrices with moderate determinants: every product and sum is exact,
// so the double inverse is C(j,i)/d rounded once, and the float inverse is
// C(j,i) times the rounded 1/d.
TYPED_TEST(Vect4, InverseIsTheScaledAdjugateOfTheTransposedPosition) {
  using T = typename TypeParam::scalar;
  std::mt19937 gen(444);
  int tested = 0;
  while (tested < 100) {
    const int_rows a = random_rows(gen);
    const long long d = exact_det(a, 4);
    if (d == 0 || d > 2000 || d < -2000) continue;
    ++tested;
    typename TypeParam::mat m = TypeParam::make(as_rows<T>(a));
    const typename TypeParam::mat r = m.inverse();
    sixteen<T> expected;  // flat order of the result
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        const T c = static_cast<T>(exact_cofactor(a, j, i));
        expected[i + 4 * j] =
            std::is_same<T, double>::value ? c / static_cast<T>(d) : c * (T(1) / static_cast<T>(d));
      }
    // Compared as values: a zero cofactor may come out as -0.
    EXPECT_EQ(flat<T>(r), expected) << "det " << d;
    EXPECT_TRUE(same_bits(flat<T>(m), flat<T>(TypeParam::make(as_rows<T>(a)))));

    const sixteen<T> product = flat<T>(m * r);
    const T tolerance = std::is_same<T, double>::value ? T(1e-12) : T(2e-5);
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(product[k], k % 5 == 0 ? 1 : 0, tolerance) << "det " << d << " flat " << k;
  }
}

// The cofactors written out one by one, as device code computes them: host
// code takes them through the vector unit several at a time, and must give
// these bits exactly, signed zeros, infinities and NaNs included.
template <typename T, int... K>
sixteen<T> scalar_cofactors(const T* m, std::integer_sequence<int, K...>) {
  return {vuzodar::detail::mat4::cofactor<K / 4, K % 4>(m)...};
}

TYPED_TEST(Vect4, InverseHasTheBitsOfTheOneByOneFormulas) {
  using T = typename TypeParam::scalar;
  std::mt19937 gen(97);
  std::uniform_real_distribution<double> value(-4.0, 4.0);
  std::uniform_int_distribution<int> pick(0, 9);
  const T specials[] = {T(0),
                        -T(0),
                        T(1e-30),
                        T(-3e25),
                        std::numeric_limits<T>::infinity(),
                        std::numeric_limits<T>::quiet_NaN()};
  for (int trial = 0; trial < 2000; ++trial) {
    sixteen<T> rows;
    for (T& x : rows) {
      const int k = pick(gen);
      // A few special elements in most matrices; only the first thousand
      // trials take infinities and NaNs, which make every cofactor special.
      x = k < 6 && (k < 4 || trial < 1000) ? specials[k] : static_cast<T>(value(gen));
    }
    typename TypeParam::mat m = TypeParam::make(rows);
    const sixteen<T> elements = flat<T>(m);
    const sixteen<T> c = scalar_cofactors(elements.data(), std::make_integer_sequence<int, 16>());
    const T d = m.det();
    sixteen<T> expected;
    if (std::is_same<T, double>::value) {
      for (int k = 0; k < 16; ++k) expected[k] = d * d > 1e-30 ? c[k] / d : T(0);
    } else {
      const double wide = d;
      const T r = T(1) / d;
      for (int k = 0; k < 16; ++k)
        expected[k] = wide > 1e-7 || wide < -1e-7 ? c[k] * r : std::numeric_limits<T>::infinity();
    }
    EXPECT_TRUE(same_bits(flat<T>(m.inverse()), expected)) << trial;
  }
}

// Which products are formed first shows where they overflow: with B = 2^e
// and S = 2^-e (e = 600 for doubles, 80 for floats) B*S is 1, B*B overflows
// to +inf and S*S underflows to 0. A determinant term is
// ((M(0,a)*M(2,c))*M(1,b))*M(3,d); the cofactors of rows 0 and 1 multiply
// M(2,b)*M(3,c) first, those of rows 2 and 3 M(0,a)*M(1,b). Host and device
// share these groupings, so these results hold on both.
TYPED_TEST(Vect4, ProductGroupingDecidesOverflow) {
  using T = typename TypeParam::scalar;
  const int e = std::is_same<T, double>::value ? 600 : 80;
  const T big = std::ldexp(T(1), e), small = std::ldexp(T(1), -e), inf = std::numeric_limits<T>::infinity();
  ASSERT_EQ(big * big, inf);
  ASSERT_EQ(small * small, 0);

  // diag(B, B, S, S): ((B*S)*B)*S = 1, every other term 0; multiplying
  // rows 0 and 1 first (B*B) or rows 2 and 3 first (S*S) would not give 1.
  typename TypeParam::mat bbss = TypeParam::make(diagonal<T>(big, big, small, small));
  EXPECT_EQ(bbss.det(), 1);
  // diag(S, B, S, B): ((S*S)*B)*B = 0 although the determinant is 1; rows 1
  // and 3 multiplied first would give 0*inf, NaN.
  EXPECT_EQ(TypeParam::make(diagonal<T>(small, big, small, big)).det(), 0);

  // d = 1 is accepted and scales by 1: the diagonal of the inverse is the
  // cofactors' M(1,1)*(M(2,2)*M(3,3)) = B*0, M(0,0)*(M(2,2)*M(3,3)) = B*0,
  // (M(0,0)*M(1,1))*M(3,3) = inf*S and (M(0,0)*M(1,1))*M(2,2) = inf*S, the
  // other products of each being zero.
  const sixteen<T> r = flat<T>(bbss.inverse());
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[5], 0);
  EXPECT_EQ(r[10], inf);
  EXPECT_EQ(r[15], inf);
}

TEST(Minverse, AgreesWithTheMemberAndLeavesItsArgument) {
  std::mt19937 gen(5);
  for (int trial = 0; trial < 50; ++trial) {
    const int_rows a = random_rows(gen);
    cumat4 m = doubles::make(as_rows<double>(a));
    const sixteen<double> before = flat<double>(m);
    EXPECT_TRUE(same_bits(flat<double>(vuzodar::minverse(m)), flat<double>(m.inverse()))) << trial;
    EXPECT_TRUE(same_bits(flat<double>(m), before)) << trial;
  }
}

// Matrices of determinant +-1 built from integer row operations: their
// inverses are integer matrices, found exactly in both precisions.
TEST(Inverse4, UnimodularIntegerMatricesInvertExactly) {
  std::mt19937 gen(6);
  int tested = 0;
  while (tested < 30) {
    int_rows a = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int step = 0; step < 6; ++step) {
      const int to = static_cast<int>(gen() % 4), from = static_cast<int>((to + 1 + gen() % 3) % 4);
      const long long k = static_cast<long long>(gen() % 5) - 2;
      for (int c = 0; c < 4; ++c) a[to * 4 + c] += k * a[from * 4 + c];
    }
    if (gen() % 2) std::swap_ranges(a.begin(), a.begin() + 4, a.begin() + 4);
    bool small = true;
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        small = small && a[j * 4 + i] < 1000 && a[j * 4 + i] > -1000 && exact_cofactor(a, j, i) < 1000 &&
                exact_cofactor(a, j, i) > -1000;
    if (!small) continue;
    ++tested;
    ASSERT_EQ(exact_det(a, 4) * exact_det(a, 4), 1);
    const sixteen<double> identity = flat<double>(doubles::make(diagonal<double>(1, 1, 1, 1)));
    cumat4 m = doubles::make(as_rows<double>(a));
    EXPECT_EQ(flat<double>(m * vuzodar::minverse(m)), identity);
    cumat4f mf = floats::make(as_rows<float>(a));
    EXPECT_EQ(flat<float>(mf * mf.inverse()), flat<float>(floats::make(diagonal<float>(1, 1, 1, 1))));
  }
}

// The double inverse accepts when d*d > 1e-30 and otherwise returns the zero
// matrix, also for invertible matrices and for a NaN determinant.
TEST(Minverse, DeterminantThreshold) {
  const double nan = vuzodar::nan;
  sixteen<double> with_nan = diagonal<double>(1, 1, 1, 1);
  with_nan[6] = nan;
  sixteen<double> zero_row = all<double>(3);
  for (int c = 0; c < 4; ++c) zero_row[8 + c] = 0;
  const struct {
    const char* name;
    sixteen<double> rows;
  } rejected[] = {
      {"1e-4 I (d = 1e-16)", diagonal<double>(1e-4, 1e-4, 1e-4, 1e-4)},
      {"d = 0.9e-15", diagonal<double>(0.9e-15, 1, 1, 1)},
      {"d = -0.9e-15", diagonal<double>(-0.9e-15, 1, 1, 1)},
      {"NaN element", with_nan},
      {"zero row", zero_row},
      {"all ones", all<double>(1)},
  };
  for (const auto& row : rejected)
    EXPECT_TRUE(same_bits(flat<double>(vuzodar::minverse(doubles::make(row.rows))), sixteen<double>{}))
        << row.name;

  EXPECT_EQ(flat<double>(vuzodar::minverse(doubles::make(diagonal<double>(2, 2, 2, 2)))),
            flat<double>(doubles::make(diagonal<double>(0.5, 0.5, 0.5, 0.5))));
  const sixteen<double> thousand =
      flat<double>(vuzodar::minverse(doubles::make(diagonal<double>(1e-3, 1e-3, 1e-3, 1e-3))));
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(thousand[k], k % 5 == 0 ? 1000 : 0, 1e-9) << k;
  for (double d : {1.1e-15, -1.1e-15}) {
    const sixteen<double> r = flat<double>(vuzodar::minverse(doubles::make(diagonal<double>(d, 1, 1, 1))));
    EXPECT_EQ(bits(r[0]), bits(1 / d)) << d;
    EXPECT_EQ(bits(r[5]), bits(d / d)) << d;
  }
}

// The float inverse accepts when d, widened to double, lies outside
// [-1e-7, 1e-7]: 1e-7f itself is slightly above 1e-7 and passes, the float
// below it fails. Otherwise every element is +inf.
TEST(Cumat4f, InverseThresholdAndReciprocalScaling) {
  const float inf = vuzodar::finf;
  const float below = std::nextafter(1e-7f, 0.0f);
  ASSERT_LT(static_cast<double>(below), 1e-7);
  ASSERT_GT(static_cast<double>(1e-7f), 1e-7);
  sixteen<float> with_nan = diagonal<float>(1, 1, 1, 1);
  with_nan[9] = vuzodar::fnan;
  sixteen<float> zero_column = all<float>(2);
  for (int r = 0; r < 4; ++r) zero_column[r * 4 + 1] = 0;
  const struct {
    const char* name;
    sixteen<float> rows;
  } rejected[] = {
      {"0.01 I (d = 1e-8)", diagonal<float>(0.01f, 0.01f, 0.01f, 0.01f)},
      {"d just below 1e-7", diagonal<float>(below, 1, 1, 1)},
      {"d just above -1e-7", diagonal<float>(-below, 1, 1, 1)},
      {"NaN element", with_nan},
      {"zero column", zero_column},
  };
  for (const auto& row : rejected)
    EXPECT_TRUE(same_bits(flat<float>(floats::make(row.rows).inverse()), all<float>(inf))) << row.name;

  const sixteen<float> ten = flat<float>(floats::make(diagonal<float>(0.1f, 0.1f, 0.1f, 0.1f)).inverse());
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(ten[k], k % 5 == 0 ? 10 : 0, 1e-5) << k;
  for (float d : {1e-7f, -1e-7f}) {
    const sixteen<float> r = flat<float>(floats::make(diagonal<float>(d, 1, 1, 1)).inverse());
    EXPECT_EQ(bits(r[0]), bits(1 * (1.0f / d))) << d;
    EXPECT_EQ(bits(r[5]), bits(d * (1.0f / d))) << d;
  }
  // d = 15: element (0,0) is 3 * (1/15f), one unit above 3/15f.
  const sixteen<float> r = flat<float>(floats::make(diagonal<float>(5, 3, 1, 1)).inverse());
  EXPECT_EQ(bits(r[0]), bits(3.0f * (1.0f / 15.0f)));
  EXPECT_NE(bits(r[0]), bits(3.0f / 15.0f));
}

TYPED_TEST(Vect4, VectorFunctions) {
  using T = typename TypeParam::scalar;
  using vec = typename TypeParam::vec;
  // Summed in component order, where big + 1 rounds back to big: reversed or
  // pairwise sums give other results.
  const T big = std::is_same<T, double>::value ? T(1e16) : T(1e8);
  EXPECT_EQ(TypeParam::dot(vec(big, 1, -big, 1), vec(1, 1, 1, 1)), 1);
  EXPECT_EQ(TypeParam::dot(vec(big, 1, 1, -big), vec(1, 1, 1, 1)), 0);
  EXPECT_EQ(TypeParam::dot(vec(1, 2, 3, 4), vec(-1, 0.5, 2, 1)), 10);
  EXPECT_EQ(TypeParam::norm(vec(1, 2, 2, 4)), 5);
  EXPECT_EQ(TypeParam::norm(vec(1, 1, 1, 0)), std::sqrt(T(3)));

  EXPECT_TRUE(same_bits(flat<T>(TypeParam::normalize(vec(1, 2, 2, 4))),
                        four<T>{T(1) / 5, T(2) / 5, T(2) / 5, T(4) / 5}));
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (vec zero_norm : {vec(0, 0, 0, 0), vec(1, nan, 1, 1), vec(0, 0, 0, nan)})
    EXPECT_TRUE(same_bits(flat<T>(TypeParam::normalize(zero_norm)), four<T>{}));

  EXPECT_TRUE(same_bits(flat<T>(TypeParam::proj(vec(1, 2, 3, 4), vec(0, 0, 5, 0))), four<T>{0, 0, 3, 0}));
  for (vec a : {vec(1, 2, 3, 4), vec(-1, 0.5, 0, 7)})
    EXPECT_TRUE(same_bits(flat<T>(TypeParam::proj(a, vec(0, 0, 0, 0))), four<T>{}));
}

// One inverse per thread, the shape of kernel whose registers
// tools/check_gpu_code.py holds to its budget.
template <typename Mat>
VUZODAR_KERNEL void invert_each_kf(const Mat* in, Mat* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) {
    Mat m = in[i];
    out[i] = m.inverse();
  }
}

// The inverses of `in` from a kernel, one per thread; empty when the launch
// fails.
template <typename Mat>
std::vector<Mat> invert_on_device(const std::vector<Mat>& in) {
  const int n = static_cast<int>(in.size());
  const rerirazi2_test::device_buffer<Mat> din(in), dout(in);
  vuzodar::launch(invert_each_kf<Mat>, (n + 63) / 64, 64, static_cast<const Mat*>(din.get()), dout.get(), n);
  if (cudaDeviceSynchronize() != cudaSuccess || cudaGetLastError() != cudaSuccess) return {};
  return dout.read();
}

// Accepted and rejected matrices, inverted one per thread, against the host.
TYPED_TEST(Vect4, InverseOnePerThreadMatchesTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  using T = typename TypeParam::scalar;
  using mat = typename TypeParam::mat;
  std::vector<mat> in;
  std::mt19937 gen(8);
  for (int k = 0; k < 200; ++k) in.push_back(TypeParam::make(as_rows<T>(random_rows(gen))));
  sixteen<T> with_nan = diagonal<T>(1, 2, 3, 4);
  with_nan[6] = std::numeric_limits<T>::quiet_NaN();
  const T tiny = T(1e-4), small = T(0.01);
  for (const sixteen<T>& rows :
       {diagonal<T>(tiny, tiny, tiny, tiny), diagonal<T>(small, small, small, small), with_nan, all<T>(1)})
    in.push_back(TypeParam::make(rows));
  const int n = static_cast<int>(in.size());

  const std::vector<mat> got = invert_on_device(in);
  ASSERT_EQ(got.size(), in.size());

  std::vector<double> device, host;
  for (int k = 0; k < n; ++k) {
    const sixteen<T> d = flat<T>(got[k]), h = flat<T>(in[k].inverse());
    device.insert(device.end(), d.begin(), d.end());
    host.insert(host.end(), h.begin(), h.end());
  }
  const std::vector<int> plain(host.size(), rerirazi2_test::plain_arithmetic);
  rerirazi2_test::expect_device_matches_host<T>(device.data(), host.data(), plain.data(), n * 16,
                                                std::is_same<T, double>::value ? 1e-12 : 1e-5);
}

// The inverse of a row-major 4x4 matrix in long double, by Gauss-Jordan
// elimination with partial pivoting (row-major too).
std::array<long double, 16> inverse_in_long_double(const std::array<long double, 16>& a) {
  std::array<long double, 16> m = a, inv{};
  for (int i = 0; i < 4; ++i) inv[5 * i] = 1;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(m[4 * r + c]) > std::fabs(m[4 * p + c])) p = r;
    for (int k = 0; k < 4; ++k) {
      std::swap(m[4 * c + k], m[4 * p + k]);
      std::swap(inv[4 * c + k], inv[4 * p + k]);
    }
    const long double pivot = m[4 * c + c];
    for (int k = 0; k < 4; ++k) {
      m[4 * c + k] /= pivot;
      inv[4 * c + k] /= pivot;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      const long double f = m[4 * r + c];
      for (int k = 0; k < 4; ++k) {
        m[4 * r + k] -= f * m[4 * c + k];
        inv[4 * r + k] -= f * inv[4 * c + k];
      }
    }
  }
  return inv;
}

// The infinity norm (largest row sum of magnitudes) of a row-major 4x4 matrix.
long double norm_inf(const std::array<long double, 16>& a) {
  long double most = 0;
  for (int r = 0; r < 4; ++r)
    most = std::max(most, std::fabs(a[4 * r]) + std::fabs(a[4 * r + 1]) + std::fabs(a[4 * r + 2]) +
                              std::fabs(a[4 * r + 3]));
  return most;
}

// Random real matrices (entries uniform in [-1, 1], determinants well inside
// both guards), inverted in a kernel: every element lies within
// 8 * epsilon * cond(A) * max|inverse| of the exact inverse, cond(A) the
// condition number in the infinity norm (the host's own inverses stay below
// 1 * epsilon * cond(A) * max|inverse| on these draws). The forward error of
// a closed-form inverse grows with the condition number, so a fixed bound
// either fails a correct GPU on an ill-conditioned draw or misses errors on
// well-conditioned ones.
TYPED_TEST(Vect4, InverseOfRandomRealMatricesWithinTheirConditioning) {
  RERIRAZI2_REQUIRE_DEVICE();
  using T = typename TypeParam::scalar;
  using mat = typename TypeParam::mat;
  std::mt19937 gen(26);
  std::uniform_real_distribution<T> entry(-1, 1);
  std::vector<mat> in;
  std::vector<std::array<long double, 16>> exact;
  std::vector<long double> cond;
  while (in.size() < 4096) {
    sixteen<T> rows;
    std::array<long double, 16> a;
    for (int k = 0; k < 16; ++k) a[k] = rows[k] = entry(gen);
    mat m = TypeParam::make(rows);
    if (std::fabs(static_cast<double>(m.det())) < 1e-3) continue;
    in.push_back(m);
    exact.push_back(inverse_in_long_double(a));
    cond.push_back(norm_inf(a) * norm_inf(exact.back()));
  }
  const std::vector<mat> got = invert_on_device(in);
  ASSERT_EQ(got.size(), in.size());
  const long double eps = std::numeric_limits<T>::epsilon();
  for (std::size_t k = 0; k < in.size(); ++k) {
    long double largest = 0;
    for (const long double v : exact[k]) largest = std::max(largest, std::fabs(v));
    const long double allowed = 8 * eps * cond[k] * largest;
    const sixteen<T> d = flat<T>(got[k]);  // column-major
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        const long double off = std::fabs(static_cast<long double>(d[r + 4 * c]) - exact[k][4 * r + c]);
        ASSERT_LE(off, allowed) << "matrix " << k << ", element (" << r << ", " << c << "), condition number "
                                << static_cast<double>(cond[k]);
      }
  }
}

// One case of the kernel test: two matrices row by row, a vector and a scalar.
constexpr int case_inputs = 37;

VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, cuvect4 v) {
  for (int k = 0; k < 4; ++k) rec.put(v[k]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, cumat4 m) {
  for (int k = 0; k < 16; ++k) rec.put(m[k]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, const cuvect4f& v) {
  for (int k = 0; k < 4; ++k) rec.put(v[k]);
}
VUZODAR_HOST_DEVICE void put(rerirazi2_test::recorder& rec, const cumat4f& m) {
  for (int k = 0; k < 16; ++k) rec.put(m[k]);
}

VUZODAR_HOST_DEVICE void vect4_doubles(const double* in, rerirazi2_test::recorder& rec) {
  cumat4 a, b;
  for (int k = 0; k < 16; ++k) {
    a(k / 4, k % 4) = in[k];
    b.at(k / 4, k % 4) = in[16 + k];
  }
  cuvect4 v(in[32], in[33], in[34], in[35]), w(in[35], in[34], in[33], in[32]);
  const double s = in[36];
  put(rec, v + w);
  put(rec, v - w);
  put(rec, v * s);
  put(rec, v / s);
  put(rec, -v);
  rec.put(v[9]);
  put(rec, a + b);
  put(rec, a - b);
  put(rec, a * s);
  put(rec, a / s);
  put(rec, -a);
  put(rec, a * v);
  put(rec, a * b);
  rec.put(a.det());
  put(rec, a.transpose());
  put(rec, a.inverse());
  put(rec, vuzodar::minverse(b));
  rec.put(a(4, 0));
  rec.put(vuzodar::cuvect4_dot(v, w));
  rec.put(vuzodar::cuvect4_norm(v));
  put(rec, vuzodar::cuvect4_normalize(v));
  put(rec, vuzodar::cuvect4_proj(w, v));
}

VUZODAR_HOST_DEVICE void vect4_floats(const double* in, rerirazi2_test::recorder& rec) {
  float p[32];
  for (int k = 0; k < 32; ++k) p[k] = static_cast<float>(in[k]);
  cumat4f a(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14],
            p[15]);
  cumat4f b(p + 16);
  cuvect4f v(static_cast<float>(in[32]), static_cast<float>(in[33]), static_cast<float>(in[34]),
             static_cast<float>(in[35]));
  cuvect4f w(v[3], v[2], v[1], v[0]);
  const float s = static_cast<float>(in[36]);
  put(rec, v + w);
  put(rec, v - w);
  put(rec, v * s);
  put(rec, v / s);
  put(rec, -v);
  const cuvect4f& cv = v;
  rec.put(cv[-3]);
  cuvect4f u = v;
  put(rec, (u += w) -= cuvect4f(s, s, s, s));
  put(rec, (u *= s) /= s);
  put(rec, a + b);
  put(rec, a - b);
  put(rec, a * s);
  put(rec, a / s);
  put(rec, -a);
  put(rec, a * v);
  put(rec, a * b);
  rec.put(a.det());
  put(rec, a.transpose());
  put(rec, a.inverse());
  put(rec, b.inverse());
  const cumat4f& ca = a;
  rec.put(ca(4, 0) + ca.at(1, 2) + ca[20]);
  rec.put(a(3, 1) + a.at(0, 9) + a[7]);
  cumat4f c = a;
  put(rec, ((c += b) -= a) *= s);
  put(rec, (c /= s) *= b);
  rec.put(vuzodar::cuvect4f_dot(v, w));
  rec.put(vuzodar::cuvect4f_norm(v));
  put(rec, vuzodar::cuvect4f_normalize(v));
  put(rec, vuzodar::cuvect4f_proj(w, v));
}

struct vect4_cases {
  static constexpr int inputs = case_inputs;
  static constexpr int double_outputs = 181;
  static constexpr int float_outputs = 222;
  VUZODAR_HOST_DEVICE static void run_doubles(const double* in, rerirazi2_test::recorder& rec) {
    vect4_doubles(in, rec);
  }
  VUZODAR_HOST_DEVICE static void run_floats(const double* in, rerirazi2_test::recorder& rec) {
    vect4_floats(in, rec);
  }
};

TEST(Vect4Kernel, OperationsInAKernelMatchTheHost) {
  RERIRAZI2_REQUIRE_DEVICE();
  std::vector<double> in;
  const auto add_case = [&in](const sixteen<double>& a, const sixteen<double>& b, const four<double>& v,
                              double s) {
    in.insert(in.end(), a.begin(), a.end());
    in.insert(in.end(), b.begin(), b.end());
    in.insert(in.end(), v.begin(), v.end());
    in.push_back(s);
  };
  // Scalars are powers of two, so that sums of products stay exact and a
  // device's fused multiply-adds cannot change them.
  std::mt19937 gen(7);
  for (int g = 0; g < 3; ++g)
    add_case(as_rows<double>(random_rows(gen)), as_rows<double>(random_rows(gen)), {1, -2, 3, 0.5}, 4);
  add_case(diagonal<double>(0.01, 0.01, 0.01, 0.01), diagonal<double>(1e-4, 1e-4, 1e-4, 1e-4), {0, 0, 0, 0},
           0.125);
  add_case(all<double>(1), diagonal<double>(2, 3, 5, 7), {vuzodar::nan, 1, 1, 1}, -8);
  sixteen<double> with_nan = diagonal<double>(1, 2, 3, 4);
  with_nan[2] = vuzodar::nan;
  add_case(with_nan, as_rows<double>(random_rows(gen)), {1, 2, 2, 4}, 0.25);
  rerirazi2_test::expect_kernel_matches_host<vect4_cases>(4, in);
}

}  // namespace
