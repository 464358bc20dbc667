// Printer state, read on a timer: PAPPL asks the device for its status only
// when a client does. The readings are veskctl serve's: the status word and
// the media counter.
#include "app.h"

#include "media_low.h"
#include "veskstat.h"

#include <cstdio>
#include <map>
#include <vector>

namespace vesk_app {
namespace {

constexpr uint32_t kFailureWord = 0x80000000u;
constexpr uint32_t kPortLostWord = 0x80000001u;
constexpr uint32_t kGroupMask = 0xFFFF0000u;
constexpr uint32_t kDeviceErrorGroup = 0x00200000u;
// A device error's word carries its number less this.
constexpr int kDeviceErrorBase = 5000;

// The last problem logged for each printer, so that the log says it once.
std::mutex logged_lock;
std::map<int, std::string> logged; // printer id -> problem, under logged_lock

void refresh(pappl_printer_t* printer, void*) {
  const std::string serial = uri_serial(papplPrinterGetDeviceURI(printer));
  PortHold hold;
  State state;
  if (serial.empty()) return;
  const Peek peek = try_hold_port(serial, &hold);
  if (peek == Peek::busy) return; // the next round reads it
  if (peek == Peek::held)
    state = read_state(hold.found);
  else
    state.reasons = PAPPL_PREASON_OFFLINE;
  hold = PortHold{};
  show_state(printer, state);
}

void collect(pappl_printer_t* printer, void* ids) {
  static_cast<std::vector<int>*>(ids)->push_back(papplPrinterGetID(printer));
}

// The printers' ids first, then each read outside the system's lock:
// reading and setting a printer takes its own lock, which a job holds while
// it waits for the system's.
bool refresh_all(pappl_system_t* system, void*) {
  std::vector<int> ids;
  papplSystemIteratePrinters(system, collect, &ids);
  for (int id : ids)
    if (pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, id, nullptr))
      refresh(printer, nullptr);
  return true; // again at the next interval
}

} // namespace

State read_state(const Found& found) {
  State state;
  const uint32_t word = static_cast<uint32_t>(GetStatus(found.port));
  if (word == kPortLostWord) {
    state.reasons = PAPPL_PREASON_OFFLINE;
    return state;
  }
  if ((word & kGroupMask) == kDeviceErrorGroup) {
    char text[80];
    std::snprintf(text, sizeof text, "device error %d (status word 0x%08X)",
                  static_cast<int>(word & 0xFFFFu) + kDeviceErrorBase, word);
    state.problem = text;
    state.reasons = PAPPL_PREASON_OTHER;
  } else if (word == kFailureWord) {
    state.unknown = true;
    state.problem = "status unknown: the query failed, or the printer reported a number the "
                    "library does not list";
    state.reasons = PAPPL_PREASON_OTHER;
  }
  const int media = GetMediaCounter(found.port);
  if (media >= 0) {
    state.media = media;
    if (media == 0)
      state.reasons |= PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_NEEDED;
    else if (media <= veskctl::kMediaLow)
      state.reasons |= PAPPL_PREASON_MEDIA_LOW;
  }
  return state;
}

void show_state(pappl_printer_t* printer, const State& state) {
  const pappl_preason_t now = papplPrinterGetReasons(printer);
  if ((now & kStateReasons) != state.reasons)
    papplPrinterSetReasons(printer, state.reasons, kStateReasons & ~state.reasons);
  {
    std::lock_guard<std::mutex> hold(logged_lock);
    std::string& last = logged[papplPrinterGetID(printer)];
    if (!state.problem.empty() && state.problem != last)
      papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "The printer reports %s.",
                      state.problem.c_str());
    last = state.problem;
  }
  if (state.reasons & PAPPL_PREASON_OFFLINE) return; // the last supplies stand
  pappl_supply_t supply{};
  supply.color = PAPPL_SUPPLY_COLOR_NO_COLOR;
  std::snprintf(supply.description, sizeof supply.description, "Media");
  supply.is_consumed = true;
  supply.type = PAPPL_SUPPLY_TYPE_OTHER;
  // A level is a share of the roll, which the printers give as prints
  // left: the level stands for them up to 100 and full beyond.
  supply.level = state.media < 0 ? -1 : std::min(state.media, 100);
  pappl_supply_t old{};
  if (papplPrinterGetSupplies(printer, 1, &old) != 1 || old.level != supply.level)
    papplPrinterSetSupplies(printer, 1, &supply);
}

void add_state_timer(pappl_system_t* system, int seconds) {
  // Once now, so that a client's first look finds the readings.
  refresh_all(system, nullptr);
  papplSystemAddTimerCallback(system, 0, std::max(seconds, 1), refresh_all, nullptr);
}

} // namespace vesk_app
