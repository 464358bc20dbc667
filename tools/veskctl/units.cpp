// The cutter and settings commands: the finishing units and paper path of
// a printer set up and read back, and its maintenance settings read and
// changed. Values are checked against the printer's ranges first, so a
// wrong one is a usage error that names the range.
#include "json.h"
#include "tool.h"

#include "transport/commands.h"
#include "veskstat.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

namespace veskctl {

namespace {

using vesk::Command;

// --- values ---------------------------------------------------------------

// A whole number in decimal (or hexadecimal after 0x) within lo..hi, or 0
// when `zero` allows it.
struct Range {
  const char* what;
  long long lo, hi;
  bool zero = false;
};

std::string range_text(const Range& r) {
  const char* between = r.hi == r.lo + 1 ? " or " : " to ";
  std::string text = std::to_string(r.lo) + between + std::to_string(r.hi);
  return r.zero ? "0 or " + text : text;
}

bool parse_value(const std::string& word, const Range& r, long long* value, std::string* error) {
  // Decimal, leading zeros and all; hexadecimal only after 0x.
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(word.c_str(), &end, hex ? 16 : 10);
  bool number = !word.empty() && *end == 0 && errno == 0;
  if (number && ((r.zero && v == 0) || (v >= r.lo && v <= r.hi))) {
    *value = v;
    return true;
  }
  *error = "\"" + word + "\" is not " + r.what + " (" + range_text(r) + ")";
  return false;
}

// The words as numbers of their ranges, one range each (the last repeating).
bool parse_values(const std::vector<std::string>& words, const std::vector<Range>& ranges,
                  std::vector<int>* values, std::string* error) {
  if (ranges.empty() && !words.empty()) {
    *error = "no values are taken";
    return false;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    long long v = 0;
    if (!parse_value(words[i], ranges[std::min(i, ranges.size() - 1)], &v, error)) return false;
    values->push_back(static_cast<int>(v));
  }
  return true;
}

int usage(const Session& session, const std::string& message) {
  put(session.err, "veskctl: " + message + "\n");
  return kExitUsage;
}

// The port's printer takes the command (asked with the filter on), or a
// message saying why not.
bool takes(const Session& session, int port, Command command, const std::string& what) {
  bool refused_here;
  {
    FilterOn filter;
    refused_here = refused(port, command);
  }
  if (!refused_here) return true;
  const int needed = firmware_needed(port, command);
  std::string why = "port " + std::to_string(port) + ": model " + std::to_string(model_id(port)) +
                    " does not take " + what;
  if (needed > 1) {
    char version[16];
    std::snprintf(version, sizeof version, "%02d.%02d", needed / 100, needed % 100);
    why += " before firmware " + std::string(version);
  }
  fail(session, why);
  return false;
}

// One setting sent: "<what>: sent", or the reason it was not.
int sent(const Session& session, int port, const std::string& what, int result) {
  if (result != 1) return fail(session, "port " + std::to_string(port) + ": " + what + " not sent");
  put(session.out, what + ": sent\n");
  return kExitOk;
}

// --- readings ---------------------------------------------------------------

enum class Shown { Number, Hex, Text };

struct Reading {
  const char* name; // the text form's label, and what settings get takes
  const char* key;  // JSON
  Command command;
  Shown shown;
  // The value, or false when the read failed; texts go to `text`.
  std::function<bool(int port, long long* value, std::string* text)> read;
};

// A number read whose failure value is -1.
Reading number(const char* name, const char* key, Command command, int (*get)(int)) {
  return {name, key, command, Shown::Number, [get](int port, long long* value, std::string*) {
            *value = get(port);
            return *value != -1;
          }};
}

Reading text_of(const char* name, const char* key, Command command, int (*get)(int, char*)) {
  return {name, key, command, Shown::Text, [get](int port, long long*, std::string* text) {
            std::vector<char> buffer(4097, 0);
            if (get(port, buffer.data()) < 0) return false;
            *text = buffer.data();
            return true;
          }};
}

std::string hex_value(long long value) {
  return hex32(static_cast<uint32_t>(value));
}

// Every reading, unsupported (the filter refuses it for this printer) told
// apart from failed; as aligned text or one JSON object.
int show(const Session& session, int port, bool json, const char* what,
         const std::vector<Reading>& readings) {
  Json values = Json::object(), unsupported = Json::array(), failures = Json::array();
  std::string out;
  for (const Reading& r : readings) {
    bool refused_here;
    {
      FilterOn filter;
      refused_here = refused(port, r.command);
    }
    long long value = 0;
    std::string text;
    bool read = !refused_here && r.read(port, &value, &text);
    std::string shown = refused_here ? "unsupported" : "failed";
    if (refused_here) {
      unsupported.push_back(r.key);
      values[r.key] = nullptr;
    } else if (!read) {
      failures.push_back(r.key);
      values[r.key] = nullptr;
    } else if (r.shown == Shown::Text) {
      shown = escaped(text);
      values[r.key] = json_text(text);
    } else if (r.shown == Shown::Hex) {
      shown = hex_value(value);
      values[r.key] = shown;
    } else {
      shown = std::to_string(value);
      values[r.key] = value;
    }
    std::string label = r.name;
    out += label + std::string(label.size() < 22 ? 22 - label.size() : 1, ' ') + shown + "\n";
  }
  const size_t failed = failures.size();
  if (json)
    put_json(session.out, {{"port", port},
                           {what, std::move(values)},
                           {"unsupported", std::move(unsupported)},
                           {"failed", std::move(failures)}});
  else
    put(session.out, out);
  if (failed == 0) return kExitOk;
  return fail(session, "port " + std::to_string(port) + ": " + std::to_string(failed) + " of " +
                           std::to_string(readings.size()) + " readings failed");
}

// The cut mode's three values as one reading: "first second third".
Reading cut_mode_reading() {
  return {"cut mode", "cut_mode", vesk::kInfoCutMode, Shown::Text,
          [](int port, long long*, std::string* text) {
            int first = 0, second = 0, third = 0;
            if (GetCutControlStatus(port, &first, &second, &third) != 1) return false;
            *text =
                std::to_string(first) + " " + std::to_string(second) + " " + std::to_string(third);
            return true;
          }};
}

const std::vector<Reading>& cutter_readings() {
  static const std::vector<Reading> readings = {
      cut_mode_reading(),
      number("creaser unit", "creaser_unit", vesk::kMntRdCreaserModeSet, GetCreaserUnitDisable),
      number("slitter unit", "slitter_unit", vesk::kMntRdSlitterModeSet, GetSlitterUnitDisable),
      text_of("duplex cut paper", "duplex_cut_paper", vesk::kInfoUnitCutPaper, GetCutPaper),
      text_of("duplex firmware", "duplex_firmware", vesk::kInfoUnitFver, GetVersionDuplex),
  };
  return readings;
}

const std::vector<Reading>& setting_readings() {
  static const std::vector<Reading> readings = {
      number("standby-time", "standby_time", vesk::kMntRdStandbyTime, GetStandbyTime),
      number("end-keep-mode", "end_keep_mode", vesk::kMntRdEndKeepMode, GetEndKeepMode),
      number("usb-serial", "usb_serial", vesk::kMntRdUsbIseriSet, GetUSBSerialEnable),
      number("ribbon-change-mode", "ribbon_change_mode", vesk::kMntRdRibbonChgMode,
             GetRibbonChangeAfterMode),
      // -1 also stands for an answer the library does not list.
      {"panorama-printable", "panorama_printable", vesk::kInfoPanoramaPrint, Shown::Hex,
       [](int port, long long* value, std::string*) {
         *value = GetPanoramaPrintable(port);
         return *value != -1;
       }},
      number("remaining-media", "remaining_media", vesk::kInfoRqty, GetMediaCounterH),
      number("media-count-offset", "media_count_offset", vesk::kInfoMediaOffset,
             GetMediaCountOffset),
      {"extension-status", "extension_status", vesk::kInfoExtensionStatus, Shown::Hex,
       [](int port, long long* value, std::string*) {
         *value = static_cast<uint32_t>(GetExtensionStatus(port));
         return *value != 0x80000000u;
       }},
      text_of("media-extension-code", "media_extension_code", vesk::kInfoMediaExtCode,
              GetMediaExtensionCode),
      text_of("supported-media", "supported_media", vesk::kMntRdSupportedMedia,
              GetSupportedMediaInfo),
  };
  return readings;
}

// --- settings ----------------------------------------------------------------

constexpr Range kMode = {"a mode", 0, 1};
constexpr Range kCut = {"a cut position", 20, 999, true};
constexpr Range kCutEnd = {"an end value", 12, 22, true};

// One change: its name, its values' ranges, the command the filter decides
// on, and the call with the parsed values.
struct Change {
  const char* name;
  const char* values; // for --help and messages
  std::vector<Range> ranges;
  size_t least, most; // how many values
  Command command;
  std::function<int(int port, const std::vector<int>& v)> send;
};

const std::vector<Change>& cutter_changes() {
  static const std::vector<Change> changes = {
      {"mode",
       "FIRST SECOND THIRD",
       {{"a first value", 0, 99999}, {"a second value", 0, 999}, {"a third value", 0, 9999}},
       3,
       3,
       vesk::kCntrlCutMode,
       [](int port, const std::vector<int>& v) { return SetCutControl(port, v[0], v[1], v[2]); }},
      {"feed",
       "FIRST SECOND THIRD",
       {{"a first value", 0, 999}, {"a second value", 0, 999}, {"a third value", 0, 9}},
       3,
       3,
       vesk::kCntrlPaperFeed,
       [](int port, const std::vector<int>& v) { return SetPaperFeed(port, v[0], v[1], v[2]); }},
      {"halfcut",
       "POS1 POS2",
       {{"a half-cut position", -12, 9987}},
       2,
       2,
       vesk::kCntrlHalfcutPosAdj,
       [](int port, const std::vector<int>& v) { return SetHalfcutPrintPos(port, v[0], v[1]); }},
      {"crease",
       "SECOND THIRD [POSITION...]",
       {{"a second value", 0, 99},
        {"a third value", 10, 100},
        {"a crease position", 100, 2948, true}},
       2,
       101,
       vesk::kCntrlCreaseLine,
       [](int port, const std::vector<int>& v) {
         std::vector<unsigned short> positions(v.begin() + 2, v.end());
         return SetCreaseLine(port, static_cast<unsigned short>(positions.size()),
                              static_cast<unsigned short>(v[0]), static_cast<unsigned short>(v[1]),
                              positions.data());
       }},
      {"slitter",
       "VALUE",
       {{"a slitter shift", 0, 9999}},
       1,
       1,
       vesk::kCntrlSlitterShiftVl,
       [](int port, const std::vector<int>& v) {
         return SetSlitterCtrl(port, static_cast<unsigned short>(v[0]));
       }},
      {"creaser-unit",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtCreaserModeSet,
       [](int port, const std::vector<int>& v) { return SetCreaserUnitDisable(port, v[0]); }},
      {"slitter-unit",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtSlitterModeSet,
       [](int port, const std::vector<int>& v) { return SetSlitterUnitDisable(port, v[0]); }},
      {"cut-paper",
       "VALUE",
       {{"a cut-paper value", 0, 99999999}},
       1,
       1,
       vesk::kMntWtUnitCutPaper,
       [](int port, const std::vector<int>& v) { return SetCutPaper(port, v[0]); }},
      {"breakpoint",
       "WORD",
       {{"a status word", 0, 0xFFFFFFFFll}},
       1,
       1,
       vesk::kMntWtDuplexBpEcode,
       [](int port, const std::vector<int>& v) { return SetDuplexBreakPoint(port, v[0]); }},
  };
  return changes;
}

const std::vector<Change>& setting_changes() {
  static const std::vector<Change> changes = {
      {"standby-time",
       "VALUE",
       {{"a standby time", 0, 99}},
       1,
       1,
       vesk::kMntWtStandbyTime,
       [](int port, const std::vector<int>& v) {
         return SetStandbyTime(port, static_cast<unsigned>(v[0]));
       }},
      {"end-keep-mode",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtEndKeepMode,
       [](int port, const std::vector<int>& v) { return SetEndKeepMode(port, v[0]); }},
      {"usb-serial",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtUsbIseriSet,
       [](int port, const std::vector<int>& v) { return SetUSBSerialEnable(port, v[0]); }},
      {"band-unevenness",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kCntrlAntiUnevenness,
       [](int port, const std::vector<int>& v) { return SetPreventBandUnevenness(port, v[0]); }},
      {"ribbon-change-mode",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtRibbonChgMode,
       [](int port, const std::vector<int>& v) { return SetRibbonChangeAfterMode(port, v[0]); }},
      {"continuous-panorama",
       "FIRST SECOND",
       {{"a panorama value", 0, 9999}},
       2,
       2,
       vesk::kCntrlContPanorama,
       [](int port, const std::vector<int>& v) {
         return SetContPanorama(port, static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]));
       }},
      {"print-speed",
       "SPEED",
       {{"a print speed (0 the printer's default)", 0, 3}},
       1,
       1,
       vesk::kCntrlPrintspeed,
       [](int port, const std::vector<int>& v) { return SetPrintSpeed(port, v[0]); }},
      {"decurl",
       "VALUE",
       {{"a decurl value", 0, 99}},
       1,
       1,
       vesk::kCntrlDecurl,
       [](int port, const std::vector<int>& v) {
         return SetDecurlCtrl(port, static_cast<unsigned short>(v[0]));
       }},
      {"restart",
       "",
       {},
       0,
       0,
       vesk::kCntrlRestart,
       [](int port, const std::vector<int>&) { return SetPrinterRestart(port); }},
  };
  return changes;
}

