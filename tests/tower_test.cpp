// The mini-lab tower: status, values, settings, back-print text, stop and
// break polls, and diagnostic mode with its process-wide flag, against the
// simulator's tower.
#include "sim_fixture.h"
#include "transport/ports.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {
namespace {

// A header built independently of the library: ESC, unit, class, name
// padded to 16, length field (blank when empty).
std::string header(char unit, const std::string& cls, const std::string& name,
                   const std::string& length = "") {
  // A whole header is 32 bytes: ESC, the unit, a six-letter class, 16 for the name and 8 for the
  // length. The name may have at most 16 characters, as 16 - name.size() is unsigned and would
  // wrap to a huge count for a longer one.
  std::string h = std::string("\x1b") + unit + cls + name + std::string(16 - name.size(), ' ');
  return h + (length.empty() ? std::string(8, ' ') : length);
}
// A query carries no data, so its length field stays blank. The simulator's reply keys are the
// same bytes without the ESC and the padding, as in "PLNMINFSTATUS".
std::string info(const std::string& name) {
  return header('P', "LNMINF", name);
}
// When data follows, the length is passed as eight digits that count the bytes of the later
// writes: "00000008" for one field, "00000016" for two.
std::string control(const std::string& name, const std::string& length = "") {
  return header('P', "LNMCTL", name, length);
}
std::string diagnostic(const std::string& name) {
  return header('T', "CMD_RD", name);
}
std::string diagnostic_state(const std::string& name) {
  return header('T', "STATUS", name);
}
// Starting and ending diagnostic mode send this same frame, so a test cannot tell the two apart on
// the wire and has to go by return values, the flag and the number of frames.
const std::string kModeChange = diagnostic("TOW_MODE_CHANGE");

// One string per write in the order sent, so a header and its data are separate entries. Tests
// that compare the whole list call sim::clear_ops() or reset first, or the writes of earlier calls
// would be in it.
std::vector<std::string> sent() {
  std::vector<std::string> out;
  for (const auto& w : sim::writes()) out.push_back(sim::text(w));
  return out;
}

// Frames written to the tower unit itself (unit "T").
std::vector<std::string> sent_to_tower() {
  std::vector<std::string> out;
  for (const std::string& w : sent())
    if (w.size() >= 2 && w[0] == '\x1b' && w[1] == 'T') out.push_back(w);
  return out;
}

// Device operations other than closes after index `at` that reached a
// printer (a lost port's path is empty: its opens name none).
int printer_ops_after(int at) {
  // The operation at `at` is itself left out, so a faulted operation does not count as traffic
  // after the fault. Callers assert that `at` is not negative first; -1 would wrap to 0 and count
  // from the start.
  int n = 0;
  const auto& ops = sim::ops();
  for (size_t i = static_cast<size_t>(at) + 1; i < ops.size(); ++i)
    n += ops[i].kind != sim::OpKind::Close && ops[i].printer >= 0;
  return n;
}

// Reads the library's own flag directly, because a diagnostic call made to find it out could send
// frames or change it.
int diag_flag() {
  return g_tower_diag_flag;
}

// Room for the longest state text used here, 4096 characters and its terminator, with some to
// spare; the exports take no buffer size. It is shared by the tests and unguarded, so code that
// runs on several threads needs a buffer of its own, as the concurrent test has.
char text[4097 + 16];

// The exports return int while the status words are easier to read unsigned. With just the top bit
// set, this one is INT_MIN as an int.
const int kFailedWord = static_cast<int>(0x80000000u);

class Tower : public SimTest {
protected:
  // A tower printer on port 0; its simulator index.
  static int tower_printer(int model = 8) { return one_printer(model); }
  // Replaces the canned answer to one query, so the next matching frame gets this payload; the key
  // must be the frame's text without ESC and padding.
  static void answer(int p, const std::string& key, const std::string& payload) {
    sim::printer(p).replies[key] = sim::reply(payload);
  }
};

// The tower's reply is read as a decimal number and looked up in a fixed list; whatever is not
// listed gives the failure word, so a caller cannot tell an unknown code from a failed exchange.
// The words are compared unsigned to keep the hexadecimal values readable in the table.
TEST_F(Tower, StatusWordOfEveryListedCodeAndOfTheRest) {
  struct Case {
    const char* reply;
    uint32_t word;
  } cases[] = {
      {"0", 0},
      {"5000", 0x00010001},
      {"5001", 0x00010004},
      {"5002", 0x00010002},
      {"5003", 0x00010008},
      {"5010", 0x00010010},
      {"5011", 0x00010020},
      {"5012", 0x00010040},
      {"5013", 0x00010080},
      {"5014", 0x00010100},
      {"5020", 0x00010200},
      {"5021", 0x00010400},
      {"5022", 0x00010800},
      {"5023", 0x00018000},
      {"5030", 0x00020001},
      {"5031", 0x00020002},
      {"5032", 0x00020004},
      {"5040", 0x00020008},
      {"5041", 0x00020010},
      {"5042", 0x00020020},
      {"5043", 0x00020040},
      {"5044", 0x00020080},
      {"5045", 0x00020200},
      {"5050", 0x00020100},
      {"5060", 0x00040001},
      {"5069", 0x00040002},
      {"5070", 0x00040004},
      {"5071", 0x00040008},
      {"5072", 0x00040010},
      {"5080", 0x00080004},
      {"5081", 0x00080008},
      {"5100", 0x00014000},
      {"5110", 0x00080001},
      {"5120", 0x00080002},
      {"5400", 0x00011000},
      {"5500", 0x00040400},
      // Not listed, or no number at all.
      {"5004", 0x80000000},
      {"4999", 0x80000000},
      {"1", 0x80000000},
      {"-5000", 0x80000000},
      {"", 0x80000000},
      {"idle", 0x80000000},
      {"4294972296", 0x80000000}, // 5000 + 2^32 never wraps onto a listed code
      // "%ld": white space and a sign first, the number up to the first other character.
      {"  5022 belt", 0x00010800},
      {"+5500", 0x00040400},
      {"05000", 0x00010001},
      {"-0", 0},
  };
  int p = tower_printer();
  for (const Case& c : cases) {
    answer(p, "PLNMINFSTATUS", c.reply);
    EXPECT_EQ(static_cast<uint32_t>(GetMiniLabTowerStatus(0)), c.word) << '"' << c.reply << '"';
  }
  EXPECT_EQ(sent()[0], info("STATUS"));
}

// GetStatus has a word of its own for a lost port, 0x80000001, but the tower query answers
// 0x80000000 for a failed open, a time-out and a port already lost. The open failure comes first
// because the time-out leaves the port lost for the rest of the test.
TEST_F(Tower, StatusFailureHasNoLostPortVariant) {
  sim::trace_listener(true);
  int p = tower_printer();
  sim::printer(p).fail_open = true;
  EXPECT_EQ(GetMiniLabTowerStatus(0), kFailedWord);
  sim::printer(p).fail_open = false;
  SetUSBTimeout(0, 10);
  sim::printer(p).silent = true;
  EXPECT_EQ(GetMiniLabTowerStatus(0), kFailedWord);
  EXPECT_EQ(GetStatus(0), static_cast<int>(0x80000001u)); // the time-out lost the port
  EXPECT_EQ(GetMiniLabTowerStatus(0), kFailedWord);
  EXPECT_EQ(sim::traces().front(), "Tower  Status");
}

// The number is taken from at most eight characters after leading white space, and a sign is one
// of the eight: "-123456789" is cut to "-1234567", while "123456789" keeps eight digits and gives
// 12345678. Text without a number gives the query's own default.
TEST_F(Tower, ValueQueriesReadEightCharactersOrGiveTheirDefault) {
  struct Query {
    const char* name;
    int (*call)(int);
    int fallback;
  } queries[] = {
      {"SRTR_MAXSENS", GetMiniLabSrtSensor, -1}, {"VOLT", GetMiniLabPowerVolt, -1},
      {"CURRENT", GetMiniLabECurrentMax, -1},    {"CURRENT_P", GetMiniLabECurrentP, -1},
      {"CURRENT_T", GetMiniLabECurrentT, -1},    {"ADDRESS", GetMiniLabPrinterAdd, 0},
      {"GROUP", GetMiniLabGroupNo, 0},           {"SERIAL", GetMiniLabSerialNo, 0},
  };
  struct Reading {
    const char* reply;
    // INT_MIN can serve as the marker since eight characters never reach it: the lowest reading
    // they can hold is -9999999.
    int value; // INT_MIN: the query's default
  } readings[] = {
      {"00000012", 12},         {"123456789", 12345678}, // the ninth digit is beyond the field
      {"99999999", 99999999},   {"  -42 V", -42}, // white space does not count towards the eight
      {"-123456789", -1234567}, {"+7", 7},
      {"\t\n31", 31},           {"", INT_MIN},
      {"   ", INT_MIN},         {"V240", INT_MIN},
      {"-", INT_MIN},           {"+ 5", INT_MIN},
  };
  int p = tower_printer();
  for (const Query& q : queries) {
    const std::string key = std::string("PLNMINF") + q.name;
    for (const Reading& r : readings) {
      answer(p, key, r.reply);
      sim::clear_ops();
      EXPECT_EQ(q.call(0), r.value == INT_MIN ? q.fallback : r.value)
          << q.name << " \"" << r.reply << '"';
      EXPECT_EQ(sent(), std::vector<std::string>{info(q.name)});
    }
    sim::printer(p).fail_open = true;
    // A failed exchange gives -1 even for the queries whose default is 0, so for ADDRESS, GROUP
    // and SERIAL a caller can tell it from an unreadable reply; for the others both are -1.
    EXPECT_EQ(q.call(0), -1) << q.name;
    sim::printer(p).fail_open = false;
  }
}

// A setting goes out as a header write and then its value in a write of its own. Digits are made
// by adding to '0' without a range check: -5 ends in '0' - 5, which is '+', and 100000000 starts
// with '0' + 10, which is ':'. A last argument of SetMiniLabSerialNo other than 0 picks FINAL
// instead of SERIAL. For SetMiniLabGroupNoIni a last argument of 1 sets bit 16 of the first value:
// 5 becomes 65541, and 0x00010005, which has the bit already, stays 65541.
TEST_F(Tower, SettingsWriteTheirHeaderAndEightDigits) {
  struct Case {
    const char* trace; // null: no text of its own
    std::function<int()> call;
    std::vector<std::string> writes;
  } cases[] = {
      {"SetMiniLab GroupNo",
       [] { return SetMiniLabGroupNo(0, 12); },
       {"\x1bPLNMCTLGROUP           00000008", "00000012"}},
      {"SetMiniLab SerialNo",
       [] { return SetMiniLabSerialNo(0, 1234, 0); },
       {"\x1bPLNMCTLSERIAL          00000008", "00001234"}},
      {"SetMiniLab SerialNo",
       [] { return SetMiniLabSerialNo(0, 1234, 1); },
       {"\x1bPLNMCTLFINAL           00000008", "00001234"}},
      {"SetMiniLab SerialNo",
       [] { return SetMiniLabSerialNo(0, 1234, -3); },
       {control("FINAL", "00000008"), "00001234"}},
      {nullptr,
       [] { return SetMiniLabOutputDest(0, 2); },
       {"\x1bPLNMCTLOUTPUT_DEST     00000008", "00000002"}},
      {nullptr,
       [] { return SetMiniLabPrinterAdd(0, 3); },
       {"\x1bPLNMCTLADDRESS         00000008", "00000003"}},
      {nullptr,
       [] { return SetMiniLabPowerVolt(0, 99999999); },
       {"\x1bPLNMCTLVOLT            00000008", "99999999"}},
      {nullptr,
       [] { return SetMiniLabECurrentMax(0, 0); },
       {"\x1bPLNMCTLCURRENT         00000008", "00000000"}},
      {nullptr,
       [] { return SetMiniLabSrtSensor(0, 150); },
       {"\x1bPLNMCTLSRTR_MAXSENS    00000008", "00000150"}},
      {nullptr,
       [] { return SetMiniLabShootRestart(0, 1); },
       {"\x1bPLNMCTLSHOOT_RESTART   00000008", "00000001"}},
      // The caller's range: values outside it go out as the digits always did.
      {nullptr,
       [] { return SetMiniLabPowerVolt(0, -5); },
       {control("VOLT", "00000008"), "0000000+"}},
      {"SetMiniLab GroupNo",
       [] { return SetMiniLabGroupNo(0, 100000000); },
       {control("GROUP", "00000008"), ":0000000"}},
      // Three sends: the header declaring both fields, then each field.
      {nullptr,
       [] { return SetMiniLabGroupNoIni(0, 5, 7, 1); },
       {"\x1bPLNMCTLGROUP_INI       00000016", "00065541", "00000007"}},
      {nullptr,
       [] { return SetMiniLabGroupNoIni(0, 5, 7, 2); },
       {control("GROUP_INI", "00000016"), "00000005", "00000007"}},
      {nullptr,
       [] { return SetMiniLabGroupNoIni(0, 0x00010005, 7, 1); },
       {control("GROUP_INI", "00000016"), "00065541", "00000007"}},
      {nullptr,
       [] { return SetMiniLabGroupNoIni(0, 5, 7, 0); },
       {control("GROUP_INI", "00000016"), "00000005", "00000007"}},
  };
  sim::trace_listener(true);
  tower_printer();
  for (const Case& c : cases) {
    sim::clear_ops();
    sim::clear_traces();
    // The return value is 1 for out-of-range values too: it tells that the bytes went out, not
    // that the tower took the value.
    EXPECT_EQ(c.call(), 1) << c.writes[0];
    EXPECT_EQ(sent(), c.writes);
    // The three sends of GROUP_INI each open the device under the lock anew.
    int opens = 0;
    for (const sim::Op& op : sim::ops()) opens += op.kind == sim::OpKind::Open;
    EXPECT_EQ(opens, c.writes.size() == 3 ? 3 : 1);
    ASSERT_FALSE(sim::traces().empty());
    // A setting with a text of its own writes it before the transfer's lines; for the others the
    // first trace is already that of the transfer.
    if (c.trace)
      EXPECT_EQ(sim::traces()[0], c.trace);
    else
      EXPECT_EQ(sim::traces()[0].substr(0, 6), "WRITE(") << c.writes[0];
  }
}

// SetMiniLabPrinterAdd is the odd one out, with -1 for failure where the other settings listed
// give 0, so callers must not test them all the same way.
TEST_F(Tower, FailedSettingsReturnZeroButThePrinterAddressMinusOne) {
  struct Case {
    const char* name;
    std::function<int()> call;
    int failure;
  } cases[] = {
      {"SetMiniLabPrinterAdd", [] { return SetMiniLabPrinterAdd(0, 3); }, -1},
      {"SetMiniLabOutputDest", [] { return SetMiniLabOutputDest(0, 3); }, 0},
      {"SetMiniLabGroupNo", [] { return SetMiniLabGroupNo(0, 3); }, 0},
      {"SetMiniLabSerialNo", [] { return SetMiniLabSerialNo(0, 3, 1); }, 0},
      {"SetMiniLabGroupNoIni", [] { return SetMiniLabGroupNoIni(0, 3, 4, 1); }, 0},
      {"SetMiniLabBackprintData", [] { return SetMiniLabBackprintData(0, "AB", 2); }, 0},
      {"SetMiniLabShootRestart", [] { return SetMiniLabShootRestart(0, 3); }, 0},
  };
  int p = tower_printer();
  sim::printer(p).fail_open = true;
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.failure) << c.name;
  EXPECT_TRUE(sent().empty());
}

