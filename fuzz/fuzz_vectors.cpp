// The vector and matrix types on arbitrary numbers and indices: indexing
// never leaves the object, normalisation gives the zero vector or a unit
// vector, the inverse gives its sentinel exactly when its determinant test
// says so, and the documented identities hold bit for bit.
#include <cmath>
#include <cstdint>
#include <limits>

#include "fuzz_input.hpp"
#include "rerirazi2/cuvect2.hpp"
#include "rerirazi2/cuvect2f.hpp"
#include "rerirazi2/cuvect3.hpp"
#include "rerirazi2/cuvect3f.hpp"
#include "rerirazi2/cuvect4.hpp"
#include "rerirazi2/cuvect4f.hpp"

namespace {

using rerirazi2_fuzz::bits;
using rerirazi2_fuzz::input;
using rerirazi2_fuzz::same;

template <typename T>
bool same_array(const T* a, const T* b, int n) {
  for (int k = 0; k < n; ++k)
    if (!same(a[k], b[k])) return false;
  return true;
}

template <typename T>
constexpr T eps = std::numeric_limits<T>::epsilon();

// Whether a vector's squared length is a normal number, so that its norm
// carries full precision and normalising it must give a unit vector.
template <typename T, int n>
bool normal_length(const T (&c)[n]) {
  T s = T(0);
  for (int k = 0; k < n; ++k) s += c[k] * c[k];
  return s >= std::numeric_limits<T>::min() && std::isfinite(s);
}

template <typename T, int n>
void check_unit_or_zero(const T (&in)[n], const T (&out)[n]) {
  bool finite = true, nan = false, zero = true;
  for (int k = 0; k < n; ++k) {
    finite = finite && std::isfinite(in[k]);
    nan = nan || std::isnan(in[k]);
    zero = zero && out[k] == T(0);
  }
  if (nan) {
    FUZZ_CHECK(zero);
    return;
  }
  if (!finite) return;  // an infinite component over an infinite norm gives NaN, by the formula
  for (int k = 0; k < n; ++k) FUZZ_CHECK(std::isfinite(out[k]));
  if (!normal_length(in)) return;  // an underflowing length loses the precision of its norm
  T s = T(0);
  for (int k = 0; k < n; ++k) s += out[k] * out[k];
  FUZZ_CHECK(std::fabs(std::sqrt(s) - T(1)) <= 4 * eps<T>);
}

// The 3D family in one precision.
struct three_d {
  using V = vuzodar::cuvect3;
  using M = vuzodar::cumat3;
  static V normalize(const V& a) { return vuzodar::cuvect3_normalize(a); }
  static V proj(const V& a, const V& b) { return vuzodar::cuvect3_proj(a, b); }
  static M rotation(const V& axis, double angle) { return vuzodar::rotmat_from_axisangle(axis, angle); }
  static M eye() { return vuzodar::cumat3_eye(); }
};
struct three_f {
  using V = vuzodar::cuvect3f;
  using M = vuzodar::cumat3f;
  static V normalize(const V& a) { return vuzodar::cuvect3f_normalize(a); }
  static V proj(const V& a, const V& b) { return vuzodar::cuvect3f_proj(a, b); }
  static M rotation(const V& axis, float angle) { return vuzodar::rotmat_from_axisangle(axis, angle); }
  static M eye() { return vuzodar::cumat3f_eye(); }
};

template <typename F, typename T>
typename F::V take_vect3(input& in) {
  const T x = in.real<T>(), y = in.real<T>(), z = in.real<T>();
  return typename F::V(x, y, z);
}

template <typename F, typename T>
typename F::M take_mat3(input& in) {
  typename F::M m;
  for (int k = 0; k < 9; ++k) m[k] = in.real<T>();
  return m;
}

template <typename F, typename T>
void indexing3(input& in) {
  typename F::V v = take_vect3<F, T>(in);
  typename F::M m = take_mat3<F, T>(in);
  const int i = in.integer<int>(), r = in.integer<int>(), c = in.integer<int>();
  const auto& cv = v;
  const auto& cm = m;
  const long component = (i == 1 || i == 2) ? i : 0;
  FUZZ_CHECK(&v[i] - &v[0] == component && &cv[i] == &v[i]);
  const long flat = (i >= 0 && i <= 8) ? i : 0;
  FUZZ_CHECK(&m[i] - m.data() == flat && &cm[i] == &m[i]);
  const bool inside = r >= 0 && r <= 2 && c >= 0 && c <= 2;
  const long element = inside ? r + 3 * c : 0;
  FUZZ_CHECK(&m(r, c) - m.data() == element && &m.at(r, c) == &m(r, c) && &cm(r, c) == &m(r, c));
}

template <typename F, typename T>
void normalize3(input& in) {
  const typename F::V a = take_vect3<F, T>(in);
  const typename F::V b = take_vect3<F, T>(in);
  const typename F::V u = F::normalize(a);
  const T ca[3] = {a[0], a[1], a[2]}, cu[3] = {u[0], u[1], u[2]};
  check_unit_or_zero(ca, cu);
  // Projecting a finite vector onto a zero vector gives the zero vector (a
  // non-finite one meets 0 * inf in the dot product).
  const typename F::V p = F::proj(b, typename F::V());
  if (std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]))
    FUZZ_CHECK(p[0] == T(0) && p[1] == T(0) && p[2] == T(0));
}