std::string change_names(const std::vector<Change>& changes) {
  std::string names;
  for (const Change& c : changes) names += (names.empty() ? "" : ", ") + std::string(c.name);
  return names;
}

std::string reading_names() {
  std::string names;
  for (const Reading& r : setting_readings())
    names += (names.empty() ? "" : ", ") + std::string(r.name);
  return names;
}

// The settings set takes: the numeric ones and the clock.
std::string settable_names() {
  return change_names(setting_changes()) + ", clock";
}

int run_change(Session& session, int port, const std::vector<Change>& changes,
               const std::string& name, const std::vector<std::string>& words) {
  const Change* change = nullptr;
  for (const Change& c : changes)
    if (name == c.name) change = &c;
  if (!change)
    return usage(session, "unknown setting \"" + name + "\"; set takes " + settable_names());
  if (words.size() < change->least || words.size() > change->most)
    return usage(session, name + " takes " + (change->values[0] ? change->values : "no values"));
  std::vector<int> values;
  std::string error;
  if (!parse_values(words, change->ranges, &values, &error)) return usage(session, error);
  if (!check_port(session, port)) return kExitFailed;
  if (!takes(session, port, change->command, name)) return kExitFailed;
  return sent(session, port, name, change->send(port, values));
}

// --- cutter full ----------------------------------------------------------------