// Operations 2, 4 and 6 are the three writes, so failing_write / 2 - 1 sends got through before
// the fault: 0, 1 and 2. The fault strikes once, so a send tried after it would succeed and show
// up in the count.
TEST_F(Tower, GroupNoIniStopsAtTheFirstFailedSend) {
  // Device operations: open, write for each send (closes are not counted).
  for (int failing_write : {2, 4, 6}) {
    sim::reset();
    tower_printer();
    // Armed after the printer is set up, so that discovery's own operations do not use up the
    // count.
    sim::arm_fault(failing_write, sim::FaultKind::Fail, false);
    EXPECT_EQ(SetMiniLabGroupNoIni(0, 5, 7, 1), 0) << failing_write;
    sim::clear_fault();
    EXPECT_EQ(sent().size(), static_cast<size_t>(failing_write / 2 - 1));
  }
}

// The 84-byte block starts as the length in eight digits followed by zeros, and the text with its
// terminator is then laid over it from the first byte. For "AB" and 2, "00000002" becomes "AB", a
// zero byte and "00002". The text may have up to 83 characters, since its terminator must fit too.
TEST_F(Tower, BackprintPayloadCarriesTheTextOverItsLengthField) {
  const std::string zeros(84, '\0');
  // Pads the visible start with zero bytes to the full 84. Starts that hold a zero byte are built
  // with an explicit size, and their literals are split after \0 because a digit right behind it
  // would be read as part of the octal escape.
  auto payload = [&](const std::string& start) { return start + zeros.substr(start.size()); };
  struct Case {
    std::string text;
    int length;
    std::string payload; // empty: refused before any traffic
  } cases[] = {
      // The digits the text and its terminator do not cover stay after them.
      {"AB", 2,
       payload(std::string("AB\0"
                           "00002",
                           8))},
      {"ABCDEF", 6,
       payload(std::string("ABCDEF\0"
                           "6",
                           8))},
      {"ABCDEFG", 7, payload(std::string("ABCDEFG\0", 8))},
      {"", 0,
       payload(std::string("\0"
                           "0000000",
                           8))},
      {"HELLO", 100,
       payload(std::string("HELLO\0"
                           "82",
                           8))}, // lengths above 82 count as 82
      {"HELLO", -5,
       payload(std::string("HELLO\0"
                           "00",
                           8))}, // and below 0 as 0
      {"HELLO", 2,
       payload(std::string("HELLO\0"
                           "02",
                           8))}, // the length does not cut the text
      {std::string(83, 'x'), 83, std::string(83, 'x') + '\0'},
      {std::string(84, 'x'), 84, ""},
      {std::string(300, 'x'), 82, ""},
  };
  int p = tower_printer();
  for (const Case& c : cases) {
    sim::clear_ops();
    EXPECT_EQ(SetMiniLabBackprintData(0, c.text.c_str(), c.length), c.payload.empty() ? 0 : 1)
        << c.text.size();
    if (c.payload.empty()) {
      // A text that does not fit is refused before the device is opened, whatever length is passed
      // with it: 300 characters with a length of 82 fail as well.
      EXPECT_TRUE(sim::ops().empty());
      continue;
    }
    EXPECT_EQ(sent(), (std::vector<std::string>{"\x1bPLNMCTLBACKPRINT       00000084", c.payload}));
    EXPECT_EQ(sim::tower(p).backprint, c.payload);
  }
  sim::clear_ops();
  // A null text is refused in the same way, with nothing opened, though the length given is in
  // range.
  EXPECT_EQ(SetMiniLabBackprintData(0, nullptr, 5), 0);
  EXPECT_TRUE(sim::ops().empty());
}

