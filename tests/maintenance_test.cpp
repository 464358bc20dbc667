// Firmware updates, colour and gamma tables and print modes, against the
// simulator: the exact buffers of every export, the filter thresholds, the
// colour table's second form, large images and the printer's read-back.
#include "exports/export_table.h"
#include "platform/platform.h"
#include "sim_fixture.h"
#include "transport/capabilities.h"
#include "transport/ports.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Adds the single ESC byte that opens a command frame, so an expected first write is one byte
// longer than the text in the test: "PFW_UPDFLASH_PROGRAM" with three spaces is 23 characters and
// goes out as 24 bytes.
std::string esc(const std::string& rest) {
  return "\x1b" + rest;
}

// Plain bytes without a terminator: whoever passes them on must pass the length 5 too, and cannot
// treat them as a C string.
const unsigned char kFive[] = {'a', 'b', 'c', 'd', 'e'};
// A pointer at namespace scope lets the lambdas in the call tables use the bytes without a
// capture.
const unsigned char* five = kFive;

// Reply buffers start filled with this, so that what a call writes (or
// leaves alone) shows.
constexpr char kUntouched = '#';
// The tests take 4096 bytes as the limit of a reply text; the 64 bytes behind it are a guard area
// where an overrun would show. The buffer is shared by all tests here, so a check for untouched
// bytes needs a refill after any call that wrote to it.
char reply[4096 + 64];

// Leaves no zero byte in the buffer, guard area included, so reading it as a string is valid only
// once a call has put a terminator there.
void fill_reply() {
  std::memset(reply, kUntouched, sizeof reply);
}

// Looks at the whole array, guard area included. A '#' that a call wrote itself would pass for
// untouched, so the answers checked this way contain none.
bool reply_untouched() {
  for (char c : reply)
    if (c != kUntouched) return false;
  return true;
}

// Keeps each device write as its own element, in order, so a comparison checks how a frame is
// split into writes as well as its bytes. The record grows from call to call; tests that look at
// single calls in a loop clear it first.
std::vector<std::string> sent() {
  std::vector<std::string> out;
  for (const auto& w : sim::writes()) out.push_back(sim::text(w));
  return out;
}

// The trace texts an export wrote that are not transfer records.
std::vector<std::string> entry_traces() {
  std::vector<std::string> out;
  // rfind with position 0 can match only at the start, so this drops texts that begin with a
  // transfer prefix and keeps those that merely contain one further on.
  for (const std::string& t : sim::traces())
    if (t.rfind("WRITE(", 0) != 0 && t.rfind("READ (", 0) != 0) out.push_back(t);
  return out;
}

// One export called once: its trace text ("" for none), the buffers it
// writes one by one, the reply the printer gives (queries), the result and
// for text queries what lands in the caller's buffer.
struct Call {
  // Names the case in the failure output.
  const char* what;
  int model;
  // The version string the simulated printer reports. The filter is on during the call, so it must
  // lie at or above the threshold of the export for that model.
  const char* firmware;
  // Also compared when empty: "" means the call must leave no trace besides its transfer records,
  // not that traces are ignored.
  const char* trace;
  std::function<int()> call;
  // One element per device write. Header, length and data may be separate writes, and joining two
  // of them here would fail the comparison.
  std::vector<std::string> writes;
  const char* key = nullptr; // the query's frame key; null for sends
  // From here on the defaults suit a plain send, so such a row can stop after its writes.
  std::string answer = {};
  // 1 is what a successful send returns. Queries state their own value, which for many texts is
  // the length minus 1.
  int result = 1;
  // Text queries: the buffer's text afterwards; others leave it untouched.
  std::optional<std::string> copied = std::nullopt;
};

