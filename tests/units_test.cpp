// Duplex unit, cutters and paper path, maintenance settings: every export's
// exact buffers, reply reading and result, its argument checks at and beyond
// their limits, and the simulated printer keeping what it was sent.
#include "sim_fixture.h"
#include "transport/ports.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

using namespace std::string_literals;

// A header built independently of the library: ESC, unit, class, name
// padded to 16, length field (blank when empty).
std::string header(const std::string& cls, const std::string& name,
                   const std::string& length = "") {
  // A frame head is 32 bytes: ESC and P, a six-character class, the name in 16 and the length in
  // 8. The caller must pad cls itself, as in "INFO  ". The name may have at most 16 characters:
  // the subtraction is unsigned, so a longer one would wrap to a huge pad count.
  // "SLITTER_SHIFT_VL" has exactly 16 and gets no padding.
  std::string h = "\x1bP" + cls + name + std::string(16 - name.size(), ' ');
  // The length is copied as given, so a test states it by hand in eight digits. It must count
  // every payload byte, including a carriage return and trailing zero bytes: "000020999150000\r"
  // is 15 digits and one return, hence "00000016".
  return h + (length.empty() ? std::string(8, ' ') : length);
}

// One buffer shared by the tests that read text. It has static storage, so lambdas can write to it
// without a capture, and run() refills it before each case.
char text[4097];

// An aggregate, filled by position: call, writes, result, then optionally key, reply and stored
// text. The defaults let a setter's case stop after the result.
struct Case {
  std::function<int()> call;
  // Each element is one write, so the split counts as well as the bytes: {bp, "00000001"} expects
  // two writes, while {basic + "..."} expects head and payload joined in one. Left empty, it also
  // demands that the operation log is empty.
  std::vector<std::string> sent; // every write, exactly; empty: nothing reaches the printer
  int result;
  // The key is the head without its escape and without the name's padding: P, the six-character
  // class, the name. Null leaves the printer's replies as sim::add_printer() set them up.
  const char* key = nullptr; // the query's frame key, answered with `reply`
  std::string reply = {};
  // Null skips the comparison, which is what calls without a text output or with a null one need.
  const char* stored = nullptr; // what the caller's text buffer then holds
};

// Table-driven fixture: run() prepares a printer, makes the call and compares its result, its
// writes and, where asked, the text buffer. Tests that need one printer to live through several
// calls use one_printer() directly instead.
class Units : public SimTest {
protected:
  // Copies the write log in order, one string per write. Embedded zero bytes matter in the
  // comparison, which is why expected payloads that contain them are written as std::string
  // literals with the s suffix.
  static std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& w : sim::writes()) out.push_back(sim::text(w));
    return out;
  }
  // Each case on a fresh printer of `model`.
  static void run(int model, const std::vector<Case>& cases) {
    // The index is kept because it goes into the trace: the cases have no names, so a failure can
    // be found only by its position in the table.
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(::testing::Message() << "case " << i);
      // Everything is rebuilt for each case, so a scripted reply or a logged operation cannot
      // carry over from the one before. The reply is in place before start(), and the checks below
      // rely on start() leaving the logs empty.
      sim::reset();
      int p = sim::add_printer(model);
      if (c.key) sim::printer(p).replies[c.key] = sim::reply(c.reply);
      start();
      // The fill makes an expected "" meaningful: it matches only if the call itself put a
      // terminator in the first byte. A buffer left alone would still begin with X.
      std::memset(text, 'X', sizeof text);
      EXPECT_EQ(c.call(), c.result);
      EXPECT_EQ(sent(), c.sent);
      if (c.sent.empty()) {
        // An empty write list alone would still allow other port activity. A refused call must
        // leave no operation of any kind in the log.
        EXPECT_TRUE(sim::ops().empty());
      }
      if (c.stored) {
        EXPECT_STREQ(text, c.stored);
      }
    }
  }
};

// --- duplex unit --------------------------------------------------------------

TEST_F(Units, DuplexUnit) {
  // The setters here send the head first and the eight payload digits as a second write, so their
  // cases list two strings.
  const std::string bp = header("MNT_WT", "DUPLEX_BP_ECODE", "00000008");
  const std::string cut = header("MNT_WT", "UNIT_CUT_PAPER", "00000008");
  const char* cut_key = "PINFO  UNIT_CUT_PAPER";
  const char* version_key = "PINFO  UNIT_FVER";
  // For the unit's words the code is 5000 plus the lower half: 0x00200011 has 0x11 = 17 and gives
  // 5017, and 0x002001F4 has 500 and gives 5500. 0x20 = 32 and 0x1F5 = 501 are not in the table,
  // so they fall back to 5000, as 0 and -1 do. The fallback is still sent and still returns 1. For
  // GetCutPaper, "UCUT00003" has nine characters: the result is 8 and the text "00003". A reply
  // with fewer than five characters stores "", and an empty one returns -1 but still stores "".
  run(17, {
              {[] { return SetDuplexBreakPoint(0, 0x00010002); }, {bp, "00000001"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00010001); }, {bp, "00000000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00010080); }, {bp, "00000002"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00040200); }, {bp, "00002610"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00080001); }, {bp, "00003000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00200011); }, {bp, "00005017"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00200021); }, {bp, "00005033"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x002001F4); }, {bp, "00005500"}, 1},
              // Words without a printer code, some of them GetStatus words.
              {[] { return SetDuplexBreakPoint(0, 0x00010200); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00200020); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00020040); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00020080); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00040800); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00100001); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00400040); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x00200000); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, 0x002001F5); }, {bp, "00005000"}, 1},
              {[] { return SetDuplexBreakPoint(0, -1); }, {bp, "00005000"}, 1},
              {[] { return SetCutPaper(0, 3); }, {cut, "00000003"}, 1},
              {[] { return SetCutPaper(0, 99999999); }, {cut, "99999999"}, 1},
              // The reply from its fifth character; the whole reply's length less 1.
              {[] { return GetCutPaper(0, text); },
               {header("INFO  ", "UNIT_CUT_PAPER")},
               8,
               cut_key,
               "UCUT00003",
               "00003"},
              {[] { return GetCutPaper(0, text); },
               {header("INFO  ", "UNIT_CUT_PAPER")},
               3,
               cut_key,
               "UCUT",
               ""},
              {[] { return GetCutPaper(0, text); },
               {header("INFO  ", "UNIT_CUT_PAPER")},
               2,
               cut_key,
               "abc",
               ""},
              {[] { return GetCutPaper(0, text); },
               {header("INFO  ", "UNIT_CUT_PAPER")},
               -1,
               cut_key,
               "",
               ""},
              {[] { return GetCutPaper(0, nullptr); }, {}, -1},
              {[] { return GetVersionDuplex(0, text); },
               {header("INFO  ", "UNIT_FVER")},
               4,
               version_key,
               "01.05",
               "01.05"},
              {[] { return GetVersionDuplex(0, text); },
               {header("INFO  ", "UNIT_FVER")},
               -1,
               version_key,
               "",
               ""},
              {[] { return GetVersionDuplex(0, nullptr); }, {}, -1},
          });
}