// --- stop and break ---------------------------------------------------------

struct PollExport {
  // Stop and break differ in their command frame alone, so the tests below run the same cases on
  // both. The frames are spelled out in full rather than built with control(), as a check
  // independent of that helper.
  const char* name;
  int (*call)(int);
  std::string frame;
};

const PollExport kPollExports[] = {
    {"StopPrint", StopPrint, "\x1bPLNMCTLSTOP                    "},
    {"SetMiniLabBreakPrint", SetMiniLabBreakPrint, "\x1bPLNMCTLBREAK                   "},
};

// The poll reads the status until it is no longer busy ("1"), then reads it once more, and that
// last read decides the result. So "1", "1", "1" takes five reads, the two after them both "0",
// and an error state that has cleared by the last read still counts as success.
TEST_F(Tower, StopAndBreakPollTheStatusEvery100Ms) {
  struct Case {
    const char* what;
    std::vector<std::string> after_stop; // then the printer's own reply, "0"
    int result;
    int reads;
  } cases[] = {
      {"busy three times", {"1", "1", "1"}, 1, 5},
      {"idle at once", {}, 1, 2},
      {"an error state at once", {"1000", "1000"}, 0, 2},
      {"busy, then an error state", {"1", "2", "2"}, 0, 3},
      {"busy, then an error state that clears", {"1", "2"}, 1, 3},
      {"busy, then firmware update mode", {"1", "FU1", "FU1"}, 0, 3},
  };
  for (const PollExport& e : kPollExports) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ", " + c.what);
      sim::reset();
      sim::trace_listener(true);
      int p = tower_printer();
      sim::tower(p).after_stop = c.after_stop;
      uint32_t begin = sim::now();
      EXPECT_EQ(e.call(0), c.result);
      std::vector<std::string> writes = {e.frame};
      // This is the printer's general status, class STATUS with an empty name, and not the tower's
      // own STATUS query of class LNMINF.
      writes.insert(writes.end(), static_cast<size_t>(c.reads), header('P', "STATUS", ""));
      EXPECT_EQ(sent(), writes);
      // A wait after each busy read, and only then.
      std::vector<uint32_t> times;
      uint32_t at = begin;
      // Works out when each read must happen. Busy three times gives reads at 0, 100, 200, 300 and
      // 300 ms after the start: the deciding read follows the first idle one without a wait. Reads
      // beyond the listed replies get "0" and add no time.
      for (int i = 0; i < c.reads; ++i) {
        times.push_back(at);
        if (i < static_cast<int>(c.after_stop.size()) && c.after_stop[i] == "1") at += 100;
      }
      EXPECT_EQ(sim::status_query_times(p), times);
      EXPECT_EQ(sim::now(), at);
      // No text of its own: its status reads write theirs.
      int texts = 0;
      for (const std::string& t : sim::traces()) texts += t == "GetStatus";
      EXPECT_EQ(texts, c.reads);
      // The first trace being the transfer's shows that the stop command, too, writes no name
      // before its bytes.
      EXPECT_EQ(sim::traces()[0].substr(0, 6), "WRITE(");
    }
  }
}