// Both helpers reset the simulator and add their own printer, so a test can use them repeatedly
// and in any order. They are static because the state they work on is global: the simulator, the
// filter switch and the reply buffer.
class Maintenance : public SimTest {
protected:
  // Runs each call on a fresh printer of its model with the filter on.
  static void run(const std::vector<Call>& calls) {
    for (const Call& c : calls) {
      SCOPED_TRACE(c.what);
      // Starts from an empty simulator, since the calls address port 0 and the comparisons below
      // expect the writes and traces of one call only.
      sim::reset();
      sim::trace_listener(true);
      int p = sim::add_printer(c.model, c.firmware);
      // The key is the frame's command text without ESC, padding and number fields. The answer has
      // to be in place before the call, because the query reads it within the same exchange.
      if (c.key) sim::printer(p).replies[c.key] = sim::reply(c.answer);
      start();
      SetPrinterFilter(1);
      fill_reply();
      // Taken after start() and the filter switch, so only lock waits made by the call itself
      // count towards the difference of one.
      int waits = sim::lock_waits();
      EXPECT_EQ(c.call(), c.result);
      EXPECT_EQ(sent(), c.writes);
      EXPECT_EQ(sim::lock_waits() - waits, 1) << "one hold of the lock";
      std::vector<std::string> traces = entry_traces();
      // *c.trace is the first character of the text: zero for "", which demands an empty list,
      // otherwise exactly one trace with this text is expected.
      EXPECT_EQ(traces, *c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
      if (c.copied) {
        EXPECT_EQ(std::string(reply), *c.copied);
        // The terminator sits at index size(), so the next index is the first that must still hold
        // the fill. For "READY" the text takes 0 to 4, the terminator 5, and index 6 is checked.
        EXPECT_EQ(reply[c.copied->size() + 1], kUntouched) << "beyond the terminator";
      } else {
        // Covers sends as well as queries that return a number, such as the media id set: none of
        // them may write to the shared buffer.
        EXPECT_TRUE(reply_untouched());
      }
      // The switch belongs to the process, not to the printer, so it would carry over into tests
      // that expect the filter off.
      SetPrinterFilter(0);
    }
  }
  // Calls that must be refused before any traffic or lock, on a model 25
  // printer (or the model given).
  static void refused(const std::vector<std::pair<const char*, std::function<int()>>>& calls,
                      int failure, int model = 25) {
    // Done once for the whole list. The operations are not cleared between calls, so after one
    // call that leaks traffic the later ones are reported as well; the first name in the output is
    // the culprit.
    sim::reset();
    sim::add_printer(model);
    start();
    for (const auto& [what, call] : calls) {
      // Refilled per call so that a write by one case is not blamed on the next.
      fill_reply();
      int waits = sim::lock_waits();
      EXPECT_EQ(call(), failure) << what;
      EXPECT_TRUE(sim::ops().empty()) << what;
      // Equal counts mean the refusal came before the lock was even waited for, so bad arguments
      // cannot make a caller block behind another process.
      EXPECT_EQ(sim::lock_waits(), waits) << what;
      EXPECT_TRUE(reply_untouched()) << what;
    }
  }
};

// A frame header is 32 bytes with its ESC. Images send it as 24 bytes of command and 8 digits of
// length, with the data as a further write; an update mode without an argument leaves the last 8
// positions blank.
TEST_F(Maintenance, FirmwareExportsOnTheWire) {
  const char* duplex = "KA20DBL 01.11"; // the first version with the duplex unit's update
  // Numbers travel as eight decimal digits, so the duplex mode 1 becomes "00000001" and 99999999
  // is the largest that fits. The duplex status returns its length minus 1: "READY" gives 4, and
  // an empty answer gives -1 although it counts as copied and terminates the buffer.
  run({
      {"update mode",
       3,
       "LN 01.30",
       "",
       [] { return SetFirmwUpdateMode(0); },
       {esc("PFW_UPDFLASH_REWRITE           ")}},
      {"update mode, older name",
       11,
       "KAT01.30",
       "",
       [] { return LgSetFirmwUpdateMode(0); },
       {esc("PFW_UPDFLASH_REWRITE           ")}},
      {"image",
       1,
       "LT_01.30",
       "",
       [] { return SetFirmwDataWrite(0, five, 5); },
       {esc("PFW_UPDFLASH_PROGRAM   "), "00000005", "abcde"}},
      {"empty image",
       25,
       "KD500PL 01.30",
       "",
       [] { return SetFirmwDataWrite(0, nullptr, 0); },
       {esc("PFW_UPDFLASH_PROGRAM   "), "00000000"}},
      {"duplex update mode",
       17,
       duplex,
       "",
       [] { return SetDunitFirmwUpdateMode(0, 1); },
       {esc("PFW_UPDDUNIT_REWRITE   00000008"), "00000001"}},
      {"duplex update mode, widest",
       18,
       duplex,
       "",
       [] { return SetDunitFirmwUpdateMode(0, 99999999); },
       {esc("PFW_UPDDUNIT_REWRITE   00000008"), "99999999"}},
      {"duplex image",
       18,
       duplex,
       "",
       [] { return SetDunitFirmwDataWrite(0, five, 5); },
       {esc("PFW_UPDDUNIT_PROGRAM   "), "00000005", "abcde"}},
      {"duplex status",
       17,
       duplex,
       "GetDunitUpdateStatus",
       [] { return GetDunitUpdateStatus(0, reply); },
       {esc("PINFO  DUNIT_UPD_STS           ")},
       "PINFO  DUNIT_UPD_STS",
       "READY",
       4,
       "READY"},
      {"duplex status, empty",
       17,
       duplex,
       "GetDunitUpdateStatus",
       [] { return GetDunitUpdateStatus(0, reply); },
       {esc("PINFO  DUNIT_UPD_STS           ")},
       "PINFO  DUNIT_UPD_STS",
       "",
       -1,
       ""},
  });
}

// Version texts go out padded with zero bytes to a multiple of 16, and the length field holds the
// padded size: 5 becomes 16, 17 becomes 32, 241 becomes 256, while 32 and 256 stay as they are. An
// empty version sends a length of zero and no data write.
TEST_F(Maintenance, ColourExportsOnTheWire) {
  // 5 characters and 11 zeros make 16. The count constructor is needed because a literal with zero
  // bytes would be cut at the first one.
  const std::string five_padded = std::string("V1.23") + std::string(11, '\0');
  // The array has an 18th byte, the literal's terminator; the call passes 17, so that byte is not
  // part of the version.
  static const unsigned char v17[] = "0123456789ABCDEFG";
  // Static, like the other buffers here, so that the lambdas can name it without a capture.
  static unsigned char v256[256];
  std::memset(v256, 'T', sizeof v256);
  // 4064 data bytes and the 32-byte header make 4096, the largest gamma frame.
  static unsigned char gamma[4064];
  for (size_t i = 0; i < sizeof gamma; ++i) gamma[i] = static_cast<unsigned char>(i * 7);
  // Built with an explicit length because the pattern starts with a zero byte, at which a plain C
  // string conversion would stop.
  const std::string gamma1536(reinterpret_cast<const char*>(gamma), 1536);
  // Unlike the colour tables, a gamma table shares one write with its header. Version queries
  // return the full length and checksum queries one less, so "abcd" gives 4 and 3, and an empty
  // answer 0 and -1. The sub-table queries carry a length of 4 and then four digits, so sub-table
  // 12 ends in "000000040012".
  run({
      {"table",
       25,
       "KD500PL 01.30",
       "SetColorDataWrite",
       [] { return SetColorDataWrite(0, five, 5); },
       {esc("PTBL_WTCTRLD_UPDATE_LR "), "00000005", "abcde"}},
      {"temporary table",
       2,
       "LR_01.30",
       "SetColorDataWrite",
       [] { return SetColorDataWriteTmp(0, five, 5); },
       {esc("PTBL_WTCTRLD_UPDTMP_LR "), "00000005", "abcde"}},
      {"version",
       25,
       "KD500PL 01.30",
       "SetColorDataVersion",
       [] { return SetColorDataVersion(0, reinterpret_cast<const unsigned char*>("V1.23"), 5); },
       {esc("PTBL_WT"), "Version         ", "00000016", five_padded}},
      {"version of 17",
       1,
       "LT_01.30",
       "SetColorDataVersion",
       [] { return SetColorDataVersion(0, v17, 17); },
       {esc("PTBL_WT"), "Version         ", "00000032",
        "0123456789ABCDEFG" + std::string(15, '\0')}},
      {"version of 32",
       1,
       "LT_01.30",
       "SetColorDataVersion",
       [] { return SetColorDataVersion(0, v256, 32); },
       {esc("PTBL_WT"), "Version         ", "00000032", std::string(32, 'T')}},
      {"empty version",
       25,
       "KD500PL 01.30",
       "SetColorDataVersion",
       [] { return SetColorDataVersion(0, nullptr, 0); },
       {esc("PTBL_WT"), "Version         ", "00000000"}},
      {"temporary version of 256",
       2,
       "LR_01.30",
       "SetColorDataVersion",
       [] { return SetColorDataVersionTmp(0, v256, 256); },
       {esc("PTBL_WT"), "Version_TMP     ", "00000256", std::string(256, 'T')}},
      {"temporary version of 241",
       2,
       "LR_01.30",
       "SetColorDataVersion",
       [] { return SetColorDataVersionTmp(0, v256, 241); },
       {esc("PTBL_WT"), "Version_TMP     ", "00000256",
        std::string(241, 'T') + std::string(15, '\0')}},
      {"version read",
       25,
       "KD500PL 01.30",
       "GetColorDataVersion",
       [] { return GetColorDataVersion(0, reply); },
       {esc("PTBL_RDVersion         00000000")},
       "PTBL_RDVersion",
       "abcd",
       4,
       "abcd"},
      {"empty version read",
       25,
       "KD500PL 01.30",
       "GetColorDataVersion",
       [] { return GetColorDataVersion(0, reply); },
       {esc("PTBL_RDVersion         00000000")},
       "PTBL_RDVersion",
       "",
       0,
       ""},
      {"checksum",
       25,
       "KD500PL 01.30",
       "GetColorDataChecksum",
       [] { return GetColorDataChecksum(0, reply); },
       {esc("PMNT_RDCTRLD_CHKSUM    00000000")},
       "PMNT_RDCTRLD_CHKSUM",
       "abcd",
       3,
       "abcd"},
      {"empty checksum",
       25,
       "KD500PL 01.30",
       "GetColorDataChecksum",
       [] { return GetColorDataChecksum(0, reply); },
       {esc("PMNT_RDCTRLD_CHKSUM    00000000")},
       "PMNT_RDCTRLD_CHKSUM",
       "",
       -1,
       ""},
      {"table 600 version",
       19,
       "KC300 01.30",
       "GetColorDataVersion_R",
       [] { return GetColorDataVersionRes(0, reply, 1); },
       {esc("PTBL_RDLRD600_Version  00000000")},
       "PTBL_RDLRD600_Version",
       "V600",
       4,
       "V600"},
      {"table 310 checksum",
       27,
       "KE210 01.30",
       "GetColorDataChecksum_R",
       [] { return GetColorDataChecksumRes(0, reply, 4); },
       {esc("PTBL_RDLRD310_Checksum 00000000")},
       "PTBL_RDLRD310_Checksum",
       "C310",
       3,
       "C310"},
      {"sub-table version",
       24,
       "KD500 01.30",
       "GetColorDataVersionResEX",
       [] { return GetColorDataVersionResEX(0, reply, 4, 12); },
       {esc("PTBL_RDLRD310_Version  000000040012")},
       "PTBL_RDLRD310_Version",
       "S12",
       3,
       "S12"},
      {"sub-table checksum",
       22,
       "KC300 03.00",
       "GetColorDataChecksumResEX",
       [] { return GetColorDataChecksumResEX(0, reply, 2, 9999); },
       {esc("PTBL_RDLRD610_Checksum 000000049999")},
       "PTBL_RDLRD610_Checksum",
       "S9",
       1,
       "S9"},
      {"media id set",
       2,
       "LR_01.30",
       "GetMediaIdSetInfo",
       [] { return GetMediaIdSetInfo(0); },
       {esc("PMNT_RDMEDIA_ID_SET    00000000")},
       "PMNT_RDMEDIA_ID_SET",
       "MDID3",
       3},
      {"clear",
       1,
       "LT_01.30",
       "SetColorDataClear",
       [] { return SetColorDataClear(0); },
       {esc("PTBL_CL                00000000")}},
      {"gamma table",
       25,
       "KD500PL 01.30",
       "SetGammaTable",
       [] { return SetGammaTable(0, gamma, 1536); },
       {esc("PTBL_WTCTRLD_GAMMA16   00001536") + gamma1536}},
      {"largest gamma table",
       24,
       "KD500 00.50",
       "SetGammaTable",
       [] { return SetGammaTable(0, gamma, 4064); },
       {esc("PTBL_WTCTRLD_GAMMA16   00004064") +
        std::string(reinterpret_cast<const char*>(gamma), 4064)}},
      {"empty gamma table",
       25,
       "KD500PL 01.30",
       "SetGammaTable",
       [] { return SetGammaTable(0, nullptr, 0); },
       {esc("PTBL_WTCTRLD_GAMMA16   00000000")}},
      {"gamma checksum",
       25,
       "KD500PL 01.30",
       "GetGammaTableChecksum",
       [] { return GetGammaTableChecksum(0, reply); },
       {esc("PTBL_RDCTRLD_GAMMA16           ")},
       "PTBL_RDCTRLD_GAMMA16",
       "ABCD",
       3,
       "ABCD"},
      {"data table clear",
       25,
       "KD500PL 01.30",
       "SetDataTableClear",
       [] { return SetDataTableClear(0); },
       {esc("PTBL_WTCTRLD_LRE_RESET           ")}},
  });
}

// Trace texts are compared literally: the overcoat and retry exports write theirs with spaces, the
// others use the function name.
TEST_F(Maintenance, ModeExportsOnTheWire) {
  // Mode sends put the value in a second write, whereas the reserve data query keeps its item
  // number in the same write as the header. For the media class both "A" and an empty answer
  // return 0, so only the buffer tells them apart. The initial count needs the "MDEF" prefix:
  // "MDEF700" gives 700, "COUNT700" gives 0.
  run({
      {"cutter",
       3,
       "LN 01.30",
       "SetCutterMode",
       [] { return SetCutterMode(0, 1); },
       {esc("PCNTRL CUTTER          00000008"), "00000001"}},
      {"retention",
       4,
       "KA10 01.30",
       "SetRetentionMode",
       [] { return SetRetentionMode(0, 2); },
       {esc("PCNTRL RETENTION       00000008"), "00000002"}},
      {"overcoat",
       8,
       "KA10M00.31",
       "Set Overcoat Finish",
       [] { return SetOvercoatFinish(0, 0); },
       {esc("PCNTRL OVERCOAT        00000008"), "00000000"}},
      {"retry",
       6,
       "KA20 01.30",
       "Set Retry Control",
       [] { return SetRetryControl(0, 12345678); },
       {esc("PCNTRL BUFFCNTRL       00000008"), "12345678"}},
      {"media class",
       13,
       "LP 01.30",
       "GetRfidMediaClass",
       [] { return GetRfidMediaClass(0, reply); },
       {esc("PINFO  MEDIA_CLASS_RFID        ")},
       "PINFO  MEDIA_CLASS_RFID",
       "ABCDEF",
       5,
       "ABCDEF"},
      {"media class of one",
       13,
       "LP 01.30",
       "GetRfidMediaClass",
       [] { return GetRfidMediaClass(0, reply); },
       {esc("PINFO  MEDIA_CLASS_RFID        ")},
       "PINFO  MEDIA_CLASS_RFID",
       "A",
       0,
       "A"},
      {"empty media class",
       13,
       "LP 01.30",
       "GetRfidMediaClass",
       [] { return GetRfidMediaClass(0, reply); },
       {esc("PINFO  MEDIA_CLASS_RFID        ")},
       "PINFO  MEDIA_CLASS_RFID",
       "",
       0,
       ""},
      {"reserve data",
       16,
       "KG-PL 01.30",
       "GetRfidReserveData",
       [] { return GetRfidReserveData(0, reply, 2); },
       {esc("PINFO  RFID_RESV_DATA  0000000800000002")},
       "PINFO  RFID_RESV_DATA",
       "R2",
       1,
       "R2"},
      {"initial count",
       4,
       "KA10 02.00",
       "GetInitialMediaCount",
       [] { return GetInitialMediaCount(0); },
       {esc("PINFO  MQTY_DEFAULT            ")},
       "PINFO  MQTY_DEFAULT",
       "MDEF700",
       700},
      {"initial count, no match",
       25,
       "KD500PL 01.30",
       "GetInitialMediaCount",
       [] { return GetInitialMediaCount(0); },
       {esc("PINFO  MQTY_DEFAULT            ")},
       "PINFO  MQTY_DEFAULT",
       "COUNT700",
       0},
  });
}

// Callers may bind to an export by number instead of name, so renumbering a row would break them
// without a compile error; the pairs are therefore fixed here.
TEST_F(Maintenance, TheRowsCarryThePublishedOrdinals) {
  const std::pair<const char*, int> published[] = {
      {"LgSetFirmwUpdateMode", 18},
      {"SetFirmwUpdateMode", 48},
      {"SetFirmwDataWrite", 49},
      {"SetColorDataWrite", 51},
      {"SetColorDataVersion", 52},
      {"GetColorDataVersion", 53},
      {"SetColorDataClear", 54},
      {"GetColorDataChecksum", 55},
      {"SetCutterMode", 56},
      {"GetMediaIdSetInfo", 57},
      {"SetRetentionMode", 62},
      {"SetOvercoatFinish", 63},
      {"SetColorDataWriteTmp", 67},
      {"SetColorDataVersionTmp", 68},
      {"GetDunitUpdateStatus", 71},
      {"SetDunitFirmwUpdateMode", 72},
      {"SetDunitFirmwDataWrite", 73},
      {"SetRetryControl", 131},
      {"GetColorDataVersionRes", 134},
      {"GetColorDataChecksumRes", 135},
      {"GetRfidMediaClass", 139},
      {"GetRfidReserveData", 140},
      {"GetInitialMediaCount", 141},
      {"GetColorDataVersionResEX", 168},
      {"GetColorDataChecksumResEX", 169},
      {"SetGammaTable", 176},
      {"GetGammaTableChecksum", 177},
      {"SetDataTableClear", 178},
  };
  for (auto [name, ordinal] : published) {
    const ExportRow* row = export_row(name);
    // ASSERT rather than EXPECT, because the row is dereferenced on the next line.
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->ordinal, ordinal) << name;
  }
  // The older name has an ordinal of its own, 18 against 48, but leads to the same function. The
  // loop above has already shown that this row exists.
  EXPECT_STREQ(export_row("LgSetFirmwUpdateMode")->target, "SetFirmwUpdateMode");
}

