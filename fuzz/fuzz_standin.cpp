// The host runtime stand-in driven by an arbitrary sequence of allocations,
// releases, copies with arbitrary pointers, sizes and directions, launches of
// arbitrary sizes, device switches and armed faults. A model of the rules the
// stand-in documents predicts every result code, the last error, the current
// device, the calls counted and the live allocations; copies and launches are
// checked for what they did.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_input.hpp"
#include "rerirazi2/platform.hpp"

namespace {

namespace standin = vuzodar::standin;
using rerirazi2_fuzz::input;
using standin::call;

constexpr std::size_t most_bytes = 1 << 12;  // the largest allocation made for real
constexpr std::size_t host_bytes = 2 * most_bytes;
constexpr int kinds = static_cast<int>(call::any) + 1;

struct block {
  std::uintptr_t base;
  std::size_t bytes;
  int device;
};

// What the stand-in should hold and report for the calling thread.
struct model {
  std::vector<block> live;
  int device = 0;
  cudaError_t last = cudaSuccess;
  long counted[kinds] = {};
  int armed[kinds] = {};

  std::size_t device_bytes(int d) const {
    std::size_t sum = 0;
    for (const block& b : live)
      if (b.device == d) sum += b.bytes;
    return sum;
  }
  std::size_t total_bytes() const { return device_bytes(0) + device_bytes(1); }
  // The live block that holds [p, p + bytes), or nullptr.
  const block* holding(std::uintptr_t p, std::size_t bytes) const {
    if (p == 0) return nullptr;
    for (const block& b : live)
      if (p >= b.base && p - b.base < b.bytes && bytes <= b.bytes - (p - b.base)) return &b;
    return nullptr;
  }
  // Counts a call of `kind`; true when an armed fault hits it.
  bool fault(call kind) {
    const int k = static_cast<int>(kind), any = static_cast<int>(call::any);
    ++counted[k];
    ++counted[any];
    const bool by_kind = armed[k] > 0 && --armed[k] == 0;
    const bool by_any = armed[any] > 0 && --armed[any] == 0;
    return by_kind || by_any;
  }
  cudaError_t fails(cudaError_t e) {
    last = e;
    return e;
  }
};

std::uint8_t host_a[host_bytes], host_b[host_bytes];

struct driver {
  input& in;
  model m;
  std::size_t live0 = standin::live_allocations(), bytes0 = standin::live_bytes();
  long counted0[kinds];

  explicit driver(input& i) : in(i) {
    for (int k = 0; k < kinds; ++k) counted0[k] = standin::calls(static_cast<call>(k));
  }

  void check_state() {
    FUZZ_CHECK(standin::live_allocations() == live0 + m.live.size());
    FUZZ_CHECK(standin::live_bytes() == bytes0 + m.total_bytes());
    FUZZ_CHECK(cudaPeekAtLastError() == m.last);
    for (int k = 0; k < kinds; ++k)
      FUZZ_CHECK(standin::calls(static_cast<call>(k)) - counted0[k] == m.counted[k]);
    for (const block& b : m.live)
      FUZZ_CHECK(standin::allocation_device(reinterpret_cast<void*>(b.base)) == b.device);
  }

  // A pointer for the device side of a call: into a live block (maybe past
  // its end), a released or NULL address, or host memory.
  std::uintptr_t device_side() {
    switch (in.pick(6)) {
      case 0: return 0;
      case 1: return reinterpret_cast<std::uintptr_t>(host_a + in.pick(64));
      default: break;
    }
    if (m.live.empty()) return reinterpret_cast<std::uintptr_t>(host_b);
    const block& b = m.live[in.pick(static_cast<unsigned>(m.live.size()))];
    const std::size_t offset = in.coin() ? 0 : in.pick(static_cast<unsigned>(b.bytes + 64));
    return b.base + offset;  // an address only; the stand-in compares it
  }

