#include "rerirazi2/kivcuarray_dops.hpp"

#include <cstddef>
#include <memory>
#include <type_traits>

#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcuarray.hpp"

namespace vuzodar {

namespace {

// Addition that wraps for integer types (done in unsigned arithmetic, so a
// large integer sum is defined) and is plain addition otherwise.
template <typename T>
VUZODAR_HOST_DEVICE T add_wrapping(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
  } else {
    return a + b;
  }
}

// Copies n elements of a device array into a fresh host array that starts
// zeroed, so a failed copy leaves a defined result.
template <typename T>
std::unique_ptr<T[]> copy_to_host(const T* device, int n) {
  std::unique_ptr<T[]> host(new T[n]());
  cudaMemcpy(host.get(), device, static_cast<std::size_t>(n) * sizeof(T), cudaMemcpyDeviceToHost);
  return host;
}

}  // namespace

// Grid-stride bodies (see launch_grid_stride), one per buffer kernel.

template <typename T>
struct dbuff_setall_kf {
  T* buff;
  T value;
  struct state {};
  VUZODAR_HOST_DEVICE state start(int) const { return {}; }
  VUZODAR_HOST_DEVICE void visit(state&, int i) const { buff[i] = value; }
  VUZODAR_HOST_DEVICE void finish(state&, int) const {}
};

// Thread g adds its elements in increasing index order and stores the sum in
// slot g; a thread with no element stores 0.
template <typename T>
struct dbuff_sum_kf {
  const T* buff;
  T* partials;
  struct state {
    T acc;
  };
  VUZODAR_HOST_DEVICE state start(int) const { return {T(0)}; }
  VUZODAR_HOST_DEVICE void visit(state& s, int i) const { s.acc = add_wrapping(s.acc, buff[i]); }
  VUZODAR_HOST_DEVICE void finish(state& s, int g) const { partials[g] = s.acc; }
};

// Thread g starts from element g and keeps the strict bounds of the elements
// it visits; a thread with no element writes nothing.
template <typename T>
struct dbuff_minmax_kf {
  const T* buff;
  T* maxima;
  T* minima;
  struct state {
    T max, min;
    bool visited;
  };
  VUZODAR_HOST_DEVICE state start(int) const { return {T(0), T(0), false}; }
  VUZODAR_HOST_DEVICE void visit(state& s, int i) const {
    const T x = buff[i];
    if (!s.visited) {
      s.max = x;
      s.min = x;
      s.visited = true;
      return;
    }
    if (x > s.max) s.max = x;
    if (x < s.min) s.min = x;
  }
  VUZODAR_HOST_DEVICE void finish(state& s, int g) const {
    if (!s.visited) return;
    maxima[g] = s.max;
    minima[g] = s.min;
  }
};

namespace {

const char setall_line[] = "kivcu::dbuff_setall error: %s\n";
const char sum_line[] = "kivcu::dbuff_sum error: %s\n";
const char minmax_line[] = "kivcu::dbuff_minmax error: %s\n";

// The derived launch size of the reductions: one thread up to `small`
// elements, else B blocks of t(N, B) threads.
struct launch_size {
  int nblocks, nthreads;
  int threads() const { return nblocks * nthreads; }
};

launch_size reduction_size(int N, int small, int B) {
  if (N <= small) return {1, 1};
  return {B, partition_threads(N, B)};
}

}  // namespace

template <typename T>
void dbuff_setall(T* buff, int N, T value, int nblocks, int nthreads) {
  if (buff == nullptr || N <= 0) return;
  launch_grid_stride(dbuff_setall_kf<T>{buff, value}, nblocks, nthreads, N);
  sync_and_report(setall_line);
}

template <typename T>
T dbuff_sum(const T* buff, int N) {
  if (buff == nullptr || N <= 0) return T(0);
  const launch_size size = reduction_size(N, 100, 10);
  const int P = size.threads();
  const detail::device_scratch<T> partials(P, sum_line);
  if (!partials) return T(0);
  launch_grid_stride(dbuff_sum_kf<T>{buff, partials.get()}, size.nblocks, size.nthreads, N);
  sync_and_report(sum_line);
  const std::unique_ptr<T[]> host = copy_to_host(partials.get(), P);
  T total = T(0);
  for (int j = 0; j < P; ++j) total = add_wrapping(total, host[j]);
  return total;
}

namespace {

template <typename T>
struct bounds {
  T min, max;
};

// The bounds of the buffer, or zeros when there is nothing to bound or a
// partial array cannot be allocated.
template <typename T>
bounds<T> device_bounds(const T* buff, int N) {
  if (buff == nullptr || N <= 0) return {T(0), T(0)};
  const launch_size size = reduction_size(N, 25, 25);
  const int P = size.threads();
  const detail::device_scratch<T> maxima(P, minmax_line);
  if (!maxima) return {T(0), T(0)};
  const detail::device_scratch<T> minima(P, minmax_line);
  if (!minima) return {T(0), T(0)};
  launch_grid_stride(dbuff_minmax_kf<T>{buff, maxima.get(), minima.get()}, size.nblocks,
                     size.nthreads, N);
  sync_and_report(minmax_line);
  const std::unique_ptr<T[]> host_max = copy_to_host(maxima.get(), P);
  const std::unique_ptr<T[]> host_min = copy_to_host(minima.get(), P);
  bounds<T> b{host_min[0], host_max[0]};
  for (int j = 1; j < P; ++j) {
    if (host_max[j] > b.max) b.max = host_max[j];
    if (host_min[j] < b.min) b.min = host_min[j];
  }
  return b;
}

}  // namespace

template <typename T>
void dbuff_minmax(const T* buff, int N, T* min, T* max) {
  const bounds<T> b = device_bounds(buff, N);
  if (min != nullptr) *min = b.min;
  if (max != nullptr) *max = b.max;
}

#define RERIRAZI2_DBUFF_INSTANTIATE(T)                              \
  template void dbuff_setall<T>(T*, int, T, int, int);             \
  template T dbuff_sum<T>(const T*, int);                          \
  template void dbuff_minmax<T>(const T*, int, T*, T*);

RERIRAZI2_DBUFF_INSTANTIATE(float)
RERIRAZI2_DBUFF_INSTANTIATE(double)
RERIRAZI2_DBUFF_INSTANTIATE(int)

#undef RERIRAZI2_DBUFF_INSTANTIATE

}  // namespace vuzodar