// Every word the status exports give for a code the break-point table lists
// comes back as that code: the table is their inverse.
TEST_F(Units, BreakPointInvertsTheStatusWords) {
  // These codes are scripted as the PSTATUS reply and turned into words by GetStatus; the list
  // below goes through GetDunitStatus.
  const int printer_codes[] = {0,    1,    2,    3,    500,  510,  1000, 1010, 1100,
                               1200, 1300, 1400, 1500, 1600, 2000, 2100, 2200, 2300,
                               2400, 2500, 2600, 2610, 2700, 2800, 2900, 3000};
  // The codes are kept as inclusive ranges. Less 5000, each range but the last starts one above a
  // multiple of 16: 5033 is 0x21 and 5241 is 0xF1. Multiples of 16 themselves, such as 5032, are
  // left out. The first pair is spelled out because it fixes the list's element type for the bare
  // braces after it.
  std::vector<int> duplex_codes;
  for (auto [first, last] : {std::pair{5017, 5031},
                             {5033, 5038},
                             {5049, 5049},
                             {5065, 5065},
                             {5081, 5084},
                             {5097, 5101},
                             {5113, 5115},
                             {5129, 5129},
                             {5145, 5146},
                             {5161, 5163},
                             {5177, 5180},
                             {5193, 5193},
                             {5209, 5209},
                             {5241, 5241},
                             {5500, 5500}})
    for (int code = first; code <= last; ++code) duplex_codes.push_back(code);
  // Guards the ranges above: a mistyped bound would otherwise quietly change how many codes the
  // loop covers. The first range gives 15, the second 6, and the last adds one for the total of
  // 49.
  ASSERT_EQ(duplex_codes.size(), 49u);
  // One printer serves all the round trips; each overwrites the scripted reply under its key, so
  // no reset is needed between codes.
  int p = one_printer(17);
  // Scripts a code as the printer's reply, lets the status export turn it into a word, and feeds
  // that word to the setter. The ASSERT inside leaves only this lambda, so after a failed code the
  // loops go on to the next.
  auto round_trip = [&](const char* key, int code, int (*status)(int)) {
    sim::printer(p).replies[key] = sim::reply(std::to_string(code));
    int word = status(0);
    // Drops the status query's own write, leaving just the setter's two. back() is then the
    // payload.
    sim::clear_ops();
    ASSERT_EQ(SetDuplexBreakPoint(0, word), 1);
    char digits[16];
    // The payload is zero-padded to eight digits, so 2610 becomes "00002610". With the terminator
    // that takes nine of the sixteen bytes.
    std::snprintf(digits, sizeof digits, "%08d", code);
    EXPECT_EQ(sent().back(), digits) << code << " as word " << std::hex << word;
    // Checks the printer's side too: the digits must be decoded back to the same number, not just
    // look right on the wire.
    EXPECT_EQ(sim::unit_settings(p).break_point, code);
  };
  for (int code : printer_codes) round_trip("PSTATUS", code, GetStatus);
  for (int code : duplex_codes) round_trip("PINFO  UNIT_STATUS", code, GetDunitStatus);
}

// --- cutters and paper path ------------------------------------------------------

TEST_F(Units, FullCutter) {
  // Five fields of three digits and a carriage return make 16 bytes. The first four are cut
  // positions; the last is the value given after the count in the EX form, and 000 in the basic
  // form.
  const std::string basic = header("CNTRL ", "FULL_CUTTER_SET", "00000016");
  // Seven fields of three digits, a carriage return and two zero bytes make 24. The payloads need
  // the s suffix, because a plain literal would end at the first zero byte and lose both.
  const std::string wide = header("CNTRL ", "FULL_CUTTER_SET", "00000024");
  // Limits that hold on both kinds. A cut is either 0, for none, or from 20 to 999, so 19, 1, -5
  // and 1000 are refused. The EX count must be from 1 to 6. Of the values after it, 0, 12 and 22
  // pass while 11, 23 and -1 are refused.
  const std::vector<Case> any_kind = {
      {[] { return SetFullCutterSetUp(0, 0, 20, 999, 150); }, {basic + "000020999150000\r"}, 1},
      {[] { return SetFullCutterSetUp(0, 19, 0, 0, 0); }, {}, 0},
      {[] { return SetFullCutterSetUp(0, 0, 1000, 0, 0); }, {}, 0},
      {[] { return SetFullCutterSetUp(0, 0, 0, -5, 0); }, {}, 0},
      {[] { return SetFullCutterSetUp(0, 0, 0, 0, 1); }, {}, 0},
      {[] { return SetFullCutterSetUp(0, 0, 0, 0, INT_MIN); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 0, 12, 100); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 7, 12, 100, 0, 0, 0, 0, 0, 0); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, -1, 12, 100); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 2, 11, 100, 200); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 2, 23, 100, 200); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 2, -1, 100, 200); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 3, 12, 100, 200, 19); }, {}, 0},
      {[] { return SetFullCutterSetUpEX(0, 1, 12, 1000); }, {}, 0},
  };
  // The same table runs on both models, since the refusals and the basic frame must not depend on
  // how many positions the cutter has. Only the EX frames in the two tables after this differ: the
  // count of 2 with cuts 100 and 200 fills up with two zero fields here and with four on the
  // six-position printer.
  run(19, any_kind);
  run(24, any_kind);
  // Kind 20: four positions.
  run(19, {
              {[] { return SetFullCutterSetUpEX(0, 2, 12, 100, 200); },
               {basic + "100200000000012\r"},
               1},
              {[] { return SetFullCutterSetUpEX(0, 2, 0, 100, 200); },
               {basic + "100200000000000\r"},
               1},
              {[] { return SetFullCutterSetUpEX(0, 4, 22, 20, 0, 999, 30); },
               {basic + "020000999030022\r"},
               1},
              // Only `count` cuts are read; those after it are not sent.
              {[] { return SetFullCutterSetUpEX(0, 1, 12, 20, 999); },
               {basic + "020000000000012\r"},
               1},
              // A fifth and sixth cut a four-position printer cannot make:
              // none is fine, a real one is refused.
              {[] { return SetFullCutterSetUpEX(0, 6, 12, 20, 30, 40, 50, 0, 0); },
               {basic + "020030040050012\r"},
               1},
              {[] { return SetFullCutterSetUpEX(0, 5, 12, 20, 30, 40, 50, 60); }, {}, 0},
              {[] { return SetFullCutterSetUpEX(0, 6, 12, 20, 30, 40, 50, 0, 999); }, {}, 0},
              {[] { return SetFullCutterSetUpEX(0, 6, 12, 20, 30, 40, 50, 0, 7); }, {}, 0},
          });
  // Kind 30: six positions, then two zero bytes.
  run(24,
      {
          {[] { return SetFullCutterSetUpEX(0, 2, 12, 100, 200); },
           {wide + "100200000000000000012\r\0\0"s},
           1},
          {[] { return SetFullCutterSetUpEX(0, 6, 22, 20, 30, 40, 50, 60, 999); },
           {wide + "020030040050060999022\r\0\0"s},
           1},
          // The basic form is four positions on every kind.
          {[] { return SetFullCutterSetUp(0, 20, 30, 40, 50); }, {basic + "020030040050000\r"}, 1},
      });
}

