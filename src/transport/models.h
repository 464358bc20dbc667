// The model table and the printer kinds: all the library knows about a
// printer from its model row, and about every printer of a kind from the
// kind's row. Discovery, the page code, the cutters, the error log, the
// simulator and veskctl read these rows instead of testing numbers.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr int kModelCount = 28;
inline constexpr int kCounterCount = 18;

// How discovery learns that a printer has a tower unit.
enum class TowerProbe : uint8_t {
  None,
  AskAddress, // the printer answers the tower address query
  Always,     // the printer is a tower printer
};

struct ModelRow {
  int32_t id;
  const char* pattern; // searched for, case-sensitively, in the device path
  const char* prefix;  // what the firmware-version reply begins with
  int32_t length;      // bytes of the prefix compared
  int32_t kind;        // 0: none, so the printer is found but never a port
  int8_t counter;      // the ordinal counter (c0..c17) it draws its number from; -1: none
  TowerProbe tower = TowerProbe::None;
  // The port list numbers the printers of this counter before this model's.
  int8_t numbered_after = -1;
  // Nonzero: the firmware version taken without asking the printer.
  int32_t fixed_version = 0;
  // A firmware reply with this after its dot is a later row's model.
  const char* later_model_mark = nullptr;
};

inline constexpr ModelRow kModels[kModelCount] = {
    {1, "vid_7a31&pid_0001#", "LT_", 3, 1, 0},
    {2, "vid_7a31&pid_0002#", "LR_", 3, 2, 1},
    {3, "vid_7a31&pid_0003#", "LN ", 3, 3, 4, TowerProbe::None, 2},
    {4, "vid_7a31&pid_0003#", "KA10 ", 5, 3, 4, TowerProbe::None, 2},
    {5, "vid_7a31&pid_0004#", "LN-Q ", 5, 4, 5, TowerProbe::None, 3},
    {6, "vid_7a31&pid_0004#", "KA20 ", 5, 4, 5, TowerProbe::None, 3},
    {7, "vid_7a31&pid_0003#", "LNM ", 4, 3, 2, TowerProbe::AskAddress},
    {8, "vid_7a31&pid_0003#", "KA10M", 5, 3, 2, TowerProbe::AskAddress},
    {9, "vid_7a31&pid_0004#", "LN_QM", 5, 4, 3, TowerProbe::AskAddress},
    {10, "vid_7a31&pid_0004#", "KA20M", 5, 4, 3, TowerProbe::AskAddress},
    {11, "vid_7a31&pid_0003#0001#", "KAT", 3, 10, 6, TowerProbe::Always},
    {12, "vid_7a31&pid_0003#lnh", "KAT", 3, 10, 6, TowerProbe::Always},
    {13, "vid_7a31&pid_0005#", "LP ", 3, 5, 7},
    {14, "vid_7a31&pid_0005#", "KB-TM1", 6, 5, 7},
    {15, "vid_7a31&pid_0006#", "LR-07 ", 6, 6, 7},
    {16, "vid_7a31&pid_0007#", "KG-PL ", 6, 7, 7},
    {17, "vid_7a31&pid_0004#", "KA20DBL", 7, 8, 5},
    {18, "vid_7a31&pid_0008#", "KA20DBL", 7, 8, 5},
    {19, "vid_7a32&pid_8b01#", "KC300", 5, 20, 10, TowerProbe::None, -1, 0, "HC"},
    {20, "vid_7a32&pid_8b02#", "KC300", 5, 21, 11, TowerProbe::None, -1, 9999},
    {21, "vid_7a32&pid_8b01#", "KC300", 5, 20, 10},
    {22, "vid_7a32&pid_9301#", "KC300", 5, 22, 12},
    {23, "vid_7a31&pid_0009#", "TORVAN ", 7, 90, 13},
    {24, "vid_7a32&pid_9001#", "KD500", 5, 30, 14},
    {25, "vid_7a32&pid_9401#", "KD500PL", 7, 40, 15},
    {26, "vid_7a31&pid_1001#", "KF-SL1 ", 7, 91, 16},
    {27, "vid_7a32&pid_9201#", "KE210", 5, 35, 17},
    {28, "vid_7a31&pid_ffff#", "USB ", 4, 0, -1},
};

// The row of a model id, else null.
constexpr const ModelRow* model_row(int32_t id) {
  return id >= 1 && id <= kModelCount ? &kModels[id - 1] : nullptr;
}

// The page layout tables a kind prints with (see print/media.h).
enum class LayoutGroup : uint8_t { None, A, B, C, D, E };

// The SetMulticutType commands of a print job, besides the media code.
enum class MulticutRule : uint8_t {
  None,
  Whole22,      // a whole page of code 22 sends 22
  Whole12Or22,  // a whole page of code 12 or 22 sends its code
  WholeByTable, // a whole page sends the multicut table's value
  // A whole page of a roll code sends it; a partial page in rewind mode
  // sends the roll code of its panels.
  Roll,
  // The code before the planes; a partial page below code 100 sends the
  // table's value.
  Partial,
  // As Partial; one panel in rewind mode sends the single-panel roll code.
  PartialRewind,
  // The code before the planes; every partial page sends the table's value.
  PartialAny,
};