template <typename F, typename T>
void inverse3(input& in) {
  const typename F::M m = take_mat3<F, T>(in);
  const typename F::M before = m;
  const typename F::M r = m.inverse();
  FUZZ_CHECK(same_array(m.data(), before.data(), 9));  // m is unchanged
  const T d = m.det();
  if (d == T(0)) {
    for (int k = 0; k < 9; ++k) FUZZ_CHECK(bits(r[k]) == bits(std::numeric_limits<T>::infinity()));
    return;
  }
  // Otherwise the cofactor quotients, whatever they are (a NaN determinant
  // gives NaNs, a tiny one may overflow some of them).
  const auto q = [&](T cofactor) { return cofactor / d; };
  const T expected[9] = {
      q(m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)), q(-(m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0))),
      q(m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0)), q(-(m(0, 1) * m(2, 2) - m(0, 2) * m(2, 1))),
      q(m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0)), q(-(m(0, 0) * m(2, 1) - m(0, 1) * m(2, 0))),
      q(m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)), q(-(m(0, 0) * m(1, 2) - m(0, 2) * m(1, 0))),
      q(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0))};
  FUZZ_CHECK(same_array(r.data(), expected, 9));
}

template <typename F, typename T>
void identities3(input& in) {
  typename F::M m = take_mat3<F, T>(in);
  const typename F::M n = take_mat3<F, T>(in);
  const typename F::V v = take_vect3<F, T>(in);
  FUZZ_CHECK(same_array(m.transpose().transpose().data(), m.data(), 9));

  // The in-place product forms the whole product before writing.
  const typename F::M square = m * m;
  typename F::M in_place = m;
  in_place *= in_place;
  FUZZ_CHECK(same_array(in_place.data(), square.data(), 9));

  // The raw product may write over either factor.
  T a[9], b[9], out[9];
  for (int k = 0; k < 9; ++k) {
    a[k] = m[k];
    b[k] = n[k];
  }
  vuzodar::mat3f_mult(a, b, out);
  FUZZ_CHECK(same_array(out, (m * n).data(), 9));
  vuzodar::mat3f_mult(a, b, a);
  FUZZ_CHECK(same_array(a, out, 9));
  for (int k = 0; k < 9; ++k) a[k] = m[k];
  vuzodar::mat3f_mult(a, b, b);
  FUZZ_CHECK(same_array(b, out, 9));

  // Null pointers make the raw copy do nothing.
  vuzodar::mat3f_copy(nullptr, a);
  vuzodar::mat3f_copy(a, nullptr);
  FUZZ_CHECK(same_array(a, m.data(), 9));

  // The vector dual undoes the Hodge dual of a vector exactly, while 2 v
  // stays finite.
  const typename F::V back = vuzodar::hodge_dual(vuzodar::hodge_dual(v));
  for (int k = 0; k < 3; ++k)
    if (std::fabs(v[k]) <= std::numeric_limits<T>::max() / 2) FUZZ_CHECK(same(back[k], v[k]));
}

template <typename F, typename T>
void rotation3(input& in) {
  const typename F::V axis = take_vect3<F, T>(in);
  const T angle = in.real<T>();
  const typename F::M R = F::rotation(axis, angle);
  T raw[9];
  vuzodar::mat3f_rot_from_axisangle(axis, angle, raw);

  const typename F::V u = F::normalize(axis);
  const bool zero_axis = u[0] == T(0) && u[1] == T(0) && u[2] == T(0);
  if (!std::isfinite(angle)) {
    if (zero_axis)
      for (int k = 0; k < 9; ++k) FUZZ_CHECK(std::isnan(R[k]) && std::isnan(raw[k]));
    return;
  }
  if (zero_axis) {
    const typename F::M I = F::eye();
    for (int k = 0; k < 9; ++k) FUZZ_CHECK(R[k] == I[k] && raw[k] == I[k]);
    return;
  }
  const T ca[3] = {axis[0], axis[1], axis[2]};
  if (!normal_length(ca)) return;
  // A unit axis gives an orthogonal matrix; both forms agree up to rounding.
  const typename F::M RRt = R * R.transpose();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      FUZZ_CHECK(std::fabs(RRt(r, c) - (r == c ? T(1) : T(0))) <= 32 * eps<T>);
      FUZZ_CHECK(std::fabs(R(r, c) - raw[r + 3 * c]) <= 8 * eps<T>);
    }
}