TEST_F(Units, CutModeAndPaperFeed) {
  // Twelve digits in fields of 3, 4 and 5, in a different order from the arguments.
  // SetCutControl(0, 12345, 1, 23) sends 001, 0023, 12345. The limits 99999, 999 and 9999 are the
  // largest values that fit these widths.
  const std::string mode = header("CNTRL ", "CUT_MODE", "00000012");
  // Fields of 3, 3 and 1 digits and a carriage return make the eight bytes: 5, 10, 1 becomes 005,
  // 010, 1. The third argument therefore stops at 9.
  const std::string feed = header("CNTRL ", "PAPER_FEED", "00000008");
  run(19, {
              // Sent as second, third, first.
              {[] { return SetCutControl(0, 12345, 1, 23); }, {mode + "001002312345"}, 1},
              {[] { return SetCutControl(0, 99999, 999, 9999); }, {mode + "999999999999"}, 1},
              {[] { return SetCutControl(0, 0, 0, 0); }, {mode + "000000000000"}, 1},
              {[] { return SetCutControl(-1, 1, 1, 1); }, {}, 0},
              // Wider values would break the declared length: refused.
              {[] { return SetCutControl(0, 100000, 0, 0); }, {}, 0},
              {[] { return SetCutControl(0, 0, 1000, 0); }, {}, 0},
              {[] { return SetCutControl(0, 0, 0, 10000); }, {}, 0},
              {[] { return SetCutControl(0, -1, 0, 0); }, {}, 0},
              {[] { return SetPaperFeed(0, 5, 10, 1); }, {feed + "0050101\r"}, 1},
              {[] { return SetPaperFeed(0, 999, 999, 9); }, {feed + "9999999\r"}, 1},
              {[] { return SetPaperFeed(-1, 5, 10, 1); }, {}, 0},
              {[] { return SetPaperFeed(0, 1000, 0, 0); }, {}, 0},
              {[] { return SetPaperFeed(0, 0, 1000, 0); }, {}, 0},
              {[] { return SetPaperFeed(0, 0, 0, 10); }, {}, 0},
              {[] { return SetPaperFeed(0, 0, 0, -1); }, {}, 0},
          });
}

TEST_F(Units, CutModeReadBack) {
  // Expected values stand in argument order, while the reply holds second, third, first. The
  // fields start at fixed offsets 0, 3 and 7, and skipped white space does not count towards a
  // width. In " 12 34567890" the second value is 12; the third starts at offset 3, skips the blank
  // and takes four digits, 3456; the first starts at offset 7 and gives 67890. The digit 6 is thus
  // read twice.
  struct Read {
    std::string reply;
    int first, second, third;
  } reads[] = {
      {"001002312345", 12345, 1, 23},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
      {"0010023", 0, 1, 23},             // short: the first value's field is empty
      {" 12 34567890", 67890, 12, 3456}, // each field skips white space first
      {"999999999999", 99999, 999, 9999},
      {"00100231234567", 12345, 1, 23}, // characters after the fields are not read
      {"-01+00212345", 12345, 0, 2},    // no minus in an unsigned field
  };
  int p = one_printer(19);
  for (const Read& r : reads) {
    sim::printer(p).replies["PINFO  CUT_MODE"] = sim::reply(r.reply);
    sim::clear_ops();
    // A value no row expects, so a 0 afterwards proves that the call stored it, also for an empty
    // or unreadable reply.
    int first = -7, second = -7, third = -7;
    // The result is 1 for every row: it tells that the exchange worked, not that the reply held
    // numbers. Fields without digits come back as 0.
    EXPECT_EQ(GetCutControlStatus(0, &first, &second, &third), 1) << r.reply;
    EXPECT_EQ(first, r.first) << r.reply;
    EXPECT_EQ(second, r.second) << r.reply;
    EXPECT_EQ(third, r.third) << r.reply;
    EXPECT_EQ(sent(), std::vector<std::string>{header("INFO  ", "CUT_MODE")});
  }
  // Null outputs are refused before any exchange.
  sim::clear_ops();
  // One null among the three is enough to refuse, so each position is tried on its own while the
  // other two stay valid.
  int v = 0;
  EXPECT_EQ(GetCutControlStatus(0, nullptr, &v, &v), 0);
  EXPECT_EQ(GetCutControlStatus(0, &v, nullptr, &v), 0);
  EXPECT_EQ(GetCutControlStatus(0, &v, &v, nullptr), 0);
  EXPECT_TRUE(sim::ops().empty());
  // What the setting sent is what the printer answers.
  sim::printer(p).replies.erase("PINFO  CUT_MODE");
  // With the scripted reply erased the simulated printer answers from its own settings. The values
  // have different digit counts, so fields swapped in either direction would show: the payload is
  // 012, 0345, 54321.
  ASSERT_EQ(SetCutControl(0, 54321, 12, 345), 1);
  int first = 0, second = 0, third = 0;
  ASSERT_EQ(GetCutControlStatus(0, &first, &second, &third), 1);
  EXPECT_EQ(first, 54321);
  EXPECT_EQ(second, 12);
  EXPECT_EQ(third, 345);
}

TEST_F(Units, HalfCutter) {
  // Both values are sent with 12 added, in four digits each: -12 becomes 0000, 0 becomes 0012 and
  // 9987 becomes 9999. That is where the accepted range of -12 to 9987 comes from.
  const std::string pos = header("CNTRL ", "HALFCUT_POS_ADJ", "00000008");
  // The payload is the design character itself, a carriage return and two zero bytes. The
  // character is not checked: '\0' is sent like a letter and still counts as one of the four
  // bytes. The reply is read as a signed number, so "-3" gives -3, and text that does not start as
  // a number gives 0.
  const std::string design = header("INFO  ", "MEDIA_HALFCUT", "00000004");
  const char* key = "PINFO  MEDIA_HALFCUT";
  run(21, {
              {[] { return SetHalfcutPrintPos(0, -12, 9987); }, {pos + "00009999"}, 1},
              {[] { return SetHalfcutPrintPos(0, 0, 100); }, {pos + "00120112"}, 1},
              {[] { return SetHalfcutPrintPos(0, -13, 0); }, {}, 0},
              {[] { return SetHalfcutPrintPos(0, 0, 9988); }, {}, 0},
              {[] { return SetHalfcutPrintPos(0, 9988, 0); }, {}, 0},
              {[] { return SetHalfcutPrintPos(0, 0, -13); }, {}, 0},
              {[] { return SetHalfcutPrintPos(0, INT_MAX, 0); }, {}, 0},
              {[] { return SetHalfcutPrintPos(0, 0, INT_MIN); }, {}, 0},
              {[] { return SetHalfcutPrintPos(-1, 0, 0); }, {}, 0},
              {[] { return GetHalfcutDesignInfo(0, 'A'); }, {design + "A\r\0\0"s}, 12, key, "12"},
              {[] { return GetHalfcutDesignInfo(0, '\0'); }, {design + "\0\r\0\0"s}, -3, key, "-3"},
              {[] { return GetHalfcutDesignInfo(0, 'B'); }, {design + "B\r\0\0"s}, 0, key, "x1"},
              {[] { return GetHalfcutDesignInfo(0, 'B'); }, {design + "B\r\0\0"s}, 0, key, ""},
          });
}