TEST_F(Tower, StopAndBreakReturnZeroWithoutPollingWhenTheSendFails) {
  for (const PollExport& e : kPollExports) {
    sim::reset();
    int p = tower_printer();
    sim::printer(p).fail_open = true;
    EXPECT_EQ(e.call(0), 0) << e.name;
    EXPECT_TRUE(sent().empty());
    // The simulated clock has not moved, so no wait was made for a command that never went out.
    EXPECT_EQ(sim::now(), 0u);
    // The status unreadable after the send: the poll ends and fails.
    sim::printer(p).fail_open = false;
    sim::arm_fault(3, sim::FaultKind::Fail, true); // from the first status read's open
    // An unreadable status must end the poll. Taken for busy, it would keep the loop going for as
    // long as the device fails.
    EXPECT_EQ(e.call(0), 0) << e.name;
    sim::clear_fault();
    EXPECT_EQ(sent(), std::vector<std::string>{e.frame});
  }
}

// The simulator's sleep, checking what is held while the poll waits.
struct WaitRecord {
  // Plain integers are enough: the polling thread is blocked in join() while the other thread
  // writes its two counts, and the join orders those writes before any later read.
  int waits = 0;
  int lock_held = 0;
  int port_mutex_held = 0;
  int exchanges_refused = 0;
};
// Global because the platform table holds plain function pointers, so the sleep function cannot
// carry state of its own.
WaitRecord g_waits;

