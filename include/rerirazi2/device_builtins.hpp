// The host backend's share of CUDA's device language: the keywords, the
// intrinsic functions and the atomic functions that device code calls without
// including anything, each written for the CPU from its definition in CUDA's
// documentation, so that kernels as CUDA programs write them compile and run
// on the host backend unchanged. host_runtime.hpp includes this header; in the
// cuda backend nvcc and the toolkit provide all of these names, so it must
// never be seen there.
//
// Where the GPU's result is an approximation (the fast-math intrinsics), the
// host computes the function more accurately than CUDA's documented bound,
// and keeps the documented special cases (__fdividef of a huge divisor).
#pragma once

#include "rerirazi2/config.hpp"

#if defined(RERIRAZI2_BACKEND_CUDA)
#error \
    "rerirazi2/device_builtins.hpp belongs to the host backend: in the cuda backend nvcc and the CUDA toolkit define these names"
#endif

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "rerirazi2/qualifiers.hpp"

/// @name CUDA's keywords
/// Function and variable qualifiers mean nothing on the CPU: kernels, device
/// functions and `__device__`/`__constant__` variables become plain functions
/// and globals (the runtime's cudaMemcpyToSymbol writes a `__constant__`
/// variable in place).
/// `__restrict__` is GCC's and Clang's own keyword already.
///@{
#define __global__
#define __device__
#define __host__
#define __constant__
#define __launch_bounds__(...)
/// Always inlined, and inline like CUDA's (a definition in a header is legal).
#define __forceinline__ __inline__ __attribute__((always_inline))
/// Empty: the C++ library's and glibc's own headers spell GCC's attribute
/// `__attribute__((__noinline__))`, which a macro carrying the attribute would
/// break wherever they are included after this header; the hint only matters
/// for code size.
#define __noinline__
///@}

namespace vuzodar::detail {

// The same bits seen as another type of the same size.
template <typename To, typename From>
constexpr To same_bits(From x) noexcept {
  static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
  return __builtin_bit_cast(To, x);
}

// The bits of x in reverse order: halves, then quarters, ... swapped in turn.
template <typename U>
constexpr U reversed_bits(U x) noexcept {
  static_assert(std::is_unsigned<U>::value, "bits of an unsigned integer");
  U low = static_cast<U>(~U{0});
  for (int s = std::numeric_limits<U>::digits / 2; s > 0; s >>= 1) {
    low = static_cast<U>(low ^ (low << s));  // the low s bits of every 2s-bit group
    x = static_cast<U>(((x >> s) & low) | ((x << s) & ~low));
  }
  return x;
}

// The low 24 bits of x as a signed 24-bit integer.
constexpr std::int32_t low_24_signed(int x) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << 8) >> 8;
}

// 1/sqrt(x) within half an ulp and a little: the float form through double;
// the double form corrects the quotient of two rounded operations (off by up
// to 1.5 ulps) with one Newton step on the exactly computed residual
// 1 - x y^2, on x scaled by a power of 4 into [0.5, 2) so that nothing
// underflows.
template <typename T>
inline T reciprocal_sqrt(T x) noexcept {
  if constexpr (std::is_same<T, float>::value) {
    return static_cast<float>(1.0 / std::sqrt(static_cast<double>(x)));
  } else {
    if (!(x > 0) || std::isinf(x)) return 1 / std::sqrt(x);  // NaN, +-0, negatives, +inf
    int e = 0;
    T m = std::frexp(x, &e);  // x = m 2^e, m in [0.5, 1)
    if (e % 2 != 0) {
      m *= 2;
      --e;
    }
    const T y = 1 / std::sqrt(m);
    const T y2 = y * y, y2_low = std::fma(y, y, -y2);  // y^2 = y2 + y2_low exactly
    const T residual = std::fma(-m, y2, T{1}) - m * y2_low;
    return std::ldexp(std::fma(y * residual, T{0.5}, y), -e / 2);
  }
}