// Types 1 to 4 select their own table; the other values tried, negative and huge ones included,
// end up at table 300 and are not refused.
TEST_F(Maintenance, TableNumbersOfThePerTableQueries) {
  const std::pair<int, const char*> tables[] = {{0, "300"}, {1, "600"},  {2, "610"},
                                                {3, "620"}, {4, "310"},  {5, "300"},
                                                {7, "300"}, {-1, "300"}, {INT_MAX, "300"}};
  sim::add_printer(25);
  start();
  for (auto [type, number] : tables) {
    // Works because both exports have the same signature; the third query takes a sub-table as
    // well and is called separately below.
    for (auto call : {GetColorDataVersionRes, GetColorDataChecksumRes}) {
      // Without this the second call would see two writes, and index 0 would still show the first
      // query.
      sim::clear_ops();
      EXPECT_GE(call(0, reply, type), 0) << type;
      ASSERT_EQ(sent().size(), 1u);
      // ESC is at index 0 and "PTBL_RD" at 1 to 7, so the six characters from index 8 are the
      // table name, "LRD600" for type 1.
      EXPECT_EQ(sent()[0].substr(8, 6), std::string("LRD") + number) << type;
    }
    sim::clear_ops();
    EXPECT_GE(GetColorDataVersionResEX(0, reply, type, 0), 0);
    EXPECT_EQ(sent()[0].substr(8, 6), std::string("LRD") + number) << type;
  }
}