void checking_sleep(uint32_t ms) {
  ++g_waits.waits;
  g_waits.lock_held += sim::lock_held();
  // Another thread gets the port's page state and a whole exchange on the
  // port meanwhile.
  std::thread other([] {
    // The probe has to run on another thread. If the polling thread held the mutex, trying it
    // again there would be undefined for a plain mutex and would succeed for a recursive one, so
    // neither would show the hold.
    bool free = port_mutex(0).try_lock();
    if (free) port_mutex(0).unlock();
    g_waits.port_mutex_held += !free;
    // The idle simulated tower answers 0, so anything else is a refused exchange. The tower's
    // status is asked rather than the printer's because GetStatus would use up one of the
    // after_stop replies and change the number of waits.
    g_waits.exchanges_refused += GetMiniLabTowerStatus(0) != 0;
  });
  other.join();
  // Passes the wait on to the simulator so that its clock still advances.
  sim::table().sleep_ms(ms);
}

TEST_F(Tower, NothingIsHeldWhileThePollWaits) {
  // Static because the library is given a pointer to the table, which must outlive the calls made
  // through it.
  static const Platform table = [] {
    Platform t = sim::table();
    t.sleep_ms = checking_sleep;
    return t;
  }();
  for (const PollExport& e : kPollExports) {
    sim::reset();
    int p = sim::add_printer(8);
    // The printer is set up by hand here so that the checking table is in place before discovery.
    use_platform(&table);
    ASSERT_EQ(discover(), 1);
    // Four busy replies make exactly four waits; the two idle reads after them add none.
    sim::tower(p).after_stop = {"1", "1", "1", "1"};
    g_waits = {};
    EXPECT_EQ(e.call(0), 1) << e.name;
    EXPECT_EQ(g_waits.waits, 4);
    EXPECT_EQ(g_waits.lock_held, 0);
    EXPECT_EQ(g_waits.port_mutex_held, 0);
    EXPECT_EQ(g_waits.exchanges_refused, 0);
  }
}

TEST_F(Tower, StopAndBreakThroughTheFaultSweep) {
  for (const PollExport& e : kPollExports) {
    SCOPED_TRACE(e.name);
    // Starts from a reset with a newly discovered port, as a time-out in an earlier run leaves the
    // port lost. One busy reply puts a wait and three status reads within the sweep's reach.
    auto setup = [] {
      sim::reset();
      int p = sim::add_printer(8);
      start();
      SetUSBTimeout(0, 10);
      sim::tower(p).after_stop = {"1"};
    };
    fault_sweep(
        setup, [&] { return e.call(0); },
        [](const SweepRun& run) {
          int at = faulted_op(run.nth);
          ASSERT_GE(at, 0);
          // A time-out in a transfer loses the port; a fault while opening does not, whichever
          // kind it is.
          bool timed_out = run.kind == sim::FaultKind::TimeOut &&
                           sim::ops()[static_cast<size_t>(at)].kind != sim::OpKind::Open;
          EXPECT_EQ(g_ports[0].timeout_ms == kPortLost, timed_out);
          // A fault in the stop command itself, or a lost port: 0 and
          // nothing more on the wire.
          if (run.nth <= 2 || timed_out) {
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(printer_ops_after(at), 0);
          }
          // With a lasting fault the deciding read fails as well. After a single failure during
          // the poll that read may succeed, so the result is not pinned down for that case.
          if (run.persist) {
            EXPECT_EQ(run.result, 0);
          }
        });
  }
}

// --- diagnostics ------------------------------------------------------------

// The events of the diagnostic flag, on port 0.
int start_event() {
  // The events share one signature without arguments so that the table below can hold them as
  // plain function pointers.
  return SetMiniLabStartDiagMode(0);
}
int end_event() {
  return SetMiniLabEndDiagMode(0);
}
int belt_event() {
  return SetMiniLabMotorOp(0, 4);
}
int sensors_event() {
  return GetMiniLabSensorInfo(0, text);
}
int motors_event() {
  return GetMiniLabMotorStatus(0, text);
}
int discovery_event() {
  char list[256];
  return GetPrinterPortNum(list, sizeof list);
}

TEST_F(Tower, DiagnosticFlagStateMachine) {
  // Names for the table's device_fails column, so that its rows read as words.
  const bool works = false, fails = true; // the device
  const std::string belt = diagnostic("TOW_MOVE_BELT");
  const std::string sensors = diagnostic_state("TOW_SEN_STATUS");
  const std::string motors = diagnostic_state("TOW_MOT_STATUS");
  // The rules the rows spell out: a start sets the flag if its frame went out and otherwise leaves
  // it as it was; an end clears it even when the device fails, and sends nothing if it was not
  // set; discovery clears it. Without the flag, operations return 0 and queries -1 with no frame
  // to the tower.
  struct Row {
    int flag;
    const char* event;
    int (*call)();
    bool device_fails;
    int result;
    std::vector<std::string> tower_frames; // what the tower received
    int new_flag;
  } rows[] = {
      {0, "start succeeds", start_event, works, 1, {kModeChange}, 1},
      {0, "start fails", start_event, fails, 0, {}, 0},
      {1, "start succeeds", start_event, works, 1, {kModeChange}, 1},
      {1, "start fails", start_event, fails, 0, {}, 1},
      {0, "end", end_event, works, 0, {}, 0},
      {1, "end succeeds", end_event, works, 1, {kModeChange}, 0},
      {1, "end fails", end_event, fails, 0, {}, 0},
      {0, "operation", belt_event, works, 0, {}, 0},
      {1, "operation", belt_event, works, 1, {belt}, 1},
      {1, "operation fails", belt_event, fails, 0, {}, 1},
      {0, "sensor query", sensors_event, works, -1, {}, 0},
      {1, "sensor query", sensors_event, works, 41, {sensors}, 1},
      {0, "motor query", motors_event, works, -1, {}, 0},
      {1, "motor query", motors_event, works, 54, {motors}, 1},
      {1, "motor query fails", motors_event, fails, -1, {}, 1},
      {1, "discovery", discovery_event, works, 1, {}, 0},
      {0, "discovery", discovery_event, works, 1, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.flag) + ", " + r.event);
    sim::reset();
    int p = tower_printer();
    // The flag is set by a real start and not by writing the variable, so that the simulated tower
    // is in diagnostic mode too and has state texts to give.
    if (r.flag) {
      ASSERT_EQ(SetMiniLabStartDiagMode(0), 1);
    }
    ASSERT_EQ(diag_flag(), r.flag);
    sim::clear_ops();
    // Set after the start above, which needs a working device.
    sim::printer(p).fail_open = r.device_fails;
    EXPECT_EQ(r.call(), r.result);
    EXPECT_EQ(sent_to_tower(), r.tower_frames);
    EXPECT_EQ(diag_flag(), r.new_flag);
  }
}

