// The stand-in's memsets, stream-ordered and two-dimensional copies, symbol
// copies, pinned, registered and managed memory, and what it tells of
// pointers (host backend only).
#include "rerirazi2/host_runtime.hpp"

#include "race_check.hpp"
#include "standin_explain.hpp"
#include "standin_registry.hpp"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace vuzodar::standin {
namespace {

cudaError_t memset_bytes(const char* call_name, void* devptr, int value, std::size_t count) {
  if (count == 0) return cudaSuccess;
  const device_memory_gate gate;
  reason why;
  {
    registry& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!side_valid(r, call_name, "devPtr", devptr, count, role::device, nullptr, why))
      return refuse(cudaErrorInvalidValue, why);
  }
  std::memset(devptr, value, count);
  return cudaSuccess;
}

// The largest pitch a 2D copy takes (cudaDeviceProp::memPitch).
constexpr std::size_t max_pitch = INT_MAX;

cudaError_t copy_rows(const char* call_name, void* dst, std::size_t dpitch, const void* src,
                      std::size_t spitch, std::size_t width, std::size_t height, cudaMemcpyKind kind) {
  role to = role::any, from = role::any;
  const char* name = nullptr;
  reason why;
  if (!copy_roles(kind, to, from, name)) {
    why.set("%s: kind %d is not a cudaMemcpyKind", call_name, static_cast<int>(kind));
    return refuse(cudaErrorInvalidMemcpyDirection, why);
  }
  if (width == 0 || height == 0) return cudaSuccess;
  if (dpitch < width || spitch < width || dpitch > max_pitch || spitch > max_pitch) {
    why.set("%s: dpitch %zu and spitch %zu must lie between the width %zu and %zu", call_name, dpitch, spitch,
            width, max_pitch);
    return refuse(cudaErrorInvalidPitchValue, why);
  }
  const std::size_t widest = dpitch > spitch ? dpitch : spitch;
  if (height - 1 > (SIZE_MAX - width) / widest) {
    why.set("%s: %zu rows of pitch %zu span more than the address space", call_name, height, widest);
    return refuse(cudaErrorInvalidValue, why);
  }
  const std::size_t dst_span = dpitch * (height - 1) + width;
  const std::size_t src_span = spitch * (height - 1) + width;
  const device_memory_gate gate;
  {
    registry& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!side_valid(r, call_name, "dst", dst, dst_span, to, name, why) ||
        !side_valid(r, call_name, "src", src, src_span, from, name, why))
      return refuse(cudaErrorInvalidValue, why);
  }
  for (std::size_t row = 0; row < height; ++row)
    std::memmove(static_cast<char*>(dst) + row * dpitch, static_cast<const char*>(src) + row * spitch, width);
  return cudaSuccess;
}

// The role of the side that is not the symbol, for a copy of `kind` to
// (`to_symbol`) or from the symbol; false for a kind that does not copy so.
bool symbol_role(cudaMemcpyKind kind, bool to_symbol, role& other) {
  switch (kind) {
    case cudaMemcpyHostToDevice: other = role::host; return to_symbol;
    case cudaMemcpyDeviceToHost: other = role::host; return !to_symbol;
    case cudaMemcpyDeviceToDevice: other = role::device; return true;
    case cudaMemcpyDefault: other = role::any; return true;
    case cudaMemcpyHostToHost: break;
  }
  return false;
}

// Checks a symbol copy's kind, stream, range and other side; the symbol is
// written or read by the caller once this succeeds.
cudaError_t check_symbol_copy(const char* call_name, bool to_symbol, const void* other,
                              std::size_t symbol_bytes, std::size_t count, std::size_t offset,
                              cudaMemcpyKind kind, cudaStream_t stream) {
  role wanted = role::any;
  reason why;
  if (!symbol_role(kind, to_symbol, wanted)) {
    why.set("%s: kind %d does not copy %s a symbol", call_name, static_cast<int>(kind),
            to_symbol ? "to" : "from");
    return refuse(cudaErrorInvalidMemcpyDirection, why);
  }
  const cudaError_t usable = stream_usable(stream, call_name);
  if (usable != cudaSuccess) return usable;
  if (offset > symbol_bytes || count > symbol_bytes - offset) {
    why.set("%s: offset %zu and count %zu pass the end of the symbol's %zu bytes", call_name, offset, count,
            symbol_bytes);
    return refuse(cudaErrorInvalidValue, why);
  }
  if (count == 0) return cudaSuccess;
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  const char* kind_text = wanted == role::host ? "a host-side symbol copy" : "a device-side symbol copy";
  if (!side_valid(r, call_name, to_symbol ? "src" : "dst", other, count, wanted, kind_text, why))
    return refuse(cudaErrorInvalidValue, why);
  return cudaSuccess;
}

