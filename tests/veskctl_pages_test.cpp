// veskctl print's pages in long and stopped runs: each page written as it
// is printed and let go, the files showing the media as it is cut, the
// pages listed whatever ends the run, and the progress on err.
#ifdef VESK_HAVE_VESKCTL
#include "page_image.h"
#include "sim.h"
#include "tool.h"
#include "veskctl.h"
#include "veskctl_runner.h"

#include "stb_image_write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
namespace sim = vesk::sim;
using vesk::test::Outcome;
using vesk::test::veskctl;

class VeskctlPages : public ::testing::Test {
protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "veskctl-pages-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
    // Every pixel differs from its neighbours a little, as in a photo.
    std::vector<uint8_t> rgb(64 * 48 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 % 251);
    ASSERT_TRUE(stbi_write_png(picture().c_str(), 64, 48, 3, rgb.data(), 64 * 3));
  }
  void TearDown() override {
    veskctl_set_simulation_hook(nullptr);
    veskctl::set_print_progress(nullptr, -1);
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::string picture() const { return path("picture.png"); }
  std::string page_path(int n) const {
    return path("pages/run1-port0-page" + std::to_string(n) + ".png");
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path("pages")))
      names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir;
};

// The bytes the simulator holds of pages: planes kept, the record of the
// writes and the frames received.
size_t held_bytes() {
  size_t bytes = 0;
  for (const sim::PrintedPage& page : sim::pages())
    bytes += page.y.size() + page.m.size() + page.c.size();
  for (const sim::Op& op : sim::ops()) bytes += op.bytes.size();
  for (int i = 0; i < sim::printer_count(); ++i)
    for (const sim::Frame& frame : sim::printer(i).received) bytes += frame.payload.size();
  return bytes;
}

TEST_F(VeskctlPages, MemoryStaysFlatOverALongRun) {
  // Sampled as each page's first plane comes in, so the page before it
  // should be gone.
  auto peak_of = [this](int copies) {
    size_t peak = 0;
    Outcome run = veskctl(
        {"--simulate=3", "print", "--media", "8", "--copies", std::to_string(copies), picture()},
        [&peak] {
          sim::printer(0).handlers["PIMAGE YPLANE"] = [&peak](const sim::Frame&) {
            peak = std::max(peak, held_bytes());
            return sim::Answer{};
          };
        });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sim::pages().size(), static_cast<size_t>(copies));
    return peak;
  };
  const size_t page = size_t{1920} * 1240 * 3;
  const size_t five = peak_of(5), fifty = peak_of(50);
  EXPECT_GT(five, 0u);
  EXPECT_LE(fifty, five + page);
}

TEST_F(VeskctlPages, PageFilesShowTheMediaAsCut) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int width, height;
    std::vector<int> band_rows; // rows all grey where the page is cut
  } cases[] = {
      {"one panel", {"--simulate=3", "print", "--media", "8"}, 1844, 1240, {}},
      // The 18 lines between the panels are cut out.
      {"two panels", {"--simulate=3", "print", "--media", "6"}, 1844, 2488, {1240, 1247}},
      // Panels that overlap by 18 lines are cut in the middle of the page.
      {"two overlapping panels", {"--simulate=27", "print", "--media", "64"}, 1266, 1844, {918}},
      {"raw planes", {"--simulate=3", "print", "--media", "6", "--raw-planes"}, 1920, 2498, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("pages"));
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--out", path("pages")});
    args.insert(args.end(), {picture(), picture()});
    Outcome run = veskctl(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const photo::Decoded page = vesk::test::read_page(page_path(1));
    ASSERT_EQ(page.error, "");
    EXPECT_EQ(page.image.width, static_cast<uint32_t>(c.width));
    EXPECT_EQ(page.image.height, static_cast<uint32_t>(c.height));
    for (int row : c.band_rows) {
      const auto* line = &page.image.rgb[size_t(row) * page.image.width * 3];
      EXPECT_TRUE(
          std::all_of(line, line + page.image.width * 3, [](uint8_t v) { return v == 0x80; }))
          << "row " << row;
    }
    // The picture reaches the media's edges.
    EXPECT_NE(page.image.rgb[3 * (page.image.width * 10 + page.image.width - 1)], 0x80);
  }
}

