// Queries, sends, the printer filter, port loss and the raw command exports.
#include "sim_fixture.h"
#include "transport/capabilities.h"
#include "transport/frame.h"
#include "transport/ports.h"
#include "transport/transaction.h"

#include <string>
#include <vector>

namespace vesk::test {
namespace {

using sim::OpKind;

// The padding counts: esc_frame puts one escape byte before 31 characters of text, which makes the
// 32 bytes that the tests below pass as a literal length.
const std::string kFver = esc_frame("PINFO  FVER                    ");
const std::string kCounterP = esc_frame("PMNT_RDCOUNTER_P               ");

// Fixture for the tests of query() and send() and the exports over them, run against the simulated
// port that SimTest supplies.
class Transactions : public SimTest {
protected:
  // Queries port 0. The capacity is passed separately from the real array size, so a test can
  // claim a smaller buffer than it owns.
  static int ask(int command_id, const std::string& frame, char* reply, int capacity = 4096) {
    QueryRequest q{0,     command_id, frame.data(), static_cast<int32_t>(frame.size()),
                   reply, capacity};
    return query(q);
  }
};

// The whole exchange is open, write, read, read, close. A reply travels as eight decimal digits of
// length and then the body, so the 12 characters of PQTY00000150 arrive as a read of 8 and a read
// of 12.
TEST_F(Transactions, QueryExchangesOneFrameUnderTheLock) {
  int p = one_printer(24);
  sim::printer(p).replies["PINFO  PQTY"] = sim::reply("PQTY00000150");
  char reply[4096] = {};
  EXPECT_EQ(ask(26, esc_frame("PINFO  PQTY                    "), reply), 12);
  EXPECT_STREQ(reply, "PQTY00000150");
  ASSERT_EQ(op_kinds(), (std::vector<OpKind>{OpKind::Open, OpKind::Write, OpKind::Read,
                                             OpKind::Read, OpKind::Close}));
  const auto& ops = sim::ops();
  EXPECT_FALSE(ops[0].overlapped); // blocking port: no timed transfers
  EXPECT_EQ(ops[2].count, 8u);
  EXPECT_EQ(ops[3].count, 12u);
  for (const sim::Op& op : ops) {
    EXPECT_TRUE(op.lock_held);
    EXPECT_EQ(op.timeout_ms, 0u);
  }
  // Equal counts mean that the lock was given back as often as it was taken.
  EXPECT_EQ(sim::lock_waits(), sim::lock_releases());
}

// The time-out is set in seconds and used in milliseconds, so 15 becomes 15000. It must be set
// before the query, because it also decides how the port is opened.
TEST_F(Transactions, TimedPortOpensOverlapped) {
  one_printer(24);
  ASSERT_EQ(SetUSBTimeout(0, 15), 1);
  char reply[4096] = {};
  EXPECT_GT(ask(12, kFver, reply), 0);
  EXPECT_TRUE(sim::ops()[0].overlapped);
  EXPECT_EQ(sim::ops()[1].timeout_ms, 15000u);
}

TEST_F(Transactions, ReplyLengthField) {
  struct Case {
    const char* wire;
    int capacity;
    int result;
    // Expected content of the zeroed reply buffer, so an empty text also shows that nothing was
    // stored.
    const char* text;
  } cases[] = {
      {"00000000", 4096, 0, ""},
      {"00000003abc", 4096, 3, "abc"},
      {"00000003abc", 3, 3, "abc"},
      {"00000004abcd", 3, -1, ""},      // does not fit: rejected, nothing stored
      {"-0000005abcde", 4096, -1, ""},  // negative
      {"garbage!abc", 4096, 0, ""},     // no digits reads as 0
      {"  000002ab", 4096, 2, "ab"},    // leading blanks are allowed
      {"00000010abc", 4096, 10, "abc"}, // fewer bytes follow than declared
      {"0000", 4096, 0, ""},            // length field cut short
  };
  for (const Case& c : cases) {
    sim::reset();
    int p = one_printer(24);
    // raw() sends the bytes as they stand, while reply() puts the length field in front. Malformed
    // lengths need raw().
    sim::printer(p).replies["PINFO  FVER"] = sim::raw(c.wire);
    char reply[4096] = {};
    // The result is the declared length, not the number of bytes received: 00000010abc gives 10
    // although only three bytes follow.
    EXPECT_EQ(ask(12, kFver, reply, c.capacity), c.result) << c.wire;
    EXPECT_STREQ(reply, c.text) << c.wire;
    EXPECT_FALSE(sim::lock_held());
  }
}

// A time-out returns -2 once and marks the port as lost. Later calls fail at once with -1 or 0
// until discover() fills the port table again.
TEST_F(Transactions, TimeOutLosesThePortUntilRediscovery) {
  int p = one_printer(24);
  SetUSBTimeout(0, 10);
  sim::printer(p).silent = true;
  char reply[4096] = {};
  EXPECT_EQ(ask(12, kFver, reply), -2);
  // The time-out field doubles as the state of the port: kPortLost replaces the milliseconds, and
  // the path is emptied.
  EXPECT_EQ(g_ports[0].timeout_ms, kPortLost);
  EXPECT_EQ(g_ports[0].path[0], 0);
  // The printer answers again from here on, so the failures below come from the lost port and not
  // from the device.
  sim::printer(p).silent = false;
  sim::clear_ops();
  EXPECT_EQ(ask(12, kFver, reply), -1);
  EXPECT_EQ(GetCommandEX(0, kFver.data(), 32, reply, 4096), -1);
  SendRequest s{};
  s.buffers[0] = {kFver.data(), 32};
  EXPECT_EQ(send(s), -1);
  // Zero seconds is a valid setting on a working port, so this refusal is due to the loss.
  // Accepting it would overwrite the kPortLost mark.
  EXPECT_EQ(SetUSBTimeout(0, 0), 0);
  char path[260];
  EXPECT_EQ(GetRegisterName(0, path, sizeof path), -1);
  // Nothing reached a device: each open of the empty path failed.
  for (const sim::Op& op : sim::ops()) EXPECT_EQ(op.kind, OpKind::Open);
  discover();
  EXPECT_GT(ask(12, kFver, reply), 0);
}

// With the filter on, the firmware version and the command number decide together: command 21 is
// refused at 01.03 and allowed at 01.04, while commands 0 and 40 pass at 01.03.
TEST_F(Transactions, FilterRefusesWithoutTraffic) {
  struct Case {
    const char* firmware;
    int command;
    int result_sign; // 1: allowed, -1: refused
  } cases[] = {
      {"KA10 01.03", 21, -1}, {"KA10 01.04", 21, 1}, {"KA10 01.03", 0, 1},
      {"KA10 01.03", 2, -1},  {"KA10 01.03", 40, 1},
  };
  for (const Case& c : cases) {
    sim::reset();
    int p = one_printer(4, c.firmware);
    sim::printer(p).replies["PMNT_RDCOUNTER_P"] = sim::reply("00000042");
    EXPECT_EQ(SetPrinterFilter(1), 1);
    char reply[4096] = {};
    // Taken before the query, to show that a refusal comes before any wait for the lock.
    int waits = sim::lock_waits();
    int r = ask(c.command, kCounterP, reply);
    SCOPED_TRACE(std::string(c.firmware) + " command " + std::to_string(c.command));
    if (c.result_sign < 0) {
      EXPECT_EQ(r, -1);
      EXPECT_TRUE(sim::ops().empty());
      EXPECT_EQ(sim::lock_waits(), waits);
      SendRequest s{0, c.command, {{kCounterP.data(), 32}}};
      EXPECT_EQ(send(s), -1);
      EXPECT_TRUE(sim::ops().empty());
    } else {
      EXPECT_EQ(r, 8);
    }
    EXPECT_EQ(SetPrinterFilter(0), 0);
    // The same command now gets its 8 characters, so the filter alone caused the refusal.
    EXPECT_EQ(ask(c.command, kCounterP, reply), 8);
  }
}

TEST_F(Transactions, PortAndCommandBoundsAreAlwaysChecked) {
  one_printer(24);
  for (int filter : {0, 1}) {
    SetPrinterFilter(filter);
    char reply[16] = {};
    // Pairs of port and command, each with one value outside the accepted range. They must fail
    // with the filter off as well as on.
    for (auto [port, command] : {std::pair{-1, 0}, {127, 0}, {0, -1}, {0, 158}}) {
      QueryRequest q{port, command, kFver.data(), 32, reply, 16};
      EXPECT_EQ(query(q), -1);
      SendRequest s{port, command, {{kFver.data(), 32}}};
      EXPECT_EQ(send(s), -1);
    }
    // An empty port of the table has nothing to open.
    QueryRequest q{5, 0, kFver.data(), 32, reply, 16};
    EXPECT_EQ(query(q), -1);
  }
  EXPECT_EQ(SetPrinterFilter(2), 0);
  EXPECT_EQ(SetPrinterFilter(-1), 0);
  for (const sim::Op& op : sim::ops()) EXPECT_EQ(op.kind, OpKind::Open);
}

// Pieces are cut until one is shorter than 1048576 bytes: 2500000 is two full pieces and 402848. A
// length that is an exact multiple therefore ends with a write of zero bytes.
TEST_F(Transactions, SendCutsLargeBuffersIntoMebibytePieces) {
  struct Case {
    int32_t length;
    std::vector<uint32_t> writes;
  } cases[] = {
      {2500000, {1048576, 1048576, 402848}},
      {1048576, {1048576, 0}}, // the empty remainder is still written
      {1048575, {1048575}},
      {8, {8}},
  };
  std::string data(2500000, '\0');
  // Seven is odd, so the pattern runs through all 256 byte values, zero included. Lost or shifted
  // bytes then show up in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  for (const Case& c : cases) {
    sim::reset();
    one_printer(24);
    SendRequest s{0, 3, {{kFver.data(), 32}, {data.data(), c.length}}};
    EXPECT_EQ(send(s), 1);
    std::vector<uint32_t> sizes;
    std::string joined;
    for (const auto& w : sim::writes()) {
      sizes.push_back(static_cast<uint32_t>(w.size()));
      joined += sim::text(w);
    }
    // The 32-byte frame is a buffer of its own and goes out as its own write, never merged with
    // the data.
    std::vector<uint32_t> expected = {32};
    expected.insert(expected.end(), c.writes.begin(), c.writes.end());
    EXPECT_EQ(sizes, expected) << c.length;
    EXPECT_EQ(joined, kFver + data.substr(0, static_cast<size_t>(c.length)));
  }
}

TEST_F(Transactions, SendStopsAtTheFirstEmptyBufferOrBadOne) {
  one_printer(24);
  // A length of zero ends the list, so the valid second buffer is not sent, and the call still
  // succeeds.
  SendRequest empty{0, 0, {{kFver.data(), 0}, {kFver.data(), 32}}};
  EXPECT_EQ(send(empty), 1);
  EXPECT_TRUE(sim::writes().empty());
  SendRequest four{0, 0, {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}};
  EXPECT_EQ(send(four), 1);
  EXPECT_EQ(sim::writes().size(), 4u);
  sim::clear_ops();
  // The valid first buffer must not go out either: the lengths are checked before the port is
  // opened.
  SendRequest negative{0, 0, {{"a", 1}, {"b", -1}}};
  EXPECT_EQ(send(negative), -1);
  SendRequest null_data{0, 0, {{nullptr, 4}}};
  EXPECT_EQ(send(null_data), -1);
  EXPECT_TRUE(sim::ops().empty());
}

TEST_F(Transactions, TraceRecordsOfASendAndAReply) {
  // The listener has to be there before the printer is set up, since one that starts later hears
  // nothing.
  sim::trace_listener(true);
  int p = one_printer(24);
  sim::printer(p).replies["PINFO  FVER"] = sim::reply("abcdefghijkl");
  char digits[9] = {};
  format_digits8(digits, 5);
  const std::string cut = esc_frame("PCNTRL CUT_PAPER       00000008");
  SendRequest s{0, 57, {{cut.data(), 32}, {digits, 8}}};
  EXPECT_EQ(send(s), 1);
  ASSERT_EQ(sim::traces().size(), 2u);
  // The bracketed column is 15 wide and shows at most the first 13 bytes, filled up with dots.
  // Escape, blank, underscore and lower-case letters also appear as dots; the hex column holds
  // every byte.
  EXPECT_EQ(sim::traces()[0], "WRITE(000032byte) [.PCNTRL.CUT.P..]  1B 50 43 4E 54 52 4C 20 43 55 "
                              "54 5F 50 41 50 45 52 20 20 20 20 20 20 20 30 30 30 30 30 30 30 38 ");
  EXPECT_EQ(sim::traces()[1], "WRITE(000008byte) [00000005.......]  30 30 30 30 30 30 30 35 ");
  sim::clear_traces();
  char reply[4096] = {};
  EXPECT_EQ(ask(12, kFver, reply), 12);
  // One record for the write, one for the length field and one for the body.
  ASSERT_EQ(sim::traces().size(), 3u);
  EXPECT_EQ(sim::traces()[1], "READ (000008byte) [00000012.......]  30 30 30 30 30 30 31 32 ");
  EXPECT_EQ(sim::traces()[2],
            "READ (000012byte) [...............]  61 62 63 64 65 66 67 68 69 6A 6B 6C ");
}

TEST_F(Transactions, TimeOutWritesNoTraceRecordAndNoListenerMeansNoTrace) {
  sim::trace_listener(true);
  int p = one_printer(24);
  SetUSBTimeout(0, 10);
  sim::printer(p).silent = true;
  char reply[4096] = {};
  EXPECT_EQ(ask(12, kFver, reply), -2);
  EXPECT_EQ(sim::traces().size(), 1u); // the write only

  sim::reset();
  one_printer(24);           // listener absent at load
  sim::trace_listener(true); // a listener that starts later hears nothing
  EXPECT_GT(ask(12, kFver, reply), 0);
  EXPECT_TRUE(sim::traces().empty());
}

TEST_F(Transactions, RawCommandExports) {
  int p = one_printer(24);
  sim::printer(p).replies["PINFO  FVER"] = sim::reply("KD500 01.30");
  sim::printer(p).replies["PINFO  NONE"] = sim::reply("");
  char reply[64] = {};
  // A value that no call would report, so that the first check proves the length was written.
  int length = -7;
  // LgGetCommand returns 1 or 0 and gives the length through the pointer, whereas GetCommandEX
  // returns the length itself. An empty reply therefore counts as 0 in both.
  EXPECT_EQ(LgGetCommand(0, kFver.data(), 32, reply, sizeof reply, &length), 1);
  EXPECT_EQ(length, 11);
  EXPECT_STREQ(reply, "KD500 01.30");
  const std::string none = esc_frame("PINFO  NONE                    ");
  EXPECT_EQ(LgGetCommand(0, none.data(), 32, reply, sizeof reply, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(GetCommandEX(0, none.data(), 32, reply, sizeof reply), 0);
  EXPECT_EQ(GetCommandEX(0, kFver.data(), 32, reply, sizeof reply), 11);
  EXPECT_EQ(LgGetCommandEX(0, kFver.data(), 32, reply, sizeof reply), 11);
  EXPECT_EQ(GetCommandEX(0, kFver.data(), 32, nullptr, 64), -1);
  EXPECT_EQ(GetCommandEX(0, kFver.data(), -1, reply, sizeof reply), -1);

  sim::clear_ops();
  EXPECT_EQ(SetCommand(0, kFver.data(), 32), 1);
  EXPECT_EQ(LgSetCommand(0, kFver.data(), 32), 1);
  EXPECT_EQ(sim::writes().size(), 2u);
  EXPECT_EQ(SetCommand(0, nullptr, 32), 0);
  EXPECT_EQ(SetCommand(0, kFver.data(), -3), 0);
  EXPECT_EQ(SetCommand(3, kFver.data(), 32), 0);
  // Still two: the three refused calls wrote nothing.
  EXPECT_EQ(sim::writes().size(), 2u);

  // Kept for last, because the time-out loses port 0 for whatever follows.
  sim::printer(p).silent = true;
  SetUSBTimeout(0, 10);
  EXPECT_EQ(LgGetCommand(0, kFver.data(), 32, reply, sizeof reply, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(g_ports[0].timeout_ms, kPortLost);
}

// The cases run in order on one port, and a refused value leaves the stored one alone: 121 fails
// and 120000 stays. Zero and 10 to 120 seconds are accepted. In milliseconds, 4000000 seconds
// would not fit in 32 signed bits.
TEST_F(Transactions, PortSettingsExports) {
  one_printer(24);
  struct Case {
    int port;
    unsigned seconds;
    int result;
    int32_t stored;
  } cases[] = {
      {0, 5, 0, 0}, {0, 10, 1, 10000}, {0, 120, 1, 120000}, {0, 121, 0, 120000}, {0, 0, 1, 0},
      {0, 9, 0, 0}, {-1, 10, 0, 0},    {128, 10, 0, 0},     {0, 4000000, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetUSBTimeout(c.port, c.seconds), c.result) << c.port << " " << c.seconds;
    EXPECT_EQ(g_ports[0].timeout_ms, c.stored) << c.seconds;
  }
  const std::string path = sim::printer(0).path;
  const unsigned n = static_cast<unsigned>(path.size());
  char buffer[300];
  // The size must leave room for the terminating zero, so n is too small and n + 1 is enough. The
  // returned length leaves the zero out.
  EXPECT_EQ(GetRegisterName(0, buffer, n), -1);
  EXPECT_EQ(GetRegisterName(0, buffer, n + 1), static_cast<int>(n));
  EXPECT_EQ(std::string(buffer), path);
  EXPECT_EQ(GetRegisterName(0, nullptr, 300), -1);
  EXPECT_EQ(GetRegisterName(1, buffer, 300), -1);
  EXPECT_EQ(GetRegisterName(-1, buffer, 300), -1);
  EXPECT_EQ(GetRegisterName(128, buffer, 300), -1);
}

// Every device operation of a query and of a send, failing or timing out.
TEST_F(Transactions, FaultSweep) {
  // Both kinds of port are swept, since a timed port takes the overlapped path.
  for (bool timed : {false, true}) {
    // Starts from a reset, so a port lost in one run does not carry over into the next.
    auto setup = [timed] {
      sim::reset();
      int p = sim::add_printer(24);
      sim::printer(p).replies["PINFO  FVER"] = sim::reply("KD500 01.30");
      sim::install();
      char list[256];
      GetPrinterPortNum(list, 256);
      if (timed) SetUSBTimeout(0, 10);
    };
    auto check = [](const SweepRun& run, int failure) {
      int at = faulted_op(run.nth);
      // Must stop here on failure, as the index is used on the operation log below.
      ASSERT_GE(at, 0);
      EXPECT_EQ(transfers_after(at), 0); // nothing after the faulted operation
      // A time-out while opening counts as an ordinary failure. Only one during a later operation
      // gives -2 and loses the port.
      bool timed_out = run.kind == sim::FaultKind::TimeOut && sim::ops()[at].kind != OpKind::Open;
      EXPECT_EQ(run.result, timed_out ? -2 : failure);
      EXPECT_EQ(g_ports[0].timeout_ms == kPortLost, timed_out);
    };
    fault_sweep(
        setup,
        [] {
          char reply[4096] = {};
          QueryRequest q{0, 12, kFver.data(), 32, reply, 4096};
          return query(q);
        },
        [&](const SweepRun& run) { check(run, -1); });
    fault_sweep(
        setup,
        [] {
          // Static, so the large buffer is built once and not for every run of the sweep.
          static std::string big(2500000, 'x');
          SendRequest s{0, 3, {{kFver.data(), 32}, {big.data(), 2500000}}};
          return send(s);
        },
        [&](const SweepRun& run) {
          // A send tells the stages apart: -1 when the port could not be opened, 0 when a later
          // operation failed. A query gives -1 for both.
          check(run, sim::ops()[faulted_op(run.nth)].kind == OpKind::Open ? -1 : 0);
        });
  }
}

} // namespace
} // namespace vesk::test
