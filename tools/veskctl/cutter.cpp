// The cutter command: the finishing units and paper path of a printer set
// up and read back.
#include "units.h"

#include "json.h"

#include "veskstat.h"

namespace veskctl {
namespace {

using namespace units;

// One object serves all the subcommands: each run needs exactly one of them, so values holds the
// cut positions, the design selector or a change's values, whichever was parsed. An empty end is
// what picks the basic full cutter set-up.
struct CutterOptions {
  int port = 0;
  bool json = false;
  std::vector<std::string> values; // the action's values
  std::string end;                 // full: the end value of the extended set-up; empty: the basic
};

// These two ranges feed both the help text and the parser's check in add_cutter, so a changed
// limit shows in both.
constexpr Range kCut = {"a cut position", 20, 999, true};
constexpr Range kCutEnd = {"an end value", 12, 22, true};

// The cut mode's three values as one reading: "first second third".
Reading cut_mode_reading() {
  // The reading yields text only, so the lambda leaves its number pointer unnamed and unused.
  return {"cut mode", "cut_mode", vesk::kInfoCutMode, Shown::Text,
          [](int port, long long*, std::string* text) {
            int first = 0, second = 0, third = 0;
            // Any result but 1 counts as no reading, and the caller's text stays as it was.
            if (GetCutControlStatus(port, &first, &second, &third) != 1) return false;
            *text =
                std::to_string(first) + " " + std::to_string(second) + " " + std::to_string(third);
            return true;
          }};
}

// What run_show prints, in this order; each row pairs a getter with the command it belongs to. The
// static list is built on the first call and lives on, so the returned reference stays valid.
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

// The rows add_changes turns into subcommands. The two counts before each command are the least
// and most values, and the senders index v without looking at its size: v[0] to v[2] are there
// because the row asks for three. Keep counts and indexes in step when a row changes.
const std::vector<Change>& cutter_changes() {
  static const std::vector<Change> changes = {
      {"mode",
       "The cut mode",
       "FIRST SECOND THIRD",
       {{"a first value", 0, 99999}, {"a second value", 0, 999}, {"a third value", 0, 9999}},
       3,
       3,
       vesk::kCntrlCutMode,
       [](int port, const std::vector<int>& v) { return SetCutControl(port, v[0], v[1], v[2]); }},
      {"feed",
       "The paper feed",
       "FIRST SECOND THIRD",
       {{"a first value", 0, 999}, {"a second value", 0, 999}, {"a third value", 0, 9}},
       3,
       3,
       vesk::kCntrlPaperFeed,
       [](int port, const std::vector<int>& v) { return SetPaperFeed(port, v[0], v[1], v[2]); }},
      {"halfcut",
       "The half-cut print positions",
       "POS1 POS2",
       {{"a half-cut position", -12, 9987}},
       2,
       2,
       vesk::kCntrlHalfcutPosAdj,
       [](int port, const std::vector<int>& v) { return SetHalfcutPrintPos(port, v[0], v[1]); }},
      {"crease",
       "The crease line: SECOND, THIRD, then the crease positions",
       "SECOND THIRD [POSITION...]",
       {{"a second value", 0, 99},
        {"a third value", 10, 100},
        {"a crease position", 100, 2948, true}},
       2,
       101,
       vesk::kCntrlCreaseLine,
       [](int port, const std::vector<int>& v) {
         // The first two values are settings and the rest are positions, whose number goes out as
         // the first argument. For 5 20 100 200 the count is 2, the settings are 5 and 20, and the
         // positions 100 and 200. The row's least count of 2 keeps v.begin() + 2 within the
         // vector; with just two values the count is 0.
         std::vector<unsigned short> positions(v.begin() + 2, v.end());
         return SetCreaseLine(port, static_cast<unsigned short>(positions.size()),
                              static_cast<unsigned short>(v[0]), static_cast<unsigned short>(v[1]),
                              positions.data());
       }},
      {"slitter",
       "The slitter shift",
       "VALUE",
       {{"a slitter shift", 0, 9999}},
       1,
       1,
       vesk::kCntrlSlitterShiftVl,
       [](int port, const std::vector<int>& v) {
         // The row's limit of 9999 fits an unsigned short, so the cast loses nothing.
         return SetSlitterCtrl(port, static_cast<unsigned short>(v[0]));
       }},
      {"creaser-unit",
       "The creaser unit's mode",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtCreaserModeSet,
       [](int port, const std::vector<int>& v) { return SetCreaserUnitDisable(port, v[0]); }},
      {"slitter-unit",
       "The slitter unit's mode",
       "MODE",
       {kMode},
       1,
       1,
       vesk::kMntWtSlitterModeSet,
       [](int port, const std::vector<int>& v) { return SetSlitterUnitDisable(port, v[0]); }},
      {"cut-paper",
       "The duplex unit's cut-paper value",
       "VALUE",
       {{"a cut-paper value", 0, 99999999}},
       1,
       1,
       vesk::kMntWtUnitCutPaper,
       [](int port, const std::vector<int>& v) { return SetCutPaper(port, v[0]); }},
      {"breakpoint",
       "The duplex printer's break point, a status word as status shows it",
       "WORD",
       {{"a status word", 0, 0xFFFFFFFFll}},
       1,
       1,
       vesk::kMntWtDuplexBpEcode,
       [](int port, const std::vector<int>& v) { return SetDuplexBreakPoint(port, v[0]); }},
  };
  return changes;
}

// Chooses between the basic and the extended call by whether --end was given. The counts are
// checked before the port is touched, so a usage error sends nothing to the printer.
int run_full_cutter(Session& session, const CutterOptions& options) {
  const std::vector<std::string>& words = options.values;
  const bool extended = !options.end.empty();
  // The parser lets 0 to 6 positions through because the right number depends on --end, which only
  // this function sees together with them.
  if (!extended && words.size() != 4)
    return usage(session, "full takes four cut positions (or one to six with --end)");
  if (extended && (words.empty() || words.size() > 6))
    return usage(session, "full --end takes one to six cut positions");
  std::vector<int> cuts;
  // The words have already passed the parser's check against kCut, whose upper limit of 999 fits
  // an int.
  for (const std::string& word : words) cuts.push_back(static_cast<int>(number_of(word)));
  const long long end = extended ? number_of(options.end) : 0;
  if (!check_port(session, options.port)) return kExitFailed;
  // The command asked about here has to match the call made below, as a model may take one set-up
  // and not the other.
  const Command command = extended ? vesk::kFullCutterSetEx : vesk::kFullCutterSet;
  if (!takes(session, options.port, command, "the full cutter")) return kExitFailed;
  // Padding makes cuts[4] and cuts[5] exist for the extended call. From here on cuts.size() is
  // always 6, so the count sent is words.size(): with --end 15 and the positions 100 200, the call
  // gets 2, 15, then 100 200 0 0 0 0.
  cuts.resize(6, 0);
  const int result = extended
                         ? SetFullCutterSetUpEX(options.port, static_cast<int>(words.size()),
                                                static_cast<int>(end), cuts[0], cuts[1], cuts[2],
                                                cuts[3], cuts[4], cuts[5])
                         : SetFullCutterSetUp(options.port, cuts[0], cuts[1], cuts[2], cuts[3]);
  // With five or six positions, any result but 1 ends here with this message; with four or fewer
  // the result goes on to sent().
  if (result != 1 && extended && words.size() > 4)
    return fail(session, "port " + std::to_string(options.port) +
                             ": full cutter not sent (this printer takes four positions; a fifth "
                             "or sixth must be 0)");
  // The words are reported as they were typed, without the padding zeros.
  return sent(session, options.port, "full cutter", result, options.json, words);
}

// Reads one value for a one-character selector. Only -1 is taken as a missing reply; any other
// value is printed as it came.
int run_design(Session& session, const CutterOptions& options) {
  if (!check_port(session, options.port)) return kExitFailed;
  if (!takes(session, options.port, vesk::kInfoMediaHalfcut, "half-cut design")) return kExitFailed;
  // Indexing [0][0] relies on the parser: CHAR is required, and its validator refuses any text
  // that is not exactly one byte long, the empty one included.
  const int value = GetHalfcutDesignInfo(options.port, options.values[0][0]);
  if (value == -1) return fail(session, "port " + std::to_string(options.port) + ": no reply");
  if (options.json)
    put_json(session.out,
             {{"port", options.port}, {"selector", options.values[0]}, {"design", value}});
  else
    put(session.out, "half-cut design " + options.values[0] + ": " + std::to_string(value) + "\n");
  return kExitOk;
}

int run_show(Session& session, const CutterOptions& options) {
  if (!check_port(session, options.port)) return kExitFailed;
  return show(session, options.port, options.json, "cutter", cutter_readings());
}

} // namespace

// The parser keeps pointers to the fields of *options and writes to them after this function has
// returned. The shared pointer passed on with each subcommand is what keeps them alive, so o must
// not refer to a local object.
void add_cutter(CLI::App& app, Action* action) {
  auto options = std::make_shared<CutterOptions>();
  CutterOptions& o = *options;
  CLI::App* cutter = app.add_subcommand(
      "cutter", "The finishing units and paper path of the port's printer: show them, or set "
                "one up (unsupported where the model does not take it).");
  cutter->require_subcommand(1);
  port_option(cutter, &o.port);
  json_option(cutter, &o.json);
  runs(cutter->add_subcommand("show", "Show the cut mode, the creaser and slitter unit modes and "
                                      "the duplex unit's cut-paper value and firmware."),
       action, options, run_show);
  CLI::App* full = cutter->add_subcommand(
      "full", "The full cutter's positions: four, or one to six with --end (printers of kind 30 "
              "take six, the others four).");
  // The loose count of 0 to 6 leaves it to run_full_cutter to refuse a wrong number with a message
  // that fits the form used.
  full->add_option("CUT", o.values, std::string(kCut.what) + ", " + range_text(kCut))
      ->type_name("")
      ->expected(0, 6)
      ->check(checked(kCut));
  full->add_option("--end", o.end,
                   std::string(kCutEnd.what) + ", " + range_text(kCutEnd) +
                       " (the extended set-up)")
      ->type_name("E")
      ->check(checked(kCutEnd));
  runs(full, action, options, run_full_cutter);
  CLI::App* design = cutter->add_subcommand("design", "The half-cut design value of a selector.");
  design->add_option("CHAR", o.values, "The selector, one character")
      ->required()
      ->expected(1)
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells the parser that the text is accepted; anything else is the
            // error shown. The size is in bytes, so a character that takes two bytes in UTF-8 is
            // refused.
            return text.size() == 1 ? std::string() : "a selector is one character";
          },
          ""));
  runs(design, action, options, run_design);
  // This shared pointer points at the values alone but shares ownership of the whole options
  // object, so the port and json fields passed as plain pointers live as long as it does.
  add_changes(cutter, action, cutter_changes(),
              std::shared_ptr<std::vector<std::string>>(options, &options->values), &o.port,
              &o.json);
}

} // namespace veskctl
