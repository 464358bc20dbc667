// veskctl's cutter and settings commands on simulated printers, end to end.
#ifdef VESK_HAVE_VESKCTL

#include "sim.h"
#include "veskctl_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// The frames the printer received besides those of discovery and the
// tool's start (firmware, media, resolution, status), by key.
std::vector<std::string> unit_frames() {
  // Filtering goes by key alone, so a command that itself asked for one of these four would not
  // show up here either. Repeated keys stay, which makes the size a count of frames.
  std::vector<std::string> keys;
  for (const sim::Frame& f : sim::printer(0).received)
    if (f.key != "PINFO  FVER" && f.key != "PINFO  MEDIA" && f.key != "PINFO  RESOLUTION_V" &&
        f.key != "PSTATUS")
      keys.push_back(f.key);
  return keys;
}

// The simulation hook is global to the process. Clearing it after each test keeps one test's
// printer settings from reaching the next, even when a test ends early.
class VeskctlUnits : public ::testing::Test {
protected:
  void TearDown() override { veskctl_set_simulation_hook(nullptr); }
};

// Each row is checked from both ends: what the tool printed, and what the simulated printer stored
// from the frame it received.
TEST_F(VeskctlUnits, SettingsGoOutAndThePrinterKeepsThem) {
  using U = sim::UnitSettings;
  struct Change {
    // The complete command line. --simulate takes a model, optionally with a firmware after the
    // colon, because some commands depend on both.
    std::vector<std::string> args;
    std::string out;
    // Judges the stored value, which can differ from the typed one: slitter 0010 is kept as 10
    // (decimal despite the leading zeros), print-speed 2 as 20, and breakpoint 0x00200011 as 5017.
    std::function<bool(const U&)> kept;
  } changes[] = {
      {{"--simulate=19:01.33", "cutter", "mode", "12345", "1", "23"},
       "mode: sent\n",
       [](const U& u) {
         return u.cut_mode[0] == 12345 && u.cut_mode[1] == 1 && u.cut_mode[2] == 23;
       }},
      {{"--simulate=19:01.33", "cutter", "feed", "5", "10", "1"},
       "feed: sent\n",
       [](const U& u) {
         return u.paper_feed[0] == 5 && u.paper_feed[1] == 10 && u.paper_feed[2] == 1;
       }},
      {{"--simulate=19", "cutter", "full", "0", "20", "999", "150"},
       "full cutter: sent\n",
       [](const U& u) {
         // Without --end the command takes exactly four positions and the end value stays 0.
         // Position 0 is allowed although the others start at 20.
         return u.cuts == std::vector<int>{0, 20, 999, 150} && u.cut_end == 0;
       }},
      {{"--simulate=24", "cutter", "full", "--end", "22", "20", "30", "40", "50", "60", "70"},
       "full cutter: sent\n",
       [](const U& u) {
         // Six positions need --end and a printer that takes more than four, here model 24. 22 is
         // the highest end value accepted.
         return u.cuts == std::vector<int>{20, 30, 40, 50, 60, 70} && u.cut_end == 22;
       }},
      {{"--simulate=21:01.54HC", "cutter", "halfcut", "-12", "9987"},
       "halfcut: sent\n",
       [](const U& u) { return u.halfcut[0] == -12 && u.halfcut[1] == 9987; }},
      {{"--simulate=25", "cutter", "crease", "5", "10", "100", "2948"},
       "crease: sent\n",
       [](const U& u) {
         // The first two numbers go to fields of their own; what follows them becomes the list of
         // crease positions.
         return u.crease_second == 5 && u.crease_third == 10 &&
                u.creases == std::vector<int>{100, 2948};
       }},
      {{"--simulate=25", "cutter", "slitter", "0010"},
       "slitter: sent\n",
       [](const U& u) { return u.slitter_shift == 10; }},
      {{"--simulate=25", "cutter", "slitter", "9999"},
       "slitter: sent\n",
       [](const U& u) { return u.slitter_shift == 9999; }},
      {{"--simulate=25", "cutter", "creaser-unit", "1"},
       "creaser-unit: sent\n",
       [](const U& u) { return u.creaser_mode == 1; }},
      {{"--simulate=25", "cutter", "slitter-unit", "1"},
       "slitter-unit: sent\n",
       [](const U& u) { return u.slitter_mode == 1; }},
      {{"--simulate=17", "cutter", "cut-paper", "3"},
       "cut-paper: sent\n",
       [](const U& u) { return u.cut_paper == 3; }},
      {{"--simulate=17", "cutter", "breakpoint", "0x00200011"},
       "breakpoint: sent\n",
       [](const U& u) { return u.break_point == 5017; }},
      {{"--simulate=25", "settings", "set", "standby-time", "42"},
       "standby-time: sent\n",
       [](const U& u) { return u.standby_time == 42; }},
      {{"--simulate=25", "settings", "set", "end-keep-mode", "1"},
       "end-keep-mode: sent\n",
       [](const U& u) { return u.end_keep_mode == 1; }},
      {{"--simulate=25", "settings", "set", "usb-serial", "0"},
       "usb-serial: sent\n",
       [](const U& u) { return u.usb_serial == 0; }},
      {{"--simulate=25", "settings", "set", "band-unevenness", "1"},
       "band-unevenness: sent\n",
       [](const U& u) { return u.band_unevenness == 1; }},
      {{"--simulate=25", "settings", "set", "ribbon-change-mode", "1"},
       "ribbon-change-mode: sent\n",
       [](const U& u) { return u.ribbon_change_mode == 1; }},
      {{"--simulate=24", "settings", "set", "continuous-panorama", "1", "9999"},
       "continuous-panorama: sent\n",
       [](const U& u) { return u.panorama[0] == 1 && u.panorama[1] == 9999; }},
      {{"--simulate=25", "settings", "set", "print-speed", "2"},
       "print-speed: sent\n",
       [](const U& u) { return u.print_speed == 20; }},
      {{"--simulate=27", "settings", "set", "decurl", "7"},
       "decurl: sent\n",
       [](const U& u) { return u.decurl == 7; }},
      {{"--simulate=27", "settings", "set", "clock", "20240102030405"},
       "clock: sent\n",
       [](const U& u) { return u.clock == "20240102030405"; }},
      {{"--simulate=25", "settings", "set", "restart"},
       "restart: sent\n",
       [](const U& u) { return u.restarts == 1; }},
  };
  for (const Change& c : changes) {
    // Reads args[3], so a row needs at least four words. "settings set restart" has just that
    // many, counting --simulate.
    SCOPED_TRACE(c.args[1] + " " + c.args[2] + " " + c.args[3]);
    Outcome run = veskctl(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Read after the command has ended, so the simulated printer must still hold its state then.
    EXPECT_TRUE(c.kept(sim::unit_settings(0)));
    // A matching value does not show by itself that no frame was turned away, so the refusals are
    // counted as well.
    EXPECT_EQ(sim::unit_settings(0).frames_refused, 0);
    // One setting goes out as one frame. The count can stay at one from row to row only if a
    // veskctl run starts with an empty record of received frames.
    EXPECT_EQ(unit_frames().size(), 1u);
  }
}

// A wrong command line is a usage error that names the range, and a
// printer that does not take the command is told apart; nothing goes out.
TEST_F(VeskctlUnits, RefusalsSendNothing) {
  struct Refusal {
    std::vector<std::string> args;
    // 2 for a wrong command line, found without regard to the printer; 1 when the line is valid
    // but this model or firmware does not take it; 0 for the one row that must succeed.
    int status;
    // The full text of stderr. Most range rows sit one step outside the limit: 19 below 20, 23
    // above 22, 100000 above 99999, -13 below -12, and a clock of 13 characters where 14 are
    // needed. The two rows with five cut positions differ only in the model: 24 accepts them, 19
    // does not.
    std::string err;
  } refusals[] = {
      {{"--simulate=19", "cutter", "full", "0", "20", "999"},
       2,
       "veskctl: full takes four cut positions (or one to six with --end)\n"},
      {{"--simulate=19", "cutter", "full", "19", "20", "999", "0"},
       2,
       "veskctl: CUT: \"19\" is not a cut position (0 or 20 to 999)\n"},
      {{"--simulate=19", "cutter", "full", "--end", "23", "20"},
       2,
       "veskctl: --end: \"23\" is not an end value (0 or 12 to 22)\n"},
      {{"--simulate=19:01.33", "cutter", "mode", "100000", "0", "0"},
       2,
       "veskctl: FIRST: \"100000\" is not a first value (0 to 99999)\n"},
      {{"--simulate=25", "cutter", "halfcut", "-13", "0"},
       2,
       "veskctl: POS1: \"-13\" is not a half-cut position (-12 to 9987)\n"},
      {{"--simulate=25", "cutter", "crease", "5", "9"},
       2,
       "veskctl: THIRD: \"9\" is not a third value (10 to 100)\n"},
      {{"--simulate=25", "settings", "set", "standby-time", "100"},
       2,
       "veskctl: VALUE: \"100\" is not a standby time (0 to 99)\n"},
      {{"--simulate=25", "settings", "set", "end-keep-mode", "x"},
       2,
       "veskctl: MODE: \"x\" is not a mode (0 or 1)\n"},
      {{"--simulate=27", "settings", "set", "clock", "2024010203040"},
       2,
       "veskctl: TEXT: the clock is a text of at least 14 characters, in the printer's own "
       "notation (the first 14 are sent)\n"},
      {{"--simulate=25", "settings", "set", "restart", "1"},
       2,
       "veskctl: unexpected argument \"1\" (veskctl settings set restart --help)\n"},
      {{"--simulate=25", "settings", "get", "bogus"},
       2,
       "veskctl: NAME: \"bogus\" is not a setting (standby-time, end-keep-mode, usb-serial, "
       "ribbon-change-mode, panorama-printable, remaining-media, media-count-offset, "
       "extension-status, media-extension-code or supported-media)\n"},
      {{"--simulate=19", "cutter", "halfcut", "0", "0"},
       1,
       "veskctl: port 0: model 19 does not take halfcut\n"},
      {{"--simulate=25:00.91", "cutter", "slitter-unit", "1"},
       1,
       "veskctl: port 0: model 25 does not take slitter-unit before firmware 00.92\n"},
      {{"--simulate=24", "cutter", "full", "--end", "12", "20", "30", "40", "50", "60"}, 0, ""},
      {{"--simulate=19", "cutter", "full", "--end", "12", "20", "30", "40", "50", "60"},
       1,
       "veskctl: port 0: full cutter not sent (this printer takes four positions; a fifth or "
       "sixth must be 0)\n"},
  };
  for (const Refusal& r : refusals) {
    // Uses args[1] and args[2], so a row needs at least three words.
    SCOPED_TRACE(r.args[1] + " " + r.args[2]);
    Outcome run = veskctl(r.args);
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.err, r.err);
    // The accepted row does send its frame, so the check for silence applies to the failing rows
    // only.
    if (r.status != 0) {
      EXPECT_TRUE(unit_frames().empty());
    }
  }
}

