// Simulated printers that behave like printers: what printing uses up and
// counts, a printer that is not idle refusing pages, the media numbers a
// list may name, and a world kept in a file across runs of the tool and of
// the drop-in library.
#include "sim_fixture.h"
#include "test_files.h"
#ifdef VESK_HAVE_VESKCTL
#include "veskctl_runner.h"
#endif

#include "api/status.h"
#include "print/media.h"
#include "transport/commands.h"
#include "transport/ports.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// Runs each test against simulated printers through the library's own calls, then compares what
// the library reports with what the simulator holds. A test fills the list with
// sim::add_listed_printer, adjusts supplies or replies, and only then calls start(). From there
// print_page() is the way a page gets printed. A test that wants a world on disk takes its path
// from state_file(), and TearDown() removes that file and blanks the simulation variables before
// the base fixture cleans up.
class SimWorld : public SimTest {
protected:
  void TearDown() override {
    // These values outlive the test body, so one left set would reach the next test run in the
    // same process.
    for (const char* name : {"VESKSTAT_SIMULATE", "VESKSTAT_SIMULATE_STATE",
                             "VESKSTAT_SIMULATE_FAULT", "VESKSTAT_SIMULATE_OUT"})
      set_variable(name, "");
    std::error_code ignored;
    // The name is empty unless state_file() was called. The error_code overload keeps a file that
    // is already gone from throwing during teardown.
    if (!file_.empty()) fs::remove(file_, ignored);
    SimTest::TearDown();
  }
  // A state file's name of this test alone.
  fs::path state_file() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
#ifdef _WIN32
    const unsigned long id = GetCurrentProcessId();
#else
    const unsigned long id = static_cast<unsigned long>(getpid());
#endif
    // The test's name separates tests and the process id separates runs going on at once in the
    // same temporary directory.
    file_ = fs::path(testing::TempDir()) /
            (std::string("world-") + info->name() + "-" + std::to_string(id) + ".state");
    // Process ids are reused, so a leftover file of that name could otherwise be loaded as this
    // test's world. Removing a missing file is no error.
    fs::remove(file_);
    return file_;
  }
  // One page of the loaded media, a partial one where it has more panels.
  static int print_page(int port) {
    // Gives -1 when the loaded media has no layout and 0 when the picture is not accepted.
    // Otherwise it gives 1 for single-panel media or PrintImageData's answer for the rest.
    LayoutRow row;
    if (!layout_row(port, GetResolutionV(port), &row) || row.panels == 0) return -1;
    const int w = row.print_width, h = row.panel_lines[0];
    // Rows are three bytes a pixel, rounded up to a multiple of four: a width of 2 needs 6 bytes
    // and takes (6 + 3) & ~3 = 8.
    std::vector<unsigned char> picture(static_cast<size_t>((w * 3 + 3) & ~3) * h, 0x80);
    if (SendImageData(port, picture.data(), 0, 0, w, h) != 1) return 0;
    // With several panels only the first has been filled here, so the page has to be sent off
    // explicitly.
    return row.panels == 1 ? 1 : PrintImageData(port);
  }
  fs::path file_;
};

