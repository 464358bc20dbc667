// Summary records of both log formats: decoding any reply, and formatting
// into a caller's buffer of any size, checked against a printf reference.
#include "errorlog/decode.h"
#include "fuzz_check.h"

using namespace vesk;

namespace {

// Decodes a summary record from the raw reply and again from a zero-padded copy, and requires
// equal results, errors and reference text. The reference line is built from the decoded fields,
// with extra columns for format 4, and is handed to check_formatting as the text format_summary
// has to match.
bool terminated(const char* text, size_t size) {
  return std::memchr(text, 0, size) != nullptr;
}

std::string reference_text(int log_format, const DecodedSummary& d) {
  Reference r;
  r.col("%u", d.record_number);
  for (const auto& text : d.texts) r.col("%s", text);
  // Format 3 prints six slots and skips index 3; format 4 prints the first three.
  const int slots3[] = {0, 1, 2, 4, 5, 6}, slots4[] = {0, 1, 2};
  const int* slots = log_format == 3 ? slots3 : slots4;
  for (int i = 0; i < (log_format == 3 ? 6 : 3); ++i) {
    r.col("%s", d.slots[slots[i]].name);
    r.col("%04X", d.slots[slots[i]].value);
  }
  r.col("%u", d.v436);
  r.col("%d", d.v438);
  r.tenths(d.v440);
  r.tenths(d.v442);
  if (log_format == 4) {
    // Turns a record byte offset into an index of 16-bit words from 452 on: 456 gives 2, 498 gives
    // 23.
    auto w = [&](int offset) { return d.w[(offset - 452) / 2]; };
    // Without the 'Z' mark the version is ignored, and the dependent columns print a plain 0.
    bool has4 = d.mark == 'Z' && d.version >= 4, has6 = d.mark == 'Z' && d.version >= 6;
    r.col("%d", w(452));
    r.col("%d", w(454));
    // The column order is not the offset order: 460 comes before 458.
    for (int at : {456, 460, 458, 464, 482, 484}) r.tenths(w(at));
    has4 ? r.tenths(w(494)) : r.literal("0");
    r.tenths(w(488));
    r.tenths(w(490));
    has4 ? r.tenths(w(492)) : r.literal("0");
    has6 ? r.tenths(w(498)) : r.literal("0");
    has6 ? r.tenths(w(496)) : r.literal("0");
    r.tenths(w(462));
    // Integer arithmetic, multiplied first: 100 becomes 12700 / 1000 = 12, whereas dividing first
    // would give 0.
    r.tenths(w(466) * 127 / 1000);
    r.tenths(w(474));
    r.tenths(w(476));
    // Read as unsigned, so a word of -1 counts as 65535.
    r.tenths(static_cast<uint16_t>(w(478)));
  }
  r.col("%u", d.entry_count);
  return r.text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordInput in;
  if (!split_input(data, size, &in)) return 0;
  uint8_t padded[kLogRecordSize] = {};
  std::memcpy(padded, in.reply, std::min(in.length, kLogRecordSize));

  DecodedSummary d;
  LogResult decoded = decode_summary(in.reply, in.length, in.log_format, &d);
  int result = decoded.value;
  FUZZ_REQUIRE(result == expected_result(padded, in.log_format, true));
  FUZZ_REQUIRE(decoded.error == (result == 1 ? 0u : kErrorInvalidData));
  for (const auto& text : d.texts) FUZZ_REQUIRE(terminated(text, sizeof text));
  for (const auto& slot : d.slots) FUZZ_REQUIRE(terminated(slot.name, sizeof slot.name));
  // The count must also be filled in when the result is 0, not just on success.
  if (result >= 0) FUZZ_REQUIRE(d.entry_count == be32(padded + 500));

  // Bytes past a short reply read as the zeros of a padded one.
  DecodedSummary p;
  LogResult again = decode_summary(padded, sizeof padded, in.log_format, &p);
  FUZZ_REQUIRE(again.value == decoded.value && again.error == decoded.error);

  bool known = in.log_format == 3 || in.log_format == 4;
  std::string reference = known ? reference_text(in.log_format, d) : std::string();
  if (known) FUZZ_REQUIRE(reference_text(in.log_format, p) == reference);
  check_formatting(format_summary, d, in.log_format, in.capacity, reference);
  return 0;
}
