// Process-wide state set up at load: the trace channel and the machine-wide
// lock that serialises every device exchange on the machine.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr const char* kTraceProbeName = "\\\\.\\mailslot\\Vesk";
inline constexpr const char* kTraceWriteName = "\\\\*\\mailslot\\Vesk";
inline constexpr const char* kLockName = "Global\\VESKMUTX";

// The trace channel and the lock opened at load and closed at unload (the
// exports' library_unload, which first releases the pages). Both may run
// repeatedly; closing what is closed does nothing.
void open_process_state();
void close_process_state();
bool process_state_open();

bool tracing();
// One message, exactly `length` bytes; failures are ignored.
void trace(const char* text, uint32_t length);
void trace(const char* text);

// false only when no lock handle can be had.
bool lock_acquire();
void lock_release();

} // namespace vesk
