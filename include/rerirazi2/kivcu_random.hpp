/// @file
/// Reproducible pseudo-random numbers: two linear congruential generators whose
/// state the caller owns (dpr32: 32-bit state, modulus 2^29; dpr64: 64-bit
/// state, modulus 2^32 - 1), independent per-thread streams of dpr32, and
/// stateless hashes of float coordinates.
///
/// The state variable is both seed and state: on return it holds the state the
/// returned number was made from. Every draw accepts a null state pointer: the
/// advances do nothing, the dpr32 draws work from state 1 and the dpr64 draws
/// from state 0, every call giving the same value.
///
/// Host and device give bit-identical state sequences, uniform draws and
/// hashes; dpr32_randnf may differ in the last bits (logarithm and cosine
/// come from each side's math library).
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "rerirazi2/detail/real_math.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/qualifiers.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

constexpr std::int32_t dpr32_mod = 536870912;            ///< Modulus of dpr32: 2^29, its period.
constexpr std::int32_t dpr32_mult = 25137;               ///< Multiplier of dpr32.
constexpr std::int64_t random_dpr64_mod = 4294967295LL;  ///< Modulus of dpr64: 2^32 - 1.
constexpr std::int64_t random_dpr64_mult = 1201633;      ///< Multiplier of dpr64.

/// Steps of dpr32 between the starts of neighbouring streams of
/// dpr32_stream_seed: an odd number near 2^29 / golden ratio, chosen so that
/// stream starts stay evenly spread over the generator's cycle for any
/// number of streams.
constexpr std::uint32_t dpr32_stream_stride = 331981231u;

namespace detail {

// One step of a generator: t = state * mult + 1 wrapping at the width of S,
// the truncating remainder of t by mod, folded into [0, mod - 1] by adding mod
// to a negative remainder. The product and sum are formed unsigned, so every
// seed is defined behaviour (wrap_to_signed is the scalar unit's); the fold is
// arithmetic, not a branch.
//
// A power-of-two modulus divides 2^width, so the folded remainder of the
// wrapped t is its low bits: the same state, without the remainder and the
// fold on the chain from one draw to the next.
template <typename S, S mult, S mod>
VUZODAR_HOST_DEVICE inline S lcg_step(S state) {
  using U = std::make_unsigned_t<S>;
  const U t = static_cast<U>(static_cast<U>(state) * static_cast<U>(mult) + 1u);
  if constexpr ((mod & (mod - 1)) == 0) {
    return static_cast<S>(t & static_cast<U>(mod - 1));
  } else {
    const S r = wrap_to_signed<S>(t) % mod;
    return r + static_cast<S>(r < 0) * mod;
  }
}

// Single-rounded float arithmetic that no contraction setting can fuse into a
// multiply-add, so that hashes agree bit for bit between host and device and
// whatever -ffp-contract the including code uses. On the host the product
// passes through an empty asm (or a volatile), which hides it from the
// following addition.
VUZODAR_HOST_DEVICE inline float mul_rn(float a, float b) {
#if defined(__CUDA_ARCH__)
  return __fmul_rn(a, b);
#elif defined(__GNUC__) && defined(__x86_64__)
  float p = a * b;
  __asm__("" : "+x"(p));
  return p;
#else
  volatile float p = a * b;
  return p;
#endif
}

VUZODAR_HOST_DEVICE inline float add_rn(float a, float b) {
#if defined(__CUDA_ARCH__)
  return __fadd_rn(a, b);
#else
  return a + b;
#endif
}

VUZODAR_HOST_DEVICE inline float div_rn(float a, float b) {
#if defined(__CUDA_ARCH__)
  return __fdiv_rn(a, b);
#else
  return a / b;
#endif
}

// The combining step of the multi-coordinate hashes: (1000 h) h + c.
VUZODAR_HOST_DEVICE inline float hash_fold(float h, float c) {
  return add_rn(mul_rn(mul_rn(1000.0f, h), h), c);
}

}  // namespace detail

/// Advances a dpr32 state once: (25137 state + 1) mod 2^29, in [0, 2^29 - 1].
/// Does nothing for a null pointer.
/// @param state the generator state, advanced in place
VUZODAR_HOST_DEVICE inline void dpr32_nextseed(std::int32_t* state) {
  if (state == nullptr) return;
  *state = detail::lcg_step<std::int32_t, dpr32_mult, dpr32_mod>(*state);
}

