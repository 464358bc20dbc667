// Printer state exports: status words, information queries, counters and
// basic print controls, against the simulator.
#include "sim_fixture.h"
#include "transport/ports.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// A header built independently of the library: ESC, unit, class, name
// padded to 16, length field (blank when empty).
std::string header(const std::string& cls, const std::string& name,
                   const std::string& length = "") {
  // The name must not exceed 16 characters: `16 - name.size()` is unsigned, and a longer name
  // would wrap it to a huge count that std::string refuses by throwing. The class is taken as it
  // is, so callers pad it to six themselves ("INFO  "). That makes 2 + 6 + 16 + 8 = 32 bytes.
  std::string h = "\x1bP" + cls + name + std::string(16 - name.size(), ' ');
  // The length goes in as the caller spells it, eight digits such as "00000004". The payload it
  // announces is not added here; a test appends it or expects it as a write of its own.
  return h + (length.empty() ? std::string(8, ' ') : length);
}

// Room for the longest reply the text exports accept, 4096 bytes, and its terminator. It is at
// namespace scope so that the lambdas of the tables can use it without a capture.
char text[4097];

// One call with what the tests expect of it in general, so that the lost-port, trace and fault
// tests can run over the whole family in one loop.
struct ExportCase {
  // The text expected as the first trace, which need not be the export's own name: GetDunitStatus
  // traces "GetStatus".
  const char* trace;
  std::function<int()> call;
  // The two status exports differ on a lost port: they return kLostWord there. The tests recognise
  // them by kFailedWord in this field and treat them apart.
  int failure; // what a refused, failed or lost exchange returns
};

// The exports return int, so the words are cast once here. Both have the top bit set and are
// negative as int; tests that list words in hex cast the results back to uint32_t.
const int kFailedWord = static_cast<int>(0x80000000u);
const int kLostWord = static_cast<int>(0x80000001u);

// Every export of the family, on port 0.
const std::vector<ExportCase>& exports() {
  // Built at the first call and kept for the whole run, so references to its entries stay valid in
  // the tests' lambdas. An export added here is picked up by each test that loops over the table.
  static const std::vector<ExportCase> all = {
      {"GetStatus", [] { return GetStatus(0); }, kFailedWord},
      {"GetStatus", [] { return GetDunitStatus(0); }, kFailedWord},
      {"GetFirmwVersion", [] { return GetFirmwVersion(0, text); }, -1},
      {"GetSensorInfo", [] { return GetSensorInfo(0, text); }, -1},
      {"GetMedia", [] { return GetMedia(0, text); }, -1},
      {"GetMediaClass", [] { return GetMediaClass(0); }, -1},
      {"GetPQTY", [] { return GetPQTY(0); }, -1},
      {"GetResolutionH", [] { return GetResolutionH(0); }, -1},
      {"GetResolutionV", [] { return GetResolutionV(0); }, -1},
      {"GetFreeBuffer", [] { return GetFreeBuffer(0); }, -1},
      {"GetMediaLotNo", [] { return GetMediaLotNo(0, text); }, -1},
      {"GetMediaColorOffset", [] { return GetMediaColorOffset(0); }, -1},
      {"GetMediaCounter", [] { return GetMediaCounter(0); }, -1},
      {"GetSerialNo", [] { return GetSerialNo(0, text); }, -1},
      {"GetCounterL", [] { return GetCounterL(0); }, -1},
      {"GetCounterLifeEX", [] { return GetCounterLifeEX(0, 7); }, -1},
      {"GetCounterDuplex", [] { return GetCounterDuplex(0); }, -1},
      {"GetCounterMatte", [] { return GetCounterMatte(0); }, -1},
      {"GetCounterMatteEX", [] { return GetCounterMatteEX(0, 9999); }, -1},
      {"GetCounterA", [] { return GetCounterA(0); }, -1},
      {"GetCounterB", [] { return GetCounterB(0); }, -1},
      {"GetCounterP", [] { return GetCounterP(0); }, -1},
      {"GetCounterM", [] { return GetCounterM(0); }, -1},
      {"SetClearCounterA", [] { return SetClearCounterA(0); }, 0},
      {"SetClearCounterB", [] { return SetClearCounterB(0); }, 0},
      {"SetClearCounterM", [] { return SetClearCounterM(0); }, 0},
      {"SetCounterP", [] { return SetCounterP(0, 5); }, 0},
      {"CancelPrint", [] { return CancelPrint(0); }, 0},
      {"SetCancelDuplexPrint", [] { return SetCancelDuplexPrint(0); }, 0},
      {"InitializePrinter", [] { return InitializePrinter(0); }, 0},
      {"CutPaper", [] { return CutPaper(0, 5); }, 0},
      {"SetPQTY", [] { return SetPQTY(0, 5); }, 0},
  };
  return all;
}