TEST_F(Units, CreaseLineAndSlitter) {
  // These arrays are static so that lambdas without captures can pass them. Together they probe
  // the rule for one line: 0, or from 100 to 2948. 99 and 2949 lie just outside, and the refused
  // 99 comes second in its array, so checking the first element alone would not be enough.
  static const unsigned short two[] = {100, 2948};
  static const unsigned short low[] = {100, 99};
  static const unsigned short high[] = {2949};
  static const unsigned short none[] = {0, 0, 0};
  // One element more than a frame can carry. The count has two digits, so 99 is accepted and 100
  // is refused although the array does hold 100 values.
  static unsigned short many[100];
  for (unsigned short& m : many) m = 1234;
  // The fixed part of the payload is the count in two digits, a constant 2, the next argument in
  // two digits and the one after it in three: 99, 2, 01, 100. Four digits for each line follow, so
  // 99 lines give 8 + 396 = 404 bytes, the length declared below.
  std::string many_payload = "99201100";
  for (int i = 0; i < 99; ++i) many_payload += "1234";
  // Four digits and nothing after them, which limits the value to 9999; 65535 is the largest a
  // 16-bit unsigned argument could bring.
  const std::string slitter = header("CNTRL ", "SLITTER_SHIFT_VL", "00000004");
  // The two digits are followed by a carriage return and one zero byte, and the declared four
  // bytes include both.
  const std::string creaser_mode = header("MNT_WT", "CREASER_MODE_SET", "00000004");
  const std::string slitter_mode = header("MNT_WT", "SLITTER_MODE_SET", "00000004");
  // A count of 0 accepts a null array, because nothing is read from it; a count of 1 does not. The
  // value before the array must be from 10 to 100 and the one before that at most 99, even when no
  // lines are sent. The mode getters pass on whatever number the reply holds: "7" gives 7, and
  // "on" gives 0.
  run(25, {
              {[] { return SetCreaseLine(0, 2, 5, 10, two); },
               {header("CNTRL ", "CREASE_LINE", "00000016") + "0220501001002948"},
               1},
              {[] { return SetCreaseLine(0, 0, 5, 10, nullptr); },
               {header("CNTRL ", "CREASE_LINE", "00000008") + "00205010"},
               1},
              {[] { return SetCreaseLine(0, 3, 99, 100, none); },
               {header("CNTRL ", "CREASE_LINE", "00000020") + "03299100000000000000"},
               1},
              {[] { return SetCreaseLine(0, 99, 1, 100, many); },
               {header("CNTRL ", "CREASE_LINE", "00000404") + many_payload},
               1},
              {[] { return SetCreaseLine(0, 100, 1, 100, many); }, {}, 0},
              {[] { return SetCreaseLine(0, 2, 5, 10, low); }, {}, 0},
              {[] { return SetCreaseLine(0, 1, 5, 10, high); }, {}, 0},
              {[] { return SetCreaseLine(0, 0, 100, 10, two); }, {}, 0},
              {[] { return SetCreaseLine(0, 0, 5, 9, two); }, {}, 0},
              {[] { return SetCreaseLine(0, 0, 5, 101, two); }, {}, 0},
              {[] { return SetCreaseLine(0, 1, 5, 10, nullptr); }, {}, 0},
              {[] { return SetSlitterCtrl(0, 9999); }, {slitter + "9999"}, 1},
              {[] { return SetSlitterCtrl(0, 7); }, {slitter + "0007"}, 1},
              {[] { return SetSlitterCtrl(0, 10000); }, {}, 0},
              {[] { return SetSlitterCtrl(0, 65535); }, {}, 0},
              {[] { return SetCreaserUnitDisable(0, 1); }, {creaser_mode + "01\r\0"s}, 1},
              {[] { return SetCreaserUnitDisable(0, 0); }, {creaser_mode + "00\r\0"s}, 1},
              {[] { return SetCreaserUnitDisable(0, 2); }, {}, 0},
              {[] { return SetCreaserUnitDisable(0, -1); }, {}, 0},
              {[] { return SetSlitterUnitDisable(0, 1); }, {slitter_mode + "01\r\0"s}, 1},
              {[] { return SetSlitterUnitDisable(0, 2); }, {}, 0},
              {[] { return SetSlitterUnitDisable(0, -1); }, {}, 0},
              {[] { return GetCreaserUnitDisable(0); },
               {header("MNT_RD", "CREASER_MODE_SET")},
               1,
               "PMNT_RDCREASER_MODE_SET",
               "1"},
              {[] { return GetCreaserUnitDisable(0); },
               {header("MNT_RD", "CREASER_MODE_SET")},
               0,
               "PMNT_RDCREASER_MODE_SET",
               "on"},
              {[] { return GetSlitterUnitDisable(0); },
               {header("MNT_RD", "SLITTER_MODE_SET")},
               7,
               "PMNT_RDSLITTER_MODE_SET",
               "7"},
          });
}

// --- maintenance settings ----------------------------------------------------------

TEST_F(Units, Settings) {
  // Four digits are sent but only values up to 99 are accepted. The huge unsigned values check
  // that a negative number converted by the caller is refused too, not taken as a small or signed
  // one.
  const std::string standby = header("MNT_WT", "STANDBY_TIME", "00000004");
  // Speeds 1, 2 and 3 are sent as 10, 20 and 30. Any other value is not refused: 4, -1 and 10 all
  // send zeros and return 1.
  const std::string speed = header("CNTRL ", "PRINTSPEED", "00000008");
  // The value takes the first two digits and ten zeros fill the rest, so 7 is sent as 07 followed
  // by 0000000000.
  const std::string decurl = header("CNTRL ", "DECURL", "00000012");
  // Two fields of four digits, each limited to 9999 on its own. The restart frame at the end of
  // this table has no payload, so its length field stays blank.
  const std::string panorama = header("CNTRL ", "CONT_PANORAMA", "00000008");
  run(25, {
              {[] { return SetStandbyTime(0, 99); }, {standby + "0099"}, 1},
              {[] { return SetStandbyTime(0, 0); }, {standby + "0000"}, 1},
              {[] { return SetStandbyTime(0, 100); }, {}, 0},
              {[] { return SetStandbyTime(0, static_cast<unsigned>(-1)); }, {}, 0},
              {[] { return SetStandbyTime(0, 0x80000000u); }, {}, 0},
              {[] { return SetPrintSpeed(0, 1); }, {speed + "00000010"}, 1},
              {[] { return SetPrintSpeed(0, 2); }, {speed + "00000020"}, 1},
              {[] { return SetPrintSpeed(0, 3); }, {speed + "00000030"}, 1},
              {[] { return SetPrintSpeed(0, 0); }, {speed + "00000000"}, 1},
              {[] { return SetPrintSpeed(0, 4); }, {speed + "00000000"}, 1},
              {[] { return SetPrintSpeed(0, -1); }, {speed + "00000000"}, 1},
              {[] { return SetPrintSpeed(0, 10); }, {speed + "00000000"}, 1},
              {[] { return SetDecurlCtrl(0, 7); }, {decurl + "070000000000"}, 1},
              {[] { return SetDecurlCtrl(0, 99); }, {decurl + "990000000000"}, 1},
              {[] { return SetDecurlCtrl(0, 100); }, {}, 0},
              {[] { return SetContPanorama(0, 1, 9999); }, {panorama + "00019999"}, 1},
              {[] { return SetContPanorama(0, 9999, 0); }, {panorama + "99990000"}, 1},
              {[] { return SetContPanorama(0, 1, 10000); }, {}, 0},
              {[] { return SetContPanorama(0, 10000, 1); }, {}, 0},
              {[] { return SetContPanorama(0, static_cast<unsigned>(-1), 1); }, {}, 0},
              {[] { return SetContPanorama(-1, 1, 1); }, {}, 0},
              {[] { return SetPrinterRestart(0); }, {header("CNTRL ", "RESTART")}, 1},
          });
}

