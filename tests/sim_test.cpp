// The simulator is the far end every other test relies on, so it is checked
// here on its own, through its platform table only.
#include "sim.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vesk;
using namespace vesk::sim;

const Platform& os() {
  return table();
}

// A 32-byte header: ESC, the key padded to 23 bytes, then the length field
// (eight digits, or spaces when `length` is negative).
std::string header(const std::string& key, int length) {
  std::string h(1, '\x1b');
  // The resize pads a short key and would cut a long one, so the length field starts at byte 24
  // either way. "PCNTRL START" takes 12 bytes after the ESC and gets 11 spaces.
  h += key;
  h.resize(24, ' ');
  if (length < 0) {
    h += "        ";
  } else {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08d", length);
    h += digits;
  }
  return h;
}

// An empty payload gives a blank length field, not "00000000". Tests that want a written zero call
// header() with 0 themselves.
std::string frame(const std::string& key, const std::string& payload = "") {
  return header(key, payload.empty() ? -1 : static_cast<int>(payload.size())) + payload;
}

// The flag decides which timeouts the transfers may use: an overlapped handle needs a limit and a
// blocking one must be given 0. Mixing them is recorded as a violation.
Device* open_printer(int index, bool overlapped = true) {
  return os().open_device(printer(index).path.c_str(), overlapped);
}

// Every write either moves all it was given or nothing.
int put(Device* d, const std::string& bytes, uint32_t timeout_ms = 500) {
  // Starts at a value no transfer here produces, so the check below also proves that a failed
  // write sets the count to 0 instead of leaving it alone.
  uint32_t moved = 12345;
  int result =
      os().write_device(d, bytes.data(), static_cast<uint32_t>(bytes.size()), timeout_ms, &moved);
  EXPECT_EQ(moved, result == kIoDone ? bytes.size() : 0u);
  return result;
}

struct ReadResult {
  int result;
  std::string bytes;
};

// The buffer is cut to the count the simulator reports. If a failed read left the count untouched,
// the string would come back 12345 bytes long and the comparisons with an empty one would fail.
ReadResult take(Device* d, uint32_t count, uint32_t timeout_ms = 500) {
  std::string buffer(count, '\0');
  uint32_t moved = 12345;
  int result = os().read_device(d, buffer.data(), count, timeout_ms, &moved);
  buffer.resize(moved);
  return {result, buffer};
}

// The simulator's lock held for a scope, the way the library takes it.
struct Held {
  LockHandle* lock = os().create_lock("sim-test");
  // The release sits in the destructor, so it also happens when a failed ASSERT returns from the
  // test early. In loops the object ends with each round, before the next round's reset().
  Held() { os().wait_lock(lock); }
  ~Held() { os().release_lock(lock); }
};

// Violations are not checked on teardown, because several tests here cause them on purpose. Tests
// that care look at violations() themselves.
class SimTest : public testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// --- frame parsing -----------------------------------------------------------

using SimFrames = SimTest;

struct FrameCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::pair<std::string, std::string>> expected; // key, payload
};

