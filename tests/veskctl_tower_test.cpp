// veskctl tower on a simulated tower printer (model 8), end to end.
#ifdef VESK_HAVE_VESKCTL

#include "sim_fixture.h"
#include "transport/ports.h"
#include "veskctl_runner.h"

#include <functional>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// Frames the tower printer (the first simulated printer) received.
std::vector<std::string> received(const std::string& key) {
  // Payloads stay in the order the printer received them and repeats are kept, so comparing the
  // result with a one-element vector also proves that the key arrived exactly once.
  std::vector<std::string> payloads;
  for (const sim::Frame& f : sim::printer(0).received)
    if (f.key == key) payloads.emplace_back(f.payload.begin(), f.payload.end());
  return payloads;
}

class VeskctlTower : public SimTest {};

// Exit 0 goes with a reading that is merely unusable, exit 1 with a port that has no tower or with
// values that got no answer. The hooks change the simulated tower before the command reads it.
TEST_F(VeskctlTower, StatusShowsTheWordAndEveryValue) {
  Outcome text =
      veskctl({"--simulate=8,3", "tower", "status"}, [] { sim::tower(0).status = 5045; });
  EXPECT_EQ(text.status, 0) << text.err;
  // The first line shows the same word three ways: group 0x00020000 combined with detail 0x0200
  // gives 0x00020200.
  EXPECT_EQ(text.out, "status      0x00020200  group 0x00020000  detail 0x0200\n"
                      "address     1\n"
                      "group       1\n"
                      "serial      12345\n"
                      "volt        240\n"
                      "current     15\n"
                      "current-p   6\n"
                      "current-t   9\n"
                      "srt-sensor  100\n");
  // The voltage query is answered, but with text that is no number. That becomes null in the JSON
  // and leaves the exit status at 0, while the other values are still reported.
  Outcome json = veskctl({"--simulate=8", "tower", "status", "--json"},
                         [] { sim::printer(0).replies["PLNMINFVOLT"] = sim::reply("none"); });
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"port\":0,\"status\":{\"word\":\"0x00000000\"},\"values\":{"
                      "\"address\":1,\"group\":1,\"serial\":12345,\"volt\":null,"
                      "\"current\":15,\"current-p\":6,\"current-t\":9,\"srt-sensor\":100}}\n");
  // A printer without a tower, and a tower that does not answer.
  Outcome none = veskctl({"--simulate=8,3", "tower", "status", "--port", "1"});
  // Port 1 is the second entry of the --simulate list, model 3. Exit 1 marks a well-formed command
  // that this printer cannot serve; malformed ones exit with 2.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "veskctl: port 1 has no tower (model 3)\n");
  // Empty replies for two keys count as two unread values. The message gives the total instead of
  // stopping at the first one.
  Outcome silent = veskctl({"--simulate=8", "tower", "status"}, [] {
    for (const char* key : {"PLNMINFGROUP", "PLNMINFSERIAL"}) sim::printer(0).replies[key] = {};
  });
  EXPECT_EQ(silent.status, 1);
  EXPECT_EQ(silent.err, "veskctl: port 0: 2 tower values could not be read\n");
}

