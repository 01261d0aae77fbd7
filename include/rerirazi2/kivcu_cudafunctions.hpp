// The CUDA error check and the pieces that every launching wrapper shares.
#pragma once

#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

/// Reads and clears the calling thread's last runtime error.
///
/// When there was one, prints "<msg> :<error text>" and a newline on standard
/// output and returns 1; otherwise prints nothing and returns 0.
/// @param msg the caller's label, printed before the error text
/// @return 1 when it printed, 0 otherwise
int cuda_errortrap(const char* msg);

/// The wrapper pattern's check step: waits for the device, then, if the
/// calling thread has an error pending, clears it and prints `line`.
/// @param line a printf format with one %s, filled with the runtime's text
/// @return 1 when it printed, 0 otherwise
int sync_and_report(const char* line);

/// The partition rule t(N, B): the truncated single-precision square root of
/// the truncated quotient N / B, limited to [1, kivcu_defnthreads].
/// @param N the element count
/// @param B the block count
/// @return the thread count per block
int partition_threads(int N, int B);

namespace detail {

// The calling thread's failure record. The library's routines report a
// failure by printing a line and carrying on, so nothing a caller gets back
// says that a routine deep inside a self-test failed. Every such report also
// notes its text here; the self-test runner clears the record before each
// self-test and reads it afterwards. Only the first text since the last
// clear is kept (cut to a few hundred bytes); noting never allocates, so it
// works when memory has run out.

// Notes `text` unless a failure is already noted since the last clear.
void note_failure(const char* text) noexcept;

// The text of the first failure noted since the last clear, or nullptr.
const char* first_failure() noexcept;

// Forgets the noted failure.
void clear_failure() noexcept;

// Reads and clears the calling thread's last runtime error and, when there
// was one, notes its text: a failed runtime call that no routine reported.
void note_pending_failure();

// Prints `line` (a printf format with one %s) with `text` on standard output
// and notes `text`: the form of every failure line that carries the
// runtime's text.
void report_failure(const char* line, const char* text);

}  // namespace detail

}  // namespace vuzodar