/// Advances once and returns the new state times 2^-29 in [0, 1]: state 0 gives
/// 0, the 16 largest states round to exactly 1.
/// @param state the generator state (advanced), or null for state 1
/// @return the uniform deviate
VUZODAR_HOST_DEVICE inline float dpr32_randf(std::int32_t* state) {
  std::int32_t w = state != nullptr ? *state : 1;
  vuzodar::dpr32_nextseed(&w);
  if (state != nullptr) *state = w;
  return static_cast<float>(w) * 0x1p-29f;
}

/// A standard normal deviate by the cosine branch of Box-Muller: the first
/// uniform feeds the logarithm, the second the angle. Advances twice. A first
/// uniform of 0 gives an infinite result, one of 1 a zero result.
/// @param state the generator state (advanced twice), or null for state 1
/// @return the normal deviate
VUZODAR_HOST_DEVICE inline float dpr32_randnf(std::int32_t* state) {
  std::int32_t w = state != nullptr ? *state : 1;
  const float u1 = vuzodar::dpr32_randf(&w);
  const float u2 = vuzodar::dpr32_randf(&w);
  const float r = detail::real_math::sqrt(detail::real_math::log(u1) * -2.0f);
  const float theta = u2 * 6.2831855f;
  if (state != nullptr) *state = w;
  return detail::real_math::cos(theta) * r;
}

namespace detail {

// dpr32 advanced `steps` times at once. Powers of the step x -> a x + 1 are
// affine maps x -> m x + c; squaring one gives the step for twice the count,
// so the binary digits of `steps` compose the jump in at most 29 squarings.
// All arithmetic wraps at 2^32, which 2^29 divides, so the low 29 bits are
// exact; the period is 2^29, so only `steps` mod 2^29 matters.
VUZODAR_HOST_DEVICE inline std::uint32_t dpr32_jump_state(std::uint32_t state, std::uint32_t steps) {
  std::uint32_t mult = static_cast<std::uint32_t>(dpr32_mult), add = 1u;  // one step
  std::uint32_t jump_mult = 1u, jump_add = 0u;                            // no step
  for (steps &= static_cast<std::uint32_t>(dpr32_mod - 1); steps != 0u; steps >>= 1) {
    if ((steps & 1u) != 0u) {
      jump_mult *= mult;
      jump_add = jump_add * mult + add;
    }
    add = add * mult + add;
    mult *= mult;
  }
  return (jump_mult * state + jump_add) & static_cast<std::uint32_t>(dpr32_mod - 1);
}

}  // namespace detail

/// Advances a dpr32 state by `steps` steps at once: exactly the state that
/// `steps` calls of dpr32_nextseed give, in at most 29 rounds of integer
/// arithmetic. The period is 2^29, so `steps` counts modulo 2^29. Does
/// nothing for a null pointer.
/// @param state the generator state, advanced in place into [0, 2^29 - 1]
/// @param steps how many steps to advance
VUZODAR_HOST_DEVICE inline void dpr32_jump(std::int32_t* state, std::uint32_t steps) {
  if (state == nullptr) return;
  *state = static_cast<std::int32_t>(detail::dpr32_jump_state(static_cast<std::uint32_t>(*state), steps));
}

/// The starting state of stream `i` of `seed`: one seed, many independent
/// per-thread generators. Thread i of a kernel starts its own dpr32 state
/// with `dpr32_stream_seed(seed, i)` and draws from it with dpr32_randf or
/// dpr32_randnf.
///
/// Stream i is the generator's own sequence from `seed`, jumped ahead by
/// i * dpr32_stream_stride steps (modulo 2^29), so every stream is a stretch
/// of the one cycle of 2^29 states: stream 0 is `seed` itself (taken modulo
/// 2^29), and the streams 0 to n - 1 (n up to 2^22) start at least
/// 2^29 / (5 n) steps apart, so each can draw that many numbers (819 for
/// 131072 streams, 104857 for 1024) before it reaches a state another has
/// drawn. Neighbouring streams are uncorrelated, where the seeds seed + i are
/// not: each such stream is its neighbour shifted by a small constant, so
/// their first draws nearly coincide.
///
/// Streams i and i + 2^29 coincide. The result depends only on `seed` modulo
/// 2^29 and is the same on host and device.
/// @param seed the one seed of all streams (any value)
/// @param i the stream, usually the thread's global index
/// @return the state to draw stream i from, in [0, 2^29 - 1]
VUZODAR_HOST_DEVICE inline std::int32_t dpr32_stream_seed(std::int32_t seed, std::int32_t i) {
  const std::uint32_t steps = static_cast<std::uint32_t>(i) * dpr32_stream_stride;
  return static_cast<std::int32_t>(detail::dpr32_jump_state(static_cast<std::uint32_t>(seed), steps));
}

