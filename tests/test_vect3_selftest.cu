// The printed reports of test_cudavect_logic1 and test_cudavectf_logic1: the
// lines that do not depend on rand() are compared as text; the random matrix
// is replayed from the same seed and its inverse checked against a reference.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_vect3_support.hpp"

namespace {

using rerirazi2_test::capture_stdout;
using vect3_test::reference_inverse;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// The number after prefix on line, which must be printed with "%1.3f".
::testing::AssertionResult value_after(const std::string& line, const std::string& prefix, double* value) {
  if (line.compare(0, prefix.size(), prefix) != 0)
    return ::testing::AssertionFailure() << "'" << line << "' does not start with '" << prefix << "'";
  const std::string rest = line.substr(prefix.size());
  char* end = nullptr;
  *value = std::strtod(rest.c_str(), &end);
  char again[64];
  std::snprintf(again, sizeof again, "%1.3f", *value);
  if (end == rest.c_str() || *end != '\0' || rest != again)
    return ::testing::AssertionFailure() << "'" << rest << "' is not a number printed as %1.3f";
  return ::testing::AssertionSuccess();
}

// Lines 31 to 46: the vector blocks, dot and norm lines of the fixed vectors.
const char* const fixed_lines =
    "a[0] = 1.000, b[0] = 0.000, c[0] = 1.000\n"
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000\n"
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000\n"
    "a[0] = 1.000, b[0] = 0.000, c[0] = 0.500\n"
    "a[1] = 0.000, b[1] = 1.000, c[1] = 0.500\n"
    "a[2] = 1.000, b[2] = -1.000, c[2] = 0.000\n"
    "a[0] = 1.000, b[0] = 0.000, c[0] = -1.000\n"
    "a[1] = 0.000, b[1] = 1.000, c[1] = 1.000\n"
    "a[2] = 1.000, b[2] = -1.000, c[2] = 1.000\n"
    "c dot a = 0.000, c dot b = 0.000\n"
    "norm(a)=1.414, norm(b)=1.414, norm(c)=1.732\n"
    "a[0] = 0.707, b[0] = 0.000, c[0] = -0.577\n"
    "a[1] = 0.000, b[1] = 0.707, c[1] = 0.577\n"
    "a[2] = 0.707, b[2] = -0.707, c[2] = 0.577\n"
    "c dot a = 0.000, c dot b = 0.000\n"
    "norm(a)=1.000, norm(b)=1.000, norm(c)=1.000\n";

struct selftest {
  const char* name;
  void (*run)();
  double (*draw)();  // the draw of the self-test, in its precision
  double eps;
};

const selftest selftests[] = {
    {"double", vuzodar::test_cudavect_logic1, [] { return std::rand() / 2147483647.0; },
     vect3_test::eps<double>()},
    {"float", vuzodar::test_cudavectf_logic1,
     [] { return static_cast<double>(static_cast<float>(std::rand()) * 0x1p-31f); },
     vect3_test::eps<float>()},
};

TEST(Vect3SelfTests, PrintTheirFortySevenLines) {
  for (const selftest& t : selftests) {
    for (unsigned seed : {1u, 2u, 7u, 2024u}) {
      SCOPED_TRACE(std::string(t.name) + " seed " + std::to_string(seed));
      std::srand(seed);
      const std::vector<std::string> lines = lines_of(capture_stdout(t.run));
      const int after = std::rand();
      ASSERT_EQ(lines.size(), 47u);

      // The same nine draws, row by row, and then the next one.
      std::srand(seed);
      double ma[9];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ma[i + 3 * j] = t.draw();
      EXPECT_EQ(std::rand(), after) << "the self-test draws exactly nine numbers";
      double ref[9];
      const double cond = reference_inverse(ma, ref);
      ASSERT_LT(cond, 1e3) << "seeds are chosen to give well-conditioned matrices";
      double ref_max = 0;
      for (double x : ref) ref_max = std::fmax(ref_max, std::fabs(x));
      // Printing rounds to 3 decimals; the arithmetic adds error growing with cond.
      const double tol = 0.0005 + 64 * t.eps * cond * ref_max;

      EXPECT_EQ(lines[0], "3 dim vector and matrix functional tests on host side");
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          const int k = 3 * r + c;
          EXPECT_EQ(lines[1 + k], format("ma[%d,%d] = %1.3f", r, c, ma[r + 3 * c]));
          double mb = 0, mc = 0;
          ASSERT_TRUE(value_after(lines[10 + k], format("mb[%d,%d] = ", r, c), &mb));
          EXPECT_NEAR(mb, ref[r + 3 * c], tol) << lines[10 + k];
          ASSERT_TRUE(value_after(lines[19 + k], format("mc[%d,%d] = ", r, c), &mc));
          EXPECT_NEAR(mc, r == c ? 1 : 0, tol) << lines[19 + k];
        }
      for (int i = 0; i < 3; ++i) {
        double b = 0;
        ASSERT_TRUE(value_after(lines[28 + i], format("a[%d] = 1.000, b[%d] = ", i, i), &b));
        EXPECT_NEAR(b, 1, 3 * tol) << lines[28 + i];
      }
      std::string tail;
      for (size_t i = 31; i < lines.size(); ++i) tail += lines[i] + "\n";
      EXPECT_EQ(tail, fixed_lines);
    }
  }
}

}  // namespace
