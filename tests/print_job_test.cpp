// Composing pictures into pages and the print job, end to end against the
// simulated printer.
#include "page_image.h"
#include "print/page.h"
#include "sim_fixture.h"
#include "transport/ports.h"

#include <cstdio>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// A bottom-up BGR picture with rows padded to 4 bytes; pixel (row k, column
// j) is (k, j, k + j) modulo 256 unless filled with one colour.
struct Picture {
  int width, height;
  std::vector<uint8_t> bytes;
  size_t stride() const { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
  const uint8_t* pixel(int k, int j) const { return &bytes[k * stride() + j * 3]; }
};

Picture picture(int width, int height, int fill = -1) {
  Picture p{width, height, {}};
  p.bytes.assign(p.stride() * height, 0xEE); // padding the library must not copy
  for (int k = 0; k < height; ++k)
    for (int j = 0; j < width; ++j) {
      uint8_t* px = &p.bytes[k * p.stride() + j * 3];
      px[0] = static_cast<uint8_t>(fill >= 0 ? fill : k);
      px[1] = static_cast<uint8_t>(fill >= 0 ? fill : j);
      px[2] = static_cast<uint8_t>(fill >= 0 ? fill : k + j);
    }
  return p;
}

int send(const Picture& p, int x = 0, int y = 0, int port = 0) {
  return SendImageData(port, p.bytes.data(), x, y, p.width, p.height);
}

class Printing : public SimTest {
protected:
  // A printer of `model` on port 0 with the media size chosen.
  int printer(int model, int media_size) {
    int p = sim::add_printer(model);
    load();
    EXPECT_EQ(GetPrinterPortNum(nullptr, 0), 1);
    EXPECT_EQ(SetMediaSize(0, media_size), 1);
    sim::clear_ops();
    return p;
  }
  // Byte `plane` (0 Y, 1 M, 2 C) of pixel `column` on `line` (0: bottom) of the last page.
  static uint8_t at(int plane, int line, int column) {
    const sim::PrintedPage& page = sim::pages().back();
    const std::vector<uint8_t>& bytes = plane == 0 ? page.y : plane == 1 ? page.m : page.c;
    return bytes[static_cast<size_t>(line) * page.width + column];
  }
  static std::vector<std::string> multicuts() {
    std::vector<std::string> values;
    for (const sim::Frame& f : sim::printer(0).received)
      if (f.key == "PIMAGE MULTICUT") values.push_back(sim::text(f.payload));
    return values;
  }
};

TEST_F(Printing, SinglePanelPageGoesOutAsThePrinterExpects) {
  printer(3, 8); // kind 3, media code 402: one panel 1844 x 1240 on 1920-pixel lines
  Picture p = picture(1844, 1240);
  EXPECT_EQ(send(p), 1);
  ASSERT_EQ(sim::pages().size(), 1u);
  const sim::PrintedPage& page = sim::pages()[0];
  EXPECT_TRUE(page.problems.empty()) << page.problems.front();
  EXPECT_TRUE(page.started);
  EXPECT_EQ(page.width, 1920u);
  EXPECT_EQ(page.height, 1240u);
  EXPECT_TRUE(multicuts().empty());

  // The job's device: 24 + 8 + 1088 bytes and nine pieces per plane, then start.
  std::vector<size_t> sizes;
  bool in_job = false;
  for (const sim::Op& op : sim::ops()) {
    if (op.kind == sim::OpKind::Write && op.bytes.size() == 24) in_job = true;
    if (in_job && op.kind == sim::OpKind::Write) sizes.push_back(op.bytes.size());
  }
  std::vector<size_t> plane = {24,     8,      1088,   297600, 297600, 297600,
                               297600, 297600, 297600, 297600, 297344, 256};
  std::vector<size_t> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), plane.begin(), plane.end());
  expected.push_back(32);
  EXPECT_EQ(sizes, expected);
  auto writes = sim::writes();
  EXPECT_EQ(sim::text(writes[writes.size() - 37]), "\x1bPIMAGE YPLANE          ");
  EXPECT_EQ(sim::text(writes[writes.size() - 36]), "02381888");
  EXPECT_EQ(sim::text(writes.back()), "\x1bPCNTRL START                   ");

  // Pixels 38 to 1881 of every line hold the picture, row k on line k.
  for (int line : {0, 617, 1239})
    for (int column : {0, 1000, 1843}) {
      const uint8_t* px = p.pixel(line, column);
      for (int b = 0; b < 3; ++b)
        EXPECT_EQ(at(b, line, 38 + column), px[b]) << line << " " << column;
    }
  // The panel's lines are white outside the picture's span too.
  EXPECT_EQ(at(0, 5, 37), 0xFF);
  EXPECT_EQ(at(2, 5, 1882), 0xFF);
  EXPECT_EQ(g_ports[0].panel_counter, 0);
}