  void malloc_op() {
    std::size_t bytes;
    switch (in.pick(8)) {
      case 0: bytes = 0; break;
      case 1: bytes = standin::device_capacity - m.device_bytes(m.device) + 1; break;  // one too many
      case 2: bytes = standin::device_capacity + 1; break;
      case 3: bytes = SIZE_MAX - in.pick(512); break;
      default: bytes = 1 + in.pick(most_bytes); break;
    }
    const bool null_target = in.pick(16) == 0;
    void* p = reinterpret_cast<void*>(1);
    const cudaError_t got = cudaMalloc(null_target ? nullptr : &p, bytes);
    cudaError_t want = cudaSuccess;
    if (m.fault(call::malloc)) {
      want = m.fails(cudaErrorMemoryAllocation);
    } else if (null_target) {
      want = m.fails(cudaErrorInvalidValue);
    } else if (bytes == 0) {
      FUZZ_CHECK(got == cudaSuccess && p == nullptr);
    } else if (bytes > standin::device_capacity - m.device_bytes(m.device)) {
      want = m.fails(cudaErrorMemoryAllocation);
    } else if (got == cudaSuccess) {
      const auto base = reinterpret_cast<std::uintptr_t>(p);
      FUZZ_CHECK(base % 256 == 0 && m.holding(base, 1) == nullptr);
      const auto* bytes_at = static_cast<const std::uint8_t*>(p);
      FUZZ_CHECK(bytes_at[0] == standin::fresh_memory_byte &&
                 bytes_at[bytes - 1] == standin::fresh_memory_byte);
      m.live.push_back({base, bytes, m.device});
    }
    FUZZ_CHECK(got == want);
  }

  void free_op() {
    const std::uintptr_t p = device_side();
    const cudaError_t got = cudaFree(reinterpret_cast<void*>(p));
    cudaError_t want = cudaSuccess;
    if (m.fault(call::free)) {
      want = m.fails(cudaErrorInvalidValue);
    } else if (p != 0) {
      std::size_t k = 0;
      while (k < m.live.size() && m.live[k].base != p) ++k;
      if (k == m.live.size()) {
        want = m.fails(cudaErrorInvalidValue);
      } else {
        m.live.erase(m.live.begin() + static_cast<long>(k));
      }
    }
    FUZZ_CHECK(got == want);
  }

  void memcpy_op() {
    int kind = static_cast<int>(in.pick(4));
    if (in.pick(8) == 0) kind = in.integer<int>();
    std::size_t bytes;
    switch (in.pick(4)) {
      case 0: bytes = 0; break;
      case 1: bytes = SIZE_MAX - in.pick(16); break;
      default: bytes = in.pick(most_bytes + 64); break;
    }
    // Host sides are NULL or host memory with room for the copy: anything
    // else would be the caller's fault that no runtime can see.
    const auto host_side = [&](std::uint8_t* buffer) -> std::uintptr_t {
      if (in.pick(8) == 0 || bytes > host_bytes / 2) return 0;
      return reinterpret_cast<std::uintptr_t>(buffer + in.pick(host_bytes / 2));
    };
    const bool dst_device = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
    const bool src_device = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
    const std::uintptr_t dst = dst_device ? device_side() : host_side(host_a);
    const std::uintptr_t src = src_device ? device_side() : host_side(host_b);

    const bool in_range = kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault;
    const bool dst_ok = dst_device ? m.holding(dst, bytes) != nullptr : dst != 0;
    const bool src_ok = src_device ? m.holding(src, bytes) != nullptr : src != 0;
    const bool copies = in_range && bytes > 0 && dst_ok && src_ok;
    std::vector<std::uint8_t> source;
    if (copies)
      source.assign(reinterpret_cast<const std::uint8_t*>(src),
                    reinterpret_cast<const std::uint8_t*>(src) + bytes);

    const cudaError_t got = cudaMemcpy(reinterpret_cast<void*>(dst), reinterpret_cast<const void*>(src),
                                       bytes, static_cast<cudaMemcpyKind>(kind));
    cudaError_t want = cudaSuccess;
    if (m.fault(call::memcpy)) {
      want = m.fails(cudaErrorInvalidValue);
    } else if (!in_range) {
      want = m.fails(cudaErrorInvalidMemcpyDirection);
    } else if (bytes > 0 && !(dst_ok && src_ok)) {
      want = m.fails(cudaErrorInvalidValue);
    } else if (copies) {
      FUZZ_CHECK(std::memcmp(reinterpret_cast<const void*>(dst), source.data(), bytes) == 0);
    }
    FUZZ_CHECK(got == want);
  }