// Losing the port does not clear the flag. The end that follows cannot reach the tower and returns
// 0, but still clears it, so the library does not stay in diagnostic mode because of a dead port.
TEST_F(Tower, ALostPortKeepsTheFlag) {
  int p = tower_printer();
  ASSERT_EQ(SetMiniLabStartDiagMode(0), 1);
  SetUSBTimeout(0, 10);
  sim::printer(p).silent = true;
  EXPECT_EQ(GetMiniLabSensorInfo(0, text), -1); // times out: the port is lost
  EXPECT_EQ(g_ports[0].timeout_ms, kPortLost);
  EXPECT_EQ(diag_flag(), 1);
  EXPECT_EQ(SetMiniLabEndDiagMode(0), 0);
  EXPECT_EQ(diag_flag(), 0);
}

// The flag belongs to the process while the mode belongs to each tower, so the two can disagree. A
// start on port 0 lets calls on port 1 through, although that tower was never told to change its
// mode.
TEST_F(Tower, OneFlagForEveryPort) {
  int first = sim::add_printer(8);
  int second = sim::add_printer(10);
  start(2);
  ASSERT_EQ(SetMiniLabStartDiagMode(0), 1);
  sim::clear_ops();
  // The result is 0 and not -1: the flag let the query out, and a tower outside the mode answers
  // with an empty text.
  EXPECT_EQ(GetMiniLabSensorInfo(1, text), 0); // the second tower is not in diagnostic mode
  ASSERT_FALSE(sim::ops().empty());
  for (const sim::Op& op : sim::ops()) EXPECT_EQ(op.printer, second);
  EXPECT_EQ(SetMiniLabMotorOp(1, 7), 1);
  EXPECT_EQ(sim::tower(second).moves_outside, 1);
  // The end goes to the second tower, and as the frame is the same as for a start, it puts that
  // tower into the mode. The first one gets nothing and stays in it.
  EXPECT_EQ(SetMiniLabEndDiagMode(1), 1); // ends it for port 0 too
  EXPECT_EQ(SetMiniLabMotorOp(0, 1), 0);
  EXPECT_TRUE(sim::tower(first).diagnostic); // the library's flag alone tells start from end
  EXPECT_TRUE(sim::tower(second).diagnostic);
}

// Codes 1 to 7 pick a motor frame. Any other code still opens and closes the device and returns 1,
// so success does not mean that a motor moved.
TEST_F(Tower, MotorOperationsByCode) {
  struct Case {
    int code;
    const char* name; // null: outside the table
  } cases[] = {
      {1, "TOW_MOVE_SHMOTA"}, {2, "TOW_MOVE_SHMOTB"}, {3, "TOW_MOVE_BPMOT"}, {4, "TOW_MOVE_BELT"},
      {5, "TOW_MOVE_FAN_A"},  {6, "TOW_MOVE_FAN_B"},  {7, "TOW_MOVE_SOL"},   {0, nullptr},
      {8, nullptr},           {-1, nullptr},          {INT_MIN, nullptr},    {INT_MAX, nullptr},
  };
  int p = tower_printer();
  ASSERT_EQ(SetMiniLabStartDiagMode(0), 1);
  for (const Case& c : cases) {
    sim::clear_ops();
    EXPECT_EQ(SetMiniLabMotorOp(0, c.code), 1) << c.code;
    if (c.name) {
      EXPECT_EQ(sent(), std::vector<std::string>{diagnostic(c.name)});
    } else {
      // The device opened and closed again, nothing written.
      EXPECT_EQ(op_kinds(), (std::vector<sim::OpKind>{sim::OpKind::Open, sim::OpKind::Close}));
    }
  }
  // Each motor has moved once, so none of the codes outside the table reached one.
  EXPECT_EQ(sim::motor_status_text(sim::tower(p)),
            "SHMOTA:1 SHMOTB:1 BPMOT:1 BELT:1 FAN_A:1 FAN_B:1 SOL:1");
  // Outside the table, a device that cannot be opened still fails.
  sim::printer(p).fail_open = true;
  EXPECT_EQ(SetMiniLabMotorOp(0, 8), 0);
}

// The result is the length of the copied text, which ends at the first zero byte of the reply:
// "AB", a zero byte and "CD" give 2 and "AB".
TEST_F(Tower, DiagnosticStateTextsCopiedWhole) {
  struct Case {
    std::string reply;
    int result;
    std::string copied;
  } cases[] = {
      {"", 0, ""},
      {"SEN1:0 S2", 9, "SEN1:0 S2"},
      {std::string("AB\0CD", 5), 2, "AB"},
      {std::string(4096, 'M'), 4096, std::string(4096, 'M')},
  };
  struct Query {
    const char* key;
    int (*call)(int, char*);
  } queries[] = {
      {"TSTATUSTOW_SEN_STATUS", GetMiniLabSensorInfo},
      {"TSTATUSTOW_MOT_STATUS", GetMiniLabMotorStatus},
  };
  int p = tower_printer();
  ASSERT_EQ(SetMiniLabStartDiagMode(0), 1);
  for (const Query& q : queries) {
    for (const Case& c : cases) {
      answer(p, q.key, c.reply);
      // Filled with '#' so that a byte written past the terminator shows. For the reply with a
      // zero byte inside, `end` is 3, and finding "CD" from there on would fail the comparison.
      std::vector<char> buffer(4097 + 16, '#');
      EXPECT_EQ(q.call(0, buffer.data()), c.result) << q.key << " " << c.reply.size();
      EXPECT_EQ(std::string(buffer.data()), c.copied);
      size_t end = c.copied.size() + 1;
      EXPECT_EQ(std::string(buffer.begin() + end, buffer.end()),
                std::string(buffer.size() - end, '#'));
    }
    sim::clear_ops();
    // A null buffer is refused before any traffic, even with the flag set.
    EXPECT_EQ(q.call(0, nullptr), -1);
    EXPECT_TRUE(sim::ops().empty());
  }
}