TEST_F(Printing, PicturePlacementCutsAtTheEdges) {
  struct Case {
    int width, height, x, y;
    int top_line;     // panel line of the picture's top row
    int first_column; // line pixel of the first drawn picture column
    int first_drawn;  // first picture column drawn
    int last_column;  // line pixel of the last drawn column
  } cases[] = {
      {1000, 500, 100, 200, 1039, 138, 0, 1137},
      {1900, 10, 0, 0, 1239, 38, 0, 1881}, // wider than the panel: cut at its right edge
      {50, 10, -10, 0, 1239, 38, 10, 77},  // x < 0 drops the first columns
      {50, 30, 0, -10, 1239, 38, 0, 87},   // y < 0 drops the top rows
  };
  for (const Case& c : cases) {
    sim::reset();
    printer(3, 8);
    Picture p = picture(c.width, c.height);
    EXPECT_EQ(send(p, c.x, c.y), 1);
    ASSERT_EQ(sim::pages().size(), 1u);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    // The top row in memory is the last; with y < 0 the top rows are cut.
    int top_row = c.height - 1 - (c.y < 0 ? -c.y : 0);
    EXPECT_EQ(at(1, c.top_line, c.first_column), p.pixel(top_row, c.first_drawn)[1]);
    EXPECT_EQ(at(2, c.top_line, c.last_column),
              p.pixel(top_row, c.first_drawn + c.last_column - c.first_column)[2]);
    EXPECT_EQ(at(0, c.top_line, c.last_column + 1), 0xFF);
    if (c.top_line < 1239) {
      EXPECT_EQ(at(0, c.top_line + 1, c.first_column), 0xFF);
    }
  }
  // The 1000 x 500 case in full: first row in memory on line 540, white around.
  sim::reset();
  printer(3, 8);
  Picture p = picture(1000, 500);
  send(p, 100, 200);
  EXPECT_EQ(at(0, 540, 138), p.pixel(0, 0)[0]);
  EXPECT_EQ(at(1, 540, 138 + 999), p.pixel(0, 999)[1]);
  EXPECT_EQ(at(0, 539, 138), 0xFF);
  EXPECT_EQ(at(0, 540, 137), 0xFF);
  EXPECT_EQ(at(0, 0, 38), 0xFF);
  EXPECT_EQ(at(0, 1239, 1881), 0xFF);
}

TEST_F(Printing, RowsAreTakenAtTheirPaddedStride) {
  // 1266 pixels: 3798 bytes of pixels, rows 3800 bytes apart.
  const int w = 1266, h = 4;
  std::vector<uint8_t> source(3800 * h, 0);
  for (int k = 0; k < h; ++k) source[k * 3800] = static_cast<uint8_t>(10 + k);
  const int lines = 8, line_width = 1408;
  const size_t plane = static_cast<size_t>(lines) * line_width;
  std::vector<uint8_t> planes(plane * 3, 0);
  uint8_t* const region[3] = {planes.data(), planes.data() + plane, planes.data() + plane * 2};
  compose_panel(source.data(), 0, region, w, h, 1266, lines, 0, 2, line_width, 0);
  // Row k lands on line lines - y - h + k = 2 + k; the panel starts at pixel 71.
  for (int k = 0; k < h; ++k) EXPECT_EQ(planes[(2 + k) * line_width + 71], 10 + k);
  EXPECT_EQ(planes[1 * line_width + 71], 0xFF);
  EXPECT_EQ(planes[6 * line_width + 71], 0xFF);
}

