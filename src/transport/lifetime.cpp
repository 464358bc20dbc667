#include "transport/lifetime.h"

#include "platform/platform.h"

#include <atomic>
#include <cstring>

namespace vesk {

namespace {
// Set at load after the handle, read by every export on any thread.
std::atomic<int32_t> trace_enabled = 0;
TraceHandle* trace_handle = nullptr;
// Opened late by whichever thread first needs it when creation at load failed.
std::atomic<LockHandle*> device_lock = nullptr;
bool loaded = false;
} // namespace

void open_process_state() {
  const Platform& os = platform();
  trace_enabled.store(0);
  trace_handle = os.open_trace(kTraceProbeName, kTraceWriteName);
  if (trace_handle) trace_enabled.store(1, std::memory_order_release);
  device_lock = os.create_lock(kLockName);
  loaded = true;
}

void close_process_state() {
  if (!loaded) return;
  const Platform& os = platform();
  if (LockHandle* lock = device_lock.exchange(nullptr)) os.close_lock(lock);
  if (trace_enabled.exchange(0)) os.close_trace(trace_handle);
  trace_handle = nullptr;
  loaded = false;
}

bool process_state_open() {
  return loaded;
}

bool tracing() {
  return trace_enabled.load(std::memory_order_acquire) == 1;
}

void trace(const char* text, uint32_t length) {
  if (tracing()) platform().write_trace(trace_handle, text, length);
}

void trace(const char* text) {
  trace(text, static_cast<uint32_t>(std::strlen(text)));
}

bool lock_acquire() {
  // Creation at load may have failed; a later process may have created it since.
  LockHandle* lock = device_lock.load();
  if (!lock) {
    LockHandle* opened = platform().open_lock(kLockName);
    if (!opened) return false;
    if (device_lock.compare_exchange_strong(lock, opened))
      lock = opened;
    else
      platform().close_lock(opened); // another thread's handle won
  }
  platform().wait_lock(lock);
  return true;
}

void lock_release() {
  if (LockHandle* lock = device_lock.load()) platform().release_lock(lock);
}

} // namespace vesk
