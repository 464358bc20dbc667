/*
 * Builds a command frame on the stack from a head and the row's parameters, hands it to transport
 * and reduces the outcome to one int. Queries answer -1 for a refused argument or a failed
 * exchange, while sends answer 0, so a caller must know which kind it called. Where an argument
 * can be refused, that happens before any exchange. No state is kept here between calls.
 */
#include "exports/shapes.h"

#include "tower/tower.h"
#include "transport/exchange.h"
#include "transport/transaction.h"

#include <cstdio>
#include <cstring>

namespace vesk {
namespace {

// Room for the longest frame of a head and a tail, and its terminator.
constexpr size_t kTemplateFrame = 64;

// The head padded to 24 bytes after the ESC, then the tail; the length, or
// -1 when it does not fit.
int format_tail(char (&frame)[kTemplateFrame], const char* head, const char* tail) {
  const size_t tail_length = std::strlen(tail);
  // The terminator needs a byte too, so the longest tail is 39 characters: 24 + 39 = 63, and the
  // zero byte fills the 64th.
  if (24 + tail_length >= sizeof frame) return -1;
  format_head(frame, head, -1);
  // The tail overwrites the header from byte 24, where the length field starts, so the tail
  // decides what length is declared.
  std::memcpy(frame + 24, tail, tail_length + 1);
  return static_cast<int>(24 + tail_length);
}

} // namespace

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
  // Clamped so that a reply shorter than `skip` copies just its terminator: with 2 characters and
  // a skip of 5, `from` is 2 and one byte is copied.
  size_t from = length < skip ? length : skip;
  std::memcpy(text, reply.text + from, length - from + 1);
  switch (result) {
  case TextResult::twenty:
    return 20;
  case TextResult::minus1:
    break;
  }
  // Counts the whole reply, whatever `skip` left out: 8 characters give 7 even when fewer were
  // copied.
  return static_cast<int>(length) - 1;
}

int clipped_text(int port, int command_id, const char* head, char* text, size_t most) {
  if (!text) return -1;
  Reply reply;
  if (ask(port, command_id, head, reply) < 0) return -1;
  // `text` needs room for most + 1 bytes, as the terminator follows up to `most` characters.
  const size_t length = strnlen(reply.text, most);
  std::memcpy(text, reply.text, length);
  text[length] = 0;
  return static_cast<int>(length);
}

int control_send(int port, int command_id, const char* head) {
  char frame[kHeaderSize];
  int length = format_head(frame, head, -1);
  return tell(port, command_id, frame, length);
}

int indexed_query(int port, int command_id, const char* head, const char* prefix, unsigned index) {
  // %04u is only a minimum width: 10000 would print five digits, more than the four the header
  // declares.
  if (index > 9999) return -1;
  char frame[kHeaderSize + 5];
  format_head(frame, head, 4);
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
  const int n = std::snprintf(frame + kHeaderSize, 9, "%0*u", width, value);
  // `most` need not match `width`: 1234 in a width of 3 prints four digits, so n is 4 and nothing
  // is sent.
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

int send_frame(int port, int command_id, const char* head, const char* tail) {
  char frame[kTemplateFrame];
  int length = format_tail(frame, head, tail);
  if (length < 0) return 0;
  return tell(port, command_id, frame, length);
}

int reply_text(int port, int command_id, const char* head, const char* tail, char* text,
               ReplyResult result) {
  char frame[kTemplateFrame];
  // A tail that is too long makes this -1, which ask_text refuses before any exchange.
  int length = format_tail(frame, head, tail);
  return ask_text(port, command_id, frame, length, text, result);
}

int send_setting(int port, int command_id, const char* head, int32_t value) {
  if (value < 0 || value > kMostDigits8) return 0;
  return tell_digits(port, command_id, head, value);
}

int send_version(int port, int command_id, const char* head, unsigned limit,
                 const unsigned char* version, unsigned length) {
  if (length > limit || length > kMostVersion || (length > 0 && !version)) return 0;
  unsigned char padded[kMostVersion] = {};
  if (length > 0) std::memcpy(padded, version, length);
  // Rounds up to a multiple of 16: 17 gives 32, 16 stays 16 and 0 stays 0. kMostVersion is itself
  // such a multiple, so the result never exceeds `padded`.
  const auto padded_length = static_cast<int32_t>((length + 15) / 16 * 16);
  char header[kHeaderSize];
  format_head(header, head, padded_length);
  SendRequest request{};
  request.port = port;
  request.command_id = command_id;
  // The first three buffers are one 32-byte header, cut after the class and after the name.
  request.buffers[0] = {header, 8};
  request.buffers[1] = {header + 8, 16};
  request.buffers[2] = {header + 24, 8};
  request.buffers[3] = {padded, padded_length};
  return send(request) > 0 ? 1 : 0;
}

int value8_query(int port, int command_id, const char* head, int fallback) {
  Reply reply;
  if (ask(port, command_id, head, reply) < 0) return -1;
  // The field width counts from the first character after the white space.
  const char* text = reply.text;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  int64_t value = 0;
  // Digits past the eighth are left out: "1234567890" reads as 12345678. A reply without a number
  // gives `fallback`, distinct from the -1 path of a failed query.
  if (!scan_decimal(text, strnlen(text, 8), &value)) return fallback;
  return static_cast<int>(value); // eight characters always fit
}

int halt_and_wait(int port, int command_id, const char* head) {
  if (control_send(port, command_id, head) != 1) return 0;
  return wait_until_idle(port);
}

int diagnostic_text(int port, int command_id, const char* head, char* text) {
  if (!tower_diagnosing() || !text) return -1;
  Reply reply;
  if (ask(port, command_id, head, reply) < 0) return -1;
  size_t characters = std::strlen(reply.text);
  std::memcpy(text, reply.text, characters + 1);
  return static_cast<int>(characters);
}

} // namespace vesk
