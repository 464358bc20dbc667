// Entry records of both log formats: decoding any reply, and formatting into
// a caller's buffer of any size, checked against a printf reference.
#include "errorlog/decode.h"
#include "fuzz_check.h"

using namespace vesk;

namespace {

// Runs one fuzz input through the entry decoder twice, once as the reply was cut and once
// zero-padded to a full record, and requires the same outcome from both. The padded copy also
// feeds the expected result, so the bounds handling of a short reply is checked against plain
// zeros. For formats 3 and 4 the decoded fields are rebuilt column by column into a reference
// line, which check_formatting then compares with format_entry under the input's capacity.
bool terminated(const char* text, size_t size) {
  return std::memchr(text, 0, size) != nullptr;
}

// The caller passes the all-ones value of the field's own width, because the field is widened to
// 32 bits here: an 8-bit 0xFF arrives as 255 and would never equal 0xFFFFFFFF.
void or_minus1(Reference& r, uint32_t value, uint32_t all_ones) {
  value == all_ones ? r.literal("-1") : r.col("%u", value);
}

// The double is narrowed to float before printing, so the two decimals are rounded from the
// float's value; dropping the casts could change the last digit.
void volts_or_minus1(Reference& r, uint16_t code, double (*scale)(unsigned)) {
  code == 0xFFFF ? r.literal("-1")
                 : r.col("%.*f", 2, static_cast<double>(static_cast<float>(scale(code))));
}

// Code 255 gives 132 before the division by 20, then 6.6 + 30 = 36.6. Regrouping the arithmetic
// can shift the floating-point result.
double offset_volts(unsigned code) {
  return ((code * 3.3) * 40.0 / 255.0) / 20.0 + 30.0;
}
double volts_3v3(unsigned code) {
  return (code * 3.3) / 255.0;
}
double volts_5v5(unsigned code) {
  return (code * 1.1) / 51.0;
}

std::string reference_text(int log_format, const DecodedEntry& d) {
  Reference r;
  r.col("%u", d.e16);
  r.col("%u", d.e20);
  r.col("%u", d.e32);
  r.col("%u", d.e24);
  // Four columns both formats share but place differently. Humidity is computed with e98, the code
  // of the second temperature, not e96.
  auto sensors = [&] {
    r.col("%.*f", 2, temperature_from_code(d.e96));
    r.col("%.*f", 2, temperature_from_code(d.e98));
    r.col("%u", humidity_from_reading(d.e100, d.e98));
    r.col("%.*f", 2, static_cast<double>(static_cast<float>(offset_volts(d.e102))));
  };
  if (log_format == 3) {
    r.col("%08X%08X", d.e36, d.e40);
    r.col("%u", d.e44);
    r.col("%s", d.t48);
    r.col("%s", d.t52);
    r.col("%u", d.e68);
    r.col("%u", d.e72);
    sensors();
    r.col("%u", d.e196);
    r.col("%u", d.e304);
    r.col("%u", d.e192);
    r.col("%u", d.e294);
    r.col("%u", d.e296);
  } else {
    r.col("%u", d.e228);
    or_minus1(r, d.e336, 0xFFFFFFFF);
    r.col("%u", d.e68);
    r.col("%u", d.e72);
    r.col("%08X%08X", d.e36, d.e40);
    r.col("%u", d.e44);
    r.col("%s", d.t48);
    r.col("%s", d.t52);
    r.col("%u", d.e326);
    or_minus1(r, d.e344, 0xFFFFFFFF);
    or_minus1(r, d.e143, 0xFF);
    volts_or_minus1(r, d.e146, volts_3v3);
    volts_or_minus1(r, d.e120, volts_5v5);
    volts_or_minus1(r, d.e126, volts_3v3);
    or_minus1(r, d.e158, 0xFF);
    or_minus1(r, d.e156, 0xFF);
    volts_or_minus1(r, d.e148, volts_3v3);
    volts_or_minus1(r, d.e150, volts_3v3);
    or_minus1(r, d.e128, 0xFF);
    or_minus1(r, d.e129, 0xFF);
    or_minus1(r, d.e342, 0xFFFF);
    sensors();
    r.col("%u", d.e224);
    r.col("%u", d.e328);
  }
  r.col("%s", d.t400);
  r.col("%s", d.t416);
  r.col("%04X", d.e448);
  return r.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordInput in;
  if (!split_input(data, size, &in)) return 0;
  uint8_t padded[kLogRecordSize] = {};
  std::memcpy(padded, in.reply, std::min(in.length, kLogRecordSize));

  DecodedEntry d;
  LogResult decoded = decode_entry(in.reply, in.length, in.log_format, &d);
  int result = decoded.value;
  FUZZ_REQUIRE(result == expected_result(padded, in.log_format, false));
  FUZZ_REQUIRE(decoded.error == (result == 1 ? 0u : kErrorInvalidData));
  // Checked whatever the result, since the reference below reads these strings even after a failed
  // decode.
  FUZZ_REQUIRE(terminated(d.t48, sizeof d.t48) && terminated(d.t52, sizeof d.t52));
  FUZZ_REQUIRE(terminated(d.t400, sizeof d.t400) && terminated(d.t416, sizeof d.t416));
  // A fourth byte below 3 must leave these fields at all ones, which the reference prints as -1
  // where it has a column for them.
  if (result >= 0 && in.log_format == 4 && padded[3] < 3)
    FUZZ_REQUIRE(d.e158 == 0xFF && d.b159 == 0xFF && d.e342 == 0xFFFF && d.e344 == 0xFFFFFFFF);

  DecodedEntry p;
  LogResult again = decode_entry(padded, sizeof padded, in.log_format, &p);
  FUZZ_REQUIRE(again.value == decoded.value && again.error == decoded.error);

  bool known = in.log_format == 3 || in.log_format == 4;
  // An unknown format has no column layout, so its reference stays empty.
  std::string reference = known ? reference_text(in.log_format, d) : std::string();
  if (known) FUZZ_REQUIRE(reference_text(in.log_format, p) == reference);
  check_formatting(format_entry, d, in.log_format, in.capacity, reference);

  // The conversions on their own, over every code the two bytes can name.
  uint16_t code = be16(padded + 96), reading = be16(padded + 100);
  FUZZ_REQUIRE(humidity_from_reading(reading, code) <= 90);
  // Together with the line above: codes up to 255 give 10 to 90, larger ones exactly 0.
  FUZZ_REQUIRE(code > 255 ? humidity_from_reading(reading, code) == 0
                          : humidity_from_reading(reading, code) >= 10);
  return 0;
}
