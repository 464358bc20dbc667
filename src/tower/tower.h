// The mini-lab tower: its status words, the wait of the stop and break
// commands and its diagnostic mode.
#pragma once

#include <cstdint>

namespace vesk {

// The status word of a tower status reply: its decimal code through the
// tower's table; 0x80000000 for a reply without a number or a code the
// table does not list.
uint32_t tower_status_word(const char* reply);

// The printer's status read until it leaves code 1 (busy); 1 when it is
// then idle (code 0), else 0. Each status read is an exchange of its own,
// with the port table let go in between (a discovery may run meanwhile);
// the poll has no limit.
int wait_until_idle(int port);

// Whether this library has the tower in diagnostic mode.
bool tower_diagnosing();

} // namespace vesk