// The limits are tested one step outside: 100000000 needs nine digits where the field has eight,
// 33 and 257 exceed the two version sizes, and 4065 exceeds the gamma frame. A null pointer is
// refused only with a nonzero length, since the wire tests send null with 0.
TEST_F(Maintenance, OutOfRangeArgumentsAreRefusedBeforeAnyTraffic) {
  // Shorter than the 4065 bytes one gamma case claims, which is fine only because that length has
  // to be refused before the bytes are read.
  static unsigned char big[300];
  // These are sends, whose failure value is 0.
  refused(
      {
          {"negative image length", [] { return SetFirmwDataWrite(0, five, -1); }},
          {"image length beyond eight digits",
           [] { return SetFirmwDataWrite(0, five, 100000000); }},
          {"lowest image length", [] { return SetDunitFirmwDataWrite(0, five, INT_MIN); }},
          {"image without bytes", [] { return SetFirmwDataWrite(0, nullptr, 5); }},
          {"negative table length", [] { return SetColorDataWrite(0, five, -1); }},
          {"table without bytes", [] { return SetColorDataWrite(0, nullptr, 5); }},
          {"temporary table too long", [] { return SetColorDataWriteTmp(0, five, 100000000); }},
          {"version of 33", [] { return SetColorDataVersion(0, big, 33); }},
          {"negative version length", [] { return SetColorDataVersion(0, big, UINT_MAX); }},
          {"version without bytes", [] { return SetColorDataVersion(0, nullptr, 1); }},
          {"temporary version of 257", [] { return SetColorDataVersionTmp(0, big, 257); }},
          {"gamma table of 4065", [] { return SetGammaTable(0, big, 4065); }},
          {"negative gamma length", [] { return SetGammaTable(0, big, -1); }},
          {"gamma without bytes", [] { return SetGammaTable(0, nullptr, 1); }},
          {"gamma on port -1", [] { return SetGammaTable(-1, big, 16); }},
          {"data table clear on port -1", [] { return SetDataTableClear(-1); }},
          {"negative duplex mode", [] { return SetDunitFirmwUpdateMode(0, -1); }},
          {"cutter mode of nine digits", [] { return SetCutterMode(0, 100000000); }},
          {"retention mode lowest", [] { return SetRetentionMode(0, INT_MIN); }},
          {"overcoat mode negative", [] { return SetOvercoatFinish(0, -5); }},
          {"retry mode highest", [] { return SetRetryControl(0, INT_MAX); }},
      },
      0);
  // Refused arguments never reach the second form, nor switch the filter off.
  sim::reset();
  // Model 1 is the one whose valid table write falls back to the second form and switches the
  // filter off. If a bad argument got that far, it would show as traffic or as a cleared switch.
  sim::add_printer(1, "LT_01.30");
  start();
  SetPrinterFilter(1);
  EXPECT_EQ(SetColorDataWrite(0, nullptr, 5), 0);
  EXPECT_EQ(SetColorDataWrite(0, five, 100000000), 0);
  EXPECT_TRUE(sim::ops().empty());
  // Checked apart from the traffic, because the switch could be cleared without a single operation
  // reaching the device.
  EXPECT_EQ(g_filter_on, 1);
  SetPrinterFilter(0);
  // These are queries and fail with -1, as 0 can be a regular result, for instance the length of
  // an empty version. A sub-table number has four digits, so 9999 is the last one accepted and
  // 10000 is refused.
  refused(
      {
          {"sub-table -1", [] { return GetColorDataVersionResEX(0, reply, 0, -1); }},
          {"sub-table 10000", [] { return GetColorDataChecksumResEX(0, reply, 0, 10000); }},
          {"lowest sub-table", [] { return GetColorDataVersionResEX(0, reply, 0, INT_MIN); }},
          {"reserve item -1", [] { return GetRfidReserveData(0, reply, -1); }},
          {"reserve item of nine digits", [] { return GetRfidReserveData(0, reply, 100000000); }},
          {"gamma checksum on port -1", [] { return GetGammaTableChecksum(-1, reply); }},
          {"duplex status without a buffer", [] { return GetDunitUpdateStatus(0, nullptr); }},
          {"version without a buffer", [] { return GetColorDataVersion(0, nullptr); }},
          {"per-table version without a buffer",
           [] { return GetColorDataVersionRes(0, nullptr, 0); }},
          {"sub-table checksum without a buffer",
           [] { return GetColorDataChecksumResEX(0, nullptr, 0, 1); }},
          {"media class without a buffer", [] { return GetRfidMediaClass(0, nullptr); }},
          {"reserve data without a buffer", [] { return GetRfidReserveData(0, nullptr, 1); }},
      },
      -1);
}

