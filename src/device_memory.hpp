// Device-memory helpers of the library's own sources (not installed): typed
// allocation and copies, the temporaries of one wrapper call, and the check
// that a caller's buffer is device memory with room for its N elements.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/platform.hpp"
#if !defined(RERIRAZI2_BACKEND_CUDA)
#include <cstring>

#include "standin_explain.hpp"
#endif

namespace vuzodar::detail {

// Leaves p NULL when the allocation fails, so that a later release is safe.
template <typename U>
bool device_alloc(U*& p, std::size_t count) {
  if (cudaMalloc(&p, count * sizeof(U)) == cudaSuccess) return true;
  p = nullptr;
  return false;
}

template <typename U>
bool to_device(U* dst, const U* src, std::size_t count) {
  return cudaMemcpy(dst, src, count * sizeof(U), cudaMemcpyHostToDevice) == cudaSuccess;
}

template <typename U>
bool to_host(U* dst, const U* src, std::size_t count) {
  return cudaMemcpy(dst, src, count * sizeof(U), cudaMemcpyDeviceToHost) == cudaSuccess;
}

// Prints a wrapper's error line (a format with one %s) with the runtime's
// text for `error`, and notes the failure for the self-test runner.
inline void print_error_line(const char* line, cudaError_t error) {
  report_failure(line, cudaGetErrorString(error));
}

// A step of a wrapper that failed before its launch: the runtime's error is
// taken (so the final check reports only what follows) and printed on the
// wrapper's line.
inline void report_failed_step(const char* line) {
  const cudaError_t err = cudaGetLastError();
  print_error_line(line, err == cudaSuccess ? cudaErrorInvalidValue : err);
}

// A temporary device array for the length of one wrapper call. When the
// allocation fails it prints `line` with the runtime's text, takes that error
// and stays NULL, so the wrapper gives its empty result instead of launching
// on a NULL buffer.
template <typename T>
class device_scratch {
 public:
  device_scratch(std::size_t n, const char* line) {
    if (!device_alloc(ptr_, n)) report_failed_step(line);
  }
  ~device_scratch() {
    if (!released_) cudaFree(ptr_);
  }
  device_scratch(const device_scratch&) = delete;
  device_scratch& operator=(const device_scratch&) = delete;

  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Releases the array before the end of its scope, for a caller to whom a
  // refused release is a failure; false (the runtime's error left pending)
  // when the runtime refuses it. The array is given up either way.
  bool release() {
    released_ = true;
    const bool freed = cudaFree(ptr_) == cudaSuccess;
    ptr_ = nullptr;
    return freed;
  }

 private:
  T* ptr_ = nullptr;
  bool released_ = false;
};

// A host array of n elements, value-initialised, or NULL (the wrapper's line
// printed with the runtime's out-of-memory text) when host memory runs out.
template <typename T>
std::unique_ptr<T[]> host_scratch(std::size_t n, const char* line) {
  std::unique_ptr<T[]> p(new (std::nothrow) T[n]());
  if (p == nullptr) print_error_line(line, cudaErrorMemoryAllocation);
  return p;
}

#if !defined(RERIRAZI2_BACKEND_CUDA)
// Says on standard error why a wrapper refuses its buffer (its callers have
// refused NULL and N <= 0 already): the routine is the wrapper's line up to
// " error:", and the buffer is not device memory (extent -1) or its block
// has `extent` bytes left for N elements of `size` bytes.
inline void explain_refused_buffer(const char* line, const void* buff, int N, std::size_t size,
                                   long long extent) {
  const char* end = std::strstr(line, " error:");
  const int name = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(std::strlen(line));
  if (extent < 0) {
    standin::explain("%.*s: buff %p is not device memory (host memory, NULL or a released block)", name, line,
                     buff);
  } else {
    standin::explain("%.*s: buff %p has %lld bytes left in its device block, but N = %d elements need %zu",
                     name, line, buff, extent, N, static_cast<std::size_t>(N) * size);
  }
}
#endif

// Whether a caller's buffer of N elements can be handed to a kernel. The
// host backend knows every live allocation: the buffer must lie in one with
// room for N elements. The runtime of the cuda backend tells device memory
// from plain host memory but not the length of a block, so there only a
// pointer the runtime has never seen (ordinary host memory) is refused.
// A refused buffer prints `line` with the runtime's invalid-value text.
template <typename T>
bool usable_buffer(const T* buff, int N, const char* line) {
  const std::size_t bytes = static_cast<std::size_t>(N) * sizeof(T);
#if defined(RERIRAZI2_BACKEND_CUDA)
  (void)bytes;
  cudaPointerAttributes attributes{};
  // When the runtime cannot answer (no device) the launch fails and says why.
  const bool known = cudaPointerGetAttributes(&attributes, buff) == cudaSuccess;
  const bool usable = !known || attributes.type != cudaMemoryTypeUnregistered;
#else
  const long long extent = standin::device_extent(buff);
  const bool usable = extent >= 0 && static_cast<unsigned long long>(extent) >= bytes;
  if (!usable) explain_refused_buffer(line, buff, N, sizeof(T), extent);
#endif
  if (!usable) print_error_line(line, cudaErrorInvalidValue);
  return usable;
}

}  // namespace vuzodar::detail