// The simulator gathers bytes across writes and records a frame once its payload is whole. The
// start frame is 40 bytes, 32 of header and 8 of payload, so a write of 36 records nothing yet.
// Where the length isn't eight digits the frame ends at its header, and the "AB" behind it is
// skipped up to the next ESC.
TEST_F(SimFrames, ParsesFramesWhateverTheWriteBoundaries) {
  const std::string start = header("PCNTRL START", 8) + "12345678";
  std::vector<std::string> bytewise;
  // One string for each of the 40 bytes, so the header, the length field and the payload are all
  // split at every possible place.
  for (char c : start) bytewise.emplace_back(1, c);
  const FrameCase cases[] = {
      {"one write", {start}, {{"PCNTRL START", "12345678"}}},
      {"header then payload",
       {start.substr(0, 32), start.substr(32)},
       {{"PCNTRL START", "12345678"}}},
      {"split inside header",
       {start.substr(0, 10), start.substr(10)},
       {{"PCNTRL START", "12345678"}}},
      {"split inside length field",
       {start.substr(0, 27), start.substr(27)},
       {{"PCNTRL START", "12345678"}}},
      {"byte by byte", bytewise, {{"PCNTRL START", "12345678"}}},
      {"payload still incomplete", {start.substr(0, 36)}, {}},
      {"junk before the first ESC", {"xyz" + frame("PSTATUS")}, {{"PSTATUS", ""}}},
      {"two frames in one write",
       {frame("PSTATUS") + frame("PINFO  FVER")},
       {{"PSTATUS", ""}, {"PINFO  FVER", ""}}},
      {"non-digit length means no payload",
       {header("PMNT_RDCOUNTER_LIFE", -1).substr(0, 24) + "0000012x" + "AB" + frame("PSTATUS")},
       {{"PMNT_RDCOUNTER_LIFE", ""}, {"PSTATUS", ""}}},
      {"tower unit and zero length", {header("TLNMINFADDRESS", 0)}, {{"TLNMINFADDRESS", ""}}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    Device* d = open_printer(0);
    Held held;
    for (const std::string& chunk : c.chunks) ASSERT_EQ(put(d, chunk), kIoDone);
    // A reference into the printer, good until the next reset(). The size is asserted first, since
    // the loop indexes `got` and the expected list side by side.
    const std::vector<Frame>& got = printer(0).received;
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].printer, 0);
      EXPECT_EQ(got[i].key, c.expected[i].first);
      EXPECT_EQ(text(got[i].payload), c.expected[i].second);
    }
  }
}

// The field is kept as text because a blank one and a written zero both mean no payload and could
// not be told apart afterwards.
TEST_F(SimFrames, KeepsTheRawLengthField) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  put(d, frame("PSTATUS") + frame("PCNTRL X", "abc"));
  ASSERT_EQ(printer(0).received.size(), 2u);
  EXPECT_EQ(printer(0).received[0].length, "        ");
  EXPECT_EQ(printer(0).received[1].length, "00000003");
}

TEST_F(SimFrames, BigPayloadOverManyWritesIsOneFrameAnsweredAtTheEnd) {
  add_printer(4);
  std::string payload(100000, '\0');
  // Since 7 is odd, the values run through all 256 bytes, ESC included. An ESC inside a payload
  // must therefore be taken as data and not as the start of a new frame.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 3);
  printer(0).handlers["PCNTRL IMAGE"] = [](const Frame& f) {
    return reply(std::to_string(f.payload.size()));
  };
  Device* d = open_printer(0);
  Held held;
  ASSERT_EQ(put(d, header("PCNTRL IMAGE", static_cast<int>(payload.size()))), kIoDone);
  // 100000 bytes make 24 writes of 4096 and a last one of 1696, where substr() stops at the end by
  // itself. The read before each write shows that the answer isn't given early.
  for (size_t at = 0; at < payload.size(); at += 4096) {
    EXPECT_EQ(take(d, 64).result, kIoTimedOut) << "answered before the payload was whole";
    ASSERT_EQ(put(d, payload.substr(at, 4096)), kIoDone);
  }
  ASSERT_EQ(printer(0).received.size(), 1u);
  EXPECT_EQ(text(printer(0).received[0].payload), payload);
  // The handler answered with the payload's size as text, six characters, and reply() put the
  // length field "00000006" in front.
  EXPECT_EQ(take(d, 64).bytes, "00000006100000");
}

// --- answers -----------------------------------------------------------------

using SimAnswers = SimTest;

struct AnswerCase {
  const char* name;
  int model;
  std::function<void(Printer&)> setup;
  std::string sent;
  std::string expected; // empty: the printer stays silent
};