// Runs the same five answers through each text query: the longest that fits, one byte more, far
// too long, one with an inner zero byte, and none at all.
TEST_F(Maintenance, ReplyTextsFitTheCallersBufferOrAreRefused) {
  struct Case {
    const char* key;
    // Each lambda passes the shared buffer, so the checks in the loop can look at it without
    // knowing the export.
    std::function<int()> call;
    int minus; // 0: the export returns the length, 1: the length minus 1
  } cases[] = {
      {"PINFO  DUNIT_UPD_STS", [] { return GetDunitUpdateStatus(0, reply); }, 1},
      {"PTBL_RDVersion", [] { return GetColorDataVersion(0, reply); }, 0},
      {"PMNT_RDCTRLD_CHKSUM", [] { return GetColorDataChecksum(0, reply); }, 1},
      {"PTBL_RDLRD300_Version", [] { return GetColorDataVersionRes(0, reply, 0); }, 0},
      {"PTBL_RDLRD620_Checksum", [] { return GetColorDataChecksumRes(0, reply, 3); }, 1},
      {"PTBL_RDLRD600_Version", [] { return GetColorDataVersionResEX(0, reply, 1, 5); }, 0},
      {"PTBL_RDLRD600_Checksum", [] { return GetColorDataChecksumResEX(0, reply, 1, 5); }, 1},
      {"PTBL_RDCTRLD_GAMMA16", [] { return GetGammaTableChecksum(0, reply); }, 1},
      {"PINFO  MEDIA_CLASS_RFID", [] { return GetRfidMediaClass(0, reply); }, 1},
      {"PINFO  RFID_RESV_DATA", [] { return GetRfidReserveData(0, reply, 7); }, 1},
  };
  // One printer serves all cases. The filter is not switched on here, so the results depend on the
  // answers alone.
  int p = sim::add_printer(25);
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A reference into the printer's reply table: each assignment below changes what the printer
    // answers to the next call.
    auto& answer = sim::printer(p).replies[c.key];
    // The largest text that fits 4096 bytes with its terminator.
    answer = sim::reply(std::string(4095, 'x'));
    fill_reply();
    // 4095 for queries that return the length and 4094 for the others.
    EXPECT_EQ(c.call(), 4095 - c.minus);
    EXPECT_EQ(std::string(reply), std::string(4095, 'x'));
    // The text fills indexes 0 to 4094 and the terminator 4095, so index 4096 is the first byte
    // past the caller's buffer.
    EXPECT_EQ(reply[4096], kUntouched);
    // One more and it does not fit: refused, nothing written.
    answer = sim::reply(std::string(4096, 'x'));
    fill_reply();
    // 4096 characters leave no room for the terminator. The text is refused as a whole and not
    // cut, so a caller does not mistake a part for the full answer.
    EXPECT_EQ(c.call(), -1);
    EXPECT_TRUE(reply_untouched());
    // Longer than the reply buffer itself.
    answer = sim::reply(std::string(5000, 'x'));
    // No refill is needed before this call, as the refused one above left the buffer untouched.
    EXPECT_EQ(c.call(), -1);
    EXPECT_TRUE(reply_untouched());
    // The text ends at its first zero byte, whatever the length field says.
    answer = sim::reply(std::string("AB\0CD", 5));
    // The answer is built with an explicit length of 5, so the zero byte and "CD" do reach the
    // library. Only "AB" counts, which gives 2 or 1.
    EXPECT_EQ(c.call(), 2 - c.minus);
    EXPECT_EQ(std::string(reply), "AB");
    // Index 2 holds the terminator; a fill character at 3 shows that the bytes behind the zero
    // were not copied.
    EXPECT_EQ(reply[3], kUntouched);
    // A printer that does not answer leaves the buffer alone.
    answer = sim::raw("");
    // The previous answer wrote "AB", so the fill has to be restored before the buffer can be
    // checked again.
    fill_reply();
    EXPECT_EQ(c.call(), -1);
    EXPECT_TRUE(reply_untouched());
  }
}

// The prefix must stand at the very start. The number behind it may have a leading space or a
// sign, and one too large for an int stops at INT_MAX. Without digits the result is -1.
TEST_F(Maintenance, MediaIdSetNeedsItsPrefixAndDigits) {
  const std::pair<const char*, int> cases[] = {
      {"MDID3", 3},  {"MDID 42", 42}, {"MDID-5", -5}, {"MDID", -1},
      {"MDIDx", -1}, {"XMDID3", -1},  {"", -1},       {"MDID99999999999", INT_MAX},
      {"MDID0", 0},
  };
  int p = sim::add_printer(25);
  start();
  for (auto [text, value] : cases) {
    // Replaces the answer of the previous case on the same printer; no restart is needed.
    sim::printer(p).replies["PMNT_RDMEDIA_ID_SET"] = sim::reply(text);
    EXPECT_EQ(GetMediaIdSetInfo(0), value) << text;
  }
}