cudaError_t host_alloc(const char* call_name, void** ptr, std::size_t bytes, unsigned int flags) {
  if (injected_fault(call::host_alloc)) return record(cudaErrorMemoryAllocation);
  reason why;
  if (ptr == nullptr) {
    why.set("%s: pHost is NULL", call_name);
    return refuse(cudaErrorInvalidValue, why);
  }
  constexpr unsigned int known = cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
  if ((flags & ~known) != 0) {
    why.set("%s: flags 0x%x hold bits that are no cudaHostAlloc flag", call_name, flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  if (bytes == 0) {
    *ptr = nullptr;
    return cudaSuccess;
  }
  return make_block(ptr, bytes, block_kind::pinned, call::host_alloc, call_name, nullptr);
}

bool pinned_only(block_kind kind) { return kind == block_kind::pinned; }

}  // namespace

cudaError_t copy_to_symbol(const char* call_name, void* symbol, std::size_t symbol_bytes, const void* src,
                           std::size_t count, std::size_t offset, cudaMemcpyKind kind, cudaStream_t stream) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  const device_memory_gate gate;
  const cudaError_t e = check_symbol_copy(call_name, true, src, symbol_bytes, count, offset, kind, stream);
  if (e == cudaSuccess && count > 0) std::memmove(static_cast<char*>(symbol) + offset, src, count);
  return e;
}

cudaError_t copy_from_symbol(const char* call_name, void* dst, const void* symbol, std::size_t symbol_bytes,
                             std::size_t count, std::size_t offset, cudaMemcpyKind kind,
                             cudaStream_t stream) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  const device_memory_gate gate;
  const cudaError_t e = check_symbol_copy(call_name, false, dst, symbol_bytes, count, offset, kind, stream);
  if (e == cudaSuccess && count > 0) std::memmove(dst, static_cast<const char*>(symbol) + offset, count);
  return e;
}

std::size_t live_registrations() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.registered.size();
}

}  // namespace vuzodar::standin

using vuzodar::standin::call;
using vuzodar::standin::injected_fault;
using vuzodar::standin::live;
using vuzodar::standin::reason;
using vuzodar::standin::record;
using vuzodar::standin::refuse;

cudaError_t cudaMemset(void* devptr, int value, std::size_t count) {
  if (injected_fault(call::memset)) return record(cudaErrorInvalidValue);
  return vuzodar::standin::memset_bytes("cudaMemset", devptr, value, count);
}

cudaError_t cudaMemsetAsync(void* devptr, int value, std::size_t count, cudaStream_t stream) {
  if (injected_fault(call::memset)) return record(cudaErrorInvalidValue);
  const cudaError_t usable = vuzodar::standin::stream_usable(stream, "cudaMemsetAsync");
  if (usable != cudaSuccess) return usable;
  return vuzodar::standin::memset_bytes("cudaMemsetAsync", devptr, value, count);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  const cudaError_t usable = vuzodar::standin::stream_usable(stream, "cudaMemcpyAsync");
  if (usable != cudaSuccess) return usable;
  return vuzodar::standin::copy_bytes("cudaMemcpyAsync", dst, src, count, kind);
}

