// The printer's side of the error logs: its 512-byte log records, the raw
// log and the duplex unit's log sequence.
#include "sim.h"

#include <algorithm>

namespace vesk::sim {

namespace {

constexpr size_t kChecksumAt = 510;

// A record under construction: zeros, filled field by field.
struct Record {
  std::string bytes = std::string(kLogRecordSize, '\0');

  void u8(size_t at, uint8_t v) { bytes[at] = static_cast<char>(v); }
  // High byte first: 0x1234 at offset 16 puts 0x12 at 16 and 0x34 at 17. u32 builds on this and
  // runs from the highest byte down as well.
  void u16(size_t at, uint16_t v) {
    u8(at, static_cast<uint8_t>(v >> 8));
    u8(at + 1, static_cast<uint8_t>(v));
  }
  void s16(size_t at, int16_t v) { u16(at, static_cast<uint16_t>(v)); }
  void u32(size_t at, uint32_t v) {
    u16(at, static_cast<uint16_t>(v >> 16));
    u16(at + 2, static_cast<uint16_t>(v));
  }
  // The characters, cut to the width; the rest of the field stays zero.
  void text(size_t at, size_t width, const std::string& s) {
    // Removes as many characters as it inserts, the smaller of width and the text's length, so
    // nothing behind the field moves. A text that fills the width has no zero after it.
    bytes.replace(at, std::min(width, s.size()), s, 0, width);
  }
  template <size_t N> void u8s(size_t at, const uint8_t (&v)[N]) {
    for (size_t i = 0; i < N; ++i) u8(at + i, v[i]);
  }
  template <size_t N> void u16s(size_t at, const uint16_t (&v)[N]) {
    for (size_t i = 0; i < N; ++i) u16(at + 2 * i, v[i]);
  }
  template <size_t N> void u32s(size_t at, const uint32_t (&v)[N]) {
    for (size_t i = 0; i < N; ++i) u32(at + 4 * i, v[i]);
  }