// Under the filter a model 8 printer still answers tower queries but is refused diagnostic mode,
// without a frame being sent. Port number 1 reaches the model 28 record although discovery counts
// one port.
TEST_F(Tower, FilterTakesDiagnosticsFromModel28Only) {
  // Model 28 never becomes a port but keeps its record after the others.
  sim::add_printer(8);
  int any = sim::add_printer(28);
  start(1);
  SetPrinterFilter(1);
  EXPECT_EQ(GetMiniLabGroupNo(0), 1);
  EXPECT_EQ(SetMiniLabStartDiagMode(0), 0);
  EXPECT_EQ(sent(), std::vector<std::string>{info("GROUP")});
  sim::clear_ops();
  EXPECT_EQ(SetMiniLabStartDiagMode(1), 1);
  EXPECT_EQ(SetMiniLabShootRestart(1, 4), 1);
  EXPECT_EQ(sim::tower(any).shoot_restart, 4);
  // The flag is set by now, so this -1 comes from the filter and not from the missing mode.
  EXPECT_EQ(GetMiniLabSensorInfo(0, text), -1); // port 0's printer may not
  EXPECT_EQ(GetMiniLabSensorInfo(1, text), 41);
  EXPECT_EQ(SetMiniLabEndDiagMode(0), 0); // refused, yet the flag is cleared
  EXPECT_EQ(diag_flag(), 0);
  SetPrinterFilter(0);
  // A printer without a tower refuses every tower command under the filter.
  sim::reset();
  sim::add_printer(3);
  start();
  SetPrinterFilter(1);
  // A command refused by the filter returns the same value as one whose device failed: the failure
  // word, 0 or -1, depending on the export.
  EXPECT_EQ(GetMiniLabTowerStatus(0), kFailedWord);
  EXPECT_EQ(StopPrint(0), 0);
  EXPECT_EQ(SetMiniLabPrinterAdd(0, 1), -1);
  EXPECT_TRUE(sim::ops().empty());
  SetPrinterFilter(0);
}

// A fault in any operation makes these calls fail with nothing transferred after it: no second
// try. The end clears the flag in spite of the fault; the others leave it set by the start in the
// setup.
TEST_F(Tower, DiagnosticsThroughTheFaultSweep) {
  struct Case {
    const char* name;
    std::function<int()> call;
    int failure;
    int flag_after; // whatever the fault
  } cases[] = {
      {"end", [] { return SetMiniLabEndDiagMode(0); }, 0, 0},
      {"operation", [] { return SetMiniLabMotorOp(0, 3); }, 0, 1},
      {"outside the table", [] { return SetMiniLabMotorOp(0, 9); }, 0, 1},
      {"sensors", [] { return GetMiniLabSensorInfo(0, text); }, -1, 1},
      {"motors", [] { return GetMiniLabMotorStatus(0, text); }, -1, 1},
      {"second start", [] { return SetMiniLabStartDiagMode(0); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto setup = [] {
      sim::reset();
      sim::add_printer(8);
      start();
      SetUSBTimeout(0, 10);
      ASSERT_EQ(SetMiniLabStartDiagMode(0), 1);
    };
    fault_sweep(setup, c.call, [&](const SweepRun& run) {
      int at = faulted_op(run.nth);
      ASSERT_GE(at, 0);
      EXPECT_EQ(run.result, c.failure);
      EXPECT_EQ(transfers_after(at), 0);
      EXPECT_EQ(diag_flag(), c.flag_after);
    });
  }
}

// Checks that testing the flag, sending the frame and changing the flag act as one step. If two
// ends could both see the flag set, there would be more ends than starts.
TEST_F(Tower, ConcurrentEndsSendTheModeChangeOncePerStart) {
  tower_printer();
  constexpr int kThreads = 8, kRounds = 100;
  std::atomic<int> starts{0}, ends{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        // In any round half of the threads start the mode, and the halves swap from one round to
        // the next, so starts and ends keep meeting.
        if ((i + round) % 2 == 0) starts += SetMiniLabStartDiagMode(0);
        SetMiniLabMotorOp(0, 1 + i % 7);
        char state[4097];
        GetMiniLabMotorStatus(0, state);
        ends += SetMiniLabEndDiagMode(0);
      }
    });
  for (std::thread& t : threads) t.join();
  // Every end that sent consumed a flag some start had set.
  EXPECT_LE(ends.load(), starts.load());
  int mode_changes = 0;
  for (const std::string& w : sent_to_tower()) mode_changes += w == kModeChange;
  // A call that returned 1 sent one frame, and a call that returned 0 sent none.
  EXPECT_EQ(mode_changes, starts + ends);
  // Each thread makes an end its last call, after any start of its own, so the flag cannot stay
  // set once all have finished.
  EXPECT_EQ(diag_flag(), 0);
}

// --- the simulator's tower ---------------------------------------------------