// The filter thresholds of the capability table that these exports meet.
TEST_F(Maintenance, FilterThresholds) {
  // Most thresholds come as a pair, the last version below and the first one at the limit, such as
  // 01.10 and 01.11 for the duplex unit. Other rows fix that a model lacks an export whatever its
  // version, as with model 25 at 09.99.
  struct Case {
    int model;
    const char* firmware;
    const char* what;
    std::function<int()> call;
    // Whether the call may reach the device, not whether it succeeds.
    bool allowed;
  } cases[] = {
      {17, "KA20DBL 01.10", "duplex mode", [] { return SetDunitFirmwUpdateMode(0, 1); }, false},
      {17, "KA20DBL 01.11", "duplex mode", [] { return SetDunitFirmwUpdateMode(0, 1); }, true},
      {18, "KA20DBL 01.10", "duplex image", [] { return SetDunitFirmwDataWrite(0, five, 5); },
       false},
      {18, "KA20DBL 01.11", "duplex image", [] { return SetDunitFirmwDataWrite(0, five, 5); },
       true},
      {18, "KA20DBL 01.10", "duplex status", [] { return GetDunitUpdateStatus(0, reply); }, false},
      {18, "KA20DBL 01.11", "duplex status", [] { return GetDunitUpdateStatus(0, reply); }, true},
      {25, "KD500PL 09.99", "duplex mode", [] { return SetDunitFirmwUpdateMode(0, 1); }, false},
      {12, "KAT01.30", "update mode", [] { return SetFirmwUpdateMode(0); }, true},
      {12, "KAT01.30", "image", [] { return SetFirmwDataWrite(0, five, 5); }, true},
      {12, "KAT01.30", "cutter", [] { return SetCutterMode(0, 1); }, false},
      {8, "KA10M00.30", "overcoat", [] { return SetOvercoatFinish(0, 1); }, false},
      {8, "KA10M00.31", "overcoat", [] { return SetOvercoatFinish(0, 1); }, true},
      {5, "LN-Q 01.29", "overcoat", [] { return SetOvercoatFinish(0, 1); }, false},
      {5, "LN-Q 01.30", "overcoat", [] { return SetOvercoatFinish(0, 1); }, true},
      {5, "LN-Q 01.30", "retention", [] { return SetRetentionMode(0, 1); }, false},
      {7, "LNM 01.30", "retention", [] { return SetRetentionMode(0, 1); }, true},
      {6, "KA20 01.29", "retry", [] { return SetRetryControl(0, 1); }, false},
      {6, "KA20 01.30", "retry", [] { return SetRetryControl(0, 1); }, true},
      {1, "LT_01.30", "temporary table", [] { return SetColorDataWriteTmp(0, five, 5); }, false},
      {1, "LT_01.30", "media id set", [] { return GetMediaIdSetInfo(0); }, false},
      {2, "LR_01.30", "media id set", [] { return GetMediaIdSetInfo(0); }, true},
      {2, "LR_01.30", "temporary version", [] { return SetColorDataVersionTmp(0, five, 5); }, true},
      {3, "LN 01.30", "temporary version", [] { return SetColorDataVersionTmp(0, five, 5); },
       false},
      {23, "TORVAN 01.30", "per-table version", [] { return GetColorDataVersionRes(0, reply, 0); },
       false},
      {19, "KC300 02.99", "sub-table version",
       [] { return GetColorDataVersionResEX(0, reply, 0, 0); }, false},
      {19, "KC300 03.00", "sub-table version",
       [] { return GetColorDataVersionResEX(0, reply, 0, 0); }, true},
      {20, "KC300 09.99", "sub-table checksum",
       [] { return GetColorDataChecksumResEX(0, reply, 0, 0); }, false},
      {24, "KD500 00.49", "gamma table", [] { return SetGammaTable(0, five, 5); }, false},
      {24, "KD500 00.50", "gamma table", [] { return SetGammaTable(0, five, 5); }, true},
      {27, "KE210 01.30", "gamma checksum", [] { return GetGammaTableChecksum(0, reply); }, false},
      {24, "KD500 00.49", "data table clear", [] { return SetDataTableClear(0); }, false},
      {15, "LR-07 01.30", "media class", [] { return GetRfidMediaClass(0, reply); }, false},
      {16, "KG-PL 01.30", "reserve data", [] { return GetRfidReserveData(0, reply, 1); }, true},
      {4, "KA10 01.99", "initial count", [] { return GetInitialMediaCount(0); }, false},
      {4, "KA10 02.00", "initial count", [] { return GetInitialMediaCount(0); }, true},
      {9, "LN_QM01.30", "colour clear", [] { return SetColorDataClear(0); }, true},
      {11, "KAT01.30", "colour version", [] { return GetColorDataVersion(0, reply); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.what << " on " << c.firmware);
    // A fresh printer per row, because model and firmware are what the filter decides on.
    sim::reset();
    sim::add_printer(c.model, c.firmware);
    start();
    SetPrinterFilter(1);
    int result = c.call();
    // A blocked call must cause no device operation at all, not even an open; an allowed one must
    // cause at least one.
    EXPECT_EQ(sim::ops().empty(), !c.allowed);
    if (!c.allowed) {
      // Covers both kinds of export, as sends fail with 0 and queries with -1. The result of an
      // allowed call is left unchecked, since it depends on the printer's answer.
      EXPECT_LE(result, 0);
    }
    SetPrinterFilter(0);
  }
}

// The fallback has a side effect that callers can notice: to get the older form out, the filter
// goes off for the process and stays off after the export has returned.
TEST_F(Maintenance, RefusedTableWriteFallsBackAndLeavesTheFilterOff) {
  int p = sim::add_printer(1, "LT_01.30");
  start();
  SetPrinterFilter(1);
  // The caller sees plain success and cannot tell from the result which form was used.
  EXPECT_EQ(SetColorDataWrite(0, five, 5), 1);
  // Nothing went out under the first form; the older one carried the table.
  EXPECT_EQ(sent(),
            (std::vector<std::string>{esc("PTBL_WTCTRLD_UPDATE    "), "00000005", "abcde"}));
  // Read from the printer's side, so it shows which form arrived and not just which one was sent.
  EXPECT_EQ(sim::maintenance(p).colour_form, "CTRLD_UPDATE");
  EXPECT_EQ(g_filter_on, 0);
  // Every later exchange of the process runs without the filter: a counter
  // model 1 lacks now reaches the printer.
  sim::clear_ops();
  // The result is ignored on purpose: the point is only that the request is no longer held back
  // before the device.
  GetCounterP(0);
  EXPECT_FALSE(sim::ops().empty());
  // Until the filter is switched on again.
  EXPECT_EQ(SetPrinterFilter(1), 1);
  sim::clear_ops();
  // The same call on the same printer as above, now blocked again, so the difference comes from
  // the switch alone.
  EXPECT_EQ(GetCounterP(0), -1);
  EXPECT_TRUE(sim::ops().empty());
}

// The counterpart to the fallback: when the first form succeeds, the filter must stay as the
// caller set it.
TEST_F(Maintenance, TableWriteTakenByTheFirstFormKeepsTheFilter) {
  int p = sim::add_printer(25);
  start();
  SetPrinterFilter(1);
  EXPECT_EQ(SetColorDataWrite(0, five, 5), 1);
  // Header, length and data, once. A second attempt with the older form would double the count.
  EXPECT_EQ(sent().size(), 3u);
  EXPECT_EQ(sim::maintenance(p).colour_form, "CTRLD_UPDATE_LR");
  EXPECT_EQ(g_filter_on, 1);
  SetPrinterFilter(0);
}

// Puts a fault into the operations of the first form, one run at a time, and checks what the
// second form can still do. The outcome depends on the kind of fault and on whether it persists.
TEST_F(Maintenance, TableWriteThroughTheFaultSweep) {
  const std::string first = esc("PTBL_WTCTRLD_UPDATE_LR ");
  // Padded with four spaces instead of being one suffix longer, so both forms have a header of the
  // same width.
  const std::string second = esc("PTBL_WTCTRLD_UPDATE    ");
  // Rebuilds everything for each run, since a run leaves the filter off and may leave the port
  // lost.
  auto setup = [] {
    sim::reset();
    sim::add_printer(25);
    start();
    SetUSBTimeout(0, 10);
    SetPrinterFilter(1);
  };
  fault_sweep(
      setup, [] { return SetColorDataWrite(0, five, 5); },
      [&](const SweepRun& run) {
        // Any fault fails the first form; the filter then goes off.
        EXPECT_EQ(g_filter_on, 0);
        // Position of the failed operation in the record, used to separate what happened before
        // the fault from what came after it.
        const int at = faulted_op(run.nth);
        // A timeout costs the port only when it hits a transfer; one during the open leaves the
        // port usable and is judged like any other fault.
        const bool timed_out = run.kind == sim::FaultKind::TimeOut &&
                               sim::ops()[static_cast<size_t>(at)].kind != sim::OpKind::Open;
        // Collects completed writes after the fault. What the first form got out before failing is
        // left out, so the list holds the second form's writes alone.
        std::vector<std::string> writes;
        for (size_t i = static_cast<size_t>(at) + 1; i < sim::ops().size(); ++i)
          if (sim::ops()[i].kind == sim::OpKind::Write && sim::ops()[i].result == kIoDone)
            writes.push_back(sim::text(sim::ops()[i].bytes));
        if (timed_out) {
          // The port is lost: the second form fails at the open.
          EXPECT_EQ(run.result, 0);
          EXPECT_EQ(g_ports[0].timeout_ms, kPortLost);
          EXPECT_TRUE(writes.empty());
        } else if (run.persist) {
          // The device keeps failing, so the second form cannot get a byte out either.
          EXPECT_EQ(run.result, 0);
          EXPECT_TRUE(writes.empty());
        } else {
          // After a single fault the second form must send the whole table again from its header,
          // without continuing where the first one broke off.
          EXPECT_EQ(run.result, 1);
          EXPECT_EQ(writes, (std::vector<std::string>{second, "00000005", "abcde"}));
        }
      });
  SetPrinterFilter(0);
}

// The addresses the library hands to the device's writes, seen through a
// table that passes everything on to the simulator's.
std::vector<uintptr_t> write_addresses;

// The signature has to match the table's write entry, as the function is stored there in place of
// the simulator's.
int recording_write(Device* device, const void* data, uint32_t count, uint32_t timeout_ms,
                    uint32_t* moved) {
  // Noted before the write is passed on, so a failing write would be listed too. Entries pile up
  // until a test clears the list.
  write_addresses.push_back(reinterpret_cast<uintptr_t>(data));
  // Goes to the simulator's table directly. Forwarding through the installed platform would lead
  // back to this function.
  return sim::table().write_device(device, data, count, timeout_ms, moved);
}

// An image goes out from the caller's memory in 1 MiB writes, all within
// one open of the device and one hold of the lock.
TEST_F(Maintenance, LargeImagesGoOutInPiecesUnderOneLock) {
  // Two pieces of 1048576 bytes take 2097152, which leaves 402848 for the third.
  constexpr int kLength = 2500000;
  static Bytes image(kLength);
  // The second term makes neighbouring 4 KiB blocks differ, so a shifted or dropped block shows.
  // The pattern repeats after 1 MiB, so the order of the two full pieces is proved by the address
  // checks and not by the content.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + i / 4096);
  struct Case {
    const char* header;
    std::function<int()> call;
  } cases[] = {
      {"PFW_UPDFLASH_PROGRAM   ", [] { return SetFirmwDataWrite(0, image.data(), kLength); }},
      {"PFW_UPDDUNIT_PROGRAM   ", [] { return SetDunitFirmwDataWrite(0, image.data(), kLength); }},
      {"PTBL_WTCTRLD_UPDATE_LR ", [] { return SetColorDataWrite(0, image.data(), kLength); }},
      {"PTBL_WTCTRLD_UPDTMP_LR ", [] { return SetColorDataWriteTmp(0, image.data(), kLength); }},
  };
  int p = sim::add_printer(25);
  start();
  // A copy of the simulator's table with one entry exchanged; the other entries keep working on
  // the same simulator.
  Platform recording = sim::table();
  recording.write_device = recording_write;
  // The platform is given by address and is a local variable, so it has to stay in place until the
  // last call and be replaced before the test ends.
  use_platform(&recording);
  const auto at = reinterpret_cast<uintptr_t>(image.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    sim::clear_ops();
    write_addresses.clear();
    int waits = sim::lock_waits();
    EXPECT_EQ(c.call(), 1);
    // Straight from the caller's bytes, never a copy.
    ASSERT_EQ(write_addresses.size(), 5u);
    // Equal addresses prove that the bytes were taken from the caller's memory, so the caller must
    // keep the image valid and unchanged until the call returns.
    EXPECT_EQ(write_addresses[2], at);
    EXPECT_EQ(write_addresses[3], at + 1048576);
    EXPECT_EQ(write_addresses[4], at + 2 * 1048576);
    // The lock covers the whole image. Releasing it between pieces would let another process put
    // its own frame into the middle.
    EXPECT_EQ(sim::lock_waits() - waits, 1);
    std::vector<uint32_t> sizes;
    Bytes joined;
    int opens = 0;
    for (const sim::Op& op : sim::ops()) {
      opens += op.kind == sim::OpKind::Open;
      if (op.kind != sim::OpKind::Write) continue;
      EXPECT_TRUE(op.lock_held);
      sizes.push_back(op.count);
      // The size was added just before, so more than two entries means that header and length are
      // behind us and this write carries image bytes.
      if (sizes.size() > 2) joined.insert(joined.end(), op.bytes.begin(), op.bytes.end());
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{24, 8, 1048576, 1048576, 402848}));
    EXPECT_EQ(sent()[0], esc(c.header));
    EXPECT_EQ(sent()[1], "02500000");
    // Compared as a bool, so a mismatch does not print millions of bytes.
    EXPECT_TRUE(joined == image);
  }
  // The printer took one frame of 32 header bytes and the whole image.
  EXPECT_TRUE(sim::maintenance(p).colour_table == image);
  // The two colour sends land in different places of the printer, so the temporary table must not
  // have replaced the regular one.
  EXPECT_TRUE(sim::maintenance(p).tmp_table == image);
  sim::install();
}

