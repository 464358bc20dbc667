#include "transport/lifetime.h"

#include "platform/platform.h"
#include "print/page.h"

#include <cstring>

namespace vesk {

namespace {
int32_t trace_enabled = 0;
TraceHandle* trace_handle = nullptr;
LockHandle* device_lock = nullptr;
bool loaded = false;
} // namespace

void library_load() {
  const Platform& os = platform();
  trace_enabled = 0;
  trace_handle = os.open_trace(kTraceProbeName, kTraceWriteName);
  if (trace_handle) trace_enabled = 1;
  device_lock = os.create_lock(kLockName);
  loaded = true;
}

void library_unload() {
  if (!loaded) return;
  release_pages(); // staged pages belong to the table that allocated them
  const Platform& os = platform();
  if (device_lock) os.close_lock(device_lock);
  device_lock = nullptr;
  if (trace_enabled) os.close_trace(trace_handle);
  trace_handle = nullptr;
  trace_enabled = 0;
  loaded = false;
}

bool tracing() {
  return trace_enabled == 1;
}

void trace(const char* text, uint32_t length) {
  if (trace_enabled == 1) platform().write_trace(trace_handle, text, length);
}

void trace(const char* text) {
  trace(text, static_cast<uint32_t>(std::strlen(text)));
}

bool lock_acquire() {
  // Creation at load may have failed; a later process may have created it since.
  if (!device_lock) device_lock = platform().open_lock(kLockName);
  if (!device_lock) return false;
  platform().wait_lock(device_lock);
  return true;
}

void lock_release() {
  if (device_lock) platform().release_lock(device_lock);
}

} // namespace vesk