// Pages that are white with prefill in the gap after panel 1 only, and go
// out whole even when partly composed.
enum class WhitePages : uint8_t { Never, Code28OrFrom100 };

struct KindRow {
  int32_t kind;
  LayoutGroup layout_group;
  int32_t line_width;    // pixels per printer line; 0 without a group
  int32_t resolution;    // lines per inch the port starts with at discovery
  int32_t default_media; // media size number when the printer's is unknown
  uint8_t prefill;       // every byte of a new page
  bool inverted_planes;  // the colour planes go out as 255 minus each byte
  WhitePages white_pages;
  MulticutRule multicut;
  int32_t cutters;          // cut positions of the extended full-cutter set-up
  int32_t error_log_format; // of the structured log; 0: none
  bool sorted_by_kind;      // the kind counts in the port's sort key
};

// clang-format off
inline constexpr KindRow kKinds[] = {
//   kind  layout group       line  res  media  prefill  invert  white pages                  multicut                     cuts  log  sorted
    {0,    LayoutGroup::None, 0,    300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::None,          4,    0,   true},
    {1,    LayoutGroup::A,    2048, 334, 3,     0x80,    true,   WhitePages::Never,           MulticutRule::None,          4,    0,   true},
    {2,    LayoutGroup::A,    2048, 334, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::None,          4,    0,   true},
    {3,    LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Whole22,       4,    0,   true},
    {4,    LayoutGroup::C,    2560, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Partial,       4,    0,   true},
    {5,    LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Whole12Or22,   4,    0,   true},
    {6,    LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::None,          4,    0,   true},
    {7,    LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::WholeByTable,  4,    0,   true},
    {8,    LayoutGroup::C,    2560, 300, 3,     0x7F,    false,  WhitePages::Code28OrFrom100, MulticutRule::Partial,       4,    0,   true},
    {10,   LayoutGroup::None, 0,    300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::None,          4,    0,   false},
    {20,   LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Roll,          4,    3,   true},
    {21,   LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Roll,          4,    3,   true},
    {22,   LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Roll,          4,    3,   true},
    {30,   LayoutGroup::C,    2560, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::PartialRewind, 6,    0,   true},
    {35,   LayoutGroup::E,    1408, 300, 55,    0x7F,    false,  WhitePages::Never,           MulticutRule::PartialAny,    4,    0,   true},
    {40,   LayoutGroup::D,    2560, 300, 31,    0x7F,    false,  WhitePages::Never,           MulticutRule::PartialRewind, 4,    4,   true},
    {90,   LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Whole12Or22,   4,    0,   true},
    {91,   LayoutGroup::B,    1920, 300, 3,     0x7F,    false,  WhitePages::Never,           MulticutRule::Whole12Or22,   4,    0,   true},
};
// clang-format on

// The row of a kind; kind 0's (nothing to print with) for a kind not listed.
constexpr const KindRow& kind_row(int32_t kind) {
  for (const KindRow& row : kKinds)
    if (row.kind == kind) return row;
  return kKinds[0];
}

// The kind's row of a model id; kind 0's for an unknown id.
constexpr const KindRow& model_kind(int32_t id) {
  const ModelRow* row = model_row(id);
  return kind_row(row ? row->kind : 0);
}

namespace models_check {

constexpr int length_of(const char* text) {
  int n = 0;
  while (text[n]) ++n;
  return n;
}

constexpr bool models_whole() {
  for (int i = 0; i < kModelCount; ++i) {
    const ModelRow& m = kModels[i];
    if (m.id != i + 1 || m.length != length_of(m.prefix)) return false;
    if (m.counter < -1 || m.counter >= kCounterCount) return false;
    if (m.numbered_after < -1 || m.numbered_after >= kCounterCount) return false;
    // A model with a kind has that kind's row, and a counter.
    if (m.kind != 0 && (kind_row(m.kind).kind != m.kind || m.counter < 0)) return false;
  }
  return true;
}

constexpr bool kinds_whole() {
  for (const KindRow& k : kKinds) {
    int same = 0;
    for (const KindRow& other : kKinds) {
      same += other.kind == k.kind;
      // The line width belongs to the group's tables.
      if (other.layout_group == k.layout_group && other.line_width != k.line_width) return false;
    }
    if (same != 1) return false;
    if (k.layout_group == LayoutGroup::None && k.multicut != MulticutRule::None) return false;
  }
  return kKinds[0].kind == 0 && kKinds[0].layout_group == LayoutGroup::None;
}

static_assert(models_whole() && kinds_whole());

} // namespace models_check

} // namespace vesk
