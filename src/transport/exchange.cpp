/*
 * Wraps query() and send() for callers that hold a class and name, or a ready head. The shorter
 * forms build a header on the stack and end in the frame-taking ask or tell, where the request is
 * filled in. A query passes on the transaction's result, while a send is reduced to 1 or 0.
 */
#include "transport/exchange.h"

#include "transport/transaction.h"

#include <cstring>

namespace vesk {

int ask(int port, int command_id, const char* frame, int length, Reply& reply) {
  // Cleared first, so nothing of an earlier reply in the same buffer survives a shorter or failed
  // one.
  std::memset(reply.text, 0, sizeof reply.text);
  QueryRequest request{port, command_id, frame, length, reply.text, kRequestSize};
  return query(request);
}

int ask(int port, int command_id, const char* command_class, const char* name, Reply& reply) {
  char frame[kHeaderSize];
  int length = format_header(frame, 'P', command_class, name, -1);
  return ask(port, command_id, frame, length, reply);
}

int ask(int port, int command_id, const char* head, Reply& reply) {
  char frame[kHeaderSize];
  int length = format_head(frame, head, -1);
  return ask(port, command_id, frame, length, reply);
}

int tell(int port, int command_id, const char* frame, int length, const char* payload,
         int payload_length) {
  SendRequest request{};
  request.port = port;
  request.command_id = command_id;
  request.buffers[0] = {frame, length};
  if (payload_length > 0) request.buffers[1] = {payload, payload_length};
  return send(request) > 0 ? 1 : 0;
}

int tell_digits(int port, int command_id, const char* command_class, const char* name,
                int32_t value) {
  char frame[kHeaderSize];
  // The 8 must match the size of digits, which has no room for a terminator.
  int length = format_header(frame, 'P', command_class, name, 8);
  char digits[8];
  format_digits8(digits, value);
  return tell(port, command_id, frame, length, digits, 8);
}

int tell_digits(int port, int command_id, const char* head, int32_t value) {
  char frame[kHeaderSize];
  int length = format_head(frame, head, 8);
  char digits[8];
  format_digits8(digits, value);
  return tell(port, command_id, frame, length, digits, 8);
}

} // namespace vesk
