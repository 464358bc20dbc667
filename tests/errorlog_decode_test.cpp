// Error log records: summary and entry decoders, their text, the sensor
// conversions, and the text's independence from the host's locale.
#include "errorlog/decode.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <locale>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// Builds 512-byte log records in memory, passes them to the summary and entry decoders and
// formatters, and compares result values, error codes and comma-separated text with literal
// expectations. A test sets fields on a record, seals it last so that the checksum matches,
// decodes it and then formats what was decoded; splitting the text at its commas lets one column
// be checked alone. Formats 3 and 4 place and print fields differently, so most cases carry the
// format with them. The locale test changes state of the whole process and relies on a guard to
// put it back.
constexpr uint32_t kNoError = 0; // a result that sets no last error

// A 512-byte record built field by field, big-endian like the printers'.
struct Rec {
  // Starts as all zeros, which is already a consistent record: the bytes sum to 0 and the stored
  // checksum is 0. That is why a plain Rec{} can be decoded in format 4 without a call to seal().
  std::array<uint8_t, 512> b{};

  // The setters return the record itself so that calls can be chained. None of them checks the
  // offset, so the caller must keep every byte written within 0 to 511.
  Rec& byte(int at, uint8_t v) {
    b[at] = v;
    return *this;
  }
  Rec& u16(int at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
    return *this;
  }
  // Writes the high half first and the low half two bytes on: 0x80000005 at 500 gives 80 00 at 500
  // and 00 05 at 502.
  Rec& u32(int at, uint32_t v) {
    u16(at, static_cast<uint16_t>(v >> 16));
    return u16(at + 2, static_cast<uint16_t>(v));
  }
  // Copies the characters alone, with no terminator and no padding. A text shorter than its field
  // ends at the zeros already there, and a longer one runs on into the next field, which some
  // cases do on purpose.
  Rec& text(int at, const std::string& s) {
    std::memcpy(b.data() + at, s.data(), s.size());
    return *this;
  }
  Rec& header(char mark, uint8_t version) {
    return byte(2, static_cast<uint8_t>(mark)).byte(3, version);
  }
  // Writes the checksum that matches bytes 0 to 509.
  Rec& seal() {
    // The sum is kept modulo 65536 and leaves out its own two bytes, so a record may be changed
    // and sealed again. With only the header 'Z', 2 set it is 90 + 2 = 92, stored as 00 5C. A
    // field set after the last seal() makes the checksum wrong.
    uint16_t sum = 0;
    for (int i = 0; i < 510; ++i) sum = static_cast<uint16_t>(sum + b[i]);
    return u16(510, sum);
  }
};

// Empty columns are kept, so a line with n commas gives n + 1 strings and an empty line gives one.
// There is no quoting: a comma inside a text field would shift the columns after it.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == ',')
      out.emplace_back();
    else
      out.back() += c;
  }
  return out;
}

