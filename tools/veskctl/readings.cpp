// The reading commands: list, status, info and counters, as aligned text or
// as JSON for scripts.
#include "tool.h"

#include "veskstat.h"

#include <functional>

namespace veskctl {
namespace {

constexpr uint32_t kFailureWord = 0x80000000u;
constexpr uint32_t kPortLostWord = 0x80000001u;
constexpr uint32_t kNumberedGroup = 0x00200000u; // members stand for numbers from 5000

// The models with a duplex unit.
bool has_duplex_unit(int model) {
  return model == 17 || model == 18 || model == 25;
}

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// The status word in hexadecimal with its group bit and member: a bit, or
// for the numbered group the number it stands for.
std::string status_text(uint32_t word) {
  if (word == kFailureWord) return hex32(word) + "  failure";
  if (word == kPortLostWord) return hex32(word) + "  port lost";
  if (word == 0) return hex32(word) + "  (no listed number)";
  uint32_t group = word & 0xFFFF0000u, member = word & 0xFFFFu;
  char tail[32];
  if (group == kNumberedGroup)
    std::snprintf(tail, sizeof tail, "number %u", member + 5000);
  else
    std::snprintf(tail, sizeof tail, "member 0x%04X", member);
  return hex32(word) + "  group " + hex32(group) + "  " + tail;
}

std::string status_json(uint32_t word) {
  std::string json = "{\"word\":" + json_string(hex32(word));
  if (word == kFailureWord) return json + ",\"failure\":\"failure\"}";
  if (word == kPortLostWord) return json + ",\"failure\":\"port lost\"}";
  if (word == 0) return json + "}";
  uint32_t group = word & 0xFFFF0000u, member = word & 0xFFFFu;
  json += ",\"group\":" + json_string(hex32(group));
  if (group == kNumberedGroup) return json + ",\"number\":" + std::to_string(member + 5000) + "}";
  char bit[16];
  std::snprintf(bit, sizeof bit, "0x%04X", member);
  return json + ",\"member\":" + json_string(bit) + "}";
}

bool failed_word(uint32_t word) {
  return word == kFailureWord || word == kPortLostWord;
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
  SetPrinterFilter(1);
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
  SetPrinterFilter(0);
  return results;
}

int report(Session& session, int port, bool json, const char* what,
           const std::vector<Reading>& readings) {
  std::vector<Result> results = read_all(port, readings);
  std::string out;
  int failed = 0;
  if (json) {
    std::string unsupported, failures;
    out = "{\"port\":" + std::to_string(port) + ",\"" + what + "\":{";
    for (size_t i = 0; i < readings.size(); ++i) {
      const Result& r = results[i];
      std::string key = json_string(readings[i].key);
      out += (i ? "," : "") + key + ":";
      if (r.outcome == Outcome::Read)
        out += readings[i].text ? json_string(r.value) : r.value;
      else
        out += "null";
      std::string& list = r.outcome == Outcome::Unsupported ? unsupported : failures;
      if (r.outcome != Outcome::Read) list += (list.empty() ? "" : ",") + key;
      if (r.outcome == Outcome::Failed) ++failed;
    }
    out += "},\"unsupported\":[" + unsupported + "],\"failed\":[" + failures + "]}\n";
  } else {
    for (size_t i = 0; i < readings.size(); ++i) {
      const Result& r = results[i];
      out += padded(readings[i].label, 20) +
             (r.outcome == Outcome::Read          ? r.value
              : r.outcome == Outcome::Unsupported ? "unsupported"
                                                  : "failed") +
             "\n";
      if (r.outcome == Outcome::Failed) ++failed;
    }
  }
  put(session.out, out);
  if (failed == 0) return kExitOk;
  return fail(session, "port " + std::to_string(port) + ": " + std::to_string(failed) + " of " +
                           std::to_string(readings.size()) + " readings failed");
}

} // namespace

int run_list(Session& session, bool json) {
  std::string out = json ? "{\"ports\":[" : "";
  if (!json)
    out = padded("port", 6) + padded("kind", 6) + padded("number", 8) + padded("model", 7) +
          padded("firmware", 14) + padded("status", 12) + "device path\n";
  for (int port = 0; port < session.ports; ++port) {
    int kind = session.port_list[2 * port], number = session.port_list[2 * port + 1];
    char path[260] = {};
    bool have_path = GetRegisterName(port, path, sizeof path) >= 0;
    std::vector<char> firmware(4097, 0);
    bool have_firmware = GetFirmwVersion(port, firmware.data()) >= 0;
    uint32_t status = static_cast<uint32_t>(GetStatus(port));
    if (json) {
      out += std::string(port ? "," : "") + "{\"port\":" + std::to_string(port) +
             ",\"kind\":" + std::to_string(kind) + ",\"number\":" + std::to_string(number) +
             ",\"model\":" + std::to_string(model_id(port)) +
             ",\"firmware\":" + (have_firmware ? json_string(firmware.data()) : "null") +
             ",\"status\":" + json_string(hex32(status)) +
             ",\"path\":" + (have_path ? json_string(path) : "null") + "}";
    } else {
      out += padded(std::to_string(port), 6) + padded(std::to_string(kind), 6) +
             padded(std::to_string(number), 8) + padded(std::to_string(model_id(port)), 7) +
             padded(have_firmware ? firmware.data() : "?", 14) + padded(hex32(status), 12) +
             (have_path ? path : "?") + "\n";
    }
  }
  if (json)
    out += "]}\n";
  else if (session.ports == 0)
    out = "no printers found\n";
  put(session.out, out);
  return kExitOk;
}

int run_status(Session& session, const ReadOptions& options) {
  const int port = options.port;
  if (!check_port(session, port)) return kExitFailed;
  uint32_t word = static_cast<uint32_t>(GetStatus(port));
  bool duplex = has_duplex_unit(model_id(port));
  uint32_t unit = duplex ? static_cast<uint32_t>(GetDunitStatus(port)) : 0;
  std::string out;
  if (options.json) {
    out = "{\"port\":" + std::to_string(port) + ",\"status\":" + status_json(word) +
          ",\"duplex\":" + (duplex ? status_json(unit) : "null") + "}\n";
  } else {
    out = "status       " + status_text(word) + "\n";
    if (duplex) out += "duplex unit  " + status_text(unit) + "\n";
  }
  put(session.out, out);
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
      {"firmware version", "firmware_version", 12, true, text(GetFirmwVersion)},
      {"serial number", "serial_number", 30, true, text(GetSerialNo)},
      {"media", "media", 16, true, text(GetMedia)},
      {"media class", "media_class", 58, false, number(GetMediaClass)},
      {"print quantity", "print_quantity", 26, false, number(GetPQTY)},
      {"media quantity", "media_quantity", 27, false, number(GetMediaCounter)},
      {"resolution H", "resolution_h", 14, false, number(GetResolutionH)},
      {"resolution V", "resolution_v", 15, false, number(GetResolutionV)},
      {"free buffers", "free_buffers", 25, false, number(GetFreeBuffer)},
      {"lot number", "lot_number", 29, true, text(GetMediaLotNo)},
      {"colour offset", "colour_offset", 28, false, number(GetMediaColorOffset)},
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
      {"life", "life", 18, false, counter(GetCounterL)},
      {life_table.c_str(), "life_table", 143, false, indexed(GetCounterLifeEX)},
      {"matte", "matte", 85, false, counter(GetCounterMatte)},
      {matte_table.c_str(), "matte_table", 144, false, indexed(GetCounterMatteEX)},
      {"duplex", "duplex", 103, false, counter(GetCounterDuplex)},
      {"A", "a", 19, false, counter(GetCounterA)},
      {"B", "b", 20, false, counter(GetCounterB)},
      {"P", "p", 21, false, counter(GetCounterP)},
      {"M", "m", 86, false, counter(GetCounterM)},
  };
  return report(session, options.port, options.json, "counters", readings);
}

} // namespace veskctl