// How a conversion to an integer rounds.
enum class to_integer { nearest_even, toward_zero, down, up };

// x converted to the integer type I as the GPU's conversion instruction does:
// rounded as R says, clamped to I's range, and NaN giving 0 for a float to a
// 32-bit integer and the top bit alone (INT_MIN, 2^31, LLONG_MIN, 2^63)
// wherever a double or a 64-bit integer is involved.
template <typename I, to_integer R, typename F>
inline I convert_to_integer(F x) noexcept {
  using U = std::make_unsigned_t<I>;
  constexpr int bits = std::numeric_limits<U>::digits;
  if (std::isnan(x))
    return sizeof(F) == 8 || bits == 64 ? static_cast<I>(static_cast<U>(U{1} << (bits - 1))) : I{0};
  F r = x;
  switch (R) {
    case to_integer::nearest_even: r = std::nearbyint(x); break;
    case to_integer::toward_zero: r = std::trunc(x); break;
    case to_integer::down: r = std::floor(x); break;
    case to_integer::up: r = std::ceil(x); break;
  }
  // The bounds are powers of two, exact in F: I's lowest value and 2^digits.
  constexpr F lowest = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F beyond = F{2} * static_cast<F>(U{1} << (std::numeric_limits<I>::digits - 1));
  if (r < lowest) return std::numeric_limits<I>::min();
  if (r >= beyond) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

template <typename T>
constexpr T smaller(T a, T b) noexcept {
  return b < a ? b : a;
}
template <typename T>
constexpr T larger(T a, T b) noexcept {
  return a < b ? b : a;
}

}  // namespace vuzodar::detail

/// @name Bit casts
/// The bits of a float or double as an integer of the same size and back,
/// unchanged: signed zeros, infinities and NaN payloads included.
///@{
inline int __float_as_int(float x) { return vuzodar::detail::same_bits<int>(x); }
inline float __int_as_float(int x) { return vuzodar::detail::same_bits<float>(x); }
inline unsigned int __float_as_uint(float x) { return vuzodar::detail::same_bits<unsigned int>(x); }
inline float __uint_as_float(unsigned int x) { return vuzodar::detail::same_bits<float>(x); }
inline long long __double_as_longlong(double x) { return vuzodar::detail::same_bits<long long>(x); }
inline double __longlong_as_double(long long x) { return vuzodar::detail::same_bits<double>(x); }
///@}

/// @name Bit functions
/// Counts and positions of bits in 32- and 64-bit integers: __clz of 0 is the
/// width, __ffs (the 1-based position of the lowest set bit) of 0 is 0.
///@{
inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
inline unsigned int __brev(unsigned int x) { return vuzodar::detail::reversed_bits(x); }
inline unsigned long long __brevll(unsigned long long x) { return vuzodar::detail::reversed_bits(x); }
///@}

/// @name Integer multiplication
/// __mul24 and __umul24: the low 32 bits of the product of the low 24 bits of
/// each operand (signed and unsigned 24-bit integers); __mulhi, __umulhi,
/// __mul64hi and __umul64hi: the high half of the full product.
///@{
inline int __mul24(int x, int y) {
  const std::int64_t p =
      static_cast<std::int64_t>(vuzodar::detail::low_24_signed(x)) * vuzodar::detail::low_24_signed(y);
  return static_cast<int>(static_cast<std::uint32_t>(p));
}
inline unsigned int __umul24(unsigned int x, unsigned int y) { return (x & 0xFFFFFFu) * (y & 0xFFFFFFu); }
inline int __mulhi(int x, int y) { return static_cast<int>((static_cast<std::int64_t>(x) * y) >> 32); }
inline unsigned int __umulhi(unsigned int x, unsigned int y) {
  return static_cast<unsigned int>((static_cast<std::uint64_t>(x) * y) >> 32);
}
inline long long __mul64hi(long long x, long long y) {
  return static_cast<long long>((static_cast<__int128>(x) * y) >> 64);
}
inline unsigned long long __umul64hi(unsigned long long x, unsigned long long y) {
  return static_cast<unsigned long long>((static_cast<unsigned __int128>(x) * y) >> 64);
}
///@}

