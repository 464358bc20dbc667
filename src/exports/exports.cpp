// The own functions of the exports of discovery, port information and raw
// commands: transport's port table and transactions as the exports report
// them.
#include "exports/export_table.h"
#include "exports/library.h"
#include "transport/capabilities.h"
#include "transport/ports.h"
#include "transport/transaction.h"

#include <cstring>

namespace vesk {

int printer_port_num(char* list, int size) {
  discover(); // a failed enumeration reports the table as it is
  if (list) {
    for (int i = 0; i < size && i < kPortListSize; ++i) {
      if (static_cast<signed char>(g_port_list[i]) <= 0) break;
      list[i] = static_cast<char>(g_port_list[i]);
    }
  }
  return registered_ports();
}

int register_name(int port, char* buffer, unsigned size) {
  const PortRecord* record = port_record(port);
  if (!buffer || !record) return -1;
  return copy_port_path(*record, buffer, size);
}

int set_usb_timeout(int port, unsigned seconds) {
  PortRecord* record = port_record(port);
  if (!record) return 0;
  if (seconds != 0 && (seconds < 10 || seconds > 120)) return 0;
  // A loss in the meantime wins: a lost port stays lost.
  std::atomic_ref<int32_t> timeout(record->timeout_ms);
  int32_t seen = timeout.load();
  do {
    if (seen == kPortLost) return 0;
  } while (!timeout.compare_exchange_weak(seen, static_cast<int32_t>(seconds * 1000)));
  return 1;
}

int raw_send(int port, const char* data, int length) {
  SendRequest request{};
  request.port = port;
  request.command_id = kRawCommand;
  request.buffers[0] = {data, length};
  return send(request) > 0 ? 1 : 0;
}

int raw_query_length(int port, const char* frame, int length, char* reply, int capacity,
                     int* reply_length) {
  QueryRequest request{port, kRawCommand, frame, length, reply, capacity};
  int result = query(request);
  if (reply_length) *reply_length = result > 0 ? result : 0;
  return result > 0 ? 1 : 0;
}

int raw_query(int port, const char* frame, int length, char* reply, int capacity) {
  QueryRequest request{port, kRawCommand, frame, length, reply, capacity};
  int result = query(request);
  return result < 0 ? -1 : result;
}

} // namespace vesk
