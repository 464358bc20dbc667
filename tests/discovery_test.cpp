// Discovery: the model-row walk, ordering, the port list and the port table.
#include "sim_fixture.h"
#include "transport/capabilities.h"
#include "transport/ports.h"

#include <cstring>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

using sim::OpKind;

class Discovery : public SimTest {
protected:
  // Runs discovery through the export and returns the bytes it wrote: the buffer starts as 0x55,
  // and the first 0x55 left marks the end of the list. A kind or ordinal of 85 would therefore cut
  // the result short.
  static std::vector<int> list_bytes(int size = 256) {
    char list[256];
    std::memset(list, 0x55, sizeof list);
    last_count = GetPrinterPortNum(list, size);
    std::vector<int> bytes;
    for (int i = 0; i < 256 && list[i] != 0x55; ++i) bytes.push_back(list[i]);
    return bytes;
  }
  // Frames each printer received, by key.
  static std::vector<std::string> keys(int printer) {
    std::vector<std::string> out;
    for (const sim::Frame& f : sim::printer(printer).received) out.push_back(f.key);
    return out;
  }
  // The count returned by the latest list_bytes(). It is static, so it outlives a test and means
  // something only after a call in the same test.
  static inline int last_count = 0;
};

TEST_F(Discovery, NoPrintersWritesNothing) {
  load();
  EXPECT_TRUE(list_bytes().empty());
  EXPECT_EQ(last_count, 0);
  EXPECT_TRUE(sim::ops().empty());
}

TEST_F(Discovery, RowWalkOpensAndAsksOncePerApplyingRow) {
  sim::add_printer(8, "KA10M 01.30");
  load();
  EXPECT_EQ(list_bytes(), (std::vector<int>{3, 1}));
  // Rows 3, 4 and 7 each open and ask; row 8 accepts and asks the tower address.
  std::vector<OpKind> ask = {OpKind::Open, OpKind::Write, OpKind::Read, OpKind::Read,
                             OpKind::Close};
  std::vector<OpKind> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), ask.begin(), ask.end());
  expected.insert(expected.end(), {OpKind::Open, OpKind::Write, OpKind::Read, OpKind::Read,
                                   OpKind::Write, OpKind::Read, OpKind::Read, OpKind::Close});
  // Then the media step: the status and the media queries.
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), ask.begin(), ask.end());
  EXPECT_EQ(op_kinds(), expected);
  // The first 20 operations are the three rows passed over, 5 each, and row 8 up to the write of
  // its tower query. The check thus ends before the tower reads and the media step.
  for (size_t i = 0; i < 20; ++i) {
    const sim::Op& op = sim::ops()[i];
    if (op.kind == OpKind::Open) {
      EXPECT_TRUE(op.overlapped);
    }
    if (op.kind == OpKind::Write || op.kind == OpKind::Read) {
      EXPECT_TRUE(op.lock_held);
      EXPECT_EQ(op.timeout_ms, 10000u);
    }
  }
  EXPECT_EQ(sim::text(sim::ops()[1].bytes), esc_frame("PINFO  FVER                    "));
  EXPECT_EQ(keys(0),
            (std::vector<std::string>{"PINFO  FVER", "PINFO  FVER", "PINFO  FVER", "PINFO  FVER",
                                      "PLNMINFADDRESS", "PSTATUS", "PINFO  MEDIA"}));
  // The version is "01.30" without its point, 130. The sort key 1301 is made of 1000 for a tower
  // printer, 300 for kind 3 and 1 for the ordinal.
  const PortRecord& r = g_ports[0];
  EXPECT_EQ(r.model_id, 8);
  EXPECT_EQ(r.firmware_version, 130);
  EXPECT_EQ(r.tower_flag, 1);
  EXPECT_EQ(r.sort_key, 1000 + 300 + 1);
  EXPECT_EQ(r.layout_port, -1);
  EXPECT_EQ(r.timeout_ms, 0);
}

