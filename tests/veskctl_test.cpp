// veskctl through its entry point, in-process. Every call builds its own
// simulated world, which stays in place afterwards for the test to look at.
#ifdef VESK_HAVE_VESKCTL

#include "sim.h"
#include "transport/capabilities.h"
#include "veskctl.h"
#include "veskstat.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_image.h"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sim = vesk::sim;

struct Outcome {
  int status;
  std::string out, err;
};

std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  std::fclose(file);
  return text;
}

Outcome veskctl(std::vector<std::string> args) {
  args.insert(args.begin(), "veskctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = veskctl_main(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, contents(out), contents(err)};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture, top line first, red green blue.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint8_t* at(int row, int column) { return &rgb[(size_t(row) * width + column) * 3]; }
  const uint8_t* at(int row, int column) const { return &rgb[(size_t(row) * width + column) * 3]; }
};

Image filled(int width, int height, uint8_t value) {
  return Image{width, height, std::vector<uint8_t>(size_t(width) * height * 3, value)};
}

// No two neighbours alike and no symmetry, so a flip, turn or shift shows.
Image pattern(int width, int height, int seed) {
  Image p = filled(width, height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      uint8_t* px = p.at(r, c);
      px[0] = static_cast<uint8_t>(r * 3 + c + seed);
      px[1] = static_cast<uint8_t>(r + c * 5 + 2 * seed);
      px[2] = static_cast<uint8_t>((r * 7) ^ (c + seed));
    }
  return p;
}

void save(const Image& image, const fs::path& path) {
  ASSERT_TRUE(stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(),
                             image.width * 3));
}

Image load(const fs::path& path) {
  Image image;
  int channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (!data) return {};
  image.rgb.assign(data, data + size_t(image.width) * image.height * 3);
  stbi_image_free(data);
  return image;
}

std::string first_difference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height)
    return std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (int r = 0; r < want.height; ++r)
    for (int c = 0; c < want.width; ++c)
      if (!std::equal(want.at(r, c), want.at(r, c) + 3, got.at(r, c)))
        return "first difference at row " + std::to_string(r) + ", column " + std::to_string(c);
  return "";
}

class VeskctlTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "veskctl-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    veskctl_set_simulation_hook(nullptr);
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// --- list, status, info, counters ------------------------------------------

class VeskctlReadings : public VeskctlTest {};