template <typename F, typename T>
void family3(input& in) {
  switch (in.pick(5)) {
    case 0: indexing3<F, T>(in); break;
    case 1: normalize3<F, T>(in); break;
    case 2: inverse3<F, T>(in); break;
    case 3: identities3<F, T>(in); break;
    default: rotation3<F, T>(in); break;
  }
}

// The pointer constructor reads storage order and reproduces a matrix.
void pointer_constructor3(input& in) {
  const vuzodar::cumat3f m = take_mat3<three_f, float>(in);
  const vuzodar::cumat3f copy(m.data());
  FUZZ_CHECK(same_array(copy.data(), m.data(), 9));
}

// The 2D and 4D families. Their accessors differ (the double matrices have
// no const overloads and test only the flat index; cumat2f tests row and
// column), and so do their inverses' guards and sentinels.
enum class guard { exact_zero_to_inf, square_to_zero, float_band_to_inf };

long flat_or_zero(long long k, int size) { return k >= 0 && k < size ? static_cast<long>(k) : 0; }

struct two_d {
  using V = vuzodar::cuvect2;
  using M = vuzodar::cumat2;
  using T = double;
  static constexpr int n = 2;
  static constexpr guard inverse_guard = guard::exact_zero_to_inf;
  static long element(int r, int c) { return flat_or_zero(r + 2LL * c, 4); }
  static V normalize(V a) { return vuzodar::cuvect2_normalize(a); }
};
struct two_f {
  using V = vuzodar::cuvect2f;
  using M = vuzodar::cumat2f;
  using T = float;
  static constexpr int n = 2;
  static constexpr guard inverse_guard = guard::exact_zero_to_inf;
  static long element(int r, int c) { return r >= 0 && r < 2 && c >= 0 && c < 2 ? r + 2 * c : 0; }
  static V normalize(V a) { return vuzodar::cuvect2f_normalize(a); }
};
struct four_d {
  using V = vuzodar::cuvect4;
  using M = vuzodar::cumat4;
  using T = double;
  static constexpr int n = 4;
  static constexpr guard inverse_guard = guard::square_to_zero;
  static long element(int r, int c) { return flat_or_zero(r + 4LL * c, 16); }
  static V normalize(V a) { return vuzodar::cuvect4_normalize(a); }
};
struct four_f {
  using V = vuzodar::cuvect4f;
  using M = vuzodar::cumat4f;
  using T = float;
  static constexpr int n = 4;
  static constexpr guard inverse_guard = guard::float_band_to_inf;
  static long element(int r, int c) { return flat_or_zero(r + 4LL * c, 16); }
  static V normalize(V a) { return vuzodar::cuvect4f_normalize(a); }
};

template <typename F>
typename F::M take_matrix(input& in, bool small_integers) {
  using T = typename F::T;
  typename F::M m;
  for (int k = 0; k < F::n * F::n; ++k)
    m[k] = small_integers ? T(static_cast<int>(in.pick(9)) - 4) : in.real<T>();
  return m;
}

template <typename F>
void indexing24(input& in) {
  using T = typename F::T;
  typename F::V v;
  for (int k = 0; k < F::n; ++k) v[k] = in.real<T>();
  typename F::M m = take_matrix<F>(in, false);
  const int i = in.integer<int>(), r = in.integer<int>(), c = in.integer<int>();
  const long component = i >= 1 && i < F::n ? i : 0;
  FUZZ_CHECK(&v[i] - &v[0] == component);
  FUZZ_CHECK(&m[i] - &m[0] == flat_or_zero(i, F::n * F::n));
  FUZZ_CHECK(&m(r, c) - &m[0] == F::element(r, c) && &m.at(r, c) == &m(r, c));
}

template <typename F>
void normalize24(input& in) {
  using T = typename F::T;
  T a[F::n], u[F::n];
  typename F::V v;
  for (int k = 0; k < F::n; ++k) v[k] = a[k] = in.real<T>();
  typename F::V w = F::normalize(v);
  for (int k = 0; k < F::n; ++k) u[k] = w[k];
  check_unit_or_zero(a, u);
}

