// CUDA's built-in vector types for the host backend: char1 ... double4 with
// the alignments CUDA gives them (a 2-, 4- or 16-byte multiple where the
// size is a power of two, the element's own for the 3-component and
// 1-component types), the CUDA 13 forms of the 32-byte types with an
// explicit alignment (double4_16a, double4_32a, ...), and their make_*
// functions. Plain aggregates, as in CUDA: `float4 v{1, 2, 3, 4}` and
// `make_float4(1, 2, 3, 4)` both work, and none has arithmetic operators.
// Only the host backend defines them; under nvcc they are the compiler's.
#pragma once

#include "rerirazi2/detail/cuda_toolkit_guard.hpp"

// One family: the four sizes of element type T, aligned a1 ... a4 bytes.
#define VUZODAR_CUDA_VECTOR_FAMILY(name, T, a1, a2, a3, a4)                     \
  struct alignas(a1) name##1 {                                                  \
    T x;                                                                        \
  };                                                                            \
  struct alignas(a2) name##2 {                                                  \
    T x, y;                                                                     \
  };                                                                            \
  struct alignas(a3) name##3 {                                                  \
    T x, y, z;                                                                  \
  };                                                                            \
  struct alignas(a4) name##4 {                                                  \
    T x, y, z, w;                                                               \
  };                                                                            \
  constexpr name##1 make_##name##1(T x) { return name##1 {x}; }                 \
  constexpr name##2 make_##name##2(T x, T y) { return name##2 {x, y}; }         \
  constexpr name##3 make_##name##3(T x, T y, T z) { return name##3 {x, y, z}; } \
  constexpr name##4 make_##name##4(T x, T y, T z, T w) { return name##4 {x, y, z, w}; }

// The 4-component 64-bit types that CUDA 13 spells with their alignment.
#define VUZODAR_CUDA_VECTOR4_ALIGNED(name, T, bytes) \
  struct alignas(bytes) name##4_##bytes##a {         \
    T x, y, z, w;                                    \
  };                                                 \
  constexpr name##4_##bytes##a make_##name##4_##bytes##a(T x, T y, T z, T w) { return {x, y, z, w}; }

VUZODAR_CUDA_VECTOR_FAMILY(char, signed char, 1, 2, 1, 4)
VUZODAR_CUDA_VECTOR_FAMILY(uchar, unsigned char, 1, 2, 1, 4)
VUZODAR_CUDA_VECTOR_FAMILY(short, short, 2, 4, 2, 8)
VUZODAR_CUDA_VECTOR_FAMILY(ushort, unsigned short, 2, 4, 2, 8)
VUZODAR_CUDA_VECTOR_FAMILY(int, int, 4, 8, 4, 16)
VUZODAR_CUDA_VECTOR_FAMILY(uint, unsigned int, 4, 8, 4, 16)
VUZODAR_CUDA_VECTOR_FAMILY(long, long, sizeof(long), 2 * sizeof(long), sizeof(long), 16)
VUZODAR_CUDA_VECTOR_FAMILY(ulong, unsigned long, sizeof(long), 2 * sizeof(long), sizeof(long), 16)
VUZODAR_CUDA_VECTOR_FAMILY(longlong, long long, 8, 16, 8, 16)
VUZODAR_CUDA_VECTOR_FAMILY(ulonglong, unsigned long long, 8, 16, 8, 16)
VUZODAR_CUDA_VECTOR_FAMILY(float, float, 4, 8, 4, 16)
VUZODAR_CUDA_VECTOR_FAMILY(double, double, 8, 16, 8, 16)

VUZODAR_CUDA_VECTOR4_ALIGNED(long, long, 16)
VUZODAR_CUDA_VECTOR4_ALIGNED(long, long, 32)
VUZODAR_CUDA_VECTOR4_ALIGNED(ulong, unsigned long, 16)
VUZODAR_CUDA_VECTOR4_ALIGNED(ulong, unsigned long, 32)
VUZODAR_CUDA_VECTOR4_ALIGNED(longlong, long long, 16)
VUZODAR_CUDA_VECTOR4_ALIGNED(longlong, long long, 32)
VUZODAR_CUDA_VECTOR4_ALIGNED(ulonglong, unsigned long long, 16)
VUZODAR_CUDA_VECTOR4_ALIGNED(ulonglong, unsigned long long, 32)
VUZODAR_CUDA_VECTOR4_ALIGNED(double, double, 16)
VUZODAR_CUDA_VECTOR4_ALIGNED(double, double, 32)

#undef VUZODAR_CUDA_VECTOR_FAMILY
#undef VUZODAR_CUDA_VECTOR4_ALIGNED
