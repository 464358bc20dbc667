// The exchanges the exports share: one query into a zeroed 4096-byte reply,
// one send of a header and an optional payload, and the common export
// shapes built on them, which the export list names row by row. A shape's
// frame starts with a head as the command rows label it (unit, class padded
// to six, name), most often its command row's own label.
#pragma once

#include "transport/frame.h"

#include <cstddef>
#include <cstdint>

namespace vesk {

// Reply buffer of the exports: 4096 bytes of capacity and a zero byte after
// them, so the reply is always a terminated text.
struct Reply {
  char text[kRequestSize + 1];
};

// A query of `frame` into the zeroed `reply`; the transaction's result.
int ask(int port, int command_id, const char* frame, int length, Reply& reply);
// A query of the payload-less header of `command_class`/`name`, unit "P".
int ask(int port, int command_id, const char* command_class, const char* name, Reply& reply);
// A query of the payload-less header of `head`.
int ask(int port, int command_id, const char* head, Reply& reply);

// A send of the frame, then `payload` as a second buffer when it has bytes;
// 1 when the send's result is positive, else 0.
int tell(int port, int command_id, const char* frame, int length, const char* payload = nullptr,
         int payload_length = 0);
// A send of the header with an eight-digit payload built from `value`.
int tell_digits(int port, int command_id, const char* command_class, const char* name,
                int32_t value);
// Shape "digits8": the same from the header of `head`.
int tell_digits(int port, int command_id, const char* head, int32_t value);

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

} // namespace vesk
