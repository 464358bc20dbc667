// The tower command: the mini-lab tower's status and values, its settings,
// stop and break, and one diagnostic session.
#include "command_line.h"
#include "readings.h"

#include "transport/commands.h"
#include "veskstat.h"

#include <functional>

namespace veskctl {

namespace {

// Reads and changes the mini-lab tower behind one printer port, and builds the command line words
// that ask for it. add_tower binds the options to one shared TowerOptions and leaves a function in
// the caller's action; the printer is spoken to only when that action runs. get, set, stop, break
// and diag go through with_tower, which refuses a port without a tower, while status gets the same
// check inside read_tower_status. The tables kValues and kSettings feed both the command line and
// the run functions, so the words accepted and the calls made come from the same rows.
constexpr uint32_t kFailureWord = 0x80000000u;

// One instance serves every tower subcommand, so a field's meaning depends on the word given.
// value and second stay text because a back-print text shares value with the numbers; the number
// settings convert them after tower_value has checked them.
struct TowerOptions {
  int port = 0;
  bool json = false;
  std::string name;          // get: the value; set: the setting
  std::string value;         // set: its value (group-ini: FIRST; backprint: the text)
  std::string second;        // set group-ini: SECOND
  bool final_number = false; // set serial: as the final number
  int flag = 0;              // set group-ini: 1 sets bit 16 of FIRST
  int length = -1;           // set backprint: the length sent; -1: the text's
  std::vector<int> motors;   // diag: motor operations, in order
};

// A value the tower reports.
struct TowerValue {
  const char* name;
  int (*read)(int port);
  // read_tower_status does not count -1 from such a value as a failure, because the tower may have
  // answered without a number. run_get still fails on it, with a message that names both causes.
  bool minus1_default; // -1 also when the reply holds no number
};

// The row order is the order of the status report. The names also become the words get accepts,
// but get's help text lists them by hand and has to be changed along with a row.
constexpr TowerValue kValues[] = {
    {"address", GetMiniLabPrinterAdd, false}, {"group", GetMiniLabGroupNo, false},
    {"serial", GetMiniLabSerialNo, false},    {"volt", GetMiniLabPowerVolt, true},
    {"current", GetMiniLabECurrentMax, true}, {"current-p", GetMiniLabECurrentP, true},
    {"current-t", GetMiniLabECurrentT, true}, {"srt-sensor", GetMiniLabSrtSensor, true},
};

// A setting of one number.
struct TowerSetting {
  const char* name;
  const char* help;
  // Returns 1 when the tower took the value; run_set treats anything else as a failure. The
  // options come along for settings that need more than the number, as serial does for --final.
  std::function<int(int port, int value, const TowerOptions& options)> write;
};

// Each name becomes a subcommand of set and is what run_set later searches for. group-ini and
// backprint are handled outside this table, so no row may use those names.
const TowerSetting kSettings[] = {
    {"group", "The group number",
     [](int port, int value, const TowerOptions&) { return SetMiniLabGroupNo(port, value); }},
    {"serial", "The serial number (--final: as the final one)",
     [](int port, int value, const TowerOptions& o) {
       return SetMiniLabSerialNo(port, value, o.final_number ? 1 : 0);
     }},
    {"output", "The output destination",
     [](int port, int value, const TowerOptions&) { return SetMiniLabOutputDest(port, value); }},
    {"address", "The printer address",
     [](int port, int value, const TowerOptions&) { return SetMiniLabPrinterAdd(port, value); }},
    {"volt", "The power voltage",
     [](int port, int value, const TowerOptions&) { return SetMiniLabPowerVolt(port, value); }},
    {"current", "The most current",
     [](int port, int value, const TowerOptions&) { return SetMiniLabECurrentMax(port, value); }},
    {"srt-sensor", "The SRT sensor value",
     [](int port, int value, const TowerOptions&) { return SetMiniLabSrtSensor(port, value); }},
    {"shoot-restart", "The shoot restart",
     [](int port, int value, const TowerOptions&) { return SetMiniLabShootRestart(port, value); }},
};

// Used for the message only: tower_value enforces the limit by accepting at most eight digits,
// whose largest number is this one. A new limit has to change both.
constexpr int kMostValue = 99'999'999;
constexpr size_t kMostBackprint = 83;

// The tower's word as group and detail bits.
std::string word_text(uint32_t word) {
  // Tested before the split, since the failure word would otherwise read as group 0x80000000 with
  // detail 0x0000.
  if (word == kFailureWord) return hex32(word) + "  failure, or a code the tower does not list";
  if (word == 0) return hex32(word) + "  code 0";
  char detail[16];
  std::snprintf(detail, sizeof detail, "0x%04X", word & 0xFFFFu);
  // The group keeps its place in the upper half: a word of 0x00030012 gives group 0x00030000 and
  // detail 0x0012.
  return hex32(word) + "  group " + hex32(word & 0xFFFF0000u) + "  detail " + detail;
}

// A decimal number of 0 to 99,999,999.
CLI::Validator tower_value() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Eight digits at most keep the later std::stoi well inside int. Leading zeros count, so
        // 00000012 passes as 12 while 000000012 is refused, as are signs, blanks and an empty
        // text.
        bool digits = !text.empty() && text.size() <= 8;
        for (char c : text) digits = digits && c >= '0' && c <= '9';
        // An empty string tells CLI11 that the value is accepted; other text becomes the error
        // message.
        return digits ? std::string()
                      : "\"" + text + "\" is not a value from 0 to " + std::to_string(kMostValue);
      },
      "");
}