  // Comes after the last field, as later writes would not be in the sum. The sum wraps at 65536:
  // 510 bytes of 0xFF add up to 130050 and are stored as 64514. The cast to uint8_t keeps bytes
  // above 0x7F from counting as negative where char is signed.
  std::string sealed() {
    uint16_t sum = 0;
    for (size_t i = 0; i < kChecksumAt; ++i) sum += static_cast<uint8_t>(bytes[i]);
    u16(kChecksumAt, sum);
    return bytes;
  }
};

// Formats 3 and 4 lay different fields over the same stretch of the record, such as offset 252, a
// u32 here and a row of u16s in format 4, so a record gets one of the two. The number in a field's
// name is its byte offset; gaps stay zero.
void entry_format3(Record& r, const LogEntryFormat3& f) {
  r.u32(192, f.e192);
  r.u32(196, f.e196);
  r.u32s(200, f.e200);
  r.u16s(212, f.e212);
  r.u32(216, f.e216);
  r.u16s(220, f.e220);
  r.u32(252, f.e252);
  r.u16s(256, f.e256);
  r.u8s(260, f.e260);
  r.u16s(268, f.e268);
  r.u16s(280, f.e280);
  r.u32s(284, f.e284);
  r.u16(292, f.e292);
  r.u16(294, f.e294);
  r.u16(296, f.e296);
  r.u32(300, f.e300);
  r.u32(304, f.e304);
  r.u32s(308, f.e308);
}

void entry_format4(Record& r, const LogEntryFormat4& f) {
  r.u8(143, f.e143);
  r.u16(144, f.e144);
  r.u16(146, f.e146);
  r.u16(148, f.e148);
  r.u16(150, f.e150);
  r.u8s(152, f.e152);
  r.u8(156, f.e156);
  r.u8(157, f.e157);
  r.u8(158, f.e158);
  r.u8(159, f.e159);
  r.u32(224, f.e224);
  r.u32(228, f.e228);
  r.u32s(232, f.e232);
  r.u16(246, f.e246);
  r.u32(248, f.e248);
  r.u16s(252, f.e252);
  r.u32(284, f.e284);
  r.u8s(292, f.e292);
  r.u16s(300, f.e300);
  r.u16s(312, f.e312);
  r.u32s(316, f.e316);
  r.u16(324, f.e324);
  r.u16(326, f.e326);
  r.u16(328, f.e328);
  r.u32(332, f.e332);
  r.u32(336, f.e336);
  r.u16(342, f.e342);
  r.u32(344, f.e344);
}

struct Damage {
  int offset;
  uint8_t mask;
};

// Record 0 is the summary and record n is entries[n - 1]. Bytes in raw take the place of a built
// record, and damage is laid over whichever of the two is sent.
struct StructuredLog {
  int format = 0; // 0: no built records, only raw ones
  LogSummaryFields summary;
  std::vector<LogEntryFields> entries;
  std::map<int, std::string> raw;
  std::map<int, std::vector<Damage>> damage;
};

struct DuplexLog {
  std::string before, after, data;
  bool started = false;
  std::vector<int> modes;
};

struct State {
  std::map<int, StructuredLog> logs; // by printer
  std::map<int, DuplexLog> duplex;   // by printer
};

State state;

// The eight payload digits of a log query; -1 when they are not.
int payload_number(const Frame& frame) {
  // Eight digits come to 99999999 at most, so n cannot overflow an int. "00000012" gives 12.
  if (frame.payload.size() != 8) return -1;
  int n = 0;
  for (uint8_t c : frame.payload) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string record_bytes(const StructuredLog& log, int n) {
  auto own = log.raw.find(n);
  // Looked up first, so raw bytes are found even with format 0 or for a number past the last
  // entry.
  if (own != log.raw.end()) return own->second;
  if (log.format == 0 || n < 0) return "";
  if (n == 0) {
    // A copy, so that the count sent follows the entries while the stored summary keeps its own.
    LogSummaryFields summary = log.summary;
    summary.entry_count = static_cast<uint32_t>(log.entries.size());
    return build_summary(summary, log.format);
  }
  if (static_cast<size_t>(n) <= log.entries.size())
    return build_entry(log.entries[n - 1], log.format, n);
  return "";
}

Answer answer_record(const Frame& frame) {
  const StructuredLog& log = state.logs[frame.printer];
  int n = payload_number(frame);
  // A fresh copy for this answer, so the flips below start from the undamaged record at each
  // query. They come after the checksum was computed, and it is not computed again. Offsets
  // outside the bytes are skipped, so an empty answer stays empty.
  std::string bytes = record_bytes(log, n);
  auto damage = log.damage.find(n);
  if (damage != log.damage.end())
    for (const Damage& d : damage->second)
      if (d.offset >= 0 && static_cast<size_t>(d.offset) < bytes.size())
        bytes[d.offset] = static_cast<char>(static_cast<uint8_t>(bytes[d.offset]) ^ d.mask);
  return reply(bytes);
}

// The setters of the structured log go through here, so setting one raw record or one damage is
// enough to make the printer answer the query.
StructuredLog& structured_log(int index) {
  printer(index).handlers["PINFO  ERR_LOG_C"] = answer_record;
  return state.logs[index];
}

} // namespace

std::string build_summary(const LogSummaryFields& f, int format) {
  Record r;
  r.u8(2, f.mark);
  r.u8(3, f.version);
  r.u32(16, f.record_number);
  // The longer text1 moves the three texts behind it up by 8 bytes. Mark and version count as well
  // as the format: format 4 with version 0 takes the short layout.
  if (format == 4 && f.mark == 'Z' && f.version >= 1) {
    r.text(20, 16, f.text1);
    r.text(36, 32, f.text2);
    r.text(68, 32, f.text3);
    r.text(100, 16, f.text4);
  } else {
    r.text(20, 8, f.text1);
    r.text(28, 32, f.text2);
    r.text(60, 32, f.text3);
    r.text(92, 16, f.text4);
  }
  // A slot takes 36 bytes: 32 of name, 2 of value and 2 left zero. The last starts at 148 + 36 * 7
  // = 400 and ends just before v436.
  for (size_t k = 0; k < 8; ++k) {
    r.text(148 + 36 * k, 32, f.slots[k].name);
    r.u16(148 + 36 * k + 32, f.slots[k].value);
  }
  r.u16(436, f.v436);
  r.u16(438, f.v438);
  r.s16(440, f.v440);
  r.s16(442, f.v442);
  r.u16(444, f.v444);
  r.u16(446, f.v446);
  r.u16(448, f.v448);
  r.u16(450, f.v450);
  const int16_t w[24] = {f.w452, f.w454, f.w456, f.w458, f.w460, f.w462, f.w464, f.w466,
                         f.w468, f.w470, f.w472, f.w474, f.w476, f.w478, f.w480, f.w482,
                         f.w484, f.w486, f.w488, f.w490, f.w492, f.w494, f.w496, f.w498};
  for (size_t i = 0; i < 24; ++i) r.s16(452 + 2 * i, w[i]);
  r.u32(500, f.entry_count);
  return r.sealed();
}

std::string build_entry(const LogEntryFields& f, int format, int record_number) {
  Record r;
  r.u8(2, f.mark);
  r.u8(3, f.version);
  r.u32(16, static_cast<uint32_t>(record_number));
  r.u32(20, f.e20);
  r.u32(24, f.e24);
  r.u32(28, f.e28);
  r.u32(32, f.e32);
  r.u32(36, f.e36);
  r.u32(40, f.e40);
  r.u32(44, f.e44);
  r.text(48, 4, f.t48);
  r.text(52, 16, f.t52);
  r.u32(68, f.e68);
  r.u32(72, f.e72);
  r.u32(76, f.e76);
  r.u8s(80, f.e80);
  r.u16(82, f.e82);
  r.u16(96, f.e96);
  r.u16(98, f.e98);
  r.u16(100, f.e100);
  r.u16(102, f.e102);
  r.u16s(104, f.e104);
  r.u16(120, f.e120);
  r.u16s(122, f.e122);
  r.u16(126, f.e126);
  r.u8(128, f.e128);
  r.u8(129, f.e129);
  r.u8s(130, f.e130);
  r.u16s(134, f.e134);
  if (format == 4)
    entry_format4(r, f.f4);
  else
    entry_format3(r, f.f3);
  r.u32s(352, f.e352);
  r.text(400, 16, f.t400);
  r.text(416, 32, f.t416);
  r.u16(448, f.e448);
  r.u16(450, f.e450);
  r.u32(456, f.e456);
  return r.sealed();
}

void set_error_log(int index, int format, const LogSummaryFields& summary,
                   std::vector<LogEntryFields> entries) {
  StructuredLog& log = structured_log(index);
  // Drops raw records and damage set earlier, so those calls have to follow this one.
  log = StructuredLog{};
  log.format = format;
  log.summary = summary;
  log.entries = std::move(entries);
}

void set_log_record_bytes(int index, int record, std::string bytes) {
  structured_log(index).raw[record] = std::move(bytes);
}

void damage_log_record(int index, int record, int byte_offset, uint8_t xor_mask) {
  // Adds to earlier damage; the same flip given twice cancels itself.
  structured_log(index).damage[record].push_back({byte_offset, xor_mask});
}

void set_raw_error_log(int index, std::string bytes) {
  // A fixed reply kept with the printer, outside state, so reset_error_logs does not take it away.
  printer(index).replies["PINFO  ERR_LOG"] = reply(bytes);
}

void set_duplex_log(int index, std::string status_before, std::string status_after,
                    std::string data) {
  Printer& p = printer(index);
  state.duplex[index] =
      DuplexLog{std::move(status_before), std::move(status_after), std::move(data), false, {}};
  p.handlers["PCNTRL DUNIT_LOG_START"] = [](const Frame& f) {
    DuplexLog& log = state.duplex[f.printer];
    log.started = true;
    // Records -1 for a payload that is not eight digits, and the log starts all the same.
    log.modes.push_back(payload_number(f));
    return Answer{};
  };
  p.handlers["PINFO  DUNIT_LOG_STS"] = [](const Frame& f) {
    const DuplexLog& log = state.duplex[f.printer];
    return reply(log.started ? log.after : log.before);
  };
  p.handlers["PINFO  DUNIT_LOG_LENGTH"] = [](const Frame& f) {
    return reply(std::to_string(state.duplex[f.printer].data.size()));
  };
  p.handlers["PINFO  DUNIT_LOG_DATA"] = [](const Frame& f) {
    return reply(state.duplex[f.printer].data);
  };
}

std::vector<int> duplex_log_modes(int index) {
  auto log = state.duplex.find(index);
  return log == state.duplex.end() ? std::vector<int>{} : log->second.modes;
}

namespace detail {

void reset_error_logs() {
  state = State{};
}

} // namespace detail

} // namespace vesk::sim