// Tests call printer() first, then change single replies with answer() and look at the traffic
// with sent().
class PrinterState : public SimTest {
protected:
  // One printer on port 0 that answers every query of the family.
  int printer(int model = 25, const char* firmware = "KD500PL 01.30") {
    // The index returned is the simulator's, for answer() and sim::printer(); the exports
    // themselves are called with port 0.
    int p = sim::add_printer(model, firmware);
    auto& r = sim::printer(p).replies;
    // A reply that tells the two status exports apart: as a unit status, 5018 gives 0x00200012,
    // while the same number as a PSTATUS reply is a failed word.
    r["PINFO  UNIT_STATUS"] = sim::reply("5018");
    // One payload serves five queries, and FramesOnTheWire counts on it: the sensor, media and
    // serial exports return 5, one less than its length, and the colour offset is made of its last
    // four characters, "c123", giving 0x63313233.
    for (const char* key :
         {"PINFO  SENSOR", "PINFO  MEDIA", "PINFO  MLOT", "PINFO  SERIAL_NUMBER", "PINFO  MCOLOR"})
      r[key] = sim::reply("abc123");
    // The class is mapped, not returned as read: "MDCL1" comes back as 10.
    r["PINFO  MEDIA_CLASS"] = sim::reply("MDCL1");
    r["PINFO  PQTY"] = sim::reply("PQTY12");
    r["PINFO  RESOLUTION_H"] = sim::reply("RH300");
    r["PINFO  RESOLUTION_V"] = sim::reply("RV334");
    r["PINFO  FREE_PBUFFER"] = sim::reply("FPB2");
    r["PINFO  MQTY"] = sim::reply("MQTY350");
    // Each counter has its own prefix and its own digit, 1 to 7, so an export that asked for the
    // wrong counter or cut the wrong prefix would show a different result. Only the first pair
    // names its type; the others take theirs from it.
    for (auto [key, answer] : {std::pair{"PMNT_RDCOUNTER_LIFE", "CL1"},
                               {"PMNT_RDCOUNTER_DUPLEX", "CDUP2"},
                               {"PMNT_RDCOUNTER_MATTE", "CMAT3"},
                               {"PMNT_RDCOUNTER_A", "CA4"},
                               {"PMNT_RDCOUNTER_B", "CB5"},
                               {"PMNT_RDCOUNTER_P", "CP6"},
                               {"PMNT_RDCOUNTER_M", "CM7"}})
      r[key] = sim::reply(answer);
    start();
    return p;
  }
  // The key is the header without its ESC and without the padding after the name: 'P', the class
  // padded to six, then the name, as in "PINFO  PQTY". The new reply replaces the earlier one for
  // that query.
  static void answer(int p, const std::string& key, const std::string& payload) {
    sim::printer(p).replies[key] = sim::reply(payload);
  }
  // Every write recorded since the operations were last cleared, in order, one string per write.
  // Tests that compare the whole list call sim::clear_ops() first.
  static std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& w : sim::writes()) out.push_back(sim::text(w));
    return out;
  }
};

