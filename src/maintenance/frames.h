// The exchanges of firmware updates, colour tables and print modes: the
// upload of the caller's bytes and the reply copy they share.
#pragma once

#include "transport/frame.h"

#include <cstdint>

namespace vesk {

// The largest number an eight-digit length or value field carries.
inline constexpr int32_t kMostDigits8 = 99'999'999;
// The longest version text a table takes.
inline constexpr unsigned kMostVersion = 256;

// What a reply text query returns once the text is copied.
enum class ReplyResult {
  length, // the text's length
  minus1, // the text's length minus 1 (an empty text: -1)
  floor0, // the text's length minus 1, but 0 for an empty text
};

// The reply's text up to its first zero byte (at most `got` bytes), copied
// with its terminator into `text`, which holds 4096 bytes: a text that does
// not fit them is -1 and `text` stays untouched. Else the result.
int copy_reply(const char* reply, int got, char* text, ReplyResult result);

// A query of `frame` whose reply text goes to `text` as copy_reply puts it;
// -1 when `text` is null (before any exchange) or the query failed.
int ask_text(int port, int command_id, const char* frame, int length, char* text,
             ReplyResult result);

// The head, the eight digits of `length`, then the caller's `length` bytes
// as they are, all in one send; 1 or 0. A length outside 0 to 99,999,999,
// or bytes missing, is 0 with no traffic. (The export shape "upload".)
int send_upload(int port, int command_id, const char* head, const unsigned char* data,
                int32_t length);

} // namespace vesk
