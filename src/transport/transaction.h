// The two transactions every export talks to a printer through, and the
// session they run in: one hold of the lock with the port's device open.
#pragma once

#include "platform/platform.h"
#include "transport/ports.h"

#include <cstdint>

namespace vesk {

// Transaction results besides a length or 1/0.
inline constexpr int kRefused = -1;  // the filter or the arguments refused it
inline constexpr int kFailed = -1;   // no lock, no device, or a transfer failed
inline constexpr int kTimedOut = -2; // a transfer timed out: the port is lost

struct QueryRequest {
  int32_t port;
  int32_t command_id;
  const char* frame;
  int32_t frame_length;
  char* reply; // zero-filled by the caller
  int32_t reply_capacity;
};

struct SendBuffer {
  const void* data;
  int32_t length; // 0 ends the list
};

struct SendRequest {
  int32_t port;
  int32_t command_id;
  SendBuffer buffers[4];
};

inline constexpr uint32_t kPieceSize = 1u << 20; // large buffers go out in 1 MiB writes

// Reply length, kRefused, kFailed, or kTimedOut (the port is then lost).
int query(const QueryRequest& request);
// 1 when every buffer was written, 0 when a write failed, kTimedOut, or
// kRefused / kFailed when refused or the lock or the device cannot be had.
int send(const SendRequest& request);

// The lock held and the port's device open, from begin_session to
// end_session (or lose_port, which ends it too).
struct Session {
  PortRecord* port;
  Device* device;
  uint32_t timeout_ms; // the port's limit, 0 when the device blocks
};

// While one lives, sessions this thread begins use blocking transfers,
// whatever the port's time-out (SendImageData's exchanges).
class BlockingTransfers {
public:
  BlockingTransfers();
  ~BlockingTransfers();
  BlockingTransfers(const BlockingTransfers&) = delete;
  BlockingTransfers& operator=(const BlockingTransfers&) = delete;
};

enum class SessionStart { started, no_lock, no_device };

// Takes the lock and opens the port's device, for timed transfers when the
// port has a time-out and `timed` allows it. Nothing is held unless started.
SessionStart begin_session(Session& session, PortRecord& port, bool timed = true);
void end_session(Session& session);
// A transfer timed out: the port is lost until the next discovery; ends the
// session and returns kTimedOut.
int lose_port(Session& session);

} // namespace vesk