/// @name Fast math
/// CUDA's approximate single-precision functions, here within half an ulp or
/// so of the exact value (the host's libm), which lies inside every bound
/// CUDA documents for them. As on a GPU, __fdividef(x, y) multiplies x by a
/// reciprocal that is zero for 2^126 < |y|: 0 for finite x, NaN for infinite x.
///@{
inline float __fdividef(float x, float y) {
  return std::fabs(y) > 0x1p126f ? x * std::copysign(0.0f, y) : x / y;
}
inline float __expf(float x) { return std::exp(x); }
inline float __exp10f(float x) { return std::pow(10.0f, x); }
inline float __logf(float x) { return std::log(x); }
inline float __log2f(float x) { return std::log2(x); }
inline float __log10f(float x) { return std::log10(x); }
inline float __sinf(float x) { return std::sin(x); }
inline float __cosf(float x) { return std::cos(x); }
inline void __sincosf(float x, float* s, float* c) {
  *s = std::sin(x);
  *c = std::cos(x);
}
inline float __tanf(float x) { return std::tan(x); }
inline float __powf(float x, float y) { return std::pow(x, y); }
/// x clamped to [+0, 1]; NaN gives +0.
inline float __saturatef(float x) { return x >= 1.0f ? 1.0f : x > 0.0f ? x : 0.0f; }
/// 1/sqrt(x): +inf at +0, -inf at -0, 0 at +inf, NaN below 0.
inline float rsqrtf(float x) { return vuzodar::detail::reciprocal_sqrt(x); }
/// 1/sqrt(x) in double precision, within CUDA's 1 ulp.
inline double rsqrt(double x) { return vuzodar::detail::reciprocal_sqrt(x); }
///@}

/// @name Conversions to integers
/// __float2int_rn and its family: a float or double to int, unsigned int,
/// long long or unsigned long long, rounded to nearest even (_rn), toward
/// zero (_rz), down (_rd) or up (_ru). Out-of-range values saturate to the
/// type's range; NaN gives 0, or the top bit alone where a double or a 64-bit
/// integer is involved, as CUDA's conversion instruction defines.
///@{
#define VUZODAR_DETAIL_TO_INTEGER(name, F, I)                                                    \
  inline I name##_rn(F x) {                                                                      \
    return vuzodar::detail::convert_to_integer<I, vuzodar::detail::to_integer::nearest_even>(x); \
  }                                                                                              \
  inline I name##_rz(F x) {                                                                      \
    return vuzodar::detail::convert_to_integer<I, vuzodar::detail::to_integer::toward_zero>(x);  \
  }                                                                                              \
  inline I name##_rd(F x) {                                                                      \
    return vuzodar::detail::convert_to_integer<I, vuzodar::detail::to_integer::down>(x);         \
  }                                                                                              \
  inline I name##_ru(F x) {                                                                      \
    return vuzodar::detail::convert_to_integer<I, vuzodar::detail::to_integer::up>(x);           \
  }
VUZODAR_DETAIL_TO_INTEGER(__float2int, float, int)
VUZODAR_DETAIL_TO_INTEGER(__float2uint, float, unsigned int)
VUZODAR_DETAIL_TO_INTEGER(__float2ll, float, long long)
VUZODAR_DETAIL_TO_INTEGER(__float2ull, float, unsigned long long)
VUZODAR_DETAIL_TO_INTEGER(__double2int, double, int)
VUZODAR_DETAIL_TO_INTEGER(__double2uint, double, unsigned int)
VUZODAR_DETAIL_TO_INTEGER(__double2ll, double, long long)
VUZODAR_DETAIL_TO_INTEGER(__double2ull, double, unsigned long long)
#undef VUZODAR_DETAIL_TO_INTEGER
///@}