TEST_F(VeskctlTower, GetAndSetReachTheTower) {
  struct Case {
    // The words after "--simulate=8 tower". A row needs at least two, because the failure message
    // below reads args[1].
    std::vector<std::string> args;
    std::string out;
    // Runs after veskctl has returned, so it relies on the simulated printer outliving the
    // command. Null for the get rows, where the printed text is the whole result.
    std::function<void()> check;
  } cases[] = {
      {{"get", "serial"}, "12345\n", nullptr},
      {{"get", "status"}, "0x00000000  code 0\n", nullptr},
      {{"set", "group", "42"}, "set group\n", [] { EXPECT_EQ(sim::tower(0).group, 42); }},
      {{"set", "serial", "77", "--final"},
       "set serial\n",
       [] {
         EXPECT_EQ(sim::tower(0).serial, 77);
         EXPECT_TRUE(sim::tower(0).serial_final);
       }},
      {{"set", "address", "3"},
       "set address\n",
       [] { EXPECT_EQ(received("PLNMCTLADDRESS"), std::vector<std::string>{"00000003"}); }},
      {{"set", "shoot-restart", "99999999"},
       "set shoot-restart\n",
       [] { EXPECT_EQ(sim::tower(0).shoot_restart, 99999999); }},
      {{"set", "group-ini", "5", "7", "--flag", "1"},
       "set group-ini\n",
       [] {
         std::vector<std::string> writes;
         for (const auto& w : sim::writes()) writes.push_back(sim::text(w));
         // Keeps end() - 3 inside the vector. A failed ASSERT leaves only this lambda, and the
         // remaining rows still run.
         ASSERT_GE(writes.size(), 3u);
         // The header announces 16 bytes, two fields of eight digits. The first packs the flag
         // above the first number: 1 * 65536 + 5 = 65541. The second carries the 7 on its own.
         EXPECT_EQ(std::vector<std::string>(writes.end() - 3, writes.end()),
                   (std::vector<std::string>{"\x1bPLNMCTLGROUP_INI       00000016", "00065541",
                                             "00000007"}));
       }},
      {{"set", "backprint", "HELLO", "--length", "2"},
       "set backprint\n",
       [] {
         // The text holds NUL bytes, so the length 9 is given explicitly: five letters, a NUL, two
         // digits and a NUL. The literal is split because "\0" directly followed by "02" would be
         // read as the single octal escape "\002".
         EXPECT_EQ(sim::tower(0).backprint.substr(0, 9), std::string("HELLO\0"
                                                                     "02\0",
                                                                     9));
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--simulate=8", "tower"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = veskctl(args);
    EXPECT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
    EXPECT_EQ(run.out, c.out);
    if (c.check) c.check();
  }
}

TEST_F(VeskctlTower, StopBreakAndDiagnostics) {
  Outcome stop = veskctl({"--simulate=8", "tower", "stop"});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "stopped; the printer is idle\n");
  EXPECT_EQ(sim::tower(0).stops, 1);
  // The replies scripted for after the stop do not bring the printer to idle, so the break is
  // reported as failed with the status it last saw.
  Outcome broken = veskctl({"--simulate=8", "tower", "break"}, [] {
    sim::tower(0).after_stop = {"1", "1", "1000", "1000", "1000"};
  });
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err,
            "veskctl: port 0: the printer is not idle after the break (status 0x00020001)\n");
  // Pins the simulated clock at the moment the break gives up; a change to its waiting time shows
  // here.
  EXPECT_EQ(sim::now(), 200u);

  // Repeating --motor is not collapsed: motor 4 moves twice and gives two lines, ahead of the
  // sensor and motor readings.
  Outcome diag = veskctl({"--simulate=8", "tower", "diag", "--motor", "4", "--motor", "4"});
  EXPECT_EQ(diag.status, 0) << diag.err;
  EXPECT_EQ(diag.out, "moved   4\n"
                      "moved   4\n"
                      "sensors SEN1:0 SEN2:1 SEN3:0 SEN4:0 SEN5:1 SEN6:0\n"
                      "motors  SHMOTA:0 SHMOTB:0 BPMOT:0 BELT:2 FAN_A:0 FAN_B:0 SOL:0\n");
  EXPECT_FALSE(sim::tower(0).diagnostic); // left again
  // This flag is global and outlives the command, so a value left behind would carry over into
  // later runs in the same process.
  EXPECT_EQ(g_tower_diag_flag, 0);
}

// Usage errors exit with 2 and print nothing to stdout. Two rows sit just past a limit: 84
// characters where 83 fit, and -1 below the lowest value 0.
TEST_F(VeskctlTower, WrongCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string err; // empty: only the status is checked
  } cases[] = {
      {{"set", "volt", "123456789"},
       "veskctl: VALUE: \"123456789\" is not a value from 0 to 99999999\n"},
      {{"set", "volt", "-1"}, "veskctl: VALUE: \"-1\" is not a value from 0 to 99999999\n"},
      {{"set", "volt"}, "veskctl: VALUE is required\n"},
      {{"set", "speed", "1"},
       "veskctl: tower set takes group, serial, output, address, volt, current, srt-sensor, "
       "shoot-restart, group-ini or backprint\n"},
      {{"set", "backprint", std::string(84, 'x')},
       "veskctl: TEXT: a back-print text has at most 83 characters\n"},
      {{"set", "group-ini", "5"}, "veskctl: SECOND is required\n"},
      {{"get", "speed"}, ""},
      {{"diag", "--motor", "8"}, ""},
      {{"jump"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--simulate=8", "tower"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = veskctl(args);
    // Labelled with args[0] because the "jump" row has no second word.
    EXPECT_EQ(run.status, 2) << c.args[0];
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_TRUE(run.out.empty());
  }
}

} // namespace
} // namespace vesk::test

#endif // VESK_HAVE_VESKCTL
