/// @file
/// The host backend's executor: how a launch's logical threads run on CPU
/// threads. platform.hpp's launch() comes down here; the kernel body is the
/// last step down.
///
/// A kernel runs in one of two ways, decided per kernel (per launch-site type
/// for launch<kernel> and the rewritten launch, per address for the pointer
/// form) and remembered across launches:
///
/// - plain: the logical threads of a CPU thread's contiguous range run one
///   after another in a loop that inlines the kernel where it is named at
///   compile time (for_each_logical_thread). The range runs on a stack of
///   the executor's (8 MiB), so that a barrier or warp function reached
///   there can abandon the range and fail the launch instead of giving a
///   wrong result.
/// - fibers: each block runs on one CPU thread with every logical thread a
///   fiber (a stackful coroutine switched by Boost.Context's fcontext); at
///   every barrier and warp function
///   a fiber switches to the block's next ready one, in thread order, once
///   per barrier interval.
///
/// A kernel not yet known runs its first block as fibers on the calling
/// thread (a thread that ends without synchronising hands its stack to the
/// next one) and is plain or fibers from what that block did. A kernel
/// believed plain that reaches a barrier later (a barrier that depends on
/// the block or the data) fails that launch with a line on standard error
/// and runs as fibers from then on. RERIRAZI2_FIBERS=1 in the environment
/// runs every launch as fibers. docs/host_kernels.md says more.
#pragma once

#include <atomic>
#include <climits>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "rerirazi2/host_runtime.hpp"
#include "rerirazi2/launch_config.hpp"

// Included by rerirazi2/platform.hpp after vuzodar::launch_config.

namespace vuzodar::standin {

/// The bytes of each fiber stack (64 KiB unless RERIRAZI2_FIBER_STACK, in
/// bytes with an optional K or M suffix, says otherwise). Each stack has a
/// guard region below it; a kernel overflowing it ends the process with a
/// line on standard error naming the kernel.
std::size_t fiber_stack_size();
/// Sets the fiber stack size for later launches (rounded up to whole pages,
/// at least 16 KiB); 0 restores the default.
void set_fiber_stack_size(std::size_t bytes);

/// For the calling host thread's later launches: run the blocks in reverse
/// order, the threads of each block in reverse, and the fibers of every
/// barrier interval in reverse. A kernel known to reach no barrier runs as a
/// descending loop on the usual CPU threads (each walks the mirror of its
/// usual range from the top); any other runs as fibers on the calling
/// thread. A race-free kernel gives the same result either way.
void set_reverse_order(bool reverse);
/// Whether the calling host thread's launches run in reverse.
bool reverse_order();
/// For the calling host thread's later launches: run every logical thread
/// on the calling thread, one at a time, whatever set_cpu_threads says.
void set_serial_launches(bool serial);
/// Whether the calling host thread's launches run on it alone.
bool serial_launches();

}  // namespace vuzodar::standin

