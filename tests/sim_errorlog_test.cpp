// The printer's side of the error logs, checked through the platform table
// and against the record layout read again here, byte by byte.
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

// Builds a 32-byte header, with the payload after it. ESC and the key are padded with blanks to 24
// bytes, then comes the payload length as eight decimal digits. PINFO  ERR_LOG_C with 00000001
// gives 17 bytes, 7 blanks, 00000008 and the payload, 40 bytes in all. A key longer than 23
// characters would be cut by the resize.
std::string frame(const std::string& key, const std::string& payload = "") {
  std::string h(1, '\x1b');
  h += key;
  h.resize(24, ' ');
  // Without a payload the length field is eight blanks, not eight zeros.
  if (payload.empty()) return h + "        ";
  char digits[24];
  std::snprintf(digits, sizeof digits, "%08zu", payload.size());
  return h + digits + payload;
}

// A byte string literal, embedded zeros included.
template <size_t N> std::string B(const char (&s)[N]) {
  // The explicit length keeps zeros that the plain const char* constructor would stop at. N - 1
  // drops the literal's own terminator, so a wanted final zero has to be written out: B("xy\0") is
  // three bytes.
  return std::string(s, N - 1);
}

// Eight digits with leading zeros, the form in which a record number travels as payload: 5 becomes
// 00000005, and 99999999 is the largest number that still fits.
std::string number(int n) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%08d", n);
  return digits;
}

// The expected shape of an answer, eight length digits and then the bytes. An empty payload gives
// just 00000000, the same answer the tests expect for a record that does not exist.
std::string wire(const std::string& payload) {
  char length[24];
  std::snprintf(length, sizeof length, "%08zu", payload.size());
  return length + payload;
}

// Scope guard for the lock. The member initialiser runs before the constructor body, so the handle
// exists when it is waited for, and the destructor releases it on every way out of the scope.
struct Held {
  LockHandle* lock = os().create_lock("sim-errorlog-test");
  Held() { os().wait_lock(lock); }
  ~Held() { os().release_lock(lock); }
};

// Writes one frame and takes everything the printer answers to it; empty
// when it stays silent.
std::string ask(int index, const std::string& bytes) {
  // Declared first so that it is destroyed last: the lock covers the open, the write, the read and
  // the close.
  Held held;
  Device* d = os().open_device(printer(index).path.c_str(), true);
  EXPECT_NE(d, nullptr);
  uint32_t moved = 0;
  EXPECT_EQ(os().write_device(d, bytes.data(), static_cast<uint32_t>(bytes.size()), 500, &moved),
            kIoDone);
  // One read must take the whole answer. The longest one expected in these tests is the duplex log
  // of 65536 bytes plus its 8 length digits, 65544 in all.
  std::string answer(80000, '\0');
  // A read that does not finish means no answer. The count is then set to 0, because it may still
  // hold the number of bytes written, and the resize below would turn that into a false answer of
  // zero bytes.
  if (os().read_device(d, answer.data(), static_cast<uint32_t>(answer.size()), 500, &moved) !=
      kIoDone)
    moved = 0;
  answer.resize(moved);
  os().close_device(d);
  return answer;
}

// Takes the digits as text rather than a number so that a test can also send a malformed one such
// as 0000000x.
std::string record_query(int index, const std::string& digits) {
  return ask(index, frame("PINFO  ERR_LOG_C", digits));
}

// Plain char may be signed. Without the cast a byte 0xFF could become -1 and spoil the sums and
// shifts built on this.
uint8_t at(const std::string& r, size_t i) {
  return static_cast<uint8_t>(r[i]);
}
uint32_t be16(const std::string& r, size_t i) {
  return at(r, i) << 8 | at(r, i + 1);
}
// The high half comes first, so the bytes 0A 0B 0C 0D read as 0x0A0B0C0D. The halves are already
// uint32_t, which keeps the shift by 16 free of signed overflow.
uint32_t be32(const std::string& r, size_t i) {
  return be16(r, i) << 16 | be16(r, i + 2);
}

