// Timed transfers on an open device, each followed by its trace record.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace vesk {

// 1 on success, 0 on failure, kIoTimedOut (258) when the limit ran out. A
// limit of 0 blocks. Byte counts are not checked against `count`.
int timed_write(Device* device, const void* bytes, uint32_t count, uint32_t timeout_ms);
int timed_read(Device* device, void* buffer, uint32_t count, uint32_t timeout_ms);

// The transfer record: "WRITE(%06dbyte) [%s..]  %s" or "READ (...". Returns
// its length; `out` holds at least 256 bytes.
int format_transfer_record(char* out, bool is_write, const uint8_t* buffer, uint32_t moved);

} // namespace vesk
