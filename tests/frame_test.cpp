// Frames, numbers on the wire and transfer trace records.
#include "transport/capabilities.h"
#include "transport/frame.h"
#include "transport/transfer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vesk {
namespace {

// Each position holds '0' plus one decimal digit, with nothing clamped. The first position takes
// the whole quotient by 10000000, so 123456789 starts with '0' + 12, which is '<'. A negative
// value gives negative remainders: -12 ends in '0' - 1 and '0' - 2, the characters "/.".
TEST(Digits8, MatchesTheWireForEveryRange) {
  struct Case {
    int32_t value;
    const char* wire;
  } cases[] = {
      {0, "00000000"},
      {8, "00000008"},
      {99999999, "99999999"},
      {100000000, ":0000000"}, // past "9" in the first position
      {123456789, "<3456789"},
      {-5, "0000000+"}, // what printers have always received for a negative
      {-12, "000000/."},
      {-10000000, "/0000000"},
      {INT_MIN, "Z),(-*,("}, // '0' - 214, wrapped to a byte
  };
  for (const Case& c : cases) {
    // Nine bytes, zeroed, so that a terminator follows the eight digits when EXPECT_STREQ reads
    // them.
    char out[9] = {};
    EXPECT_EQ(format_digits8(out, c.value), 1);
    EXPECT_STREQ(out, c.wire) << c.value;
  }
}

TEST(FormatFrame, CountsTheEscAndEmbeddedZeros) {
  char frame[64];
  // One byte for the escape, 11 for the text and 20 spaces make 32.
  EXPECT_EQ(format_frame(frame, sizeof frame, "%cPINFO  FVER                    ", kEsc), 32);
  EXPECT_EQ(std::string(frame, 32), "\x1bPINFO  FVER                    ");
  // The zero counts too: 1 + 8 + 2 = 11. The length must come from the return value, since strlen
  // would stop at 10.
  EXPECT_EQ(format_frame(frame, sizeof frame, "%cPCNTRL X%c%c", kEsc, 13, 0), 11);
  EXPECT_EQ(frame[9], 13);
  EXPECT_EQ(frame[10], 0);
  char tiny[8];
  // Output that does not fit yields -1, not a shortened length.
  EXPECT_EQ(format_frame(tiny, sizeof tiny, "%cPINFO  FVER", kEsc), -1);
}

TEST(ScanDecimal, ReadsLikePercentLd) {
  struct Case {
    const char* text;
    bool digits;
    int64_t value;
  } cases[] = {
      {"00000012", true, 12},
      {"  -42xyz", true, -42},
      {"+7", true, 7},
      {"\t\n 9", true, 9},
      {"", false, 0},
      {"abc", false, 0},
      {"- 5", false, 0},
      {"12 34", true, 12},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", true, INT64_MAX}, // too long: saturates
      {"-9223372036854775808", true, INT64_MIN},
      {"-99999999999999999999999", true, INT64_MIN},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that the rows without digits show that 0 is stored on failure.
    int64_t v = -1;
    EXPECT_EQ(scan_decimal(c.text, std::string(c.text).size(), &v), c.digits) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  int64_t v = 0;
  EXPECT_TRUE(scan_decimal("12345", 3, &v)); // never reads past the length
  EXPECT_EQ(v, 123);
}

TEST(ScanPrefixed, NeedsTheLiteralFirst) {
  int64_t v = -1;
  EXPECT_TRUE(scan_prefixed("PQTY00000150", 12, "PQTY", &v));
  EXPECT_EQ(v, 150);
  // The length is shorter than the literal. v still holds 150 here, so the 0 below proves that a
  // mismatch clears it.
  EXPECT_FALSE(scan_prefixed("PQT", 3, "PQTY", &v));
  EXPECT_EQ(v, 0);
  EXPECT_FALSE(scan_prefixed("XQTY12", 6, "PQTY", &v));
  EXPECT_EQ(v, 0);
}

TEST(TransferRecord, SummaryAndDumpAsTheListenerSeesThem) {
  char record[256];
  const std::string header = "\x1bPCNTRL CUT_PAPER       00000008";
  // The bracketed text is 15 columns: up to 13 bytes, padded with dots, then two more dots. The
  // escape, the spaces and the underscore also show as dots, so only the hex part tells them
  // apart.
  int n = format_transfer_record(record, true, reinterpret_cast<const uint8_t*>(header.data()), 32);
  EXPECT_EQ(std::string(record, n),
            "WRITE(000032byte) [.PCNTRL.CUT.P..]  1B 50 43 4E 54 52 4C 20 43 55 54 5F 50 41 50 45 "
            "52 20 20 20 20 20 20 20 30 30 30 30 30 30 30 38 ");
  n = format_transfer_record(record, true, reinterpret_cast<const uint8_t*>("00000005"), 8);
  EXPECT_EQ(std::string(record, n),
            "WRITE(000008byte) [00000005.......]  30 30 30 30 30 30 30 35 ");
  n = format_transfer_record(record, false, reinterpret_cast<const uint8_t*>("00000012"), 8);
  EXPECT_EQ(std::string(record, n),
            "READ (000008byte) [00000012.......]  30 30 30 30 30 30 31 32 ");
  // With length 0 neither byte of "ab" may appear, in the text or in the hex.
  n = format_transfer_record(record, false, reinterpret_cast<const uint8_t*>("ab"), 0);
  EXPECT_EQ(std::string(record, n), "READ (000000byte) [...............]  ");
}

TEST(TransferRecord, LongestRecordFitsAndOnlyDumpsThirtyTwoBytes) {
  std::string big(1 << 20, 'Z');
  char record[256];
  int n =
      format_transfer_record(record, true, reinterpret_cast<const uint8_t*>(big.data()), 1 << 20);
  // 36 characters up to the bracket, two spaces and 32 bytes at three characters each make 134.
  EXPECT_EQ(n, 134); // seven digits for a 1 MiB piece
  EXPECT_EQ(std::string(record, 36), "WRITE(1048576byte) [ZZZZZZZZZZZZZ..]");
}

TEST(CapabilityTable, RowsAndThresholds) {
  struct Case {
    // An index into kCommands, so inserting or reordering rows there changes what these cases
    // check.
    int command;
    int model;
    // Neighbouring models pin where a value changes: command 2 gives 0 at model 27 and 1 at 28.
    // Values need not rise with the model, as command 21 shows.
    int32_t value;
  } cases[] = {
      {0, 1, 1},      {0, 28, 1},    {2, 27, 0},     {2, 28, 1},   {3, 11, 0},     {3, 12, 0},
      {3, 13, 1},     {21, 3, 1},    {21, 4, 104},   {21, 6, 102}, {21, 8, 21},    {21, 11, 0},
      {40, 7, 1},     {40, 5, 0},    {67, 10, 31},   {67, 6, 130}, {67, 7, 0},     {116, 17, 111},
      {116, 18, 111}, {146, 25, 78}, {146, 21, 419}, {146, 20, 0}, {157, 25, 120}, {157, 24, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(command_value(kCommands[c.command], c.model), c.value)
        << "command " << c.command << " model " << c.model;
}

} // namespace
} // namespace vesk