TEST_F(PrinterState, StatusWords) {
  struct Case {
    const char* reply;
    // The high half names the group and the low half the state in it. A reply that is not listed,
    // or is no number, gives 0x80000000.
    uint32_t status; // GetStatus
    // For a listed 5xxx reply the low half is the reply less 5000: 5018 gives 0x12 (18), 5500
    // gives 0x1F4 (500). Anything else gives 0, not the failed word, even an empty reply or one
    // like 5032 that lies between listed numbers.
    uint32_t duplex; // GetDunitStatus
  } cases[] = {
      {"0", 0x00010001, 0},
      {"2", 0x00010080, 0},
      {"900", 0x00010080, 0}, // the same word as 2
      {"1100", 0x00010008, 0},
      {"1011", 0x00020080, 0},
      {"2010", 0x00040800, 0},
      {"2610", 0x00040200, 0},
      {"3000", 0x00080001, 0},
      {"6000", 0x00020040, 0},
      {"6070", 0x00400040, 0},
      {"5017", 0x00200011, 0x00200011},
      {"5241", 0x002000F1, 0x002000F1},
      {"5018", 0x80000000, 0x00200012},
      {"5031", 0x80000000, 0x0020001F},
      {"5032", 0x80000000, 0},
      {"5038", 0x80000000, 0x00200026},
      {"5146", 0x80000000, 0x00200092},
      {"5500", 0x80000000, 0x002001F4},
      {"FU1", 0x00100001, 0},
      {"FU3", 0x00100004, 0},
      {"FU100", 0x00100008, 0},
      {"FU101", 0x00100008, 0},
      {"FU300", 0x00100020, 0},
      {"FU4", 0x80000000, 0},
      {"FU", 0x80000000, 0},
      {"FUx1", 0x80000000, 0},
      {"", 0x80000000, 0},
      {"  1000 idle", 0x00020001, 0}, // "%ld" skips white space, stops at the first other character
      {"+1", 0x00010002, 0},
      {"-1", 0x80000000, 0},
      {"abc", 0x80000000, 0},
      {"4294967296", 0x80000000, 0}, // never wraps onto a listed number
      {"99999999999999999999", 0x80000000, 0},
  };
  int p = printer(17, "KA20DBL 01.30");
  for (const Case& c : cases) {
    // The two exports send different queries, so the reply is set under both keys before either is
    // called.
    answer(p, "PSTATUS", c.reply);
    answer(p, "PINFO  UNIT_STATUS", c.reply);
    EXPECT_EQ(static_cast<uint32_t>(GetStatus(0)), c.status) << c.reply;
    EXPECT_EQ(static_cast<uint32_t>(GetDunitStatus(0)), c.duplex) << c.reply;
  }
  // The first case's two calls made these writes. "STATUS" fills the class field by itself, so its
  // name field is all blanks.
  EXPECT_EQ(sent()[0], header("STATUS", ""));
  EXPECT_EQ(sent()[1], header("INFO  ", "UNIT_STATUS"));
}

TEST_F(PrinterState, StatusOfALostPortUntilRediscovery) {
  int p = printer();
  SetUSBTimeout(0, 10);
  sim::printer(p).silent = true;
  EXPECT_EQ(GetStatus(0), kLostWord);
  // The printer would answer again from here on, but the library keeps the port lost until
  // discover() below, so both status calls still return the lost word.
  sim::printer(p).silent = false;
  EXPECT_EQ(GetStatus(0), kLostWord);
  EXPECT_EQ(GetDunitStatus(0), kLostWord);
  for (const ExportCase& e : exports()) {
    // The status exports were checked above, with kLostWord. The others have no value of their own
    // for a lost port and return their usual failure.
    if (e.failure == kFailedWord) continue;
    EXPECT_EQ(e.call(), e.failure) << e.trace;
  }
  discover();
  EXPECT_EQ(GetStatus(0), 0x00010001);
  // Ports the table does not hold fail as plain failures.
  EXPECT_EQ(GetStatus(-1), kFailedWord);
  EXPECT_EQ(GetStatus(127), kFailedWord);
  EXPECT_EQ(GetStatus(1000), kFailedWord);
}