// Why the port has no tower to command; empty when it has one.
std::string missing_tower(const Session& session, int port) {
  // The port number is checked first, so that has_tower and model_id are asked only about a port
  // that exists.
  if (std::string why = missing_port(session, port); !why.empty()) return why;
  if (has_tower(port)) return "";
  return "port " + std::to_string(port) + " has no tower (model " + std::to_string(model_id(port)) +
         ")";
}

} // namespace

bool has_tower(int port) {
  // Stays in scope through the return, so the question is put with the filter on. A printer that
  // is not refused the status command counts as having a tower.
  FilterOn filter;
  return !refused(port, vesk::kLnminfStatus);
}

Reading read_tower_status(const Session& session, int port) {
  if (const std::string why = missing_tower(session, port); !why.empty())
    return failed_reading(why);
  // The cast makes the comparison with kFailureWord and the bit masks work on unsigned bits,
  // whatever the sign of the returned number.
  const uint32_t word = static_cast<uint32_t>(GetMiniLabTowerStatus(port));
  // The word cannot tell a failed query from a code the table lacks: the
  // values whose failure shows decide.
  int failed = 0;
  Json values = Json::object();
  // Twelve columns leave room for the longest name, srt-sensor with ten characters.
  std::string out = padded("status", 12) + word_text(word) + "\n";
  for (const TowerValue& v : kValues) {
    int value = v.read(port);
    bool none = value == -1;
    // Adds 1 only for a value whose -1 is a sure failure. If serial and volt both give -1, both
    // show as none and null, but failed rises by 1.
    failed += none && !v.minus1_default;
    values[v.name] = none ? Json(nullptr) : Json(value);
    out += padded(v.name, 12) + (none ? std::string("none") : std::to_string(value)) + "\n";
  }
  Json status = {{"word", hex32(word)}};
  // group and detail appear in the JSON only when the word can be split, so a reader must expect
  // them to be absent for 0 and for the failure word.
  if (word != kFailureWord && word != 0) {
    status["group"] = hex32(word & 0xFFFF0000u);
    status["detail"] = hex32(word & 0xFFFFu);
  }
  Reading reading;
  reading.json = {{"port", port}, {"status", status}, {"values", values}};
  reading.text = std::move(out);
  // The reading keeps its text and JSON even when values failed, so the caller can still show what
  // was read. The status word alone does not make the reading fail.
  if (failed > 0) {
    reading.errors.push_back("port " + std::to_string(port) + ": " + std::to_string(failed) +
                             " tower values could not be read");
    reading.status = kExitFailed;
  }
  return reading;
}

