// The shapes of the export rows: one helper per kind of row, which the
// export list names row by row and export_bodies.cpp calls with the row's
// facts. A shape's frame starts with a head as the command rows label it
// (unit, class padded to six, name), most often its command row's own label.
// They are built on transport's exchanges and the subsystems' functions.
#pragma once

#include "maintenance/frames.h"

#include <cstddef>
#include <cstdint>

namespace vesk {

// What a text query returns once the text is copied.
enum class TextResult {
  minus1, // the reply text's length minus 1
  twenty, // always 20 (the lot number's fixed width)
};

// Shape "number": "<prefix>%ld" of the reply, or -1 when the query failed.
int number_query(int port, int command_id, const char* head, const char* prefix);
// Shape "text": the reply text from `skip` characters on, with its
// terminator, copied into `text` (null: -1 before any exchange).
int text_query(int port, int command_id, const char* head, char* text, size_t skip,
               TextResult result);
// Shape "clipped": the start of the reply text, at most `most` characters,
// with a terminator; the characters copied, or -1 (also for a null `text`,
// before any exchange).
int clipped_text(int port, int command_id, const char* head, char* text, size_t most);
// Shape "control": the payload-less header sent; 1 or 0.
int control_send(int port, int command_id, const char* head);
// Shape "indexed": a number query whose four-digit index (0 to 9999, else
// -1 before any exchange) is the frame's payload.
int indexed_query(int port, int command_id, const char* head, const char* prefix, unsigned index);
// Shape "field": the header declaring `width` (1 to 8) digits and `value`
// in them, sent as one buffer; 1 or 0. A value above `most` is 0 with no
// traffic.
int send_field(int port, int command_id, const char* head, int width, uint32_t most,
               uint32_t value);
// Shape "mode": the header declaring four bytes, then the mode as two
// digits, a carriage return and a zero byte, as one buffer; 1 or 0. A mode
// other than 0 or 1 is 0 with no traffic.
int send_mode(int port, int command_id, const char* head, int mode);
// Shape "clear": the header declaring four bytes ("COUNTER_CLEAR"), then
// the counter's two letters, a carriage return and a zero byte, sent as one
// 36-byte buffer; 1 or 0.
int counter_clear(int port, int command_id, const char* head, const char* letters);

// The frames of "sent" and "replied" start with `head` padded to 24 bytes;
// `tail` is what follows it as stored (most often the length field, eight
// digits or eight spaces).
// Shape "sent": the head and its tail sent alone; 1 or 0.
int send_frame(int port, int command_id, const char* head, const char* tail);
// Shape "replied": the head and its tail asked, the reply text to `text` as
// copy_reply puts it.
int reply_text(int port, int command_id, const char* head, const char* tail, char* text,
               ReplyResult result);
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
// Shape "upload" is maintenance's send_upload itself.

// Shape "value8": the payload-less header of `head` asked; the reply read as
// "%8ld" (white space, then at most eight characters of sign and digits),
// `fallback` when it does not begin with a number, -1 when the query failed.
int value8_query(int port, int command_id, const char* head, int fallback);
// Shape "halt": the payload-less header of `head` sent, then the tower's
// wait for the printer to leave busy (wait_until_idle); 1 when it is then
// idle, else 0.
int halt_and_wait(int port, int command_id, const char* head);
// Shape "diagnosed": while this library has the tower in diagnostic mode,
// the payload-less header of `head` asked and the reply text up to its first
// zero byte copied whole with its terminator (`text` holds 4097 bytes); its
// length, or -1 (outside the mode or for a null `text`, before any
// exchange).
int diagnostic_text(int port, int command_id, const char* head, char* text);

} // namespace vesk
