// Status words: a group bit and a member bit or number.
#pragma once

#include <cstdint>

namespace vesk {

// The printer's status reply as its word; 0x80000000 for a number no table lists.
uint32_t status_word(const char* reply);
// The duplex unit's status reply as its word; 0 for a number it does not list.
uint32_t duplex_status_word(const char* reply);

} // namespace vesk
