// Helpers of the array and buffer tests: a scratch working directory and the
// expected contents of the random fills (device arrays: test_support.hpp).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <type_traits>
#include <vector>

#include "test_support.hpp"

namespace rerirazi2_test {

// Makes a fresh temporary directory the working directory for its lifetime,
// then goes back and removes it.
class scratch_directory {
 public:
  scratch_directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rerirazi2_XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    EXPECT_FALSE(path_.empty());
    previous_ = std::filesystem::current_path();
    if (!path_.empty()) std::filesystem::current_path(path_);
  }
  ~scratch_directory() {
    std::filesystem::current_path(previous_);
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

 private:
  std::filesystem::path path_, previous_;
};

// The seed chain of the random fills, built from its rule: from s, entry g is
// nextseed(s + g + 1) with the addition wrapping, each entry the s of the next.
template <typename Seed, typename Next>
std::vector<Seed> seed_chain(Seed s, int P, Next nextseed) {
  using U = std::make_unsigned_t<Seed>;
  std::vector<Seed> chain(P);
  for (int g = 0; g < P; ++g) {
    s = static_cast<Seed>(static_cast<U>(s) + static_cast<U>(g) + 1u);
    nextseed(&s);
    chain[g] = s;
  }
  return chain;
}

// A fill from the given stream states: element i holds draw floor(i / P) + 1
// of stream i mod P.
template <typename Seed, typename Draw>
std::vector<float> expected_fill(std::vector<Seed> streams, int N, Draw draw) {
  std::vector<float> x(N);
  for (int i = 0; i < N; ++i) x[i] = draw(&streams[i % streams.size()]);
  return x;
}

}  // namespace rerirazi2_test
