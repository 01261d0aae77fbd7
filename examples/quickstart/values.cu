// Value types on the host: a vector, a matrix and a complex number.
#include <cstdio>

#include <rerirazi2/all.hpp>

int main() {
  using namespace vuzodar;
  const cuvect3 v(1, 2, 2);
  const cumat3 m(2, 0, 0, 0, 3, 0, 0, 0, 4);  // elements row by row
  const cuvect3 w = 2.0 * (m * v);
  const cmp::cucomp128 root = cmp::sqrt(cmp::cucomp128(3, 4));
  std::printf("|v| = %g, 2 m v = (%g, %g, %g), sqrt(3 + 4i) = %g + %gi\n", cuvect3_norm(v), w[0], w[1], w[2],
              root.re, root.im);
  return cuvect3_norm(v) == 3 && w[2] == 16 && root == cmp::cucomp128(2, 1) ? 0 : 1;
}
