// The stand-in's description of the emulated device, its settings, the
// kernels' attributes and occupancy, error names and versions (host backend
// only). The device has compute capability 7.5 and that capability's limits
// where a CPU has no limit of its own; each CPU thread that runs launches
// counts as one multiprocessor.
#include "rerirazi2/host_runtime.hpp"

#include "standin_explain.hpp"
#include "standin_registry.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace vuzodar::standin {
namespace {

constexpr int capability_major = 7;
constexpr int capability_minor = 5;
constexpr int threads_per_block = 1024;
constexpr int threads_per_multiprocessor = 1024;
constexpr int blocks_per_multiprocessor = 16;
constexpr int warp_size = 32;
constexpr int registers = 65536;
constexpr std::size_t constant_bytes = std::size_t{64} << 10;

bool valid_device(int device) { return device >= 0 && device < device_count; }

cudaError_t bad_device(const char* call_name, int device) {
  reason why;
  why.set("%s: device %d is not one of the %d devices", call_name, device, device_count);
  return refuse(cudaErrorInvalidDevice, why);
}

cudaError_t null_argument(const char* call_name, const char* arg) {
  reason why;
  why.set("%s: %s is NULL", call_name, arg);
  return refuse(cudaErrorInvalidValue, why);
}

cudaError_t no_kernel(const char* call_name) {
  reason why;
  why.set("%s: the kernel is NULL", call_name);
  return refuse(cudaErrorInvalidDeviceFunction, why);
}

void describe(cudaDeviceProp& p) {
  std::memset(&p, 0, sizeof p);
  const int cpu = cpu_threads();
  std::snprintf(p.name, sizeof p.name, "rerirazi2 host backend (%d CPU thread%s)", cpu, cpu == 1 ? "" : "s");
  {
    registry& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    p.totalGlobalMem = r.capacity;
  }
  p.sharedMemPerBlock = shared_per_block;
  p.regsPerBlock = registers;
  p.warpSize = warp_size;
  p.memPitch = INT_MAX;
  p.maxThreadsPerBlock = threads_per_block;
  p.maxThreadsDim[0] = 1024;
  p.maxThreadsDim[1] = 1024;
  p.maxThreadsDim[2] = 64;
  p.maxGridSize[0] = INT_MAX;
  p.maxGridSize[1] = 65535;
  p.maxGridSize[2] = 65535;
  p.totalConstMem = constant_bytes;
  p.major = capability_major;
  p.minor = capability_minor;
  p.multiProcessorCount = cpu;
  p.integrated = 1;
  p.canMapHostMemory = 1;
  p.unifiedAddressing = 1;
  p.maxThreadsPerMultiProcessor = threads_per_multiprocessor;
  p.sharedMemPerMultiprocessor = shared_per_block_optin;
  p.regsPerMultiprocessor = registers;
  p.managedMemory = 1;
  p.hostNativeAtomicSupported = 1;
  p.concurrentManagedAccess = 1;
  p.directManagedMemAccessFromHost = 1;
  p.canUseHostPointerForRegisteredMem = 1;
  p.sharedMemPerBlockOptin = shared_per_block_optin;
  p.maxBlocksPerMultiProcessor = blocks_per_multiprocessor;
}

// The attribute's value in `p`; false for one the stand-in does not describe.
bool attribute_of(const cudaDeviceProp& p, cudaDeviceAttr attr, int& value) {
  switch (attr) {
    case cudaDevAttrMaxThreadsPerBlock: value = p.maxThreadsPerBlock; return true;
    case cudaDevAttrMaxBlockDimX: value = p.maxThreadsDim[0]; return true;
    case cudaDevAttrMaxBlockDimY: value = p.maxThreadsDim[1]; return true;
    case cudaDevAttrMaxBlockDimZ: value = p.maxThreadsDim[2]; return true;
    case cudaDevAttrMaxGridDimX: value = p.maxGridSize[0]; return true;
    case cudaDevAttrMaxGridDimY: value = p.maxGridSize[1]; return true;
    case cudaDevAttrMaxGridDimZ: value = p.maxGridSize[2]; return true;
    case cudaDevAttrMaxSharedMemoryPerBlock: value = static_cast<int>(p.sharedMemPerBlock); return true;
    case cudaDevAttrTotalConstantMemory: value = static_cast<int>(p.totalConstMem); return true;
    case cudaDevAttrWarpSize: value = p.warpSize; return true;
    case cudaDevAttrMaxPitch: value = static_cast<int>(p.memPitch); return true;
    case cudaDevAttrMaxRegistersPerBlock: value = p.regsPerBlock; return true;
    case cudaDevAttrMultiProcessorCount: value = p.multiProcessorCount; return true;
    case cudaDevAttrIntegrated: value = p.integrated; return true;
    case cudaDevAttrCanMapHostMemory: value = p.canMapHostMemory; return true;
    case cudaDevAttrConcurrentKernels: value = p.concurrentKernels; return true;
    case cudaDevAttrEccEnabled: value = p.ECCEnabled; return true;
    case cudaDevAttrPciBusId: value = p.pciBusID; return true;
    case cudaDevAttrPciDeviceId: value = p.pciDeviceID; return true;
    case cudaDevAttrL2CacheSize: value = p.l2CacheSize; return true;
    case cudaDevAttrMaxThreadsPerMultiProcessor: value = p.maxThreadsPerMultiProcessor; return true;
    case cudaDevAttrAsyncEngineCount: value = p.asyncEngineCount; return true;
    case cudaDevAttrUnifiedAddressing: value = p.unifiedAddressing; return true;
    case cudaDevAttrPciDomainId: value = p.pciDomainID; return true;
    case cudaDevAttrComputeCapabilityMajor: value = p.major; return true;
    case cudaDevAttrComputeCapabilityMinor: value = p.minor; return true;
    case cudaDevAttrMaxSharedMemoryPerMultiprocessor:
      value = static_cast<int>(p.sharedMemPerMultiprocessor);
      return true;
    case cudaDevAttrMaxRegistersPerMultiprocessor: value = p.regsPerMultiprocessor; return true;
    case cudaDevAttrManagedMemory: value = p.managedMemory; return true;
    case cudaDevAttrConcurrentManagedAccess: value = p.concurrentManagedAccess; return true;
    case cudaDevAttrCooperativeLaunch: value = p.cooperativeLaunch; return true;
    case cudaDevAttrMaxSharedMemoryPerBlockOptin:
      value = static_cast<int>(p.sharedMemPerBlockOptin);
      return true;
    case cudaDevAttrMaxBlocksPerMultiprocessor: value = p.maxBlocksPerMultiProcessor; return true;
  }
  return false;
}

bool valid_cache_config(cudaFuncCache config) {
  return config >= cudaFuncCachePreferNone && config <= cudaFuncCachePreferEqual;
}

cudaError_t bad_cache_config(const char* call_name, cudaFuncCache config) {
  reason why;
  why.set("%s: %d is not a cudaFuncCache", call_name, static_cast<int>(config));
  return refuse(cudaErrorInvalidValue, why);
}

// Blocks of `block_size` threads with `dynamic_shared` bytes each that a
// multiprocessor holds: its threads (in whole warps), blocks and shared
// memory bound them.
int resident_blocks(int block_size, std::size_t dynamic_shared, std::size_t shared_limit) {
  if (block_size > threads_per_block || dynamic_shared > shared_limit) return 0;
  const int warps = (block_size + warp_size - 1) / warp_size;
  int blocks = std::min(blocks_per_multiprocessor, threads_per_multiprocessor / warp_size / warps);
  if (dynamic_shared > 0)
    blocks = std::min(blocks, static_cast<int>(shared_per_block_optin / dynamic_shared));
  return blocks;
}

struct error_entry {
  cudaError_t code;
  const char* name;
  const char* text;
};

constexpr error_entry errors[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid launch configuration"},
    {cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no device available"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device number"},
    {cudaErrorUnsupportedLimit, "cudaErrorUnsupportedLimit", "limit not supported"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorNotReady, "cudaErrorNotReady", "work not finished yet"},
    {cudaErrorHostMemoryAlreadyRegistered, "cudaErrorHostMemoryAlreadyRegistered",
     "host memory registered already"},
    {cudaErrorHostMemoryNotRegistered, "cudaErrorHostMemoryNotRegistered", "host memory not registered"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "kernel launch failed"},
};

const error_entry* find_error(cudaError_t code) {
  for (const error_entry& e : errors)
    if (e.code == code) return &e;
  return nullptr;
}

}  // namespace