// The aliases below share this one fixture class; GoogleTest takes the suite name from the name
// written in TEST_F, so each alias is still listed and filtered as a suite of its own.
class LogDecodeBase : public ::testing::Test {
protected:
  // The text of a record the decoder accepts.
  static std::string summary_text(const Rec& r, int format) {
    // The decoder's result is checked with EXPECT because ASSERT needs a function that returns
    // void. Formatting therefore goes on even after a refused record, and a test using this helper
    // may show more than one failure for one cause.
    DecodedSummary d;
    EXPECT_EQ(decode_summary(r.b.data(), r.b.size(), format, &d).value, 1);
    char buffer[2048];
    int n = format_summary(buffer, sizeof buffer, format, d).value;
    EXPECT_GT(n, 0);
    // The formatter adds no terminator, so the string is built from the returned length. A result
    // of -1 must not reach the cast to size_t, where it would become a huge length.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  static std::string entry_text(const Rec& r, int format) {
    DecodedEntry d;
    EXPECT_EQ(decode_entry(r.b.data(), r.b.size(), format, &d).value, 1);
    char buffer[2048];
    int n = format_entry(buffer, sizeof buffer, format, d).value;
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
};

using LogDecodeSummary = LogDecodeBase;
using LogDecodeEntry = LogDecodeBase;
using LogDecodeSensors = LogDecodeBase;
using LogDecodeText = LogDecodeBase;
using LogDecodeLocale = LogDecodeBase;

// The text of an all-zero record, 35 columns. The -10 comes from a field printed with 10 taken
// off. Among the later columns, a bare 0 between the 0.0 values marks a field that version 0 does
// not have.
const char* const kZeroSummary4 =
    "0,,,,,,0000,,0000,,0000,0,-10,0.0,0.0,0,0,0.0,0.0,0.0,0.0,0.0,0.0,"
    "0,0.0,0.0,0,0,0,0.0,0.0,0.0,0.0,0.0,0";
const char* const kZSummary3 = "0,,,,,,0000,,0000,,0000,,0000,,0000,,0000,0,-10,0.0,0.0,5";
// 34 columns. The -1 in columns 14, 19 and 25 stands for fields that version 0 lacks, which read
// as all ones; -67.40 is the temperature for reading 0, and 30.00 is the bottom of its voltage
// scale.
const char* const kZeroEntry4 = "0,0,0,0,0,0,0,0,0000000000000000,0,,,0,-1,0,0.00,0.00,0.00,-1,0,"
                                "0.00,0.00,0,0,-1,-67.40,-67.40,10,30.00,0,0,,,0000";
const char* const kZEntry3 =
    "0,0,0,0,0000000000000000,0,,,0,0,-67.40,-67.40,10,30.00,0,0,0,0,0,,,0000";

// --- results and error codes ---------------------------------------------

struct RecordCase {
  const char* what;
  int format;
  Rec record;
  // 1 is an accepted record, 0 a checksum that does not match, and -1 a record or format refused
  // for another reason. The last two share the same error code, so the value is what tells them
  // apart.
  int result;
  uint32_t error;   // kNoError: none set
  const char* text; // null: not formatted
};

TEST_F(LogDecodeSummary, ResultsAndTextOfTheDocumentedRecords) {
  // The refused headers and record numbers are sealed, so their -1 cannot come from the checksum.
  // The off-by-one case seals first and then overwrites 92 with 93, leaving the header valid so
  // that the checksum alone is at fault.
  const RecordCase cases[] = {
      {"zeros, format 4", 4, Rec{}, 1, kNoError, kZeroSummary4},
      {"zeros, format 3: mark missing", 3, Rec{}, -1, kErrorInvalidData, nullptr},
      {"Z 2, count 5, format 3", 3, Rec{}.header('Z', 2).u32(500, 5).seal(), 1, kNoError,
       kZSummary3},
      {"Z 1, format 3: version too old", 3, Rec{}.header('Z', 1).seal(), -1, kErrorInvalidData,
       nullptr},
      {"Y 2, format 3: foreign mark", 3, Rec{}.header('Y', 2).seal(), -1, kErrorInvalidData,
       nullptr},
      {"record number 1, format 4", 4, Rec{}.u32(16, 1).seal(), -1, kErrorInvalidData, nullptr},
      {"record number 1, format 3", 3, Rec{}.header('Z', 2).u32(16, 1).seal(), -1,
       kErrorInvalidData, nullptr},
      {"checksum off by one", 4, Rec{}.header('Z', 2).seal().u16(510, 'Z' + 2 + 1), 0,
       kErrorInvalidData, nullptr},
      {"unknown log format", 5, Rec{}, -1, kErrorInvalidData, nullptr},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedSummary d;
    LogResult r = decode_summary(c.record.b.data(), c.record.b.size(), c.format, &d);
    EXPECT_EQ(r.value, c.result);
    EXPECT_EQ(r.error, c.error);
    // A case without text is still checked for result and error. For the others the record is
    // decoded a second time inside the helper.
    if (c.text) {
      EXPECT_EQ(summary_text(c.record, c.format), c.text);
    }
  }
}

TEST_F(LogDecodeSummary, EntryCountIsTheCountField) {
  DecodedSummary d;
  // The top bit is set so that a count cut short or read through a signed type would show.
  Rec r = Rec{}.header('Z', 2).u32(500, 0x80000005u).seal();
  ASSERT_EQ(decode_summary(r.b.data(), r.b.size(), 3, &d).value, 1);
  EXPECT_EQ(d.entry_count, 0x80000005u);
}

TEST_F(LogDecodeEntry, ResultsAndTextOfTheDocumentedRecords) {
  // Entries are held to fewer rules than summaries: any record number is accepted, and format 4
  // looks at neither mark nor version. Format 3 still wants 'Z' and refuses version 1.
  const RecordCase cases[] = {
      {"zeros, format 4", 4, Rec{}, 1, kNoError, kZeroEntry4},
      {"zeros, format 3: mark missing", 3, Rec{}, -1, kErrorInvalidData, nullptr},
      {"Z 2, format 3", 3, Rec{}.header('Z', 2).seal(), 1, kNoError, kZEntry3},
      {"Z 1, format 3", 3, Rec{}.header('Z', 1).seal(), -1, kErrorInvalidData, nullptr},
      {"any record number", 4, Rec{}.u32(16, 77).seal(), 1, kNoError, nullptr},
      {"format 4 has no header check", 4, Rec{}.header('Q', 0).seal(), 1, kNoError, nullptr},
      {"checksum off by one", 3, Rec{}.header('Z', 2).seal().u16(510, 'Z' + 2 - 1), 0,
       kErrorInvalidData, nullptr},
      {"unknown log format", 0, Rec{}, -1, kErrorInvalidData, nullptr},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedEntry d;
    LogResult r = decode_entry(c.record.b.data(), c.record.b.size(), c.format, &d);
    EXPECT_EQ(r.value, c.result);
    EXPECT_EQ(r.error, c.error);
    if (c.text) {
      EXPECT_EQ(entry_text(c.record, c.format), c.text);
    }
  }
}

TEST_F(LogDecodeText, AnyChangedByteFailsTheChecksum) {
  // Offsets 16 to 19 are left out: a summary with another record number is
  // refused before its checksum is looked at.
  for (int at : {0, 1, 2, 3, 15, 20, 147, 300, 436, 500, 509, 510, 511}) {
    SCOPED_TRACE(at);
    Rec r = Rec{}.header('Z', 6).u32(500, 3).seal();
    // The record is deliberately not sealed again. Its sum is 90 + 6 + 3 = 99, and one more on a
    // summed byte makes 100 against the stored 99. Format 4 is used below because format 3 would
    // refuse a changed mark with -1 before the checksum counted.
    r.b[at] = static_cast<uint8_t>(r.b[at] + 1);
    DecodedSummary s;
    DecodedEntry e;
    LogResult summary = decode_summary(r.b.data(), r.b.size(), 4, &s);
    EXPECT_EQ(summary.value, 0);
    EXPECT_EQ(summary.error, kErrorInvalidData);
    LogResult entry = decode_entry(r.b.data(), r.b.size(), 4, &e);
    EXPECT_EQ(entry.value, 0);
    EXPECT_EQ(entry.error, kErrorInvalidData);
  }
}

TEST_F(LogDecodeText, OnlyTheFirst512BytesAreRead) {
  // A reply past 512 bytes is ignored; a shorter one reads as if zero-filled.
  std::vector<uint8_t> longer(4096, 0xEE);
  Rec r = Rec{}.header('Z', 2).u32(500, 5).seal();
  // The first 512 bytes are a valid record and the rest stays 0xEE, so a decoder that summed past
  // byte 511 would find a mismatch.
  std::memcpy(longer.data(), r.b.data(), r.b.size());
  DecodedSummary s;
  EXPECT_EQ(decode_summary(longer.data(), longer.size(), 3, &s).value, 1);
  EXPECT_EQ(s.entry_count, 5u);

  EXPECT_EQ(decode_summary(longer.data(), 0, 4, &s).value, 1); // an empty reply: 512 zeros
  EXPECT_EQ(decode_summary(nullptr, 0, 4, &s).value, 1);
  EXPECT_EQ(s.entry_count, 0u);
  // The same empty reply is refused in format 3, because 512 zeros carry no 'Z' mark.
  EXPECT_EQ(decode_summary(longer.data(), 0, 3, &s).value, -1);

  // Cut before the count: the count reads as zeros and the checksum fails.
  EXPECT_EQ(decode_summary(r.b.data(), 500, 3, &s).value, 0);
  EXPECT_EQ(s.entry_count, 0u);
  DecodedEntry e;
  // The text at 400 is the first thing past the cut. Both it and the checksum at 510 read as
  // zeros, while the header still sums to 92, so the result is 0 and the text is empty.
  Rec entry = Rec{}.header('Z', 2).text(400, "cut").seal();
  EXPECT_EQ(decode_entry(entry.b.data(), 400, 3, &e).value, 0);
  EXPECT_STREQ(e.t400, "");
}

// --- summary columns ---------------------------------------------------------

std::string pattern(int at, int width) {
  std::string s;
  // The letter depends on the offset in the record, not on the place in the field, so a field read
  // from the wrong start gives other letters. pattern(20, 8) is UVWXYZAB, since 20 is U and the
  // alphabet starts again at 26.
  for (int i = at; i < at + width; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST_F(LogDecodeSummary, TextBlockLayoutFollowsMarkAndVersion) {
  struct Field {
    int at, width;
  };
  // The narrow block covers bytes 20 to 107 and the wide one 20 to 115: the first text grows from
  // 8 to 16 bytes and pushes the other three back by 8.
  constexpr Field kNarrow[4] = {{20, 8}, {28, 32}, {60, 32}, {92, 16}};
  constexpr Field kWide[4] = {{20, 16}, {36, 32}, {68, 32}, {100, 16}};
  // The wide block is expected for mark 'Z' in format 4 at versions 1 and 4. Format 3, version 0
  // and mark 'Y' keep the narrow one, even where the version number is higher.
  struct Case {
    int format;
    char mark;
    uint8_t version;
    const Field* fields;
  } cases[] = {
      {3, 'Z', 2, kNarrow}, {3, 'Z', 9, kNarrow}, {4, 'Z', 0, kNarrow},
      {4, 'Y', 7, kNarrow}, {4, 'Z', 1, kWide},   {4, 'Z', 4, kWide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.mark << int(c.version));
    // Letters in every byte of the block: each text runs to its full width.
    Rec r = Rec{}.header(c.mark, c.version).text(20, pattern(20, 128)).seal();
    std::vector<std::string> cols = columns(summary_text(r, c.format));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cols[1 + i], pattern(c.fields[i].at, c.fields[i].width));
  }
}

TEST_F(LogDecodeSummary, TextsEndAtCarriageReturnOrZero) {
  Rec r = Rec{}.header('Z', 2).text(20, "AB\rCD").text(28, "x\0y").text(60, "\r").seal();
  std::vector<std::string> cols = columns(summary_text(r, 3));
  EXPECT_EQ(cols[1], "AB");
  EXPECT_EQ(cols[2], "x");
  EXPECT_EQ(cols[3], "");
}

TEST_F(LogDecodeSummary, SlotsShownPerFormat) {
  Rec r;
  r.header('Z', 2);
  // Slots are 36 bytes apart, with a 32-byte text followed by a 16-bit code. The eighth starts at
  // 148 + 7 * 36 = 400 and ends at 435, just before the first number field at 436.
  for (int k = 0; k < 8; ++k)
    r.text(148 + 36 * k, "slot" + std::to_string(k + 1)).u16(148 + 36 * k + 32, 0x00A1 + k);
  r.seal();
  // Format 3 leaves slots 4 and 8 out; format 4 has slots 1 to 3 only.
  EXPECT_EQ(summary_text(r, 3), "0,,,,,slot1,00A1,slot2,00A2,slot3,00A3,slot5,00A5,slot6,00A6,"
                                "slot7,00A7,0,-10,0.0,0.0,0");
  std::vector<std::string> cols = columns(summary_text(r, 4));
  EXPECT_EQ(std::vector<std::string>(cols.begin() + 5, cols.begin() + 12),
            (std::vector<std::string>{"slot1", "00A1", "slot2", "00A2", "slot3", "00A3", "0"}));

  Rec full;
  // The text fills its 32 bytes from 148 to 179 and the code follows directly at 180, so a reader
  // that waited for a terminator would run into the code's bytes.
  full.header('Z', 2).text(148, pattern(0, 32)).text(180, "\x12\x34").seal();
  EXPECT_EQ(columns(summary_text(full, 3))[5], pattern(0, 32)); // 32 letters, no terminator
  EXPECT_EQ(columns(summary_text(full, 3))[6], "1234");
}

TEST_F(LogDecodeSummary, NumberColumns) {
  // Covers sign, scale and wrap. At 438 ten is taken off in 16 bits, so 5 gives -5 and 0x8009
  // wraps round to 32767. At 466 the signed value is scaled by 0.0127: 1000 gives 12.7, -8 gives
  // -0.1, and -1 rounds to 0.0 with no minus sign.
  struct Case {
    int format;
    int at;
    uint16_t value;
    int column; // 1-based, as listed
    const char* text;
  } cases[] = {
      {3, 436, 65535, 18, "65535"},  {3, 438, 5, 19, "-5"},
      {3, 438, 0x8009, 19, "32767"}, {3, 438, 9, 19, "-1"},
      {3, 440, 0xFFF6, 20, "-1.0"},  {3, 442, 12345, 21, "1234.5"},
      {4, 438, 5, 13, "-5"},         {4, 440, 0x8000, 14, "-3276.8"},
      {4, 442, 3, 15, "0.3"},        {4, 452, 0xFFFD, 16, "-3"},
      {4, 454, 0x7FFF, 17, "32767"}, {4, 478, 0xFFFF, 34, "6553.5"},
      {4, 466, 1000, 31, "12.7"},    {4, 466, 0xFFF8, 31, "-0.1"},
      {4, 466, 0xFFFF, 31, "0.0"},   {4, 466, 0x8000, 31, "-416.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " offset " << c.at);
    Rec r = Rec{}.header('Z', 6).u16(c.at, c.value).seal();
    std::vector<std::string> cols = columns(summary_text(r, c.format));
    // An ASSERT, because the column is indexed next and a short line would be read out of range.
    // It also fixes the column count of each format.
    ASSERT_EQ(cols.size(), c.format == 3 ? 22u : 35u);
    EXPECT_EQ(cols[c.column - 1], c.text);
  }
}

TEST_F(LogDecodeSummary, Format4ValuesInTheirColumnOrder) {
  // Each W value holds its own offset, so a column shows where it came from.
  Rec base;
  // Stops at 498 because the count begins at 500. A column in tenths shows its offset divided by
  // ten, so 45.6 came from 456. The listed order is not the offset order: 460 is printed before
  // 458.
  for (int at = 452; at <= 498; at += 2) base.u16(at, static_cast<uint16_t>(at));
  struct Case {
    char mark;
    uint8_t version;
    const char* columns16_to_34;
  } cases[] = {
      {'Z', 6,
       "452,454,45.6,46.0,45.8,46.4,48.2,48.4,49.4,48.8,49.0,49.2,49.8,49.6,46.2,5.9,47.4,47.6,47."
       "8"},
      {'Z', 4,
       "452,454,45.6,46.0,45.8,46.4,48.2,48.4,49.4,48.8,49.0,49.2,0,0,46.2,5.9,47.4,47.6,47.8"},
      {'Z', 3, "452,454,45.6,46.0,45.8,46.4,48.2,48.4,0,48.8,49.0,0,0,0,46.2,5.9,47.4,47.6,47.8"},
      {'Y', 7, "452,454,45.6,46.0,45.8,46.4,48.2,48.4,0,48.8,49.0,0,0,0,46.2,5.9,47.4,47.6,47.8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mark << int(c.version));
    // Each case starts from a copy of the unsealed base, so only the header differs. Version 4 has
    // no fields at 496 and 498; version 3 and mark 'Y' also lack 492 and 494. A missing field
    // prints a bare 0 rather than 0.0.
    Rec r = base;
    r.header(c.mark, c.version).u32(500, 9).seal();
    std::string text = summary_text(r, 4);
    std::vector<std::string> cols = columns(text);
    std::string middle;
    for (int i = 15; i < 34; ++i) middle += (i > 15 ? "," : "") + cols[i];
    EXPECT_EQ(middle, c.columns16_to_34);
    EXPECT_EQ(cols.back(), "9");
  }
}

// --- entry columns -----------------------------------------------------------

// Every printed field holds a value that names it.
Rec entry_fields(int format, uint8_t version) {
  Rec r;
  // The small numbers follow the printed order, not the offsets: the third column comes from
  // offset 32 and the fourth from 24. Most other plain numbers hold their own offset.
  r.header('Z', version).u32(16, 1).u32(20, 2).u32(24, 4).u32(32, 3);
  r.u32(36, 0x01020304).u32(40, 0xA0B0C0D0).u32(44, 44).text(48, "T48x");
  // Exactly 16 letters, filling 52 to 67 up to the number at 68, so a text read too long or too
  // short shows.
  r.text(52, "SixteenLettersAB").u32(68, 68).u32(72, 72);
  // Converted fields hold readings with known results instead of offsets: 128 at 96 prints 34.80,
  // 144 at 98 prints 41.90, and 96 at 100 together with that 144 gives humidity 39.
  r.u16(96, 128).u16(98, 144).u16(100, 96).u16(102, 128);
  r.u16(120, 51).u16(126, 255).byte(128, 128).byte(129, 129);
  // Format 4 holds the fields of this branch 32 bytes further on, 192 at 224 and 294 at 326 for
  // instance, and adds fields of its own.
  if (format == 3) {
    r.u32(192, 192).u32(196, 196).u16(294, 294).u16(296, 296).u32(304, 304);
  } else {
    r.byte(143, 143).u16(146, 255).u16(148, 128).u16(150, 51).byte(156, 156).byte(158, 158);
    r.u32(224, 224).u32(228, 228).u16(326, 326).u16(328, 328).u32(336, 336);
    r.u16(342, 342).u32(344, 344);
  }
  r.text(400, "T400").text(416, "T416").u16(448, 0x00AB);
  return r.seal();
}

TEST_F(LogDecodeEntry, ColumnsInTheirOrder) {
  struct Case {
    int format;
    uint8_t version;
    const char* text;
  } cases[] = {
      {3, 2,
       "1,2,3,4,01020304A0B0C0D0,44,T48x,SixteenLettersAB,68,72,34.80,41.90,39,33.31,196,304,192,"
       "294,296,T400,T416,00AB"},
      {4, 3,
       "1,2,3,4,228,336,68,72,01020304A0B0C0D0,44,T48x,SixteenLettersAB,326,344,143,3.30,1.10,"
       "3.30,158,156,1.66,0.66,128,129,342,34.80,41.90,39,33.31,224,328,T400,T416,00AB"},
      // Before version 3 the fields at 158, 342 and 344 do not exist.
      {4, 2,
       "1,2,3,4,228,336,68,72,01020304A0B0C0D0,44,T48x,SixteenLettersAB,326,-1,143,3.30,1.10,"
       "3.30,-1,156,1.66,0.66,128,129,-1,34.80,41.90,39,33.31,224,328,T400,T416,00AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " version " << int(c.version));
    EXPECT_EQ(entry_text(entry_fields(c.format, c.version), c.format), c.text);
  }
}

TEST_F(LogDecodeEntry, VersionDependentFieldsReadAsAllOnes) {
  DecodedEntry d;
  // The record does hold values at 158, 342 and 344, so the all-ones results show that the version
  // decides and not the bytes.
  Rec v2 = entry_fields(4, 2);
  ASSERT_EQ(decode_entry(v2.b.data(), v2.b.size(), 4, &d).value, 1);
  EXPECT_EQ(d.e158, 0xFF);
  EXPECT_EQ(d.b159, 0xFF);
  EXPECT_EQ(d.e342, 0xFFFF);
  EXPECT_EQ(d.e344, 0xFFFFFFFFu);
  // entry_fields() returns a sealed record, so the added byte needs a second seal() or the decode
  // would give 0. Byte 159 has no column in the text and is checked in the decoded entry itself.
  Rec v3 = entry_fields(4, 3).byte(159, 7).seal();
  ASSERT_EQ(decode_entry(v3.b.data(), v3.b.size(), 4, &d).value, 1);
  EXPECT_EQ(d.b159, 7);
}

TEST_F(LogDecodeEntry, MarkPlaysNoPartInFormat4) {
  Rec z = entry_fields(4, 3);
  Rec y = entry_fields(4, 3).header('Y', 3).seal();
  EXPECT_EQ(entry_text(y, 4), entry_text(z, 4));
}

TEST_F(LogDecodeEntry, TextFields) {
  // Several texts are longer than their field and spill into the next one, for example 34 bytes at
  // 416 that reach the code at 448. Only the named column is compared, so the spill does no harm.
  // The text with a zero inside gives its length, since a plain literal would end at the zero.
  struct Case {
    int at;
    std::string bytes;
    int column; // format 3
    const char* text;
  } cases[] = {
      {48, "12\r3", 7, "12"},
      {48, "ABCDEFGH", 7, "ABCD"}, // 4 wide: the next field's bytes are not part of it
      {52, "ABCDEFGHIJKLMNOPQRS", 8, "ABCDEFGHIJKLMNOP"},
      {400, "0123456789abcdefXYZ", 20, "0123456789abcdef"},
      {416, "0123456789abcdef0123456789ABCDEFxy", 21, "0123456789abcdef0123456789ABCDEF"},
      {416, std::string("a\0b", 3), 21, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Rec r = Rec{}.header('Z', 2).text(c.at, c.bytes).seal();
    EXPECT_EQ(columns(entry_text(r, 3))[c.column - 1], c.text);
  }
}

struct ColumnCase {
  int format;
  int at;
  int width; // 1, 2 or 4 bytes
  uint32_t value;
  int column; // 1-based
  const char* text;
};

// Version 3 with mark 'Z' is accepted by both formats and has the format 4 fields at 158, 342 and
// 344, which an older version would print as -1 whatever was stored.
Rec with_field(const ColumnCase& c) {
  Rec r = Rec{}.header('Z', 3);
  if (c.width == 1) r.byte(c.at, static_cast<uint8_t>(c.value));
  if (c.width == 2) r.u16(c.at, static_cast<uint16_t>(c.value));
  if (c.width == 4) r.u32(c.at, c.value);
  return r.seal();
}

TEST_F(LogDecodeSensors, ConversionsAsPrinted) {
  // The voltages are linear in the reading. At 102 the value is 30 + reading * 6.6 / 255, so 128
  // gives 33.31; at 146 and 126 the full scale of 255 is 3.30, and at 120 it is 5.50. Temperature
  // readings above 255 print 0.00, while voltages go on past 255 unclamped.
  const ColumnCase cases[] = {
      // Temperatures from the table's double value, two decimals.
      {3, 96, 2, 128, 11, "34.80"},
      {3, 96, 2, 255, 11, "337.10"},
      {3, 96, 2, 256, 11, "0.00"},
      {3, 96, 2, 0xFFFF, 11, "0.00"},
      {3, 96, 2, 50, 11, "0.10"},
      {4, 96, 2, 49, 26, "-0.50"},
      {4, 98, 2, 224, 27, "100.80"},
      // Humidity of reading E100 at code E98.
      {3, 100, 2, 0, 13, "10"},
      {3, 100, 2, 151, 13, "90"},
      {3, 100, 2, 0xFFFF, 13, "90"},
      // Voltage scales, rounded to single precision.
      {3, 102, 2, 0, 14, "30.00"},
      {3, 102, 2, 128, 14, "33.31"},
      {3, 102, 2, 255, 14, "36.60"},
      {4, 102, 2, 0xFFFF, 29, "1726.20"}, // no -1 rule here
      {4, 146, 2, 255, 16, "3.30"},
      {4, 146, 2, 1, 16, "0.01"},
      {4, 120, 2, 51, 17, "1.10"},
      {4, 120, 2, 255, 17, "5.50"},
      {4, 126, 2, 0xFFFE, 18, "848.09"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "format " << c.format << " offset " << c.at << " value " << c.value);
    EXPECT_EQ(columns(entry_text(with_field(c), c.format))[c.column - 1], c.text);
  }
}

TEST_F(LogDecodeEntry, AllOnesPrintMinusOneWhereListed) {
  // The rule is per field and needs every bit set: 0xFFFFFFFF at 336 prints -1 but 0xFFFFFFFE
  // prints 4294967294. The fields at 228, 224 and 326 have no such rule and print their largest
  // unsigned value.
  const ColumnCase cases[] = {
      {4, 336, 4, 0xFFFFFFFF, 6, "-1"},
      {4, 336, 4, 0xFFFFFFFE, 6, "4294967294"},
      {4, 228, 4, 0xFFFFFFFF, 5, "4294967295"},
      {4, 344, 4, 0xFFFFFFFF, 14, "-1"},
      {4, 143, 1, 255, 15, "-1"},
      {4, 143, 1, 254, 15, "254"},
      {4, 146, 2, 0xFFFF, 16, "-1"},
      {4, 120, 2, 0xFFFF, 17, "-1"},
      {4, 126, 2, 0xFFFF, 18, "-1"},
      {4, 158, 1, 255, 19, "-1"},
      {4, 156, 1, 255, 20, "-1"},
      {4, 148, 2, 0xFFFF, 21, "-1"},
      {4, 150, 2, 0xFFFF, 22, "-1"},
      {4, 128, 1, 255, 23, "-1"},
      {4, 129, 1, 255, 24, "-1"},
      {4, 342, 2, 0xFFFF, 25, "-1"},
      {4, 342, 2, 0xFFFE, 25, "65534"},
      {4, 326, 2, 0xFFFF, 13, "65535"},
      {4, 224, 4, 0xFFFFFFFF, 30, "4294967295"},
      {3, 192, 4, 0xFFFFFFFF, 17, "4294967295"},
      {3, 294, 2, 0xFFFF, 18, "65535"},
      {3, 36, 4, 0xFFFFFFFF, 5, "FFFFFFFF00000000"},
      {3, 448, 2, 0xFFFF, 22, "FFFF"},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " offset " << c.at);
    EXPECT_EQ(columns(entry_text(with_field(c), c.format))[c.column - 1], c.text);
  }
}

TEST_F(LogDecodeSensors, HumidityExamples) {
  // The row comes from the thermistor code and the column from the reading, held to 24 to 151,
  // less 24. Reading 96 at code 144 is row 21, column 72. A code without a row gives humidity 0.
  struct Case {
    uint16_t reading, code;
    uint8_t humidity;
  } cases[] = {
      {96, 144, 39},  // band 42.0: row 21, column 72
      {500, 300, 0},  // no such thermistor code
      {0, 0, 10},     // row 2, column 0
      {23, 0, 10},    // readings below 24 count as 24
      {151, 0, 90},   // last column
      {24, 102, 11},  // row 12 starts at 11
      {151, 153, 90}, // row 23
      {26, 200, 10},  // row 23, column 2
      {27, 200, 11},  // row 23, column 3
  };
  for (const Case& c : cases)
    EXPECT_EQ(humidity_from_reading(c.reading, c.code), c.humidity)
        << c.reading << " at " << c.code;
}

TEST_F(LogDecodeSensors, ThermistorCodesSelectTheListedHumidityRows) {
  // Both ends of a band are included. The bands join without gaps from 0 to 255 and lead to rows 2
  // to 23, so every code in that range is tried, and 256 is the first one without a row.
  struct Band {
    int first, last, row;
  } bands[] = {
      {0, 61, 2},     {62, 65, 3},    {66, 69, 4},    {70, 73, 5},    {74, 78, 6},
      {79, 82, 7},    {83, 87, 8},    {88, 92, 9},    {93, 97, 10},   {98, 101, 11},
      {102, 106, 12}, {107, 111, 13}, {112, 116, 14}, {117, 120, 15}, {121, 125, 16},
      {126, 130, 17}, {131, 134, 18}, {135, 139, 19}, {140, 143, 20}, {144, 147, 21},
      {148, 152, 22}, {153, 255, 23},
  };
  for (const Band& b : bands)
    for (int code = b.first; code <= b.last; ++code)
      EXPECT_EQ(humidity_row(static_cast<uint16_t>(code)), b.row) << code;
  EXPECT_EQ(humidity_row(256), -1);
}

// --- the caller's buffer -------------------------------------------------------

struct Formatted {
  // Hides which formatter is called, so the buffer cases run unchanged against the summary and the
  // entry.
  const char* what;
  std::function<LogResult(char*, size_t)> format;
  std::string text;
};

std::vector<Formatted> formatters() {
  // Static because the lambdas below use these objects without capturing them and are called after
  // this function has returned.
  static DecodedSummary summary;
  static DecodedEntry entry;
  Rec s = Rec{}.header('Z', 2).u32(500, 5).seal();
  Rec e = Rec{}.header('Z', 2).seal();
  (void)decode_summary(s.b.data(), s.b.size(), 3, &summary);
  (void)decode_entry(e.b.data(), e.b.size(), 3, &entry);
  return {
      {"summary", [](char* b, size_t n) { return format_summary(b, n, 3, summary); }, kZSummary3},
      {"entry", [](char* b, size_t n) { return format_entry(b, n, 3, entry); }, kZEntry3},
  };
}

TEST_F(LogDecodeText, ExactFitIsWholeAndOneShortIsRefused) {
  for (const Formatted& f : formatters()) {
    SCOPED_TRACE(f.what);
    const size_t n = f.text.size();
    // The text needs exactly n bytes and no room for a terminator, so size n succeeds and n - 1 is
    // refused as a whole instead of being cut.
    struct Case {
      size_t size;
      int result;
      uint32_t error;
    } cases[] = {
        {n + 10, static_cast<int>(n), kNoError},
        {n, static_cast<int>(n), kNoError},
        {n - 1, -1, kErrorBufTooSmall},
        {1, -1, kErrorBufTooSmall},
        {0, -1, kErrorBufTooSmall},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.size);
      // The caller's bytes are marked; one more marked byte lies past `size`.
      std::string buffer(c.size + 1, 'x');
      LogResult r = f.format(buffer.data(), c.size);
      EXPECT_EQ(r.value, c.result);
      EXPECT_EQ(r.error, c.error);
      // What the text does not use must be zeroed: ten zero bytes follow it at size n + 10, and a
      // refused call leaves the whole buffer zero with no partial text.
      std::string expected(c.size, '\0');
      if (c.result > 0) expected.replace(0, n, f.text);
      EXPECT_EQ(buffer.substr(0, c.size), expected);
      EXPECT_EQ(buffer[c.size], 'x'); // nothing written past the buffer, no terminator
    }
    LogResult none = f.format(nullptr, 100); // no buffer: no room
    EXPECT_EQ(none.value, -1);
    EXPECT_EQ(none.error, kErrorBufTooSmall);
  }
}

TEST_F(LogDecodeText, UnknownLogFormatIsRefused) {
  DecodedSummary s{};
  DecodedEntry e{};
  for (int format : {0, 2, 5}) {
    char buffer[64];
    // Filled with marks so that the zeros expected afterwards can only come from the formatter,
    // which clears the buffer even when it refuses the format.
    std::memset(buffer, 'x', sizeof buffer);
    LogResult summary = format_summary(buffer, sizeof buffer, format, s);
    EXPECT_EQ(summary.value, -1);
    EXPECT_EQ(summary.error, kErrorInvalidData);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    std::memset(buffer, 'x', sizeof buffer);
    LogResult entry = format_entry(buffer, sizeof buffer, format, e);
    EXPECT_EQ(entry.value, -1);
    EXPECT_EQ(entry.error, kErrorInvalidData);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
  }
}

// --- locale ------------------------------------------------------------------

// Restores the C locale however the test ends.
struct LocaleGuard {
  // The locale belongs to the whole process, so a comma left in place would reach later tests. A
  // destructor also runs when a failed ASSERT or a skip returns early.
  ~LocaleGuard() {
    std::setlocale(LC_ALL, "C");
#ifndef _WIN32
    std::locale::global(std::locale::classic());
#endif
  }
};

TEST_F(LogDecodeLocale, CommaLocaleLeavesTheTextAlone) {
  // Must stand before the first setlocale call, since the loop below may change the locale even
  // when no name is chosen in the end.
  LocaleGuard guard;
#ifdef _WIN32
  const char* names[] = {"de-DE", "German_Germany.1252", "German_Germany", "deu_deu", "de_DE"};
#else
  const char* names[] = {"de_DE.UTF-8"};
#endif
  const char* chosen = nullptr;
  for (const char* name : names) {
    // setlocale returns null for a name the system does not have. The decimal point is read only
    // after a successful call, because localeconv describes the locale now in effect.
    if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      chosen = name;
      break;
    }
  }
#ifdef _WIN32
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma can be set under this Windows";
#else
  ASSERT_NE(chosen, nullptr) << "cannot set the de_DE.UTF-8 locale with a decimal comma; "
                                "generate it (scripts/setup.sh does: locale-gen de_DE.UTF-8)";
  std::locale::global(std::locale(chosen)); // iostreams' locale too
#endif
  // Shows that printf-style output really uses the comma now. Without this check the comparisons
  // below could pass in a locale that changes nothing.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1234.5);
  ASSERT_STREQ(probe, "1234,5") << "the locale is not in effect";

  EXPECT_EQ(summary_text(Rec{}, 4), kZeroSummary4);
  // Negative and scaled tenths, each of which would show a comma if the formatter followed the
  // locale.
  Rec tenths = Rec{}.header('Z', 6).u16(442, 12345).u16(440, 0xFFF6).u16(466, 0xFFF8).seal();
  std::vector<std::string> cols = columns(summary_text(tenths, 4));
  EXPECT_EQ(cols[13], "-1.0");
  EXPECT_EQ(cols[14], "1234.5");
  EXPECT_EQ(cols[30], "-0.1");
  EXPECT_EQ(entry_text(Rec{}, 4), kZeroEntry4);
  EXPECT_EQ(entry_text(entry_fields(4, 3), 4),
            "1,2,3,4,228,336,68,72,01020304A0B0C0D0,44,T48x,SixteenLettersAB,326,344,143,3.30,"
            "1.10,3.30,158,156,1.66,0.66,128,129,342,34.80,41.90,39,33.31,224,328,T400,T416,00AB");
  Rec large = Rec{}.header('Z', 3).u32(20, 4294967295u).u16(102, 0xFFFF).seal();
  cols = columns(entry_text(large, 4));
  EXPECT_EQ(cols[1], "4294967295"); // no digit grouping
  EXPECT_EQ(cols[28], "1726.20");
}

} // namespace
} // namespace vesk::test
