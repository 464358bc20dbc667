// The media size table and the layout tables: facts of the printers alone,
// no port state, so a program that reaches the printers through the shared
// library's exports reads the same tables by compiling this file.
#include "print/media.h"

#include <array>

namespace vesk {
namespace {

// --- media size numbers to media codes ---------------------------------

struct SizeRange {
  // Both ends are included; a single size has first equal to last.
  int16_t first, last; // media size numbers
  int16_t code;        // code of `first`; the range maps element by element
};

constexpr SizeRange kMediaSizes[] = {
    {1, 1, 1},       {2, 2, 3},       {3, 3, 2},       {4, 4, 4},       {5, 5, 5},
    {6, 6, 12},      {7, 7, 22},      {8, 8, 402},     {9, 9, 401},     {10, 10, 29},
    {11, 11, 27},    {12, 12, 30},    {13, 13, 31},    {14, 14, 430},   {21, 21, 23},
    {22, 22, 24},    {23, 23, 56},    {26, 26, 62},    {27, 27, 63},    {31, 36, 6},
    {37, 45, 13},    {46, 46, 32},    {47, 47, 33},    {48, 48, 408},   {49, 49, 409},
    {50, 50, 410},   {51, 51, 25},    {52, 52, 26},    {53, 53, 28},    {54, 62, 47},
    {63, 66, 57},    {71, 71, 34},    {72, 72, 35},    {73, 73, 434},   {74, 78, 37},
    {79, 79, 43},    {80, 80, 437},   {131, 136, 106}, {137, 137, 113}, {138, 138, 114},
    {139, 139, 115}, {145, 145, 121}, {151, 151, 125}, {152, 152, 126}, {153, 153, 128},
    {225, 225, 266}, {226, 226, 262}, {227, 227, 263}, {228, 228, 264}, {229, 229, 265},
    {230, 230, 261}, {231, 236, 206}, {237, 237, 213}, {238, 238, 214}, {239, 239, 215},
    {245, 245, 221}, {251, 251, 225}, {252, 252, 226}, {253, 253, 228}, {281, 287, 267},
    {325, 325, 366}, {326, 326, 362}, {327, 327, 363}, {328, 328, 364}, {329, 329, 365},
    {330, 330, 361}, {331, 336, 306}, {337, 337, 313}, {338, 338, 314}, {339, 339, 315},
    {345, 345, 321}, {351, 351, 325}, {352, 352, 326}, {353, 353, 328}, {381, 387, 367},
};

constexpr std::array<int16_t, kMediaSizeCount> media_size_table() {
  std::array<int16_t, kMediaSizeCount> table{};
  // Sizes in no range keep code 0, which stands for no media. For {31, 36, 6}, size 33 becomes 6 +
  // (33 - 31) = 8.
  for (const SizeRange& r : kMediaSizes)
    for (int n = r.first; n <= r.last; ++n) table[n] = static_cast<int16_t>(r.code + (n - r.first));
  return table;
}
constexpr auto kMediaCodes = media_size_table();
// Samples a single entry, the inside of a range, the ends of two ranges and a hole, so a slip in
// the expansion stops the build.
static_assert(kMediaCodes[8] == 402 && kMediaCodes[33] == 8 && kMediaCodes[62] == 55 &&
              kMediaCodes[387] == 373 && kMediaCodes[15] == 0);

// --- layout tables ------------------------------------------------------

constexpr int kRows = 100;
using LayoutTable = std::array<LayoutRow, kRows>;

// Bits, not numbers: one row can belong to several base tables, as B1 | C1 does.
enum : uint8_t { B1 = 1, C1 = 2, D1 = 4 };

struct BaseRow {
  // Index into the finished table, which is a media code's last two digits. A row number may be
  // listed twice only if the entries share no table bit, as with 28; otherwise the later one would
  // overwrite the earlier.
  int16_t row;
  LayoutRow layout;
  uint8_t tables; // which base tables hold the row
};

constexpr LayoutRow one(int32_t width, int32_t lines) {
  return {1, width, lines, {lines, 0, 0}, 0, 0};
}
// The page length is written out rather than computed, which gives consistent() something
// independent to check the panels, gap and trim against.
constexpr LayoutRow two(int32_t width, int32_t page, int32_t p1, int32_t p2, int32_t gap,
                        int32_t trim = 0) {
  return {2, width, page, {p1, p2, 0}, gap, trim};
}
// All three panels have the same length and the one gap applies twice: row 20 is 3 * 1236 + 2 * 30
// = 3768 lines.
constexpr LayoutRow three(int32_t width, int32_t page, int32_t p, int32_t gap) {
  return {3, width, page, {p, p, p}, gap, 0};
}

constexpr BaseRow kBaseRows[] = {
    {1, one(1548, 1088), B1 | C1},
    {2, one(1844, 1240), B1 | C1},
    {3, one(1548, 2138), B1 | C1},
    {4, one(1844, 2436), B1 | C1},
    {5, one(1844, 2740), B1 | C1},
    {6, one(2448, 3036), C1 | D1},
    {7, one(2448, 3636), C1 | D1},
    {8, one(2448, 1236), C1 | D1},
    {9, one(2448, 1536), C1 | D1},
    {10, one(2448, 1836), C1 | D1},
    {11, one(2448, 2436), C1 | D1},
    {12, two(1844, 2498, 1240, 1240, 18), B1 | C1},
    {13, two(2448, 2502, 1236, 1236, 30), C1 | D1},
    {14, two(2448, 3102, 1536, 1536, 30), C1 | D1},
    {15, two(2448, 3702, 1836, 1836, 30), C1 | D1},
    {16, two(2448, 2802, 1536, 1236, 30), C1 | D1},
    {17, two(2448, 3102, 1836, 1236, 30), C1 | D1},
    {18, two(2448, 3402, 1836, 1536, 30), C1 | D1},
    {19, two(2448, 3702, 2436, 1236, 30), C1 | D1},
    {20, three(2448, 3768, 1236, 30), C1 | D1},
    {21, one(2448, 3544), C1 | D1},
    {22, two(1548, 2176, 1088, 1088, 0), B1},
    {23, one(1064, 756), B1},
    {24, one(1548, 756), B1},
    {25, one(2448, 3186), C1 | D1},
    {26, one(2448, 3186), C1 | D1},
    {27, one(1844, 1836), B1},
    {28, three(2448, 3702, 1236, -3), C1},
    {28, three(2448, 3708, 1236, 0), D1},
    {29, one(1548, 1540), B1},
    {30, one(1844, 1386), B1},
    {31, two(1844, 2802, 1386, 1386, 30), B1},
    {32, one(2448, 2136), C1},
    {33, one(2448, 2736), C1},
    {34, one(2528, 1784), C1},
    {35, two(2528, 3598, 1784, 1784, 30), C1},
    {36, one(2528, 1236), C1},
    {37, one(2528, 1536), C1},
    {38, one(2528, 1836), C1},
    {39, one(2528, 2436), C1},
    {40, one(2528, 3036), C1},
    {41, one(2528, 3544), C1},
    {42, two(2528, 2502, 1236, 1236, 30), C1},
    {43, two(2528, 3102, 1536, 1536, 30), C1},
    {56, one(1844, 3036), B1},
    {61, one(2448, 1986), D1},
    {62, one(2448, 2162), D1},
    {63, one(2448, 3343), D1},
    {64, one(2448, 1808), D1},
    {65, two(2448, 3646, 1808, 1808, 30), D1},
    {66, one(2448, 3141), D1},
    {67, one(2448, 2209), D1},
    {68, one(2448, 2221), D1},
    {69, one(2448, 3414), D1},
    {70, one(2448, 2640), D1},
    {71, one(2448, 3300), D1},
    {72, one(2448, 2430), D1},
    {73, one(2448, 3240), D1},
};

// Group A rows hold their own values at 334 lines per inch (A1) and at the
// printer's other resolution (A2): not in a fixed ratio.
struct PairRow {
  int16_t row;
  LayoutRow a1, a2;
};

constexpr PairRow kGroupARows[] = {
    {1, one(1710, 1210), one(1710, 2176)},
    {2, one(2038, 1380), one(2038, 2480)},
    {3, one(1710, 2380), one(1710, 4276)},
    {4, one(2038, 2710), one(2038, 4870)},
    {5, one(2038, 3050), one(2038, 5480)},
    {12, two(2038, 2800, 1380, 1380, 40), two(2038, 5032, 2480, 2480, 72)},
    {27, one(2038, 1836), one(2038, 3672)},
};

struct PlainRow {
  int16_t row;
  LayoutRow layout;
};

// In the two-panel rows the negative gap and the trim both shorten the page: row 58 is 936 + 936 -
// 18 - 18 = 1836 lines.
constexpr PlainRow kGroupERows[] = {
    {47, one(1266, 1236)},
    {48, one(1266, 1836)},
    {49, one(1266, 2436)},
    {50, one(1408, 1386)},
    {51, one(1408, 1836)},
    {52, one(1408, 2436)},
    {53, one(1266, 936)},
    {54, one(1266, 1386)},
    {55, one(1408, 936)},
    {57, one(1408, 1236)},
    {58, two(1266, 1836, 936, 936, -18, 18)},
    {59, two(1408, 1836, 936, 936, -18, 18)},
    {60, two(1408, 2436, 1236, 1236, -18, 18)},
};

// Rows without an entry for `which` stay all zero, and their 0 panels are what lookup_media_code
// takes as no such media. Row 0 is in no table, so code 0 always ends there.
constexpr LayoutTable base_table(uint8_t which) {
  LayoutTable t{};
  for (const BaseRow& r : kBaseRows)
    if (r.tables & which) t[r.row] = r.layout;
  return t;
}

// The double-resolution tables: every line value twice the base one.
constexpr LayoutTable doubled(const LayoutTable& base) {
  LayoutTable t = base;
  // Widths and panel counts stay as they are, since only the line direction gets finer. Doubling
  // keeps the page sum true and keeps the sign of an overlap: row 28 of group C goes from gap -3
  // to -6.
  for (LayoutRow& r : t) {
    r.page_lines *= 2;
    for (int32_t& p : r.panel_lines) p *= 2;
    r.gap *= 2;
    r.trim *= 2;
  }
  return t;
}

constexpr LayoutTable group_a(bool a1) {
  LayoutTable t{};
  // Both tables come from the same list, so a media present at one resolution is present at the
  // other.
  for (const PairRow& r : kGroupARows) t[r.row] = a1 ? r.a1 : r.a2;
  return t;
}

constexpr LayoutTable group_e() {
  LayoutTable t{};
  for (const PlainRow& r : kGroupERows) t[r.row] = r.layout;
  return t;
}

constexpr LayoutTable kA1 = group_a(true), kA2 = group_a(false);
constexpr LayoutTable kB1 = base_table(B1), kB2 = doubled(kB1);
constexpr LayoutTable kC1 = base_table(C1), kC2 = doubled(kC1);
constexpr LayoutTable kD1 = base_table(D1), kD2 = doubled(kD1);
// Group E has a single table, used whatever the resolution.
constexpr LayoutTable kE = group_e();

// Every page is its panels plus the gaps less the trims.
constexpr bool consistent(const LayoutTable& t) {
  for (const LayoutRow& r : t) {
    if (r.panels == 0) continue;
    int32_t sum = 0;
    for (int i = 0; i < r.panels; ++i) sum += r.panel_lines[i];
    // A page of n panels has n - 1 gaps, and each panel after the first loses the trim. A mistyped
    // length in any table therefore fails the static_assert below instead of reaching a page.
    if (r.page_lines != sum + (r.panels - 1) * (r.gap - r.trim)) return false;
  }
  return true;
}
static_assert(consistent(kA1) && consistent(kA2) && consistent(kB1) && consistent(kB2) &&
              consistent(kC1) && consistent(kC2) && consistent(kD1) && consistent(kD2) &&
              consistent(kE));
// Pins the doubled page of row 20 (2 * 3768) and the two versions of row 28, which differ between
// groups C and D.
static_assert(kC2[20].page_lines == 7536 && kD1[28].page_lines == 3708 && kC1[28].gap == -3);

// Printer's media number at discovery to media size number.
struct MediaNumber {
  int32_t printer_number;
  int32_t media_size;
};

// Gives media size numbers, not codes: printer number 510 becomes size 32, which kMediaSizes then
// turns into code 7. Each printer number occurs once, so the order of entries does not matter.
constexpr MediaNumber kLoadedMedia[] = {
    {120, 21}, {130, 22}, {150, 55}, {161, 59}, {163, 58}, {200, 1},  {210, 2},
    {301, 3},  {310, 4},  {400, 5},  {410, 23}, {500, 31}, {510, 32}, {600, 78},
};

} // namespace

LayoutGroup layout_group(int32_t kind) {
  return kind_row(kind).layout_group;
}

int32_t line_width(int32_t kind) {
  return kind_row(kind).line_width;
}

LayoutRow table_row(LayoutGroup group, int32_t resolution, int32_t media_code) {
  // Only the last two digits choose the layout, so codes 6, 206 and 306 share row 6. Adding kRows
  // before the second remainder keeps a negative code inside the table, as C++ gives -1 % 100 as
  // -1; it lands on row 99.
  int row = ((media_code % kRows) + kRows) % kRows;
  // Only exactly 300 picks the base table; every other value gets the doubled one. Group A
  // compares with 334 instead, and group E ignores the resolution.
  bool base = resolution == 300;
  switch (group) {
  case LayoutGroup::A:
    return (resolution == 334 ? kA1 : kA2)[row];
  case LayoutGroup::B:
    return (base ? kB1 : kB2)[row];
  case LayoutGroup::C:
    return (base ? kC1 : kC2)[row];
  case LayoutGroup::D:
    return (base ? kD1 : kD2)[row];
  case LayoutGroup::E:
    return kE[row];
  default:
    // No layout group: an empty row with 0 panels, which callers read as no such media.
    return LayoutRow{};
  }
}

int32_t lookup_media_code(int32_t kind, int32_t media_size) {
  LayoutGroup group = layout_group(kind);
  // Tested before the size, so a kind without a group gives -1 even for a size out of range.
  if (group == LayoutGroup::None) return -1;
  // Must come before the lookup, as kMediaCodes is indexed without a check of its own.
  if (media_size < 0 || media_size >= kMediaSizeCount) return 0;
  // The full code is returned, but it counts only if the group has its row: size 23 gives code 56,
  // which group B holds and group C does not, so a group C kind gets 0.
  int32_t code = kMediaCodes[media_size];
  // The table of the kind's own resolution decides, whatever the port's.
  return table_row(group, kind_row(kind).resolution, code).panels == 0 ? 0 : code;
}

int32_t loaded_media_size(long printer_number, int32_t fallback) {
  // The number is compared as a long, so a reply beyond 32 bits is not cut down to a listed one;
  // it gets the fallback.
  for (const MediaNumber& m : kLoadedMedia)
    if (m.printer_number == printer_number) return m.media_size;
  return fallback;
}

} // namespace vesk
