// The mini-lab tower: its status words and the value query shape its rows
// share.
#pragma once

#include <cstdint>

namespace vesk {

// The status word of a tower status reply: its decimal code through the
// tower's table; 0x80000000 for a reply without a number or a code the
// table does not list.
uint32_t tower_status_word(const char* reply);

// Shape "value8": the payload-less unit "P" header asked; the reply read as
// "%8ld" (white space, then at most eight characters of sign and digits),
// `fallback` when it does not begin with a number, -1 when the query failed.
int value8_query(int port, int command_id, const char* command_class, const char* name,
                 int fallback);

} // namespace vesk