// A handler for the key is asked first, then the entry in `replies`; with neither, or with an
// empty Answer, the printer stays silent. reply() adds the eight-digit length field while raw()
// sends its text as it stands, which is how a malformed length can be produced.
TEST_F(SimAnswers, AnswerComesFromHandlerThenReplies) {
  auto none = [](Printer&) {};
  const AnswerCase cases[] = {
      {"firmware of a model", 4, none, frame("PINFO  FVER"), "00000010KA10 01.30"},
      {"firmware with no space", 1, none, frame("PINFO  FVER"), "00000008LT_01.30"},
      {"idle status", 3, none, frame("PSTATUS"), "000000010"},
      {"tower address, first tower model", 7, none, frame("PLNMINFADDRESS"), "0000000201"},
      {"tower address, last tower model", 10, none, frame("PLNMINFADDRESS"), "0000000201"},
      {"no tower address before them", 6, none, frame("PLNMINFADDRESS"), ""},
      {"no tower address after them", 11, none, frame("PLNMINFADDRESS"), ""},
      {"unknown command", 4, none, frame("PCNTRL NOPE"), ""},
      {"set reply", 4, [](Printer& p) { p.replies["PSTATUS"] = reply("1200"); }, frame("PSTATUS"),
       "000000041200"},
      {"raw reply", 4, [](Printer& p) { p.replies["PSTATUS"] = raw("-0000005"); }, frame("PSTATUS"),
       "-0000005"},
      {"handler wins over reply", 4,
       [](Printer& p) {
         // The handler sees the key without its padding: "PCNTRL ECHO" is 11 characters and "hi"
         // adds two, hence the length 13 in the expected answer.
         p.handlers["PCNTRL ECHO"] = [](const Frame& f) { return reply(f.key + text(f.payload)); };
         p.replies["PCNTRL ECHO"] = reply("wrong");
       },
       frame("PCNTRL ECHO", "hi"), "00000013PCNTRL ECHOhi"},
      {"handler chooses silence", 4,
       [](Printer& p) { p.handlers["PSTATUS"] = [](const Frame&) { return Answer{}; }; },
       frame("PSTATUS"), ""},
      {"reply entry without answer", 4, [](Printer& p) { p.replies["PSTATUS"] = Answer{}; },
       frame("PSTATUS"), ""},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(c.model);
    c.setup(printer(0));
    Device* d = open_printer(0);
    Held held;
    ASSERT_EQ(put(d, c.sent), kIoDone);
    ReadResult r = take(d, 256);
    // Silence can't be seen directly. It shows as a timed-out read, whereas an answer of any
    // length would complete the read.
    if (c.expected.empty()) {
      EXPECT_EQ(r.result, kIoTimedOut);
    } else {
      EXPECT_EQ(r.result, kIoDone);
      EXPECT_EQ(r.bytes, c.expected);
    }
  }
}

TEST_F(SimAnswers, GivenFirmwareReplacesTheDefault) {
  add_printer(19, "KC300 02.15HC");
  Device* d = open_printer(0);
  Held held;
  put(d, frame("PINFO  FVER"));
  EXPECT_EQ(take(d, 256).bytes, "00000013KC300 02.15HC");
}

// Each open handle has its own queue of answers. The read on the other handle comes first, so that
// an answer queued for the wrong one would be caught before it is taken.
TEST_F(SimAnswers, AnswersGoToTheHandleThatAsked) {
  add_printer(4);
  Device* a = open_printer(0);
  Device* b = open_printer(0);
  Held held;
  put(a, frame("PSTATUS"));
  EXPECT_EQ(take(b, 64).result, kIoTimedOut);
  EXPECT_EQ(take(a, 64).bytes, "000000010");
}

// --- reads -------------------------------------------------------------------

using SimReads = SimTest;

// A read completes with whatever is there, up to the count asked for: the request for 100 bytes
// returns the ten that are left. Just a read that finds the queue empty times out.
TEST_F(SimReads, DeliversWhatIsQueuedInPieces) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  put(d, frame("PINFO  FVER"));
  ReadResult length = take(d, 8);
  ReadResult rest = take(d, 100);
  EXPECT_EQ(length.result, kIoDone);
  EXPECT_EQ(length.bytes, "00000010");
  EXPECT_EQ(rest.result, kIoDone);
  EXPECT_EQ(rest.bytes, "KA10 01.30");
  EXPECT_EQ(take(d, 1).result, kIoTimedOut);
}

struct EmptyReadCase {
  const char* name;
  bool silent;
  bool answer_queued;
};

