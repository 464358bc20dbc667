/*
 * Carries one exchange from the filter through the argument checks, the lock and the open device
 * to the transfer and back. A started session must be ended exactly once, by `end_session` or by
 * `lose_port`, or the lock stays held. The per-thread depth decides whether a new session blocks.
 */
#include "transport/transaction.h"

#include "transport/capabilities.h"
#include "transport/lifetime.h"
#include "transport/transfer.h"

#include <cstring>

namespace vesk {

namespace {
// Set while SendImageData runs on this thread: its exchanges block.
thread_local int blocking_depth = 0;
} // namespace

BlockingTransfers::BlockingTransfers() {
  // A count rather than a flag, so the end of a nested scope leaves the outer one in force.
  ++blocking_depth;
}
BlockingTransfers::~BlockingTransfers() {
  --blocking_depth;
}

SessionStart begin_session(Session& session, PortRecord& port, bool timed) {
  if (!lock_acquire()) return SessionStart::no_lock;
  // Read once, so the mode the device is opened in and the session's limit agree even if the
  // port's time-out changes meanwhile.
  const int32_t timeout_ms = port_timeout(port);
  const bool limited = timed && blocking_depth == 0 && timeout_ms != 0;
  Device* device = platform().open_device(port.path, limited);
  if (!device) {
    lock_release();
    return SessionStart::no_device;
  }
  session = {&port, device, limited ? static_cast<uint32_t>(timeout_ms) : 0u};
  return SessionStart::started;
}

void end_session(Session& session) {
  // Closed before the lock goes, so the next holder does not meet a device still open here.
  platform().close_device(session.device);
  session.device = nullptr;
  lock_release();
}

int lose_port(Session& session) {
  // The port is marked lost while the lock is still held.
  clear_port_path(*session.port);
  set_port_timeout(*session.port, kPortLost);
  end_session(session);
  return kTimedOut;
}

int query(const QueryRequest& request) {
  if (refused(request.port, request.command_id)) return kRefused;
  if (!request.frame || request.frame_length < 0 || !request.reply || request.reply_capacity < 0)
    return kRefused;
  Session session;
  if (begin_session(session, g_ports[request.port]) != SessionStart::started) return kFailed;
  int result = exchange(session.device, request.frame, request.frame_length, request.reply,
                        request.reply_capacity, session.timeout_ms);
  // `lose_port` has already ended the session, so this path must not reach `end_session`.
  if (result == kTimedOut) return lose_port(session);
  end_session(session);
  return result;
}

int send(const SendRequest& request) {
  if (refused(request.port, request.command_id)) return kRefused;
  // The whole list is checked first, so a bad third buffer is refused before the first is written.
  for (const SendBuffer& b : request.buffers) {
    if (b.length == 0) break;
    if (b.length < 0 || !b.data) return kRefused;
  }
  Session session;
  if (begin_session(session, g_ports[request.port]) != SessionStart::started) return kFailed;
  int result = 1;
  for (const SendBuffer& b : request.buffers) {
    if (b.length == 0) break;
    const uint8_t* data = static_cast<const uint8_t*>(b.data);
    uint32_t length = static_cast<uint32_t>(b.length);
    if (length < kPieceSize) {
      result = timed_write(session.device, data, length, session.timeout_ms);
    } else {
      uint32_t done = 0;
      // A buffer of 2.5 MiB goes out as two full pieces and a half; one of exactly 1 MiB as one
      // piece and an empty write.
      for (; done + kPieceSize <= length && result == 1; done += kPieceSize)
        result = timed_write(session.device, data + done, kPieceSize, session.timeout_ms);
      // The remainder goes out even when it is empty.
      if (result == 1)
        result = timed_write(session.device, data + done, length - done, session.timeout_ms);
    }
    // `timed_write` reports 258 on time-out; `lose_port` turns that into the -2 callers expect.
    if (result == kIoTimedOut) return lose_port(session);
    if (result != 1) break;
  }
  end_session(session);
  return result;
}

} // namespace vesk
