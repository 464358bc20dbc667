// The mini-lab tower: its status words and the shapes its rows share.
#pragma once

#include <cstdint>

namespace vesk {

// The status word of a tower status reply: its decimal code through the
// tower's table; 0x80000000 for a reply without a number or a code the
// table does not list.
uint32_t tower_status_word(const char* reply);

// Shape "value8": the payload-less header of `head` asked; the reply read as
// "%8ld" (white space, then at most eight characters of sign and digits),
// `fallback` when it does not begin with a number, -1 when the query failed.
int value8_query(int port, int command_id, const char* head, int fallback);

// Shape "halt": the payload-less header of `head` sent, then the printer's
// status read until it leaves code 1 (busy); 1 when it is then idle (code
// 0), else 0. Each status read is an exchange of its own, with no lock held
// in between; the poll has no limit.
int halt_and_wait(int port, int command_id, const char* head);

// Shape "diagnosed": while this library has the tower in diagnostic mode,
// the payload-less header of `head` asked and the reply text up to its first
// zero byte copied whole with its terminator (`text` holds 4097 bytes); its
// length, or -1 (outside the mode or for a null `text`, before any
// exchange).
int diagnostic_text(int port, int command_id, const char* head, char* text);

} // namespace vesk