TEST_F(Units, TwoStateSettings) {
  // These setters share one signature and one payload form, so a single set of cases covers them
  // and a new one needs just a row here.
  struct Mode {
    int (*set)(int, int);
    std::string head;
  } modes[] = {
      {SetEndKeepMode, header("MNT_WT", "END_KEEP_MODE", "00000004")},
      {SetUSBSerialEnable, header("MNT_WT", "USB_ISERI_SET", "00000004")},
      {SetPreventBandUnevenness, header("CNTRL ", "ANTI_UNEVENNESS", "00000004")},
      {SetRibbonChangeAfterMode, header("MNT_WT", "RIBBON_CHG_MODE", "00000004")},
      {SetCreaserUnitDisable, header("MNT_WT", "CREASER_MODE_SET", "00000004")},
      {SetSlitterUnitDisable, header("MNT_WT", "SLITTER_MODE_SET", "00000004")},
  };
  for (const Mode& m : modes) {
    // Skips the escape and the P, so the failure message starts with the readable class and name.
    SCOPED_TRACE(m.head.substr(2));
    // The lambdas below take this copy of the function pointer by value and so do not depend on
    // the loop's reference.
    auto set = m.set;
    // Exactly 0 and 1 are accepted. Other integers are refused, not treated as true, which is why
    // 2, -1 and INT_MIN are all tried.
    run(25, {
                {[set] { return set(0, 1); }, {m.head + "01\r\0"s}, 1},
                {[set] { return set(0, 0); }, {m.head + "00\r\0"s}, 1},
                {[set] { return set(0, 2); }, {}, 0},
                {[set] { return set(0, -1); }, {}, 0},
                {[set] { return set(0, INT_MIN); }, {}, 0},
            });
  }
}

TEST_F(Units, Clock) {
  // This setter writes its head in three parts, so header() cannot describe it: escape, P and
  // class, then the padded name, then the length. The length is 14 characters, a carriage return
  // and a zero byte.
  const std::vector<std::string> pieces = {"\x1bPCNTRL ", "SET_SYS_TIME    ", "00000016"};
  // Puts the payload after the three head pieces as a fourth write; the copy leaves the shared
  // pieces as they were.
  auto with = [&](std::string clock) {
    std::vector<std::string> v = pieces;
    v.push_back(clock);
    return v;
  };
  // At least 14 characters are needed, so 13 are refused. Their content is not checked: from
  // "2024/01/02 03:04:05" the cut leaves "2024/01/02 03:", which is sent with its slashes and
  // blank.
  run(27, {
              {[] { return SetSysTime(0, "20240102030405"); }, with("20240102030405\r\0"s), 1},
              // Only the first 14 characters go out, as they are.
              {[] { return SetSysTime(0, "2024/01/02 03:04:05"); }, with("2024/01/02 03:\r\0"s), 1},
              {[] { return SetSysTime(0, "2024010203040"); }, {}, 0},
              {[] { return SetSysTime(0, ""); }, {}, 0},
              {[] { return SetSysTime(0, nullptr); }, {}, 0},
              {[] { return SetSysTime(-1, "20240102030405"); }, {}, 0},
          });
  // Together the four pieces are the one frame a printer reads.
  sim::reset();
  int p = one_printer(27);
  // The trailing xyz lies beyond the fourteenth character and must not reach the printer's clock.
  ASSERT_EQ(SetSysTime(0, "20991231235959xyz"), 1);
  EXPECT_EQ(sim::unit_settings(p).clock, "20991231235959");
  // A head torn apart by the separate writes could be counted as a refused frame, so the count has
  // to stay 0 as well.
  EXPECT_EQ(sim::unit_settings(p).frames_refused, 0);
}

TEST_F(Units, NumberReads) {
  // Builds a whole Case for a getter that takes just the printer index. The expected frame comes
  // from cls and name, while the reply's key is passed separately and has to agree with them.
  auto read = [](int (*get)(int), const char* cls, const char* name, const char* key,
                 std::string reply, int result) {
    return Case{[get] { return get(0); }, {header(cls, name)}, result, key, reply};
  };
  // The sign bit alone. It is also what GetExtensionStatus returns on a failure, yet here it comes
  // from a good reply: 2147483648 is read as an unsigned number and handed back in an int.
  const int failed_word = static_cast<int>(0x80000000u);
  // The two media counters need their prefix: "RQTY123" gives 123 and "MOFS-5" gives -5, but a
  // bare "123" or "5" gives 0. GetExtensionStatus reads unsigned: a number too large for 32 bits
  // comes back with all bits set, as -1, and a minus sign stops the reading at 0.
  run(25,
      {
          read(GetStandbyTime, "MNT_RD", "STANDBY_TIME", "PMNT_RDSTANDBY_TIME", "15", 15),
          read(GetStandbyTime, "MNT_RD", "STANDBY_TIME", "PMNT_RDSTANDBY_TIME", "", 0),
          read(GetEndKeepMode, "MNT_RD", "END_KEEP_MODE", "PMNT_RDEND_KEEP_MODE", "1", 1),
          read(GetUSBSerialEnable, "MNT_RD", "USB_ISERI_SET", "PMNT_RDUSB_ISERI_SET", " 0", 0),
          read(GetRibbonChangeAfterMode, "MNT_RD", "RIBBON_CHG_MODE", "PMNT_RDRIBBON_CHG_MODE", "1",
               1),
          read(GetMediaCounterH, "INFO  ", "RQTY", "PINFO  RQTY", "RQTY123", 123),
          read(GetMediaCounterH, "INFO  ", "RQTY", "PINFO  RQTY", "123", 0),
          read(GetMediaCountOffset, "INFO  ", "MEDIA_OFFSET", "PINFO  MEDIA_OFFSET", "MOFS-5", -5),
          read(GetMediaCountOffset, "INFO  ", "MEDIA_OFFSET", "PINFO  MEDIA_OFFSET", "5", 0),
          read(GetExtensionStatus, "INFO  ", "EXTENSION_STATUS", "PINFO  EXTENSION_STATUS", "12",
               12),
          read(GetExtensionStatus, "INFO  ", "EXTENSION_STATUS", "PINFO  EXTENSION_STATUS",
               "2147483648", failed_word),
          read(GetExtensionStatus, "INFO  ", "EXTENSION_STATUS", "PINFO  EXTENSION_STATUS",
               "99999999999", -1),
          read(GetExtensionStatus, "INFO  ", "EXTENSION_STATUS", "PINFO  EXTENSION_STATUS", "-1",
               0),
          read(GetExtensionStatus, "INFO  ", "EXTENSION_STATUS", "PINFO  EXTENSION_STATUS", "", 0),
      });
}

