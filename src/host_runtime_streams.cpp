// The stand-in's streams and events (host backend only). Work issued to a
// stream runs before its call returns, so every stream runs its work in
// issue order and is always idle; an event records the wall time of its
// cudaEventRecord.
#include "rerirazi2/host_runtime.hpp"

#include "standin_explain.hpp"
#include "standin_registry.hpp"

#include <new>
#include <utility>

namespace vuzodar::standin {
namespace {

bool default_stream(cudaStream_t stream) {
  return stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread;
}

// Whether `event` is live; called with the registry locked.
bool live_event(const registry& r, cudaEvent_t event) { return r.events.count(event) != 0; }

cudaError_t dead_event(const char* call_name, const char* arg, cudaEvent_t event) {
  reason why;
  why.set("%s: %s %p is no live event (destroyed, or never created)", call_name, arg,
          static_cast<void*>(event));
  return refuse(cudaErrorInvalidResourceHandle, why);
}

// Enters a new handle into `handles`, or releases it and fails for want of
// host memory.
template <typename Handle>
cudaError_t enter_handle(std::set<Handle*>& handles, Handle* h, Handle** out, call kind,
                         const char* call_name) {
  registry& r = live();
  if (h != nullptr) {
    std::lock_guard<std::mutex> guard(r.lock);
    try {
      handles.insert(h);
      *out = h;
      return cudaSuccess;
    } catch (const std::bad_alloc&) {
    }
  }
  delete h;
  return host_memory_failure(kind, call_name);
}

cudaError_t create_stream(const char* call_name, cudaStream_t* stream, unsigned int flags) {
  if (injected_fault(call::stream)) return record(cudaErrorInvalidValue);
  reason why;
  if (stream == nullptr) {
    why.set("%s: pStream is NULL", call_name);
    return refuse(cudaErrorInvalidValue, why);
  }
  if ((flags & ~cudaStreamNonBlocking) != 0) {
    why.set("%s: flags 0x%x are neither cudaStreamDefault nor cudaStreamNonBlocking", call_name, flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  // Priorities have no effect; every one is taken as the only one there is.
  auto* s = new (std::nothrow) CUstream_st{self.device, flags, 0};
  return enter_handle(live().streams, s, stream, call::stream, call_name);
}

}  // namespace

cudaError_t check_stream(cudaStream_t stream) {
  if (default_stream(stream)) return cudaSuccess;
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.streams.count(stream) != 0 ? cudaSuccess : cudaErrorInvalidResourceHandle;
}

cudaError_t stream_usable(cudaStream_t stream, const char* call_name) {
  if (check_stream(stream) == cudaSuccess) return cudaSuccess;
  reason why;
  why.set("%s: stream %p is no live stream (destroyed, or never created)", call_name,
          static_cast<void*>(stream));
  return refuse(cudaErrorInvalidResourceHandle, why);
}

std::size_t live_streams() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.streams.size();
}

std::size_t live_events() {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.events.size();
}

void destroy_device_handles(int device) {
  registry& r = live();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto it = r.streams.begin(); it != r.streams.end();) {
    CUstream_st* s = *it;
    if (s->device != device) {
      ++it;
      continue;
    }
    it = r.streams.erase(it);
    delete s;
  }
  for (auto it = r.events.begin(); it != r.events.end();) {
    CUevent_st* e = *it;
    if (e->device != device) {
      ++it;
      continue;
    }
    it = r.events.erase(it);
    delete e;
  }
}

}  // namespace vuzodar::standin

using vuzodar::standin::call;
using vuzodar::standin::injected_fault;
using vuzodar::standin::live;
using vuzodar::standin::reason;
using vuzodar::standin::record;
using vuzodar::standin::refuse;

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  return vuzodar::standin::create_stream("cudaStreamCreate", stream, cudaStreamDefault);
}

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
  return vuzodar::standin::create_stream("cudaStreamCreateWithFlags", stream, flags);
}

cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int) {
  return vuzodar::standin::create_stream("cudaStreamCreateWithPriority", stream, flags);
}