TEST_F(PrinterState, FilterRefusesWithoutTraffic) {
  struct Case {
    int model;
    const char* firmware;
    std::function<int()> call;
    // What the export returns when the filter refuses it: the same value as for a failed exchange,
    // so a caller cannot tell the two apart by the result.
    int refused;
  } cases[] = {
      {24, "KD500 01.30", [] { return GetDunitStatus(0); }, kFailedWord},
      {11, "KAT01.30", [] { return GetPQTY(0); }, -1},
      {12, "KAT01.30", [] { return CancelPrint(0); }, 0},
      {4, "KA10 01.03", [] { return GetCounterP(0); }, -1},
      {1, "LT_01.30", [] { return GetCounterP(0); }, -1},
      {25, "KD500PL 00.51", [] { return SetCancelDuplexPrint(0); }, 0},
      {24, "KD500 01.30", [] { return SetCancelDuplexPrint(0); }, 0},
      {24, "KD500 01.30", [] { return GetCounterLifeEX(0, 1); }, -1},
  };
  for (const Case& c : cases) {
    // Each case needs its own printer on port 0, the port its call is fixed to, so the printer of
    // the case before has to go.
    sim::reset();
    printer(c.model, c.firmware);
    SetPrinterFilter(1);
    // Counted just before the call: a refusal has to come before the lock is even waited for, not
    // only before the first transfer.
    int waits = sim::lock_waits();
    EXPECT_EQ(c.call(), c.refused) << c.model << " " << c.firmware;
    EXPECT_TRUE(sim::ops().empty());
    EXPECT_EQ(sim::lock_waits(), waits);
  }
  // Allowed once the firmware is new enough.
  sim::reset();
  // One step above the 00.51 refused in the table, so the two together fix the bound at 00.52. The
  // pair for model 4 below does the same with 01.03 and 01.04.
  printer(25, "KD500PL 00.52");
  SetPrinterFilter(1);
  EXPECT_EQ(SetCancelDuplexPrint(0), 1);
  sim::reset();
  printer(4, "KA10 01.04");
  SetPrinterFilter(1);
  // The 6 comes from the "CP6" that printer() set, so the call did reach the printer.
  EXPECT_EQ(GetCounterP(0), 6);
}

