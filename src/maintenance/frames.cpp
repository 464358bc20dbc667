#include "maintenance/frames.h"

#include "transport/shapes.h"
#include "transport/transaction.h"

#include <cstring>

namespace vesk {
namespace {

// Room for the longest stored template of this subsystem and its terminator.
constexpr size_t kTemplateFrame = 64;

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

int send_frame(int port, int command_id, const char* tmpl) {
  char frame[kTemplateFrame];
  int length = format_frame(frame, sizeof frame, tmpl, kEsc);
  if (length < 0) return 0;
  return tell(port, command_id, frame, length);
}

int reply_text(int port, int command_id, const char* tmpl, char* text, ReplyResult result) {
  char frame[kTemplateFrame];
  int length = format_frame(frame, sizeof frame, tmpl, kEsc);
  return ask_text(port, command_id, frame, length, text, result);
}

int send_upload(int port, int command_id, const char* tmpl, const unsigned char* data,
                int32_t length) {
  if (length < 0 || length > kMostDigits8 || (length > 0 && !data)) return 0;
  char header[kTemplateFrame];
  int header_length = format_frame(header, sizeof header, tmpl, kEsc);
  if (header_length < 0) return 0;
  char digits[8];
  format_digits8(digits, length);
  // The image goes out from the caller's memory; the send cuts it into
  // 1 MiB writes, all under the one hold of the lock.
  SendRequest request{};
  request.port = port;
  request.command_id = command_id;
  request.buffers[0] = {header, header_length};
  request.buffers[1] = {digits, 8};
  request.buffers[2] = {data, length};
  return send(request) > 0 ? 1 : 0;
}

int send_setting(int port, int command_id, const char* tmpl, int32_t value) {
  if (value < 0 || value > kMostDigits8) return 0;
  char frame[kTemplateFrame];
  int length = format_frame(frame, sizeof frame, tmpl, kEsc);
  if (length < 0) return 0;
  char digits[8];
  format_digits8(digits, value);
  return tell(port, command_id, frame, length, digits, 8);
}

} // namespace vesk
