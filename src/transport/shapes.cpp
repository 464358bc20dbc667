#include "transport/shapes.h"

#include "transport/transaction.h"

#include <cstdio>
#include <cstring>

namespace vesk {

int ask(int port, int command_id, const char* frame, int length, Reply& reply) {
  std::memset(reply.text, 0, sizeof reply.text);
  QueryRequest request{port, command_id, frame, length, reply.text, kRequestSize};
  return query(request);
}

int ask(int port, int command_id, const char* command_class, const char* name, Reply& reply) {
  char frame[kHeaderSize];
  int length = format_header(frame, 'P', command_class, name, -1);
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
  int length = format_header(frame, 'P', command_class, name, 8);
  char digits[8];
  format_digits8(digits, value);
  return tell(port, command_id, frame, length, digits, 8);
}

int number_query(int port, int command_id, const char* command_class, const char* name,
                 const char* prefix) {
  Reply reply;
  if (ask(port, command_id, command_class, name, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

int text_query(int port, int command_id, const char* command_class, const char* name, char* text,
               size_t skip, TextResult result) {
  if (!text) return -1;
  Reply reply;
  if (ask(port, command_id, command_class, name, reply) < 0) return -1;
  size_t length = std::strlen(reply.text);
  size_t from = length < skip ? length : skip;
  std::memcpy(text, reply.text + from, length - from + 1);
  switch (result) {
  case TextResult::twenty:
    return 20;
  case TextResult::minus1:
    break;
  }
  return static_cast<int>(length) - 1;
}

int control_send(int port, int command_id, const char* command_class, const char* name) {
  char frame[kHeaderSize];
  int length = format_header(frame, 'P', command_class, name, -1);
  return tell(port, command_id, frame, length);
}

int indexed_query(int port, int command_id, const char* command_class, const char* name,
                  const char* prefix, unsigned index) {
  if (index > 9999) return -1;
  char frame[kHeaderSize + 5];
  format_header(frame, 'P', command_class, name, 4);
  std::snprintf(frame + kHeaderSize, 5, "%04u", index);
  Reply reply;
  if (ask(port, command_id, frame, kHeaderSize + 4, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

int counter_clear(int port, int command_id, const char* letters) {
  char frame[kHeaderSize + 4];
  format_header(frame, 'P', "MNT_WT", "COUNTER_CLEAR", 4);
  frame[32] = letters[0];
  frame[33] = letters[1];
  frame[34] = 13;
  frame[35] = 0;
  return tell(port, command_id, frame, sizeof frame);
}

} // namespace vesk