namespace vuzodar::detail {

/// The base of the calling CPU thread's dynamic shared memory for the block
/// it runs: set by the executor, read by VUZODAR_DYNAMIC_SHARED.
inline thread_local void* dynamic_shared_base = nullptr;

/// Sets the indices of every logical thread with global linear index in
/// [first, last) of a grid x block launch in turn, and calls f() for each.
/// Threads are numbered x fastest, then y, then z, within a block; blocks
/// the same way within the grid. Block coordinates advance by counting, and
/// a one-dimensional block sets only threadIdx.x per thread, so that the
/// loop around the kernel is as short as the kernel allows. `inlined` says
/// whether f's kernel is visible to the compiler (named at compile time) or
/// called through its pointer, which decides the loop's shape.
template <bool inlined, typename F>
inline void for_each_logical_thread(const dim3& grid, const dim3& block, long long first, long long last,
                                    F&& f) {
  gridDim = grid;
  blockDim = block;
  const unsigned int per_block = block.x * block.y * block.z;
  const long long b0 = first / per_block;
  const long long grid_xy = static_cast<long long>(grid.x) * grid.y;
  uint3 at{static_cast<unsigned int>(b0 % grid.x), static_cast<unsigned int>(b0 % grid_xy / grid.x),
           static_cast<unsigned int>(b0 / grid_xy)};
  auto t = static_cast<unsigned int>(first % per_block);
  for (long long g = first; g < last;) {
    blockIdx = at;
    const unsigned int end = per_block - t < last - g ? per_block : t + static_cast<unsigned int>(last - g);
    g += end - t;
    if (block.y == 1 && block.z == 1) {
      threadIdx = uint3{t, 0, 0};
      if constexpr (inlined) {
        // The loop counts the x index of the thread in the grid, which fits
        // an int (a launch has at most INT_MAX threads), so that an inlined
        // kernel computing blockIdx.x * blockDim.x + threadIdx.x gets the
        // counter itself and the compiler can split the loop at a bound
        // check such as `if (i < n)` and vectorise it. threadIdx.x is stored
        // again after the kernel: the compiler drops the first store once
        // the kernel's read of it is resolved, and keeps the last in a
        // register for the whole loop, which a store before the kernel alone
        // would not allow (the kernel's own stores might land on it).
        const unsigned int base = at.x * block.x;
        const int hi = static_cast<int>(base + end);
        for (int i = static_cast<int>(base + t); i < hi; ++i) {
          const unsigned int x = static_cast<unsigned int>(i) - base;
          threadIdx.x = x;
          f();
          threadIdx.x = x;
        }
      } else {
        // Through the pointer every thread is a call that may read
        // threadIdx: one store before each call, four threads per turn.
        unsigned int x = t;
        for (; end - x >= 4; x += 4) {
          threadIdx.x = x;
          f();
          threadIdx.x = x + 1;
          f();
          threadIdx.x = x + 2;
          f();
          threadIdx.x = x + 3;
          f();
        }
        for (; x < end; ++x) {
          threadIdx.x = x;
          f();
        }
      }
    } else {
      for (; t < end; ++t) {
        threadIdx = uint3{t % block.x, t / block.x % block.y, t / (block.x * block.y)};
        f();
      }
    }
    t = 0;
    if (++at.x == grid.x) {
      at.x = 0;
      if (++at.y == grid.y) {
        at.y = 0;
        ++at.z;
      }
    }
  }
}

/// Sets the indices of every logical thread with global linear index in
/// [first, last) in turn, from the last down to the first, and calls f() for
/// each: the blocks in reverse, the threads of each block in reverse. The
/// race check's second order for kernels that run as plain loops.
template <typename F>
inline void for_each_logical_thread_reversed(const dim3& grid, const dim3& block, long long first,
                                             long long last, F&& f) {
  gridDim = grid;
  blockDim = block;
  const long long per_block = static_cast<long long>(block.x) * block.y * block.z;
  const long long grid_xy = static_cast<long long>(grid.x) * grid.y;
  const bool one_dimensional = block.y == 1 && block.z == 1;
  for (long long g = last; g > first;) {
    const long long b = (g - 1) / per_block;
    const long long block_start = b * per_block;
    const long long stop = first > block_start ? first - block_start : 0;
    blockIdx = uint3{static_cast<unsigned int>(b % grid.x), static_cast<unsigned int>(b % grid_xy / grid.x),
                     static_cast<unsigned int>(b / grid_xy)};
    for (auto t = static_cast<unsigned int>(g - block_start); t-- > stop;) {
      threadIdx = one_dimensional ? uint3{t, 0, 0}
                                  : uint3{t % block.x, t / block.x % block.y, t / (block.x * block.y)};
      f();
    }
    g = block_start + stop;
  }
}

/// What the executor has learnt of a kernel: whether it reaches barriers or
/// warp functions (see the file's comment).
enum class sync_mode : int { unknown, plain, fibers };

/// One kernel's learnt mode, shared by all its launches.
struct launch_site {
  std::atomic<int> mode{static_cast<int>(sync_mode::unknown)};
};

/// The site of a kernel known by its type (launch<kernel>, the rewritten
/// launch's lambda).
template <typename Kernel>
inline launch_site site_of_type{};

/// Everything the executor needs of one launch, whatever its form.
struct kernel_launch {
  const char* name;     ///< the kernel as written, or NULL
  const char* pretty;   ///< a compiler signature naming it, or NULL
  const void* address;  ///< the kernel's address, or NULL
  launch_site* site;    ///< NULL: look it up by address
  launch_config config;
  void* context;
  /// Runs the logical threads [first, last) as a plain loop.
  void (*run_range)(void* context, long long first, long long last);
  /// Runs the logical threads [first, last) as a plain loop, last first.
  void (*run_range_reversed)(void* context, long long first, long long last);
  /// Runs the logical thread whose indices are set, once.
  void (*run_one)(void* context);
};

/// Runs a launch: the runtime's checks (size, stream, dynamic shared memory,
/// a launch from inside a kernel), then the kernel in its mode. Failures
/// become the calling thread's last error.
void execute(const kernel_launch& launch);

/// The signature of a function template instantiated on a kernel, which
/// names it; the executor takes the name out of it for its messages.
template <auto Kernel>
constexpr const char* signature_naming() {
  return __PRETTY_FUNCTION__;
}

/// A kernel named at compile time, so that the launcher's loop inlines it.
template <auto Kernel>
struct constant_kernel {
  template <typename... P>
  void operator()(P&&... params) const {
    Kernel(std::forward<P>(params)...);
  }
};

template <typename>
struct kernel_params;
template <typename... KParams>
struct kernel_params<void (*)(KParams...)> {
  using type = std::tuple<std::decay_t<KParams>...>;
};

template <typename Kernel, typename Params>
struct launch_context {
  Kernel kernel;
  Params params;  // converted to the kernel's parameter types once per launch
  dim3 grid, block;
};

// Runs the logical threads [first, last) of a launch. Each logical thread
// gets its own copy of the parameters, as on a GPU, so a kernel that changes
// a parameter changes only its own. The kernel and the parameters are copied
// out of the context first: nothing the kernel does can change the copies,
// so they stay in registers across the calls.
template <typename Context>
void run_logical_threads(void* c, long long first, long long last) {
  const Context& x = *static_cast<const Context*>(c);
  const auto kernel = x.kernel;
  const auto params = x.params;
  for_each_logical_thread<!std::is_pointer<decltype(x.kernel)>::value>(x.grid, x.block, first, last, [&] {
    auto own = params;
    std::apply(kernel, std::move(own));
  });
}

// run_logical_threads from the last logical thread of the range down.
template <typename Context>
void run_logical_threads_reversed(void* c, long long first, long long last) {
  const Context& x = *static_cast<const Context*>(c);
  const auto kernel = x.kernel;
  const auto params = x.params;
  for_each_logical_thread_reversed(x.grid, x.block, first, last, [&] {
    auto own = params;
    std::apply(kernel, std::move(own));
  });
}

// Runs the logical thread whose indices the executor has set.
template <typename Context>
void run_logical_thread(void* c) {
  const Context& x = *static_cast<const Context*>(c);
  auto own = x.params;
  std::apply(x.kernel, std::move(own));
}

template <typename Kernel, typename Params, typename... Args>
inline void host_launch(kernel_launch how, Kernel kernel, Args&&... args) {
  using context = launch_context<Kernel, Params>;
  context ctx{kernel, Params(std::forward<Args>(args)...), how.config.grid, how.config.block};
  how.context = &ctx;
  how.run_range = &run_logical_threads<context>;
  how.run_range_reversed = &run_logical_threads_reversed<context>;
  how.run_one = &run_logical_thread<context>;
  execute(how);
}

/// Launches kernel through its pointer.
template <typename... KParams, typename... Args>
inline void launch_kernel(void (*kernel)(KParams...), const launch_config& config, Args&&... args) {
  using params = std::tuple<std::decay_t<KParams>...>;
  if (kernel == nullptr) {
    standin::run_launch(config.grid, config.block, 0, nullptr, nullptr);  // records the refusal
    return;
  }
  const kernel_launch how{nullptr, nullptr, reinterpret_cast<const void*>(kernel),
                          nullptr, config,  nullptr,
                          nullptr, nullptr, nullptr};
  host_launch<void (*)(KParams...), params>(how, kernel, static_cast<KParams>(std::forward<Args>(args))...);
}

/// Launches the kernel named at compile time, inlined into the loop.
template <auto Kernel, typename... Args>
inline void launch_named(const launch_config& config, Args&&... args) {
  using params = typename kernel_params<decltype(Kernel)>::type;
  static_assert(Kernel != nullptr, "launch<kernel> needs a kernel");
  const kernel_launch how{nullptr,
                          signature_naming<Kernel>(),
                          reinterpret_cast<const void*>(Kernel),
                          &site_of_type<constant_kernel<Kernel>>,
                          config,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr};
  host_launch<constant_kernel<Kernel>, params>(how, constant_kernel<Kernel>{}, std::forward<Args>(args)...);
}

/// The launch that the source rewriter makes of `kernel<<<...>>>(args...)`:
/// `name` is the kernel as written, `f` a generic lambda that calls it with
/// one logical thread's copies of the arguments (so that template kernels
/// deduce and default arguments apply), and the arguments are evaluated
/// once, here.
template <typename F, typename... Args>
inline void launch_rewritten(const char* name, const launch_config& cfg, F f, Args&&... args) {
  const kernel_launch how{name, nullptr, nullptr, &site_of_type<F>, cfg, nullptr, nullptr, nullptr, nullptr};
  host_launch<F, std::tuple<std::decay_t<Args>...>>(how, f, std::forward<Args>(args)...);
}

}  // namespace vuzodar::detail

#include "rerirazi2/detail/host_block_functions.hpp"