// The record's own checksum rule: bytes 0 to 509 as unsigned bytes, summed
// modulo 65536, equal to the big-endian word at 510.
bool checksum_matches(const std::string& r) {
  // Checked first because the reads below go up to byte 511; an empty or short answer counts as a
  // mismatch.
  if (r.size() != 512) return false;
  unsigned sum = 0;
  for (size_t i = 0; i < 510; ++i) sum += at(r, i);
  // 510 bytes add up to 130050 at most, so the sum passes 65536 no more than once.
  return sum % 65536 == be16(r, 510);
}

// 512 zero bytes with the given bytes set.
std::string zeros_with(std::vector<std::pair<size_t, uint8_t>> bytes) {
  // The checksum is not worked out here. A caller that expects one lists its bytes like the
  // others, and each offset must be below 512.
  std::string r(512, '\0');
  for (auto [i, v] : bytes) r[i] = static_cast<char>(v);
  return r;
}

// Mark and version are the fields cleared by hand because their defaults are not zero. A record
// built from this is 512 zero bytes, so a case sees nothing but the fields it sets itself.
LogSummaryFields zero_summary() {
  LogSummaryFields s;
  s.mark = 0;
  s.version = 0;
  return s;
}

// The same for entries, whose defaults are mark Z and version 3. The record number is not a field
// here; it is passed to build_entry.
LogEntryFields zero_entry() {
  LogEntryFields e;
  e.mark = 0;
  e.version = 0;
  return e;
}

// The suites below are aliases of this one class, so each group of tests reports under its own
// name while sharing the set-up. The world is reset on both sides of a test, and the violations
// are read before the second reset.
class SimErrorLogTest : public testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    // front() is evaluated only when the check fails, that is when the list has an element,
    // because gtest builds the message on failure alone.
    EXPECT_TRUE(violations().empty()) << violations().front();
    reset();
  }
};

// --- records -------------------------------------------------------------------

using SimErrorLogRecords = SimErrorLogTest;