TEST_F(SimWorld, PrintsAdvanceTheCountersTheModelKeepsAndUseItsMedia) {
  struct Case {
    int model;
    bool matte_finish; // the overcoat mode set to matte before printing
    bool p_kept, matte_kept;
  };
  // The flags say which counters should move. Model 19 keeps a matte counter but prints glossy
  // here, so its matte count must stay where it was, while model 3 with the matte finish gains 3.
  const Case cases[] = {
      {1, false, false, false},                          // no P or matte counter
      {3, true, true, true},    {19, false, true, true}, // matte kept, but a glossy finish
      {25, true, true, true},                            // a duplex counter, never advanced
      {27, true, true, true},
  };
  constexpr int kPages = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE("model " + std::to_string(c.model));
    // Each model gets a fresh world, so port 0 is always the printer under test.
    sim::reset();
    const int p = sim::add_listed_printer({c.model, sim::default_firmware(c.model), -1});
    start();
    if (c.matte_finish) {
      ASSERT_EQ(SetOvercoatFinish(0, 1), 1);
    }
    // A copy taken before the first page; the checks below compare differences and don't depend on
    // the starting values.
    const sim::Supplies before = sim::supplies(p);
    for (int i = 0; i < kPages; ++i) ASSERT_EQ(print_page(0), 1);
    ASSERT_EQ(sim::pages().size(), size_t{kPages});

    EXPECT_EQ(GetPQTY(0), before.quantity + kPages);
    EXPECT_EQ(GetCounterL(0), before.life + kPages);
    EXPECT_EQ(GetCounterA(0), before.a + kPages);
    EXPECT_EQ(GetCounterB(0), before.b + kPages);
    // Read from the simulator's own record, since model 1 keeps no P counter to ask for.
    EXPECT_EQ(sim::supplies(p).p, before.p + (c.p_kept ? kPages : 0));
    const long matte = before.matte + (c.matte_kept && c.matte_finish ? kPages : 0);
    EXPECT_EQ(sim::supplies(p).matte, matte);
    EXPECT_EQ(sim::supplies(p).duplex, before.duplex);
    // One media, two readings of what it has left; one counter, two names.
    EXPECT_EQ(GetMediaCounter(0), before.media_left - kPages);
    // The second reading is asked for only where the model takes that query.
    if (sim::detail::model_takes(c.model, kInfoRqty)) {
      EXPECT_EQ(GetMediaCounterH(0), before.media_left - kPages);
    }
    if (c.matte_kept) {
      EXPECT_EQ(GetCounterMatte(0), GetCounterM(0));
    }
    EXPECT_EQ(GetStatus(0), 0x00010001);
  }
}

TEST_F(SimWorld, SettingsOfTheCountersReadBack) {
  sim::add_listed_printer({3, sim::default_firmware(3), -1});
  start();
  EXPECT_EQ(SetPQTY(0, 12), 1);
  EXPECT_EQ(SetCounterP(0, 77), 1);
  EXPECT_EQ(SetClearCounterA(0), 1);
  EXPECT_EQ(SetClearCounterM(0), 1);
  EXPECT_EQ(GetPQTY(0), 12);
  EXPECT_EQ(GetCounterP(0), 77);
  EXPECT_EQ(GetCounterA(0), 0);
  // Clearing A must leave B alone, so B still reads 200.
  EXPECT_EQ(GetCounterB(0), 200);
  // Cleared as M and read as Matte: both names reach the same counter.
  EXPECT_EQ(GetCounterMatte(0), 0);
  // The setters' answers alone would not show a frame the simulator turned down, so its own count
  // is checked too.
  EXPECT_EQ(sim::unit_settings(0).frames_refused, 0);
}

TEST_F(SimWorld, APrinterThatRunsOutOfMediaReportsItAndTakesNoMorePages) {
  sim::add_listed_printer({3, sim::default_firmware(3), -1});
  // Two prints are left, so the second page below uses the last one and the third has no media.
  sim::supplies(0).media_left = 2;
  start();
  EXPECT_EQ(print_page(0), 1);
  EXPECT_EQ(print_page(0), 1);
  EXPECT_EQ(GetMediaCounter(0), 0);
  EXPECT_EQ(GetStatus(0), static_cast<int>(status_word(sim::kOutOfMediaStatus)));
  EXPECT_EQ(GetFreeBuffer(0), 0);
  const int printed = GetPQTY(0);
  // The page composes, its job waits for a buffer that never frees and
  // fails: the page is gone, as after any failed job, and none came out.
  ASSERT_EQ(StartPageLayout(0), 1);
  // This 1 covers the composition only; the failure of the job shows in EndPageLayout.
  EXPECT_EQ(print_page(0), 1);
  EXPECT_EQ(EndPageLayout(0), 0);
  // No panel of the failed page may linger, or the next page would start partly filled.
  EXPECT_EQ(g_ports[0].panel_counter, 0);
  EXPECT_EQ(sim::pages().size(), 2u);
  EXPECT_EQ(GetPQTY(0), printed);
  EXPECT_EQ(GetMediaCounter(0), 0);
}