// The pieces end with the first one shorter than 1 MiB. When the length is an exact multiple, that
// is an empty write after the last full piece: 2097152 gives 1048576, 1048576 and 0. An image of
// length 0 is different and sends no data write.
TEST_F(Maintenance, WholeMiBImagesEndWithAnEmptyWrite) {
  static Bytes image(2 * 1048576, 0x5A);
  sim::add_printer(25);
  start();
  EXPECT_EQ(SetFirmwDataWrite(0, image.data(), static_cast<int>(image.size())), 1);
  std::vector<uint32_t> sizes;
  for (const sim::Op& op : sim::ops())
    if (op.kind == sim::OpKind::Write) sizes.push_back(op.count);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{24, 8, 1048576, 1048576, 0}));
}

// --- the printer's side: what it keeps and reads back ---------------------

TEST_F(Maintenance, PrinterFirmwareUpdate) {
  int p = sim::add_printer(17, "KA20DBL 01.20");
  start();
  // An image outside update mode is dropped.
  EXPECT_EQ(SetFirmwDataWrite(0, five, 5), 1);
  EXPECT_EQ(sim::maintenance(p).firmware_images, 0);
  EXPECT_EQ(SetFirmwUpdateMode(0), 1);
  // Cast to unsigned so that the status word can be compared as a bit pattern.
  EXPECT_EQ(static_cast<uint32_t>(GetStatus(0)), 0x00100001u);
  EXPECT_EQ(SetFirmwDataWrite(0, five, 5), 1);
  EXPECT_EQ(sim::maintenance(p).firmware, Bytes(kFive, kFive + 5));
  EXPECT_EQ(static_cast<uint32_t>(GetStatus(0)), 0x00100008u);

  // The duplex unit goes from IDLE to WAIT to DONE, driven by its own two exports; the main
  // firmware update above has not moved it. Each text has four characters, hence the 3.
  EXPECT_EQ(GetDunitUpdateStatus(0, reply), 3);
  EXPECT_STREQ(reply, "IDLE");
  EXPECT_EQ(SetDunitFirmwUpdateMode(0, 2), 1);
  EXPECT_EQ(sim::maintenance(p).duplex_mode, "00000002");
  EXPECT_EQ(GetDunitUpdateStatus(0, reply), 3);
  EXPECT_STREQ(reply, "WAIT");
  EXPECT_EQ(SetDunitFirmwDataWrite(0, five, 5), 1);
  // Kept apart from the main firmware, although both images hold the same five bytes here.
  EXPECT_EQ(sim::maintenance(p).duplex_firmware, Bytes(kFive, kFive + 5));
  EXPECT_EQ(GetDunitUpdateStatus(0, reply), 3);
  EXPECT_STREQ(reply, "DONE");
}

