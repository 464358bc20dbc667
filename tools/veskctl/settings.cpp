// The settings command: a printer's maintenance settings read and changed.
#include "units.h"

#include "json.h"

#include "veskstat.h"

namespace veskctl {
namespace {

using namespace units;

// One instance serves get, clock and the table's changes: the parser fills it and the command that
// runs reads it. Exactly one subcommand is taken at each level, so values holds the arguments of a
// single command.
struct SettingsOptions {
  int port = 0;
  bool json = false;
  std::vector<std::string> values; // get: the names (none: all); set clock: the text
};

// Built on the first call and kept to the end of the program, so the returned reference stays
// valid. The row order is what the help text lists and what run_get passes on when no name is
// given. A row's function stores the answer through its pointer and returns false when that answer
// means failure.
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
         // The cast to 32 unsigned bits comes before the widening to long long. Without it a
         // signed 32-bit answer with the top bit set would widen to -2147483648 and never equal
         // 0x80000000 (2147483648), so the failure would pass as a value.
         return *value != 0x80000000u;
       }},
      text_of("media-extension-code", "media_extension_code", vesk::kInfoMediaExtCode,
              GetMediaExtensionCode),
      text_of("supported-media", "supported_media", vesk::kMntRdSupportedMedia,
              GetSupportedMediaInfo),
  };
  return readings;
}

// Each row pairs a subcommand's name, help and value ranges with the command id and the library
// call that makes the change. The two counts after the ranges must agree with what the row's
// function reads from v, which is indexed unchecked: continuous-panorama has 2 and reads v[0] and
// v[1], restart has 0 and reads nothing.
const std::vector<Change>& setting_changes() {
  static const std::vector<Change> changes = {
      {"standby-time",
       "The standby time",
       "VALUE",
       {{"a standby time", 0, 99}},
       1,
       1,
       vesk::kMntWtStandbyTime,
       [](int port, const std::vector<int>& v) {
         // The declared range of 0 to 99 is what makes this cast harmless; -1 would turn into
         // 4294967295.
         return SetStandbyTime(port, static_cast<unsigned>(v[0]));
       }},
      {"end-keep-mode",
       "The end keep mode",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtEndKeepMode,
       [](int port, const std::vector<int>& v) { return SetEndKeepMode(port, v[0]); }},
      {"usb-serial",
       "The USB serial number (on or off)",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtUsbIseriSet,
       [](int port, const std::vector<int>& v) { return SetUSBSerialEnable(port, v[0]); }},
      {"band-unevenness",
       "Band unevenness prevention",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kCntrlAntiUnevenness,
       [](int port, const std::vector<int>& v) { return SetPreventBandUnevenness(port, v[0]); }},
      {"ribbon-change-mode",
       "The ribbon change mode",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtRibbonChgMode,
       [](int port, const std::vector<int>& v) { return SetRibbonChangeAfterMode(port, v[0]); }},
      {"continuous-panorama",
       "Continuous panorama",
       "FIRST SECOND",
       {{"a panorama value", 0, 9999}},
       2,
       2,
       vesk::kCntrlContPanorama,
       [](int port, const std::vector<int>& v) {
         return SetContPanorama(port, static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]));
       }},
      {"print-speed",
       "The print speed",
       "SPEED",
       {{"a print speed (0 the printer's default)", 0, 3}},
       1,
       1,
       vesk::kCntrlPrintspeed,
       [](int port, const std::vector<int>& v) { return SetPrintSpeed(port, v[0]); }},
      {"decurl",
       "The decurl value",
       "VALUE",
       {{"a decurl value", 0, 99}},
       1,
       1,
       vesk::kCntrlDecurl,
       [](int port, const std::vector<int>& v) {
         // Values up to 99 fit the narrower type. If the range were raised past 65535, the cast
         // would wrap, 65536 becoming 0.
         return SetDecurlCtrl(port, static_cast<unsigned short>(v[0]));
       }},
      {"restart",
       "Restart the printer",
       "",
       {},
       0,
       0,
       vesk::kCntrlRestart,
       [](int port, const std::vector<int>&) { return SetPrinterRestart(port); }},
  };
  return changes;
}

