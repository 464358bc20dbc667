// The printer's side of the duplex unit, the cutters and paper path and the
// maintenance settings: what it keeps of the setting frames, and the answers
// its queries give from that.
#include "sim.h"

#include "transport/commands.h"

#include <cstdio>
#include <functional>
#include <map>

namespace vesk::sim {

namespace {

// Plays the printer's part for setting and query frames. add_unit_settings gives a printer fresh
// entries in two maps, one of settings and one of supplies, and registers handlers under frame
// keys. A setting handler parses fixed-width digits into those entries or counts a refusal; a
// query handler formats an answer from them, unless the printer's replies hold one for that key.
// page_printed asks takes_pages first, then moves the supply counters and, when the media runs
// out, stores the status that makes the next page fail. Handlers look the maps up by printer index
// on every frame, so an absent entry is created with defaults.
std::map<int, UnitSettings> state;
std::map<int, Supplies> used;

using Query = std::function<Answer(UnitSettings&, const Frame&)>;
// Takes a setting's payload; false when the printer would not take it.
using Take = std::function<bool(UnitSettings&, const std::vector<uint8_t>&)>;

// A query the state answers, unless the test put a reply of its own.
void on_query(Printer& p, const std::string& key, Query answer) {
  // The handler outlives this call, so it holds its own copies of the key and the answer function.
  // It finds the printer by the number in the frame, not through p.
  p.handlers[key] = [key, answer](const Frame& f) {
    const Printer& asked = printer(f.printer);
    // The lookup happens per frame, so a reply put in place after registration still takes effect.
    auto own = asked.replies.find(key);
    if (own != asked.replies.end()) return own->second;
    return answer(state[f.printer], f);
  };
}

// A setting; settings are never answered. The payload must be exactly
// `length` bytes (-1: any length) and taken by `take`.
void on_setting(Printer& p, const std::string& key, int length, Take take) {
  p.handlers[key] = [length, take](const Frame& f) {
    UnitSettings& u = state[f.printer];
    // This test runs before `take`, so takers of a fixed length may index the payload directly, as
    // PAPER_FEED does with payload[7]. With length -1 the taker has to check the size itself.
    bool fits = length < 0 || f.payload.size() == static_cast<size_t>(length);
    // A refusal is only counted, since settings get no answer. Takers parse everything before they
    // store anything, so a refused frame leaves the old values in place.
    if (!fits || !take(u, f.payload)) ++u.frames_refused;
    return Answer{};
  };
}

// `count` decimal digits of the payload from `at`; -1 when any is no digit
// or the payload is shorter.
int digits(const std::vector<uint8_t>& payload, size_t at, size_t count) {
  // Callers test the result for being negative, so this one value covers both a short payload and
  // a bad character. A count of 0 gives 0.
  if (at + count > payload.size()) return -1;
  int n = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (payload[i] < '0' || payload[i] > '9') return -1;
    n = n * 10 + (payload[i] - '0');
  }
  return n;
}

// The two-state form: two digits, 0 or 1, a carriage return and a zero byte.
bool take_mode(const std::vector<uint8_t>& payload, int* mode) {
  // Bytes 2 and 3 are read without a size check, so this may only serve settings registered with
  // length 4. The bytes '0', '1', 13, 0 give mode 1; "02" is refused.
  int m = digits(payload, 0, 2);
  if (m < 0 || m > 1 || payload[2] != 13 || payload[3] != 0) return false;
  *mode = m;
  return true;
}

// The number is sent without padding: 7 is answered as "7", not as eight digits.
Answer number(long value) {
  return reply(std::to_string(value));
}

void duplex_frames(Printer& p) {
  on_setting(p, "PMNT_WTDUPLEX_BP_ECODE", 8, [](UnitSettings& u, const auto& payload) {
    int code = digits(payload, 0, 8);
    if (code < 0) return false;
    u.break_point = code;
    return true;
  });
  on_setting(p, "PMNT_WTUNIT_CUT_PAPER", 8, [](UnitSettings& u, const auto& payload) {
    int value = digits(payload, 0, 8);
    if (value < 0) return false;
    u.cut_paper = value;
    return true;
  });
  on_query(p, "PINFO  UNIT_CUT_PAPER", [](UnitSettings& u, const Frame&) {
    // Four letters, eight digits and the terminator take 13 bytes. A stored 120 is answered as
    // "UCUT00000120".
    char text[16];
    std::snprintf(text, sizeof text, "UCUT%08d", u.cut_paper);
    return reply(text);
  });
  on_query(p, "PINFO  UNIT_FVER",
           [](UnitSettings& u, const Frame&) { return reply(u.duplex_version); });
}

// Three-digit fields, the last one the end value, then a carriage return
// (and two zero bytes in the six-position form).
bool take_cutter(UnitSettings& u, const std::vector<uint8_t>& payload) {
  // Seven fields take 21 bytes and three closing bytes make 24; five fields take 15 and one
  // carriage return makes 16. Another size would be read as the five-field form, so the caller
  // must have checked it.
  const size_t fields = payload.size() == 24 ? 7 : 5;
  std::vector<int> values;
  for (size_t i = 0; i < fields; ++i) {
    int v = digits(payload, 3 * i, 3);
    if (v < 0) return false;
    values.push_back(v);
  }
  size_t at = 3 * fields;
  if (payload[at] != 13 || (fields == 7 && (payload[at + 1] != 0 || payload[at + 2] != 0)))
    return false;
  // The end value is split off the list: 010 020 030 040 100 gives cuts 10, 20, 30, 40 and cut_end
  // 100. This waits until the closing bytes are checked, so a bad frame changes neither field.
  u.cut_end = values.back();
  values.pop_back();
  u.cuts = values;
  return true;
}

void cutter_frames(Printer& p) {
  on_setting(p, "PCNTRL FULL_CUTTER_SET", -1, [](UnitSettings& u, const auto& payload) {
    // The size test must come first, because take_cutter indexes the closing bytes without
    // checking.
    return (payload.size() == 16 || payload.size() == 24) && take_cutter(u, payload);
  });
  // The frame carries second, third, first.
  on_setting(p, "PCNTRL CUT_MODE", 12, [](UnitSettings& u, const auto& payload) {
    // Widths are 3, 4 and 5 digits. "002000300001" is read as second 2, third 3, first 1 and
    // stored in the order 1, 2, 3.
    int second = digits(payload, 0, 3), third = digits(payload, 3, 4),
        first = digits(payload, 7, 5);
    if (first < 0 || second < 0 || third < 0) return false;
    u.cut_mode[0] = first;
    u.cut_mode[1] = second;
    u.cut_mode[2] = third;
    return true;
  });
  on_query(p, "PINFO  CUT_MODE", [](UnitSettings& u, const Frame&) {
    char text[32];
    // The answer restores the frame's order and widths, so a setting reads back as the same twelve
    // digits.
    std::snprintf(text, sizeof text, "%03d%04d%05d", u.cut_mode[1], u.cut_mode[2], u.cut_mode[0]);
    return reply(text);
  });
  on_setting(p, "PCNTRL PAPER_FEED", 8, [](UnitSettings& u, const auto& payload) {
    int first = digits(payload, 0, 3), second = digits(payload, 3, 3),
        third = digits(payload, 6, 1);
    if (first < 0 || second < 0 || third < 0 || payload[7] != 13) return false;
    u.paper_feed[0] = first;
    u.paper_feed[1] = second;
    u.paper_feed[2] = third;
    return true;
  });
  on_setting(p, "PCNTRL HALFCUT_POS_ADJ", 8, [](UnitSettings& u, const auto& payload) {
    int pos1 = digits(payload, 0, 4), pos2 = digits(payload, 4, 4);
    if (pos1 < 0 || pos2 < 0) return false;
    // The frame carries each position with 12 added, so no sign is needed: "0012" is stored as 0
    // and "0000" as -12.
    u.halfcut[0] = pos1 - 12;
    u.halfcut[1] = pos2 - 12;
    return true;
  });
  // The selector, a carriage return and two zero bytes.
  on_query(p, "PINFO  MEDIA_HALFCUT", [](UnitSettings& u, const Frame& f) {
    const auto& q = f.payload;
    // A malformed query gets an empty reply and does not count as a refused frame.
    if (q.size() != 4 || q[1] != 13 || q[2] != 0 || q[3] != 0) return reply("");
    auto design = u.halfcut_designs.find(static_cast<char>(q[0]));
    // find is used so that asking for an unknown selector answers 0 without adding an entry to the
    // table.
    return number(design != u.halfcut_designs.end() ? design->second : 0);
  });
  // Count, the constant 2, second and third, then the count positions.
  on_setting(p, "PCNTRL CREASE_LINE", -1, [](UnitSettings& u, const auto& payload) {
    int count = digits(payload, 0, 2), two = digits(payload, 2, 1), second = digits(payload, 3, 2),
        third = digits(payload, 5, 3);
    // The test for 2 also catches the -1 of a non-digit. The count must be known to be
    // non-negative before it is cast to size_t below.
    if (count < 0 || two != 2 || second < 0 || third < 0) return false;
    // The fixed part is 2 + 1 + 2 + 3 = 8 bytes and a position takes 4, so a count of 3 needs
    // exactly 20 bytes. A count of 0 is valid and clears the list.
    if (payload.size() != 8 + 4 * static_cast<size_t>(count)) return false;
    // Positions are gathered apart, so a bad one halfway leaves the earlier crease list whole.
    std::vector<int> creases;
    for (int i = 0; i < count; ++i) {
      int position = digits(payload, 8 + 4 * static_cast<size_t>(i), 4);
      if (position < 0) return false;
      creases.push_back(position);
    }
    u.crease_second = second;
    u.crease_third = third;
    u.creases = creases;
    return true;
  });
  on_setting(p, "PCNTRL SLITTER_SHIFT_VL", 4, [](UnitSettings& u, const auto& payload) {
    int value = digits(payload, 0, 4);
    if (value < 0) return false;
    u.slitter_shift = value;
    return true;
  });
  on_setting(p, "PMNT_WTCREASER_MODE_SET", 4, [](UnitSettings& u, const auto& payload) {
    return take_mode(payload, &u.creaser_mode);
  });
  on_setting(p, "PMNT_WTSLITTER_MODE_SET", 4, [](UnitSettings& u, const auto& payload) {
    return take_mode(payload, &u.slitter_mode);
  });
  on_query(p, "PMNT_RDCREASER_MODE_SET",
           [](UnitSettings& u, const Frame&) { return number(u.creaser_mode); });
  on_query(p, "PMNT_RDSLITTER_MODE_SET",
           [](UnitSettings& u, const Frame&) { return number(u.slitter_mode); });
}

void setting_frames(Printer& p) {
  on_setting(p, "PMNT_WTSTANDBY_TIME", 4, [](UnitSettings& u, const auto& payload) {
    int value = digits(payload, 0, 4);
    if (value < 0) return false;
    u.standby_time = value;
    return true;
  });
  on_query(p, "PMNT_RDSTANDBY_TIME",
           [](UnitSettings& u, const Frame&) { return number(u.standby_time); });
  // The member pointer lets one loop register the write and the read of a setting on the same
  // field, so the two cannot drift apart.
  struct Mode {
    const char* name;
    int UnitSettings::*mode;
  };
  for (Mode m : {Mode{"END_KEEP_MODE", &UnitSettings::end_keep_mode},
                 Mode{"USB_ISERI_SET", &UnitSettings::usb_serial},
                 Mode{"RIBBON_CHG_MODE", &UnitSettings::ribbon_change_mode}}) {
    // m is captured by value because the loop variable is gone when the handler runs.
    // END_KEEP_MODE becomes the key "PMNT_WTEND_KEEP_MODE".
    on_setting(p, std::string("PMNT_WT") + m.name, 4, [m](UnitSettings& u, const auto& payload) {
      return take_mode(payload, &(u.*m.mode));
    });
    on_query(p, std::string("PMNT_RD") + m.name,
             [m](UnitSettings& u, const Frame&) { return number(u.*m.mode); });
  }
  on_setting(p, "PCNTRL ANTI_UNEVENNESS", 4, [](UnitSettings& u, const auto& payload) {
    return take_mode(payload, &u.band_unevenness);
  });
  on_setting(p, "PCNTRL CONT_PANORAMA", 8, [](UnitSettings& u, const auto& payload) {
    int first = digits(payload, 0, 4), second = digits(payload, 4, 4);
    if (first < 0 || second < 0) return false;
    u.panorama[0] = first;
    u.panorama[1] = second;
    return true;
  });
  on_setting(p, "PCNTRL PRINTSPEED", 8, [](UnitSettings& u, const auto& payload) {
    int code = digits(payload, 0, 8);
    if (code < 0) return false;
    u.print_speed = code;
    return true;
  });
  // The value's two digits, then ten zeros.
  on_setting(p, "PCNTRL DECURL", 12, [](UnitSettings& u, const auto& payload) {
    int value = digits(payload, 0, 2);
    // Comparing with 0 refuses both a non-zero tail and the -1 of a non-digit. "05" and ten zeros
    // store 5.
    if (value < 0 || digits(payload, 2, 10) != 0) return false;
    u.decurl = value;
    return true;
  });
  on_setting(p, "PCNTRL SET_SYS_TIME", 16, [](UnitSettings& u, const auto& payload) {
    if (payload[14] != 13 || payload[15] != 0) return false;
    // The fourteen bytes are kept as they came; only the two closing bytes are checked, not
    // whether the rest are digits.
    u.clock.assign(payload.begin(), payload.begin() + 14);
    return true;
  });
  // Length 0 means that a restart frame with a payload is refused and not counted. A restart
  // changes no other setting.
  on_setting(p, "PCNTRL RESTART", 0, [](UnitSettings& u, const auto&) {
    ++u.restarts;
    return true;
  });
  // No frame registered here sets this value; it is the default or what was written through
  // unit_settings.
  on_query(p, "PINFO  MEDIA_OFFSET", [](UnitSettings& u, const Frame&) {
    return reply("MOFS" + std::to_string(u.media_offset));
  });
  on_query(p, "PINFO  EXTENSION_STATUS",
           [](UnitSettings& u, const Frame&) { return number(u.extension_status); });
  on_query(p, "PINFO  PANORAMA_PRINT",
           [](UnitSettings& u, const Frame&) { return number(u.panorama_code); });
  on_query(p, "PINFO  MEDIA_EXT_CODE",
           [](UnitSettings& u, const Frame&) { return reply(u.media_extension_code); });
  on_query(p, "PMNT_RDSUPPORTED_MEDIA",
           [](UnitSettings& u, const Frame&) { return reply(u.supported_media); });
}

// The supplies' queries, and the settings that change them. The two
// counter tables' reads carry an index the simulated printer does not tell
// apart.
void supply_frames(Printer& p) {
  struct Count {
    const char* key;
    const char* prefix;
    long Supplies::*value;
  };
  // Some rows share a counter: MQTY and RQTY both report media_left, and the M and MATTE reads
  // both report matte under different prefixes.
  static constexpr Count kCounts[] = {
      {"PINFO  PQTY", "PQTY", &Supplies::quantity},
      {"PINFO  MQTY", "MQTY", &Supplies::media_left},
      {"PINFO  RQTY", "RQTY", &Supplies::media_left},
      {"PMNT_RDCOUNTER_LIFE", "CL", &Supplies::life},
      {"PMNT_RDCOUNTER_A", "CA", &Supplies::a},
      {"PMNT_RDCOUNTER_B", "CB", &Supplies::b},
      {"PMNT_RDCOUNTER_P", "CP", &Supplies::p},
      {"PMNT_RDCOUNTER_M", "CM", &Supplies::matte},
      {"PMNT_RDCOUNTER_MATTE", "CMAT", &Supplies::matte},
      {"PMNT_RDCOUNTER_DUPLEX", "CDUP", &Supplies::duplex},
  };
  for (const Count& c : kCounts)
    p.handlers[c.key] = [c](const Frame& f) {
      // on_query hands out UnitSettings, while these values live in Supplies, so the lookup is
      // done here with the same precedence for a reply of the test's own.
      const Printer& asked = printer(f.printer);
      auto own = asked.replies.find(c.key);
      if (own != asked.replies.end()) return own->second;
      // The value follows its prefix unpadded: a quantity of 12 is answered as "PQTY12".
      return reply(c.prefix + std::to_string(used[f.printer].*c.value));
    };
  auto setting = [&p](const char* key, int length,
                      std::function<bool(Supplies&, const std::vector<uint8_t>&)> take) {
    p.handlers[key] = [length, take](const Frame& f) {
      // Unlike on_setting, there is no "any length" form here. Refusals still go to the
      // frames_refused count in `state`, so one number covers both kinds of setting.
      bool fits = f.payload.size() == static_cast<size_t>(length);
      if (!fits || !take(used[f.printer], f.payload)) ++state[f.printer].frames_refused;
      return Answer{};
    };
  };
  setting("PCNTRL QTY", 8, [](Supplies& s, const auto& payload) {
    int value = digits(payload, 0, 8);
    if (value < 0) return false;
    // This overwrites the quantity that page_printed counts up, so later pages count on from the
    // value set here.
    s.quantity = value;
    return true;
  });
  setting("PMNT_WTCOUNTERP_SET", 8, [](Supplies& s, const auto& payload) {
    int value = digits(payload, 0, 8);
    if (value < 0) return false;
    s.p = value;
    return true;
  });
  // The counter's two letters, a carriage return and a zero byte.
  setting("PMNT_WTCOUNTER_CLEAR", 4, [](Supplies& s, const auto& payload) {
    if (payload[0] != 'C' || payload[2] != 13 || payload[3] != 0) return false;
    // 'A' 'B' and 'M' pick the counter to zero. Clearing 'M' shows in both reads of matte; life, p
    // and duplex cannot be cleared by this frame.
    long Supplies::*counter = payload[1] == 'A'   ? &Supplies::a
                              : payload[1] == 'B' ? &Supplies::b
                              : payload[1] == 'M' ? &Supplies::matte
                                                  : nullptr;
    if (!counter) return false;
    s.*counter = 0;
    return true;
  });
}

// The overcoat mode last set, as its number; 0 (glossy) before any.
long overcoat_mode(int index) {
  const std::map<std::string, std::string>& modes = maintenance(index).modes;
  auto mode = modes.find("OVERCOAT");
  if (mode == modes.end()) return 0;
  const std::vector<uint8_t> payload(mode->second.begin(), mode->second.end());
  // A payload that is not eight bytes long asks for zero digits and so gives 0. Eight bytes with a
  // non-digit give -1, which page_printed treats like 0.
  return digits(payload, 0, payload.size() == 8 ? 8 : 0);
}

} // namespace

