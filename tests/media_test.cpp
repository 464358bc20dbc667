// Media, resolution, rewind and page layout state of a port.
#include "print/media.h"
#include "sim_fixture.h"
#include "transport/ports.h"

#include <string>

namespace vesk::test {
namespace {

// Calls the port functions against simulated printers, then reads g_ports, so stored state is
// checked along with return values. printer() puts the scripted media reply in place before
// load(), since discovery is when the media is asked for. The loops over models call sim::reset()
// before each printer, so every case finds its printer on port 0. The layout table lookups need no
// printer.
class Media : public SimTest {
protected:
  // A printer of the model on port 0, discovered.
  static void printer(int model, const char* media_reply = nullptr) {
    int p = sim::add_printer(model);
    if (media_reply) sim::printer(p).replies["PINFO  MEDIA"] = sim::reply(media_reply);
    load();
    // On failure ASSERT_EQ leaves only this helper; the calling test goes on.
    ASSERT_EQ(GetPrinterPortNum(nullptr, 0), model == 28 ? 0 : 1);
  }
};

TEST_F(Media, SetMediaSizeByKind) {
  // A refusal has two forms: on model 3, size 15 overwrites the code with 0 while size 400 leaves
  // it alone. The outcome also depends on the kind: size 54 stores 47 on model 27 but 0 on model
  // 3.
  struct Case {
    int model; // kinds: 3 (models 3, 4), 4 (model 6), 35 (27), 10 (11), 30 (24), 40 (25)
    int size;
    int result;
    int32_t code; // stored afterwards; -2: unchanged
  } cases[] = {
      {3, 8, 1, 402},  {3, 15, 0, 0},   {3, 54, 0, 0},   {27, 54, 1, 47}, {3, 400, 0, -2},
      {3, -1, 0, -2},  {11, 8, 0, -2},  {11, 1, 0, -2},  {3, 23, 1, 56},  {6, 23, 0, 0},
      {24, 53, 1, 28}, {25, 53, 1, 28}, {6, 40, 1, 16},  {3, 387, 0, 0},  {1, 6, 1, 12},
      {25, 33, 1, 8},  {25, 1, 0, 0},   {27, 64, 1, 58}, {3, 137, 0, 0},  {6, 137, 1, 113},
  };
  for (const Case& c : cases) {
    sim::reset();
    printer(c.model);
    // No case expects 77, so an untouched code cannot pass for a stored one.
    g_ports[0].media_code = 77;
    EXPECT_EQ(SetMediaSize(0, c.size), c.result) << "model " << c.model << " size " << c.size;
    EXPECT_EQ(g_ports[0].media_code, c.code == -2 ? 77 : c.code)
        << "model " << c.model << " size " << c.size;
  }
  EXPECT_EQ(SetMediaSize(-1, 8), 0);
  EXPECT_EQ(SetMediaSize(127, 8), 0);
  EXPECT_EQ(SetMediaSize(100000, 8), 0);
}

TEST_F(Media, DiscoveryRecordsTheLoadedMedia) {
  // On model 3, 999 and replies too short to hold a number all end in 2; for 999 the fallback is
  // 48 on model 27 and 6 on model 25. A number known on one model can give 0 on another: 163 is 51
  // on model 27, 0 on model 25.
  struct Case {
    int model;
    const char* reply; // the first two characters are not part of the number
    int32_t code;
  } cases[] = {
      {3, "MD310", 4},  {3, "MD410", 56},  {6, "MD410", 0},  {3, "MD120", 23},  {6, "MD600", 41},
      {3, "MD999", 2},  {3, "", 2},        {3, "M", 2},      {27, "MD999", 48}, {25, "MD999", 6},
      {25, "MD163", 0}, {27, "MD163", 51}, {11, "MD310", 0}, {1, "MD200", 1},   {3, "MD 310x", 4},
  };
  for (const Case& c : cases) {
    sim::reset();
    printer(c.model, c.reply);
    EXPECT_EQ(g_ports[0].media_code, c.code) << "model " << c.model << " " << c.reply;
  }
  // A printer in firmware-update mode is not asked for its media.
  sim::reset();
  int p = sim::add_printer(3);
  sim::printer(p).replies["PSTATUS"] = sim::reply("FU1");
  sim::printer(p).replies["PINFO  MEDIA"] = sim::reply("MD310");
  load();
  GetPrinterPortNum(nullptr, 0);
  // 2 is the fallback of model 3; 4 would mean the MD310 reply had been read.
  EXPECT_EQ(g_ports[0].media_code, 2);
  for (const sim::Frame& f : sim::printer(p).received) EXPECT_NE(f.key, "PINFO  MEDIA");
}

TEST_F(Media, LayoutRowsOfEachGroupAndResolution) {
  // page_lines is the sum of the panel lines plus one gap between neighbours, less the trim: 2 *
  // 936 - 18 - 18 = 1836 in the group E row. The last case has no layout and comes back as all
  // zeros.
  struct Case {
    LayoutGroup group;
    int32_t resolution;
    int32_t code;
    LayoutRow row;
  } cases[] = {
      {LayoutGroup::C, 300, 228, {3, 2448, 3702, {1236, 1236, 1236}, -3, 0}},
      {LayoutGroup::D, 300, 228, {3, 2448, 3708, {1236, 1236, 1236}, 0, 0}},
      {LayoutGroup::C, 600, 20, {3, 2448, 7536, {2472, 2472, 2472}, 60, 0}},
      {LayoutGroup::B, 300, 402, {1, 1844, 1240, {1240, 0, 0}, 0, 0}},
      {LayoutGroup::B, 301, 12, {2, 1844, 4996, {2480, 2480, 0}, 36, 0}},
      {LayoutGroup::A, 334, 12, {2, 2038, 2800, {1380, 1380, 0}, 40, 0}},
      {LayoutGroup::A, 300, 12, {2, 2038, 5032, {2480, 2480, 0}, 72, 0}},
      {LayoutGroup::E, 600, 58, {2, 1266, 1836, {936, 936, 0}, -18, 18}},
      {LayoutGroup::D, 300, 1, {0, 0, 0, {0, 0, 0}, 0, 0}},
  };
  for (const Case& c : cases) {
    LayoutRow r = table_row(c.group, c.resolution, c.code);
    EXPECT_EQ(r.panels, c.row.panels) << c.code;
    EXPECT_EQ(r.print_width, c.row.print_width) << c.code;
    EXPECT_EQ(r.page_lines, c.row.page_lines) << c.code;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.panel_lines[i], c.row.panel_lines[i]) << c.code;
    EXPECT_EQ(r.gap, c.row.gap) << c.code;
    EXPECT_EQ(r.trim, c.row.trim) << c.code;
  }
  struct Width {
    int32_t kind, width;
  } widths[] = {{1, 2048},  {2, 2048},  {3, 1920},  {91, 1920}, {4, 2560},
                {30, 2560}, {40, 2560}, {35, 1408}, {10, 0},    {0, 0}};
  for (const Width& w : widths) EXPECT_EQ(line_width(w.kind), w.width) << w.kind;
}

TEST_F(Media, ResolutionRewindAndFilter) {
  printer(1);
  EXPECT_EQ(SetResolution(0, 600), 1);
  EXPECT_EQ(g_ports[0].resolution, 600);
  EXPECT_EQ(SetRewindMode(0, 2), -1);
  EXPECT_EQ(g_ports[0].rewind_mode, 0);
  EXPECT_EQ(SetRewindMode(0, 1), 1);
  EXPECT_EQ(GetRewindMode(0), 1);
  SetPrinterFilter(1); // model 1 supports neither command 7 nor 114/115
  EXPECT_EQ(SetResolution(0, 300), 0);
  EXPECT_EQ(g_ports[0].resolution, 600);
  EXPECT_EQ(SetRewindMode(0, 0), -1);
  EXPECT_EQ(GetRewindMode(0), -1);
  for (int port : {-1, 127, 128, 5000}) {
    EXPECT_EQ(SetResolution(port, 300), 0);
    EXPECT_EQ(SetRewindMode(port, 0), -1);
    EXPECT_EQ(GetRewindMode(port), -1);
  }
  EXPECT_TRUE(sim::ops().size() > 0); // discovery only: these touch no device
  sim::clear_ops();
  // The filter goes off again so that the calls are not refused early: a refused call could leave
  // the log empty too and prove nothing.
  SetPrinterFilter(0);
  SetResolution(0, 300);
  GetRewindMode(0);
  EXPECT_TRUE(sim::ops().empty());
}

TEST_F(Media, StartPageLayoutOnRegisteredPortsOnly) {
  sim::add_printer(3);
  sim::add_printer(24);
  load();
  ASSERT_EQ(GetPrinterPortNum(nullptr, 0), 2);
  EXPECT_EQ(StartPageLayout(2), 0);
  EXPECT_EQ(StartPageLayout(-1), 0);
  EXPECT_EQ(g_ports[2].layout_port, 0); // an empty record
  EXPECT_EQ(StartPageLayout(1), 1);
  EXPECT_EQ(g_ports[1].layout_port, 1);
  // A registered port holds -1 until a layout is started on it, unlike the 0 of the empty record
  // above.
  EXPECT_EQ(g_ports[0].layout_port, -1);
}

} // namespace
} // namespace vesk::test