/// @name Conversions from integers
/// Rounded to nearest even, the host's default rounding of a conversion.
///@{
inline float __int2float_rn(int x) { return static_cast<float>(x); }
inline float __uint2float_rn(unsigned int x) { return static_cast<float>(x); }
inline float __ll2float_rn(long long x) { return static_cast<float>(x); }
inline float __ull2float_rn(unsigned long long x) { return static_cast<float>(x); }
inline double __int2double_rn(int x) { return static_cast<double>(x); }
inline double __uint2double_rn(unsigned int x) { return static_cast<double>(x); }
inline double __ll2double_rn(long long x) { return static_cast<double>(x); }
inline double __ull2double_rn(unsigned long long x) { return static_cast<double>(x); }
///@}

/// @name min and max
/// The overloads of CUDA's device code: two integers of one width, mixes of
/// the signed and unsigned type of a width computed in the unsigned type (as
/// C++ converts them), and two floating-point values, where a single NaN is
/// ignored (fminf, fmin) and a float meeting a double is computed in double.
/// umin, umax, llmin, llmax, ullmin and ullmax name the same-type forms.
///@{
#define VUZODAR_DETAIL_MIN_MAX(R, A, B)                                                                \
  inline R min(A a, B b) { return vuzodar::detail::smaller<R>(static_cast<R>(a), static_cast<R>(b)); } \
  inline R max(A a, B b) { return vuzodar::detail::larger<R>(static_cast<R>(a), static_cast<R>(b)); }