Supplies& supplies(int index) {
  // This has to come before the map access, which would otherwise create an entry for whatever
  // number is passed.
  printer(index); // checks the index
  return used[index];
}

bool takes_pages(int index, std::string* reason) {
  const Printer& p = printer(index);
  auto status = p.replies.find("PSTATUS");
  // The payload after the eight-digit length.
  std::string text = status == p.replies.end() ? "" : status->second.wire;
  // substr throws when the start lies past the end, hence the size test. A missing or short reply
  // leaves the text empty, and the page is refused.
  text = text.size() >= 8 ? text.substr(8) : "";
  if (text == "0") return true;
  // The reason is optional and is written only on refusal.
  if (reason) {
    *reason = "the printer's status is " + (text.empty() ? std::string("not answered") : text);
    if (text == kOutOfMediaStatus) *reason += ": its media is used up";
  }
  return false;
}

UnitSettings& unit_settings(int index) {
  printer(index); // checks the index
  return state[index];
}

namespace detail {

void add_unit_settings(int index) {
  // Assigning to an existing entry resets it in place, so references from unit_settings or
  // supplies stay valid and see the defaults.
  state[index] = UnitSettings{};
  used[index] = Supplies{};
  Printer& p = printer(index);
  duplex_frames(p);
  cutter_frames(p);
  setting_frames(p);
  supply_frames(p);
}

void reset_unit_settings() {
  // Clearing destroys the entries, so references handed out earlier must not be used after this.
  state.clear();
  used.clear();
}

bool page_printed(PrintedPage& page) {
  const int index = page.printer;
  std::string reason;
  // This runs before anything is counted, so a refused page leaves the supplies as they were.
  if (!takes_pages(index, &reason)) {
    page.problems.push_back("the printer did not take the page: " + reason);
    return false;
  }
  // Without its three planes nothing reaches the paper.
  if (page.y.empty() || page.m.empty() || page.c.empty()) return true;
  Supplies& s = used[index];
  const int model = printer(index).model;
  ++s.quantity;
  struct Kept {
    int command;
    long Supplies::*counter;
  };
  // A counter moves only on models that take the command reading it; the quantity above moves on
  // every model.
  static constexpr Kept kPrintCounters[] = {
      {kMntRdCounterLife, &Supplies::life},
      {kMntRdCounterA, &Supplies::a},
      {kMntRdCounterB, &Supplies::b},
      {kMntRdCounterP, &Supplies::p},
  };
  for (const Kept& k : kPrintCounters)
    if (model_takes(model, k.command)) ++(s.*k.counter);
  if (model_takes(model, kMntRdCounterMatte) && overcoat_mode(index) > 0) ++s.matte;
  // With one sheet left, this page still succeeds, the count reaches 0 and the status changes, so
  // the next page is refused. A count already at 0 is not taken below it.
  if (s.media_left > 0 && --s.media_left == 0) media_used_up(index);
  return true;
}

void media_used_up(int index) {
  // Media still left means there is nothing to report, so calling this early does no harm to the
  // status.
  if (used[index].media_left > 0) return;
  Printer& p = printer(index);
  auto status = p.replies.find("PSTATUS");
  // An idle printer only: a fault or an update in progress shows first.
  if (status == p.replies.end() || status->second.wire == reply("0").wire)
    p.replies["PSTATUS"] = reply(kOutOfMediaStatus);
}

} // namespace detail

} // namespace vesk::sim
