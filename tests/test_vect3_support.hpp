// What the 3D test files share: the two families behind one interface, so
// that every typed test runs for both precisions through the public names,
// random well-conditioned inputs and a plain double-precision reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>

#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "test_support.hpp"

namespace vect3_test {

using rerirazi2_test::bits;

struct doubles {
  using T = double;
  using V = vuzodar::cuvect3;
  using M = vuzodar::cumat3;
  static constexpr T singular = vuzodar::inf;
  VUZODAR_HOST_DEVICE static T dot(V const& a, V const& b) { return vuzodar::cuvect3_dot(a, b); }
  VUZODAR_HOST_DEVICE static V cross(V const& a, V const& b) { return vuzodar::cuvect3_cross(a, b); }
  VUZODAR_HOST_DEVICE static T norm(V const& a) { return vuzodar::cuvect3_norm(a); }
  VUZODAR_HOST_DEVICE static V normalize(V const& a) { return vuzodar::cuvect3_normalize(a); }
  VUZODAR_HOST_DEVICE static V proj(V const& a, V const& b) { return vuzodar::cuvect3_proj(a, b); }
  VUZODAR_HOST_DEVICE static M eye() { return vuzodar::cumat3_eye(); }
  VUZODAR_HOST_DEVICE static M zeros() { return vuzodar::cumat3_zeros(); }
};

struct floats {
  using T = float;
  using V = vuzodar::cuvect3f;
  using M = vuzodar::cumat3f;
  static constexpr T singular = vuzodar::finf;
  VUZODAR_HOST_DEVICE static T dot(V const& a, V const& b) { return vuzodar::cuvect3f_dot(a, b); }
  VUZODAR_HOST_DEVICE static V cross(V const& a, V const& b) { return vuzodar::cuvect3f_cross(a, b); }
  VUZODAR_HOST_DEVICE static T norm(V const& a) { return vuzodar::cuvect3f_norm(a); }
  VUZODAR_HOST_DEVICE static V normalize(V const& a) { return vuzodar::cuvect3f_normalize(a); }
  VUZODAR_HOST_DEVICE static V proj(V const& a, V const& b) { return vuzodar::cuvect3f_proj(a, b); }
  VUZODAR_HOST_DEVICE static M eye() { return vuzodar::cumat3f_eye(); }
  VUZODAR_HOST_DEVICE static M zeros() { return vuzodar::cumat3f_zeros(); }
};

using Families = ::testing::Types<doubles, floats>;

struct family_names {
  template <typename F>
  static std::string GetName(int) {
    return std::is_same<F, doubles>::value ? "double" : "float";
  }
};

template <typename T>
constexpr T eps() {
  return std::numeric_limits<T>::epsilon();
}

// Uniform numbers in [lo, hi), the same sequence on every run.
class numbers {
 public:
  explicit numbers(unsigned seed) : gen_(seed) {}
  double next(double lo = -1.0, double hi = 1.0) {
    return std::uniform_real_distribution<double>(lo, hi)(gen_);
  }
  template <typename F>
  typename F::V vect() {
    using T = typename F::T;
    const T x = static_cast<T>(next()), y = static_cast<T>(next()), z = static_cast<T>(next());
    return typename F::V(x, y, z);
  }
  template <typename F>
  typename F::M mat() {
    typename F::M m;
    for (int k = 0; k < 9; ++k) m[k] = static_cast<typename F::T>(next());
    return m;
  }

 private:
  std::mt19937 gen_;
};

// The inverse of a column-major 3x3 array by Gauss-Jordan elimination with
// partial pivoting, in double precision. Returns the infinity-norm condition
// number, or infinity if a pivot is zero.
template <typename T>
double reference_inverse(const T* m, double* inv) {
  double a[3][6];
  double norm_m = 0;
  for (int r = 0; r < 3; ++r) {
    double row = 0;
    for (int c = 0; c < 3; ++c) {
      a[r][c] = static_cast<double>(m[r + 3 * c]);
      a[r][c + 3] = r == c ? 1.0 : 0.0;
      row += std::fabs(a[r][c]);
    }
    norm_m = std::fmax(norm_m, row);
  }
  for (int col = 0; col < 3; ++col) {
    int p = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[p][col])) p = r;
    if (a[p][col] == 0) return std::numeric_limits<double>::infinity();
    for (int c = 0; c < 6; ++c) std::swap(a[col][c], a[p][c]);
    const double pivot = a[col][col];
    for (int c = 0; c < 6; ++c) a[col][c] /= pivot;
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int c = 0; c < 6; ++c) a[r][c] -= f * a[col][c];
    }
  }
  double norm_inv = 0;
  for (int r = 0; r < 3; ++r) {
    double row = 0;
    for (int c = 0; c < 3; ++c) {
      inv[r + 3 * c] = a[r][c + 3];
      row += std::fabs(inv[r + 3 * c]);
    }
    norm_inv = std::fmax(norm_inv, row);
  }
  return norm_m * norm_inv;
}

// Random matrices whose condition number is below max_cond.
template <typename F>
typename F::M well_conditioned(numbers& rng, double max_cond) {
  for (;;) {
    const typename F::M m = rng.mat<F>();
    double inv[9];
    if (reference_inverse(m.data(), inv) < max_cond) return m;
  }
}

}  // namespace vect3_test