TEST_F(Tower, SimulatedTowerReadsBackWhatWasSet) {
  int p = tower_printer(9);
  EXPECT_EQ(GetMiniLabGroupNo(0), 1);
  EXPECT_EQ(GetMiniLabPrinterAdd(0), 1);
  EXPECT_EQ(GetMiniLabPowerVolt(0), 240);
  ASSERT_EQ(SetMiniLabGroupNo(0, 42), 1);
  ASSERT_EQ(SetMiniLabSerialNo(0, 777, 1), 1);
  ASSERT_EQ(SetMiniLabPrinterAdd(0, 3), 1);
  ASSERT_EQ(SetMiniLabPowerVolt(0, 230), 1);
  ASSERT_EQ(SetMiniLabECurrentMax(0, 12), 1);
  ASSERT_EQ(SetMiniLabSrtSensor(0, 90), 1);
  ASSERT_EQ(SetMiniLabOutputDest(0, 2), 1);
  EXPECT_EQ(GetMiniLabGroupNo(0), 42);
  EXPECT_EQ(GetMiniLabSerialNo(0), 777);
  EXPECT_TRUE(sim::tower(p).serial_final);
  EXPECT_EQ(GetMiniLabPrinterAdd(0), 3);
  EXPECT_EQ(GetMiniLabPowerVolt(0), 230);
  EXPECT_EQ(GetMiniLabECurrentMax(0), 12);
  EXPECT_EQ(GetMiniLabECurrentP(0), 6);
  EXPECT_EQ(GetMiniLabECurrentT(0), 9);
  EXPECT_EQ(GetMiniLabSrtSensor(0), 90);
  EXPECT_EQ(sim::tower(p).output_dest, 2);
  // A value the eight digits cannot carry leaves the tower's value.
  ASSERT_EQ(SetMiniLabGroupNo(0, -1), 1);
  EXPECT_EQ(GetMiniLabGroupNo(0), 42);
  sim::tower(p).status = 5045;
  EXPECT_EQ(GetMiniLabTowerStatus(0), 0x00020200);
  // Diagnostic mode: the texts only in it, the counts from its start.
  EXPECT_EQ(SetMiniLabStartDiagMode(0), 1);
  EXPECT_EQ(GetMiniLabSensorInfo(0, text), static_cast<int>(sim::tower(p).sensors.size()));
  EXPECT_EQ(std::string(text), sim::tower(p).sensors);
  SetMiniLabMotorOp(0, 4);
  SetMiniLabMotorOp(0, 4);
  // The length stays 54 because a count of 2 still takes a single digit.
  EXPECT_EQ(GetMiniLabMotorStatus(0, text), 54);
  EXPECT_EQ(std::string(text), "SHMOTA:0 SHMOTB:0 BPMOT:0 BELT:2 FAN_A:0 FAN_B:0 SOL:0");
  EXPECT_EQ(SetMiniLabEndDiagMode(0), 1);
  EXPECT_FALSE(sim::tower(p).diagnostic);
  sim::tower(p).diagnostic = false;
  EXPECT_EQ(SetMiniLabStartDiagMode(0), 1);
  // The second start sends the same toggling frame, which takes the tower out of the mode while
  // the library's flag stays 1. The query after it is therefore sent and gets an empty text.
  EXPECT_EQ(SetMiniLabStartDiagMode(0), 1); // the tower leaves the mode the library thinks it is in
  EXPECT_EQ(GetMiniLabSensorInfo(0, text), 0);
  // Stops and breaks are counted; the printer's own status reply returns.
  EXPECT_EQ(StopPrint(0), 1);
  EXPECT_EQ(SetMiniLabBreakPrint(0), 1);
  EXPECT_EQ(sim::tower(p).stops, 1);
  EXPECT_EQ(sim::tower(p).breaks, 1);
  // The printer's idle reply "0" maps to 0x00010001, unlike the tower's, whose "0" gives the word
  // 0.
  EXPECT_EQ(GetStatus(0), 0x00010001);
}

// A sequence moves on with each status query and not with the clock: two queries use up the two
// replies, and the third gets the printer's own one, although no time has passed since the second.
TEST_F(Tower, StatusSequencesOnAnyPrinter) {
  int p = one_printer(25);
  sim::set_status_sequence(p, {"1", "1000"});
  sim::advance(40);
  EXPECT_EQ(GetStatus(0), 0x00010002);
  sim::advance(60);
  EXPECT_EQ(GetStatus(0), 0x00020001);
  EXPECT_EQ(GetStatus(0), 0x00010001); // the printer's own reply again
  // With no reply left the query fails, but it did reach the printer: its time is the fourth one
  // recorded below.
  sim::printer(p).replies.erase("PSTATUS");
  EXPECT_EQ(GetStatus(0), kFailedWord);
  EXPECT_EQ(sim::status_query_times(p), (std::vector<uint32_t>{40, 100, 100, 100}));
}

// A stop's status poll holds nothing while it waits: another thread's
// discovery runs to its end meanwhile (were the port table still held, it
// would wait for the stop, which waits for it to give a sign: no end).
std::atomic<bool> g_stop_waiting{false}, g_discovered{false};

// Holds the stop in its first wait until discovery is through, so that the two are sure to
// overlap. exchange() lets just the first sleep do so; later ones go straight to the simulator's
// sleep. The loop gives up after 5000 turns of at least 1 ms.
void first_sleep_waits_for_discovery(uint32_t ms) {
  if (!g_stop_waiting.exchange(true)) {
    for (int i = 0; i < 5000 && !g_discovered; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sim::table().sleep_ms(ms);
}

TEST_F(Tower, DiscoveryRunsWhileAStopWaits) {
  int p = sim::add_printer(8);
  // Busy until discovery has finished, so the stop can return 1 only if discovery got through
  // while it was polling.
  sim::printer(p).handlers["PSTATUS"] = [](const sim::Frame&) {
    return sim::reply(g_discovered ? "0" : "1");
  };
  static Platform waiting = sim::table();
  waiting.sleep_ms = first_sleep_waits_for_discovery;
  // Both signs are globals and have to be cleared before the stop thread starts, or a repeated run
  // would skip the waiting.
  g_stop_waiting = false;
  g_discovered = false;
  use_platform(&waiting);
  ASSERT_EQ(discover(), 1);
  std::thread stop([] { EXPECT_EQ(StopPrint(0), 1); });
  while (!g_stop_waiting) std::this_thread::yield();
  // The stop is known to be in its wait at this point, as its sleep function gave the sign.
  // g_discovered may be set only after this returns, for it is what lets the stop finish.
  EXPECT_EQ(discover(), 1);
  g_discovered = true;
  stop.join();
  // Puts the simulator's own table back, so that later tests do not sleep through the waiting
  // function.
  sim::install();
}

} // namespace
} // namespace vesk::test