TEST(PlaneSplit, EveryPathGivesTheSameBytes) {
  for (size_t count : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u}) {
    std::vector<uint8_t> pixels(count * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    for (uint8_t mask : {0x00, 0xFF}) {
      for (int way = -1; way <= static_cast<int>(SplitWay::shuffles); ++way) {
        SCOPED_TRACE(testing::Message()
                     << count << " pixels, mask " << int{mask} << ", way " << way);
        std::vector<uint8_t> a[3];
        for (int p = 0; p < 3; ++p) a[p].assign(count + 1, 0xAA);
        if (way < 0)
          split_planes(pixels.data(), count, a[0].data(), a[1].data(), a[2].data(), mask);
        else if (!split_planes_by(static_cast<SplitWay>(way), pixels.data(), count, a[0].data(),
                                  a[1].data(), a[2].data(), mask))
          continue;
        for (int p = 0; p < 3; ++p) {
          for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(a[p][i], static_cast<uint8_t>(pixels[3 * i + p] ^ mask)) << i;
          EXPECT_EQ(a[p][count], 0xAA); // nothing written past the end
        }
      }
    }
  }
}

TEST_F(Printing, TwoPanelsWithGapAndTrimOverlap) {
  {
    printer(3, 6); // media code 12: two panels of 1240 lines, gap 18
    EXPECT_EQ(send(picture(1844, 1240, 0x10)), 1);
    EXPECT_TRUE(sim::pages().empty());
    EXPECT_EQ(g_ports[0].panel_counter, 1);
    EXPECT_EQ(send(picture(1844, 1240, 0x20)), 1);
    ASSERT_EQ(sim::pages().size(), 1u);
    EXPECT_EQ(sim::pages()[0].height, 2498u);
    EXPECT_EQ(at(0, 1239, 500), 0x10);
    EXPECT_EQ(at(0, 1240, 500), 0x7F);
    EXPECT_EQ(at(0, 1257, 500), 0x7F);
    EXPECT_EQ(at(0, 1258, 500), 0x20);
    EXPECT_EQ(at(0, 2497, 500), 0x20);
  }
  {
    sim::reset();
    printer(27, 64); // kind 35, row 58: two panels of 936, gap -18, trim 18
    EXPECT_EQ(send(picture(1266, 936, 0x10)), 1);
    Picture second = picture(1266, 936);
    EXPECT_EQ(send(second), 1);
    ASSERT_EQ(sim::pages().size(), 1u);
    EXPECT_EQ(sim::pages()[0].height, 1836u);
    EXPECT_EQ(at(0, 917, 71), 0x10);
    // The second picture skips its first 18 rows in memory and covers lines 918 to 1835.
    EXPECT_EQ(at(0, 918, 71), second.pixel(18, 0)[0]);
    EXPECT_EQ(at(0, 1835, 71), second.pixel(935, 0)[0]);
  }
}

