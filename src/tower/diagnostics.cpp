// The tower's diagnostic mode: its commands go to the tower itself (unit
// "T") and are guarded by one process-wide flag that records whether this
// library put the tower into diagnostic mode.
#include "tower/tower.h"

#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/ports.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace vesk {
namespace {

// Any thread of any port may test or change the flag; discovery clears it
// with every other export shut out.
std::atomic_ref<int32_t> diag_flag() {
  return std::atomic_ref<int32_t>(g_tower_diag_flag);
}

// What SetMiniLabMotorOp moves, by code 1 to 7.
constexpr const char* kMotorOperations[] = {
    "TOW_MOVE_SHMOTA", "TOW_MOVE_SHMOTB", "TOW_MOVE_BPMOT", "TOW_MOVE_BELT",
    "TOW_MOVE_FAN_A",  "TOW_MOVE_FAN_B",  "TOW_MOVE_SOL",
};

// Start and end are one frame: only the flag tells them apart.
constexpr const char* kModeChange = "TOW_MODE_CHANGE";

int send_to_tower(int port, int command_id, const char* name) {
  char frame[kHeaderSize];
  int length = format_header(frame, 'T', "CMD_RD", name, -1);
  return tell(port, command_id, frame, length);
}

} // namespace

int start_tower_diagnostics(int port) {
  if (send_to_tower(port, kTowerDiagStart, kModeChange) != 1) return 0;
  diag_flag().store(1);
  return 1;
}

int end_tower_diagnostics(int port) {
  // Cleared before the send and whatever it gives, so no diagnostic command
  // goes out after an end; two ends at once send the frame once.
  if (diag_flag().exchange(0) == 0) return 0;
  return send_to_tower(port, kTowerDiagEnd, kModeChange);
}

int tower_motor_operation(int port, int code) {
  if (diag_flag().load() == 0) return 0;
  // Unsigned, so 0 and negative codes fall above the table too.
  unsigned index = static_cast<unsigned>(code) - 1u;
  // A code the table lacks still opens and closes the device, writing
  // nothing: 1 unless that fails.
  if (index >= std::size(kMotorOperations)) return tell(port, kTowerMotorOp, nullptr, 0);
  return send_to_tower(port, kTowerMotorOp, kMotorOperations[index]);
}

bool tower_diagnosing() {
  return diag_flag().load() != 0;
}

} // namespace vesk
