// What the fuzz targets share: reading the input as a stream of values, and
// the check that stops the run when an invariant fails.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace rerirazi2_fuzz {

// The fuzzer's bytes as a stream of values. Past the end every read gives
// zero bytes, so a target never checks the length; `exhausted` tells when to
// stop a loop.
class input {
 public:
  input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool exhausted() const { return pos_ >= size_; }

  template <typename T>
  T take() {
    static_assert(std::is_trivially_copyable_v<T>, "raw bytes");
    unsigned char bytes[sizeof(T)] = {};
    const std::size_t n = size_ - pos_ < sizeof(T) ? size_ - pos_ : sizeof(T);
    if (n > 0) std::memcpy(bytes, data_ + pos_, n);
    pos_ += n;
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // A value in [0, n) for 0 < n <= 65536.
  unsigned pick(unsigned n) { return take<std::uint16_t>() % n; }

  bool coin() { return (take<std::uint8_t>() & 1) != 0; }

  // Any bit pattern, but the values where floating-point code goes wrong
  // (zeros, infinities, NaNs, subnormals, the extremes, exact halves and
  // units) come up often instead of almost never.
  template <typename T>
  T real() {
    using L = std::numeric_limits<T>;
    const T special[] = {T(0),
                         -T(0),
                         T(1),
                         -T(1),
                         T(0.5),
                         T(2),
                         T(3),
                         L::infinity(),
                         -L::infinity(),
                         L::quiet_NaN(),
                         -L::quiet_NaN(),
                         L::denorm_min(),
                         -L::denorm_min(),
                         L::min(),
                         -L::min(),
                         L::max(),
                         -L::max(),
                         L::epsilon(),
                         T(1e-20),
                         T(1e20),
                         T(3.14159265358979323846),
                         T(6.28318530717958647692)};
    constexpr unsigned count = sizeof special / sizeof special[0];
    const std::uint8_t selector = take<std::uint8_t>();
    if (selector < 2 * count) return special[selector % count];
    return take<T>();
  }

  // Any int, with 0, +-1, small values and the extremes often.
  template <typename S>
  S integer() {
    using L = std::numeric_limits<S>;
    const S special[] = {S(0),     S(1),     S(-1),           S(2),           S(-2), S(3),
                         L::max(), L::min(), S(L::max() - 1), S(L::min() + 1)};
    constexpr unsigned count = sizeof special / sizeof special[0];
    const std::uint8_t selector = take<std::uint8_t>();
    if (selector < 2 * count) return special[selector % count];
    if (selector < 128) return static_cast<S>(static_cast<std::int8_t>(take<std::uint8_t>()));
    return take<S>();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

template <typename T>
auto bits(T v) {
  using U = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  U u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Equal bits, or both NaN.
template <typename T>
bool same(T a, T b) {
  return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", condition, file, line);
  std::abort();
}

}  // namespace rerirazi2_fuzz

// Aborts the run, naming the condition, when it does not hold.
#define FUZZ_CHECK(condition) ((condition) ? (void)0 : rerirazi2_fuzz::fail(#condition, __FILE__, __LINE__))