std::size_t dynamic_shared_limit(const void* kernel) {
  registry& r = live();
  if (!r.any_shared_limit.load(std::memory_order_acquire)) return shared_per_block;
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.shared_limits.find({self.device, kernel});
  return it == r.shared_limits.end() ? shared_per_block : it->second;
}

cudaError_t func_get_attributes(cudaFuncAttributes* attributes, const void* kernel) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (attributes == nullptr) return null_argument("cudaFuncGetAttributes", "attr");
  if (kernel == nullptr) return no_kernel("cudaFuncGetAttributes");
  std::memset(attributes, 0, sizeof *attributes);
  attributes->maxThreadsPerBlock = threads_per_block;
  attributes->ptxVersion = 10 * capability_major + capability_minor;
  attributes->binaryVersion = attributes->ptxVersion;
  attributes->maxDynamicSharedSizeBytes = static_cast<int>(dynamic_shared_limit(kernel));
  attributes->preferredShmemCarveout = -1;
  return cudaSuccess;
}

cudaError_t func_set_attribute(const void* kernel, cudaFuncAttribute attribute, int value) {
  constexpr const char* call_name = "cudaFuncSetAttribute";
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (kernel == nullptr) return no_kernel(call_name);
  reason why;
  switch (attribute) {
    case cudaFuncAttributeMaxDynamicSharedMemorySize: {
      if (value < 0 || static_cast<std::size_t>(value) > shared_per_block_optin) {
        why.set("%s: %d bytes of dynamic shared memory lie outside [0, %zu], the device's opt-in maximum",
                call_name, value, shared_per_block_optin);
        return refuse(cudaErrorInvalidValue, why);
      }
      registry& r = live();
      {
        std::lock_guard<std::mutex> guard(r.lock);
        try {
          r.shared_limits[{self.device, kernel}] = static_cast<std::size_t>(value);
          r.any_shared_limit.store(true, std::memory_order_release);
          return cudaSuccess;
        } catch (const std::bad_alloc&) {
        }
      }
      return host_memory_failure(call::attribute, call_name);
    }
    case cudaFuncAttributePreferredSharedMemoryCarveout:
      if (value >= -1 && value <= 100) return cudaSuccess;
      why.set("%s: a carveout of %d is neither -1 nor a percentage", call_name, value);
      return refuse(cudaErrorInvalidValue, why);
  }
  why.set("%s: %d is not a kernel attribute the stand-in sets", call_name, static_cast<int>(attribute));
  return refuse(cudaErrorInvalidValue, why);
}