TEST_F(VeskctlReadings, ListShowsEveryPortAsDiscovered) {
  // Added as 3, 8, 25; discovery puts the tower printer (8) first.
  const std::string p3 = sim::default_path(3, 1), p8 = sim::default_path(8, 2),
                    p25 = sim::default_path(25, 3);
  Outcome text = veskctl({"--simulate=3:02.10,8,25", "list"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "port  kind  number  model  firmware      status      device path\n"
                      "0     3     1       8      KA10M01.30    0x00010001  " +
                          p8 +
                          "\n"
                          "1     3     2       3      LN 02.10      0x00010001  " +
                          p3 +
                          "\n"
                          "2     40    1       25     KD500PL01.30  0x00010001  " +
                          p25 + "\n");

  // JSON escapes what a reply may hold: quotes, control and non-ASCII bytes,
  // and the backslashes of every device path.
  auto json_path = [](std::string path) {
    std::string escaped;
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
  };
  Outcome json = veskctl({"--simulate=3:LN \"Q\"\x01\xe9 02.10,25", "list", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"ports\":["
                      "{\"port\":0,\"kind\":3,\"number\":1,\"model\":3,"
                      "\"firmware\":\"LN \\\"Q\\\"\\u0001\\u00e9 02.10\",\"status\":\"0x00010001\","
                      "\"path\":\"" +
                          json_path(sim::default_path(3, 1)) +
                          "\"},"
                          "{\"port\":1,\"kind\":40,\"number\":1,\"model\":25,"
                          "\"firmware\":\"KD500PL01.30\",\"status\":\"0x00010001\","
                          "\"path\":\"" +
                          json_path(sim::default_path(25, 2)) + "\"}]}\n");

  Outcome none = veskctl({"--simulate=28", "list", "--json"}); // enumerated, never a port
  EXPECT_EQ(none.out, "{\"ports\":[]}\n");
}

TEST_F(VeskctlReadings, StatusShowsTheWordGroupAndMember) {
  struct Case {
    const char* what;
    int model;
    std::function<void()> arrange; // on the printer, before discovery
    int status;
    std::string text, json;
  };
  auto status_reply = [](const char* reply) {
    return [reply] { sim::printer(0).replies["PSTATUS"] = sim::reply(reply); };
  };
  auto unit_reply = [](const char* reply) {
    return [reply] { sim::printer(0).replies["PINFO  UNIT_STATUS"] = sim::reply(reply); };
  };
  const std::string ready = "status       0x00010001  group 0x00010000  member 0x0001\n";
  const std::string ready_json =
      "\"status\":{\"word\":\"0x00010001\",\"group\":\"0x00010000\",\"member\":\"0x0001\"}";
  const Case cases[] = {
      {"ready", 3, [] {}, 0, ready, "{\"port\":0," + ready_json + ",\"duplex\":null}"},
      {"member bit", 3, status_reply("2100"), 0,
       "status       0x00040002  group 0x00040000  member 0x0002\n",
       "{\"port\":0,\"status\":{\"word\":\"0x00040002\",\"group\":\"0x00040000\","
       "\"member\":\"0x0002\"},\"duplex\":null}"},
      {"numbered group", 3, status_reply("5017"), 0,
       "status       0x00200011  group 0x00200000  number 5017\n",
       "{\"port\":0,\"status\":{\"word\":\"0x00200011\",\"group\":\"0x00200000\","
       "\"number\":5017},\"duplex\":null}"},
      {"firmware update", 3, status_reply("FU200"), 0,
       "status       0x00100010  group 0x00100000  member 0x0010\n",
       "{\"port\":0,\"status\":{\"word\":\"0x00100010\",\"group\":\"0x00100000\","
       "\"member\":\"0x0010\"},\"duplex\":null}"},
      {"no answer", 3,
       [] {
         sim::printer(0).handlers["PSTATUS"] = [](const sim::Frame&) { return sim::Answer{}; };
       },
       1, "status       0x80000000  failure\n",
       "{\"port\":0,\"status\":{\"word\":\"0x80000000\",\"failure\":\"failure\"},\"duplex\":null}"},
      {"port lost", 3,
       [] {
         // Discovery asks once; the command's query then times out.
         auto asked = std::make_shared<int>(0);
         sim::printer(0).handlers["PSTATUS"] = [asked](const sim::Frame&) {
           if (++*asked == 2) sim::arm_fault(1, sim::FaultKind::TimeOut, false);
           return sim::reply("0");
         };
       },
       1, "status       0x80000001  port lost\n",
       "{\"port\":0,\"status\":{\"word\":\"0x80000001\",\"failure\":\"port lost\"},"
       "\"duplex\":null}"},
      {"duplex unit number", 25, unit_reply("5023"), 0,
       ready + "duplex unit  0x00200017  group 0x00200000  number 5023\n",
       "{\"port\":0," + ready_json +
           ",\"duplex\":{\"word\":\"0x00200017\",\"group\":\"0x00200000\",\"number\":5023}}"},
      {"duplex unit unlisted number", 17, unit_reply("12"), 0,
       ready + "duplex unit  0x00000000  (no listed number)\n",
       "{\"port\":0," + ready_json + ",\"duplex\":{\"word\":\"0x00000000\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string option = "--simulate=" + std::to_string(c.model);
    veskctl_set_simulation_hook(c.arrange);
    Outcome text = veskctl({option, "status"});
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.out, c.text);
    EXPECT_EQ(text.err, c.status ? "veskctl: port 0: status query failed\n" : "");
    Outcome json = veskctl({option, "status", "--json", "--port", "0"});
    EXPECT_EQ(json.status, c.status);
    EXPECT_EQ(json.out, c.json + "\n");
  }
}

TEST_F(VeskctlReadings, CountersTellUnsupportedFromFailed) {
  // Model 3 has no duplex unit and no counter tables; its A counter stops answering.
  veskctl_set_simulation_hook([] { sim::printer(0).replies.erase("PMNT_RDCOUNTER_A"); });
  Outcome text = veskctl({"--simulate=3", "counters"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "life                1000\n"
                      "life table 0        unsupported\n"
                      "matte               50\n"
                      "matte table 0       unsupported\n"
                      "duplex              unsupported\n"
                      "A                   failed\n"
                      "B                   200\n"
                      "P                   300\n"
                      "M                   400\n");
  EXPECT_EQ(text.err, "veskctl: port 0: 1 of 9 readings failed\n");
  // Refused counters never reach the printer, and the filter is off again.
  for (const sim::Frame& f : sim::printer(0).received) EXPECT_NE(f.key, "PMNT_RDCOUNTER_DUPLEX");
  EXPECT_EQ(vesk::g_filter_on, 0);

  Outcome json = veskctl({"--simulate=3", "counters", "--json", "--table", "7"});
  EXPECT_EQ(json.out, "{\"port\":0,\"counters\":{\"life\":1000,\"life_table\":null,\"matte\":50,"
                      "\"matte_table\":null,\"duplex\":null,\"a\":null,\"b\":200,\"p\":300,"
                      "\"m\":400},\"unsupported\":[\"life_table\",\"matte_table\",\"duplex\"],"
                      "\"failed\":[\"a\"]}\n");

  veskctl_set_simulation_hook(nullptr);
  Outcome duplex = veskctl({"--simulate=25", "counters", "--json"});
  EXPECT_EQ(duplex.status, 0) << duplex.err;
  EXPECT_NE(duplex.out.find("\"duplex\":60,"), std::string::npos) << duplex.out;
}

TEST_F(VeskctlReadings, InfoShowsEveryItem) {
  // Model 1 has no media class query.
  Outcome text = veskctl({"--simulate=1@200", "info"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "firmware version    LT_01.30\n"
                      "serial number       SIM0001\n"
                      "media               200\n"
                      "media class         unsupported\n"
                      "print quantity      0\n"
                      "media quantity      400\n"
                      "resolution H        334\n"
                      "resolution V        334\n"
                      "free buffers        1\n"
                      "lot number          SIMLOT00010000000000\n"
                      "colour offset       0\n");
  Outcome json = veskctl({"--simulate=3", "info", "--json"});
  EXPECT_EQ(json.out, "{\"port\":0,\"info\":{\"firmware_version\":\"LN 01.30\","
                      "\"serial_number\":\"SIM0001\",\"media\":\"310\",\"media_class\":10,"
                      "\"print_quantity\":0,\"media_quantity\":400,\"resolution_h\":300,"
                      "\"resolution_v\":300,\"free_buffers\":1,"
                      "\"lot_number\":\"SIMLOT00010000000000\",\"colour_offset\":0},"
                      "\"unsupported\":[],\"failed\":[]}\n");
}

// --- the simulated world -------------------------------------------------------

class VeskctlSimulation : public VeskctlTest {};

TEST_F(VeskctlSimulation, TheListSetsModelFirmwareAndMedia) {
  struct Printer {
    int model;
    std::string firmware, media; // replies
  };
  struct Case {
    std::string option;
    std::vector<Printer> printers;
  } cases[] = {
      {"--simulate",
       {{3, "LN 01.30", "MD310"},
        {8, "KA10M01.30", "MD310"},
        {19, "KC30001.30", "MD310"},
        {25, "KD500PL01.30", "MD500"},
        {17, "KA20DBL01.30", "MD310"}}},
      {"--simulate= 3:02.10@410 , 19:KC300 V01.42,1@130",
       {{3, "LN 02.10", "MD410"}, {19, "KC300 V01.42", "MD310"}, {1, "LT_01.30", "MD130"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Outcome run = veskctl({c.option, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(sim::printer_count(), static_cast<int>(c.printers.size()));
    for (int i = 0; i < sim::printer_count(); ++i) {
      EXPECT_EQ(sim::printer(i).model, c.printers[i].model);
      EXPECT_EQ(sim::printer(i).replies["PINFO  FVER"].wire,
                sim::reply(c.printers[i].firmware).wire);
      EXPECT_EQ(sim::printer(i).replies["PINFO  MEDIA"].wire, sim::reply(c.printers[i].media).wire);
    }
  }
}

// --- print ---------------------------------------------------------------------

class VeskctlPrint : public VeskctlTest {
protected:
  // Model 3's panels: 1844 pixels in the middle of 1920-pixel lines, 1240
  // lines each, 18 grey lines between two.
  static constexpr int kLine = 1920, kPanelWidth = 1844, kLeft = 38, kPanelLines = 1240, kGap = 18;

  // The page as the printer gets it: the first panel at the bottom.
  static Image expected_page(const std::vector<const Image*>& panels) {
    const int n = static_cast<int>(panels.size());
    Image page = filled(kLine, n * kPanelLines + (n - 1) * kGap, 0x7F);
    for (int i = 0; i < n; ++i) {
      const int top = page.height - i * (kPanelLines + kGap) - kPanelLines;
      for (int r = 0; r < kPanelLines; ++r) {
        std::fill(page.at(top + r, 0), page.at(top + r, 0) + kLine * 3, 0xFF);
        std::copy(panels[i]->at(r, 0), panels[i]->at(r, 0) + kPanelWidth * 3,
                  page.at(top + r, kLeft));
      }
    }
    return page;
  }

  std::string page_path(int n) const { return path("pages/page-0-" + std::to_string(n) + ".png"); }
};

TEST_F(VeskctlPrint, PicturesOfThePanelSizeFillThePanelsInOrder) {
  const Image a = pattern(kPanelWidth, kPanelLines, 0), b = pattern(kPanelWidth, kPanelLines, 91),
              c = pattern(kPanelWidth, kPanelLines, 177);
  // A portrait picture is turned a quarter clockwise onto the landscape panel.
  const Image tall = pattern(kPanelLines, kPanelWidth, 40);
  Image turned = filled(kPanelWidth, kPanelLines, 0);
  for (int r = 0; r < kPanelLines; ++r)
    for (int col = 0; col < kPanelWidth; ++col)
      std::copy(tall.at(kPanelWidth - 1 - col, r), tall.at(kPanelWidth - 1 - col, r) + 3,
                turned.at(r, col));
  save(a, path("a.png"));
  save(b, path("b.png"));
  save(c, path("c.png"));
  save(tall, path("tall.png"));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::vector<const Image*>> pages;
  } cases[] = {
      {"one panel", {"--media", "8", path("a.png")}, {{&a}}},
      {"turned", {"--media", "8", path("tall.png")}, {{&turned}}},
      {"two panels, partial last page",
       {"--media", "6", path("a.png"), path("b.png"), path("c.png")},
       {{&a, &b}, {&c}}},
      {"in page layouts",
       {"--media", "6", "--layout", path("a.png"), path("b.png"), path("c.png")},
       {{&a, &b}, {&c}}},
      {"copies", {"--media", "6", "--copies", "3", path("a.png")}, {{&a, &a}, {&a}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(path("pages"));
    std::vector<std::string> args = {"--simulate=3", "--out", path("pages"), "print"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    Outcome run = veskctl(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(sim::pages().size(), k.pages.size());
    std::string written;
    for (size_t i = 0; i < k.pages.size(); ++i) {
      EXPECT_TRUE(sim::pages()[i].problems.empty()) << sim::pages()[i].problems.front();
      Image page = load(page_path(static_cast<int>(i) + 1));
      EXPECT_EQ(first_difference(page, expected_page(k.pages[i])), "") << "page " << i + 1;
      written += "wrote " + page_path(static_cast<int>(i) + 1) + "\n";
    }
    // Progress lines, then the pages written.
    ASSERT_GE(run.out.size(), written.size());
    EXPECT_EQ(run.out.substr(run.out.size() - written.size()), written);
  }
}

TEST_F(VeskctlPrint, ProgressLinesCountPanelsAndPages) {
  save(pattern(16, 16, 0), path("small.png"));
  Outcome run =
      veskctl({"--simulate=3", "print", "--media", "6", "--copies", "3", path("small.png")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "page 1/2 panel 1/2: small.png\n"
                     "page 1/2 panel 2/2: small.png\n"
                     "page 1/2 sent\n"
                     "page 2/2 panel 1/1: small.png\n"
                     "page 2/2 sent (partial)\n");
}

TEST_F(VeskctlPrint, FillCropsEvenlyAndFitLetterboxesOnWhite) {
  // As wide as the panel, half as high: blue left, red right of the middle.
  Image wide = filled(kPanelWidth, kPanelLines / 2, 0);
  for (int r = 0; r < wide.height; ++r)
    for (int col = 0; col < wide.width; ++col) {
      uint8_t* px = wide.at(r, col);
      px[0] = col < kPanelWidth / 2 ? 0 : 255;
      px[2] = col < kPanelWidth / 2 ? 255 : 0;
    }
  save(wide, path("wide.png"));
  struct Probe {
    int row, column; // on the page
    uint8_t r, g, b;
  };
  const Probe white_edges[] = {{0, kLeft - 1, 255, 255, 255},
                               {1239, kLeft + kPanelWidth, 255, 255, 255}};
  struct Case {
    const char* option;
    std::vector<Probe> probes;
  } cases[] = {
      // Scaled twice: the middle half of the columns covers the panel.
      {"--fill",
       {{0, kLeft, 0, 0, 255},
        {600, kLeft + 900, 0, 0, 255},
        {600, kLeft + 944, 255, 0, 0},
        {1239, kLeft + kPanelWidth - 1, 255, 0, 0}}},
      // Unscaled between two white bands of 310 lines.
      {"--fit",
       {{309, 1000, 255, 255, 255},
        {310, kLeft, 0, 0, 255},
        {600, kLeft + 921, 0, 0, 255},
        {600, kLeft + 922, 255, 0, 0},
        {929, kLeft + kPanelWidth - 1, 255, 0, 0},
        {930, 1000, 255, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Outcome run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8",
                           c.option, path("wide.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    Image page = load(page_path(1));
    ASSERT_EQ(page.height, kPanelLines);
    std::vector<Probe> probes = c.probes;
    probes.insert(probes.end(), std::begin(white_edges), std::end(white_edges));
    for (const Probe& p : probes) {
      const uint8_t* px = page.at(p.row, p.column);
      EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{p.r, p.g, p.b}))
          << "row " << p.row << ", column " << p.column;
    }
  }
}

// --- failures and usage ------------------------------------------------------

class VeskctlErrors : public VeskctlTest {};

TEST_F(VeskctlErrors, OneLineMessageAndNonZeroExit) {
  save(pattern(64, 48, 0), path("good.png"));
  std::ofstream(path("text.png")) << "not a picture at all";
  std::string png = file_bytes(path("good.png"));
  std::ofstream(path("short.png"), std::ios::binary) << png.substr(0, png.size() / 2);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message; // the start of the line
  } cases[] = {
      {{"--simulate=3", "print", path("missing.png")},
       1,
       "cannot read picture " + path("missing.png") + ": "},
      {{"--simulate=3", "print", path("good.png"), path("text.png")},
       1,
       "cannot read picture " + path("text.png") + ": "},
      {{"--simulate=3", "print", path("short.png")},
       1,
       "cannot read picture " + path("short.png") + ": "},
      {{"--simulate=3", "print", "--port", "3", path("good.png")},
       1,
       "no printer at port 3 (1 printer found, port 0)"},
      {{"--simulate=3,25", "status", "--port", "-1"},
       1,
       "no printer at port -1 (2 printers found, ports 0 to 1)"},
      {{"--simulate=3", "print", "--media", "15", path("good.png")},
       1,
       "port 0 cannot print media size 15"},
      {{"--simulate=11", "print", path("good.png")}, 1, "port 0: this printer takes no pictures"},
      {{"--simulate=3", "errorlog"}, 1, "port 0: the error log could not be read"},
      {{"--simulate=3", "raw", "PRINTER", "X"},
       1,
       "the class \"PRINTER\" is longer than 6 characters"},
      {{"--simulate=3", "raw", "INFO", "X", "a\\q"}, 1, "payload has an unknown escape \\q"},
      {{"--simulate=x", "list"},
       2,
       "--simulate: \"x\" does not start with a model number from 1 to 28"},
      {{"--simulate=3@ten", "list"}, 2, "--simulate: media \"ten\" of \"3@ten\" is not a number"},
      {{"--out", path("pages"), "list"}, 2, "--out requires --simulate"},
      {{"--simulate", "print"}, 2, "IMAGE is required"},
      {{"--simulate", "print", "--fit", "--fill", path("good.png")}, 2, "--fit excludes --fill"},
      {{"frobnicate"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    sim::reset();
    Outcome run = veskctl(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind("veskctl: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(sim::pages().empty()); // nothing printed on the way
  }
}

TEST_F(VeskctlErrors, EveryCommandHasHelp) {
  for (const char* command : {"list", "status", "info", "counters", "print", "errorlog", "raw"}) {
    Outcome run = veskctl({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    EXPECT_NE(run.out.find(std::string("Usage: veskctl ") + command), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  Outcome top = veskctl({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("--simulate [=LIST]"), std::string::npos) << top.out;
}

// --- errorlog ------------------------------------------------------------------

class VeskctlErrorLog : public VeskctlTest {
protected:
  void SetUp() override {
    VeskctlTest::SetUp();
    raw = std::string("RAW\0\xff\n,\"", 8);
    veskctl_set_simulation_hook([this] {
      sim::LogSummaryFields summary;
      summary.text1 = "PRN-7";
      std::vector<sim::LogEntryFields> entries(3);
      for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].e20 = static_cast<uint32_t>(500 + i);
        entries[i].t48 = "E" + std::to_string(i);
      }
      sim::set_error_log(0, 4, summary, entries);
      sim::set_raw_error_log(0, raw);
      if (damaged >= 0) sim::damage_log_record(0, damaged, 100, 0xFF);
    });
  }
  // Every record as the export gives it: what the tool must print.
  static std::vector<std::string> records(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      std::vector<char> buffer(65536, 0);
      int length = GetErrorLogData(0, static_cast<unsigned>(i), buffer.data(), 65536);
      EXPECT_GT(length, 0) << "record " << i;
      lines.emplace_back(buffer.data(), length > 0 ? length : 0);
    }
    return lines;
  }
  std::string raw;
  int damaged = -1;
};

TEST_F(VeskctlErrorLog, SummaryThenEveryEntry) {
  Outcome text = veskctl({"--simulate=25", "errorlog"});
  ASSERT_EQ(text.status, 0) << text.err;
  std::vector<std::string> lines = records(4);
  EXPECT_EQ(lines_of(text.out), lines);
  EXPECT_EQ(lines[1].rfind("1,500,", 0), 0u) << lines[1]; // the entries in order
  EXPECT_EQ(lines[3].rfind("3,502,", 0), 0u) << lines[3];

  Outcome json = veskctl({"--simulate=25", "errorlog", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"port\":0,\"entries\":3,\"summary\":\"" + lines[0] + "\",\"records\":[\"" +
                          lines[1] + "\",\"" + lines[2] + "\",\"" + lines[3] + "\"]}\n");

  Outcome to_file = veskctl({"--simulate=25", "errorlog", "--out", path("log.csv")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(file_bytes(path("log.csv")), text.out);
}

TEST_F(VeskctlErrorLog, RawLogBytesAsTheyCame) {
  Outcome to_file = veskctl({"--simulate=25", "errorlog", "--raw", "--out", path("log.bin")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(file_bytes(path("log.bin")), raw);
  Outcome to_out = veskctl({"--simulate=25", "errorlog", "--raw"});
  EXPECT_EQ(to_out.out, raw);
}

TEST_F(VeskctlErrorLog, ADamagedRecordFailsTheCommand) {
  damaged = 2;
  Outcome run = veskctl({"--simulate=25", "errorlog"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "veskctl: port 0: error log record 2 could not be read\n");
}

// --- raw -------------------------------------------------------------------------

class VeskctlRaw : public VeskctlTest {};

TEST_F(VeskctlRaw, FramesBuiltFromTheirParts) {
  veskctl_set_simulation_hook(
      [] { sim::printer(0).replies["PINFO  SENSOR"] = sim::reply(std::string("T\x01\\x\0z", 6)); });
  struct Case {
    std::vector<std::string> args;
    std::string frame, out;
  } cases[] = {
      {{"MNT_WT", "COUNTER_CLEAR", "CA\\r\\0"},
       std::string("\x1bPMNT_WTCOUNTER_CLEAR   00000004CA\r\0", 36),
       "sent 36 bytes\n"},
      {{"CNTRL", "START"}, "\x1bPCNTRL START                   ", "sent 32 bytes\n"},
      {{"INFO", "FVER", "--query"}, "\x1bPINFO  FVER                    ", "LN 01.30\n"},
      {{"INFO", "SENSOR", "--query"}, "\x1bPINFO  SENSOR                  ", "T\\x01\\\\x\\x00z\n"},
      {{"INFO", "ECHO", "\\x41\\\\", "--query"}, "\x1bPINFO  ECHO            00000002A\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--simulate=3", "raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = veskctl(args);
    ASSERT_FALSE(sim::writes().empty());
    EXPECT_EQ(sim::text(sim::writes().back()), c.frame);
    if (c.out.empty()) { // the printer does not answer it
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "veskctl: port 0: no reply\n");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.out);
    }
  }
}

} // namespace

#endif // VESK_HAVE_VESKCTL