  int launch_blocks() {
    const int choices[] = {INT_MIN, -5, -1, 0, 1, 2, 3, 7, 16, INT_MAX};
    return choices[in.pick(10)];
  }
  int launch_threads() {
    const int choices[] = {INT_MIN, -1, 0, 1, 2, 31, 64, 1024, 1025, INT_MAX};
    return choices[in.pick(10)];
  }

  // Logical threads run once each, with consistent indices.
  struct launch_log {
    std::vector<int> visits;
    unsigned nblocks, nthreads;
    bool consistent;
  };
  static void visit_kf(launch_log* log) {
    const unsigned long long g = static_cast<unsigned long long>(blockIdx.x) * blockDim.x + threadIdx.x;
    if (blockDim.x != log->nthreads || gridDim.x != log->nblocks || threadIdx.x >= blockDim.x ||
        g >= log->visits.size()) {
      log->consistent = false;
      return;
    }
    ++log->visits[g];
  }

  void launch_op() {
    const int nblocks = launch_blocks(), nthreads = launch_threads();
    const bool valid = nblocks > 0 && nthreads > 0 && nthreads <= 1024;
    const long long total = valid ? static_cast<long long>(nblocks) * nthreads : 0;
    if (total > 4096) return;  // too long to run in a fuzz step
    launch_log log{std::vector<int>(static_cast<std::size_t>(total), 0), static_cast<unsigned>(nblocks),
                   static_cast<unsigned>(nthreads), true};
    vuzodar::launch(visit_kf, nblocks, nthreads, &log);
    bool runs = false;
    if (m.fault(call::launch)) {
      m.fails(cudaErrorLaunchFailure);
    } else if (!valid) {
      m.fails(cudaErrorInvalidConfiguration);
    } else {
      runs = true;
    }
    FUZZ_CHECK(log.consistent);
    for (const int v : log.visits) FUZZ_CHECK(v == (runs ? 1 : 0));
  }

  // A grid-stride body that records what every thread did.
  struct stride_log {
    std::vector<int> visits, starts, finishes;
    long long P;
    bool ordered;
  };
  struct stride_body {
    stride_log* log;
    struct state {
      int g, last;
    };
    state start(int g) const {
      ++log->starts[static_cast<std::size_t>(g)];
      return {g, -1};
    }
    void visit(state& s, int i) const {
      if (i % log->P != s.g || i <= s.last) log->ordered = false;
      s.last = i;
      ++log->visits[static_cast<std::size_t>(i)];
    }
    void finish(state& s, int g) const {
      if (s.g != g) log->ordered = false;
      ++log->finishes[static_cast<std::size_t>(g)];
    }
  };

  void grid_stride_op() {
    int nblocks = launch_blocks(), nthreads = launch_threads();
    if (in.pick(8) == 0) {  // more than INT_MAX threads in all
      nblocks = INT_MAX / 512 + 1;
      nthreads = 1024;
    }
    const int N = in.coin() ? static_cast<int>(in.pick(8192)) : in.integer<int>();
    const long long P = static_cast<long long>(nblocks) * nthreads;
    const bool valid = nblocks > 0 && nthreads > 0 && nthreads <= 1024 && P <= INT_MAX;
    if (valid && (P > 4096 || N > 8192)) return;  // too long to run in a fuzz step
    const std::size_t threads = valid ? static_cast<std::size_t>(P) : 0;
    const std::size_t elements = valid && N > 0 ? static_cast<std::size_t>(N) : 0;
    stride_log log{std::vector<int>(elements, 0), std::vector<int>(threads, 0), std::vector<int>(threads, 0),
                   P, true};
    vuzodar::launch_grid_stride(stride_body{&log}, nblocks, nthreads, N);
    bool runs = false;
    if (m.fault(call::launch)) {
      m.fails(cudaErrorLaunchFailure);
    } else if (!valid) {
      m.fails(cudaErrorInvalidConfiguration);
    } else {
      runs = true;
    }
    FUZZ_CHECK(log.ordered);
    for (const int v : log.visits) FUZZ_CHECK(v == (runs ? 1 : 0));
    for (std::size_t g = 0; g < threads; ++g)
      FUZZ_CHECK(log.starts[g] == (runs ? 1 : 0) && log.finishes[g] == log.starts[g]);
  }