TEST_F(PrinterState, NumericRepliesReadAfterTheirPrefix) {
  // A reply without its prefix reads as 0, not as a failure: "QTY12" gives 0 where "PQTY12" gives
  // 12. After the prefix, blanks are skipped, a sign is taken and reading stops at the first other
  // character.
  struct Case {
    const char* key;
    const char* reply;
    std::function<int()> call;
    // The colour offset skips two bytes and joins the next four, high byte first: "0012" is
    // 0x30303132, or 808464690. The bytes count as signed: four of 0xFF add up to -(2^24 + 2^16 +
    // 2^8 + 1) = -16843009, and four of 0x80 wrap to 2139062144. A reply too short for them gives
    // 0.
    int result;
  } cases[] = {
      {"PINFO  PQTY", "PQTY12", [] { return GetPQTY(0); }, 12},
      {"PINFO  PQTY", "QTY12", [] { return GetPQTY(0); }, 0},
      {"PINFO  PQTY", "PQTY-3", [] { return GetPQTY(0); }, -3},
      {"PINFO  PQTY", "PQTY 77", [] { return GetPQTY(0); }, 77},
      {"PINFO  PQTY", "PQTY99999999999", [] { return GetPQTY(0); }, INT_MAX}, // saturates
      {"PINFO  PQTY", "PQTY-99999999999", [] { return GetPQTY(0); }, INT_MIN},
      {"PINFO  PQTY", "", [] { return GetPQTY(0); }, 0},
      {"PINFO  RESOLUTION_V", "RV334", [] { return GetResolutionV(0); }, 334},
      {"PINFO  RESOLUTION_H", "RH300", [] { return GetResolutionH(0); }, 300},
      {"PINFO  RESOLUTION_H", "RV300", [] { return GetResolutionH(0); }, 0},
      {"PINFO  FREE_PBUFFER", "FPB1", [] { return GetFreeBuffer(0); }, 1},
      {"PINFO  MQTY", "MQTY350x", [] { return GetMediaCounter(0); }, 350},
      {"PINFO  MEDIA_CLASS", "MDCL1", [] { return GetMediaClass(0); }, 10},
      {"PINFO  MEDIA_CLASS", "MDCL2", [] { return GetMediaClass(0); }, 10},
      {"PINFO  MEDIA_CLASS", "MDCL129", [] { return GetMediaClass(0); }, 1},
      {"PINFO  MEDIA_CLASS", "MDCL3", [] { return GetMediaClass(0); }, 0},
      {"PINFO  MEDIA_CLASS", "MDCL-1", [] { return GetMediaClass(0); }, 0},
      {"PINFO  MEDIA_CLASS", "MDCL130", [] { return GetMediaClass(0); }, 0},
      {"PINFO  MEDIA_CLASS", "129", [] { return GetMediaClass(0); }, 0},
      {"PINFO  MCOLOR", "ab0012", [] { return GetMediaColorOffset(0); }, 808464690},
      {"PINFO  MCOLOR", "ab", [] { return GetMediaColorOffset(0); }, 0},
      {"PINFO  MCOLOR", "ab\xff\xff\xff\xff", [] { return GetMediaColorOffset(0); }, -16843009},
      {"PINFO  MCOLOR", "ab\x80\x80\x80\x80", [] { return GetMediaColorOffset(0); }, 2139062144},
      {"PMNT_RDCOUNTER_A", "CA1234", [] { return GetCounterA(0); }, 1234},
      {"PMNT_RDCOUNTER_A", "CB1234", [] { return GetCounterA(0); }, 0},
      {"PMNT_RDCOUNTER_LIFE", "CL88", [] { return GetCounterL(0); }, 88},
      {"PMNT_RDCOUNTER_LIFE", "CL89", [] { return GetCounterLifeEX(0, 3); }, 89},
      {"PMNT_RDCOUNTER_DUPLEX", "CDUP9", [] { return GetCounterDuplex(0); }, 9},
      {"PMNT_RDCOUNTER_MATTE", "CMAT10", [] { return GetCounterMatte(0); }, 10},
      {"PMNT_RDCOUNTER_MATTE", "CMAT11", [] { return GetCounterMatteEX(0, 0); }, 11},
      {"PMNT_RDCOUNTER_B", "CB-2", [] { return GetCounterB(0); }, -2},
      {"PMNT_RDCOUNTER_P", "CP0", [] { return GetCounterP(0); }, 0},
      {"PMNT_RDCOUNTER_M", "CM13", [] { return GetCounterM(0); }, 13},
  };
  int p = printer();
  for (const Case& c : cases) {
    answer(p, c.key, c.reply);
    EXPECT_EQ(c.call(), c.result) << c.key << " " << c.reply;
  }
}

