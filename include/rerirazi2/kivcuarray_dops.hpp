// Host routines that launch kernels on plain buffers in device memory: fill,
// sum, bounds and pseudo-random fill. Each is synchronous and reports a
// runtime failure as one line on standard output naming the routine; past
// the guard for a NULL buffer or N <= 0, each ends with the common
// synchronise-and-check step, so an error left pending earlier is reported
// too. A buffer that is not device memory (in the host backend also one whose
// block holds fewer than N elements) is refused with the line and the
// runtime's invalid-value text, the buffer untouched. The reductions give
// their empty result (0) when their kernel did not run.
//
// Instantiated for float, double and int; the random fills are float-only.
#pragma once

#include <cstdint>

#include "rerirazi2/platform.hpp"

namespace vuzodar {

/// Sets the N elements of buff to value with an nblocks x nthreads grid-stride
/// launch. A NULL buff or N <= 0 does nothing.
template <typename T>
void dbuff_setall(T* buff, int N, T value, int nblocks, int nthreads);

/// The sum of the N elements of buff: every launched thread sums its strided
/// share in T arithmetic (integers wrap), and the host adds the per-thread
/// partials in slot order. N <= 100 runs one thread, so the result is the
/// sequential sum. A NULL buff or N <= 0 gives 0.
template <typename T>
T dbuff_sum(const T* buff, int N);

/// The smallest and the largest of the N elements of buff, written through
/// min and max where they are not NULL. Comparisons are strict and ordered: a
/// NaN never replaces a stored value and a stored NaN is never replaced. A
/// NULL buff or N <= 0 writes 0.
template <typename T>
void dbuff_minmax(const T* buff, int N, T* min, T* max);

/// Fills buff with uniform deviates in [0, 1] (dpr32_randf). Every one of the P = nblocks x nthreads launched
/// threads runs its own stream; stream g starts from entry g of a seed chain
/// derived on the host from *seed (1 when seed is NULL), and element i
/// receives draw floor(i / P) + 1 of stream i mod P. The last entry of the
/// chain is stored back through seed, so consecutive calls continue one
/// sequence. A NULL buff or N <= 0 does nothing. A grid outside [1, INT_MAX]
/// threads is refused like any bad launch size (the error line, the buffer and
/// the seed untouched); a seed table that cannot be made or copied gives the
/// line and no fill.
void dbuff_rand_dpr32(float* buff, int N, int* seed, int nblocks, int nthreads);
/// The same fill with standard normal deviates (dpr32_randnf): the same
/// streams, seed chain, refusals and error line.
void dbuff_rand_dpr32n(float* buff, int N, int* seed, int nblocks, int nthreads);

/// The same fill with the 64-bit generator: uniform floats from dpr64_randf,
/// the seed chain built with dpr64_nextseed.
void dbuff_rand_dpr64(float* buff, int N, std::int64_t* seed, int nblocks, int nthreads);

/// Times both 32-bit fills on 25,000,000 elements (256 blocks of 512 threads)
/// and writes the two buffers as 5000 x 5000 ndarray records to
/// "./test_scripts/test_dbuff_rand_dpr32.bin"; the directory must exist. The
/// file appears only when whole: a failed write leaves what was there before.
void test_dbuff_rand_dpr32();

}  // namespace vuzodar