TEST_F(Units, PanoramaTable) {
  // The reply is read as a number and looked up: 1 and 11 give 1; 20, 21, 120 and 121 give 0x20;
  // 100, 101 and 111 give 0x100. Neighbours such as 10 and 110 are not listed and give -1. Blanks,
  // a plus sign and leading zeros do not matter. 4294967297 cut to 32 bits would be 1 and pass as
  // a listed code, so its -1 shows that oversized numbers are caught before the lookup.
  struct Code {
    std::string reply;
    int result;
  } codes[] = {
      {"0", 0},           {"1", 1},        {"11", 1},      {"20", 0x20},    {"21", 0x20},
      {"120", 0x20},      {"121", 0x20},   {"100", 0x100}, {"101", 0x100},  {"111", 0x100},
      {"10000", 0x10000}, {"2", -1},       {"", -1},       {"x1", -1},      {"10", -1},
      {"110", -1},        {"-1", -1},      {"+11", 1},     {" 121 ", 0x20}, {"4294967296", -1},
      {"4294967297", -1}, {"00021", 0x20},
  };
  int p = one_printer(24);
  for (const Code& c : codes) {
    sim::printer(p).replies["PINFO  PANORAMA_PRINT"] = sim::reply(c.reply);
    // The log holds the previous row's query, and the check below expects exactly one write.
    sim::clear_ops();
    EXPECT_EQ(GetPanoramaPrintable(0), c.result) << c.reply;
    EXPECT_EQ(sent(), std::vector<std::string>{header("INFO  ", "PANORAMA_PRINT")});
  }
}

TEST_F(Units, ClippedTexts) {
  // The two getters cut at different lengths, 10 and 8 characters, and return the number of
  // characters kept: 15 characters give 10 from one and 8 from the other. An empty reply returns 0
  // and stores "", unlike GetCutPaper, which returns -1 for it. A null buffer returns -1 without a
  // query.
  const char* ext = "PINFO  MEDIA_EXT_CODE";
  const char* media = "PMNT_RDSUPPORTED_MEDIA";
  const std::vector<std::string> ext_frame = {header("INFO  ", "MEDIA_EXT_CODE")};
  const std::vector<std::string> media_frame = {header("MNT_RD", "SUPPORTED_MEDIA")};
  run(19, {
              {[] { return GetMediaExtensionCode(0, text); }, ext_frame, 10, ext, "ABCDEFGHIJKLMNO",
               "ABCDEFGHIJ"},
              {[] { return GetMediaExtensionCode(0, text); }, ext_frame, 2, ext, "AB", "AB"},
              {[] { return GetMediaExtensionCode(0, text); }, ext_frame, 0, ext, "", ""},
              {[] { return GetMediaExtensionCode(0, nullptr); }, {}, -1},
              {[] { return GetSupportedMediaInfo(0, text); }, media_frame, 8, media,
               "ABCDEFGHIJKLMNO", "ABCDEFGH"},
              {[] { return GetSupportedMediaInfo(0, text); }, media_frame, 8, media, "ABCDEFGH",
               "ABCDEFGH"},
              {[] { return GetSupportedMediaInfo(0, text); }, media_frame, 0, media, "", ""},
              {[] { return GetSupportedMediaInfo(0, nullptr); }, {}, -1},
          });
}

// --- every export ---------------------------------------------------------------

// The trace text comes first, also when the arguments are refused and
// nothing is sent.
TEST_F(Units, TraceTextsComeBeforeTheChecks) {
  // Texts are compared exactly as they are emitted, and some differ from the export's name, such
  // as "SetStnadbyTime" or "SetFullCutterSetup". A change to either side has to be made to the
  // other. Arguments are mostly chosen to be refused; getters without a checked argument run
  // normally.
  struct Traced {
    const char* trace; // null: none
    std::function<int()> call;
    bool refused;
  } traced[] = {
      {nullptr, [] { return SetDuplexBreakPoint(0, 1); }, false},
      {"SetCutPaper", [] { return SetCutPaper(0, 1); }, false},
      {"GetCutPaper", [] { return GetCutPaper(0, nullptr); }, true},
      {"GetVersionDuplex", [] { return GetVersionDuplex(0, nullptr); }, true},
      {"SetFullCutterSetup", [] { return SetFullCutterSetUp(0, 1, 0, 0, 0); }, true},
      {"SetFullCutterSetupEX", [] { return SetFullCutterSetUpEX(0, 0, 0, 0); }, true},
      {"SetFullCutterSetupEX", [] { return SetFullCutterSetUpEX(0, 1, 11, 0); }, true},
      {"SetCutControl", [] { return SetCutControl(-1, 0, 0, 0); }, true},
      {"SetPaperFeed", [] { return SetPaperFeed(-1, 0, 0, 0); }, true},
      {"GetCutControlStatus", [] { return GetCutControlStatus(0, nullptr, nullptr, nullptr); },
       true},
      {"GetHalfcutDesignInfo", [] { return GetHalfcutDesignInfo(0, 'A'); }, false},
      {"SetHalfcutPrintPos", [] { return SetHalfcutPrintPos(0, -13, 0); }, true},
      {"SetCreaseLine", [] { return SetCreaseLine(0, 100, 0, 10, nullptr); }, true},
      {"SetSlitterCtrl", [] { return SetSlitterCtrl(0, 10000); }, true},
      {"SetCreaserUnitDisable", [] { return SetCreaserUnitDisable(0, 2); }, true},
      {"GetCreaserUnitDisable", [] { return GetCreaserUnitDisable(0); }, false},
      {"SetSlitterUnitDisable", [] { return SetSlitterUnitDisable(0, 2); }, true},
      {"GetSlitterUnitDisable", [] { return GetSlitterUnitDisable(0); }, false},
      {"SetStnadbyTime", [] { return SetStandbyTime(0, 100); }, true},
      {"GetStnadbyTime", [] { return GetStandbyTime(0); }, false},
      {"SetEndKeepMode", [] { return SetEndKeepMode(0, 2); }, true},
      {"GetEndKeepMode", [] { return GetEndKeepMode(0); }, false},
      {"SetUSBSerialEnable", [] { return SetUSBSerialEnable(0, 2); }, true},
      {"GetUSBSerialEnable", [] { return GetUSBSerialEnable(0); }, false},
      {"SetContPanorama", [] { return SetContPanorama(0, 10000, 0); }, true},
      {"SetPrintSpeed", [] { return SetPrintSpeed(0, 9); }, false},
      {"SetDecurlCtrl", [] { return SetDecurlCtrl(0, 100); }, true},
      {"SetPreventBandUnevenness", [] { return SetPreventBandUnevenness(0, 2); }, true},
      {"SetRibbonChangeAfterMode", [] { return SetRibbonChangeAfterMode(0, 2); }, true},
      {"GetRibbonChangeAfterMode", [] { return GetRibbonChangeAfterMode(0); }, false},
      {"SetSysTime", [] { return SetSysTime(0, "short"); }, true},
      {"SetPrinterRestart", [] { return SetPrinterRestart(0); }, false},
      {"GetMediaCounterH", [] { return GetMediaCounterH(0); }, false},
      {"GetMediaCountOffset", [] { return GetMediaCountOffset(0); }, false},
      {"GetExtensionStatus", [] { return GetExtensionStatus(0); }, false},
      {"GetPanoramaPrintable", [] { return GetPanoramaPrintable(0); }, false},
      {"GetMediaExtensionCode", [] { return GetMediaExtensionCode(0, nullptr); }, true},
      {"GetSupportedMediaInfo", [] { return GetSupportedMediaInfo(0, nullptr); }, true},
  };
  sim::trace_listener(true);
  one_printer(25);
  for (const Traced& t : traced) {
    SCOPED_TRACE(t.trace ? t.trace : "no trace");
    // Both logs are emptied for each row, so that traces[0] is this call's first text and not one
    // left by start-up or the previous row.
    sim::clear_traces();
    sim::clear_ops();
    int result = t.call();
    const std::vector<std::string>& traces = sim::traces();
    if (t.trace) {
      // Stops the test before traces[0] would be read from an empty list.
      ASSERT_FALSE(traces.empty());
      EXPECT_EQ(traces[0], t.trace);
    } else {
      ASSERT_FALSE(traces.empty());
      // An export without a text of its own shows the transport's trace first. rfind from position
      // 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(traces[0].rfind("WRITE(", 0), 0u) << traces[0];
    }
    if (t.refused) {
      EXPECT_TRUE(sim::ops().empty());
      // The export's own text and nothing more: even an attempted write would have added a second
      // trace.
      EXPECT_EQ(traces.size(), 1u);
      // Exports differ in what they return on a refusal, 0 or -1, so this accepts both and leaves
      // the exact values to the tables above.
      EXPECT_LE(result, 0);
    }
  }
}