TEST_F(PrinterState, TextRepliesCopyIntoTheCallersBuffer) {
  struct Case {
    const char* key;
    std::string reply;
    std::function<int(char*)> call;
    // Mostly the length of the reply less one, so "T25H40" gives 5, and a NUL inside the reply
    // ends the count. GetMedia leaves out two characters when copying but counts them: "AB310"
    // gives 4 and copies "310". GetMediaLotNo gives 20 whatever the reply.
    int result;
    std::string copied;
  } cases[] = {
      {"PINFO  FVER", "KD500 01.30", [](char* t) { return GetFirmwVersion(0, t); }, 10,
       "KD500 01.30"},
      {"PINFO  FVER", "", [](char* t) { return GetFirmwVersion(0, t); }, -1, ""},
      {"PINFO  SENSOR", "T25H40", [](char* t) { return GetSensorInfo(0, t); }, 5, "T25H40"},
      {"PINFO  MEDIA", "AB310", [](char* t) { return GetMedia(0, t); }, 4, "310"},
      {"PINFO  MEDIA", "A", [](char* t) { return GetMedia(0, t); }, 0, ""},
      {"PINFO  MEDIA", "", [](char* t) { return GetMedia(0, t); }, -1, ""},
      {"PINFO  MLOT", "LOT42", [](char* t) { return GetMediaLotNo(0, t); }, 20, "LOT42"},
      {"PINFO  MLOT", "", [](char* t) { return GetMediaLotNo(0, t); }, 20, ""},
      {"PINFO  SERIAL_NUMBER", "SN0001", [](char* t) { return GetSerialNo(0, t); }, 5, "SN0001"},
      {"PINFO  SERIAL_NUMBER", std::string("SN\0junk", 7),
       [](char* t) { return GetSerialNo(0, t); }, 1, "SN"},
      {"PINFO  SERIAL_NUMBER", std::string(4096, 'S'), [](char* t) { return GetSerialNo(0, t); },
       4095, std::string(4096, 'S')},
  };
  int p = printer();
  for (const Case& c : cases) {
    answer(p, c.key, c.reply);
    // Filled with a character none of the replies contains, and 16 bytes longer than the longest
    // text with its terminator. A missing terminator or a write past the end then shows. Even the
    // empty replies that return -1 must leave an empty string.
    std::vector<char> buffer(4097 + 16, '#');
    EXPECT_EQ(c.call(buffer.data()), c.result) << c.key;
    EXPECT_EQ(std::string(buffer.data()), c.copied) << c.key;
    // Nothing beyond the text and its terminator is touched.
    size_t end = c.copied.size() + 1;
    // For "310" the text and its terminator take 4 bytes, and the other 4109 must still be '#'.
    EXPECT_EQ(std::string(buffer.begin() + end, buffer.end()),
              std::string(buffer.size() - end, '#'));
  }
  // A reply that would not fit the reply buffer is refused, not cut.
  answer(p, "PINFO  FVER", std::string(4097, 'F'));
  // One byte more than the 4096 that the last case of the table accepts.
  EXPECT_EQ(GetFirmwVersion(0, text), -1);
  sim::clear_ops();
  // A null buffer is refused before anything is sent, hence the cleared operations. The five
  // exports share one signature, which lets a single list hold them.
  for (auto call : {GetFirmwVersion, GetSensorInfo, GetMedia, GetMediaLotNo, GetSerialNo})
    EXPECT_EQ(call(0, nullptr), -1);
  EXPECT_TRUE(sim::ops().empty());
}

