#include "maintenance/frames.h"

#include "transport/shapes.h"
#include "transport/transaction.h"

#include <cstring>

namespace vesk {
namespace {

// Room for the longest frame of a head and a tail, and its terminator.
constexpr size_t kTemplateFrame = 64;

// The head padded to 24 bytes after the ESC, then the tail; the length, or
// -1 when it does not fit.
int format_tail(char (&frame)[kTemplateFrame], const char* head, const char* tail) {
  const size_t tail_length = std::strlen(tail);
  if (24 + tail_length >= sizeof frame) return -1;
  format_head(frame, head, -1);
  std::memcpy(frame + 24, tail, tail_length + 1);
  return static_cast<int>(24 + tail_length);
}

} // namespace

int copy_reply(const char* reply, int got, char* text, ReplyResult result) {
  const size_t length = strnlen(reply, static_cast<size_t>(got));
  if (length >= static_cast<size_t>(kRequestSize)) return -1;
  std::memcpy(text, reply, length);
  text[length] = 0;
  const int n = static_cast<int>(length);
  switch (result) {
  case ReplyResult::length:
    return n;
  case ReplyResult::floor0:
    return n > 0 ? n - 1 : 0;
  case ReplyResult::minus1:
    break;
  }
  return n - 1;
}

int ask_text(int port, int command_id, const char* frame, int length, char* text,
             ReplyResult result) {
  if (!text || length < 0) return -1;
  Reply reply;
  int got = ask(port, command_id, frame, length, reply);
  if (got < 0) return -1;
  return copy_reply(reply.text, got, text, result);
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
  int length = format_tail(frame, head, tail);
  return ask_text(port, command_id, frame, length, text, result);
}

int send_upload(int port, int command_id, const char* head, const unsigned char* data,
                int32_t length) {
  if (length < 0 || length > kMostDigits8 || (length > 0 && !data)) return 0;
  char header[kHeaderSize];
  format_head(header, head, length);
  // The image goes out from the caller's memory; the send cuts it into
  // 1 MiB writes, all under the one hold of the lock.
  SendRequest request{};
  request.port = port;
  request.command_id = command_id;
  request.buffers[0] = {header, 24};
  request.buffers[1] = {header + 24, 8};
  request.buffers[2] = {data, length};
  return send(request) > 0 ? 1 : 0;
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
  const auto padded_length = static_cast<int32_t>((length + 15) / 16 * 16);
  char header[kHeaderSize];
  format_head(header, head, padded_length);
  SendRequest request{};
  request.port = port;
  request.command_id = command_id;
  request.buffers[0] = {header, 8};
  request.buffers[1] = {header + 8, 16};
  request.buffers[2] = {header + 24, 8};
  request.buffers[3] = {padded, padded_length};
  return send(request) > 0 ? 1 : 0;
}

} // namespace vesk