cudaError_t func_set_cache_config(const void* kernel, cudaFuncCache config) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (kernel == nullptr) return no_kernel("cudaFuncSetCacheConfig");
  if (!valid_cache_config(config)) return bad_cache_config("cudaFuncSetCacheConfig", config);
  return cudaSuccess;
}

cudaError_t max_active_blocks(int* blocks, const void* kernel, int block_size, std::size_t dynamic_shared) {
  constexpr const char* call_name = "cudaOccupancyMaxActiveBlocksPerMultiprocessor";
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (blocks == nullptr) return null_argument(call_name, "numBlocks");
  if (kernel == nullptr) return no_kernel(call_name);
  if (block_size < 1) {
    reason why;
    why.set("%s: a block of %d threads", call_name, block_size);
    return refuse(cudaErrorInvalidValue, why);
  }
  *blocks = resident_blocks(block_size, dynamic_shared, dynamic_shared_limit(kernel));
  return cudaSuccess;
}

cudaError_t max_potential_block_size(int* min_grid_size, int* block_size, const void* kernel,
                                     std::size_t dynamic_shared, int block_size_limit) {
  constexpr const char* call_name = "cudaOccupancyMaxPotentialBlockSize";
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (min_grid_size == nullptr) return null_argument(call_name, "minGridSize");
  if (block_size == nullptr) return null_argument(call_name, "blockSize");
  if (kernel == nullptr) return no_kernel(call_name);
  const std::size_t limit = dynamic_shared_limit(kernel);
  const int largest =
      block_size_limit > 0 ? std::min(block_size_limit, threads_per_block) : threads_per_block;
  int best_size = 0, best_blocks = 0;
  // From the largest size down through the whole warps below it; a larger
  // block wins a tie.
  for (int size = largest; size > 0;
       size = size % warp_size != 0 ? size - size % warp_size : size - warp_size) {
    const int blocks = resident_blocks(size, dynamic_shared, limit);
    if (blocks * size > best_blocks * best_size) {
      best_size = size;
      best_blocks = blocks;
    }
  }
  *block_size = best_size;
  *min_grid_size = best_blocks * cpu_threads();
  return cudaSuccess;
}

}  // namespace vuzodar::standin

