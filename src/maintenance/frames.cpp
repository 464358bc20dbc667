/*
 * Copies reply texts out to the caller and sends uploads straight from the caller's memory.
 * ask_text runs the query and passes the byte count it got to copy_reply, which bounds, checks and
 * stores the text; send_upload stands apart and reads no reply.
 */
#include "maintenance/frames.h"

#include "transport/exchange.h"
#include "transport/transaction.h"

#include <cstring>

namespace vesk {

int copy_reply(const char* reply, int got, char* text, ReplyResult result) {
  // `got` must not be negative, since the cast would turn it into a huge limit; ask_text returns
  // before that.
  const size_t length = strnlen(reply, static_cast<size_t>(got));
  // A text of exactly kRequestSize characters would leave no room for its terminator.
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

} // namespace vesk
