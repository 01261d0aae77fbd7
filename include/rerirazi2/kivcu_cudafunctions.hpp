// The CUDA error check and the pieces that every launching wrapper shares.
#pragma once

#include "rerirazi2/platform.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

// Reads and clears the calling thread's last runtime error. When there was
// one, prints "<msg> :<error text>" and a newline and returns 1; otherwise
// prints nothing and returns 0.
int cuda_errortrap(const char* msg);

// The wrapper pattern's check step: waits for the device, then, if the calling
// thread has an error pending, clears it and prints `line` (a printf format
// with one %s, for the runtime's text). Returns 1 when it printed.
int sync_and_report(const char* line);

// The partition rule t(N, B): the truncated single-precision square root of
// the truncated quotient N / B, limited to [1, kivcu_defnthreads].
int partition_threads(int N, int B);

}  // namespace vuzodar
