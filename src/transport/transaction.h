// The two transactions every export talks to a printer through.
#pragma once

#include <cstdint>

namespace vesk {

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

// Reply length, -1 on refusal or failure, -2 on time-out (the port is then lost).
int query(const QueryRequest& request);
// 1 when every buffer was written, 0 when a write failed, -2 on time-out,
// -1 on refusal or when the lock or the device cannot be opened.
int send(const SendRequest& request);

} // namespace vesk
