#include "rerirazi2/kivcuarray_dops.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "device_memory.hpp"
#include "rerirazi2/kivcu_cudafunctions.hpp"
#include "rerirazi2/kivcu_random.hpp"
#include "rerirazi2/kivcuarray.hpp"
#include "rerirazi2/kivcumath.hpp"
#include "rerirazi2/rerirazi2.hpp"

namespace vuzodar {

namespace {

// Addition that wraps for integer types (done in unsigned arithmetic, so a
// large integer sum is defined) and is plain addition otherwise.
template <typename T>
VUZODAR_HOST_DEVICE T add_wrapping(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return detail::wrap_to_signed<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
  } else {
    return a + b;
  }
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
  const void* read_address(int i) const { return buff + i; }
};

// Thread g starts from element g and keeps the strict bounds of the elements
// it visits; a thread with no element (g >= N) writes nothing. Starting from
// element g makes the visit of g itself compare it with itself, which changes
// nothing (a NaN stays), so every visit is the same branch-free update. It
// gives no read_address: prefetching ahead of its walk made it slower.
template <typename T>
struct dbuff_minmax_kf {
  const T* buff;
  int N;
  T* maxima;
  T* minima;
  struct state {
    T max, min;
  };
  VUZODAR_HOST_DEVICE state start(int g) const {
    const T x = g < N ? buff[g] : T(0);
    return {x, x};
  }
  VUZODAR_HOST_DEVICE void visit(state& s, int i) const {
    const T x = buff[i];
    s.max = x > s.max ? x : s.max;
    s.min = x < s.min ? x : s.min;
  }
  VUZODAR_HOST_DEVICE void finish(state& s, int g) const {
    if (g >= N) return;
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
  if (detail::usable_buffer(buff, N, setall_line))
    launch_grid_stride(dbuff_setall_kf<T>{buff, value}, nblocks, nthreads, N);
  sync_and_report(setall_line);
}

namespace {

// The partial array of a reduction: P slots on the host and on the device,
// both zero before the launch, so that a launch the runtime refuses leaves
// defined zeros (fresh device memory holds garbage). `ready` is false, the
// routine's line printed, when a part cannot be made.
template <typename T>
struct partials {
  std::unique_ptr<T[]> host;
  detail::device_scratch<T> device;
  bool ready;
  partials(int P, const char* line)
      : host(detail::host_scratch<T>(static_cast<std::size_t>(P), line)),
        device(host != nullptr ? static_cast<std::size_t>(P) : 0, line),
        ready(host != nullptr && device && zero(P, line)) {}
  bool zero(int P, const char* line) {
    if (detail::to_device(device.get(), host.get(), static_cast<std::size_t>(P))) return true;
    detail::report_failed_step(line);
    return false;
  }
  // The kernel's partials; a failed copy leaves the zeros and stays pending.
  void read(int P) { detail::to_host(host.get(), device.get(), static_cast<std::size_t>(P)); }
};

}  // namespace

template <typename T>
T dbuff_sum(const T* buff, int N) {
  if (buff == nullptr || N <= 0) return T(0);
  const launch_size size = reduction_size(N, 100, 10);
  const int P = size.threads();
  partials<T> sums(P, sum_line);
  const bool launched = sums.ready && detail::usable_buffer(buff, N, sum_line);
  if (launched) launch_grid_stride(dbuff_sum_kf<T>{buff, sums.device.get()}, size.nblocks, size.nthreads, N);
  sync_and_report(sum_line);
  if (!launched) return T(0);
  sums.read(P);
  T total = T(0);
  for (int j = 0; j < P; ++j) total = add_wrapping(total, sums.host[j]);
  return total;
}

namespace {

template <typename T>
struct bounds {
  T min, max;
};

// The bounds of the buffer, or zeros when there is nothing to bound, the
// partial arrays cannot be made or the kernel did not run.
template <typename T>
bounds<T> device_bounds(const T* buff, int N) {
  if (buff == nullptr || N <= 0) return {T(0), T(0)};
  const launch_size size = reduction_size(N, 25, 25);
  const int P = size.threads();
  partials<T> maxima(P, minmax_line);
  std::optional<partials<T>> minima;
  if (maxima.ready) minima.emplace(P, minmax_line);
  const bool launched = minima && minima->ready && detail::usable_buffer(buff, N, minmax_line);
  if (launched)
    launch_grid_stride(dbuff_minmax_kf<T>{buff, N, maxima.device.get(), minima->device.get()}, size.nblocks,
                       size.nthreads, N);
  sync_and_report(minmax_line);
  if (!launched) return {T(0), T(0)};
  maxima.read(P);
  minima->read(P);
  const T* host_max = maxima.host.get();
  const T* host_min = minima->host.get();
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

// The random fills: thread g copies entry g of the seed table and stores the
// successive draws of that stream into the elements it visits. The table is
// read only; the advanced states are dropped.
template <typename Seed, typename Draw>
struct rand_fill_kf {
  float* buff;
  const Seed* seeds;
  struct state {
    Seed s;
  };
  VUZODAR_HOST_DEVICE state start(int g) const { return {seeds[g]}; }
  VUZODAR_HOST_DEVICE void visit(state& st, int i) const { buff[i] = Draw{}(&st.s); }
  VUZODAR_HOST_DEVICE void finish(state&, int) const {}
};

struct dpr32_uniform {
  VUZODAR_HOST_DEVICE float operator()(std::int32_t* s) const { return dpr32_randf(s); }
};
struct dpr32_normal {
  VUZODAR_HOST_DEVICE float operator()(std::int32_t* s) const { return dpr32_randnf(s); }
};
struct dpr64_uniform {
  VUZODAR_HOST_DEVICE float operator()(std::int64_t* s) const { return dpr64_randf(s); }
};

using dbuff_rand_dpr32_kf = rand_fill_kf<std::int32_t, dpr32_uniform>;
using dbuff_rand_dpr32n_kf = rand_fill_kf<std::int32_t, dpr32_normal>;
using dbuff_rand_dpr64_kf = rand_fill_kf<std::int64_t, dpr64_uniform>;

namespace {

const char rand_dpr32_line[] = "kivcu::dbuff_rand_dpr32 error: %s\n";
const char rand_dpr64_line[] = "kivcu::dbuff_rand_dpr64 error: %s\n";

// Seed chain: from s (the caller's seed, or 1), entry g is nextseed(s + g + 1)
// with the addition wrapping, each entry the s of the next.
template <typename Seed, void (*nextseed)(Seed*)>
Seed chain_seeds(Seed s, Seed* table, int P) {
  using U = std::make_unsigned_t<Seed>;
  for (int g = 0; g < P; ++g) {
    s = detail::wrap_to_signed<Seed>(static_cast<U>(static_cast<U>(s) + static_cast<U>(g) + 1u));
    nextseed(&s);
    table[g] = s;
  }
  return s;
}

// Builds the seed table on the host and the device and launches the fill.
// A step that fails before the launch prints the routine's line; the seed is
// advanced once the table is built.
template <typename Body, typename Seed, void (*nextseed)(Seed*)>
void seed_and_fill(float* buff, int N, Seed* seed, int nblocks, int nthreads, const char* line) {
  if (!detail::usable_buffer(buff, N, line)) return;
  const int P = nblocks * nthreads;
  const std::unique_ptr<Seed[]> table = detail::host_scratch<Seed>(static_cast<std::size_t>(P), line);
  if (table == nullptr) return;
  const detail::device_scratch<Seed> seeds(static_cast<std::size_t>(P), line);
  if (!seeds) return;
  const Seed last = chain_seeds<Seed, nextseed>(seed != nullptr ? *seed : Seed(1), table.get(), P);
  const bool copied = detail::to_device(seeds.get(), table.get(), static_cast<std::size_t>(P));
  if (seed != nullptr) *seed = last;
  // A table that never reached the device would hand the threads garbage.
  if (!copied) {
    detail::report_failed_step(line);
    return;
  }
  launch_grid_stride(Body{buff, seeds.get()}, nblocks, nthreads, N);
}

// Every fill ends with the common check, whatever stopped it before, so an
// error left pending by an earlier call is reported here too.
template <typename Body, typename Seed, void (*nextseed)(Seed*)>
void rand_fill(float* buff, int N, Seed* seed, int nblocks, int nthreads, const char* line) {
  if (buff == nullptr || N <= 0) return;
  // Thread indices are 32-bit: a grid outside [1, INT_MAX] threads cannot
  // run and has no seed table to build. The launch is refused the way the
  // runtime refuses any bad size (its kernel never runs), which records the
  // invalid configuration for the check.
  const long long total = static_cast<long long>(nblocks) * nthreads;
  if (total < 1 || total > INT_MAX)
    launch_grid_stride(Body{buff, nullptr}, nblocks, nthreads, N);
  else
    seed_and_fill<Body, Seed, nextseed>(buff, N, seed, nblocks, nthreads, line);
  sync_and_report(line);
}

}  // namespace

void dbuff_rand_dpr32(float* buff, int N, int* seed, int nblocks, int nthreads) {
  rand_fill<dbuff_rand_dpr32_kf, std::int32_t, dpr32_nextseed>(buff, N, seed, nblocks, nthreads,
                                                               rand_dpr32_line);
}

void dbuff_rand_dpr32n(float* buff, int N, int* seed, int nblocks, int nthreads) {
  rand_fill<dbuff_rand_dpr32n_kf, std::int32_t, dpr32_nextseed>(buff, N, seed, nblocks, nthreads,
                                                                rand_dpr32_line);
}

void dbuff_rand_dpr64(float* buff, int N, std::int64_t* seed, int nblocks, int nthreads) {
  rand_fill<dbuff_rand_dpr64_kf, std::int64_t, dpr64_nextseed>(buff, N, seed, nblocks, nthreads,
                                                               rand_dpr64_line);
}

namespace {

double msec(std::clock_t ticks) { return static_cast<double>(ticks) / CLOCKS_PER_SEC * 1000.0; }

// A file written under a temporary name beside its path and renamed onto the
// path only once whole, so that a failed run never leaves a short or empty
// file where a good one was. Unless committed, the temporary file is removed.
class replacing_file {
 public:
  explicit replacing_file(const char* path) : path_(path) {
    // What the rename cannot replace is refused at once, as opening it would be.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
      errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
      return;
    }
    static std::atomic<unsigned> made{0};
    std::snprintf(temp_, sizeof temp_, "%s.%ld-%u.tmp", path, static_cast<long>(getpid()), made++);
    fp_ = std::fopen(temp_, "w+x");
  }
  ~replacing_file() {
    if (fp_ == nullptr) return;
    std::fclose(fp_);
    std::remove(temp_);
  }
  replacing_file(const replacing_file&) = delete;
  replacing_file& operator=(const replacing_file&) = delete;

  std::FILE* get() const { return fp_; }

  // Closes the file and renames it onto the path; false, with the temporary
  // file removed, when either fails.
  bool commit() {
    const bool closed = std::fclose(fp_) == 0;
    fp_ = nullptr;
    if (closed && std::rename(temp_, path_) == 0) return true;
    const int err = errno;
    std::remove(temp_);
    errno = err;
    return false;
  }

 private:
  const char* path_;
  char temp_[128];
  std::FILE* fp_ = nullptr;
};

// Prints `line` (a format with one %s, for the path) and notes the failure
// with the system's reason.
void report_file_failure(const char* line, const char* path) {
  const int err = errno;
  std::printf(line, path);
  char text[192];
  std::snprintf(text, sizeof text, "cannot write %s: %s", path,
                err != 0 ? std::strerror(err) : "short write");
  detail::note_failure(text);
}

// Notes whether a failure was reported while it lives. The caller's record is
// set aside at the start and its first failure put back at the end, so the
// record still holds the first failure of all.
class failure_watch {
 public:
  failure_watch() {
    if (const char* earlier = detail::first_failure()) {
      std::snprintf(earlier_, sizeof earlier_, "%s", earlier);
      had_earlier_ = true;
    }
    detail::clear_failure();
  }
  ~failure_watch() {
    if (!had_earlier_) return;
    detail::clear_failure();
    detail::note_failure(earlier_);
  }
  failure_watch(const failure_watch&) = delete;
  failure_watch& operator=(const failure_watch&) = delete;

  bool failed() const { return detail::first_failure() != nullptr; }

 private:
  bool had_earlier_ = false;
  char earlier_[256] = {};
};

constexpr int randfill_side = 5000;
constexpr int randfill_count = randfill_side * randfill_side;

// Runs both fills on a device buffer and writes each to fp; false after the
// first step that failed (its line printed), the device buffer released in
// either case.
bool write_both_fills(std::FILE* fp, const char* path, const cuarray<int>& shape, cuarray<float>& host,
                      const failure_watch& watch) {
  detail::device_scratch<float> buff(randfill_count, "Error: Could not allocate the device buffer: %s\n");
  if (!buff) return false;
  struct fill {
    const char* name;
    void (*run)(float*, int, int*, int, int);
  };
  int seed = 15;
  for (const fill& f :
       {fill{"dbuff_rand_dpr32", dbuff_rand_dpr32}, fill{"dbuff_rand_dpr32n", dbuff_rand_dpr32n}}) {
    const std::clock_t t0 = std::clock();
    f.run(buff.get(), randfill_count, &seed, kivcu_defnblocks, kivcu_defnthreads);
    const std::clock_t t1 = std::clock();
    if (watch.failed()) return false;
    if (!detail::to_host(host.data, static_cast<const float*>(buff.get()), randfill_count)) {
      detail::report_failed_step("Error: Could not copy the device buffer to the host: %s\n");
      return false;
    }
    const std::clock_t t2 = std::clock();
    std::printf("%s exec time: %1.3f msec\n", f.name, msec(t1 - t0));
    std::printf("copy (%d,%d) to host time: %1.3f msec\n", randfill_side, randfill_side, msec(t2 - t1));
    errno = 0;
    if (fwrite_ndarray(fp, &shape, &host) != 0) {
      report_file_failure("Error: Could not write %s.\n", path);
      return false;
    }
  }
  if (!buff.release()) {
    detail::report_failed_step("Error: Could not release the device buffer: %s\n");
    return false;
  }
  return true;
}

}  // namespace

// The file is renamed into place only after every step succeeded: both
// fills, both copies to the host, both records written and the device buffer
// released; any failure leaves the previous file as it was.
void test_dbuff_rand_dpr32() {
  static const char path[] = "./test_scripts/test_dbuff_rand_dpr32.bin";
  std::printf("Tests of dbuff_rand_dpr32...\n");

  replacing_file file(path);
  if (file.get() == nullptr) {
    report_file_failure("Error: Could not open %s for writing.\n", path);
    return;
  }
  cuarray<float> host;
  host.resize(randfill_count);
  cuarray<int> shape;
  shape.resize(2);
  if (host.length != randfill_count || shape.length != 2) {
    std::printf("Error: Could not allocate %d floats on the host.\n", randfill_count);
    detail::note_failure("out of host memory");
    return;
  }
  shape.data[0] = randfill_side;
  shape.data[1] = randfill_side;
  const failure_watch watch;
  if (!write_both_fills(file.get(), path, shape, host, watch) || watch.failed()) return;
  errno = 0;
  if (!file.commit()) report_file_failure("Error: Could not write %s.\n", path);
}

template void dbuff_setall<int>(int*, int, int, int, int);
template void dbuff_setall<float>(float*, int, float, int, int);
template void dbuff_setall<double>(double*, int, double, int, int);
template int dbuff_sum<int>(const int*, int);
template float dbuff_sum<float>(const float*, int);
template double dbuff_sum<double>(const double*, int);
template void dbuff_minmax<int>(const int*, int, int*, int*);
template void dbuff_minmax<float>(const float*, int, float*, float*);
template void dbuff_minmax<double>(const double*, int, double*, double*);

}  // namespace vuzodar