// The expected bytes are written by hand, independent of the builder. With Z as 90, the summary's
// checksum is 90 + 2 + 5 = 97 and the entry's is 92. Both fit in byte 511, and the count of 5 ends
// up in byte 503, the low byte of the word at 500.
TEST_F(SimErrorLogRecords, BareRecordsByteForByte) {
  LogSummaryFields summary3 = zero_summary();
  summary3.mark = 'Z';
  summary3.version = 2;
  summary3.entry_count = 5;
  LogEntryFields entry3 = zero_entry();
  entry3.mark = 'Z';
  entry3.version = 2;
  const struct {
    const char* name;
    std::string built;
    std::string expected;
  } cases[] = {
      {"format 4 summary of zeros", build_summary(zero_summary(), 4), std::string(512, '\0')},
      {"format 4 entry of zeros", build_entry(zero_entry(), 4, 0), std::string(512, '\0')},
      {"format 3 summary, Z 2, five entries", build_summary(summary3, 3),
       zeros_with({{2, 'Z'}, {3, 2}, {503, 5}, {511, 'Z' + 2 + 5}})},
      {"format 3 entry, Z 2", build_entry(entry3, 3, 0),
       zeros_with({{2, 'Z'}, {3, 2}, {511, 'Z' + 2}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.expected);
  }
}

// Empty braces take the structs' own defaults. Later tests rely on these when they pass {} or
// LogEntryFields{} and expect a well-formed record.
TEST_F(SimErrorLogRecords, DefaultsAreCurrentRecordsWithEveryFieldPresent) {
  const struct {
    const char* name;
    std::string built;
    uint8_t version;
  } cases[] = {
      // Summary version 6 carries W496/W498; entry version 3 carries E158 to E344.
      {"summary, format 3", build_summary({}, 3), 6},
      {"summary, format 4", build_summary({}, 4), 6},
      {"entry, format 3", build_entry({}, 3, 1), 3},
      {"entry, format 4", build_entry({}, 4, 1), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.built.size(), 512u);
    EXPECT_EQ(at(c.built, 2), 'Z');
    EXPECT_EQ(at(c.built, 3), c.version);
    EXPECT_TRUE(checksum_matches(c.built));
  }
}

TEST_F(SimErrorLogRecords, ChecksumWrapsAndCountsBytesUnsigned) {
  LogSummaryFields s;
  // Eight slot names of 32 bytes at 255 add 65280, just short of the wrap; the bytes of text 2 add
  // 4096 and carry the sum past it.
  for (LogSlot& slot : s.slots) slot.name = std::string(32, '\xff');
  // These bytes are what tells signed from unsigned. Reading the 256 slot bytes as -1 would lose
  // 256 each, 65536 in all, which vanishes in the modulo. Reading these 32 as -128 shifts the sum
  // by 8192, which does show.
  s.text2 = std::string(32, '\x80');
  std::string r = build_summary(s, 3);
  unsigned sum = 0;
  for (size_t i = 0; i < 510; ++i) sum += at(r, i);
  ASSERT_GT(sum, 65535u) << "the record does not exercise the wrap";
  EXPECT_TRUE(checksum_matches(r));

  // The entry has high bytes too, but their sum stays below 65536, so this covers the unsigned
  // count without the wrap.
  LogEntryFields e;
  e.t416 = std::string(32, '\xfe');
  e.f4.e344 = 0xFFFFFFFF;
  for (uint32_t& v : e.e352) v = 0xFFFFFFFF;
  EXPECT_TRUE(checksum_matches(build_entry(e, 4, 127)));
}

// Only as many bytes as `expected` holds are compared, starting at `offset`. A case adds zeros at
// the end where it also wants the bytes after the value to be empty.
struct PlacementCase {
  const char* name;
  std::string record;
  size_t offset;
  std::string expected; // the bytes from `offset` on
};

// Starts from all zeros, so a case that sets no mark or version builds a record with both at 0.
// That matters in format 4, where they decide the width of the texts.
std::string summary_with(int format, const std::function<void(LogSummaryFields&)>& set) {
  LogSummaryFields s = zero_summary();
  set(s);
  return build_summary(s, format);
}

// `n` ends up as the record number at offset 16, whatever `set` does to the fields.
std::string entry_with(int format, int n, const std::function<void(LogEntryFields&)>& set) {
  LogEntryFields e = zero_entry();
  set(e);
  return build_entry(e, format, n);
}

// Text 1 takes 8 bytes in the narrow layout and 16 in the wide one, which moves the later texts by
// 8: text 2 from 28 to 36, text 4 from 92 to 100. The cases get the wide layout in format 4 with
// mark Z and version 1, and the narrow one in format 3, at version 0 or with mark Y.
TEST_F(SimErrorLogRecords, SummaryFieldsAreBigEndianAtTheirOffsets) {
  using S = LogSummaryFields;
  // Sixteen letters fill the wide field to its last byte, and in the narrow one show the cut after
  // H.
  const std::string ab16 = "ABCDEFGHIJKLMNOP";
  const PlacementCase cases[] = {
      {"mark and version",
       summary_with(4,
                    [](S& s) {
                      s.mark = 'Y';
                      s.version = 7;
                    }),
       2, "Y\x07"},
      {"record number", summary_with(4, [](S& s) { s.record_number = 0x0A0B0C0D; }), 16,
       "\x0a\x0b\x0c\x0d"},
      {"format 3 narrow texts, text 1 cut to 8",
       summary_with(3,
                    [&](S& s) {
                      s.mark = 'Z';
                      s.version = 6;
                      s.text1 = ab16;
                      s.text2 = "xy";
                    }),
       20, B("ABCDEFGHxy\0")},
      {"format 4 Z 1: wide texts",
       summary_with(4,
                    [&](S& s) {
                      s.mark = 'Z';
                      s.version = 1;
                      s.text1 = ab16;
                      s.text2 = "xy";
                    }),
       20, ab16 + B("xy\0")},
      {"format 4 Z 0: narrow texts",
       summary_with(4,
                    [&](S& s) {
                      // The version stays 0 from zero_summary, one below the version that widens
                      // the texts.
                      s.mark = 'Z';
                      s.text1 = ab16;
                      s.text2 = "xy";
                    }),
       20, B("ABCDEFGHxy\0")},
      {"format 4 Y 7: narrow texts",
       summary_with(4,
                    [&](S& s) {
                      s.mark = 'Y';
                      s.version = 7;
                      s.text1 = ab16;
                      s.text2 = "xy";
                    }),
       20, B("ABCDEFGHxy\0")},
      {"narrow text 4 at 92",
       summary_with(3,
                    [](S& s) {
                      s.text3 = "c";
                      s.text4 = "dd";
                    }),
       60, std::string("c") + std::string(31, '\0') + B("dd\0")},
      {"wide text 4 at 100",
       summary_with(4,
                    [](S& s) {
                      s.mark = 'Z';
                      s.version = 1;
                      s.text4 = "dd";
                    }),
       100, B("dd\0")},
      {"text with a carriage return kept", summary_with(3, [](S& s) { s.text2 = "AB\rCD"; }), 28,
       B("AB\rCD\0")},
      {"slot 1 name and value",
       summary_with(3,
                    [](S& s) {
                      // A slot is a 32-byte name, a 2-byte value and 2 more bytes, so slot k
                      // starts at 148 + 36 * (k - 1); slot 8 is at 148 + 252 = 400.
                      s.slots[0] = {"head", 0x1234};
                    }),
       148, "head" + std::string(28, '\0') + "\x12\x34"},
      {"slot 8 name and value",
       summary_with(4,
                    [](S& s) {
                      // One letter too many: the name must be cut at 32 so that it does not run
                      // into the value at 432.
                      s.slots[7] = {std::string(33, 'n'), 0xABCD};
                    }),
       400, std::string(32, 'n') + "\xab\xcd" + std::string(2, '\0')},
      {"V436 to V450",
       summary_with(3,
                    [](S& s) {
                      s.v436 = 0x0102;
                      s.v438 = 0x8009;
                      s.v440 = -1;
                      // Negative values are stored as 16-bit two's complement: -1 is FF FF, and
                      // -10 is 65526, or FF F6.
                      s.v442 = -10;
                      s.v444 = 0x0304;
                      s.v450 = 0x0506;
                    }),
       436, B("\x01\x02\x80\x09\xff\xff\xff\xf6\x03\x04\x00\x00\x00\x00\x05\x06")},
      {"first and last W values",
       summary_with(4,
                    [](S& s) {
                      s.w452 = 0x1122;
                      s.w498 = -2;
                    }),
       452, "\x11\x22" + std::string(44, '\0') + "\xff\xfe"},
      {"W478 and W492 at their offsets",
       summary_with(4,
                    [](S& s) {
                      s.w478 = -1;
                      s.w492 = 0x0102;
                    }),
       476, std::string(2, '\0') + "\xff\xff" + std::string(12, '\0') + "\x01\x02"},
      {"entry count", summary_with(3, [](S& s) { s.entry_count = 0x01020304; }), 500,
       B("\x01\x02\x03\x04") + std::string(6, '\0')},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to stop the test on a wrong size, since substr throws when the offset lies beyond the
    // end.
    ASSERT_EQ(c.record.size(), 512u);
    EXPECT_EQ(c.record.substr(c.offset, c.expected.size()), c.expected);
    EXPECT_TRUE(checksum_matches(c.record));
  }
}

TEST_F(SimErrorLogRecords, EntryFieldsAreBigEndianAtTheirOffsets) {
  using E = LogEntryFields;
  // Sets nothing, so the number seen at offset 16 can only come from the argument of entry_with.
  auto none = [](E&) {};
  const PlacementCase cases[] = {
      {"record number", entry_with(3, 5, none), 16, B("\0\0\0\x05")},
      {"last record number", entry_with(4, 127, none), 16, B("\0\0\0\x7f")},
      {"E20 to E32",
       entry_with(3, 1,
                  [](E& e) {
                    e.e20 = 0x01020304;
                    e.e24 = 0x05060708;
                    e.e32 = 0xA1A2A3A4;
                  }),
       20, B("\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\xa1\xa2\xa3\xa4")},
      {"E36 and E40 halves, high first",
       entry_with(4, 1,
                  [](E& e) {
                    e.e36 = 0x01020304;
                    e.e40 = 0xA0B0C0D0;
                  }),
       36, "\x01\x02\x03\x04\xa0\xb0\xc0\xd0"},
      {"T48 with a carriage return, T52 of 16 letters, then E68",
       entry_with(3, 1,
                  [](E& e) {
                    e.t48 = "12\r3";
                    // Seventeen letters for a field of sixteen: Q must be dropped, or it would
                    // land in the first byte of E68.
                    e.t52 = "ABCDEFGHIJKLMNOPQ";
                    e.e68 = 0x00000102;
                  }),
       48, B("12\r3ABCDEFGHIJKLMNOP\0\0\x01\x02")},
      {"short T48 padded with zeros", entry_with(4, 1, [](E& e) { e.t48 = "7"; }), 48,
       B("7\0\0\0")},
      {"sensor readings",
       entry_with(3, 1,
                  [](E& e) {
                    e.e96 = 0x0080;
                    e.e98 = 0x00FF;
                    e.e100 = 0x01F4;
                    e.e102 = 0xFFFF;
                  }),
       96, B("\x00\x80\x00\xff\x01\xf4\xff\xff")},
      {"E120 to E129",
       entry_with(4, 1,
                  [](E& e) {
                    e.e120 = 0x0033;
                    e.e126 = 0x1234;
                    e.e128 = 0xFE;
                    e.e129 = 1;
                  }),
       120, B("\x00\x33\x00\x00\x00\x00\x12\x34\xfe\x01")},
      {"format 3 E192 and E196",
       entry_with(3, 1,
                  [](E& e) {
                    e.f3.e192 = 0x01020304;
                    e.f3.e196 = 0x05060708;
                  }),
       192, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {"format 3 E294, E296, E304",
       entry_with(3, 1,
                  [](E& e) {
                    e.f3.e294 = 0x0102;
                    e.f3.e296 = 0x0304;
                    e.f3.e304 = 0xA0B0C0D0;
                  }),
       294, B("\x01\x02\x03\x04\0\0\0\0\0\0\xa0\xb0\xc0\xd0")},
      {"format 3 run of 16 words at 220",
       entry_with(3, 1,
                  [](E& e) {
                    // First and last of the run are set. Word 15 lies at 220 + 15 * 2 = 250, after
                    // 28 zero bytes.
                    e.f3.e220[0] = 0x0102;
                    e.f3.e220[15] = 0x0304;
                  }),
       220, "\x01\x02" + std::string(28, '\0') + "\x03\x04"},
      {"format 4 E143 to E158",
       entry_with(4, 1,
                  [](E& e) {
                    e.f4.e143 = 0xFF;
                    e.f4.e146 = 0x00FF;
                    e.f4.e148 = 0xFFFF;
                    e.f4.e150 = 0x0102;
                    e.f4.e156 = 0x07;
                    e.f4.e158 = 0x09;
                  }),
       143, B("\xff\0\0\x00\xff\xff\xff\x01\x02\0\0\0\0\x07\0\x09")},
      {"format 4 E224 and E228",
       entry_with(4, 1,
                  [](E& e) {
                    e.f4.e224 = 0x01020304;
                    e.f4.e228 = 0xFFFFFFFF;
                  }),
       224, "\x01\x02\x03\x04\xff\xff\xff\xff"},
      {"format 4 E326, E328",
       entry_with(4, 1,
                  [](E& e) {
                    e.f4.e326 = 0x0102;
                    e.f4.e328 = 0x0304;
                  }),
       326, "\x01\x02\x03\x04"},
      {"format 4 E336, E342, E344",
       entry_with(4, 1,
                  [](E& e) {
                    e.f4.e336 = 0x01020304;
                    e.f4.e342 = 0x0506;
                    e.f4.e344 = 0x0708090A;
                  }),
       336, B("\x01\x02\x03\x04\0\0\x05\x06\x07\x08\x09\x0a")},
      {"format 4 version 2 still stores E158 and E342",
       entry_with(4, 1,
                  [](E& e) {
                    // The version does not decide which fields the builder stores; a record marked
                    // as version 2 still carries both values, at 158 and at 158 + 1 + 183 = 342.
                    e.version = 2;
                    e.f4.e158 = 0x11;
                    e.f4.e342 = 0x2233;
                  }),
       158, std::string("\x11") + std::string(183, '\0') + "\x22\x33"},
      {"format 4 record leaves out the format 3 part",
       entry_with(4, 1,
                  [](E& e) {
                    // Both formats use the range from 140 to 351 for their own part. Values set in
                    // the other format's part must leave these 212 bytes zero.
                    e.f3.e192 = 0xFFFFFFFF;
                    e.f3.e304 = 0xFFFFFFFF;
                  }),
       140, std::string(212, '\0')},
      {"format 3 record leaves out the format 4 part",
       entry_with(3, 1,
                  [](E& e) {
                    e.f4.e143 = 0xFF;
                    e.f4.e344 = 0xFFFFFFFF;
                  }),
       140, std::string(212, '\0')},
      {"T400, T416 and E448",
       entry_with(3, 1,
                  [](E& e) {
                    e.t400 = "unit";
                    e.t416 = std::string(32, 'x');
                    e.e448 = 0x00AB;
                  }),
       400, "unit" + std::string(12, '\0') + std::string(32, 'x') + B("\x00\xab")},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.record.size(), 512u);
    EXPECT_EQ(c.record.substr(c.offset, c.expected.size()), c.expected);
    EXPECT_TRUE(checksum_matches(c.record));
  }
}

// --- the structured log on the wire --------------------------------------------

using SimErrorLogStructured = SimErrorLogTest;

TEST_F(SimErrorLogStructured, AnswersEachRecordByItsNumber) {
  for (int format : {3, 4}) {
    SCOPED_TRACE(format);
    reset();
    int p = add_printer(format == 3 ? 19 : 25);
    LogSummaryFields summary;
    summary.text1 = "SN123";
    summary.entry_count = 99; // the log's own size wins
    LogEntryFields first, second;
    first.e20 = 11;
    second.e20 = 22;
    // Entries are numbered from 1 in list order; number 0 is the summary.
    set_error_log(p, format, summary, {first, second});

    const struct {
      std::string digits;
      std::string expected;
    } cases[] = {
        {"00000001", wire(build_entry(first, format, 1))},
        {"00000002", wire(build_entry(second, format, 2))},
        {"00000003", "00000000"},
        {"00000127", "00000000"},
        {"0000000x", "00000000"},
    };
    // A number past the end and digits that do not parse get the same zero length, so the printer
    // does answer rather than stay silent.
    for (const auto& c : cases) {
      SCOPED_TRACE(c.digits);
      EXPECT_EQ(record_query(p, c.digits), c.expected);
    }

    std::string got = record_query(p, "00000000");
    // Must hold before the prefix is cut off, because substr(8) throws on an empty answer.
    ASSERT_EQ(got.substr(0, 8), "00000512");
    std::string record = got.substr(8);
    EXPECT_TRUE(checksum_matches(record));
    EXPECT_EQ(be32(record, 16), 0u);
    EXPECT_EQ(be32(record, 500), 2u);
    EXPECT_EQ(record.substr(20, 6), B("SN123\0"));

    std::string entry = record_query(p, "00000002").substr(8);
    EXPECT_EQ(be32(entry, 16), 2u);
    EXPECT_EQ(be32(entry, 20), 22u);
    // Five cases, the summary and the second entry make seven frames; the count starts afresh with
    // the reset for each format.
    ASSERT_EQ(printer(p).received.size(), 7u);
    EXPECT_EQ(text(printer(p).received.back().payload), "00000002");
  }
}

struct DamageCase {
  const char* name;
  std::vector<std::pair<int, int>> damage; // offset, mask, on record 1
  int asked;
  int changed; // offset expected to differ from the intact record, -1 none
};

// Damage is an exclusive or on the finished record, and the checksum is not renewed after it. One
// changed byte therefore always breaks the checksum, while the same mask applied twice restores
// it. Damage to record 1 must not show in record 0, and offset 512 must change nothing.
TEST_F(SimErrorLogStructured, DamageSpoilsTheRecordAsked) {
  const DamageCase cases[] = {
      {"mark", {{2, 0x01}}, 1, 2},
      {"version", {{3, 0x02}}, 1, 3},
      {"a field", {{200, 0x80}}, 1, 200},
      {"the checksum itself", {{511, 0x01}}, 1, 511},
      {"same byte twice cancels", {{100, 0x10}, {100, 0x10}}, 1, -1},
      {"another record", {{2, 0x01}}, 0, -1},
      {"beyond the record", {{512, 0xFF}}, 1, -1},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    int p = add_printer(25);
    set_error_log(p, 4, {}, {LogEntryFields{}});
    // Taken from the same printer before the damage, so that any difference found later comes from
    // the damage alone.
    std::string intact = record_query(p, number(c.asked)).substr(8);
    for (auto [offset, mask] : c.damage)
      damage_log_record(p, 1, offset, static_cast<uint8_t>(mask));
    std::string got = record_query(p, number(c.asked));
    ASSERT_EQ(got.substr(0, 8), "00000512");
    std::string record = got.substr(8);
    // A case that expects no changed byte must keep a matching checksum; all the others must lose
    // it.
    EXPECT_EQ(checksum_matches(record), c.changed < 0);
    for (size_t i = 0; i < 512; ++i) {
      if (static_cast<int>(i) == c.changed)
        EXPECT_NE(record[i], intact[i]) << "byte " << i;
      else
        EXPECT_EQ(record[i], intact[i]) << "byte " << i;
    }
  }
}

// Own bytes go out as given: neither the 512-byte size nor a valid checksum is required. Damage
// applies to them as well, here turning 0x01 into 0x01 ^ 0x03 = 0x02.
TEST_F(SimErrorLogStructured, RecordsOfOwnBytes) {
  int p = add_printer(19);
  const std::string zeros_and_high = B("\0\x01\xff\0");
  set_log_record_bytes(p, 0, std::string(512, '\0'));
  set_log_record_bytes(p, 3, zeros_and_high);
  damage_log_record(p, 3, 1, 0x03);
  EXPECT_EQ(record_query(p, "00000000"), wire(std::string(512, '\0')));
  EXPECT_EQ(record_query(p, "00000003"), wire(B("\0\x02\xff\0")));
  EXPECT_EQ(record_query(p, "00000001"), "00000000") << "no log set: only the own records";

  set_error_log(p, 3, {}, {LogEntryFields{}});
  EXPECT_EQ(record_query(p, "00000003"), "00000000") << "a new log drops the own records";
  // Empty own bytes take the place of the log's entry 1, which then answers like a missing record.
  // The summary is unaffected, 8 digits plus 512 bytes.
  set_log_record_bytes(p, 1, "");
  EXPECT_EQ(record_query(p, "00000001"), "00000000");
  EXPECT_EQ(record_query(p, "00000000").size(), 520u);
}

TEST_F(SimErrorLogStructured, ResetForgetsTheLogs) {
  int p = add_printer(25);
  set_error_log(p, 4, {}, {LogEntryFields{}});
  set_duplex_log(p, "a", "b", "c");
  // Leaves a start mode on record, so that the empty list checked after the reset means something
  // was forgotten.
  ask(p, frame("PCNTRL DUNIT_LOG_START", "00000001"));
  reset();
  p = add_printer(25);
  // A printer with no log at all stays silent. That differs from 00000000, which comes from a
  // printer that has a log but not the record.
  EXPECT_EQ(record_query(p, "00000000"), "");
  EXPECT_TRUE(duplex_log_modes(p).empty());
  // The same printer index gets a log of its own, not the one before.
  set_log_record_bytes(p, 5, "x");
  EXPECT_EQ(record_query(p, "00000000"), "00000000");
  EXPECT_EQ(record_query(p, "00000001"), "00000000");
}

// --- raw log and duplex unit -----------------------------------------------------

using SimErrorLogRaw = SimErrorLogTest;

TEST_F(SimErrorLogRaw, AnswersItsBytesExactlyWhateverTheNumber) {
  std::string full(4096, '\0');
  // 37 is odd, so each run of 256 bytes holds every byte value once, zeros included; the 4096
  // bytes are 16 such runs.
  for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<char>(i * 37);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"zero bytes inside and at the end", B("E1\0\0\xff\x80\0")},
      {"a full reply buffer", full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    int p = add_printer(27);
    set_raw_error_log(p, c.bytes);
    // The number has no effect on the answer, yet it still reaches the printer, as the payload
    // checks below show.
    for (int n : {0, 5, 99999999})
      EXPECT_EQ(ask(p, frame("PINFO  ERR_LOG", number(n))), wire(c.bytes));
    ASSERT_EQ(printer(p).received.size(), 3u);
    EXPECT_EQ(text(printer(p).received[1].payload), "00000005");
    EXPECT_EQ(text(printer(p).received[2].payload), "99999999");
  }
}

using SimErrorLogDuplex = SimErrorLogTest;

// The status is asked twice before the start frame to show that asking does not move it on; only
// the start frame does. Later start frames leave it at READY but are still recorded in order, with
// -1 for digits that do not parse.
TEST_F(SimErrorLogDuplex, StatusTurnsAtTheStartFrame) {
  int p = add_printer(18);
  set_duplex_log(p, "IDLE", "READY", "line 1\r\nline 2\r\n");
  const std::string sts = frame("PINFO  DUNIT_LOG_STS");
  EXPECT_EQ(ask(p, sts), wire("IDLE"));
  EXPECT_EQ(ask(p, sts), wire("IDLE"));
  EXPECT_EQ(ask(p, frame("PCNTRL DUNIT_LOG_START", "00000002")), "") << "a send: no answer";
  EXPECT_EQ(ask(p, sts), wire("READY"));
  ask(p, frame("PCNTRL DUNIT_LOG_START", "00000000"));
  ask(p, frame("PCNTRL DUNIT_LOG_START", "0000000?"));
  EXPECT_EQ(ask(p, sts), wire("READY"));
  EXPECT_EQ(duplex_log_modes(p), (std::vector<int>{2, 0, -1}));

  // Setting the log again also clears the recorded modes, not just the status.
  set_duplex_log(p, "IDLE", "DONE", "");
  EXPECT_EQ(ask(p, sts), wire("IDLE")) << "a new sequence starts before the start frame";
  EXPECT_TRUE(duplex_log_modes(p).empty());
}

// The length travels as a payload of its own, in plain decimal without padding: for 9 bytes the
// whole answer is 000000019, the frame length 1 and then the 9.
TEST_F(SimErrorLogDuplex, LengthAndDataAnswerTheLog) {
  std::string big(65536, 'x');
  // A zero in the middle shows that the length is the real size and not where a C string would
  // end.
  big[100] = '\0';
  const struct {
    const char* name;
    std::string data;
    std::string length;
  } cases[] = {
      {"empty log", "", "0"},
      {"short text", "E12 jam\r\n", "9"},
      {"full data buffer with a zero byte", big, "65536"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    int p = add_printer(17);
    set_duplex_log(p, "", "", c.data);
    EXPECT_EQ(ask(p, frame("PINFO  DUNIT_LOG_LENGTH")), wire(c.length));
    EXPECT_EQ(ask(p, frame("PINFO  DUNIT_LOG_DATA")), wire(c.data));
  }
}

} // namespace