// A blocking read with nothing coming would never return.
TEST_F(SimReads, ABlockingReadWithNothingToDeliverFails) {
  const EmptyReadCase cases[] = {
      {"nothing queued", false, false},
      {"silent printer", true, true},
  };
  for (const EmptyReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    // Set before the command is written. A silent printer still accepts the write, but the read
    // after it finds nothing to deliver.
    printer(0).silent = c.silent;
    Device* d = open_printer(0, false);
    Held held;
    // The limits are 0 here because the handle is blocking. With 500 the call would break the rule
    // on timeouts, and the check for no violations below would fail.
    if (c.answer_queued) put(d, frame("PSTATUS"), 0);
    ReadResult r = take(d, 16, 0);
    EXPECT_EQ(r.result, kIoFailed);
    EXPECT_EQ(r.bytes, "") << "moved must be 0";
    EXPECT_TRUE(violations().empty()) << violations().front();
  }
}

// --- faults ------------------------------------------------------------------

using SimFaults = SimTest;

// `nth` counts from 1 over opens, writes and reads together: here the open is 1, the write 2 and
// the two reads 3 and 4. Zero means no fault, and 5 is never reached.
struct FaultCase {
  const char* name;
  int nth;
  FaultKind kind;
  bool persist;
  // write PSTATUS, read 4, read 5 (the idle answer is nine bytes)
  int write;
  ReadResult first, second;
  bool fired;
};

// A faulted operation changes nothing at the printer. After a failed write there is no command and
// so no answer; after a failed first read the answer "000000010" is still whole, so the second
// read gets its first five bytes, "00000", instead of "00010".
TEST_F(SimFaults, NthDeviceOperationMisbehaves) {
  const FaultCase cases[] = {
      {"none", 0, FaultKind::Fail, false, kIoDone, {kIoDone, "0000"}, {kIoDone, "00010"}, false},
      {"write fails and consumes nothing",
       2,
       FaultKind::Fail,
       false,
       kIoFailed,
       {kIoTimedOut, ""},
       {kIoTimedOut, ""},
       true},
      {"write times out",
       2,
       FaultKind::TimeOut,
       false,
       kIoTimedOut,
       {kIoTimedOut, ""},
       {kIoTimedOut, ""},
       true},
      {"read times out, delivers nothing",
       3,
       FaultKind::TimeOut,
       false,
       kIoDone,
       {kIoTimedOut, ""},
       {kIoDone, "00000"},
       true},
      {"read fails once",
       3,
       FaultKind::Fail,
       false,
       kIoDone,
       {kIoFailed, ""},
       {kIoDone, "00000"},
       true},
      {"persisting from the first read",
       3,
       FaultKind::Fail,
       true,
       kIoDone,
       {kIoFailed, ""},
       {kIoFailed, ""},
       true},
      {"persisting from the write",
       2,
       FaultKind::TimeOut,
       true,
       kIoTimedOut,
       {kIoTimedOut, ""},
       {kIoTimedOut, ""},
       true},
      {"beyond the last operation",
       5,
       FaultKind::Fail,
       true,
       kIoDone,
       {kIoDone, "0000"},
       {kIoDone, "00010"},
       false},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    // Armed before the open, because arming restarts the count and the cases number the open as
    // operation 1.
    arm_fault(c.nth, c.kind, c.persist);
    Device* d = open_printer(0);
    ASSERT_NE(d, nullptr);
    Held held;
    EXPECT_EQ(put(d, frame("PSTATUS")), c.write);
    ReadResult first = take(d, 4);
    ReadResult second = take(d, 5);
    os().close_device(d);
    EXPECT_EQ(first.result, c.first.result);
    EXPECT_EQ(first.bytes, c.first.bytes);
    EXPECT_EQ(second.result, c.second.result);
    EXPECT_EQ(second.bytes, c.second.bytes);
    EXPECT_EQ(fault_fired(), c.fired);
    // Open, write and two reads make four, whether or not they were made to fail.
    EXPECT_EQ(device_ops_counted(), 4) << "closes are not counted";
  }
}

TEST_F(SimFaults, OpenFaultFailsInEitherKind) {
  // An open reports failure through a null pointer alone, so both kinds of fault must look the
  // same to the caller. The failed attempt is still recorded, with result 0.
  for (FaultKind kind : {FaultKind::Fail, FaultKind::TimeOut}) {
    reset();
    add_printer(4);
    arm_fault(1, kind, false);
    EXPECT_EQ(open_printer(0), nullptr);
    EXPECT_TRUE(fault_fired());
    ASSERT_EQ(ops().size(), 1u);
    EXPECT_EQ(ops()[0].result, 0);
    EXPECT_NE(open_printer(0), nullptr) << "one-shot fault hit again";
  }
}