// Through every device fault: the failure value, the port lost on a
// time-out, the outputs and the caller's buffer untouched.
TEST_F(Units, FaultSweep) {
  // One row for each way of sending or reading that differs: the clock's four writes, the wide
  // cutter frame, a payload of variable length, a setter with two writes, and getters with
  // different failure values.
  struct Swept {
    int model;
    std::function<int()> call;
    int failure;
  } swept[] = {
      {27, [] { return SetSysTime(0, "20240102030405"); }, 0},
      {24, [] { return SetFullCutterSetUpEX(0, 6, 12, 20, 30, 40, 50, 60, 70); }, 0},
      {25,
       [] {
         // The temporary vector lives until the end of the full expression, so its pointer stays
         // valid for the whole call.
         return SetCreaseLine(0, 2, 5, 10, std::vector<unsigned short>{100, 200}.data());
       },
       0},
      {17, [] { return SetDuplexBreakPoint(0, 0x00200011); }, 0},
      {25, [] { return GetExtensionStatus(0); }, static_cast<int>(0x80000000u)},
      {24, [] { return GetPanoramaPrintable(0); }, -1},
      {21, [] { return GetHalfcutDesignInfo(0, 'A'); }, -1},
  };
  for (const Swept& s : swept) {
    // Takes a preparation, the call and a check. The preparation builds the printer anew, because
    // a fault may have cost the previous run its port, and sets the USB time-out to 10.
    fault_sweep(
        [&] {
          sim::reset();
          sim::add_printer(s.model);
          start();
          SetUSBTimeout(0, 10);
        },
        s.call,
        [&](const SweepRun& run) {
          int at = faulted_op(run.nth);
          // An index below 0 would mean that no fault was hit, and the checks below would then
          // prove nothing.
          ASSERT_GE(at, 0);
          // After the failing operation the call must give up: no retry, and no further piece of
          // the frame.
          EXPECT_EQ(transfers_after(at), 0);
          EXPECT_EQ(run.result, s.failure);
        });
  }
  // Outputs and the caller's buffer stay untouched on every failure.
  int outputs[3] = {-7, -7, -7};
  // Sets the marks again for each run, in the outputs and in the buffer, so that a value stored by
  // one run cannot be taken for the result of the next.
  auto fresh = [&] {
    for (int& o : outputs) o = -7;
    sim::reset();
    sim::add_printer(19);
    start();
    SetUSBTimeout(0, 10);
    std::memset(text, 'X', sizeof text);
  };
  fault_sweep(
      fresh, [&] { return GetCutControlStatus(0, &outputs[0], &outputs[1], &outputs[2]); },
      [&](const SweepRun& run) {
        // Here 0 is the failure value, and the outputs keep -7. That differs from an empty but
        // successful reply, which returns 1 and stores zeros.
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(outputs[0], -7);
        EXPECT_EQ(outputs[1], -7);
        EXPECT_EQ(outputs[2], -7);
      });
  fault_sweep(
      fresh, [] { return GetMediaExtensionCode(0, text); },
      [](const SweepRun& run) {
        EXPECT_EQ(run.result, -1);
        // The first byte is enough: a copied reply or a lone terminator would both replace it.
        EXPECT_EQ(text[0], 'X');
      });
}

