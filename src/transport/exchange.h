// The exchanges the exports and their subsystems build on: one query into a
// zeroed 4096-byte reply, one send of a header and an optional payload.
#pragma once

#include "transport/frame.h"

#include <cstdint>

namespace vesk {

// Reply buffer of the exports: 4096 bytes of capacity and a zero byte after
// them, so the reply is always a terminated text.
struct Reply {
  char text[kRequestSize + 1];
};

// A query of `frame` into the zeroed `reply`; the transaction's result.
int ask(int port, int command_id, const char* frame, int length, Reply& reply);
// A query of the payload-less header of `command_class`/`name`, unit "P".
int ask(int port, int command_id, const char* command_class, const char* name, Reply& reply);
// A query of the payload-less header of `head` (unit, class padded to six,
// name, as the command rows label it).
int ask(int port, int command_id, const char* head, Reply& reply);

// A send of the frame, then `payload` as a second buffer when it has bytes;
// 1 when the send's result is positive, else 0.
int tell(int port, int command_id, const char* frame, int length, const char* payload = nullptr,
         int payload_length = 0);
// A send of the header with an eight-digit payload built from `value`.
int tell_digits(int port, int command_id, const char* command_class, const char* name,
                int32_t value);
// The same from the header of `head`.
int tell_digits(int port, int command_id, const char* head, int32_t value);

} // namespace vesk
