// The reading commands: list, status, info and counters, as aligned text or
// as JSON for scripts.
#include "json.h"
#include "tool.h"

#include "transport/export_table.h"
#include "transport/ports.h"
#include "veskstat.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>

#ifndef _WIN32
#include "platform/posix/usb_printers.h"
#endif

namespace veskctl {
namespace {

constexpr uint32_t kFailureWord = 0x80000000u;
constexpr uint32_t kPortLostWord = 0x80000001u;
constexpr uint32_t kFirmwareUpdateGroup = 0x00100000u; // members: the update's steps in order
constexpr uint32_t kDeviceErrorGroup = 0x00200000u;    // members stand for numbers from 5000

// The models with a duplex unit.
bool has_duplex_unit(int model) {
  return model == 17 || model == 18 || model == 25;
}

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// A status word taken apart: its group bit and member, and the group's name
// and what the member means where the library gives them one.
struct StatusParts {
  uint32_t word = 0, group = 0, member = 0;
  std::string name; // "failure", "port lost", "firmware update", "device error"; empty: none
  int step = 0;     // firmware update: 1 for the first member bit, and on
  int number = 0;   // device error
};

StatusParts status_parts(uint32_t word) {
  StatusParts s;
  s.word = word;
  if (word == kFailureWord || word == kPortLostWord) {
    s.name = word == kFailureWord ? "failure" : "port lost";
    return s;
  }
  s.group = word & 0xFFFF0000u;
  s.member = word & 0xFFFFu;
  if (s.group == kDeviceErrorGroup) {
    s.name = "device error";
    s.number = static_cast<int>(s.member) + 5000;
  } else if (s.group == kFirmwareUpdateGroup) {
    s.name = "firmware update";
    // One member bit: its place is the step.
    if (std::has_single_bit(s.member)) s.step = std::countr_zero(s.member) + 1;
  }
  return s;
}

std::string member_hex(uint32_t member) {
  char bit[16];
  std::snprintf(bit, sizeof bit, "0x%04X", member);
  return bit;
}

// The word in hexadecimal, then the group's name and the member's meaning,
// or the group bit and member.
std::string status_text(uint32_t word) {
  const StatusParts s = status_parts(word);
  const std::string hex = hex32(word) + "  ";
  if (word == 0) return hex + "(no listed number)";
  if (s.group == 0 && !s.name.empty()) return hex + s.name;
  if (s.group == kDeviceErrorGroup) return hex + "device error " + std::to_string(s.number);
  if (s.group == kFirmwareUpdateGroup && s.step)
    return hex + "firmware update, step " + std::to_string(s.step);
  return hex + "group " + hex32(s.group) + (s.name.empty() ? "" : " (" + s.name + ")") +
         "  member " + member_hex(s.member);
}

Json status_json(uint32_t word) {
  const StatusParts s = status_parts(word);
  Json json = {{"word", hex32(word)}};
  if (word == 0) return json;
  if (s.group != 0) json["group"] = hex32(s.group);
  if (!s.name.empty()) json["name"] = s.name;
  if (s.group == 0) return json;
  if (s.group == kDeviceErrorGroup)
    json["number"] = s.number;
  else if (s.step)
    json["step"] = s.step;
  else
    json["member"] = member_hex(s.member);
  return json;
}

bool failed_word(uint32_t word) {
  return word == kFailureWord || word == kPortLostWord;
}

// The command the filter decides on for an export, from the export list.
consteval int command_of(const char* export_name) {
  return vesk::export_row(export_name)->command;
}

// One reading of the info or counters table.
struct Reading {
  const char* label; // text form
  const char* key;   // JSON form
  int command_id;    // what the filter decides on
  bool text;         // a text reply rather than a number
  std::function<int(int port, char* text)> read;
};

enum class Outcome { Read, Unsupported, Failed };

struct Result {
  Outcome outcome = Outcome::Failed;
  std::string value; // text, or the number's digits
};

// Reads every item with the printer filter on, so that a command the model
// does not support is told apart from one that failed; the filter is off
// again afterwards.
std::vector<Result> read_all(int port, const std::vector<Reading>& readings) {
  std::vector<Result> results;
  FilterOn filter;
  for (const Reading& r : readings) {
    std::vector<char> text(4097, 0);
    int value = r.read(port, text.data());
    Result result;
    if (value == -1) {
      result.outcome = refused(port, r.command_id) ? Outcome::Unsupported : Outcome::Failed;
    } else {
      result.outcome = Outcome::Read;
      result.value = r.text ? std::string(text.data()) : std::to_string(value);
    }
    results.push_back(result);
  }
  return results;
}

int report(Session& session, int port, bool json, const char* what,
           const std::vector<Reading>& readings) {
  std::vector<Result> results = read_all(port, readings);
  int failed = 0;
  for (const Result& r : results)
    if (r.outcome == Outcome::Failed) ++failed;
  if (json) {
    Json values = Json::object(), unsupported = Json::array(), failures = Json::array();
    for (size_t i = 0; i < readings.size(); ++i) {
      const Result& r = results[i];
      const char* key = readings[i].key;
      if (r.outcome != Outcome::Read)
        values[key] = nullptr;
      else if (readings[i].text)
        values[key] = json_text(r.value);
      else
        values[key] = std::stoll(r.value);
      if (r.outcome == Outcome::Unsupported) unsupported.push_back(key);
      if (r.outcome == Outcome::Failed) failures.push_back(key);
    }
    put_json(session.out, {{"port", port},
                           {what, std::move(values)},
                           {"unsupported", std::move(unsupported)},
                           {"failed", std::move(failures)}});
  } else {
    std::string out;
    for (size_t i = 0; i < readings.size(); ++i) {
      const Result& r = results[i];
      out += padded(readings[i].label, 20) +
             (r.outcome == Outcome::Read          ? r.value
              : r.outcome == Outcome::Unsupported ? "unsupported"
                                                  : "failed") +
             "\n";
    }
    put(session.out, out);
  }
  if (failed == 0) return kExitOk;
  return fail(session, "port " + std::to_string(port) + ": " + std::to_string(failed) + " of " +
                           std::to_string(readings.size()) + " readings failed");
}

// What to check when discovery finds no USB printer.
#ifdef _WIN32
constexpr const char* kNoPrinterHint =
    "Check that the printer is connected and switched on and that Windows shows it\n"
    "as a USB printer (its driver installed).\n"
    "veskctl --simulate list shows simulated printers.\n";
#else
constexpr const char* kNoPrinterHint =
    "Check that the printer is connected and switched on, that this user may read and\n"
    "write its device (/dev/usb/lp*), and that the printers' udev rule is installed.\n"
    "veskctl --simulate list shows simulated printers.\n";
#endif

// A printer interface of the model table that this user cannot open: found,
// but no port.
struct Refused {
  std::string path, node, why;
};

std::vector<Refused> refused_printers() {
  std::vector<Refused> refused;
#ifndef _WIN32
  auto seen = [](void* ctx, const vesk::PrinterAccess& access) {
    if (access.error == 0) return;
    bool ours = false;
    for (const vesk::ModelRow& row : vesk::kModels)
      if (std::strstr(access.path, row.pattern)) ours = true;
    if (!ours) return;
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

} // namespace

int run_list(Session& session, bool json) {
  const std::vector<std::string> unlisted = unlisted_printers(session);
  const std::vector<Refused> refused =
      session.simulated ? std::vector<Refused>{} : refused_printers();
  Json ports = Json::array();
  std::string out = padded("port", 6) + padded("kind", 6) + padded("number", 8) +
                    padded("model", 7) + padded("firmware", 14) + padded("status", 12) +
                    "device path\n";
  for (int port = 0; port < session.ports; ++port) {
    int kind = session.port_list[2 * port], number = session.port_list[2 * port + 1];
    char path[260] = {};
    bool have_path = GetRegisterName(port, path, sizeof path) >= 0;
    std::vector<char> firmware(4097, 0);
    bool have_firmware = GetFirmwVersion(port, firmware.data()) >= 0;
    uint32_t status = static_cast<uint32_t>(GetStatus(port));
    ports.push_back({{"port", port},
                     {"kind", kind},
                     {"number", number},
                     {"model", model_id(port)},
                     {"firmware", have_firmware ? json_text(firmware.data()) : Json(nullptr)},
                     {"status", hex32(status)},
                     {"path", have_path ? json_text(path) : Json(nullptr)}});
    out += padded(std::to_string(port), 6) + padded(std::to_string(kind), 6) +
           padded(std::to_string(number), 8) + padded(std::to_string(model_id(port)), 7) +
           padded(have_firmware ? firmware.data() : "?", 14) + padded(hex32(status), 12) +
           (have_path ? path : "?") + "\n";
  }
  if (json) {
    Json list = {{"ports", std::move(ports)}};
    if (session.simulated) list["unlisted"] = unlisted;
    if (!session.simulated) {
      Json cannot = Json::array();
      for (const Refused& r : refused)
        cannot.push_back(
            {{"path", json_text(r.path)}, {"node", json_text(r.node)}, {"why", r.why}});
      list["unopenable"] = std::move(cannot);
    }
    put_json(session.out, list);
    return kExitOk;
  }
  if (session.ports == 0) out = "no printers found\n";
  for (const std::string& line : unlisted) out += "note: " + line + "\n";
  for (const Refused& r : refused)
    out += "note: printer " + r.path + " (" + r.node + ") cannot be opened: " + r.why + "\n";
  if (session.ports == 0 && !session.simulated && refused.empty()) out += kNoPrinterHint;
  put(session.out, out);
  return kExitOk;
}

int run_status(Session& session, const ReadOptions& options) {
  const int port = options.port;
  if (!check_port(session, port)) return kExitFailed;
  uint32_t word = static_cast<uint32_t>(GetStatus(port));
  bool duplex = has_duplex_unit(model_id(port));
  uint32_t unit = duplex ? static_cast<uint32_t>(GetDunitStatus(port)) : 0;
  if (options.json) {
    put_json(session.out, {{"port", port},
                           {"status", status_json(word)},
                           {"duplex", duplex ? status_json(unit) : Json(nullptr)}});
  } else {
    std::string out = "status       " + status_text(word) + "\n";
    if (duplex) out += "duplex unit  " + status_text(unit) + "\n";
    put(session.out, out);
  }
  if (failed_word(word) || (duplex && failed_word(unit)))
    return fail(session, "port " + std::to_string(port) + ": status query failed");
  return kExitOk;
}

int run_info(Session& session, const ReadOptions& options) {
  if (!check_port(session, options.port)) return kExitFailed;
  auto number = [](int (*f)(int)) { return [f](int port, char*) { return f(port); }; };
  auto text = [](int (*f)(int, char*)) {
    return [f](int port, char* buffer) { return f(port, buffer) < 0 ? -1 : 0; };
  };
  const std::vector<Reading> readings = {
      {"firmware version", "firmware_version", command_of("GetFirmwVersion"), true,
       text(GetFirmwVersion)},
      {"serial number", "serial_number", command_of("GetSerialNo"), true, text(GetSerialNo)},
      {"media number", "media", command_of("GetMedia"), true, text(GetMedia)},
      {"media class", "media_class", command_of("GetMediaClass"), false, number(GetMediaClass)},
      {"print quantity", "print_quantity", command_of("GetPQTY"), false, number(GetPQTY)},
      {"media quantity", "media_quantity", command_of("GetMediaCounter"), false,
       number(GetMediaCounter)},
      {"resolution H", "resolution_h", command_of("GetResolutionH"), false, number(GetResolutionH)},
      {"resolution V", "resolution_v", command_of("GetResolutionV"), false, number(GetResolutionV)},
      {"free buffers", "free_buffers", command_of("GetFreeBuffer"), false, number(GetFreeBuffer)},
      {"lot number", "lot_number", command_of("GetMediaLotNo"), true, text(GetMediaLotNo)},
      {"colour offset", "colour_offset", command_of("GetMediaColorOffset"), false,
       number(GetMediaColorOffset)},
  };
  return report(session, options.port, options.json, "info", readings);
}

int run_counters(Session& session, const ReadOptions& options) {
  if (!check_port(session, options.port)) return kExitFailed;
  auto counter = [](int (*f)(int)) { return [f](int port, char*) { return f(port); }; };
  const unsigned table = options.table;
  auto indexed = [table](int (*f)(int, unsigned)) {
    return [f, table](int port, char*) { return f(port, table); };
  };
  const std::string life_table = "life table " + std::to_string(table);
  const std::string matte_table = "matte table " + std::to_string(table);
  const std::vector<Reading> readings = {
      {"life", "life", command_of("GetCounterL"), false, counter(GetCounterL)},
      {life_table.c_str(), "life_table", command_of("GetCounterLifeEX"), false,
       indexed(GetCounterLifeEX)},
      {"matte", "matte", command_of("GetCounterMatte"), false, counter(GetCounterMatte)},
      {matte_table.c_str(), "matte_table", command_of("GetCounterMatteEX"), false,
       indexed(GetCounterMatteEX)},
      {"duplex", "duplex", command_of("GetCounterDuplex"), false, counter(GetCounterDuplex)},
      {"A", "a", command_of("GetCounterA"), false, counter(GetCounterA)},
      {"B", "b", command_of("GetCounterB"), false, counter(GetCounterB)},
      {"P", "p", command_of("GetCounterP"), false, counter(GetCounterP)},
      {"M", "m", command_of("GetCounterM"), false, counter(GetCounterM)},
  };
  return report(session, options.port, options.json, "counters", readings);
}

} // namespace veskctl