template <typename F>
void inverse24(input& in) {
  using T = typename F::T;
  constexpr int size = F::n * F::n;
  const bool small = in.coin();
  typename F::M m = take_matrix<F>(in, small);
  typename F::M before = m;
  typename F::M r = m.inverse();
  for (int k = 0; k < size; ++k) FUZZ_CHECK(same(m[k], before[k]));  // m is unchanged
  const T d = m.det();
  bool accepted = false;
  T sentinel = T(0);
  switch (F::inverse_guard) {
    case guard::exact_zero_to_inf:
      accepted = !(d == T(0));
      sentinel = std::numeric_limits<T>::infinity();
      break;
    case guard::square_to_zero: accepted = d * d > 1e-30; break;
    case guard::float_band_to_inf:
      accepted = static_cast<double>(d) > 1e-7 || static_cast<double>(d) < -1e-7;
      sentinel = std::numeric_limits<T>::infinity();
      break;
  }
  if (!accepted) {
    for (int k = 0; k < size; ++k) FUZZ_CHECK(bits(r[k]) == bits(sentinel));
    return;
  }
  if constexpr (F::n == 2) {
    // The four quotients by the determinant, in storage order.
    const T expected[4] = {m(1, 1) / d, -m(1, 0) / d, -m(0, 1) / d, m(0, 0) / d};
    for (int k = 0; k < 4; ++k) FUZZ_CHECK(same(r[k], expected[k]));
  }
  if constexpr (std::is_same_v<F, four_d>) {
    FUZZ_CHECK(same_array(&r[0], &vuzodar::minverse(m)[0], 16));
    // A small integer matrix with |d| >= 1 is inverted to the rounding of
    // the closed form.
    if (small && std::fabs(d) >= 1.0) {
      typename F::M product = m * r;
      for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
          FUZZ_CHECK(std::fabs(product(row, col) - (row == col ? 1.0 : 0.0)) <= 1e-9);
    }
  }
}

template <typename F>
void identities24(input& in) {
  using T = typename F::T;
  constexpr int size = F::n * F::n;
  typename F::M m = take_matrix<F>(in, false);
  typename F::M twice = m.transpose().transpose();
  for (int k = 0; k < size; ++k) FUZZ_CHECK(same(twice[k], m[k]));
  if constexpr (std::is_same_v<T, float>) {
    // The float matrices multiply in place through a temporary, and
    // cumat4f's /= multiplies by one reciprocal.
    typename F::M square = m * m;
    typename F::M in_place = m;
    in_place *= in_place;
    for (int k = 0; k < size; ++k) FUZZ_CHECK(same(in_place[k], square[k]));
    if constexpr (F::n == 4) {
      const float s = in.real<float>();
      typename F::M divided = m;
      divided /= s;
      typename F::M scaled = m * (1.0f / s);
      for (int k = 0; k < size; ++k) FUZZ_CHECK(same(divided[k], scaled[k]));
    }
  }
}

// The row-major 2x2 routines: the product writes nothing through a null
// pointer and may write over a factor; the rotation is orthogonal.
template <typename T>
void raw2(input& in, void (*mult)(T*, T*, T*), void (*rotate)(T, T*)) {
  T a[4], b[4], out[4], copy[4];
  for (int k = 0; k < 4; ++k) {
    a[k] = in.real<T>();
    b[k] = in.real<T>();
    out[k] = copy[k] = in.real<T>();
  }
  mult(nullptr, b, out);
  mult(a, nullptr, out);
  mult(a, b, nullptr);
  FUZZ_CHECK(same_array(out, copy, 4));
  mult(a, b, out);
  mult(a, b, a);
  FUZZ_CHECK(same_array(a, out, 4));
  const T theta = in.real<T>();
  T R[4];
  rotate(theta, R);
  if (!std::isfinite(theta)) return;
  const T off = R[0] * R[2] + R[1] * R[3];
  const T row0 = R[0] * R[0] + R[1] * R[1];
  FUZZ_CHECK(std::fabs(off) <= 4 * eps<T> && std::fabs(row0 - T(1)) <= 4 * eps<T>);
}

template <typename F>
void family24(input& in) {
  switch (in.pick(4)) {
    case 0: indexing24<F>(in); break;
    case 1: normalize24<F>(in); break;
    case 2: inverse24<F>(in); break;
    default: identities24<F>(in); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  while (!in.exhausted()) {
    switch (in.pick(9)) {
      case 0: family3<three_d, double>(in); break;
      case 1: family3<three_f, float>(in); break;
      case 2: pointer_constructor3(in); break;
      case 3: family24<two_d>(in); break;
      case 4: family24<two_f>(in); break;
      case 5: family24<four_d>(in); break;
      case 6: family24<four_f>(in); break;
      case 7: raw2<double>(in, vuzodar::mat2_mult, vuzodar::mat2_rot_from_angle); break;
      default: raw2<float>(in, vuzodar::mat2f_mult, vuzodar::mat2f_rot_from_angle); break;
    }
  }
  return 0;
}
