// The status command: the port's status word taken apart, and its duplex
// unit's where it has one.
#include "readings.h"
#include "serve.h"

#include "veskstat.h"

#include <bit>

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

// The status page's verdict on a port's status, from its one table.
Attention judge_status(int port, const Json& status, uint32_t word) {
  KnownPrinter printer;
  printer.port = port;
  printer.reading.status = status;
  printer.reading.lost = word == kPortLostWord;
  return attention_of(printer);
}

Json status_reading(int port, uint32_t word, bool duplex, uint32_t unit) {
  return {{"port", port},
          {"status", status_json(word)},
          {"duplex", duplex ? status_json(unit) : Json(nullptr)}};
}

} // namespace

std::string status_trouble(int port) {
  const uint32_t word = static_cast<uint32_t>(GetStatus(port));
  const bool duplex = has_duplex_unit(model_id(port));
  const uint32_t unit = duplex ? static_cast<uint32_t>(GetDunitStatus(port)) : 0;
  const Attention a = judge_status(port, status_reading(port, word, duplex, unit), word);
  return a.level >= 2 ? a.headline : std::string();
}

Reading read_status(const Session& session, int port) {
  if (const std::string why = missing_port(session, port); !why.empty()) return failed_reading(why);
  uint32_t word = static_cast<uint32_t>(GetStatus(port));
  bool duplex = has_duplex_unit(model_id(port));
  uint32_t unit = duplex ? static_cast<uint32_t>(GetDunitStatus(port)) : 0;
  Reading reading;
  reading.json = status_reading(port, word, duplex, unit);
  const std::string headline = judge_status(port, reading.json, word).headline;
  reading.json["headline"] = headline;
  reading.text = "status       " + headline + "\n" + "status word  " + status_text(word) + "\n";
  if (duplex) reading.text += "duplex unit  " + status_text(unit) + "\n";
  if (failed_word(word) || (duplex && failed_word(unit))) {
    reading.errors.push_back("port " + std::to_string(port) + ": status query failed");
    reading.status = kExitFailed;
  }
  return reading;
}

void add_status(CLI::App& app, Action* action) {
  reads_port(app.add_subcommand(
                 "status",
                 "Show the port's status as the status page names it (Idle, Busy, Device error "
                 "5017, ...), its status word in hexadecimal with its group bit and member (a "
                 "bit, or for group 0x00200000 the number it stands for), and the duplex unit's "
                 "status on models that have one."),
             action, read_status);
}

} // namespace veskctl