namespace {

int run_status(Session& session, const TowerOptions& options) {
  return print_reading(session, read_tower_status(session, options.port), options.json);
}

int run_get(Session& session, const TowerOptions& options) {
  const int port = options.port;
  // The status word is no row of kValues, because its failure value is kFailureWord and not -1. A
  // word of 0 counts as a successful read here.
  if (options.name == "status") {
    const uint32_t word = static_cast<uint32_t>(GetMiniLabTowerStatus(port));
    if (word == kFailureWord)
      return fail(session, "port " + std::to_string(port) +
                               ": no status (no answer, or a code the tower does not list)");
    put_done(session.out, options.json, word_text(word) + "\n",
             {{"port", port}, {"name", "status"}, {"value", hex32(word)}});
    return kExitOk;
  }
  for (const TowerValue& v : kValues) {
    if (options.name != v.name) continue;
    int value = v.read(port);
    // Asking for one value makes -1 a failure even where the status report would merely show none.
    if (value == -1)
      return fail(session, std::string("port ") + std::to_string(port) + ": no " + v.name +
                               (v.minus1_default ? " (no answer, or no number in it)" : ""));
    put_done(session.out, options.json, std::to_string(value) + "\n",
             {{"port", port}, {"name", v.name}, {"value", value}});
    return kExitOk;
  }
  return kExitUsage; // the command line took only the names above
}

// The values are as the command line checked them.
int run_set(Session& session, const TowerOptions& options) {
  const int port = options.port;
  // Stays 0 if no branch or table row sets it, so a name without a matching row ends as a failure
  // and not as a false success.
  int result = 0;
  if (options.name == "backprint") {
    const std::string& text = options.value;
    // An explicit length of 0 is sent as 0; only the default of -1 falls back to the text's size,
    // which the command line holds to kMostBackprint.
    int length = options.length >= 0 ? options.length : static_cast<int>(text.size());
    result = SetMiniLabBackprintData(port, text.c_str(), length);
  } else if (options.name == "group-ini") {
    // std::stoi cannot throw here, because tower_value let through only one to eight digits for
    // both numbers. Another way of filling these fields would need the same check.
    result = SetMiniLabGroupNoIni(port, std::stoi(options.value), std::stoi(options.second),
                                  options.flag);
  } else {
    for (const TowerSetting& s : kSettings)
      if (options.name == s.name) result = s.write(port, std::stoi(options.value), options);
  }
  if (result != 1)
    return fail(session, "port " + std::to_string(port) + ": the tower did not take the " +
                             options.name + " setting");
  Json done = {{"port", port}, {"setting", options.name}};
  // A back-print text is reported as text, since std::stoi would throw on one that does not start
  // with a number.
  if (options.name == "backprint")
    done["text"] = json_text(options.value);
  else
    done["value"] = std::stoi(options.value);
  if (options.name == "group-ini") done["second"] = std::stoi(options.second);
  done["result"] = "set";
  put_done(session.out, options.json, "set " + options.name + "\n", done);
  return kExitOk;
}

int run_stop(Session& session, const TowerOptions& options) {
  const int port = options.port;
  // The status in either message is asked for after StopPrint has returned, so it shows the state
  // the printer was left in and not the one before the stop.
  if (StopPrint(port) != 1)
    return fail(session, "port " + std::to_string(port) +
                             ": the printer is not idle after the stop (status " +
                             hex32(static_cast<uint32_t>(GetStatus(port))) + ")");
  put_done(session.out, options.json, "stopped; the printer is idle\n",
           {{"port", port},
            {"action", "stop"},
            {"status", hex32(static_cast<uint32_t>(GetStatus(port)))}});
  return kExitOk;
}

int run_break(Session& session, const TowerOptions& options) {
  const int port = options.port;
  // Works as run_stop does: 1 is the only success, and the status is read afresh for the message.
  if (SetMiniLabBreakPrint(port) != 1)
    return fail(session, "port " + std::to_string(port) +
                             ": the printer is not idle after the break (status " +
                             hex32(static_cast<uint32_t>(GetStatus(port))) + ")");
  put_done(session.out, options.json, "broken off; the printer is idle\n",
           {{"port", port},
            {"action", "break"},
            {"status", hex32(static_cast<uint32_t>(GetStatus(port)))}});
  return kExitOk;
}

// One diagnostic session: into diagnostic mode, the motor operations in
// order, both status texts, and out again whatever happened.
int run_diagnostics(Session& session, const TowerOptions& options) {
  const int port = options.port;
  if (SetMiniLabStartDiagMode(port) != 1)
    return fail(session,
                "port " + std::to_string(port) + ": the tower did not enter diagnostic mode");
  // From here on failures are counted and nothing returns early, because the tower is now in
  // diagnostic mode and must reach SetMiniLabEndDiagMode below. A new step has to follow the same
  // pattern.
  int failures = 0;
  // Each comparison adds 0 or 1, and a failed motor does not stop the next. With codes 3, 4, 4 and
  // only the second failing, all three are sent and failures is 1.
  for (int code : options.motors) failures += SetMiniLabMotorOp(port, code) != 1;
  // Zero-filled, so a read that fails without writing leaves an empty text that can still be
  // printed.
  std::vector<char> sensors(4097, 0), motors(4097, 0);
  // The two text reads signal failure with a negative number, unlike the commands around them,
  // which return 1 on success.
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
    out += "sensors " + printable(sensors.data()) + "\n";
    out += "motors  " + printable(motors.data()) + "\n";
    put(session.out, out);
  }
  // Comes after the report, so the texts that were read are shown even when the exit status says
  // failure.
  return failures ? fail(session, "port " + std::to_string(port) + ": " + std::to_string(failures) +
                                      " diagnostic commands failed")
                  : kExitOk;
}

// Every action but status (a reading, which says so itself) once the port is
// known to have a tower.
template <int (*run)(Session&, const TowerOptions&)>
int with_tower(Session& session, const TowerOptions& options) {
  // Checked when the action runs, not while parsing, because the number of ports is known only
  // once open_world has set session.ports.
  if (const std::string why = missing_tower(session, options.port); !why.empty())
    return fail(session, why);
  // run is a template argument, so each use, such as with_tower<run_get>, is a plain function with
  // the same signature as run_status and can be handed to runs in the same way.
  return run(session, options);
}

} // namespace

