// The drop-in library's load as the simulator sees it: the environment read
// once, reports made once, page files that never replace one another, and a
// record that does not grow with the application's run.
#include "page_image.h"
#include "sim_fixture.h"
#include "test_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

unsigned long process_tag() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

// Good enough for one thread: the OS's own is in the library's entry.
std::FILE* create_new(const char* path) {
  if (fs::exists(path)) {
    errno = EEXIST;
    return nullptr;
  }
  return std::fopen(path, "wb");
}

// The page file's name for its temporary file's: .NAME.tmp gives NAME.
fs::path page_of(const char* temporary) {
  const fs::path path(temporary);
  const std::string name = path.filename().string();
  return path.parent_path() / name.substr(1, name.size() - 5);
}

// Another process takes the page's name while the page is written.
std::FILE* create_then_taken(const char* path) {
  std::FILE* file = create_new(path);
  std::ofstream(page_of(path)) << "another process's";
  return file;
}

// A file that refuses every byte.
std::FILE* create_unwritable(const char* path) {
  std::FILE* file = create_new(path);
  if (!file) return nullptr;
  std::fclose(file);
  return std::fopen(path, "rb");
}

class DropinLoad : public SimTest {
protected:
  void SetUp() override {
    SimTest::SetUp();
    fresh_world();
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // Of this process alone: runs of other builds may share the temporary folder.
    dir_ = fs::path(testing::TempDir()) /
           (std::string("dropin-") + info->name() + "-" + std::to_string(process_tag()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    for (const char* name :
         {"VESKSTAT_SIMULATE", "VESKSTAT_SIMULATE_OUT", "VESKSTAT_SIMULATE_FAULT"})
      set_variable(name, "");
    if (messages_) std::fclose(messages_);
    fs::remove_all(dir_);
    SimTest::TearDown();
  }
  // An empty world that hears the trace channel, and no messages yet.
  void fresh_world() {
    sim::reset();
    sim::trace_listener(true);
    if (messages_) std::fclose(messages_);
    messages_ = std::tmpfile();
    ASSERT_NE(messages_, nullptr);
  }
  // The drop-in's own trace messages, without the exports' and transfers'.
  static Strings reports() {
    Strings found;
    for (const std::string& text : sim::traces())
      if (text.rfind("veskstat: ", 0) == 0) found.push_back(text);
    return found;
  }
  // Loads with the variables (list, out folder, faults) and discovers.
  int load_with(const std::string& list, const std::string& out, const std::string& faults,
                std::FILE* (*create)(const char*) = create_new) {
    set_variable("VESKSTAT_SIMULATE", list);
    set_variable("VESKSTAT_SIMULATE_OUT", out);
    set_variable("VESKSTAT_SIMULATE_FAULT", faults);
    sim::DropinHost host;
    host.process_id = 7;
    host.create_new = create;
    host.messages = messages_;
    host.os = &sim::table();
    sim::dropin_load(host);
    return discover();
  }
  Strings message_lines() {
    Strings lines;
    std::rewind(messages_);
    char line[1024];
    while (std::fgets(line, sizeof line, messages_)) lines.emplace_back(line);
    return lines;
  }
  // The port whose printer has the serial number.
  static int port_of(const char* serial) {
    for (int port = 0; port < 16; ++port) {
      char text[4097] = {};
      if (GetSerialNo(port, text) >= 0 && std::string(text) == serial) return port;
    }
    return -1;
  }
  // One 4x6 page (model 3, media size 8) of a grey picture on the port.
  static int print_page(int port) {
    std::vector<unsigned char> picture(static_cast<size_t>(1844) * 3 * 1240, 0x80);
    if (SetMediaSize(port, 8) != 1) return 0;
    return SendImageData(port, picture.data(), 0, 0, 1844, 1240);
  }
  std::string text_of(const char* name) const {
    std::stringstream text;
    text << std::ifstream(dir_ / name).rdbuf();
    return text.str();
  }
  Strings files() const {
    Strings names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::FILE* messages_ = nullptr;
  fs::path dir_;
};

TEST_F(DropinLoad, AMalformedValueIsReportedOnceAndLeavesNoPrinters) {
  struct Case {
    const char* list;
    const char* faults;
    const char* message;
  };
  const Case cases[] = {
      {"3,x9", "",
       "veskstat: VESKSTAT_SIMULATE=\"3,x9\": \"x9\" does not start with a model "
       "number from 1 to 28; no simulated printers\n"},
      {"3@a", "status=1100",
       "veskstat: VESKSTAT_SIMULATE=\"3@a\": media \"a\" of \"3@a\" is not a "
       "number; no simulated printers\n"},
      {"3,8", "status=1100@3",
       "veskstat: VESKSTAT_SIMULATE_FAULT=\"status=1100@3\": "
       "\"status=1100@3\": there is no printer 3 (2 listed); no simulated "
       "printers\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    fresh_world();
    EXPECT_EQ(load_with(c.list, dir_.string(), c.faults), 0);
    EXPECT_EQ(sim::printer_count(), 0);
    EXPECT_EQ(message_lines(), Strings{c.message});
    std::string text(c.message);
    text.pop_back();
    EXPECT_EQ(reports(), Strings{text});
  }
  // Well-formed values give their printers and say nothing.
  fresh_world();
  EXPECT_EQ(load_with(" ", "", "status=1100@2, time-out@400+"), 5);
  EXPECT_EQ(message_lines(), Strings{});
  EXPECT_EQ(reports(), Strings{});
}

TEST_F(DropinLoad, StatusFaultsSetTheWordOfTheirPrinters) {
  ASSERT_EQ(load_with("3,19,25", "", "status=1100,status=0@2"), 3);
  EXPECT_EQ(GetStatus(port_of("SIM0001")), 0x00010008);
  EXPECT_EQ(GetStatus(port_of("SIM0002")), 0x00010001);
  EXPECT_EQ(GetStatus(port_of("SIM0003")), 0x00010008);
}

TEST_F(DropinLoad, PageFilesNeverReplaceOneAnotherAndTheRunKeepsNoPages) {
  fs::create_directories(dir_);
  // An earlier process's page, and the temporary file of one killed while
  // it wrote: both names are passed over and the files kept.
  std::ofstream(dir_ / "pid7-SIM0001-page1.png") << "earlier";
  std::ofstream(dir_ / ".pid7-SIM0001-page3.png.tmp") << "killed";
  ASSERT_EQ(load_with("3,3", dir_.string(), ""), 2);
  const int first = port_of("SIM0001"), second = port_of("SIM0002");
  EXPECT_EQ(print_page(first), 1);
  EXPECT_EQ(print_page(second), 1);
  EXPECT_EQ(print_page(first), 1);
  EXPECT_EQ(files(), (Strings{".pid7-SIM0001-page3.png.tmp", "pid7-SIM0001-page1.png",
                              "pid7-SIM0001-page2.png", "pid7-SIM0001-page4.png",
                              "pid7-SIM0002-page1.png"}));
  EXPECT_EQ(text_of("pid7-SIM0001-page1.png"), "earlier");
  EXPECT_EQ(text_of(".pid7-SIM0001-page3.png.tmp"), "killed");
  EXPECT_EQ(message_lines(), Strings{});

  // Written pages keep no planes, and the record ends with each exchange.
  ASSERT_EQ(sim::pages().size(), 3u);
  for (const sim::PrintedPage& page : sim::pages()) {
    EXPECT_TRUE(page.started);
    EXPECT_TRUE(page.y.empty() && page.m.empty() && page.c.empty());
  }
  EXPECT_EQ(sim::ops().size(), 0u);
  EXPECT_TRUE(sim::printer(0).received.empty());
}

TEST_F(DropinLoad, APageWhoseNameIsTakenMeanwhileGetsTheNextAndAFailedOneLeavesNothing) {
  struct Case {
    const char* name;
    std::FILE* (*create)(const char*);
    Strings files;
    const char* message; // the start of the one report; null: none
  };
  const Case cases[] = {
      {"taken", create_then_taken, {"pid7-SIM0001-page1.png", "pid7-SIM0001-page2.png"}, nullptr},
      {"unwritable", create_unwritable, {}, "veskstat: VESKSTAT_SIMULATE_OUT: cannot write "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_world();
    fs::remove_all(dir_);
    ASSERT_EQ(load_with("3", dir_.string(), "", c.create), 1);
    EXPECT_EQ(print_page(0), 1);
    EXPECT_EQ(files(), c.files);
    const Strings lines = message_lines();
    if (!c.message) {
      EXPECT_EQ(lines, Strings{});
      EXPECT_EQ(text_of("pid7-SIM0001-page1.png"), "another process's");
      // The page, whole, under the next name.
      const photo::Decoded page = read_page((dir_ / "pid7-SIM0001-page2.png").string());
      EXPECT_EQ(page.error, "");
      EXPECT_EQ(page.image.width, 1844u); // the media, not the printer's line
      EXPECT_EQ(page.image.height, 1240u);
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind(c.message, 0), 0u) << lines[0];
    }
  }
}

TEST_F(DropinLoad, AFolderThatCannotBeWrittenIsReportedOnceAndPrintsGoOn) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "not a folder";
  const std::string out = (dir_ / "file" / "pages").string();
  ASSERT_EQ(load_with("3", out, ""), 1);
  EXPECT_EQ(print_page(0), 1);
  EXPECT_EQ(print_page(0), 1);
  Strings lines = message_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("veskstat: VESKSTAT_SIMULATE_OUT: cannot make the folder " + out, 0), 0u)
      << lines[0];
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0] + "\n", lines[0]);
  EXPECT_EQ(sim::pages().size(), 2u);
}

} // namespace
} // namespace vesk::test
