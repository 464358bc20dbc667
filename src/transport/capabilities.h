// The command capability table, the per-port flags built from it and the
// printer filter switch.
#pragma once

#include "transport/commands.h"
#include "transport/ports.h"

#include <atomic>
#include <cstdint>

namespace vesk {

inline constexpr int kCommandCount = 158;

// Models lo..hi support the command; a value above 1 is the firmware version
// they need at least.
struct ModelSpan {
  uint8_t lo = 0, hi = 0;
  int16_t value = 1;
};

struct CommandRow {
  int32_t id;
  const char* label; // the head of the command's frame, as a rule
  ModelSpan spans[6];
};

inline constexpr CommandRow kCommands[kCommandCount] = {
#define VESK_COMMAND(id, name, label, ...) {id, label, {__VA_ARGS__}},
#include "transport/command_list.h"
#undef VESK_COMMAND
};

// The head of the command's frame (unit, class padded to six, name) as its
// row labels it.
constexpr const char* command_head(Command command) {
  return kCommands[command].label;
}

// The row's value for a model: 0 unsupported, 1 supported, N from firmware N.
constexpr int32_t command_value(const CommandRow& row, int32_t model) {
  for (const ModelSpan& s : row.spans)
    if (s.lo != 0 && model >= s.lo && model <= s.hi) return s.value;
  return 0;
}

// Row 0 is the id list, row p+1 the flags of port p.
extern int32_t g_capabilities[kPortTableSize][kCommandCount];
// 1: transactions refuse commands the port's printer does not support.
// Read by every transaction and set from any thread.
extern std::atomic<int32_t> g_filter_on;
// SetPrinterFilter: 1 turns the filter on, anything else off; the new state.
int set_printer_filter(int on);

void build_capability_flags();

// The check every transaction makes before it touches the lock or a device.
bool refused(int port, int command_id);

} // namespace vesk
