// Record decoders and text formatters of the structured error log.
#include "errorlog/decode.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>

namespace vesk {

namespace {

// Decodes fixed-size error-log records into structs and prints those structs as comma-separated
// lines. A decoder copies the reply into a zero-padded record, checks the log format and header,
// reads fields at fixed offsets and tests the checksum last. A formatter clears the caller's
// buffer, appends columns to a work area and copies the line out only when it is complete and
// fits. The log format, 3 or 4, selects the layout in both steps, so the same value must be passed
// to both. Nothing is kept between calls.
constexpr uint8_t kCurrentMark = 'Z';
constexpr size_t kWorkArea = 2048;
// The sum covers bytes 0 to 509 and is stored in the two bytes after them.
constexpr int kChecksumAt = 510;

// A record as the decoders read it: the reply's first 512 bytes, zeros past
// a shorter reply, so no field is ever read from beyond the caller's bytes.
struct Record {
  uint8_t bytes[kLogRecordSize];
};

Record load_record(const void* reply, size_t length) {
  Record record{};
  // A null reply reads as a record of zeros, and bytes beyond the record size are ignored.
  if (reply) std::memcpy(record.bytes, reply, std::min(length, kLogRecordSize));
  return record;
}

uint8_t u8(const Record& r, int at) {
  return r.bytes[at];
}

uint16_t u16(const Record& r, int at) {
  // The high byte comes first: 0x01 0x02 gives 258.
  return static_cast<uint16_t>(r.bytes[at] << 8 | r.bytes[at + 1]);
}

int16_t s16(const Record& r, int at) {
  // The same two bytes read as signed: 0xFF 0xF6 gives -10.
  return static_cast<int16_t>(u16(r, at));
}

uint32_t u32(const Record& r, int at) {
  // The high half is widened before the shift; shifted as a plain int, a set top bit would not
  // fit.
  return static_cast<uint32_t>(u16(r, at)) << 16 | u16(r, at + 2);
}

// A text field of `width` bytes: a carriage return ends it like a zero byte.
// The destination always has room for the terminator, also when the field
// fills its whole width.
template <size_t N> void read_text(const Record& r, int at, int width, char (&dest)[N]) {
  static_assert(N > 1);
  int n = 0;
  while (n < width && n < static_cast<int>(N) - 1 && r.bytes[at + n] != 0 && r.bytes[at + n] != 13)
    ++n;
  std::memcpy(dest, r.bytes + at, static_cast<size_t>(n));
  dest[n] = 0;
}

bool checksum_matches(const Record& r) {
  uint16_t sum = 0;
  // The sum wraps at 65536, so a total of 0x10005 is compared as 0x0005.
  for (int i = 0; i < kChecksumAt; ++i) sum = static_cast<uint16_t>(sum + r.bytes[i]);
  return sum == u16(r, kChecksumAt);
}

bool known_format(int log_format) {
  return log_format == 3 || log_format == 4;
}

// Results have three levels: 1 for a good record, 0 for one decoded with a wrong checksum, and -1
// for one refused.
constexpr LogResult kRefused = {-1, kErrorInvalidData};

LogResult checked(const Record& r) {
  if (checksum_matches(r)) return {1, 0};
  return {0, kErrorInvalidData};
}

bool format3_header_ok(uint8_t mark, uint8_t version) {
  return mark == kCurrentMark && version >= 2;
}

struct TextField {
  int offset, width;
};
constexpr TextField kNarrowTexts[4] = {{20, 8}, {28, 32}, {60, 32}, {92, 16}};
// The first text is 16 bytes wide instead of 8, which moves the other three up by 8.
constexpr TextField kWideTexts[4] = {{20, 16}, {36, 32}, {68, 32}, {100, 16}};

// A slot is a 32-byte name, a two-byte value and two bytes that are not read. The eighth slot
// starts at 148 + 7 * 36 = 400 and its value at 432, just before the field at 436.
constexpr int kSlotsAt = 148, kSlotStride = 36, kSlotNameWidth = 32;
constexpr int kW = 452; // first of the log-format-4 values W452 to W498

int w_index(int offset) {
  // Offsets must be even and from 452 to 498, giving indexes 0 to 23.
  return (offset - kW) / 2;
}

// Newer summary layouts add W492/W494 (version 4) and W496/W498 (version 6).
bool summary_has(const DecodedSummary& s, int offset) {
  if (offset < 492) return true;
  if (s.mark != kCurrentMark) return false;
  // Version 5 therefore has 492 and 494 but not 496 and 498. Decoder and formatter both ask here,
  // so they agree on which values exist.
  return s.version >= (offset < 496 ? 4 : 6);
}

// --- the text line ---------------------------------------------------------

// The work area the columns are appended to. Numbers are written with
// std::to_chars, which never consults a locale: a point as decimal
// separator and no grouping, whatever the application has set.
struct Line {
  char text[kWorkArea];
  size_t length;
  int columns;
  bool overflow;
};

void put(Line& line, const char* s, size_t n) {
  // Overflow is sticky: once a piece does not fit, later shorter ones are dropped too, so no line
  // with a gap can pass. length never exceeds kWorkArea, so the subtraction cannot wrap.
  if (line.overflow || n > kWorkArea - line.length) {
    line.overflow = true;
    return;
  }
  std::memcpy(line.text + line.length, s, n);
  line.length += n;
}

void next_column(Line& line) {
  // The column is counted even when its text is empty, so an empty field still leaves its comma.
  if (line.columns++ > 0) put(line, ",", 1);
}

void put_literal(Line& line, const char* s) {
  next_column(line);
  put(line, s, std::strlen(s));
}

// A decoded text, never read past its array even without a terminator.
template <size_t N> void put_text(Line& line, const char (&s)[N]) {
  next_column(line);
  put(line, s, static_cast<size_t>(std::find(s, s + N, '\0') - s));
}

void put_decimal(Line& line, int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  next_column(line);
  put(line, digits, static_cast<size_t>(end - digits));
}

// "%0*X": upper-case hexadecimal, at least `min_digits` digits.
void append_hex(Line& line, uint32_t value, int min_digits) {
  char digits[8];
  int n = 0;
  for (int shift = 28; shift >= 0; shift -= 4) {
    int digit = static_cast<int>(value >> shift & 0xF);
    // Zeros are skipped only before the first printed digit and above the minimum width: 0x2A with
    // four digits gives "002A".
    if (n == 0 && digit == 0 && shift / 4 >= min_digits) continue;
    digits[n++] = "0123456789ABCDEF"[digit];
  }
  put(line, digits, static_cast<size_t>(n));
}

void put_hex4(Line& line, uint16_t value) {
  next_column(line);
  append_hex(line, value, 4);
}

void put_hex64(Line& line, uint32_t high, uint32_t low) {
  // Both halves form one column of 16 digits with no separator.
  next_column(line);
  append_hex(line, high, 8);
  append_hex(line, low, 8);
}

// "%.*f": exactly `decimals` decimals of the value's exact binary value.
void put_fixed(Line& line, double value, int decimals) {
  char digits[64];
  auto [end, ec] =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
  next_column(line);
  // A value too long for the array leaves the column empty but keeps its comma, so later columns
  // stay in place.
  put(line, digits, ec == std::errc{} ? static_cast<size_t>(end - digits) : 0);
}

// The integer divided by 10.0, rounded to single precision, one decimal.
void put_tenths(Line& line, int32_t value) {
  // 255 prints as "25.5" and -5 as "-0.5".
  put_fixed(line, static_cast<float>(value / 10.0), 1);
}

// Fields whose all-ones value means "not recorded" print -1 then.
void put_decimal_or_none(Line& line, uint32_t value, uint32_t all_ones) {
  // The caller passes the all-ones value of the field's own width, 0xFF for a byte, since the
  // field has been widened by now.
  if (value == all_ones)
    put_literal(line, "-1");
  else
    put_decimal(line, value);
}

void put_volts_or_none(Line& line, uint16_t code, float (*scale)(uint16_t)) {
  // The marker is tested on the raw code, before scaling turns it into an ordinary voltage.
  if (code == 0xFFFF)
    put_literal(line, "-1");
  else
    put_fixed(line, scale(code), 2);
}

void put_temperature(Line& line, uint16_t code) {
  put_fixed(line, temperature_from_code(code), 2);
}

void clear(char* buffer, size_t size) {
  if (buffer && size) std::memset(buffer, 0, size);
}

// Copies the finished line to the caller's buffer, already zeroed. A null
// buffer has no room.
LogResult deliver(const Line& line, char* buffer, size_t size) {
  if (!buffer) size = 0;
  // A line exactly as long as the buffer is accepted and then has no zero after it, so the
  // returned length marks its end. On refusal nothing is copied and the buffer stays zeroed.
  if (line.overflow || line.length > size) return {-1, kErrorBufTooSmall};
  std::memcpy(buffer, line.text, line.length);
  return {static_cast<int>(line.length), 0};
}

} // namespace

// --- summary record ----------------------------------------------------------

LogResult decode_summary(const void* reply, size_t length, int log_format,
                         DecodedSummary* decoded) {
  DecodedSummary& d = *decoded;
  // Clearing first means that fields a layout lacks, or that a refusal leaves unread, hold their
  // defaults. The caller must pass a valid struct.
  d = {};
  if (!known_format(log_format)) return kRefused;
  const Record r = load_record(reply, length);
  d.mark = u8(r, 2);
  d.version = u8(r, 3);
  if (log_format == 3 && !format3_header_ok(d.mark, d.version)) return kRefused;
  d.record_number = u32(r, 16);
  // Only record number 0 is a summary. The number stays in the struct after the refusal.
  if (d.record_number != 0) return kRefused;

  bool wide = log_format == 4 && d.mark == kCurrentMark && d.version >= 1;
  const TextField* texts = wide ? kWideTexts : kNarrowTexts;
  for (int i = 0; i < 4; ++i) read_text(r, texts[i].offset, texts[i].width, d.texts[i]);

  int slots = log_format == 3 ? 8 : 3;
  for (int k = 0; k < slots; ++k) {
    int at = kSlotsAt + kSlotStride * k;
    read_text(r, at, kSlotNameWidth, d.slots[k].name);
    d.slots[k].value = u16(r, at + kSlotNameWidth);
  }

  d.v436 = u16(r, 436);
  // The stored value has 10 added: 35 decodes to 25 and 0 to -10.
  d.v438 = static_cast<int16_t>(u16(r, 438) - 10);
  d.v440 = s16(r, 440);
  d.v442 = s16(r, 442);
  for (int i = 0; i < 4; ++i) d.v444[i] = u16(r, 444 + 2 * i);
  if (log_format == 4) {
    // summary_has reads the mark and version from d, so both must be set before this loop. Values
    // the layout lacks stay 0.
    for (int at = kW; at <= 498; at += 2)
      if (summary_has(d, at)) d.w[w_index(at)] = s16(r, at);
  }
  d.entry_count = u32(r, 500);
  return checked(r);
}

LogResult format_summary(char* buffer, size_t size, int log_format, const DecodedSummary& d) {
  // This comes before the format check, so a refused call also leaves the buffer zeroed.
  clear(buffer, size);
  if (!known_format(log_format)) return kRefused;
  Line line{};
  put_decimal(line, d.record_number);
  for (const auto& text : d.texts) put_text(line, text);

  // Log format 3 leaves slots 4 and 8 out of the text.
  static constexpr int kSlots3[] = {0, 1, 2, 4, 5, 6};
  static constexpr int kSlots4[] = {0, 1, 2};
  // The two arrays differ in length, so both are turned into spans to give the choice one type.
  for (int k : log_format == 3 ? std::span<const int>(kSlots3) : std::span<const int>(kSlots4)) {
    put_text(line, d.slots[k].name);
    put_hex4(line, d.slots[k].value);
  }
  put_decimal(line, d.v436);
  put_decimal(line, d.v438);
  put_tenths(line, d.v440);
  put_tenths(line, d.v442);

  if (log_format == 4) {
    auto w = [&](int offset) { return d.w[w_index(offset)]; };
    // A value the layout lacks prints as "0" rather than being left out, which keeps the column
    // positions the same for all versions.
    auto tenths_if_valid = [&](int offset) {
      if (summary_has(d, offset))
        put_tenths(line, w(offset));
      else
        put_literal(line, "0");
    };
    put_decimal(line, w(452));
    put_decimal(line, w(454));
    // The columns do not follow the record's offsets; 460 comes before 458. Sorting this list
    // would change the output.
    for (int at : {456, 460, 458, 464, 482, 484}) put_tenths(line, w(at));
    tenths_if_valid(494);
    put_tenths(line, w(488));
    put_tenths(line, w(490));
    tenths_if_valid(492);
    tenths_if_valid(498);
    tenths_if_valid(496);
    put_tenths(line, w(462));
    // The product is divided as an integer before the tenths are taken: 1000 becomes 127 and
    // prints "12.7", while 100 becomes 12 and prints "1.2".
    put_tenths(line, static_cast<int32_t>(w(466)) * 127 / 1000);
    put_tenths(line, w(474));
    put_tenths(line, w(476));
    // The value was stored as signed; the cast restores its unsigned reading, so 0xFFFF prints as
    // 6553.5 and not -0.1.
    put_tenths(line, static_cast<uint16_t>(w(478)));
  }
  put_decimal(line, d.entry_count);
  return deliver(line, buffer, size);
}

// --- entry record ------------------------------------------------------------

LogResult decode_entry(const void* reply, size_t length, int log_format, DecodedEntry* decoded) {
  DecodedEntry& d = *decoded;
  d = {};
  if (!known_format(log_format)) return kRefused;
  const Record r = load_record(reply, length);
  d.mark = u8(r, 2);
  d.version = u8(r, 3);
  if (log_format == 3 && !format3_header_ok(d.mark, d.version)) return kRefused;

  d.e16 = u32(r, 16);
  d.e20 = u32(r, 20);
  d.e24 = u32(r, 24);
  d.e32 = u32(r, 32);
  d.e36 = u32(r, 36);
  d.e40 = u32(r, 40);
  d.e44 = u32(r, 44);
  read_text(r, 48, 4, d.t48);
  read_text(r, 52, 16, d.t52);
  d.e68 = u32(r, 68);
  d.e72 = u32(r, 72);
  d.e96 = u16(r, 96);
  d.e98 = u16(r, 98);
  d.e100 = u16(r, 100);
  d.e102 = u16(r, 102);
  d.e120 = u16(r, 120);
  d.e126 = u16(r, 126);
  d.e128 = u8(r, 128);
  d.e129 = u8(r, 129);

  // Only the chosen format's fields are filled; the other format's keep their defaults, which is
  // why format_entry must be given the same format.
  if (log_format == 3) {
    d.e192 = u32(r, 192);
    d.e196 = u32(r, 196);
    d.e294 = u16(r, 294);
    d.e296 = u16(r, 296);
    d.e304 = u32(r, 304);
  } else {
    d.e143 = u8(r, 143);
    d.e146 = u16(r, 146);
    d.e148 = u16(r, 148);
    d.e150 = u16(r, 150);
    d.e156 = u8(r, 156);
    // Layouts before version 3 have no such fields: all ones, printed as -1.
    bool versioned = d.version >= 3;
    // The decision rests on the version alone, not on the mark. The all-ones values have the width
    // that format_entry compares with.
    d.e158 = versioned ? u8(r, 158) : 0xFF;
    d.b159 = versioned ? u8(r, 159) : 0xFF;
    d.e342 = versioned ? u16(r, 342) : 0xFFFF;
    d.e344 = versioned ? u32(r, 344) : 0xFFFFFFFF;
    d.e224 = u32(r, 224);
    d.e228 = u32(r, 228);
    d.e326 = u16(r, 326);
    d.e328 = u16(r, 328);
    d.e336 = u32(r, 336);
  }

  read_text(r, 400, 16, d.t400);
  read_text(r, 416, 32, d.t416);
  d.e448 = u16(r, 448);
  // The sum is tested after the fields are read, so a damaged record can still be printed by a
  // caller that accepts result 0.
  return checked(r);
}

LogResult format_entry(char* buffer, size_t size, int log_format, const DecodedEntry& d) {
  clear(buffer, size);
  if (!known_format(log_format)) return kRefused;
  Line line{};
  put_decimal(line, d.e16);
  put_decimal(line, d.e20);
  put_decimal(line, d.e32);
  put_decimal(line, d.e24);

  if (log_format == 3) {
    // e36 is the high half: 1 and 2 print as "0000000100000002".
    put_hex64(line, d.e36, d.e40);
    put_decimal(line, d.e44);
    put_text(line, d.t48);
    put_text(line, d.t52);
    put_decimal(line, d.e68);
    put_decimal(line, d.e72);
    put_temperature(line, d.e96);
    put_temperature(line, d.e98);
    // The humidity is worked out from the raw code of e98, the same code printed as the second
    // temperature, not from the converted value.
    put_decimal(line, humidity_from_reading(d.e100, d.e98));
    put_fixed(line, offset_scale(d.e102), 2);
    put_decimal(line, d.e196);
    put_decimal(line, d.e304);
    put_decimal(line, d.e192);
    put_decimal(line, d.e294);
    put_decimal(line, d.e296);
  } else {
    put_decimal(line, d.e228);
    put_decimal_or_none(line, d.e336, 0xFFFFFFFF);
    put_decimal(line, d.e68);
    put_decimal(line, d.e72);
    put_hex64(line, d.e36, d.e40);
    put_decimal(line, d.e44);
    put_text(line, d.t48);
    put_text(line, d.t52);
    put_decimal(line, d.e326);
    put_decimal_or_none(line, d.e344, 0xFFFFFFFF);
    put_decimal_or_none(line, d.e143, 0xFF);
    put_volts_or_none(line, d.e146, scale_3v3);
    // e120 uses a different scale from the other voltage columns, so these calls are not
    // interchangeable.
    put_volts_or_none(line, d.e120, scale_5v5);
    put_volts_or_none(line, d.e126, scale_3v3);
    put_decimal_or_none(line, d.e158, 0xFF);
    put_decimal_or_none(line, d.e156, 0xFF);
    put_volts_or_none(line, d.e148, scale_3v3);
    put_volts_or_none(line, d.e150, scale_3v3);
    put_decimal_or_none(line, d.e128, 0xFF);
    put_decimal_or_none(line, d.e129, 0xFF);
    put_decimal_or_none(line, d.e342, 0xFFFF);
    put_temperature(line, d.e96);
    put_temperature(line, d.e98);
    put_decimal(line, humidity_from_reading(d.e100, d.e98));
    put_fixed(line, offset_scale(d.e102), 2);
    put_decimal(line, d.e224);
    put_decimal(line, d.e328);
  }
  // From here on both formats print the same three closing columns.
  put_text(line, d.t400);
  put_text(line, d.t416);
  put_hex4(line, d.e448);
  return deliver(line, buffer, size);
}

} // namespace vesk