using vuzodar::standin::call;
using vuzodar::standin::injected_fault;
using vuzodar::standin::live;
using vuzodar::standin::reason;
using vuzodar::standin::record;
using vuzodar::standin::refuse;

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (prop == nullptr) return vuzodar::standin::null_argument("cudaGetDeviceProperties", "prop");
  if (!vuzodar::standin::valid_device(device))
    return vuzodar::standin::bad_device("cudaGetDeviceProperties", device);
  vuzodar::standin::describe(*prop);
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (value == nullptr) return vuzodar::standin::null_argument("cudaDeviceGetAttribute", "value");
  if (!vuzodar::standin::valid_device(device))
    return vuzodar::standin::bad_device("cudaDeviceGetAttribute", device);
  cudaDeviceProp p;
  vuzodar::standin::describe(p);
  if (vuzodar::standin::attribute_of(p, attr, *value)) return cudaSuccess;
  reason why;
  why.set("cudaDeviceGetAttribute: attribute %d is not one the stand-in describes", static_cast<int>(attr));
  return refuse(cudaErrorInvalidValue, why);
}

cudaError_t cudaDeviceReset() {
  namespace standin = vuzodar::standin;
  const int device = standin::self.device;
  standin::release_device_blocks(device);
  standin::destroy_device_handles(device);
  auto& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  r.settings[static_cast<std::size_t>(device)] = standin::device_settings{};
  for (auto it = r.shared_limits.begin(); it != r.shared_limits.end();)
    it = it->first.first == device ? r.shared_limits.erase(it) : std::next(it);
  return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  constexpr unsigned int schedule =
      cudaDeviceScheduleSpin | cudaDeviceScheduleYield | cudaDeviceScheduleBlockingSync;
  constexpr unsigned int known =
      schedule | cudaDeviceMapHost | cudaDeviceLmemResizeToMax | cudaDeviceSyncMemops;
  const unsigned int chosen = flags & schedule;
  if ((flags & ~known) != 0 || (chosen & (chosen - 1)) != 0) {
    reason why;
    why.set("cudaSetDeviceFlags: flags 0x%x are not cudaDevice flags with one scheduling choice at most",
            flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  auto& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  r.settings[static_cast<std::size_t>(vuzodar::standin::self.device)].flags = flags;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (flags == nullptr) return vuzodar::standin::null_argument("cudaGetDeviceFlags", "flags");
  auto& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  *flags = r.settings[static_cast<std::size_t>(vuzodar::standin::self.device)].flags;
  return cudaSuccess;
}

namespace {

// The recorded value of `limit` on the current device, or NULL.
std::size_t* limit_of(vuzodar::standin::device_settings& s, cudaLimit limit) {
  switch (limit) {
    case cudaLimitStackSize: return &s.stack_size;
    case cudaLimitPrintfFifoSize: return &s.printf_fifo_size;
    case cudaLimitMallocHeapSize: return &s.malloc_heap_size;
  }
  return nullptr;
}

cudaError_t unsupported_limit(const char* call_name, cudaLimit limit) {
  reason why;
  why.set("%s: limit %d is not one the stand-in keeps", call_name, static_cast<int>(limit));
  return refuse(cudaErrorUnsupportedLimit, why);
}

}  // namespace

cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    std::size_t* kept = limit_of(r.settings[static_cast<std::size_t>(vuzodar::standin::self.device)], limit);
    if (kept != nullptr) {
      *kept = value;
      return cudaSuccess;
    }
  }
  return unsupported_limit("cudaDeviceSetLimit", limit);
}

cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (value == nullptr) return vuzodar::standin::null_argument("cudaDeviceGetLimit", "pValue");
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    const std::size_t* kept =
        limit_of(r.settings[static_cast<std::size_t>(vuzodar::standin::self.device)], limit);
    if (kept != nullptr) {
      *value = *kept;
      return cudaSuccess;
    }
  }
  return unsupported_limit("cudaDeviceGetLimit", limit);
}

cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (!vuzodar::standin::valid_cache_config(config))
    return vuzodar::standin::bad_cache_config("cudaDeviceSetCacheConfig", config);
  return cudaSuccess;
}

const char* cudaGetErrorString(cudaError_t error) {
  const auto* e = vuzodar::standin::find_error(error);
  return e != nullptr ? e->text : "unknown error code";
}

const char* cudaGetErrorName(cudaError_t error) {
  const auto* e = vuzodar::standin::find_error(error);
  return e != nullptr ? e->name : "unrecognized error code";
}

cudaError_t cudaRuntimeGetVersion(int* version) {
  if (version == nullptr) return vuzodar::standin::null_argument("cudaRuntimeGetVersion", "runtimeVersion");
  *version = 13000;
  return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* version) {
  if (version == nullptr) return vuzodar::standin::null_argument("cudaDriverGetVersion", "driverVersion");
  *version = 13000;
  return cudaSuccess;
}

cudaError_t cudaProfilerStart() { return cudaSuccess; }

cudaError_t cudaProfilerStop() { return cudaSuccess; }