TEST_F(SimFaults, CountingRestartsAtArmAndClear) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  put(d, frame("PSTATUS"));
  EXPECT_EQ(device_ops_counted(), 2);
  // The open and the write before this no longer count, so operation 1 is now the very next write.
  // The fault persists, and clear_fault() is what lets the write after it through.
  arm_fault(1, FaultKind::Fail, true);
  EXPECT_EQ(device_ops_counted(), 0);
  EXPECT_EQ(put(d, frame("PSTATUS")), kIoFailed);
  clear_fault();
  EXPECT_EQ(device_ops_counted(), 0);
  EXPECT_FALSE(fault_fired());
  EXPECT_EQ(put(d, frame("PSTATUS")), kIoDone);
  EXPECT_EQ(device_ops_counted(), 1);
}

// --- record --------------------------------------------------------------------

using SimRecord = SimTest;

TEST_F(SimRecord, EveryDeviceOperationInOrder) {
  add_printer(4);
  add_printer(3);
  const std::string status = frame("PSTATUS");
  // An open that matches no printer is recorded as well, under printer -1, so attempts on wrong
  // paths can be seen in the record.
  EXPECT_EQ(os().open_device("no such path", true), nullptr);
  Device* d = open_printer(1);
  LockHandle* lock = os().create_lock("sim-test");
  os().wait_lock(lock);
  // The limits 700 and 900 differ from the helpers' default and from each other, so the record
  // shows that each operation kept its own.
  put(d, status, 700);
  ReadResult r = take(d, 5, 900);
  os().release_lock(lock);
  os().close_device(d);

  const std::vector<Op>& got = ops();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].kind, OpKind::Open);
  EXPECT_EQ(got[0].printer, -1);
  EXPECT_EQ(got[0].path, "no such path");
  EXPECT_EQ(got[0].result, 0);

  EXPECT_EQ(got[1].kind, OpKind::Open);
  EXPECT_EQ(got[1].printer, 1);
  EXPECT_EQ(got[1].path, printer(1).path);
  EXPECT_TRUE(got[1].overlapped);
  EXPECT_EQ(got[1].result, 1);
  EXPECT_FALSE(got[1].lock_held);

  EXPECT_EQ(got[2].kind, OpKind::Write);
  EXPECT_EQ(got[2].printer, 1);
  // A frame without payload is the bare header: 24 bytes of key and 8 of blank length field.
  EXPECT_EQ(got[2].count, 32u);
  EXPECT_EQ(got[2].timeout_ms, 700u);
  EXPECT_EQ(text(got[2].bytes), status);
  EXPECT_EQ(got[2].result, kIoDone);
  EXPECT_TRUE(got[2].lock_held);

  EXPECT_EQ(got[3].kind, OpKind::Read);
  EXPECT_EQ(got[3].count, 5u);
  EXPECT_EQ(got[3].timeout_ms, 900u);
  EXPECT_EQ(text(got[3].bytes), "00000");
  EXPECT_EQ(text(got[3].bytes), r.bytes);
  EXPECT_EQ(got[3].result, kIoDone);
  EXPECT_TRUE(got[3].lock_held);

  EXPECT_EQ(got[4].kind, OpKind::Close);
  EXPECT_EQ(got[4].printer, 1);
  EXPECT_FALSE(got[4].lock_held);

  clear_ops();
  EXPECT_TRUE(ops().empty());
}

TEST_F(SimRecord, WritesListsOnlyCompletedWrites) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  put(d, "first");
  // Arming restarts the count, so the fault hits the next write, "lost", and is then spent;
  // "third" goes through.
  arm_fault(1, FaultKind::Fail, false);
  put(d, "lost");
  put(d, "third");
  std::vector<std::string> got;
  // writes() gives the raw bytes of each call, whether or not they form a frame, which is why
  // plain words are enough here.
  for (const auto& w : writes()) got.push_back(text(w));
  EXPECT_EQ(got, (std::vector<std::string>{"first", "third"}));
}

// --- violations ------------------------------------------------------------------

using SimViolations = SimTest;

