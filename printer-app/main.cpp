// veskstat-printer-app: the printers as IPP Everywhere printers, on PAPPL's
// main loop and its sub-commands (server, add, printers, devices, submit,
// shutdown ...). The server's options are PAPPL's usual -o ones, and
// state-file, listen-hostname and status-interval (seconds) of its own.
#include "app.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace vesk_app {
namespace {

// Hands PAPPL's main loop the device scheme, the drivers and a callback that builds the server's
// system. That callback checks the option texts before it creates anything, then registers drivers
// and filters, loads the saved printers and adds the attached ones that are still missing. The
// order matters: loading needs the drivers, and adding needs the loaded printers to compare with.
// The state file's path is shared between building the system and saving it later.
constexpr const char* kName = "veskstat-printer-app";
constexpr const char* kFooter = "veskstat printer application";
// Seconds between readings of the printers' state.
constexpr int kStatusInterval = 5;

// A word first clears its clear bits, then sets its set bits. "none" clears every bit, so
// "none,raw-socket" leaves only the raw socket, while "raw-socket,none" leaves nothing.
struct OptionBit {
  const char* name;
  pappl_soptions_t set, clear;
};

// The server-options words.
constexpr OptionBit kServerOptions[] = {
    {"none", PAPPL_SOPTIONS_NONE, ~pappl_soptions_t{0}},
    {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, 0},
    {"no-multi-queue", 0, PAPPL_SOPTIONS_MULTI_QUEUE},
    {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, 0},
    {"usb-printer", PAPPL_SOPTIONS_USB_PRINTER, 0},
    {"no-web-interface", 0, PAPPL_SOPTIONS_WEB_INTERFACE},
    {"web-log", PAPPL_SOPTIONS_WEB_LOG, 0},
    {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, 0},
    {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, 0},
    {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, 0},
    {"web-tls", PAPPL_SOPTIONS_WEB_TLS, 0},
    {"no-tls", PAPPL_SOPTIONS_NO_TLS, 0},
};

struct LogLevel {
  const char* name;
  pappl_loglevel_t level;
};

constexpr LogLevel kLogLevels[] = {
    {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR}, {"warn", PAPPL_LOGLEVEL_WARN},
    {"info", PAPPL_LOGLEVEL_INFO},   {"debug", PAPPL_LOGLEVEL_DEBUG},
};

// Starts from multi-queue and web interface and applies the comma-separated words from left to
// right, so later words win. A null text keeps these defaults. On false, the words before the
// unknown one have already changed *options, so the caller must drop the result.
bool server_options(const char* text, pappl_soptions_t* options) {
  *options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  if (!text) return true;
  std::string words = text;
  size_t at = 0;
  // With <=, an empty word at the end is still looked up: "web-log," and an empty text are both
  // refused. For "web-log" the only end is 7, at becomes 8 and the loop stops.
  while (at <= words.size()) {
    // Without a further comma find gives npos, which min turns into the text's length.
    const size_t end = std::min(words.find(',', at), words.size());
    const std::string word = words.substr(at, end - at);
    const OptionBit* bit = nullptr;
    for (const OptionBit& b : kServerOptions)
      if (word == b.name) bit = &b;
    if (!bit) {
      std::fprintf(stderr, "%s: unknown server option \"%s\"\n", kName, word.c_str());
      return false;
    }
    *options = (*options & ~bit->clear) | bit->set;
    at = end + 1;
  }
  return true;
}

// Where the printers are kept between runs when no state-file is given.
std::string default_state_file() {
  // An empty variable counts as unset, here and for HOME below.
  if (const char* snap = std::getenv("SNAP_COMMON"); snap && *snap)
    return std::string(snap) + "/" + kName + ".state";
  if (getuid() == 0) return std::string("/var/lib/") + kName + ".state";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/." + kName + ".state";
}

// The save callback is registered with null data, so it takes the path from here.
std::string state_file; // set once, before the server runs

bool save_state(pappl_system_t* system, void*) {
  return papplSystemSaveState(system, state_file.c_str());
}

struct Added {
  pappl_system_t* system;
  int count = 0;
};

// Every printer found that no printer of the system prints to yet.
bool add_found(const char* info, const char* uri, const char* id, void* data) {
  Added* added = static_cast<Added*>(data);
  // The URI carries the serial number, not the port, so a printer whose port changed is still
  // recognised. False means "go on" to the device listing; true would end it.
  if (papplSystemFindPrinter(added->system, nullptr, 0, uri)) return false;
  const char* driver = autoadd(info, uri, id, nullptr);
  if (!driver) return false;
  // With id 0 PAPPL numbers the printer, but its printer-id attribute says
  // 0 until the next start: the number is given here.
  const int printer_id = papplSystemGetNextPrinterID(added->system);
  if (!papplPrinterCreate(added->system, printer_id, info, driver, id, uri)) return false;
  // Moved on only after a successful create: with next number 3 the printer gets 3 and the next
  // one 4, while a failed create leaves 3 free.
  papplSystemSetNextPrinterID(added->system, printer_id + 1);
  ++added->count;
  return false; // on to the next
}

// Returns null on a bad option; those checks all come before papplSystemCreate, so there is no
// system to delete.
pappl_system_t* make_system(int count, cups_option_t* options, void*) {
  pappl_soptions_t soptions = 0;
  if (!server_options(cupsGetOption("server-options", count, options), &soptions)) return nullptr;
  pappl_loglevel_t level = PAPPL_LOGLEVEL_WARN;
  if (const char* text = cupsGetOption("log-level", count, options)) {
    bool known = false;
    for (const LogLevel& l : kLogLevels)
      if (std::strcmp(text, l.name) == 0) level = l.level, known = true;
    if (!known) {
      std::fprintf(stderr, "%s: unknown log level \"%s\"\n", kName, text);
      return nullptr;
    }
  }
  // 0 leaves the choice of port to PAPPL.
  int port = 0;
  if (const char* text = cupsGetOption("server-port", count, options)) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // "80x" stops at the x and is refused; an empty text passes the *end test but gives 0, which
    // the range refuses, as it does the limit value strtol returns on overflow.
    if (*end || value < 1 || value > 65535) {
      std::fprintf(stderr, "%s: bad server-port \"%s\"\n", kName, text);
      return nullptr;
    }
    port = static_cast<int>(value);
  }
  int status_interval = kStatusInterval;
  if (const char* text = cupsGetOption("status-interval", count, options)) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The upper bound is one day in seconds.
    if (*end || value < 1 || value > 86400) {
      std::fprintf(stderr, "%s: bad status-interval \"%s\"\n", kName, text);
      return nullptr;
    }
    status_interval = static_cast<int>(value);
  }
  const char* state = cupsGetOption("state-file", count, options);
  state_file = state ? state : default_state_file();
  const char* log_file = cupsGetOption("log-file", count, options);
  const char* name = cupsGetOption("system-name", count, options);
  pappl_system_t* system =
      papplSystemCreate(soptions, name ? name : kName, port, "_print,_universal",
                        cupsGetOption("spool-directory", count, options), log_file ? log_file : "-",
                        level, cupsGetOption("auth-service", count, options), false);
  if (!system) return nullptr;
  if (const char* host = cupsGetOption("server-hostname", count, options))
    papplSystemSetHostName(system, host);
  papplSystemAddListeners(system, cupsGetOption("listen-hostname", count, options));
  // The web interface's pages show it; PAPPL's default system has none.
  papplSystemSetFooterHTML(system, kFooter);
  const std::vector<pappl_pr_driver_t>& list = drivers();
  papplSystemSetPrinterDrivers(system, static_cast<int>(list.size()),
                               const_cast<pappl_pr_driver_t*>(list.data()), autoadd, nullptr,
                               fill_driver, nullptr);
  add_filters(system);
  // Saved printers name their drivers, so the driver list has to be registered by now.
  papplSystemLoadState(system, state_file.c_str());
  papplSystemSetSaveCallback(system, save_state, nullptr);
  // Auto-add: every printer attached when the server starts.
  Added added{system};
  // Runs after the load, so add_found sees the saved printers and does not create them twice.
  papplDeviceList(PAPPL_DEVTYPE_CUSTOM_LOCAL, add_found, &added, papplLogDevice, system);
  if (added.count) papplLog(system, PAPPL_LOGLEVEL_INFO, "Added %d printers.", added.count);
  add_state_timer(system, status_interval);
  return system;
}

} // namespace
} // namespace vesk_app

int main(int argc, char* argv[]) {
  // Must come before the main loop, whose sub-commands look up devices by scheme.
  vesk_app::add_scheme();
  const std::vector<pappl_pr_driver_t>& list = vesk_app::drivers();
  return papplMainloop(argc, argv, VESK_APP_VERSION, vesk_app::kFooter,
                       static_cast<int>(list.size()), const_cast<pappl_pr_driver_t*>(list.data()),
                       vesk_app::autoadd, vesk_app::fill_driver, nullptr, nullptr,
                       vesk_app::make_system, nullptr, nullptr);
}
