// The steps of a launch that the runtime and the executor share (host
// backend only): the runtime's checks and last error, the executor's
// spreading of a launch over the CPU threads.
#pragma once

#include "rerirazi2/host_runtime.hpp"

namespace vuzodar::standin {

// Counts a launch and checks it the way the CUDA runtime does (an injected
// fault, the sizes, a kernel at all); the refusal becomes the calling
// thread's last error.
cudaError_t check_launch(dim3 grid, dim3 block, bool has_kernel);

// Makes `error` the calling thread's last error and returns it.
cudaError_t record_error(cudaError_t error);

// Calls run on contiguous ranges that together cover [0, threads) exactly
// once, one range per CPU thread (all on the calling thread when `work` is
// small or launches are serial), and returns when all have finished.
void run_ranges(long long threads, long long work, range_fn run, void* ctx);

// How many CPU threads the calling thread's launches spread over.
int launch_cpu_threads();

// run_ranges on at most `cpu` CPU threads, whatever the calling thread's
// order; range t of n is [threads * t / n, threads * (t + 1) / n).
void run_ranges_on(int cpu, long long threads, long long work, range_fn run, void* ctx);

}  // namespace vuzodar::standin
