// The duplex unit's break point: the printer stops at the status it is given
// as a word and takes it as its own decimal status code. Its cut-paper
// setting and firmware version are rows of the export list.
#include "transport/commands.h"
#include "transport/exchange.h"

#include <cstdint>

namespace vesk {
namespace {

// Any word the printer has no code for.
constexpr int32_t kNoBreakPointCode = 5000;

struct BreakPoint {
  uint32_t word;
  int32_t code;
};

// The printer's own words and their codes: the reverse of the status
// reading, where each word stands for exactly one code.
constexpr BreakPoint kPrinterBreakPoints[] = {
    {0x00010001, 0},    {0x00010002, 1},    {0x00010008, 1100}, {0x00010010, 1200},
    {0x00010020, 500},  {0x00010040, 510},  {0x00010080, 2},    {0x00010100, 3},
    {0x00020001, 1000}, {0x00020002, 1300}, {0x00020004, 1400}, {0x00020008, 1500},
    {0x00020010, 1600}, {0x00020020, 1010}, {0x00040001, 2000}, {0x00040002, 2100},
    {0x00040004, 2200}, {0x00040008, 2300}, {0x00040010, 2400}, {0x00040020, 2500},
    {0x00040040, 2600}, {0x00040080, 2700}, {0x00040100, 2800}, {0x00040200, 2610},
    {0x00040400, 2900}, {0x00080001, 3000},
};

struct CodeRange {
  int32_t first, last;
};

// The duplex unit's codes: word 0x00200000 + n is code 5000 + n.
constexpr uint32_t kDuplexGroup = 0x00200000;
constexpr CodeRange kDuplexCodes[] = {
    {5017, 5031}, {5033, 5038}, {5049, 5049}, {5065, 5065}, {5081, 5084},
    {5097, 5101}, {5113, 5115}, {5129, 5129}, {5145, 5146}, {5161, 5163},
    {5177, 5180}, {5193, 5193}, {5209, 5209}, {5241, 5241}, {5500, 5500},
};

constexpr int duplex_code_count() {
  int n = 0;
  for (const CodeRange& r : kDuplexCodes) n += r.last - r.first + 1;
  return n;
}
static_assert(duplex_code_count() == 49);

constexpr int32_t break_point_code(uint32_t word) {
  for (const BreakPoint& b : kPrinterBreakPoints)
    if (b.word == word) return b.code;
  if (word >= kDuplexGroup) {
    const uint32_t n = word - kDuplexGroup;
    for (const CodeRange& r : kDuplexCodes)
      if (n >= static_cast<uint32_t>(r.first - 5000) && n <= static_cast<uint32_t>(r.last - 5000))
        return static_cast<int32_t>(5000 + n);
  }
  return kNoBreakPointCode;
}
static_assert(break_point_code(0x002001F4) == 5500 && break_point_code(0x00200020) == 5000);

} // namespace

int set_duplex_break_point(int port, int status) {
  return tell_digits(port, kMntWtDuplexBpEcode, "MNT_WT", "DUPLEX_BP_ECODE",
                     break_point_code(static_cast<uint32_t>(status)));
}

} // namespace vesk