// The simulated printer keeps what it was sent and answers it back.
TEST_F(Units, SimulatedPrinterKeepsTheSettings) {
  int p = one_printer(25);
  // A reference, so each check below sees the settings as they stand after the latest call. It
  // stays usable because this test does not reset the simulation.
  const sim::UnitSettings& u = sim::unit_settings(p);
  EXPECT_EQ(SetStandbyTime(0, 42), 1);
  EXPECT_EQ(GetStandbyTime(0), 42);
  EXPECT_EQ(SetEndKeepMode(0, 1), 1);
  EXPECT_EQ(GetEndKeepMode(0), 1);
  EXPECT_EQ(SetUSBSerialEnable(0, 0), 1);
  EXPECT_EQ(GetUSBSerialEnable(0), 0);
  EXPECT_EQ(SetRibbonChangeAfterMode(0, 1), 1);
  EXPECT_EQ(GetRibbonChangeAfterMode(0), 1);
  EXPECT_EQ(SetCreaserUnitDisable(0, 1), 1);
  EXPECT_EQ(GetCreaserUnitDisable(0), 1);
  EXPECT_EQ(SetSlitterUnitDisable(0, 1), 1);
  EXPECT_EQ(GetSlitterUnitDisable(0), 1);
  EXPECT_EQ(SetCutPaper(0, 1234), 1);
  // The stored answer is four characters of prefix and the eight digits that were sent, 12 in all,
  // and the result is one less.
  EXPECT_EQ(GetCutPaper(0, text), 11);
  EXPECT_STREQ(text, "00001234");
  EXPECT_EQ(SetPreventBandUnevenness(0, 1), 1);
  EXPECT_EQ(u.band_unevenness, 1);
  EXPECT_EQ(SetPrintSpeed(0, 3), 1);
  // The printer keeps the number from the frame, 30, not the argument 3.
  EXPECT_EQ(u.print_speed, 30);
  EXPECT_EQ(SetDecurlCtrl(0, 55), 1);
  EXPECT_EQ(u.decurl, 55);
  EXPECT_EQ(SetContPanorama(0, 12, 3400), 1);
  EXPECT_EQ(u.panorama[0], 12);
  EXPECT_EQ(u.panorama[1], 3400);
  EXPECT_EQ(SetPaperFeed(0, 5, 10, 1), 1);
  EXPECT_EQ(u.paper_feed[0], 5);
  EXPECT_EQ(u.paper_feed[2], 1);
  EXPECT_EQ(SetHalfcutPrintPos(0, -12, 500), 1);
  // The printer takes the added 12 off again, so the values match the arguments and not the digits
  // on the wire.
  EXPECT_EQ(u.halfcut[0], -12);
  EXPECT_EQ(u.halfcut[1], 500);
  const unsigned short creases[] = {100, 2948, 0};
  EXPECT_EQ(SetCreaseLine(0, 3, 7, 55, creases), 1);
  // A line of 0 is kept as an entry of its own and not dropped, so the list has as many entries as
  // the count said.
  EXPECT_EQ(u.creases, (std::vector<int>{100, 2948, 0}));
  EXPECT_EQ(u.crease_third, 55);
  EXPECT_EQ(SetSlitterCtrl(0, 321), 1);
  EXPECT_EQ(u.slitter_shift, 321);
  EXPECT_EQ(SetFullCutterSetUp(0, 20, 0, 999, 0), 1);
  // The basic form's four positions are all kept, zeros included; its fifth field, always 000
  // there, is not part of the list.
  EXPECT_EQ(u.cuts, (std::vector<int>{20, 0, 999, 0}));
  EXPECT_EQ(SetPrinterRestart(0), 1);
  EXPECT_EQ(u.restarts, 1);
  // Written through a fresh call because u is const. No export in this test sets a design, so the
  // table is filled by hand; 'R' has no entry and answers 0.
  sim::unit_settings(p).halfcut_designs['Q'] = 77;
  EXPECT_EQ(GetHalfcutDesignInfo(0, 'Q'), 77);
  EXPECT_EQ(GetHalfcutDesignInfo(0, 'R'), 0);
  // "DUNIT 02.10" has 11 characters, and the result is again the length less one.
  EXPECT_EQ(GetVersionDuplex(0, text), 10);
  EXPECT_STREQ(text, "DUNIT 02.10");
  EXPECT_EQ(GetMediaCounterH(0), 400);
  EXPECT_EQ(GetPanoramaPrintable(0), 1);
  // Shows that every frame so far was understood, and gives the starting point for the single
  // refusal below.
  EXPECT_EQ(u.frames_refused, 0);
  // A frame whose payload the printer cannot read changes nothing.
  const std::string bad = header("MNT_WT", "STANDBY_TIME", "00000004") + "00x1";
  // Sends head and payload as one raw buffer. The result is 1 because the bytes were delivered;
  // that the printer refused them shows only in its own count.
  EXPECT_EQ(SetCommand(0, bad.data(), static_cast<int>(bad.size())), 1);
  EXPECT_EQ(u.frames_refused, 1);
  EXPECT_EQ(GetStandbyTime(0), 42);
}

// The filter lets each family through from the firmware its models need,
// and refuses it one version earlier without traffic.
TEST_F(Units, FilterThresholds) {
  // Each row pairs the first firmware that passes with the one just below it, also across a change
  // of the major number: "KC30003.00" passes and "KC30002.99" does not. The last member is the
  // result expected on a refusal, so it is used only with the older firmware.
  struct Allowed {
    int model;
    const char* firmware;
    const char* older; // null: every version goes through
    std::function<int()> call;
    int refused;
  } allowed[] = {
      {18, "KA20DBL01.30", nullptr, [] { return SetDuplexBreakPoint(0, 0); }, 0},
      {25, "KD500PL00.52", "KD500PL00.51", [] { return GetCutPaper(0, text); }, -1},
      {4, "KA10 01.60", "KA10 01.59", [] { return SetFullCutterSetUp(0, 0, 0, 0, 0); }, 0},
      {22, "KC30001.20", "KC30001.19", [] { return SetFullCutterSetUpEX(0, 1, 0, 0); }, 0},
      {22, "KC30001.33", "KC30001.32", [] { return SetCutControl(0, 0, 0, 0); }, 0},
      {21, "KC30001.54HC", "KC30001.53HC", [] { return SetHalfcutPrintPos(0, 0, 0); }, 0},
      {25, "KD500PL00.52", "KD500PL00.51", [] { return SetSlitterCtrl(0, 0); }, 0},
      {25, "KD500PL00.92", "KD500PL00.91", [] { return SetSlitterUnitDisable(0, 0); }, 0},
      {14, "KB-TM102.00", "KB-TM101.99", [] { return SetUSBSerialEnable(0, 0); }, 0},
      {24, "KD50000.50", "KD50000.49", [] { return SetContPanorama(0, 0, 0); }, 0},
      {27, "KE21001.30", nullptr, [] { return SetSysTime(0, "20240102030405"); }, 0},
      {25, "KD500PL01.05", "KD500PL01.04", [] { return SetPreventBandUnevenness(0, 0); }, 0},
      {25, "KD500PL01.20", "KD500PL01.19", [] { return SetPrinterRestart(0); }, 0},
      {25, "KD500PL01.20", "KD500PL01.19", [] { return GetExtensionStatus(0); },
       static_cast<int>(0x80000000u)},
      {17, "KA20DBL01.40", "KA20DBL01.39", [] { return GetExtensionStatus(0); },
       static_cast<int>(0x80000000u)},
      {19, "KC30001.20", "KC30001.19", [] { return GetPanoramaPrintable(0); }, -1},
      {22, "KC30003.00", "KC30002.99", [] { return GetSupportedMediaInfo(0, text); }, -1},
  };
  for (const Allowed& a : allowed) {
    for (const char* firmware : {a.firmware, a.older}) {
      // Rows without a refused version run once.
      if (!firmware) continue;
      SCOPED_TRACE(firmware);
      sim::reset();
      sim::add_printer(a.model, firmware);
      start();
      // The filter is switched on after start() and off again at the end of the pass, so it covers
      // just the call under test and cannot reach a later case.
      SetPrinterFilter(1);
      int result = a.call();
      // Comparing pointers is enough, since firmware is a copy of one of the row's two pointers.
      if (firmware == a.older) {
        EXPECT_EQ(result, a.refused);
        EXPECT_TRUE(sim::ops().empty());
      } else {
        // For the passing version only traffic is required. The result is left open, because it
        // depends on what the simulated model answers and not on the filter.
        EXPECT_FALSE(sim::writes().empty());
      }
      SetPrinterFilter(0);
    }
  }
}

} // namespace
} // namespace vesk::test
