// The generators from any seed and the hashes of any coordinates: states stay
// in range and follow their recurrences, draws stay in [0, 1], hashes in
// [0, 1) or NaN exactly for a non-finite coordinate.
#include <cmath>
#include <cstdint>

#include "fuzz_input.hpp"
#include "rerirazi2/kivcu_random.hpp"

namespace {

using rerirazi2_fuzz::bits;
using rerirazi2_fuzz::input;

constexpr std::int64_t dpr32_states = 536870912;    // 2^29
constexpr std::int64_t dpr64_modulus = 4294967295;  // 2^32 - 1

// The recurrences in wide arithmetic: the 32-bit product wraps at 2^32, which
// 2^29 divides; the 64-bit one wraps at 2^64 before its remainder is taken.
std::int32_t dpr32_next(std::int32_t s) {
  const std::int64_t t = (std::int64_t{s} * 25137 + 1) % dpr32_states;
  return static_cast<std::int32_t>(t < 0 ? t + dpr32_states : t);
}

std::int64_t dpr64_next(std::int64_t s) {
  const std::uint64_t wrapped = static_cast<std::uint64_t>(s) * 1201633u + 1u;
  const __int128 t = static_cast<std::int64_t>(wrapped);  // two's complement
  const __int128 r = t % dpr64_modulus;
  return static_cast<std::int64_t>(r < 0 ? r + dpr64_modulus : r);
}

void dpr32(input& in) {
  std::int32_t s = in.integer<std::int32_t>();
  const int steps = 1 + static_cast<int>(in.pick(8));
  for (int k = 0; k < steps; ++k) {
    const std::int32_t before = s;
    switch (in.pick(3)) {
      case 0:
        vuzodar::dpr32_nextseed(&s);
        FUZZ_CHECK(s == dpr32_next(before));
        break;
      case 1: {
        const float u = vuzodar::dpr32_randf(&s);
        FUZZ_CHECK(s == dpr32_next(before));
        FUZZ_CHECK(0.0f <= u && u <= 1.0f);
        FUZZ_CHECK(bits(u) == bits(static_cast<float>(s) * 0x1p-29f));
        break;
      }
      default: {
        const float g = vuzodar::dpr32_randnf(&s);
        const std::int32_t first = dpr32_next(before);
        FUZZ_CHECK(s == dpr32_next(first));
        // Infinite only from a first uniform of 0; otherwise the radius is at
        // most sqrt(-2 ln 2^-29) = 6.3405..., from the first uniform 2^-29.
        if (first == 0) {
          FUZZ_CHECK(std::isinf(g));
        } else {
          FUZZ_CHECK(std::isfinite(g) && std::fabs(g) <= 6.3406f);
        }
        break;
      }
    }
    FUZZ_CHECK(0 <= s && s < dpr32_states);
  }
}

void dpr64(input& in) {
  std::int64_t s = in.integer<std::int64_t>();
  const int steps = 1 + static_cast<int>(in.pick(8));
  for (int k = 0; k < steps; ++k) {
    const std::int64_t before = s;
    switch (in.pick(3)) {
      case 0: vuzodar::dpr64_nextseed(&s); break;
      case 1: {
        const double u = vuzodar::dpr64_randd(&s);
        FUZZ_CHECK(0.0 <= u && u <= 1.0);
        FUZZ_CHECK(bits(u) == bits(static_cast<double>(s) / 4294967294.0));
        break;
      }
      default: {
        const float u = vuzodar::dpr64_randf(&s);
        FUZZ_CHECK(0.0f <= u && u <= 1.0f);
        FUZZ_CHECK(bits(u) == bits(static_cast<float>(s) * 0x1p-32f));
        break;
      }
    }
    FUZZ_CHECK(s == dpr64_next(before));
    FUZZ_CHECK(0 <= s && s < dpr64_modulus);
  }
}

// A null state is tolerated: the draws come from the default state (1 for
// dpr32, 0 for dpr64) and nothing is advanced.
void null_states() {
  vuzodar::dpr32_nextseed(nullptr);
  vuzodar::dpr64_nextseed(nullptr);
  std::int32_t one = 1;
  std::int64_t zero = 0;
  FUZZ_CHECK(bits(vuzodar::dpr32_randf(nullptr)) == bits(vuzodar::dpr32_randf(&one)));
  one = 1;
  FUZZ_CHECK(bits(vuzodar::dpr32_randnf(nullptr)) == bits(vuzodar::dpr32_randnf(&one)));
  FUZZ_CHECK(bits(vuzodar::dpr64_randd(nullptr)) == bits(vuzodar::dpr64_randd(&zero)));
  zero = 0;
  FUZZ_CHECK(bits(vuzodar::dpr64_randf(nullptr)) == bits(vuzodar::dpr64_randf(&zero)));
}

void check_hash(float h, bool finite_input) {
  if (finite_input) {
    FUZZ_CHECK(0.0f <= h && h < 1.0f);
  } else {
    FUZZ_CHECK(std::isnan(h));
  }
}

void hashes(input& in) {
  const float x = in.real<float>(), y = in.real<float>(), z = in.real<float>(), w = in.real<float>();
  const bool fx = std::isfinite(x), fy = std::isfinite(y), fz = std::isfinite(z), fw = std::isfinite(w);
  const float h1 = vuzodar::fhash1d_su(x);
  check_hash(h1, fx);
  FUZZ_CHECK(bits(h1) == bits(vuzodar::fhash1d_su(-x)));  // even in x
  check_hash(vuzodar::fhash3d_su(x, y, z), fx && fy && fz);
  check_hash(vuzodar::fhash4d_su(x, y, z, w), fx && fy && fz && fw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  null_states();
  while (!in.exhausted()) {
    switch (in.pick(3)) {
      case 0: dpr32(in); break;
      case 1: dpr64(in); break;
      default: hashes(in); break;
    }
  }
  return 0;
}
