/*
 * Turns the command rows into one flag per port and command, which refused() tests before a
 * transaction goes out. The flags are a snapshot of g_ports and must be rebuilt when a port's
 * model or firmware changes. Until the first build, a filter that is on refuses everything.
 */
#include "transport/capabilities.h"

#include <cstring>

namespace vesk {

int32_t g_capabilities[kPortTableSize][kCommandCount];
std::atomic<int32_t> g_filter_on = 0;

namespace {

constexpr bool rows_in_order() {
  for (int i = 0; i < kCommandCount; ++i)
    if (kCommands[i].id != i) return false;
  return true;
}
static_assert(rows_in_order(), "command rows must be indexed by their id");
static_assert(command_value(kCommands[21], 4) == 104 && command_value(kCommands[21], 9) == 21);

} // namespace

void build_capability_flags() {
  std::memset(g_capabilities, 0, sizeof g_capabilities);
  for (int j = 0; j < kCommandCount; ++j) g_capabilities[0][j] = kCommands[j].id;
  for (int p = 0; p < kMaxPrinters; ++p) {
    const PortRecord& port = g_ports[p];
    if (port.sort_key == 0) continue;
    for (int j = 0; j < kCommandCount; ++j) {
      int32_t v = command_value(kCommands[j], port.model_id);
      // Row 21 asks firmware 104 of model 4: version 103 stores 0, 104 stores 1.
      g_capabilities[p + 1][j] = v <= 1 ? v : (port.firmware_version >= v ? 1 : 0);
    }
  }
}

int set_printer_filter(int on) {
  g_filter_on = on == 1 ? 1 : 0;
  return g_filter_on;
}

bool refused(int port, int command_id) {
  if (port < 0 || port >= kMaxPrinters || command_id < 0 || command_id >= kCommandCount)
    return true;
  // With the filter off only the ranges count, which still refuses kNoCommand (-1).
  if (g_filter_on != 1) return false;
  return g_capabilities[0][command_id] != command_id || g_capabilities[port + 1][command_id] == 0;
}

} // namespace vesk
