/*
 * Turns a command's label and values into a frame, runs one exchange and reduces the outcome to a
 * number or a text. Queries end in the first `ask`, which calls `query`; settings end in `tell`,
 * which calls `send`. Nothing is kept between calls, and where a value is checked, that happens
 * before the exchange.
 */
#include "transport/shapes.h"

#include "transport/transaction.h"

#include <cstdio>
#include <cstring>

namespace vesk {

int ask(int port, int command_id, const char* frame, int length, Reply& reply) {
  // The callers here pass an uninitialised Reply; clearing it is what lets them use strlen or scan
  // a short answer.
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
  // Zeroed so that unfilled buffers have length 0, which `send` takes as the end of the list.
  SendRequest request{};
  request.port = port;
  request.command_id = command_id;
  request.buffers[0] = {frame, length};
  if (payload_length > 0) request.buffers[1] = {payload, payload_length};
  // A failed write, a refusal and a time-out (0, -1, -2) all become 0.
  return send(request) > 0 ? 1 : 0;
}

int tell_digits(int port, int command_id, const char* command_class, const char* name,
                int32_t value) {
  char frame[kHeaderSize];
  int length = format_header(frame, 'P', command_class, name, 8);
  // There is no room for a terminator, so the count of 8 is passed along; it must match the length
  // declared in the header.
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

int number_query(int port, int command_id, const char* head, const char* prefix) {
  Reply reply;
  if (ask(port, command_id, head, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

int text_query(int port, int command_id, const char* head, char* text, size_t skip,
               TextResult result) {
  if (!text) return -1;
  Reply reply;
  if (ask(port, command_id, head, reply) < 0) return -1;
  size_t length = std::strlen(reply.text);
  // A skip past the end copies just the terminator: for "AB" and skip 5, `from` is 2 and one byte
  // is copied.
  size_t from = length < skip ? length : skip;
  std::memcpy(text, reply.text + from, length - from + 1);
  switch (result) {
  case TextResult::twenty:
    return 20;
  case TextResult::minus1:
    break;
  }
  // Counts the whole reply, not the copied part: ten characters with skip 3 copy seven and return
  // 9.
  return static_cast<int>(length) - 1;
}

int clipped_text(int port, int command_id, const char* head, char* text, size_t most) {
  if (!text) return -1;
  Reply reply;
  if (ask(port, command_id, head, reply) < 0) return -1;
  const size_t length = strnlen(reply.text, most);
  std::memcpy(text, reply.text, length);
  // `text` therefore needs room for `most` + 1 bytes.
  text[length] = 0;
  return static_cast<int>(length);
}

int control_send(int port, int command_id, const char* head) {
  char frame[kHeaderSize];
  int length = format_head(frame, head, -1);
  return tell(port, command_id, frame, length);
}

int indexed_query(int port, int command_id, const char* head, const char* prefix, unsigned index) {
  if (index > 9999) return -1;
  char frame[kHeaderSize + 5];
  format_head(frame, head, 4);
  // The fifth byte is snprintf's terminator; it stays in the buffer and is not part of the length
  // sent.
  std::snprintf(frame + kHeaderSize, 5, "%04u", index);
  Reply reply;
  if (ask(port, command_id, frame, kHeaderSize + 4, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

int send_field(int port, int command_id, const char* head, int width, uint32_t most,
               uint32_t value) {
  if (value > most || width < 1 || width > 8) return 0;
  char frame[kHeaderSize + 8 + 1];
  format_head(frame, head, width);
  // snprintf returns the length it needed, so 1234 in width 3 gives 4 and is refused below, while
  // 7 becomes "007".
  const int n = std::snprintf(frame + kHeaderSize, 9, "%0*u", width, value);
  if (n != width) return 0;
  return tell(port, command_id, frame, kHeaderSize + width);
}

int send_mode(int port, int command_id, const char* head, int mode) {
  if (mode != 0 && mode != 1) return 0;
  char frame[kHeaderSize + 4];
  format_head(frame, head, 4);
  frame[32] = '0';
  frame[33] = static_cast<char>('0' + mode);
  frame[34] = 13;
  frame[35] = 0;
  // `sizeof frame` is exact here because the closing zero byte belongs to the payload.
  return tell(port, command_id, frame, sizeof frame);
}

int counter_clear(int port, int command_id, const char* head, const char* letters) {
  char frame[kHeaderSize + 4];
  format_head(frame, head, 4);
  frame[32] = letters[0];
  frame[33] = letters[1];
  frame[34] = 13;
  frame[35] = 0;
  return tell(port, command_id, frame, sizeof frame);
}

} // namespace vesk