struct ViolationCase {
  // The text is matched as a part of the message, so the rest of its wording may change without
  // breaking the cases.
  const char* name;
  std::function<void()> act;
  const char* expected; // part of the one message
};

// Exactly one message is required per case, so an action must break one rule and no other. Cases
// about handles therefore take the lock, and the two cases about the missing lock use a
// well-formed transfer. Opening and closing without the lock add no message.
TEST_F(SimViolations, BrokenDeviceRulesAreReportedOnce) {
  auto lock = [] { return os().create_lock("sim-test"); };
  const ViolationCase cases[] = {
      {"write outside the lock", [&] { put(open_printer(0), frame("PSTATUS")); },
       "outside the lock"},
      {"read outside the lock", [&] { take(open_printer(0), 4); }, "outside the lock"},
      {"released after its last wait",
       [&] {
         LockHandle* l = lock();
         os().wait_lock(l);
         os().release_lock(l);
         os().release_lock(l);
       },
       "not held"},
      {"timed write on a blocking handle",
       [&] {
         Device* d = open_printer(0, false);
         Held held;
         put(d, frame("PSTATUS"), 500);
       },
       "blocking"},
      {"untimed read on an overlapped handle",
       [&] {
         Device* d = open_printer(0, true);
         Held held;
         // This write keeps to the rules for an overlapped handle, so the one message comes from
         // the untimed read that follows.
         put(d, frame("PSTATUS"), 500);
         take(d, 4, 0);
       },
       "overlapped"},
      {"write after close",
       [&] {
         Device* d = open_printer(0);
         os().close_device(d);
         Held held;
         EXPECT_EQ(put(d, frame("PSTATUS")), kIoFailed);
       },
       "closed"},
      {"read after close",
       [&] {
         Device* d = open_printer(0);
         os().close_device(d);
         Held held;
         EXPECT_EQ(take(d, 4).result, kIoFailed);
       },
       "closed"},
      {"closed twice",
       [&] {
         Device* d = open_printer(0);
         os().close_device(d);
         os().close_device(d);
       },
       "closed"},
      // Forgotten or from before a reset, a handle never names a device
      // opened since.
      {"write after close, the handle forgotten",
       [&] {
         Device* d = open_printer(0);
         os().close_device(d);
         // After this the simulator no longer remembers the handle as closed, and the message
         // changes from "closed" to "unknown".
         forget_closed_devices();
         // A new device is opened to show that the old handle is not given out again; otherwise
         // the write below would reach the new device unnoticed.
         Device* next = open_printer(0);
         EXPECT_NE(next, d);
         Held held;
         EXPECT_EQ(put(d, frame("PSTATUS")), kIoFailed);
       },
       "unknown"},
      {"write on a handle from before a reset",
       [&] {
         Device* d = open_printer(0);
         // The printer added by the loop is gone after this, so the case adds its own. The lock is
         // taken further down, because reset() also clears the lock's state.
         reset();
         add_printer(4);
         open_printer(0);
         Held held;
         EXPECT_EQ(put(d, frame("PSTATUS")), kIoFailed);
       },
       "unknown"},
  };
  for (const ViolationCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    c.act();
    ASSERT_EQ(violations().size(), 1u);
    EXPECT_NE(violations()[0].find(c.expected), std::string::npos) << violations()[0];
  }
}

// --- printers and enumeration --------------------------------------------------

using SimPrinters = SimTest;

// The callback captures nothing and finds its vector through the context pointer. Each path is
// copied into a string, so the result doesn't depend on how long the simulator keeps the text.
std::vector<std::string> enumerate(bool* ok) {
  std::vector<std::string> paths;
  *ok = os().enumerate_printers(&paths, [](void* ctx, const char* path) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(path);
  });
  return paths;
}

// An absent printer is left out of the list but keeps its index, so the third one is still
// printer(2). A failed enumeration returns false and delivers no paths.
TEST_F(SimPrinters, EnumeratesPresentPrintersInTheOrderAdded) {
  add_printer(8);
  add_printer(1);
  add_printer(3);
  printer(1).present = false;
  bool ok = false;
  EXPECT_EQ(enumerate(&ok), (std::vector<std::string>{printer(0).path, printer(2).path}));
  EXPECT_TRUE(ok);

  fail_enumeration(true);
  EXPECT_TRUE(enumerate(&ok).empty());
  EXPECT_FALSE(ok);
}