/// Advances a dpr64 state once: t = 1201633 state + 1 wrapping at 64 bits, then
/// folded into [0, 2^32 - 2]. Does nothing for a null pointer.
///
/// The modulus is composite and the state cycle only 98304 states long, too
/// short to split into independent per-thread streams: for those, use dpr32
/// and dpr32_stream_seed.
/// @param state the generator state, advanced in place
VUZODAR_HOST_DEVICE inline void dpr64_nextseed(std::int64_t* state) {
  if (state == nullptr) return;
  *state = detail::lcg_step<std::int64_t, random_dpr64_mult, random_dpr64_mod>(*state);
}

/// Advances once and returns the new state divided by 2^32 - 2 (the largest
/// state) in [0, 1].
/// @param state the generator state (advanced), or null for state 0
/// @return the uniform deviate
VUZODAR_HOST_DEVICE inline double dpr64_randd(std::int64_t* state) {
  std::int64_t w = state != nullptr ? *state : 0;
  vuzodar::dpr64_nextseed(&w);
  if (state != nullptr) *state = w;
  return static_cast<double>(w) / 4294967294.0;
}

/// Advances once and returns the new state rounded to float times 2^-32; the
/// 127 largest states round to exactly 1.
/// @param state the generator state (advanced), or null for state 0
/// @return the uniform deviate
VUZODAR_HOST_DEVICE inline float dpr64_randf(std::int64_t* state) {
  std::int64_t w = state != nullptr ? *state : 0;
  vuzodar::dpr64_nextseed(&w);
  if (state != nullptr) *state = w;
  return static_cast<float>(w) * 0x1p-32f;
}

/// Hash of one coordinate into [0, 1): even in x, period 10000 wherever the
/// shifted argument is exact, NaN for a NaN or infinite x.
/// @param x the coordinate
/// @return the hash in [0, 1), or NaN
VUZODAR_HOST_DEVICE inline float fhash1d_su(float x) {
  using detail::add_rn;
  using detail::mul_rn;
  // |x| from the two comparisons, so that an infinite x meets 0 * inf.
  const float v = add_rn(mul_rn(static_cast<float>(x > 0.0f), x), mul_rn(static_cast<float>(x < 0.0f), -x));
  const float h1 = detail::real_math::fmod(v, 10000.0f);
  const float h2 = detail::real_math::fmod(add_rn(mul_rn(add_rn(3678.453f, h1), h1), 7890.453f), 10000.0f);
  const float h3 = detail::real_math::fmod(mul_rn(add_rn(8927.214f, h2), h2), 10000.0f);
  const float h4 = detail::real_math::fmod(mul_rn(add_rn(3656.234f, h3), h3), 10000.0f);
  return detail::div_rn(h4, 10000.0f);
}

/// Hash of three coordinates, folded in from the last to the first.
/// @param x first coordinate
/// @param y second coordinate
/// @param z third coordinate, hashed first
/// @return the hash in [0, 1), or NaN
VUZODAR_HOST_DEVICE inline float fhash3d_su(float x, float y, float z) {
  float h = vuzodar::fhash1d_su(z);
  h = vuzodar::fhash1d_su(detail::hash_fold(h, y));
  return vuzodar::fhash1d_su(detail::hash_fold(h, x));
}

/// Hash of four coordinates, folded in from the last to the first.
/// @param x first coordinate
/// @param y second coordinate
/// @param z third coordinate
/// @param w fourth coordinate, hashed first
/// @return the hash in [0, 1), or NaN
VUZODAR_HOST_DEVICE inline float fhash4d_su(float x, float y, float z, float w) {
  float h = vuzodar::fhash1d_su(w);
  h = vuzodar::fhash1d_su(detail::hash_fold(h, z));
  h = vuzodar::fhash1d_su(detail::hash_fold(h, y));
  return vuzodar::fhash1d_su(detail::hash_fold(h, x));
}

/// Self-test (host only): prints ten dpr32_randf and ten dpr32_randnf draws
/// from state 133, each with the state after it.
void test_dprg32();
/// Self-test (host only): prints ten dpr64_randd and ten dpr64_randf draws
/// from state 133, each with the state after it.
void test_dprg64();

}  // namespace vuzodar
