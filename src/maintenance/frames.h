// The exchanges of firmware updates, colour tables and print modes: frames
// of a head and a stored tail, the export shapes built on them and the
// reply copy they share.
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

// The frames below start with `head` padded to 24 bytes; `tail` is what
// follows it as stored (most often the length field, eight digits or eight
// spaces).
// Shape "sent": the head and its tail sent alone; 1 or 0.
int send_frame(int port, int command_id, const char* head, const char* tail);
// Shape "replied": the head and its tail asked, the reply text to `text`.
int reply_text(int port, int command_id, const char* head, const char* tail, char* text,
               ReplyResult result);
// Shape "upload": the head, the eight digits of `length`, then the caller's
// `length` bytes as they are, all in one send; 1 or 0. A length outside 0
// to 99,999,999, or bytes missing, is 0 with no traffic.
int send_upload(int port, int command_id, const char* head, const unsigned char* data,
                int32_t length);
// Shape "setting": the head's 32-byte header, then the eight digits of
// `value` as a second buffer; 1 or 0. A value outside 0 to 99,999,999 is 0
// with no traffic.
int send_setting(int port, int command_id, const char* head, int32_t value);
// Shape "table_version": the head's class and its name padded to 16, the eight
// digits of the padded length and the version with zero bytes up to a
// multiple of 16, in four buffers; 1 or 0. A version longer than `limit`
// (at most kMostVersion), or bytes missing, is 0 with no traffic.
int send_version(int port, int command_id, const char* head, unsigned limit,
                 const unsigned char* version, unsigned length);

} // namespace vesk