TEST_F(PrinterState, FramesOnTheWire) {
  struct Case {
    std::function<int()> call;
    int result;
    // A four-digit argument travels in the header's own write (36 bytes); an eight-digit one
    // follows in a second write. Digits are made by adding to '0' with no range check: 100000000
    // starts with '0' + 10, which is ':', and -5 ends with '0' - 5, which is '+'. SetCounterP
    // alone turns a negative number into zeros.
    std::vector<std::string> writes;
  } cases[] = {
      {[] { return GetFirmwVersion(0, text); }, 12, {header("INFO  ", "FVER")}},
      {[] { return GetSensorInfo(0, text); }, 5, {header("INFO  ", "SENSOR")}},
      {[] { return GetMedia(0, text); }, 5, {header("INFO  ", "MEDIA")}},
      {[] { return GetMediaClass(0); }, 10, {header("INFO  ", "MEDIA_CLASS")}},
      {[] { return GetPQTY(0); }, 12, {header("INFO  ", "PQTY")}},
      {[] { return GetResolutionH(0); }, 300, {header("INFO  ", "RESOLUTION_H")}},
      {[] { return GetResolutionV(0); }, 334, {header("INFO  ", "RESOLUTION_V")}},
      {[] { return GetFreeBuffer(0); }, 2, {header("INFO  ", "FREE_PBUFFER")}},
      {[] { return GetMediaLotNo(0, text); }, 20, {header("INFO  ", "MLOT")}},
      {[] { return GetMediaColorOffset(0); }, 0x63313233, {header("INFO  ", "MCOLOR")}},
      {[] { return GetMediaCounter(0); }, 350, {header("INFO  ", "MQTY")}},
      {[] { return GetSerialNo(0, text); }, 5, {header("INFO  ", "SERIAL_NUMBER")}},
      {[] { return GetCounterL(0); }, 1, {header("MNT_RD", "COUNTER_LIFE")}},
      {[] { return GetCounterLifeEX(0, 7); },
       1,
       {header("MNT_RD", "COUNTER_LIFE", "00000004") + "0007"}},
      {[] { return GetCounterLifeEX(0, 9999); },
       1,
       {header("MNT_RD", "COUNTER_LIFE", "00000004") + "9999"}},
      {[] { return GetCounterDuplex(0); }, 2, {header("MNT_RD", "COUNTER_DUPLEX")}},
      {[] { return GetCounterMatte(0); }, 3, {header("MNT_RD", "COUNTER_MATTE")}},
      {[] { return GetCounterMatteEX(0, 42); },
       3,
       {header("MNT_RD", "COUNTER_MATTE", "00000004") + "0042"}},
      {[] { return GetCounterA(0); }, 4, {header("MNT_RD", "COUNTER_A")}},
      {[] { return GetCounterB(0); }, 5, {header("MNT_RD", "COUNTER_B")}},
      {[] { return GetCounterP(0); }, 6, {header("MNT_RD", "COUNTER_P")}},
      {[] { return GetCounterM(0); }, 7, {header("MNT_RD", "COUNTER_M")}},
      {[] { return SetClearCounterA(0); },
       1,
       {header("MNT_WT", "COUNTER_CLEAR", "00000004") + std::string("CA\r\0", 4)}},
      {[] { return SetClearCounterB(0); },
       1,
       {header("MNT_WT", "COUNTER_CLEAR", "00000004") + std::string("CB\r\0", 4)}},
      {[] { return SetClearCounterM(0); },
       1,
       {header("MNT_WT", "COUNTER_CLEAR", "00000004") + std::string("CM\r\0", 4)}},
      {[] { return SetCounterP(0, 123); },
       1,
       {header("MNT_WT", "COUNTERP_SET", "00000008"), "00000123"}},
      {[] { return SetCounterP(0, -5); },
       1,
       {header("MNT_WT", "COUNTERP_SET", "00000008"), "00000000"}},
      {[] { return SetCounterP(0, 100000000); },
       1,
       {header("MNT_WT", "COUNTERP_SET", "00000008"), ":0000000"}},
      {[] { return CancelPrint(0); }, 1, {"\x1bPCNTRL CANCEL                  "}},
      {[] { return SetCancelDuplexPrint(0); }, 1, {header("CNTRL ", "DUPLEX_CANCEL")}},
      {[] { return InitializePrinter(0); }, 1, {header("CNTRL ", "PRINTER_RESET")}},
      {[] { return CutPaper(0, 12); }, 1, {"\x1bPCNTRL CUT_PAPER       00000008", "00000012"}},
      {[] { return CutPaper(0, -5); }, 1, {header("CNTRL ", "CUT_PAPER", "00000008"), "0000000+"}},
      {[] { return CutPaper(0, 123456789); },
       1,
       {header("CNTRL ", "CUT_PAPER", "00000008"), "<3456789"}},
      {[] { return SetPQTY(0, 0); }, 1, {header("CNTRL ", "QTY", "00000008"), "00000000"}},
      {[] { return SetPQTY(0, 99999999); }, 1, {header("CNTRL ", "QTY", "00000008"), "99999999"}},
  };
  printer();
  for (const Case& c : cases) {
    // The comparison below is with all writes recorded, so those of the previous case must be
    // gone.
    sim::clear_ops();
    EXPECT_EQ(c.call(), c.result) << c.writes[0];
    EXPECT_EQ(sent(), c.writes);
    // A check on the table itself: 32 is a bare header, 36 a header with four bytes of payload, 8
    // a number sent apart.
    for (const std::string& w : c.writes)
      EXPECT_TRUE(w.size() == 32 || w.size() == 36 || w.size() == 8);
  }
}