TEST_F(Maintenance, ColourTablesReadBack) {
  int p = sim::add_printer(25);
  start();
  // Far below 1 MiB, so the table goes out in a single data write.
  Bytes table(70000);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 13);
  EXPECT_EQ(SetColorDataWrite(0, table.data(), static_cast<int>(table.size())), 1);
  EXPECT_EQ(GetColorDataChecksum(0, reply), 3);
  // Compared with a checksum over the bytes the test sent, so a loss or change on the way to the
  // printer would show in the answer.
  EXPECT_EQ(std::string(reply), sim::table_checksum(table));

  // The version reads back as written, its zero padding cut by the copy.
  EXPECT_EQ(SetColorDataVersion(0, reinterpret_cast<const unsigned char*>("CT-2.07"), 7), 1);
  // The 7 characters are stored as 16 bytes, while the read below returns 7, because the copy ends
  // at the first zero.
  EXPECT_EQ(sim::maintenance(p).version.size(), 16u);
  EXPECT_EQ(GetColorDataVersion(0, reply), 7);
  EXPECT_STREQ(reply, "CT-2.07");

  // Type 2 is table 610, and a version returns its full length of 12. The checksum of type 3 below
  // has four characters and returns 3.
  EXPECT_EQ(GetColorDataVersionRes(0, reply, 2), 12);
  EXPECT_STREQ(reply, "LRD610 01.00");
  EXPECT_EQ(GetColorDataChecksumRes(0, reply, 3), 3);
  EXPECT_STREQ(reply, "5867");
  // Sub-table 12 appears with four digits, as it was sent; the text has 12 + 1 + 5 = 18
  // characters.
  EXPECT_EQ(GetColorDataVersionResEX(0, reply, 4, 12), 18);
  EXPECT_STREQ(reply, "LRD310 01.00 #0012");

  EXPECT_EQ(SetColorDataClear(0), 1);
  // A cleared table reads back as an empty version, which is the regular result 0 and not a
  // failure; the checksum still has four digits.
  EXPECT_EQ(GetColorDataVersion(0, reply), 0);
  EXPECT_EQ(GetColorDataChecksum(0, reply), 3);
  EXPECT_STREQ(reply, "0000");
  EXPECT_EQ(sim::maintenance(p).colour_clears, 1);

  // The sum is 256, hexadecimal 100, which the printer reports as "0100". The last value is chosen
  // to carry the sum past one byte.
  const unsigned char gamma[] = {1, 2, 3, 250};
  EXPECT_EQ(SetGammaTable(0, gamma, 4), 1);
  EXPECT_EQ(GetGammaTableChecksum(0, reply), 3);
  EXPECT_STREQ(reply, "0100");
  EXPECT_EQ(SetDataTableClear(0), 1);
  EXPECT_EQ(sim::maintenance(p).data_table_resets, 1);
  EXPECT_EQ(GetMediaIdSetInfo(0), 1);
}

TEST_F(Maintenance, ModesAndMediaFacts) {
  int p = sim::add_printer(25);
  start();
  EXPECT_EQ(SetCutterMode(0, 3), 1);
  EXPECT_EQ(SetRetentionMode(0, 1), 1);
  EXPECT_EQ(SetOvercoatFinish(0, 2), 1);
  EXPECT_EQ(SetRetryControl(0, 0), 1);
  // Compares the whole map, so a mode stored under a wrong name fails as well as a wrong value.
  // The 0 is stored like any other value, as eight digits.
  EXPECT_EQ(sim::maintenance(p).modes,
            (std::map<std::string, std::string>{{"CUTTER", "00000003"},
                                                {"RETENTION", "00000001"},
                                                {"OVERCOAT", "00000002"},
                                                {"BUFFCNTRL", "00000000"}}));
  EXPECT_EQ(GetRfidMediaClass(0, reply), 5);
  EXPECT_STREQ(reply, "RFID01");
  sim::maintenance(p).rfid_reserve[4] = "LOT-A";
  // "LOT-A" has five characters and the query returns one less. Only item 4 was set, so the item
  // number must have reached the printer.
  EXPECT_EQ(GetRfidReserveData(0, reply, 4), 4);
  EXPECT_STREQ(reply, "LOT-A");
  // The largest item number that eight digits hold. The answer repeats it in full, which shows
  // that no digit was lost; its 11 characters give 10.
  EXPECT_EQ(GetRfidReserveData(0, reply, 99999999), 10);
  EXPECT_STREQ(reply, "RSV99999999");
  sim::maintenance(p).initial_count = 350;
  // Returns the number itself, so the length rule of the text queries does not apply.
  EXPECT_EQ(GetInitialMediaCount(0), 350);
}

} // namespace
} // namespace vesk::test
