// Exports of discovery, the printer filter and the raw commands.
#include "veskstat.h"

#include "transport/capabilities.h"
#include "transport/ports.h"
#include "transport/transaction.h"

#include <cstring>

using namespace vesk;

extern "C" {

VESK_API int VESK_CALL GetPrinterPortNum(char* list, int size) {
  discover(); // a failed enumeration reports the table as it is
  if (list) {
    for (int i = 0; i < size && i < kPortListSize; ++i) {
      // The bytes discovery leaves unused are 0xFF, which read as a signed char give -1, so the
      // copy ends at the first unused entry. One printer of kind 3 numbered 1 copies 3, 1 and
      // stops. No terminator is written, so the caller must go by the returned port count.
      if (static_cast<signed char>(g_port_list[i]) <= 0) break;
      list[i] = static_cast<char>(g_port_list[i]);
    }
  }
  return registered_ports();
}

VESK_API int VESK_CALL GetRegisterName(int port, char* buffer, unsigned size) {
  const PortRecord* record = port_record(port);
  if (!buffer || !record) return -1;
  size_t length = strnlen(record->path, kPathSize);
  // A length of kPathSize means the path has no terminator. `size` must leave room for one, though
  // the returned length leaves it out.
  if (length == 0 || length >= static_cast<size_t>(kPathSize) || size < length + 1) return -1;
  std::memcpy(buffer, record->path, length + 1);
  return static_cast<int>(length);
}

VESK_API int VESK_CALL SetUSBTimeout(int port, unsigned seconds) {
  PortRecord* record = port_record(port);
  // kPortLost in timeout_ms marks the port, and a new timeout must not overwrite that mark.
  if (!record || record->timeout_ms == kPortLost) return 0;
  // Accepts 0 or 10 to 120 seconds. A negative argument arrives as a huge unsigned value and is
  // refused here, before the multiplication.
  if (seconds != 0 && (seconds < 10 || seconds > 120)) return 0;
  record->timeout_ms = static_cast<int32_t>(seconds * 1000);
  return 1;
}

VESK_API int VESK_CALL SetPrinterFilter(int on) {
  g_filter_on = on == 1 ? 1 : 0;
  return g_filter_on;
}

VESK_API int VESK_CALL SetCommand(int port, const char* data, int length) {
  SendRequest request{};
  request.port = port;
  request.command_id = 0;
  request.buffers[0] = {data, length};
  return send(request) > 0 ? 1 : 0;
}

VESK_API int VESK_CALL LgGetCommand(int port, const char* frame, int length, char* reply,
                                    int capacity, int* reply_length) {
  QueryRequest request{port, 0, frame, length, reply, capacity};
  int result = query(request);
  // The length is set to 0 on failure too, so a caller never reads a stale one.
  if (reply_length) *reply_length = result > 0 ? result : 0;
  return result > 0 ? 1 : 0;
}

VESK_API int VESK_CALL GetCommandEX(int port, const char* frame, int length, char* reply,
                                    int capacity) {
  QueryRequest request{port, 0, frame, length, reply, capacity};
  int result = query(request);
  // Unlike LgGetCommand, this keeps a result of zero apart from a failure.
  return result < 0 ? -1 : result;
}

} // extern "C"

// The older names of two functions are the same entry points.
extern "C" VESK_API int VESK_CALL LgSetCommand(int port, const char* data, int length)
    __attribute__((alias("SetCommand")));
extern "C" VESK_API int VESK_CALL LgGetCommandEX(int port, const char* frame, int length,
                                                 char* reply, int capacity)
    __attribute__((alias("GetCommandEX")));