TEST_F(Printing, PrefillByKind) {
  {
    printer(17, 137); // kind 8, media code 113: white page, gap lines 0x7F
    EXPECT_EQ(send(picture(10, 10, 0x33)), 1);
    EXPECT_EQ(PrintImageData(0), 1); // a partial page of this kind goes out whole
    ASSERT_EQ(sim::pages().size(), 1u);
    EXPECT_EQ(sim::pages()[0].height, 2502u);
    EXPECT_EQ(at(0, 1235, 0), 0xFF);
    EXPECT_EQ(at(0, 1236, 0), 0x7F);
    EXPECT_EQ(at(0, 1265, 2559), 0x7F);
    EXPECT_EQ(at(0, 1266, 0), 0xFF);
    EXPECT_EQ(at(0, 2501, 0), 0xFF);
  }
  {
    sim::reset();
    printer(1, 6); // kind 1, media code 12: two panels of 1380 lines, gap 40 at 334 dpi
    Picture p = picture(8, 8, 0xFF);
    p.bytes[0] = 0x01;
    EXPECT_EQ(send(p), 1);
    EXPECT_EQ(send(p), 1);
    ASSERT_EQ(sim::pages().size(), 1u);
    const sim::PrintedPage& page = sim::pages()[0];
    EXPECT_EQ(page.width, 2048u);
    EXPECT_EQ(page.height, 2800u);
    // Every plane byte is inverted: white 0x00, the gap's prefill 0x80 as 0x7F.
    EXPECT_EQ(at(0, 1380, 0), 0x7F);
    EXPECT_EQ(at(2, 1419, 2047), 0x7F);
    EXPECT_EQ(at(0, 0, 0), 0x00);
    EXPECT_EQ(at(0, 1372, 5), 0xFE); // the picture's first byte: row 0 on line 1372, column 5
    EXPECT_EQ(at(1, 1372, 5), 0x00);
  }
}

TEST_F(Printing, PageLayoutHoldsThePageUntilItEnds) {
  printer(3, 6);
  EXPECT_EQ(EndPageLayout(0), 0); // none open
  EXPECT_EQ(StartPageLayout(0), 1);
  EXPECT_EQ(EndPageLayout(0), 0); // open, nothing composed: stays open
  EXPECT_EQ(g_ports[0].layout_port, 0);
  EXPECT_EQ(send(picture(100, 100)), 1);
  EXPECT_EQ(send(picture(100, 100)), 1);
  EXPECT_TRUE(sim::pages().empty());
  EXPECT_EQ(g_ports[0].panel_counter, 2);
  EXPECT_EQ(PrintImageData(0), 0);
  EXPECT_TRUE(sim::pages().empty());
  EXPECT_EQ(EndPageLayout(0), 1);
  EXPECT_EQ(sim::pages().size(), 1u);
  EXPECT_EQ(g_ports[0].layout_port, -1);
  EXPECT_EQ(g_ports[0].panel_counter, 0);
  for (int port : {-1, 1, 127, 4000}) {
    EXPECT_EQ(EndPageLayout(port), 0);
    EXPECT_EQ(PrintImageData(port), 0);
    EXPECT_EQ(SendImageData(port, picture(4, 4).bytes.data(), 0, 0, 4, 4), 0);
  }
}

