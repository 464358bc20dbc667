#include "transport/transaction.h"

#include "transport/capabilities.h"
#include "transport/lifetime.h"
#include "transport/ports.h"
#include "transport/transfer.h"

#include <cstring>

namespace vesk {

namespace {

// Takes the lock and opens the port's device; null (lock released) when
// either cannot be had. Timed ports are opened for timed transfers.
Device* open_port(const PortRecord& port) {
  if (!lock_acquire()) return nullptr;
  Device* device = platform().open_device(port.path, port.timeout_ms != 0);
  if (!device) lock_release();
  return device;
}

void close_port(Device* device) {
  platform().close_device(device);
  lock_release();
}

// A port that timed out is lost until the next discovery.
int lose_port(PortRecord& port, Device* device) {
  std::memset(port.path, 0, sizeof port.path);
  port.timeout_ms = kPortLost;
  close_port(device);
  return -2;
}

} // namespace

int query(const QueryRequest& request) {
  if (refused(request.port, request.command_id)) return -1;
  if (!request.frame || request.frame_length < 0 || !request.reply || request.reply_capacity < 0)
    return -1;
  PortRecord& port = g_ports[request.port];
  Device* device = open_port(port);
  if (!device) return -1;
  int result = exchange(device, request.frame, request.frame_length, request.reply,
                        request.reply_capacity, static_cast<uint32_t>(port.timeout_ms));
  if (result == -2) return lose_port(port, device);
  close_port(device);
  return result;
}

int send(const SendRequest& request) {
  if (refused(request.port, request.command_id)) return -1;
  for (const SendBuffer& b : request.buffers) {
    if (b.length == 0) break;
    if (b.length < 0 || !b.data) return -1;
  }
  PortRecord& port = g_ports[request.port];
  Device* device = open_port(port);
  if (!device) return -1;
  const uint32_t timeout = static_cast<uint32_t>(port.timeout_ms);
  int result = 1;
  for (const SendBuffer& b : request.buffers) {
    if (b.length == 0) break;
    const uint8_t* data = static_cast<const uint8_t*>(b.data);
    uint32_t length = static_cast<uint32_t>(b.length);
    if (length < kPieceSize) {
      result = timed_write(device, data, length, timeout);
    } else {
      uint32_t done = 0;
      for (; done + kPieceSize <= length && result == 1; done += kPieceSize)
        result = timed_write(device, data + done, kPieceSize, timeout);
      // The remainder goes out even when it is empty.
      if (result == 1) result = timed_write(device, data + done, length - done, timeout);
    }
    if (result == kIoTimedOut) return lose_port(port, device);
    if (result != 1) break;
  }
  close_port(device);
  return result;
}

} // namespace vesk