  void device_op() {
    switch (in.pick(4)) {
      case 0: {
        const int choices[] = {INT_MIN, -1, 0, 1, 2, INT_MAX};
        const int d = choices[in.pick(6)];
        const cudaError_t got = cudaSetDevice(d);
        cudaError_t want = cudaSuccess;
        if (m.fault(call::set_device)) {
          want = m.fails(cudaErrorInvalidValue);
        } else if (d < 0 || d >= standin::device_count) {
          want = m.fails(cudaErrorInvalidDevice);
        } else {
          m.device = d;
        }
        FUZZ_CHECK(got == want);
        break;
      }
      case 1: {
        const bool null_target = in.pick(8) == 0;
        int d = -7;
        const cudaError_t got = cudaGetDevice(null_target ? nullptr : &d);
        if (m.fault(call::get_device)) {
          FUZZ_CHECK(got == m.fails(cudaErrorInvalidValue) && d == -7);
        } else if (null_target) {
          FUZZ_CHECK(got == m.fails(cudaErrorInvalidValue));
        } else {
          FUZZ_CHECK(got == cudaSuccess && d == m.device);
        }
        break;
      }
      case 2: {
        const cudaError_t got = cudaDeviceSynchronize();
        FUZZ_CHECK(got == (m.fault(call::synchronize) ? m.fails(cudaErrorLaunchFailure) : cudaSuccess));
        break;
      }
      default: {
        const bool null_target = in.coin();
        int count = -1;
        const cudaError_t got = cudaGetDeviceCount(null_target ? nullptr : &count);
        if (null_target) {
          FUZZ_CHECK(got == m.fails(cudaErrorInvalidValue));
        } else {
          FUZZ_CHECK(got == cudaSuccess && count == standin::device_count);
        }
        break;
      }
    }
  }

  void error_op() {
    if (in.coin()) {
      FUZZ_CHECK(cudaGetLastError() == m.last);
      m.last = cudaSuccess;
    } else {
      FUZZ_CHECK(cudaPeekAtLastError() == m.last);
    }
    FUZZ_CHECK(cudaGetErrorString(static_cast<cudaError_t>(in.integer<int>())) != nullptr);
  }

  void fault_op() {
    if (in.pick(4) == 0) {
      standin::clear_faults();
      for (int& a : m.armed) a = 0;
      return;
    }
    const int kind = static_cast<int>(in.pick(kinds));
    const int n = static_cast<int>(in.pick(8)) - 2;
    standin::fail_nth(static_cast<call>(kind), n);
    m.armed[kind] = n > 0 ? n : 0;
  }

  // Releases what is left and returns the thread to its starting state.
  void finish() {
    standin::clear_faults();
    for (const block& b : m.live) FUZZ_CHECK(cudaFree(reinterpret_cast<void*>(b.base)) == cudaSuccess);
    m.live.clear();
    FUZZ_CHECK(cudaSetDevice(0) == cudaSuccess);
    cudaGetLastError();
    FUZZ_CHECK(standin::live_allocations() == live0 && standin::live_bytes() == bytes0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  input in(data, size);
  driver d(in);
  while (!in.exhausted()) {
    switch (in.pick(9)) {
      case 0:
      case 1: d.malloc_op(); break;
      case 2: d.free_op(); break;
      case 3:
      case 4: d.memcpy_op(); break;
      case 5: d.launch_op(); break;
      case 6: d.grid_stride_op(); break;
      case 7: d.device_op(); break;
      default:
        if (in.coin())
          d.error_op();
        else
          d.fault_op();
        break;
    }
    d.check_state();
  }
  d.finish();
  return 0;
}