void add_tower(CLI::App& app, Action* action) {
  // Shared ownership keeps the fields alive after add_tower returns: CLI11 writes into them while
  // parsing, and the stored actions read them later. The reference o only shortens the bindings.
  auto options = std::make_shared<TowerOptions>();
  TowerOptions& o = *options;
  CLI::App* tower = app.add_subcommand(
      "tower", "The mini-lab tower of the port's printer (models 7 to 10): its status and "
               "values, its settings, stop and break, and a diagnostic run.");
  // Exactly one subcommand is accepted, which is why get and the settings can share the fields of
  // one TowerOptions.
  tower->require_subcommand(1);
  port_option(tower, &o.port);
  json_option(tower, &o.json);

  runs(tower->add_subcommand("status", "Show the tower's status word and every value."), action,
       options, run_status);

  CLI::App* get = tower->add_subcommand("get", "Show one value.");
  // Built from kValues plus status, so the check admits just the names run_get can find.
  std::vector<std::string> names = {"status"};
  for (const TowerValue& v : kValues) names.push_back(v.name);
  get->add_option("NAME", o.name,
                  "status, address, group, serial, volt, current, current-p, current-t or "
                  "srt-sensor")
      ->required()
      ->check(one_of("a tower value", names));
  runs(get, action, options, with_tower<run_get>);

  CLI::App* set = tower->add_subcommand("set", "Change a setting.");
  set->require_subcommand(1);
  // Each setting's word names it for run_set.
  auto setting = [action, options](CLI::App* one) {
    // The word is copied into the callback, which CLI11 calls only for the setting given. It fills
    // options->name before the action runs; get instead binds that field to its own argument.
    one->callback([action, options, name = one->get_name()] {
      options->name = name;
      *action = [options](Session& session) { return with_tower<run_set>(session, *options); };
    });
  };
  // Every row binds its VALUE to the same o.value. That works because set takes exactly one
  // setting per command line.
  for (const TowerSetting& s : kSettings) {
    CLI::App* one = set->add_subcommand(s.name, s.help);
    one->add_option("VALUE", o.value, "0 to 99999999")
        ->type_name("")
        ->required()
        ->check(tower_value());
    // Compared as std::string, since == on two char pointers would compare addresses and not
    // letters.
    if (std::string(s.name) == "serial")
      one->add_flag("--final", o.final_number, "As the final serial number");
    setting(one);
  }
  CLI::App* group_ini = set->add_subcommand("group-ini", "The group numbers FIRST and SECOND");
  group_ini->add_option("FIRST", o.value, "0 to 99999999")
      ->type_name("")
      ->required()
      ->check(tower_value());
  group_ini->add_option("SECOND", o.second, "0 to 99999999")
      ->type_name("")
      ->required()
      ->check(tower_value());
  group_ini->add_option("--flag", o.flag, "1 sets bit 16 of FIRST (default 0)")
      ->type_name("F")
      ->check(whole_number(true, "a flag number"));
  setting(group_ini);
  CLI::App* backprint = set->add_subcommand("backprint", "The back-print TEXT");
  backprint
      ->add_option("TEXT", o.value, "At most " + std::to_string(kMostBackprint) + " characters")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            // Counts bytes: 83 pass and 84 are refused, and a character encoded in several bytes
            // uses up several of them.
            return text.size() <= kMostBackprint
                       ? std::string()
                       : "a back-print text has at most " + std::to_string(kMostBackprint) +
                             " characters";
          },
          ""));
  backprint
      ->add_option("--length", o.length,
                   "The length sent with the text, 0 to 82 (default: the "
                   "text's)")
      ->type_name("N")
      ->check(number_in("a back-print length", 0, 82));
  setting(backprint);

  runs(tower->add_subcommand("stop", "Stop printing and wait while the printer is busy."), action,
       options, with_tower<run_stop>);
  runs(tower->add_subcommand("break", "Break off printing and wait while the printer is busy."),
       action, options, with_tower<run_break>);
  CLI::App* diag = tower->add_subcommand(
      "diag", "Diagnostic mode for one run: the --motor operations, then the sensor and motor "
              "status texts.");
  // Codes collect in the order given, repeats included, and each one is checked: --motor 4 --motor
  // 1 --motor 4 leaves 4, 1, 4 for run_diagnostics.
  diag->add_option("--motor", o.motors,
                   "Move a part first, by code: 1 SHMOTA, 2 SHMOTB, 3 BPMOT, 4 BELT, 5 FAN_A, "
                   "6 FAN_B, 7 SOL (may be given more than once)")
      ->type_name("CODE")
      ->check(number_in("a motor code", 1, 7));
  runs(diag, action, options, with_tower<run_diagnostics>);
}

} // namespace veskctl