TEST_F(Printing, MulticutCommands) {
  struct Case {
    int model;
    int media_size;
    int composed; // panels sent before PrintImageData (a full page prints by itself)
    int rewind;
    std::vector<std::string> values;
  } cases[] = {
      {3, 8, 1, 0, {}},                         // kind 3, code 402, full page
      {3, 7, 2, 0, {"00000022"}},               // kind 3, code 22
      {6, 6, 1, 0, {"00000012", "00000002"}},   // kind 4, 1 of 2 panels
      {6, 44, 2, 0, {"00000020", "00000013"}},  // kind 4, code 20, 2 of 3
      {6, 44, 3, 0, {"00000020"}},              // full page: the code alone
      {24, 37, 1, 1, {"00000013", "00000408"}}, // kind 30, rewind, code 13
      {24, 37, 1, 0, {"00000013", "00000008"}},
      {25, 38, 1, 1, {"00000014", "00000409"}}, // kind 40, code 14
      {19, 6, 1, 1, {"00000402"}},              // kind 20, rewind, code 12, partial
      {19, 6, 2, 1, {}},                        // full page of code 12
      {19, 8, 1, 0, {"00000402"}},              // kind 20, code 402
      {16, 8, 1, 0, {"00000002"}},              // kind 7, row 2 column 1
      {13, 6, 2, 0, {"00000012"}},              // kind 5, code 12
      {27, 64, 1, 0, {"00000058", "00000053"}}, // kind 35, partial
      {17, 137, 1, 0, {"00000113"}},            // kind 8, code of 100 or more
      {23, 7, 2, 0, {"00000022"}},              // kind 90, code 22
      {26, 6, 2, 0, {"00000012"}},              // kind 91, code 12
      {24, 39, 1, 1, {"00000015", "00000410"}}, // kind 30, rewind: 410 for code 15
      {24, 72, 1, 1, {"00000035", "00000434"}}, // 434 for code 35
      {24, 79, 1, 1, {"00000043", "00000437"}}, // 437 for code 43
      {24, 40, 1, 1, {"00000016", "00000009"}}, // other codes: the one-panel column
      {19, 7, 1, 1, {"00000401"}},              // kind 20, rewind, code 22
      {19, 13, 1, 1, {"00000430"}},             // code 31
      {19, 13, 1, 0, {}},                       // without rewind: nothing
      {6, 40, 1, 0, {"00000016", "00000009"}},  // kind 4, code 16
      {27, 65, 1, 0, {"00000059", "00000055"}}, // kind 35, code 59
      {27, 66, 1, 0, {"00000060", "00000057"}}, // code 60
  };
  for (const Case& c : cases) {
    sim::reset();
    printer(c.model, c.media_size);
    if (c.rewind) SetRewindMode(0, 1);
    for (int i = 0; i < c.composed; ++i) ASSERT_EQ(send(picture(8, 8)), 1);
    if (g_ports[0].panel_counter != 0) {
      EXPECT_EQ(PrintImageData(0), 1);
    }
    EXPECT_EQ(multicuts(), c.values)
        << "model " << c.model << " size " << c.media_size << " panels " << c.composed;
    ASSERT_EQ(sim::pages().size(), 1u);
    EXPECT_TRUE(sim::pages()[0].problems.empty());
  }
}

TEST_F(Printing, PartialPageSizes) {
  printer(6, 44); // kind 4, code 20: three panels of 1236, gap 30
  send(picture(8, 8));
  send(picture(8, 8));
  EXPECT_EQ(PrintImageData(0), 1);
  EXPECT_EQ(sim::pages()[0].height, 1236u + 30 + 1236);
  EXPECT_EQ(sim::pages()[0].width, 2560u);
  sim::reset();
  printer(6, 6);
  send(picture(8, 8));
  EXPECT_EQ(PrintImageData(0), 1);
  EXPECT_EQ(sim::pages()[0].height, 1240u);
  EXPECT_EQ(PrintImageData(0), 0); // nothing left to print
}

TEST_F(Printing, TimeOutIsBlockingDuringTheCallAndRestoredAfter) {
  printer(3, 8);
  ASSERT_EQ(SetUSBTimeout(0, 20), 1);
  EXPECT_EQ(send(picture(8, 8)), 1);
  for (const sim::Op& op : sim::ops()) {
    if (op.kind == sim::OpKind::Open) {
      EXPECT_FALSE(op.overlapped);
    }
    if (op.kind == sim::OpKind::Write || op.kind == sim::OpKind::Read) {
      EXPECT_EQ(op.timeout_ms, 0u);
    }
  }
  EXPECT_EQ(g_ports[0].timeout_ms, 20000);
  // Refusals restore it too.
  g_ports[0].layout_port = 5;
  EXPECT_EQ(send(picture(8, 8)), 0);
  EXPECT_EQ(g_ports[0].timeout_ms, 20000);
}