// The number is padded to four digits, so 42 becomes 0042. What comes before it depends on the
// model: of the three shown, model 12 has "lnh" in front of SIM and model 19 other vendor and
// product ids.
TEST_F(SimPrinters, DefaultPathsAndFirmware) {
  const std::string tail = "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
  EXPECT_EQ(default_path(3, 1), "\\\\?\\usb#vid_7a31&pid_0003#SIM0001" + tail);
  EXPECT_EQ(default_path(12, 42), "\\\\?\\usb#vid_7a31&pid_0003#lnhSIM0042" + tail);
  EXPECT_EQ(default_path(19, 7), "\\\\?\\usb#vid_7a32&pid_8b01#SIM0007" + tail);
  EXPECT_EQ(default_firmware(4), "KA10 01.30");
  EXPECT_EQ(default_firmware(1), "LT_01.30");
  EXPECT_EQ(default_firmware(17), "KA20DBL01.30");
  EXPECT_EQ(default_firmware(28), "USB 01.30");

  // add_printer() returns the index, which starts at 0, while the number in the default path
  // starts at 1: the printer at index 1 gets number 2.
  EXPECT_EQ(add_printer(11), 0);
  EXPECT_EQ(add_printer(11), 1);
  EXPECT_EQ(printer_count(), 2);
  EXPECT_EQ(printer(0).model, 11);
  EXPECT_EQ(printer(1).path, default_path(11, 2));
}

struct OpenCase {
  const char* name;
  // A function and not a string, because some cases must first change the printer that the loop
  // has just added.
  std::function<const char*()> path; // after setup; null result means a null pointer
  int recorded_printer;
};

// An absent printer is recorded as -1, just like an unknown path, while one that is present but
// refuses is recorded under its own index. That is how a test can tell the two apart.
TEST_F(SimPrinters, OpensThatFail) {
  const OpenCase cases[] = {
      {"empty path", [] { return ""; }, -1},
      {"null path", []() -> const char* { return nullptr; }, -1},
      {"no such printer", [] { return "\\\\?\\usb#vid_7a31&pid_0003#NOPE"; }, -1},
      {"printer gone",
       [] {
         printer(0).present = false;
         return printer(0).path.c_str();
       },
       -1},
      {"printer refuses",
       [] {
         printer(0).fail_open = true;
         return printer(0).path.c_str();
       },
       0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    const char* path = c.path();
    EXPECT_EQ(os().open_device(path, true), nullptr);
    ASSERT_EQ(ops().size(), 1u);
    EXPECT_EQ(ops()[0].printer, c.recorded_printer);
    EXPECT_EQ(ops()[0].result, 0);
  }
}

// While the printer is absent, transfers fail on a handle that was opened earlier, and the failed
// write reaches nobody, so `received` stays at 1. The queued answer is held back and not thrown
// away.
TEST_F(SimPrinters, TransfersFailOnceThePrinterIsGone) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  put(d, frame("PSTATUS"));
  printer(0).present = false;
  EXPECT_EQ(put(d, frame("PSTATUS")), kIoFailed);
  EXPECT_EQ(take(d, 4).result, kIoFailed) << "a queued answer must not outlive the printer";
  EXPECT_EQ(printer(0).received.size(), 1u);
  printer(0).present = true;
  EXPECT_EQ(take(d, 9).bytes, "000000010");
}

// --- lock, trace, memory, reset -----------------------------------------------------

using SimServices = SimTest;

// The lock counts its waits: after two of them the first release still leaves it held, and the
// second frees it.
TEST_F(SimServices, LockIsRecursive) {
  LockHandle* lock = os().create_lock("a");
  ASSERT_NE(lock, nullptr);
  os().wait_lock(lock);
  os().wait_lock(lock);
  os().release_lock(lock);
  EXPECT_TRUE(lock_held());
  os().release_lock(lock);
  EXPECT_FALSE(lock_held());
  EXPECT_EQ(lock_waits(), 2);
  EXPECT_EQ(lock_releases(), 2);
  EXPECT_TRUE(violations().empty());
}