cudaError_t cudaDeviceGetStreamPriorityRange(int* least, int* greatest) {
  if (injected_fault(call::attribute)) return record(cudaErrorInvalidValue);
  if (least != nullptr) *least = 0;
  if (greatest != nullptr) *greatest = 0;
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  if (injected_fault(call::stream)) return record(cudaErrorInvalidValue);
  reason why;
  if (vuzodar::standin::default_stream(stream)) {
    why.set("cudaStreamDestroy: the default stream %p cannot be destroyed", static_cast<void*>(stream));
    return refuse(cudaErrorInvalidResourceHandle, why);
  }
  auto& r = live();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.streams.find(stream);
    if (it != r.streams.end()) {
      r.streams.erase(it);
      delete stream;
      return cudaSuccess;
    }
  }
  return vuzodar::standin::stream_usable(stream, "cudaStreamDestroy");
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  if (injected_fault(call::synchronize)) return record(cudaErrorLaunchFailure);
  return vuzodar::standin::stream_usable(stream, "cudaStreamSynchronize");
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
  if (injected_fault(call::stream)) return record(cudaErrorInvalidValue);
  return vuzodar::standin::stream_usable(stream, "cudaStreamQuery");
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
  if (injected_fault(call::stream)) return record(cudaErrorInvalidValue);
  const cudaError_t usable = vuzodar::standin::stream_usable(stream, "cudaStreamWaitEvent");
  if (usable != cudaSuccess) return usable;
  bool known = false;
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    known = vuzodar::standin::live_event(r, event);
  }
  if (!known) return vuzodar::standin::dead_event("cudaStreamWaitEvent", "event", event);
  if (flags != 0) {
    reason why;
    why.set("cudaStreamWaitEvent: flags 0x%x are not 0", flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  return cudaSuccess;
}

cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
  namespace standin = vuzodar::standin;
  if (injected_fault(call::event)) return record(cudaErrorInvalidValue);
  reason why;
  if (event == nullptr) {
    why.set("cudaEventCreateWithFlags: event is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  constexpr unsigned int known = cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;
  if ((flags & ~known) != 0) {
    why.set("cudaEventCreateWithFlags: flags 0x%x hold bits that are no cudaEvent flag", flags);
    return refuse(cudaErrorInvalidValue, why);
  }
  if ((flags & cudaEventInterprocess) != 0 && (flags & cudaEventDisableTiming) == 0) {
    why.set("cudaEventCreateWithFlags: cudaEventInterprocess needs cudaEventDisableTiming");
    return refuse(cudaErrorInvalidValue, why);
  }
  auto* e = new (std::nothrow) CUevent_st{standin::self.device, flags, false, {}};
  return standin::enter_handle(live().events, e, event, call::event, "cudaEventCreateWithFlags");
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

cudaError_t cudaEventCreate(cudaEvent_t* event, unsigned int flags) {
  return cudaEventCreateWithFlags(event, flags);
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
  if (injected_fault(call::event)) return record(cudaErrorInvalidValue);
  const cudaError_t usable = vuzodar::standin::stream_usable(stream, "cudaEventRecord");
  if (usable != cudaSuccess) return usable;
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    if (vuzodar::standin::live_event(r, event)) {
      event->recorded = true;
      event->at = std::chrono::steady_clock::now();
      return cudaSuccess;
    }
  }
  return vuzodar::standin::dead_event("cudaEventRecord", "event", event);
}

namespace {

// A live event is complete, recorded or not: its work was done when issued.
cudaError_t event_complete(cudaEvent_t event, const char* call_name) {
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    if (vuzodar::standin::live_event(r, event)) return cudaSuccess;
  }
  return vuzodar::standin::dead_event(call_name, "event", event);
}

}  // namespace

cudaError_t cudaEventQuery(cudaEvent_t event) {
  if (injected_fault(call::event)) return record(cudaErrorInvalidValue);
  return event_complete(event, "cudaEventQuery");
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
  if (injected_fault(call::synchronize)) return record(cudaErrorLaunchFailure);
  return event_complete(event, "cudaEventSynchronize");
}

cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end) {
  if (injected_fault(call::event)) return record(cudaErrorInvalidValue);
  reason why;
  if (ms == nullptr) {
    why.set("cudaEventElapsedTime: ms is NULL");
    return refuse(cudaErrorInvalidValue, why);
  }
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    const char* arg = nullptr;
    const char* problem = nullptr;
    const std::pair<const char*, cudaEvent_t> sides[] = {{"start", start}, {"end", end}};
    for (const auto& [name, e] : sides) {
      if (problem != nullptr) break;
      arg = name;
      if (!vuzodar::standin::live_event(r, e))
        problem = "is no live event (destroyed, or never created)";
      else if ((e->flags & cudaEventDisableTiming) != 0)
        problem = "was made with cudaEventDisableTiming";
      else if (!e->recorded)
        problem = "was never recorded";
    }
    if (problem == nullptr) {
      *ms = std::chrono::duration<float, std::milli>(end->at - start->at).count();
      return cudaSuccess;
    }
    why.set("cudaEventElapsedTime: %s %p %s", arg, static_cast<void*>(arg[0] == 's' ? start : end), problem);
  }
  return refuse(cudaErrorInvalidResourceHandle, why);
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
  if (injected_fault(call::event)) return record(cudaErrorInvalidValue);
  {
    auto& r = live();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.events.find(event);
    if (it != r.events.end()) {
      r.events.erase(it);
      delete event;
      return cudaSuccess;
    }
  }
  return vuzodar::standin::dead_event("cudaEventDestroy", "event", event);
}
