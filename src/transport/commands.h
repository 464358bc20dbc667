// Command ids by name: the rows of the capability table that transactions
// name, so that the table, the exports and the tools agree on them.
#pragma once

#include <cstdint>

namespace vesk {

enum Command : int32_t {
#define VESK_COMMAND(id, name, label, ...) name = id,
#include "transport/command_list.h"
#undef VESK_COMMAND
  kNoCommand = -1, // an export that sends nothing
};

} // namespace vesk