TEST_F(SimServices, LockHandlesCanBeRefused) {
  const struct {
    bool create_fails, open_fails;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.create_fails << c.open_fails);
    // Both flags are set each round, so nothing carries over from the case before, and the four
    // pairs show that creating and opening fail independently.
    fail_lock(c.create_fails, c.open_fails);
    EXPECT_EQ(os().create_lock("a") == nullptr, c.create_fails);
    EXPECT_EQ(os().open_lock("a") == nullptr, c.open_fails);
  }
}

TEST_F(SimServices, TraceNeedsAListenerAndKeepsExactBytes) {
  EXPECT_EQ(os().open_trace("probe", "write"), nullptr);
  trace_listener(true);
  TraceHandle* t = os().open_trace("probe", "write");
  ASSERT_NE(t, nullptr);
  // The count decides, not the terminator: five bytes are "ab", the zero and "cd", and the "XX"
  // behind them must not be recorded.
  os().write_trace(t, "ab\0cdXX", 5);
  os().write_trace(t, "", 0);
  EXPECT_EQ(traces(), (std::vector<std::string>{std::string("ab\0cd", 5), ""}));
  clear_traces();
  EXPECT_TRUE(traces().empty());
}

TEST_F(SimServices, AllocationsAreZeroedCountedAndCanFail) {
  // Compared with a starting value rather than zero, since other blocks may already be alive when
  // the test begins.
  int before = live_blocks();
  // Counts from the next allocation and hits just once: the first and third succeed and the second
  // gives null. The third asks for zero bytes and still gets a real block, which counts as live
  // and must be freed.
  fail_alloc(2);
  auto* a = static_cast<unsigned char*>(os().alloc_zeroed(64));
  void* b = os().alloc_zeroed(64);
  void* c = os().alloc_zeroed(0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_NE(c, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(a[i], 0);
  EXPECT_EQ(live_blocks(), before + 2);
  os().free_block(a);
  os().free_block(c);
  os().free_block(nullptr);
  EXPECT_EQ(live_blocks(), before);
}

// Puts something into each kind of state the simulator keeps and then checks that reset() clears
// it. The order matters: the lock is created before locks are made to fail, and the fault is armed
// after the first write so that the second one sets it off.
TEST_F(SimServices, ResetForgetsTheWholeWorld) {
  add_printer(4);
  Device* d = open_printer(0);
  LockHandle* lock = os().create_lock("a");
  os().wait_lock(lock);
  put(d, frame("PSTATUS"), 0); // a violation: timed handle, no limit
  trace_listener(true);
  os().write_trace(os().open_trace("p", "w"), "x", 1);
  arm_fault(1, FaultKind::Fail, true);
  put(d, "y");
  fail_enumeration(true);
  fail_lock(true, true);
  os().set_last_error(5);
  // Time is simulated: sleeping adds 30 to the clock and advance() adds 12, which both ways of
  // reading it show as 42.
  os().sleep_ms(30);
  advance(12);
  EXPECT_EQ(os().tick_ms(), 42u);
  EXPECT_EQ(now(), 42u);
  EXPECT_EQ(os().get_last_error(), 5u);
  EXPECT_EQ(last_error(), 5u);

  reset();
  EXPECT_EQ(printer_count(), 0);
  EXPECT_TRUE(ops().empty());
  EXPECT_TRUE(violations().empty());
  EXPECT_TRUE(traces().empty());
  EXPECT_FALSE(fault_fired());
  EXPECT_EQ(device_ops_counted(), 0);
  EXPECT_FALSE(lock_held());
  EXPECT_EQ(lock_waits(), 0);
  EXPECT_EQ(lock_releases(), 0);
  EXPECT_EQ(now(), 0u);
  EXPECT_EQ(last_error(), 0u);
  // Null again because the listener was forgotten too. The lock and the enumeration below must
  // work again for the same reason: their failure switches are back to off.
  EXPECT_EQ(os().open_trace("p", "w"), nullptr);
  EXPECT_NE(os().create_lock("a"), nullptr);
  bool ok = false;
  enumerate(&ok);
  EXPECT_TRUE(ok);
  add_printer(4);
  EXPECT_NE(open_printer(0), nullptr) << "the persisting fault survived";
}

} // namespace