int run_full_cutter(Session& session, const CutterOptions& options) {
  const std::vector<std::string>& words = options.values;
  const bool extended = options.end >= 0;
  if (!extended && words.size() != 4)
    return usage(session, "full takes four cut positions (or one to six with --end)");
  if (extended && (words.empty() || words.size() > 6))
    return usage(session, "full --end takes one to six cut positions");
  std::vector<int> cuts;
  std::string error;
  if (!parse_values(words, {kCut}, &cuts, &error)) return usage(session, error);
  long long end = 0;
  if (extended && !parse_value(std::to_string(options.end), kCutEnd, &end, &error))
    return usage(session, error);
  if (!check_port(session, options.port)) return kExitFailed;
  const Command command = extended ? vesk::kFullCutterSetEx : vesk::kFullCutterSet;
  if (!takes(session, options.port, command, "the full cutter")) return kExitFailed;
  cuts.resize(6, 0);
  const int result = extended
                         ? SetFullCutterSetUpEX(options.port, static_cast<int>(words.size()),
                                                static_cast<int>(end), cuts[0], cuts[1], cuts[2],
                                                cuts[3], cuts[4], cuts[5])
                         : SetFullCutterSetUp(options.port, cuts[0], cuts[1], cuts[2], cuts[3]);
  if (result != 1 && extended && words.size() > 4)
    return fail(session, "port " + std::to_string(options.port) +
                             ": full cutter not sent (this printer takes four positions; a fifth "
                             "or sixth must be 0)");
  return sent(session, options.port, "full cutter", result);
}

