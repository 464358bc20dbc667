/*
 * Passes reads and writes to the platform, reduces their results to 1, 0 or time-out, and traces
 * the bytes that moved. The record is formatted only while tracing is on.
 */
#include "transport/transfer.h"

#include "transport/lifetime.h"

#include <cstdio>

namespace vesk {

int format_transfer_record(char* out, bool is_write, const uint8_t* buffer, uint32_t moved) {
  char summary[14];
  for (uint32_t i = 0; i < 13; ++i) {
    // Bytes past `moved` are not read and show as dots: ESC and "P" alone give ".P" and eleven
    // more dots.
    uint8_t c = i < moved ? buffer[i] : 0;
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    summary[i] = plain ? static_cast<char>(c) : '.';
  }
  summary[13] = 0;
  // Three characters for each of at most 32 bytes, plus the terminator.
  char dump[32 * 3 + 1];
  int used = 0;
  for (uint32_t i = 0; i < moved && i < 32; ++i)
    used += std::snprintf(dump + used, sizeof dump - used, "%02X ", buffer[i]);
  dump[used] = 0;
  int n = std::snprintf(out, 256,
                        is_write ? "WRITE(%06ubyte) [%s..]  %s" : "READ (%06ubyte) [%s..]  %s",
                        static_cast<unsigned>(moved), summary, dump);
  // snprintf may return more than it wrote, hence the cap.
  return n < 256 ? n : 255;
}

namespace {

void trace_transfer(bool is_write, const void* buffer, uint32_t moved) {
  if (!tracing()) return;
  char record[256];
  int n = format_transfer_record(record, is_write, static_cast<const uint8_t*>(buffer), moved);
  trace(record, static_cast<uint32_t>(n));
}

} // namespace

int timed_write(Device* device, const void* bytes, uint32_t count, uint32_t timeout_ms) {
  uint32_t moved = 0;
  int result = platform().write_device(device, bytes, count, timeout_ms, &moved);
  // A timed-out transfer leaves no trace record.
  if (result == kIoTimedOut) return kIoTimedOut;
  // Keeps the trace from reading beyond the caller's buffer.
  if (moved > count) moved = count;
  trace_transfer(true, bytes, moved);
  return result == kIoDone ? 1 : 0;
}

int timed_read(Device* device, void* buffer, uint32_t count, uint32_t timeout_ms) {
  uint32_t moved = 0;
  int result = platform().read_device(device, buffer, count, timeout_ms, &moved);
  if (result == kIoTimedOut) return kIoTimedOut;
  if (moved > count) moved = count;
  trace_transfer(false, buffer, moved);
  return result == kIoDone ? 1 : 0;
}

} // namespace vesk