TEST_F(Printing, TheJobHoldsTheLockFromItsOpenToItsClose) {
  printer(6, 6);
  send(picture(8, 8));
  sim::clear_ops();
  int waits = sim::lock_waits();
  EXPECT_EQ(PrintImageData(0), 1);
  // Resolution query and two multicut sends take the lock for themselves; the job once.
  EXPECT_EQ(sim::lock_waits() - waits, 4);
  const auto& ops = sim::ops();
  size_t job_open = 0;
  for (size_t i = 0; i < ops.size(); ++i)
    if (ops[i].kind == sim::OpKind::Open) job_open = i;
  ASSERT_GT(job_open, 0u);
  for (size_t i = job_open; i < ops.size(); ++i) EXPECT_TRUE(ops[i].lock_held) << i;
  EXPECT_EQ(ops.back().kind, sim::OpKind::Close);
}

TEST_F(Printing, FreeBufferWaitsEndWhenABufferFreesOrTimeRunsOut) {
  int p = printer(3, 8);
  sim::set_free_buffers(p, {0, 0, 0, 1});
  EXPECT_EQ(send(picture(8, 8)), 1);
  EXPECT_EQ(sim::pages().size(), 1u);

  // A printer that never frees a buffer: every query takes a simulated
  // second; both waits give up after their bound and the page is dropped.
  sim::printer(p).handlers["PINFO  FREE_PBUFFER"] = [](const sim::Frame&) {
    sim::advance(1000);
    return sim::reply("FPB0");
  };
  uint32_t before = sim::now();
  EXPECT_EQ(send(picture(8, 8)), 1);
  EXPECT_EQ(sim::pages().size(), 1u);
  EXPECT_EQ(g_ports[0].panel_counter, 0);
  uint32_t waited = sim::now() - before;
  // SendImageData's wait outside the lock, then the job's shorter one
  // inside it, each ask a pause after the last.
  const uint32_t bound = kFreeBufferWaitMs + kJobFreeBufferWaitMs;
  EXPECT_GE(waited, bound);
  EXPECT_LE(waited, bound + bound / 1000 * kFreeBufferPauseMs + 2000);
  EXPECT_FALSE(sim::lock_held());

  // A reply that is no count ends both waits at once: no lock held for
  // minutes for a printer that answers nonsense.
  sim::printer(p).handlers["PINFO  FREE_PBUFFER"] = [](const sim::Frame&) {
    sim::advance(1000);
    return sim::reply("BUSY");
  };
  before = sim::now();
  EXPECT_EQ(send(picture(8, 8)), 1);
  EXPECT_EQ(sim::pages().size(), 1u);
  EXPECT_LE(sim::now() - before, 5000u);
  EXPECT_EQ(g_ports[0].panel_counter, 0);
}

TEST_F(Printing, FailuresKeepOrConsumeThePage) {
  struct Case {
    const char* what;
    std::function<void(int printer)> arrange; // after the panel is composed
    int result;
    bool kept;
  } cases[] = {
      {"resolution reply unreadable",
       [](int p) { sim::printer(p).replies["PINFO  RESOLUTION_V"] = sim::raw("garbage!xx"); }, 1,
       false},
      {"resolution query refused",
       [](int p) { sim::printer(p).replies["PINFO  RESOLUTION_V"] = sim::raw("-0000001"); }, 0,
       true},
      {"device does not open",
       [](int p) {
         sim::printer(p).handlers["PINFO  RESOLUTION_V"] = [p](const sim::Frame&) {
           sim::printer(p).fail_open = true;
           return sim::reply("RV300");
         };
       },
       0, false},
      {"free buffer poll fails",
       [](int p) {
         sim::printer(p).replies["PINFO  FREE_PBUFFER"] = sim::raw("99999999");
         sim::printer(p).handlers.erase("PINFO  FREE_PBUFFER");
       },
       0, false},
  };
  for (const Case& c : cases) {
    sim::reset();
    int p = printer(3, 6); // two panels: the first waits for PrintImageData
    ASSERT_EQ(send(picture(8, 8)), 1);
    c.arrange(p);
    EXPECT_EQ(PrintImageData(0), c.result) << c.what;
    EXPECT_EQ(g_ports[0].panel_counter, c.kept ? 1 : 0) << c.what;
    EXPECT_EQ(g_pages[0].open, c.kept) << c.what;
    EXPECT_TRUE(sim::pages().empty() || c.result == 1) << c.what;
    EXPECT_FALSE(sim::lock_held());
  }
}

