// The tower command: the mini-lab tower's status and values, its settings,
// stop and break, and one diagnostic session.
#include "json.h"
#include "tool.h"

#include "transport/commands.h"
#include "veskstat.h"

#include <cstring>
#include <functional>

namespace veskctl {

namespace {

constexpr uint32_t kFailureWord = 0x80000000u;

// A value the tower reports.
struct TowerValue {
  const char* name;
  int (*read)(int port);
  bool minus1_default; // -1 also when the reply holds no number
};

constexpr TowerValue kValues[] = {
    {"address", GetMiniLabPrinterAdd, false}, {"group", GetMiniLabGroupNo, false},
    {"serial", GetMiniLabSerialNo, false},    {"volt", GetMiniLabPowerVolt, true},
    {"current", GetMiniLabECurrentMax, true}, {"current-p", GetMiniLabECurrentP, true},
    {"current-t", GetMiniLabECurrentT, true}, {"srt-sensor", GetMiniLabSrtSensor, true},
};

// A setting of one number.
struct TowerSetting {
  const char* name;
  std::function<int(int port, int value, const TowerOptions& options)> write;
};

const TowerSetting kSettings[] = {
    {"group",
     [](int port, int value, const TowerOptions&) { return SetMiniLabGroupNo(port, value); }},
    {"serial",
     [](int port, int value, const TowerOptions& o) {
       return SetMiniLabSerialNo(port, value, o.final_number ? 1 : 0);
     }},
    {"output",
     [](int port, int value, const TowerOptions&) { return SetMiniLabOutputDest(port, value); }},
    {"address",
     [](int port, int value, const TowerOptions&) { return SetMiniLabPrinterAdd(port, value); }},
    {"volt",
     [](int port, int value, const TowerOptions&) { return SetMiniLabPowerVolt(port, value); }},
    {"current",
     [](int port, int value, const TowerOptions&) { return SetMiniLabECurrentMax(port, value); }},
    {"srt-sensor",
     [](int port, int value, const TowerOptions&) { return SetMiniLabSrtSensor(port, value); }},
    {"shoot-restart",
     [](int port, int value, const TowerOptions&) { return SetMiniLabShootRestart(port, value); }},
};

constexpr int kMostValue = 99'999'999;
constexpr size_t kMostBackprint = 83;

std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// The tower's word as group and detail bits.
std::string word_text(uint32_t word) {
  if (word == kFailureWord) return hex32(word) + "  failure, or a code the tower does not list";
  if (word == 0) return hex32(word) + "  code 0";
  char detail[16];
  std::snprintf(detail, sizeof detail, "0x%04X", word & 0xFFFFu);
  return hex32(word) + "  group " + hex32(word & 0xFFFF0000u) + "  detail " + detail;
}

// A decimal number of 0 to 99,999,999; false with a message otherwise.
bool parse_value(const std::string& text, int* value, std::string* error) {
  bool digits = !text.empty() && text.size() <= 8;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    *error = "\"" + text + "\" is not a value from 0 to " + std::to_string(kMostValue);
    return false;
  }
  *value = std::stoi(text);
  return true;
}

bool has_tower(int port) {
  FilterOn filter;
  return !refused(port, vesk::kLnminfStatus);
}

int run_status(Session& session, const TowerOptions& options) {
  const int port = options.port;
  const uint32_t word = static_cast<uint32_t>(GetMiniLabTowerStatus(port));
  // The word cannot tell a failed query from a code the table lacks: the
  // values whose failure shows decide.
  int failed = 0;
  Json values = Json::object();
  std::string out = padded("status", 12) + word_text(word) + "\n";
  for (const TowerValue& v : kValues) {
    int value = v.read(port);
    bool none = value == -1;
    failed += none && !v.minus1_default;
    values[v.name] = none ? Json(nullptr) : Json(value);
    out += padded(v.name, 12) + (none ? std::string("none") : std::to_string(value)) + "\n";
  }
  if (options.json) {
    Json status = {{"word", hex32(word)}};
    if (word != kFailureWord && word != 0) {
      status["group"] = hex32(word & 0xFFFF0000u);
      status["detail"] = hex32(word & 0xFFFFu);
    }
    put_json(session.out, {{"port", port}, {"status", status}, {"values", values}});
  } else {
    put(session.out, out);
  }
  if (failed == 0) return kExitOk;
  return fail(session, "port " + std::to_string(port) + ": " + std::to_string(failed) +
                           " tower values could not be read");
}

int run_get(Session& session, const TowerOptions& options) {
  const int port = options.port;
  if (options.name == "status") {
    const uint32_t word = static_cast<uint32_t>(GetMiniLabTowerStatus(port));
    if (word == kFailureWord)
      return fail(session, "port " + std::to_string(port) +
                               ": no status (no answer, or a code the tower does not list)");
    put(session.out, word_text(word) + "\n");
    return kExitOk;
  }
  for (const TowerValue& v : kValues) {
    if (options.name != v.name) continue;
    int value = v.read(port);
    if (value == -1)
      return fail(session, std::string("port ") + std::to_string(port) + ": no " + v.name +
                               (v.minus1_default ? " (no answer, or no number in it)" : ""));
    put(session.out, std::to_string(value) + "\n");
    return kExitOk;
  }
  std::fprintf(session.err,
               "veskctl: unknown tower value \"%s\"; the values are status, address, group, "
               "serial, volt, current, current-p, current-t and srt-sensor\n",
               options.name.c_str());
  return kExitUsage;
}

int run_set(Session& session, const TowerOptions& options) {
  const int port = options.port;
  const std::vector<std::string>& values = options.values;
  std::string error;
  auto usage = [&](const std::string& message) {
    std::fprintf(session.err, "veskctl: %s\n", message.c_str());
    return kExitUsage;
  };
  int result = 0;
  if (options.name == "backprint") {
    if (values.size() != 1) return usage("tower set backprint takes one TEXT");
    const std::string& text = values[0];
    if (text.size() > kMostBackprint || std::memchr(text.data(), 0, text.size()))
      return usage("a back-print text has at most 83 characters");
    int length = options.length >= 0 ? options.length : static_cast<int>(text.size());
    result = SetMiniLabBackprintData(port, text.c_str(), length);
  } else if (options.name == "group-ini") {
    int first = 0, second = 0;
    if (values.size() != 2) return usage("tower set group-ini takes FIRST and SECOND");
    if (!parse_value(values[0], &first, &error) || !parse_value(values[1], &second, &error))
      return usage(error);
    result = SetMiniLabGroupNoIni(port, first, second, options.flag);
  } else {
    const TowerSetting* setting = nullptr;
    for (const TowerSetting& s : kSettings)
      if (options.name == s.name) setting = &s;
    if (!setting) return usage("unknown tower setting \"" + options.name + "\"");
    int value = 0;
    if (values.size() != 1) return usage("tower set " + options.name + " takes one VALUE");
    if (!parse_value(values[0], &value, &error)) return usage(error);
    result = setting->write(port, value, options);
  }
  if (result != 1)
    return fail(session, "port " + std::to_string(port) + ": the tower did not take the " +
                             options.name + " setting");
  put(session.out, "set " + options.name + "\n");
  return kExitOk;
}

int run_stop(Session& session, const TowerOptions& options, bool break_off) {
  const int port = options.port;
  int result = break_off ? SetMiniLabBreakPrint(port) : StopPrint(port);
  if (result != 1)
    return fail(session, "port " + std::to_string(port) + ": the printer is not idle after the " +
                             (break_off ? "break" : "stop") + " (status " +
                             hex32(static_cast<uint32_t>(GetStatus(port))) + ")");
  put(session.out, std::string(break_off ? "broken off" : "stopped") + "; the printer is idle\n");
  return kExitOk;
}

// One diagnostic session: into diagnostic mode, the motor operations in
// order, both status texts, and out again whatever happened.
int run_diagnostics(Session& session, const TowerOptions& options) {
  const int port = options.port;
  for (int code : options.motors)
    if (code < 1 || code > 7) {
      std::fprintf(session.err, "veskctl: motor code %d is not 1 to 7\n", code);
      return kExitUsage;
    }
  if (SetMiniLabStartDiagMode(port) != 1)
    return fail(session,
                "port " + std::to_string(port) + ": the tower did not enter diagnostic mode");
  int failures = 0;
  for (int code : options.motors) failures += SetMiniLabMotorOp(port, code) != 1;
  std::vector<char> sensors(4097, 0), motors(4097, 0);
  failures += GetMiniLabSensorInfo(port, sensors.data()) < 0;
  failures += GetMiniLabMotorStatus(port, motors.data()) < 0;
  failures += SetMiniLabEndDiagMode(port) != 1;
  if (options.json) {
    put_json(session.out, {{"port", port},
                           {"motors_moved", options.motors},
                           {"sensor_status", json_text(sensors.data())},
                           {"motor_status", json_text(motors.data())}});
  } else {
    std::string out;
    for (int code : options.motors) out += "moved   " + std::to_string(code) + "\n";
    out += "sensors " + escaped(sensors.data()) + "\n";
    out += "motors  " + escaped(motors.data()) + "\n";
    put(session.out, out);
  }
  return failures ? fail(session, "port " + std::to_string(port) + ": " + std::to_string(failures) +
                                      " diagnostic commands failed")
                  : kExitOk;
}

} // namespace

int run_tower(Session& session, const TowerOptions& options) {
  if (!check_port(session, options.port)) return kExitFailed;
  if (!has_tower(options.port))
    return fail(session, "port " + std::to_string(options.port) + " has no tower (model " +
                             std::to_string(model_id(options.port)) + ")");
  if (options.action == "status") return run_status(session, options);
  if (options.action == "get") return run_get(session, options);
  if (options.action == "set") return run_set(session, options);
  if (options.action == "stop") return run_stop(session, options, false);
  if (options.action == "break") return run_stop(session, options, true);
  if (options.action == "diag") return run_diagnostics(session, options);
  return kExitUsage;
}

} // namespace veskctl