// Joins the names with ", " for the help of get, reading the same table as the check on its
// argument, so a new row shows up in both.
std::string reading_names() {
  std::string names;
  for (const Reading& r : setting_readings())
    names += (names.empty() ? "" : ", ") + std::string(r.name);
  return names;
}

// The port is checked first, then whether it takes the clock command, and only then is anything
// sent. values[0] is read without a test because the parser requires one text of at least 14
// characters.
int run_clock(Session& session, const SettingsOptions& options) {
  if (!check_port(session, options.port)) return kExitFailed;
  if (!takes(session, options.port, vesk::kCntrlSetSysTime, "clock")) return kExitFailed;
  if (SetSysTime(options.port, options.values[0].c_str()) != 1)
    return fail(session, "port " + std::to_string(options.port) + ": clock not sent");
  // The JSON reports just the 14 characters the help says are sent: a text of 17 loses its last 3
  // here. Cutting by bytes may split a multibyte character, but json_text converts byte by byte
  // and still yields valid UTF-8.
  put_done(session.out, options.json, "clock: sent\n",
           {{"port", options.port},
            {"setting", "clock"},
            {"text", json_text(options.values[0].substr(0, 14))},
            {"result", "sent"}});
  return kExitOk;
}

// The outer loop runs over the names asked for, so the readings follow the user's order and a name
// given twice is shown twice.
int run_get(Session& session, const SettingsOptions& options) {
  std::vector<Reading> chosen;
  for (const std::string& name : options.values)
    for (const Reading& r : setting_readings())
      if (name == r.name) chosen.push_back(r);
  // An empty choice means no names were given, since the parser has already checked each name
  // against the same table.
  if (chosen.empty()) chosen = setting_readings();
  if (!check_port(session, options.port)) return kExitFailed;
  return show(session, options.port, options.json, "settings", chosen);
}

} // namespace

void add_settings(CLI::App& app, Action* action) {
  // The options live on the heap because the parser keeps the addresses of their fields and writes
  // to them when the command line is parsed, after this function has returned.
  auto options = std::make_shared<SettingsOptions>();
  SettingsOptions& o = *options;
  CLI::App* settings =
      app.add_subcommand("settings", "The printer's maintenance settings: read them, or change "
                                     "one (unsupported where the model does not take it).");
  settings->require_subcommand(1);
  port_option(settings, &o.port);
  json_option(settings, &o.json);
  CLI::App* get = settings->add_subcommand(
      "get", "Show the settings and reported values named, all when none.");
  std::vector<std::string> names;
  for (const Reading& r : setting_readings()) names.push_back(r.name);
  get->add_option("NAME", o.values, reading_names())->check(one_of("a setting", names));
  runs(get, action, options, run_get);
  CLI::App* set = settings->add_subcommand("set", "Change a setting.");
  set->require_subcommand(1);
  // This pointer aims at values but shares ownership of the whole options struct, so holding it
  // also keeps the port and json fields alive, which are passed as plain addresses.
  add_changes(set, action, setting_changes(),
              std::shared_ptr<std::vector<std::string>>(options, &options->values), &o.port,
              &o.json);
  // The clock has its own subcommand instead of a row in the table because its argument is text,
  // while the table's functions take integers.
  CLI::App* clock = set->add_subcommand("clock", "The printer's clock");
  clock
      ->add_option("TEXT", o.values,
                   "At least 14 characters, in the printer's own notation (the first 14 are sent)")
      ->required()
      ->expected(1)
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells the parser the text is accepted; any other is shown as the
            // error. The length counts bytes, not characters.
            return text.size() >= 14 ? std::string()
                                     : "the clock is a text of at least 14 characters, in the "
                                       "printer's own notation (the first 14 are sent)";
          },
          ""));
  runs(clock, action, options, run_clock);
}

} // namespace veskctl