TEST_F(SimWorld, APrinterThatIsNotIdleTakesNoPage) {
  for (const char* status : {"1", "5017", "2100", "FU1"}) {
    SCOPED_TRACE(status);
    sim::reset();
    sim::add_listed_printer({3, sim::default_firmware(3), -1});
    // Replaces the answer to the status query, so the library sees this status from its first
    // question on.
    sim::printer(0).replies["PSTATUS"] = sim::reply(status);
    start();
    std::string reason;
    EXPECT_FALSE(sim::takes_pages(0, &reason));
    // The refusal must quote the status that caused it.
    EXPECT_NE(reason.find(status), std::string::npos) << reason;
    const sim::Supplies before = sim::supplies(0);
    // Without a layout the job runs inside SendImageData, which reports the
    // composition only; with one, EndPageLayout reports the job.
    ASSERT_EQ(StartPageLayout(0), 1);
    EXPECT_EQ(print_page(0), 1);
    EXPECT_EQ(EndPageLayout(0), 0);
    EXPECT_EQ(g_ports[0].panel_counter, 0);
    EXPECT_TRUE(sim::pages().empty());
    EXPECT_EQ(sim::supplies(0).quantity, before.quantity);
    EXPECT_EQ(sim::supplies(0).media_left, before.media_left);
  }
  // Planes that come all the same are refused at the start frame.
  sim::PrintedPage page;
  // The world is still that of the loop's last round, so printer 0 keeps answering FU1. The page
  // is handed straight to the simulator, past the library's own wait for an idle printer.
  page.printer = 0;
  page.y = page.m = page.c = {1};
  EXPECT_FALSE(sim::detail::page_printed(page));
  ASSERT_EQ(page.problems.size(), 1u);
  EXPECT_NE(page.problems[0].find("did not take the page"), std::string::npos);
}

TEST_F(SimWorld, AListNamesOnlyMediaNumbersItsKindPrints) {
  std::vector<sim::ListedPrinter> listed;
  std::string error;
  EXPECT_FALSE(sim::parse_list("3@600", &listed, &error));
  EXPECT_EQ(error, "\"3@600\": model 3 takes no media number 600, only 120, 130, 200, 210, 301, "
                   "310, 400, 410");
  EXPECT_FALSE(sim::parse_list("11@310", &listed, &error));
  EXPECT_EQ(error, "\"11@310\": model 11 prints no pictures and takes no media number");
  EXPECT_TRUE(sim::parse_list("3@310,25@510", &listed, &error)) << error;

  // Every number a model takes, its own included, gives a printable layout.
  for (int model = 1; model <= kModelCount; ++model) {
    for (int number : sim::media_numbers(model)) {
      SCOPED_TRACE("model " + std::to_string(model) + " media " + std::to_string(number));
      sim::reset();
      // Other tests pass -1 in this place; here the media number is given outright.
      sim::add_listed_printer({model, sim::default_firmware(model), number});
      start();
      LayoutRow row;
      ASSERT_TRUE(layout_row(0, GetResolutionV(0), &row));
      EXPECT_GT(row.panels, 0);
    }
    sim::reset();
    const int p = sim::add_printer(model);
    // Skips the ten characters before the media number so that atoi starts on its digits. substr
    // throws if the reply is shorter than that.
    const std::string own = sim::printer(p).replies["PINFO  MEDIA"].wire.substr(10);
    const std::vector<int> numbers = sim::media_numbers(model);
    if (!numbers.empty()) {
      EXPECT_NE(std::find(numbers.begin(), numbers.end(), std::atoi(own.c_str())), numbers.end())
          << "model " << model << " reports " << own;
    }
  }
}