int blocks_before_page = 0;

// Every device operation of a job failing or timing out: the lock is
// released, the result says whether the page went out whole.
TEST_F(Printing, FaultSweepOfTheJob) {
  fault_sweep(
      [] {
        sim::reset();
        sim::add_printer(6);
        sim::install();
        GetPrinterPortNum(nullptr, 0);
        blocks_before_page = sim::live_blocks();
        SetMediaSize(0, 6);
        SendImageData(0, picture(8, 8).bytes.data(), 0, 0, 8, 8);
      },
      [] { return PrintImageData(0); },
      [](const SweepRun& run) {
        bool whole = !sim::pages().empty() && sim::pages().back().started &&
                     sim::pages().back().problems.empty();
        EXPECT_EQ(run.result == 1, whole);
        // Whatever the job kept, dropping the pages frees all of it.
        release_pages();
        EXPECT_EQ(sim::live_blocks(), blocks_before_page);
      });
}

TEST_F(Printing, RefusedPicturesComposeNothing) {
  printer(3, 8);
  std::vector<uint8_t> pixels(64, 0);
  EXPECT_EQ(SendImageData(0, nullptr, 0, 0, 4, 4), 0);
  EXPECT_EQ(SendImageData(0, pixels.data(), 0, 0, 0, 4), 0);
  EXPECT_EQ(SendImageData(0, pixels.data(), 0, 0, 4, -1), 0);
  EXPECT_TRUE(sim::ops().empty());
  sim::reset();
  sim::add_printer(11); // kind 10: no layout
  load();
  GetPrinterPortNum(nullptr, 0);
  EXPECT_EQ(SendImageData(0, pixels.data(), 0, 0, 4, 4), 0);
}

TEST_F(Printing, ChangingTheMediaMidPageKeepsThePage) {
  printer(3, 6); // two panels of 1240 lines
  EXPECT_EQ(send(picture(8, 8)), 1);
  EXPECT_EQ(SetMediaSize(0, 8), 1); // one panel: applies to the next page
  EXPECT_EQ(SetResolution(0, 600), 1);
  EXPECT_EQ(send(picture(8, 8)), 1);
  ASSERT_EQ(sim::pages().size(), 1u);
  EXPECT_EQ(sim::pages()[0].height, 2498u);
  EXPECT_TRUE(sim::pages()[0].problems.empty());
}

TEST_F(Printing, ComposedPictureComesOutAsThePng) {
  printer(3, 8);
  Picture p = picture(1000, 900);
  ASSERT_EQ(send(p, 300, 100), 1);
  ASSERT_EQ(sim::pages().size(), 1u);
  // The page as a person sees it: top-down RGB, the media's 1844 columns
  // (the middle of the 1920-pixel lines), white, the picture with its top
  // 100 lines down and 300 pixels in from the media's edge.
  const int w = 1844, h = 1240;
  std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 3, 0xFF);
  for (int k = 0; k < p.height; ++k)
    for (int j = 0; j < p.width; ++j) {
      int r = 100 + (p.height - 1 - k), col = 300 + j;
      const uint8_t* bgr = p.pixel(k, j);
      uint8_t* rgb = &expected[(static_cast<size_t>(r) * w + col) * 3];
      rgb[0] = bgr[2], rgb[1] = bgr[1], rgb[2] = bgr[0];
    }
  std::string path = testing::TempDir() + "vesk_page.png";
  ASSERT_TRUE(sim::write_png(sim::pages()[0], path));
  const photo::Decoded png = read_page(path);
  std::remove(path.c_str());
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.image.width, static_cast<uint32_t>(w));
  EXPECT_EQ(png.image.height, static_cast<uint32_t>(h));
  EXPECT_TRUE(png.image.rgb == expected);
}

} // namespace
} // namespace vesk::test
