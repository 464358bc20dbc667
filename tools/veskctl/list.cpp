// The list command: every port with its kind, model, firmware, status and
// device path, and the printers found that are no port, with why.
#include "readings.h"

#include "transport/ports.h"
#include "veskstat.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include "platform/posix/usb_printers.h"
#endif

namespace veskctl {
namespace {

// What to check when discovery finds no USB printer, a notice each.
#ifdef _WIN32
constexpr const char* kNoPrinterHint[] = {
    "check that the printer is connected and switched on and that Windows shows it as a USB "
    "printer (its driver installed)",
    "veskctl --simulate list shows simulated printers",
};
#else
constexpr const char* kNoPrinterHint[] = {
    "check that the printer is connected and switched on, that this user may read and write "
    "its device (/dev/usb/lp*), and that the printers' udev rule is installed",
    "veskctl --simulate list shows simulated printers",
};
#endif

// A printer interface of the model table that this user cannot open: found,
// but no port.
struct Refused {
  // The path is what the model table's patterns are matched against. All three are copies, so they
  // outlast the callback that gathers them.
  std::string path, node, why;
};

// Gathers the refused printers through a callback, in the order they are met. On Windows the body
// is left out and the list is empty.
std::vector<Refused> refused_printers() {
  std::vector<Refused> refused;
#ifndef _WIN32
  // Captures nothing, so the list to fill comes in through ctx as an untyped pointer; it must be
  // the vector type that the cast below names.
  auto seen = [](void* ctx, const vesk::PrinterAccess& access) {
    // An error of 0 means there is no refusal to explain.
    if (access.error == 0) return;
    bool ours = false;
    // A pattern may match anywhere in the path, and one matching row is enough.
    for (const vesk::ModelRow& row : vesk::kModels)
      if (std::strstr(access.path, row.pattern)) ours = true;
    // Other makers' printers are left out, as veskctl could not drive them even if they opened.
    if (!ours) return;
    // The error decides the advice: EACCES and EPERM point to permissions, EBUSY to another
    // program, and the rest get the system's own words. The text is copied at once because
    // strerror's buffer may be reused.
    std::string why = access.error == EACCES || access.error == EPERM
                          ? "this user may not read and write it (group lp, or the printers' "
                            "udev rule packaging/udev/60-veskstat.rules)"
                      : access.error == EBUSY ? "another program holds it"
                                              : std::strerror(access.error);
    static_cast<std::vector<Refused>*>(ctx)->push_back({access.path, access.node, why});
  };
  vesk::posix_check_printers(&refused, seen);
#endif
  return refused;
}

struct ListOptions {
  bool json = false;
};

// Text and JSON both come from the one Reading, so the two forms describe the same moment.
int run_list(Session& session, const ListOptions& options) {
  return print_reading(session, read_list(session), options.json);
}

} // namespace

// Builds the JSON and the text table side by side in one pass over the ports, so each port is
// queried once for both. A failed path or firmware query costs only that field, not the port's
// row.
Reading read_list(const Session& session) {
  const std::vector<std::string> unlisted = unlisted_printers(session);
  // A simulated session doesn't look at the machine's real devices, so their permissions can't
  // show up among simulated ports.
  const std::vector<Refused> refused =
      session.simulated ? std::vector<Refused>{} : refused_printers();
  Json ports = Json::array();
  std::string out = padded("port", 6) + padded("kind", 6) + padded("number", 8) +
                    padded("model", 7) + padded("firmware", 14) + padded("status", 12) +
                    "device path\n";
  for (int port = 0; port < session.ports; ++port) {
    // The list holds two entries a port, kind then number: port 2 has its kind at index 4 and its
    // number at index 5.
    int kind = session.port_list[2 * port], number = session.port_list[2 * port + 1];
    char path[260] = {};
    bool have_path = GetRegisterName(port, path, sizeof path) >= 0;
    // GetFirmwVersion is given no size, so the buffer has to be big enough beforehand: 4096 bytes
    // for a reply and one more. The zeros keep the text terminated.
    std::vector<char> firmware(4097, 0);
    bool have_firmware = GetFirmwVersion(port, firmware.data()) >= 0;
    // The cast keeps the bits of a negative result, so -1 is shown as the word with all 32 bits
    // set.
    uint32_t status = static_cast<uint32_t>(GetStatus(port));
    // A value that could not be read is null here and "?" in the text, which keeps it apart from
    // an empty one.
    ports.push_back({{"port", port},
                     {"kind", kind},
                     {"number", number},
                     {"model", model_id(port)},
                     {"firmware", have_firmware ? json_text(firmware.data()) : Json(nullptr)},
                     {"status", hex32(status)},
                     {"path", have_path ? json_text(path) : Json(nullptr)}});
    // These widths (6, 6, 8, 7, 14, 12) must stay those of the heading above, or the columns no
    // longer line up.
    out += padded(std::to_string(port), 6) + padded(std::to_string(kind), 6) +
           padded(std::to_string(number), 8) + padded(std::to_string(model_id(port)), 7) +
           padded(have_firmware ? printable(firmware.data()) : "?", 14) +
           padded(hex32(status), 12) + (have_path ? printable(path) : "?") + "\n";
  }
  Reading reading;
  reading.json = {{"ports", std::move(ports)}};
  // The key depends on the session: a simulated one has "unlisted", a real one "unopenable", each
  // present even when its list is empty.
  if (session.simulated) {
    reading.json["unlisted"] = unlisted;
  } else {
    Json cannot = Json::array();
    for (const Refused& r : refused)
      cannot.push_back({{"path", json_text(r.path)}, {"node", json_text(r.node)}, {"why", r.why}});
    reading.json["unopenable"] = std::move(cannot);
  }
  // The listing on out; why a printer is missing, and what to check, are
  // notices.
  if (session.ports == 0) out = "no printers found\n";
  for (const std::string& line : unlisted) reading.notes.push_back("note: " + line);
  for (const Refused& r : refused)
    reading.notes.push_back("note: printer " + printable(r.path) + " (" + printable(r.node) +
                            ") cannot be opened: " + r.why);
  // The general hints appear only when nothing better explains the empty list; a refused printer
  // already has its own note.
  if (session.ports == 0 && !session.simulated && refused.empty())
    for (const char* hint : kNoPrinterHint) reading.notes.push_back(hint);
  reading.text = std::move(out);
  return reading;
}

// The parser writes the flag through a pointer after this function has returned, so the options
// live on the heap and are shared with the action.
void add_list(CLI::App& app, Action* action) {
  auto options = std::make_shared<ListOptions>();
  CLI::App* list = app.add_subcommand(
      "list", "List every port: kind and number within the kind, model, firmware version, "
              "status word and device path.");
  json_option(list, &options->json);
  runs(list, action, options, run_list);
}

} // namespace veskctl