TEST_F(PrinterState, IndexAboveTheTableIsRefusedBeforeAnyExchange) {
  sim::trace_listener(true);
  printer();
  // 10000 is the first index that does not fit the four digits of the argument; 9999 is still sent
  // in FramesOnTheWire. The other is the largest unsigned value, which a caller passing -1 would
  // give.
  for (unsigned index : {10000u, 4294967295u}) {
    EXPECT_EQ(GetCounterLifeEX(0, index), -1);
    EXPECT_EQ(GetCounterMatteEX(0, index), -1);
  }
  EXPECT_TRUE(sim::ops().empty());
  // Two indexes through two exports make four calls, so each left its own text and nothing else.
  EXPECT_EQ(sim::traces().size(), 4u); // the trace text comes first all the same
}

TEST_F(PrinterState, EveryExportTracesItsTextFirst) {
  sim::trace_listener(true);
  printer();
  for (const ExportCase& e : exports()) {
    sim::clear_traces();
    e.call();
    ASSERT_FALSE(sim::traces().empty()) << e.trace;
    EXPECT_EQ(sim::traces()[0], e.trace);
    // The second trace has to be the write of the request, which shows that nothing else is traced
    // between the text and the exchange.
    EXPECT_EQ(sim::traces()[1].substr(0, 6), "WRITE(") << e.trace;
  }
}

TEST_F(PrinterState, FaultSweepOfEveryExport) {
  for (const ExportCase& e : exports()) {
    SCOPED_TRACE(e.trace);
    fault_sweep(
        [] {
          // The world is built anew for the sweep's runs, because a time-out leaves the port lost
          // and would spoil the run after it.
          sim::reset();
          int p = sim::add_printer(17, "KA20DBL 01.30");
          sim::printer(p).replies["PINFO  UNIT_STATUS"] = sim::reply("5018");
          sim::install();
          char list[256];
          GetPrinterPortNum(list, 256);
          SetUSBTimeout(0, 10);
        },
        e.call,
        [&](const SweepRun& run) {
          // The place of the faulted operation in sim::ops(). It is used as an index below, so the
          // assertion has to come first.
          int at = faulted_op(run.nth);
          ASSERT_GE(at, 0);
          // After a fault the export gives up: no retry and no further part of the exchange.
          EXPECT_EQ(transfers_after(at), 0);
          // Only a time-out during a transfer loses the port. One while opening is a plain
          // failure, like the other kinds of fault.
          bool timed_out =
              run.kind == sim::FaultKind::TimeOut && sim::ops()[at].kind != sim::OpKind::Open;
          // A read that times out gives kLostWord from GetStatus but -1 from GetPQTY; any other
          // fault gives each its own failure value.
          int expected = timed_out && e.failure == kFailedWord ? kLostWord : e.failure;
          EXPECT_EQ(run.result, expected);
          // The mark of a lost port is kept in its time-out field, so this checks both ways: set
          // after a time-out in a transfer, and not set after any other fault.
          EXPECT_EQ(g_ports[0].timeout_ms == kPortLost, timed_out);
        });
  }
}

} // namespace
} // namespace vesk::test