VUZODAR_DETAIL_MIN_MAX(int, int, int)
VUZODAR_DETAIL_MIN_MAX(unsigned int, unsigned int, unsigned int)
VUZODAR_DETAIL_MIN_MAX(unsigned int, int, unsigned int)
VUZODAR_DETAIL_MIN_MAX(unsigned int, unsigned int, int)
VUZODAR_DETAIL_MIN_MAX(long, long, long)
VUZODAR_DETAIL_MIN_MAX(unsigned long, unsigned long, unsigned long)
VUZODAR_DETAIL_MIN_MAX(unsigned long, long, unsigned long)
VUZODAR_DETAIL_MIN_MAX(unsigned long, unsigned long, long)
VUZODAR_DETAIL_MIN_MAX(long long, long long, long long)
VUZODAR_DETAIL_MIN_MAX(unsigned long long, unsigned long long, unsigned long long)
VUZODAR_DETAIL_MIN_MAX(unsigned long long, long long, unsigned long long)
VUZODAR_DETAIL_MIN_MAX(unsigned long long, unsigned long long, long long)
#undef VUZODAR_DETAIL_MIN_MAX
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline double min(double a, double b) { return std::fmin(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }
inline double min(float a, double b) { return std::fmin(static_cast<double>(a), b); }
inline double max(float a, double b) { return std::fmax(static_cast<double>(a), b); }
inline double min(double a, float b) { return std::fmin(a, static_cast<double>(b)); }
inline double max(double a, float b) { return std::fmax(a, static_cast<double>(b)); }
inline unsigned int umin(unsigned int a, unsigned int b) { return min(a, b); }
inline unsigned int umax(unsigned int a, unsigned int b) { return max(a, b); }
inline long long llmin(long long a, long long b) { return min(a, b); }
inline long long llmax(long long a, long long b) { return max(a, b); }
inline unsigned long long ullmin(unsigned long long a, unsigned long long b) { return min(a, b); }
inline unsigned long long ullmax(unsigned long long a, unsigned long long b) { return max(a, b); }
///@}

/// Reads *ptr, as through the GPU's read-only data cache; any trivially
/// copyable type, CUDA's scalar and vector types among them.
template <typename T>
inline T __ldg(const T* ptr) {
  static_assert(std::is_trivially_copyable<T>::value, "__ldg reads a value that can be copied as bytes");
  return *ptr;
}

namespace vuzodar::detail {

// ThreadSanitizer does not model fences (GCC warns about them under it): in
// its builds a sequentially consistent read-modify-write of a word of its own
// stands in, the same full barrier on x86-64.
#if defined(__SANITIZE_THREAD__)
#define VUZODAR_DETAIL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VUZODAR_DETAIL_TSAN 1
#endif
#endif

inline void full_fence() noexcept {
#if defined(VUZODAR_DETAIL_TSAN)
  static int word = 0;
  __atomic_fetch_add(&word, 0, __ATOMIC_SEQ_CST);
#else
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
#endif
}
#undef VUZODAR_DETAIL_TSAN

}  // namespace vuzodar::detail

/// @name Memory fences
/// Every memory access of the calling thread before the fence is seen by
/// every other thread before any access after it. The CPU has one scope, so
/// the block, device and system forms are the same full fence.
///@{
inline void __threadfence() { vuzodar::detail::full_fence(); }
inline void __threadfence_block() { vuzodar::detail::full_fence(); }
inline void __threadfence_system() { vuzodar::detail::full_fence(); }
///@}

namespace vuzodar::detail {

/// Set while a launch runs under the race check.
extern bool atomics_watched;
/// Records where an atomic function writes, for the race check.
void record_atomic(const void* address, std::size_t bytes);
/// Where every atomic function passes the address it updates, and how many
/// bytes, before it touches them: the race check leaves those bytes out of
/// its comparison. One relaxed load when the check is off.
VUZODAR_FORCE_INLINE void note_atomic(const volatile void* address, std::size_t bytes) noexcept {
  if (__atomic_load_n(&atomics_watched, __ATOMIC_RELAXED))
    record_atomic(const_cast<const void*>(address), bytes);
}

// Acquire-release order, stronger than CUDA's relaxed atomics and the same
// instructions on x86-64: a lock taken with atomicCAS and released with
// atomicExch, or the last block's read of what the others wrote before their
// atomicInc, then needs no fence to be well defined on the CPU (on a GPU it
// needs __threadfence()).
constexpr int atomic_order = __ATOMIC_ACQ_REL;
constexpr int failed_cas_order = __ATOMIC_ACQUIRE;

// Notes the address, then applies op to it; every atomic function comes here.
template <typename T, typename Op>
VUZODAR_FORCE_INLINE T atomic_apply(T* address, Op op) {
  note_atomic(address, sizeof(T));
  return op(address);
}

// Replaces *address with update(*address) atomically and returns the old
// value: a compare-and-swap loop, for the updates the CPU has no instruction
// for. The comparison is of bits, so it ends for NaNs too.
template <typename T, typename Update>
inline T atomic_update(T* address, Update update) {
  return atomic_apply(address, [update](T* p) {
    T old;
    __atomic_load(p, &old, __ATOMIC_RELAXED);
    T next = update(old);
    while (!__atomic_compare_exchange(p, &old, &next, true, atomic_order, failed_cas_order))
      next = update(old);
    return old;
  });
}

template <typename T>
inline T atomic_add(T* address, T val) {
  if constexpr (std::is_integral<T>::value)
    return atomic_apply(address, [val](T* p) { return __atomic_fetch_add(p, val, atomic_order); });
  else
    return atomic_update(address, [val](T x) { return x + val; });
}

// T when it is one of Allowed, for the atomic functions' overload sets.
template <typename T, typename... Allowed>
using one_of = std::enable_if_t<(std::is_same<T, Allowed>::value || ...), T>;

// A parameter that takes T's type from the address alone, so that the value
// converts to it as a non-template overload's parameter would.
template <typename T>
using value_of = typename std::common_type<T>::type;

}  // namespace vuzodar::detail

/// @name Atomic functions
/// CUDA's atomic read-modify-write functions on the types CUDA defines them
/// for. Each is one atomic operation on the CPU, so logical threads on
/// different CPU threads may update the same location, and each returns the
/// value stored before the update. Integer additions and subtractions wrap;
/// floating-point additions round each addition, so their total depends on
/// the order of the updates. The `_block` and `_system` forms (all but the
/// 16-bit compare-and-swap, as in CUDA) are the same operations: the CPU has
/// one scope.
///@{

/// old + val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long, float, double> atomicAdd(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_add(address, val);
}
/// old - val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int> atomicSub(T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_apply(
      address, [val](T* p) { return __atomic_fetch_sub(p, val, vuzodar::detail::atomic_order); });
}
/// val, whatever was there.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long, float> atomicExch(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_apply(address, [val](T* p) {
    T in = val, old;
    __atomic_exchange(p, &in, &old, vuzodar::detail::atomic_order);
    return old;
  });
}
/// The smaller of old and val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long, long long> atomicMin(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_update(address, [val](T x) { return val < x ? val : x; });
}
/// The larger of old and val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long, long long> atomicMax(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_update(address, [val](T x) { return val > x ? val : x; });
}
/// old + 1, or 0 once old has reached val: a counter that wraps after val.
template <typename T>
inline vuzodar::detail::one_of<T, unsigned int> atomicInc(T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_update(address, [val](T x) { return x >= val ? T{0} : x + 1; });
}
/// old - 1, or val where old is 0 or above val: a counter that wraps to val.
template <typename T>
inline vuzodar::detail::one_of<T, unsigned int> atomicDec(T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_update(address, [val](T x) { return x == 0 || x > val ? val : x - 1; });
}
/// val where old equals compare, else old unchanged; the 16-bit form leaves
/// the neighbouring bytes alone.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long, unsigned short> atomicCAS(
    T* address, vuzodar::detail::value_of<T> compare, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_apply(address, [compare, val](T* p) {
    T expected = compare;
    __atomic_compare_exchange_n(p, &expected, val, false, vuzodar::detail::atomic_order,
                                vuzodar::detail::failed_cas_order);
    return expected;
  });
}
/// old & val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long> atomicAnd(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_apply(
      address, [val](T* p) { return __atomic_fetch_and(p, val, vuzodar::detail::atomic_order); });
}
/// old | val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long> atomicOr(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_apply(
      address, [val](T* p) { return __atomic_fetch_or(p, val, vuzodar::detail::atomic_order); });
}
/// old ^ val.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long> atomicXor(
    T* address, vuzodar::detail::value_of<T> val) {
  return vuzodar::detail::atomic_apply(
      address, [val](T* p) { return __atomic_fetch_xor(p, val, vuzodar::detail::atomic_order); });
}