int run_design(Session& session, const CutterOptions& options) {
  if (options.values.size() != 1 || options.values[0].size() != 1)
    return usage(session, "design takes one selector character");
  if (!check_port(session, options.port)) return kExitFailed;
  if (!takes(session, options.port, vesk::kInfoMediaHalfcut, "half-cut design")) return kExitFailed;
  const int value = GetHalfcutDesignInfo(options.port, options.values[0][0]);
  if (value == -1) return fail(session, "port " + std::to_string(options.port) + ": no reply");
  if (options.json)
    put_json(session.out,
             {{"port", options.port}, {"selector", options.values[0]}, {"design", value}});
  else
    put(session.out, "half-cut design " + options.values[0] + ": " + std::to_string(value) + "\n");
  return kExitOk;
}

} // namespace

int run_cutter(Session& session, const CutterOptions& options) {
  if (options.action == "show") {
    if (!options.values.empty()) return usage(session, "show takes no values");
    if (!check_port(session, options.port)) return kExitFailed;
    return show(session, options.port, options.json, "cutter", cutter_readings());
  }
  if (options.action == "full") return run_full_cutter(session, options);
  if (options.action == "design") return run_design(session, options);
  return run_change(session, options.port, cutter_changes(), options.action, options.values);
}

int run_settings(Session& session, const SettingsOptions& options) {
  if (options.action == "set") {
    if (options.values.empty())
      return usage(session, "set takes a setting's name: " + settable_names());
    if (options.values[0] == "clock") {
      if (options.values.size() != 2 || options.values[1].size() < 14)
        return usage(session, "clock takes one text of at least 14 characters, in the printer's "
                              "own notation (the first 14 are sent)");
      if (!check_port(session, options.port)) return kExitFailed;
      if (!takes(session, options.port, vesk::kCntrlSetSysTime, "clock")) return kExitFailed;
      return sent(session, options.port, "clock",
                  SetSysTime(options.port, options.values[1].c_str()));
    }
    return run_change(session, options.port, setting_changes(), options.values[0],
                      std::vector<std::string>(options.values.begin() + 1, options.values.end()));
  }
  // get
  std::vector<Reading> chosen;
  for (const std::string& name : options.values) {
    const Reading* found = nullptr;
    for (const Reading& r : setting_readings())
      if (name == r.name) found = &r;
    if (!found)
      return usage(session, "unknown setting \"" + name + "\"; get takes " + reading_names());
    chosen.push_back(*found);
  }
  if (chosen.empty()) chosen = setting_readings();
  if (!check_port(session, options.port)) return kExitFailed;
  return show(session, options.port, options.json, "settings", chosen);
}

} // namespace veskctl