TEST_F(SimWorld, AStateTextReadsBackAndAHostileOneChangesNothing) {
  sim::add_listed_printer({3, sim::default_firmware(3), -1});
  sim::add_listed_printer({8, sim::default_firmware(8), -1});
  sim::supplies(1).media_left = 7;
  sim::unit_settings(1).standby_time = 33;
  // The length is given because the text holds a zero byte: without it the string would end after
  // five characters. The carriage return, zero and newline must all survive a format that is read
  // line by line.
  sim::maintenance(1).modes["OVERCOAT"] = std::string("0000\r\0\n1", 8);
  sim::tower(1).group = 9;
  const std::string kept = sim::state_text();
  std::string error;
  ASSERT_TRUE(sim::read_state_text(kept, &error)) << error;
  // Comparing the whole text checks every value it holds at once, for both printers.
  EXPECT_EQ(sim::state_text(), kept);

  const std::string head = "veskstat simulated printers 1\n";
  const std::string one = head + "printer 1 model 3\n";
  struct Case {
    std::string text, why;
  };
  // The list holds two printers, so texts built on "one" alone would fail at their end anyway; the
  // expected message shows that the bad line was caught first. The 2050 digits are even in number
  // and all hexadecimal, so only their length can be refused, while 5000 exceed the line limit
  // before that. The last text is 2097152 bytes, twice the limit.
  const Case cases[] = {
      {"", "line 0: empty"},
      {"veskstat simulated printers 2\n", "line 1: not"},
      {one + "life 12\n", "line 3: the file has 1 printers, the list 2"},
      {one + "printer 2 model 19\n", "line 3: printer 2 is model 19, but the list has model 8"},
      {one + "printer 3 model 8\n", "line 3: printer 3 out of order"},
      {head + "life 5\n", "line 2: \"life\" before the first printer"},
      {one + "life 5\nlife 6\n", "line 4: \"life\" twice"},
      {one + "lives 5\n", "line 3: \"lives\" is no value kept"},
      {one + "tower-group 5\n", "is no value kept"}, // model 3 has no tower
      {one + "life 1000000000\n", "not a number from 0 to 999999999"},
      {one + "life -1\n", "not a number"},
      {one + "life\n", "line 3: no value"},
      {one + "clock 0g\n", "hexadecimal"},
      {one + "clock 123\n", "hexadecimal"},
      {one + "clock " + std::string(2050, 'a') + "\n", "hexadecimal"},
      {one + "clock " + std::string(5000, 'a') + "\n", "line 3: longer than 4096"},
      {std::string(2 << 20, '\n'), "more than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    EXPECT_FALSE(sim::read_state_text(c.text, &error));
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // Lines before the bad one may be valid, such as "life 5" ahead of the second "life", and even
    // those must not take effect.
    EXPECT_EQ(sim::state_text(), kept);
  }
}

#ifdef VESK_HAVE_VESKCTL
TEST_F(SimWorld, TheToolKeepsItsWorldInTheStateFileAcrossRuns) {
  const fs::path state = state_file();
  // The tool runs as a separate process each time, so the state file is the only way one run's
  // changes can reach the next.
  set_variable("VESKSTAT_SIMULATE_STATE", state.string());
  const std::string picture = (fs::path(testing::TempDir()) / "world-picture.bmp").string();
  {
    // A 2 x 2 picture, bottom row first.
    std::vector<unsigned char> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                                      0,   0,   0,  2, 0, 0, 0, 2, 0, 0, 0,  1, 0, 24, 0};
    // The header is padded to 54 bytes. Two rows of 6 bytes, each padded to 8, add 16 and give the
    // 70 that the size field states.
    bmp.resize(54, 0);
    bmp.resize(70, 0x80);
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  }
  Outcome first = veskctl({"--simulate=3,19", "print", "--port", "0", "--copies", "2", picture});
  ASSERT_EQ(first.status, 0) << first.err;
  Outcome set =
      veskctl({"--simulate=3,19", "settings", "--port", "1", "set", "standby-time", "17"});
  ASSERT_EQ(set.status, 0) << set.err;

  Outcome info = veskctl({"--simulate=3,19", "info", "--json", "--port", "0"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"print_quantity\":2"), std::string::npos) << info.out;
  // Two copies out of 400 prints leave 398.
  EXPECT_NE(info.out.find("\"media_quantity\":398"), std::string::npos) << info.out;
  Outcome standby = veskctl({"--simulate=3,19", "settings", "--port", "1", "get", "standby-time"});
  EXPECT_NE(standby.out.find("17"), std::string::npos) << standby.out << standby.err;

  // A damaged file stops the run, says where, and is left as it is.
  std::string damaged = file_text(state);
  const size_t left = damaged.find("media-left 398");
  ASSERT_NE(left, std::string::npos) << damaged;
  // Both texts are 14 characters long, so only the one digit changes and the rest of the file
  // stays valid.
  damaged.replace(left, 14, "media-left 3x8");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool opens it.
  std::ofstream(state, std::ios::binary) << damaged;
  Outcome refused = veskctl({"--simulate=3,19", "info"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is damaged"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("media-left \"3x8\" is not a number"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(file_text(state), damaged);
  // Another list's world is refused the same way.
  fs::remove(state);
  // With the file gone, this run writes a new world for two printers, which the one-printer list
  // must then refuse.
  ASSERT_EQ(veskctl({"--simulate=3,19", "info"}).status, 0);
  EXPECT_EQ(veskctl({"--simulate=3", "info"}).status, 1);
  // TearDown() removes only the state file, so the picture is removed here.
  fs::remove(picture);
}

#endif

TEST_F(SimWorld, TheDropinKeepsItsWorldAndRefusesADamagedFile) {
  const fs::path state = state_file();
  std::FILE* messages = std::tmpfile();
  ASSERT_NE(messages, nullptr);
  auto load = [&](const std::string& list) {
    // Drops the world held in memory, so whatever a second load shows must have come from the
    // file.
    sim::reset();
    set_variable("VESKSTAT_SIMULATE", list);
    set_variable("VESKSTAT_SIMULATE_STATE", state.string());
    // Applies to the second printer of the list, which is port 1 below.
    set_variable("VESKSTAT_SIMULATE_FAULT", "status=1@2");
    sim::DropinHost host;
    host.process_id = 7;
    host.create_new = [](const char* path) { return std::fopen(path, "wb"); };
    host.messages = messages;
    host.os = &sim::table();
    sim::dropin_load(host);
    return discover();
  };
  ASSERT_EQ(load("3,3"), 2);
  ASSERT_EQ(print_page(0), 1);
  ASSERT_EQ(SetClearCounterB(0), 1);
  ASSERT_EQ(load("3,3"), 2);
  EXPECT_EQ(GetPQTY(0), 1);
  EXPECT_EQ(GetCounterB(0), 0);
  EXPECT_EQ(GetMediaCounter(0), 399);
  // The status fault is the run's, not the world's.
  EXPECT_EQ(GetStatus(1), 0x00010002);
  // A fault written to the file would come back in runs that did not ask for it.
  EXPECT_EQ(file_text(state).find("status"), std::string::npos);

  // Well formed, but for another model than the list names, so the whole world is refused and no
  // printer is found.
  std::ofstream(state, std::ios::binary) << "veskstat simulated printers 1\nprinter 1 model 8\n";
  const std::string damaged = file_text(state);
  EXPECT_EQ(load("3,3"), 0);
  EXPECT_EQ(file_text(state), damaged);
  // Going from writing to reading on one stream needs a reposition. Reading from the start also
  // shows that the two good loads left no message, since the refusal must be the first line.
  std::rewind(messages);
  char line[1024] = {};
  ASSERT_NE(std::fgets(line, sizeof line, messages), nullptr);
  EXPECT_NE(std::string(line).find("printer 1 is model 8, but the list has model 3"),
            std::string::npos)
      << line;
  EXPECT_NE(std::string(line).find("no simulated printers"), std::string::npos) << line;
  std::fclose(messages);
}

} // namespace
} // namespace vesk::test