// The block- and system-scope forms forward to the function itself, with its
// overloads and conversions.
#define VUZODAR_DETAIL_ATOMIC_SCOPES(name)                                                 \
  template <typename T, typename... V>                                                     \
  inline auto name##_block(T* address, V... values)->decltype(name(address, values...)) {  \
    return name(address, values...);                                                       \
  }                                                                                        \
  template <typename T, typename... V>                                                     \
  inline auto name##_system(T* address, V... values)->decltype(name(address, values...)) { \
    return name(address, values...);                                                       \
  }
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicAdd)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicSub)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicExch)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicMin)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicMax)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicInc)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicDec)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicAnd)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicOr)
VUZODAR_DETAIL_ATOMIC_SCOPES(atomicXor)
#undef VUZODAR_DETAIL_ATOMIC_SCOPES
// As in CUDA, the scoped compare-and-swap has no 16-bit form.
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long> atomicCAS_block(
    T* address, vuzodar::detail::value_of<T> compare, vuzodar::detail::value_of<T> val) {
  return atomicCAS(address, compare, val);
}
template <typename T>
inline vuzodar::detail::one_of<T, int, unsigned int, unsigned long long> atomicCAS_system(
    T* address, vuzodar::detail::value_of<T> compare, vuzodar::detail::value_of<T> val) {
  return atomicCAS(address, compare, val);
}
///@}