// Stopped by Ctrl-C after its second page: both kept, listed, nothing half
// written, and the status a shell shows for an interrupted command.
TEST_F(VeskctlPages, AnInterruptedRunKeepsItsPagesAndListsThem) {
  int printed = 0;
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    fs::remove_all(path("pages"));
    printed = 0;
    std::vector<std::string> args = {"--simulate=3", "--out",   path("pages"),
                                     "print",        "--media", "8",
                                     "--copies",     "5",       picture()};
    if (json) args.push_back("--json");
    Outcome run = veskctl(args, [&printed] {
      sim::set_page_sink([&printed](sim::PrintedPage&) {
        if (++printed == 2) std::raise(SIGINT);
      });
    });
    EXPECT_EQ(run.status, 130);
    // The progress lines, then the reason.
    EXPECT_EQ(run.err.substr(run.err.rfind("page 2/5 sent\n")),
              "page 2/5 sent\nveskctl: interrupted after 2 of 5 pages\n");
    EXPECT_EQ(files(), (std::vector<std::string>{page_path(1), page_path(2)}));
    if (json)
      EXPECT_EQ(nlohmann::json::parse(run.out),
                nlohmann::json::parse(R"({"port":0,"pages":2,"files":[")" + page_path(1) +
                                      R"(",")" + page_path(2) + R"("],"interrupted":true})"));
    else
      EXPECT_EQ(run.out, "wrote " + page_path(1) + "\nwrote " + page_path(2) + "\n");
    for (int n : {1, 2}) EXPECT_EQ(vesk::test::read_page(page_path(n)).error, "");
  }
  sim::set_page_sink(nullptr);
}

TEST_F(VeskctlPages, JsonListsThePagesWrittenAlsoWhenARunFails) {
  Outcome run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8", "--json",
                         picture(), picture()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out),
            nlohmann::json::parse(R"({"port":0,"pages":2,"files":[")" + page_path(1) + R"(",")" +
                                  page_path(2) + R"("],"interrupted":false})"));

  // The printer stops answering once the first page has started.
  fs::remove_all(path("pages"));
  run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8", "--json",
                 picture(), picture()},
                [] {
                  sim::printer(0).handlers["PCNTRL START"] = [](const sim::Frame&) {
                    sim::arm_fault(1, sim::FaultKind::Fail, true);
                    return sim::Answer{};
                  };
                });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(nlohmann::json::parse(run.out)["files"],
            nlohmann::json::parse(R"([")" + page_path(1) + R"("])"));
}

// Without a layout the library prints a page by itself and reports
// nothing of it: a printer in device error, which takes no page, fails the
// run all the same.
TEST_F(VeskctlPages, APrinterInErrorFailsTheRun) {
  setenv("VESKSTAT_SIMULATE_FAULT", "status=5017", 1);
  Outcome run = veskctl({"--simulate=3", "print", "--media", "8", picture()});
  unsetenv("VESKSTAT_SIMULATE_FAULT");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("page 1 may not have printed: the printer reports Device error 5017"),
            std::string::npos)
      << run.err;
}

// On a terminal: one bar redrawn, with the time taken and the time left
// from the pages done, on a clock the test moves by 10 s a page.
TEST_F(VeskctlPages, TheBarShowsPagesElapsedAndTimeLeft) {
  double now = 100;
  veskctl::set_print_progress([&now] { return now; }, 1);
  Outcome run = veskctl({"--simulate=3", "print", "--media", "8", "--copies", "3", picture()},
                        [&now] { sim::set_page_sink([&now](sim::PrintedPage&) { now += 10; }); });
  sim::set_page_sink(nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("] page 1/3  0:10 elapsed  0:20 left"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("] page 3/3  0:30 elapsed  0:00 left"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
  EXPECT_EQ(run.err.find("panel 1/1"), std::string::npos); // no plain lines
}

} // namespace

#endif // VESK_HAVE_VESKCTL
