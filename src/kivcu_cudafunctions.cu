#include "rerirazi2/kivcu_cudafunctions.hpp"

#include <cmath>
#include <cstdio>

namespace vuzodar {

namespace detail {

namespace {

struct failure_record {
  bool noted = false;
  char text[256] = {};
};

thread_local failure_record failure;

}  // namespace

void note_failure(const char* text) noexcept {
  if (failure.noted) return;
  failure.noted = true;
  std::snprintf(failure.text, sizeof failure.text, "%s", text != nullptr ? text : "unknown failure");
}

const char* first_failure() noexcept { return failure.noted ? failure.text : nullptr; }

void clear_failure() noexcept { failure.noted = false; }

void note_pending_failure() {
  const cudaError_t err = cudaGetLastError();
  if (err != cudaSuccess) note_failure(cudaGetErrorString(err));
}

void report_failure(const char* line, const char* text) {
  std::printf(line, text);
  note_failure(text);
}

}  // namespace detail

int cuda_errortrap(const char* msg) {
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  const char* text = cudaGetErrorString(err);
  std::printf("%s :%s\n", msg, text);
  detail::note_failure(text);
  return 1;
}

int sync_and_report(const char* line) {
  cudaDeviceSynchronize();
  const cudaError_t err = cudaGetLastError();
  if (err == cudaSuccess) return 0;
  detail::report_failure(line, cudaGetErrorString(err));
  return 1;
}

int partition_threads(int N, int B) {
  const int quotient = B > 0 ? N / B : 0;
  if (quotient <= 0) return 1;
  const int root = static_cast<int>(std::sqrt(static_cast<float>(quotient)));
  if (root > kivcu_defnthreads) return kivcu_defnthreads;
  return root < 1 ? 1 : root;
}

}  // namespace vuzodar
