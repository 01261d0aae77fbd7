/// @file
/// @brief The library header: the launch defaults and the floating-point
/// constants that every unit of rerirazi2 shares.
///
/// They are `constexpr` with internal linkage, so host code and device code
/// of every translation unit read the same bits without linking against one
/// shared definition. For the whole library in one include, see
/// `rerirazi2/all.hpp`.
#pragma once

#include <cstdint>
#include <limits>

namespace vuzodar {

/// @brief Default number of thread blocks in a kernel launch (256).
constexpr std::int32_t kivcu_defnblocks = 256;
/// @brief Default number of threads per block in a kernel launch (512).
constexpr std::int32_t kivcu_defnthreads = 512;
/// @brief Default number of CPU threads (8); no routine of the library reads it.
constexpr std::int32_t kivcu_defcputhreads = 8;

/// @brief The canonical quiet NaN in double precision (bits 0x7FF8000000000000).
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
/// @brief The canonical quiet NaN in single precision (bits 0x7FC00000).
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
/// @brief Positive infinity in double precision (bits 0x7FF0000000000000).
constexpr double inf = std::numeric_limits<double>::infinity();
/// @brief Positive infinity in single precision (bits 0x7F800000).
constexpr float finf = std::numeric_limits<float>::infinity();

/// @brief pi in double precision, as every routine of the library uses it:
/// 3.1415926535897936 (bits 0x400921FB54442D19).
///
/// Deliberately one ulp above the double nearest to pi (3.141592653589793);
/// every routine that uses it relies on this value.
constexpr double pi = 3.1415926535897936;
/// @brief The float nearest to pi, 3.14159274f (bits 0x40490FDB).
constexpr float pif = 3.14159274f;

}  // namespace vuzodar