TEST_F(VeskctlUnits, ReadingsAsTextAndJson) {
  // This hook stays installed for the four runs that follow, until the last part of the test
  // replaces it. Their expected values, such as standby time 15 and cut mode 12345 1 23, come from
  // here.
  veskctl_set_simulation_hook([] {
    sim::UnitSettings& u = sim::unit_settings(0);
    u.standby_time = 15;
    u.extension_status = 0x20;
    u.panorama_code = 121;
    u.cut_mode[0] = 12345;
    u.cut_mode[1] = 1;
    u.cut_mode[2] = 23;
  });
  Outcome settings = veskctl({"--simulate=28", "settings", "get"});
  // Model 28 has no kind: no port.
  EXPECT_EQ(settings.status, 1);
  settings = veskctl({"--simulate=22:03.00", "settings", "get", "--json"});
  EXPECT_EQ(settings.status, 0) << settings.err;
  // parse throws on text that is not JSON, which ends the test at this point; the expectation
  // above has already logged stderr if the run failed.
  nlohmann::json json = nlohmann::json::parse(settings.out);
  EXPECT_EQ(json["settings"]["standby_time"], 15);
  EXPECT_EQ(json["settings"]["panorama_printable"], "0x00000020");
  EXPECT_EQ(json["settings"]["supported_media"], "0F000000");
  EXPECT_EQ(json["settings"]["media_extension_code"], "EX01000000");
  // The hook gave the printer an extension status of 0x20, yet the result is null: a reading this
  // model does not support is not filled in from the printer's value.
  EXPECT_TRUE(json["settings"]["extension_status"].is_null());
  // Array comparison respects order, so the names must come in this sequence. JSON keys use
  // underscores where the command line uses hyphens.
  EXPECT_EQ(
      json["unsupported"],
      nlohmann::json::parse(R"(["ribbon_change_mode", "media_count_offset", "extension_status"])"));
  // The key must be there even when nothing failed; a missing one would read as null, which is not
  // equal to an empty array.
  EXPECT_EQ(json["failed"], nlohmann::json::array());

  Outcome cutter = veskctl({"--simulate=22:01.33", "cutter", "show"});
  // Unsupported readings are no failure: four of the five lines below say so and the exit status
  // is still 0.
  EXPECT_EQ(cutter.status, 0) << cutter.err;
  EXPECT_EQ(cutter.out, "cut mode              12345 1 23\n"
                        "creaser unit          unsupported\n"
                        "slitter unit          unsupported\n"
                        "duplex cut paper      unsupported\n"
                        "duplex firmware       unsupported\n");
  // Model 17 supplies the duplex readings that model 22 reported as unsupported above.
  Outcome duplex = veskctl({"--simulate=17", "cutter", "show", "--json"});
  EXPECT_EQ(duplex.status, 0) << duplex.err;
  json = nlohmann::json::parse(duplex.out);
  // Kept as text, so the leading zeros survive.
  EXPECT_EQ(json["cutter"]["duplex_cut_paper"], "00000000");
  EXPECT_EQ(json["cutter"]["duplex_firmware"], "DUNIT 02.10");

  // A printer that does not answer: failed readings, exit 1.
  veskctl_set_simulation_hook(
      [] { sim::printer(0).replies["PMNT_RDSTANDBY_TIME"] = sim::raw("99999999"); });
  // Only the standby time gets a reply that cannot be used. The reading after it is still made and
  // printed, and one failure is enough for exit 1.
  Outcome silent = veskctl({"--simulate=25", "settings", "get", "standby-time", "usb-serial"});
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.out, "standby-time          failed\nusb-serial            1\n");
  // The total counts the readings asked for on the command line, two here, and not the full set of
  // settings.
  EXPECT_EQ(silent.err, "veskctl: port 0: 1 of 2 readings failed\n");
}

} // namespace
} // namespace vesk::test

#endif // VESK_HAVE_VESKCTL
