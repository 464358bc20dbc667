// The printer application's own procedures, shared by its source files:
// printers found through the shipped library's exports, a driver per printer
// kind from the library's tables, and pictures printed as panels.
#pragma once

#include "print/media.h"

#include <pappl/pappl.h>

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vesk_app {

inline constexpr const char* kScheme = "vesk";
// What the printers' drivers take: the panel path's own format, so that
// PAPPL hands every picture to the filters below instead of its own.
inline constexpr const char* kPanelFormat = "application/vnd.veskstat-panels";

// --- printers (ports.cpp) ----------------------------------------------------

// A printer discovery found, as the scheme names it.
struct Found {
  std::string serial; // what vesk://SERIAL holds: letters, digits, '.', '_', '-'
  int port = -1;
  int kind = 0;
  int model = 0; // 0: no model row matched
};

// Runs discovery and returns what it found; port numbers change with every
// discovery, so they are read only under a PortHold.
std::vector<Found> discover();
// "Model 3" or "Kind 3" when no model row matched.
std::string model_name(const Found& found);
// The serial of a vesk: URI; empty when the URI is not one.
std::string uri_serial(const char* uri);

// A port number valid for as long as the hold lives: discovery waits for it.
struct PortHold {
  std::shared_lock<std::shared_mutex> lock;
  Found found;
};
// Finds the printer with the serial, discovering again when the last
// discovery did not see it; false when no printer has it now.
bool hold_port(const std::string& serial, PortHold* hold);

// As hold_port, without waiting, so the main loop's timer never blocks:
// busy while a discovery runs; missing when the last discovery did not see
// the serial and no new one can run now.
enum class Peek { held, missing, busy };
Peek try_hold_port(const std::string& serial, PortHold* hold);

void add_scheme();

// --- drivers (driver.cpp) ------------------------------------------------------

// One driver per printer kind that takes pictures.
const std::vector<pappl_pr_driver_t>& drivers();
// The driver name of a kind; empty when the kind takes no pictures.
std::string driver_name(int kind);
const char* autoadd(const char* device_info, const char* device_uri, const char* device_id,
                    void* data);
bool fill_driver(pappl_system_t* system, const char* driver_name, const char* device_uri,
                 const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cb_data);

// A media size the printer takes, with its page as IPP names it.
struct Media {
  int size = 0; // the media size number SetMediaSize takes
  vesk::LayoutRow row{};
  std::string pwg; // PWG media name
  int width = 0;   // the named size in hundredths of millimetres, portrait
  int length = 0;
};
// The resolutions a port's pages are laid out in: across the line the
// printer's own, along the page the layout table's.
struct Resolution {
  int across = 0, along = 0;
};
Resolution port_resolution(const Found& found);
// Every size of the kind's table at the resolution, by size number, one per
// distinct page and layout.
const std::vector<Media>& kind_media(int kind, const Resolution& resolution);
// The entry that prints media size `size`: its own, or the one of the same
// page and layout that stands for it; null when the kind takes no such size.
const Media* media_of_size(const std::vector<Media>& media, int kind, const Resolution& resolution,
                           int size);
// The media size number discovery takes as loaded for the port.
int loaded_size(const Found& found);

// --- printing (print.cpp) -------------------------------------------------------

// Registers the picture formats' filters on the system.
void add_filters(pappl_system_t* system);
// The drivers' print-file callback (for a document in their own format) and
// raster callbacks.
void set_print_callbacks(pappl_pr_driver_data_t* data);

// --- printer state (state.cpp) ------------------------------------------------

// What a printer's readings say, as printer-state-reasons.
struct State {
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  int media = -1;       // prints the media has left; -1 unknown
  std::string problem;  // the status word's meaning when it is a device error
  bool unknown = false; // the status query failed, or gave a number no table lists
};
// The reasons this application sets; the others are PAPPL's.
inline constexpr pappl_preason_t kStateReasons =
    PAPPL_PREASON_OFFLINE | PAPPL_PREASON_OTHER | PAPPL_PREASON_MEDIA_EMPTY |
    PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_MEDIA_NEEDED;
// Reads the held port's status word and media counter.
State read_state(const Found& found);
// The printer's reasons and supplies from the state; logs a new problem.
void show_state(pappl_printer_t* printer, const State& state);
// Each printer's state now, then every `seconds` (at least 1), read when its
// port is free.
void add_state_timer(pappl_system_t* system, int seconds);

} // namespace vesk_app