cudaError_t cudaMemcpy2D(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                         std::size_t width, std::size_t height, cudaMemcpyKind kind) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  return vuzodar::standin::copy_rows("cudaMemcpy2D", dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMemcpy2DAsync(void* dst, std::size_t dpitch, const void* src, std::size_t spitch,
                              std::size_t width, std::size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream) {
  if (injected_fault(call::memcpy)) return record(cudaErrorInvalidValue);
  const cudaError_t usable = vuzodar::standin::stream_usable(stream, "cudaMemcpy2DAsync");
  if (usable != cudaSuccess) return usable;
  return vuzodar::standin::copy_rows("cudaMemcpy2DAsync", dst, dpitch, src, spitch, width, height, kind);
}

cudaError_t cudaMallocHost(void** ptr, std::size_t bytes) {
  return vuzodar::standin::host_alloc("cudaMallocHost", ptr, bytes, cudaHostAllocDefault);
}

cudaError_t cudaHostAlloc(void** ptr, std::size_t bytes, unsigned int flags) {
  return vuzodar::standin::host_alloc("cudaHostAlloc", ptr, bytes, flags);
}

cudaError_t cudaFreeHost(void* ptr) {
  if (injected_fault(call::free)) return record(cudaErrorInvalidValue);
  if (ptr == nullptr) return cudaSuccess;
  return vuzodar::standin::release_block(ptr, vuzodar::standin::pinned_only, "cudaFreeHost");
}

cudaError_t cudaHostRegister(void* ptr, std::size_t bytes, unsigned int flags) {
  namespace standin = vuzodar::standin;
  if (injected_fault(call::host_alloc)) return record(cudaErrorMemoryAllocation);
  reason why;
  if (ptr == nullptr || bytes == 0) {
    why.set("cudaHostRegister: ptr %p and size %zu name no memory", ptr, bytes);
    return refuse(cudaErrorInvalidValue, why);
  }
  constexpr unsigned int known =
      cudaHostRegisterPortable | cudaHostRegisterMapped | cudaHostRegisterIoMemory | cudaHostRegisterReadOnly;
  if ((flags & ~known) != 0) {
    why.set("cudaHostRegister: flags 0x%x hold bits that are no cudaHostRegister flag", flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  const auto addr = reinterpret_cast<std::uintptr_t>(ptr);
  if (bytes > UINTPTR_MAX - addr) {
    why.set("cudaHostRegister: %zu bytes from %p pass the end of the address space", bytes, ptr);
    return refuse(cudaErrorInvalidValue, why);
  }
  auto& r = live();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    const standin::place s = standin::locate(r, ptr, bytes);
    const standin::allocation* met = s.block != nullptr ? s.block : s.crossed;
    if (met != nullptr) {
      why.set("cudaHostRegister: [%p, +%zu) meets a %s block of the runtime", ptr, bytes,
              standin::kind_name(met->kind));
      return refuse(met->kind == standin::block_kind::pinned ? cudaErrorHostMemoryAlreadyRegistered
                                                             : cudaErrorInvalidValue,
                    why);
    }
    const auto next = r.registered.lower_bound(addr);
    const bool meets_next = next != r.registered.end() && next->first - addr < bytes;
    const bool meets_previous =
        next != r.registered.begin() && addr - std::prev(next)->first < std::prev(next)->second.bytes;
    if (meets_next || meets_previous) {
      why.set("cudaHostRegister: [%p, +%zu) meets a range registered already", ptr, bytes);
      return refuse(cudaErrorHostMemoryAlreadyRegistered, why);
    }
    try {
      r.registered.emplace(addr, standin::registration{bytes, standin::self.device});
      return cudaSuccess;
    } catch (const std::bad_alloc&) {
    }
  }
  return standin::host_memory_failure(call::host_alloc, "cudaHostRegister");
}

cudaError_t cudaHostUnregister(void* ptr) {
  if (injected_fault(call::free)) return record(cudaErrorInvalidValue);
  auto& r = live();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.registered.find(reinterpret_cast<std::uintptr_t>(ptr));
    if (it != r.registered.end()) {
      r.registered.erase(it);
      return cudaSuccess;
    }
  }
  reason why;
  why.set("cudaHostUnregister: %p does not start a registered range", ptr);
  return refuse(cudaErrorHostMemoryNotRegistered, why);
}

cudaError_t cudaMallocManaged(void** devptr, std::size_t bytes, unsigned int flags) {
  if (injected_fault(call::malloc)) return record(cudaErrorMemoryAllocation);
  reason why;
  if (devptr == nullptr) {
    why.set("cudaMallocManaged: devPtr is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  if (bytes == 0) {
    why.set("cudaMallocManaged: size is 0");
    return refuse(cudaErrorInvalidValue, why);
  }
  if (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost) {
    why.set("cudaMallocManaged: flags 0x%x are neither cudaMemAttachGlobal nor cudaMemAttachHost", flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  return vuzodar::standin::make_block(devptr, bytes, vuzodar::standin::block_kind::managed, call::malloc,
                                      "cudaMallocManaged", __builtin_return_address(0));
}

cudaError_t cudaMemGetInfo(std::size_t* free, std::size_t* total) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (free == nullptr || total == nullptr) {
    reason why;
    why.set("cudaMemGetInfo: %s is NULL", free == nullptr ? "free" : "total");
    return refuse(cudaErrorInvalidValue, why);
  }
  auto& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  *free = vuzodar::standin::room(r, vuzodar::standin::self.device);
  *total = r.capacity;
  return cudaSuccess;
}

cudaError_t cudaPointerGetAttributes(cudaPointerAttributes* attributes, const void* ptr) {
  namespace standin = vuzodar::standin;
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (attributes == nullptr) {
    reason why;
    why.set("cudaPointerGetAttributes: attributes is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  void* p = const_cast<void*>(ptr);
  auto& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  const standin::place s = standin::locate(r, ptr, 0);
  if (s.block != nullptr) {
    const standin::block_kind kind = s.block->kind;
    attributes->type = kind == standin::block_kind::device    ? cudaMemoryTypeDevice
                       : kind == standin::block_kind::managed ? cudaMemoryTypeManaged
                                                              : cudaMemoryTypeHost;
    attributes->device = s.block->device;
    attributes->devicePointer = p;
    attributes->hostPointer = kind == standin::block_kind::device ? nullptr : p;
    return cudaSuccess;
  }
  const auto addr = reinterpret_cast<std::uintptr_t>(ptr);
  const auto next = r.registered.upper_bound(addr);
  if (next != r.registered.begin() && addr - std::prev(next)->first < std::prev(next)->second.bytes) {
    *attributes = {cudaMemoryTypeHost, std::prev(next)->second.device, p, p};
    return cudaSuccess;
  }
  *attributes = {cudaMemoryTypeUnregistered, cudaInvalidDeviceId, nullptr, p};
  return cudaSuccess;
}