TEST_F(Discovery, FirmwareReplyDecidesModelAndVersion) {
  // The digits on both sides of the point join into the version: "12.34" gives 1234, "00.78" gives
  // 78 and ".5" gives 5. The count of queries shows how far the walk went: "KC300 01.30 HC" is
  // asked as model 19 and again as model 21.
  struct Case {
    int path_model;
    const char* firmware;
    int model;
    int version;
    int asked; // firmware queries
  } cases[] = {
      {19, "KC300 01.30", 19, 130, 1},   {19, "KC300 01.30 HC", 21, 130, 2},
      {19, "KC300HC 01.30", 19, 130, 1}, // "HC" before the point does not count
      {20, "anything", 20, 9999, 0},     // never asked
      {3, "ZZZ 01.30", 8, 0, 4},         // no applying row expects it: the last one answered
      {4, "KA10 0130", 4, 0, 2},         // no point: version 0
      {4, "KA10 12.34", 4, 1234, 2},     {1, "LT_.5", 1, 5, 1}, // nothing before the point
      {28, "USB 02.00", 28, 200, 1},     {25, "KD500PL 00.78", 25, 78, 1},
  };
  for (const Case& c : cases) {
    sim::reset();
    int p = sim::add_printer(c.path_model, c.firmware);
    // With its address reply gone the printer stays silent to the tower query, so model and
    // version have to come out right without it.
    sim::printer(p).replies.erase("PLNMINFADDRESS");
    load();
    discover();
    SCOPED_TRACE(c.firmware);
    EXPECT_EQ(g_ports[0].model_id, c.model);
    EXPECT_EQ(g_ports[0].firmware_version, c.version);
    int asked = 0;
    for (const std::string& k : keys(p)) asked += k == "PINFO  FVER";
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(Discovery, HcPrinterStaysModel19WhenRow21CannotOpen) {
  int p = sim::add_printer(19, "KC300 01.30HC");
  load();
  // The second open of the path (row 21) fails.
  int opens = 0;
  // The flag is set while the first query is being answered, when row 19 already has the device
  // open, so it hits the next open. The reply carries "HC" after the point, which would otherwise
  // make this printer model 21.
  sim::printer(p).handlers["PINFO  FVER"] = [&](const sim::Frame&) {
    if (++opens == 1) sim::printer(p).fail_open = true;
    return sim::reply("KC300 01.30HC");
  };
  discover();
  EXPECT_EQ(g_ports[0].model_id, 19);
  EXPECT_EQ(g_ports[0].firmware_version, 130);
}

TEST_F(Discovery, TowerPrintersComeFirstAndKindsNumberConsecutively) {
  sim::add_printer(3);
  sim::add_printer(7);
  load();
  // Model 3 was added first, so sorting must have moved model 7 ahead. Both are kind 3 and share
  // one run of ordinals, 1 and 2.
  EXPECT_EQ(list_bytes(), (std::vector<int>{3, 1, 3, 2}));
  EXPECT_EQ(last_count, 2);
  EXPECT_EQ(g_ports[0].model_id, 7);
  EXPECT_EQ(g_ports[0].sort_key, 1301);
  EXPECT_EQ(g_ports[1].model_id, 3);
}

// Without a tower answer model 7 loses its place at the front but still has ordinal 1 of kind 3.
// The list then reads 3, 2, 3, 1: its order follows the sort keys, not the ordinals.
TEST_F(Discovery, TowerQueryThatFailsOrTimesOutSortsOutsideTheTower) {
  for (bool time_out : {false, true}) {
    sim::reset();
    sim::add_printer(3);
    int t = sim::add_printer(7);
    if (time_out) {
      sim::printer(t).replies.erase("PLNMINFADDRESS"); // silent: the 10 s read runs out
    } else {
      sim::printer(t).replies["PLNMINFADDRESS"] = sim::reply("");
    }
    load();
    // Equal keys keep discovery order: model 3 first.
    EXPECT_EQ(list_bytes(), (std::vector<int>{3, 2, 3, 1}));
    EXPECT_EQ(g_ports[0].model_id, 3);
    EXPECT_EQ(g_ports[1].model_id, 7);
    EXPECT_EQ(g_ports[1].tower_flag, 0);
    EXPECT_EQ(g_ports[1].timeout_ms, 0); // discovery loses no port
  }
}

TEST_F(Discovery, Model28EndsTheListButKeepsItsPort) {
  sim::add_printer(3);
  sim::add_printer(28);
  sim::add_printer(8);
  load();
  EXPECT_EQ(list_bytes(), (std::vector<int>{3, 1}));
  EXPECT_EQ(last_count, 1);
  EXPECT_EQ(g_ports[1].model_id, 28);
  EXPECT_EQ(g_ports[1].kind, 0);
  EXPECT_EQ(g_ports[1].ordinal, 0);
  EXPECT_EQ(g_ports[1].sort_key, 999999000);
  char path[260];
  // The model 3 printer, added first, is reached as port 2, behind model 28, although the list and
  // its count of 1 stop before it. The result is the path's length without the terminating zero.
  EXPECT_EQ(GetRegisterName(2, path, sizeof path), static_cast<int>(sim::printer(0).path.size()));
  EXPECT_EQ(std::string(path), sim::printer(0).path);
}

TEST_F(Discovery, ManyKindsOrderedByKey) {
  // kind 10 tower printers sort by ordinal alone; 334 dpi for kinds 1 and 2
  int m1 = sim::add_printer(1);
  sim::add_printer(12);
  sim::add_printer(11);
  sim::add_printer(25);
  sim::add_printer(2);
  load();
  // The two kind 10 printers lead although a kind 1 printer was added before them; kinds 1, 2 and
  // 40 follow in rising order. Ordinals start again at 1 for each kind.
  EXPECT_EQ(list_bytes(), (std::vector<int>{10, 1, 10, 2, 1, 1, 2, 1, 40, 1}));
  EXPECT_EQ(g_ports[0].model_id, 12);
  EXPECT_EQ(g_ports[0].sort_key, 1001);
  EXPECT_EQ(g_ports[2].path, sim::printer(m1).path);
  EXPECT_EQ(g_ports[2].resolution, 334);
  EXPECT_EQ(g_ports[3].resolution, 334);
  EXPECT_EQ(g_ports[4].resolution, 300);
}

TEST_F(Discovery, PrintersThatDoNotAnswerAreNotRegistered) {
  int silent = sim::add_printer(4);
  sim::printer(silent).silent = true;
  int wrong = sim::add_printer(13);
  sim::printer(wrong).replies["PINFO  FVER"] = sim::reply("");
  int shut = sim::add_printer(14);
  sim::printer(shut).fail_open = true;
  int too_long = sim::add_printer(6);
  // The limit lies between these two replies: 10 characters and 54 more make 64, which is refused,
  // while 10 and 53 make 63, which is accepted.
  sim::printer(too_long).replies["PINFO  FVER"] = sim::reply("KA20 01.30" + std::string(54, 'x'));
  int fits = sim::add_printer(6);
  sim::printer(fits).replies["PINFO  FVER"] = sim::reply("KA20 01.30" + std::string(53, 'x'));
  load();
  EXPECT_EQ(discover(), 1);
  EXPECT_EQ(std::string(g_ports[0].path), sim::printer(fits).path);
  // A silent printer is asked once: later rows are not tried.
  EXPECT_EQ(keys(silent).size(), 1u);
  EXPECT_EQ(keys(too_long).size(), 1u);
}

TEST_F(Discovery, AtMost127PrintersAreRegistered) {
  for (int i = 0; i < 130; ++i) sim::add_printer(24);
  load();
  EXPECT_EQ(discover(), 127);
  EXPECT_EQ(g_ports[126].ordinal, 127);
  EXPECT_EQ(g_ports[127].sort_key, 0);
  // The printer after the last one registered got no frame at all, so discovery stops at the limit
  // instead of asking first and dropping the answer.
  EXPECT_TRUE(sim::printer(127).received.empty());
}

TEST_F(Discovery, ListCopyStopsAtSize) {
  sim::add_printer(24);
  sim::add_printer(24);
  load();
  // Three bytes hold one pair and the kind of the second, so the copy may end inside a pair. The
  // count still covers both printers, and a null list of size 0 asks for the count alone.
  EXPECT_EQ(list_bytes(3), (std::vector<int>{30, 1, 30}));
  EXPECT_EQ(last_count, 2);
  EXPECT_EQ(GetPrinterPortNum(nullptr, 0), 2);
}

TEST_F(Discovery, FailedEnumerationKeepsTheTable) {
  sim::add_printer(24);
  load();
  EXPECT_EQ(discover(), 1);
  // This has to come after the first discover(), since a discovery that succeeds turns the filter
  // off. Finding it still on below shows that the failed one stopped before that step.
  SetPrinterFilter(1);
  sim::fail_enumeration(true);
  sim::clear_ops();
  EXPECT_EQ(list_bytes(), (std::vector<int>{30, 1}));
  EXPECT_TRUE(sim::ops().empty());
  EXPECT_EQ(g_filter_on, 1);
}

TEST_F(Discovery, RediscoveryRenumbersAndRestoresLostPorts) {
  int a = sim::add_printer(24);
  load();
  discover();
  // The lost mark and the emptied path together imitate a port lost to a time-out, the pair of
  // conditions the fault sweep also checks.
  g_ports[0].timeout_ms = kPortLost;
  std::memset(g_ports[0].path, 0, sizeof g_ports[0].path);
  sim::printer(a).present = false;
  sim::add_printer(3);
  EXPECT_EQ(list_bytes(), (std::vector<int>{3, 1}));
  sim::printer(a).present = true;
  // The returning printer takes port 1, since kind 3 sorts before kind 30, and gets its path and a
  // zero time-out back.
  EXPECT_EQ(list_bytes(), (std::vector<int>{3, 1, 30, 1}));
  EXPECT_EQ(std::string(g_ports[1].path), sim::printer(a).path);
  EXPECT_EQ(g_ports[1].timeout_ms, 0);
}

TEST_F(Discovery, FilterIsOnDuringDiscoveryAndOffAfter) {
  sim::add_printer(4, "KA10 01.04");
  load();
  SetPrinterFilter(1);
  discover();
  EXPECT_EQ(g_filter_on, 0);
  // Row 0 of the table holds the column's own number here, and the row of a port is its number
  // plus one: row 1 is port 0, row 2 is port 1.
  EXPECT_EQ(g_capabilities[0][21], 21);
  EXPECT_EQ(g_capabilities[1][21], 1);
  EXPECT_EQ(g_capabilities[1][40], 1);
  EXPECT_EQ(g_capabilities[1][2], 0);
  EXPECT_EQ(g_capabilities[2][0], 0); // no printer on port 1
}

TEST_F(Discovery, LockThatCannotBeHadSkipsEveryDevice) {
  sim::add_printer(24);
  sim::add_printer(20); // never asked, so still registered
  // The failure is set before load(), so the library already meets it while loading. Model 24
  // needs an exchange, and so the lock, to be registered; model 20 does not.
  sim::fail_lock(true, true);
  load();
  EXPECT_EQ(discover(), 1);
  EXPECT_EQ(g_ports[0].model_id, 20);
}

TEST_F(Discovery, LockCreatedLaterIsOpenedOnDemand) {
  sim::add_printer(24);
  sim::fail_lock(true, false);
  load();
  EXPECT_EQ(discover(), 1);
  // A wait on the lock shows that the query took it, not that the library went ahead without one.
  EXPECT_GT(sim::lock_waits(), 0);
}

TEST_F(Discovery, FaultSweepNeverLeaksTheLock) {
  // The two printers cover the longer walks: model 8 is asked on four rows and then for its tower
  // address, and the "HC" firmware makes the second printer be opened again for row 21.
  fault_sweep(
      [] {
        sim::reset();
        sim::add_printer(8);
        sim::add_printer(19, "KC300 01.30HC");
        load();
      },
      [] { return discover(); },
      [](const SweepRun& run) {
        // Probing loses no port; only a time-out in the media step's
        // queries does, and a lost port has no path.
        for (int p = 0; p < run.result; ++p) {
          // The loop runs to the number of ports discover() returned, so a printer that the fault
          // kept out of the table is not looked at.
          bool lost = g_ports[p].timeout_ms == kPortLost;
          EXPECT_TRUE(lost ? run.kind == sim::FaultKind::TimeOut : g_ports[p].timeout_ms == 0);
          EXPECT_EQ(g_ports[p].path[0] == 0, lost);
        }
      });
}

} // namespace
} // namespace vesk::test
