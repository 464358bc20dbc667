// The structured error log's 512-byte records: decoders for the summary
// record (record 0) and the entry records, their comma-separated text, and
// the sensor conversions the entry text uses. Pure functions of their inputs:
// they report their error code to the caller, and the exports set it as the
// calling thread's last error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

inline constexpr size_t kLogRecordSize = 512;
// The last-error values the library sets (exports/error_texts.h has their
// texts): the decoders' two, and the retrieval exports' refusal.
inline constexpr uint32_t kErrorInvalidData = 13;      // ERROR_INVALID_DATA
inline constexpr uint32_t kErrorInvalidParameter = 87; // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorBufTooSmall = 2123;    // NERR_BufTooSmall

// What a decoder or formatter reports: the value the export returns and the
// error code it sets as the last error along with it (0: none, leave the
// last error as it is).
struct [[nodiscard]] LogResult {
  int value;
  uint32_t error;
};

// One name/value slot of the summary record.
struct LogSlot {
  char name[33]; // zero-terminated, at most 32 characters
  uint16_t value;
};

// Record 0, in host byte order. Texts are zero-terminated.
struct DecodedSummary {
  uint8_t mark; // 'Z' marks the current layouts
  uint8_t version;
  uint32_t record_number;
  char texts[4][33]; // text 1 to text 4 (8 or 16, 32, 32 and 16 characters at most)
  LogSlot slots[8];  // log format 4 fills slots 1 to 3 only
  uint16_t v436;
  int16_t v438; // V438 - 10, wrapped to 16 bits
  int16_t v440; // tenths
  int16_t v442; // tenths
  uint16_t v444[4];
  int16_t w[24]; // log format 4: W452 to W498, w[(offset - 452) / 2]
  uint32_t entry_count;
};

// An entry record (records 1 and up), in host byte order. Fields are named by
// their offset in the record; e192..e304 belong to log format 3, e143..e344
// to log format 4. Texts are zero-terminated.
struct DecodedEntry {
  uint8_t mark;
  uint8_t version;
  uint32_t e16; // record number
  uint32_t e20, e24, e32;
  uint32_t e36, e40; // high and low half of one 64-bit value
  uint32_t e44;
  char t48[5];
  char t52[17];
  uint32_t e68, e72;
  uint16_t e96, e98; // thermistor codes
  uint16_t e100;     // humidity sensor reading
  uint16_t e102;     // voltage reading
  uint16_t e120, e126;
  uint8_t e128, e129;
  uint32_t e192, e196;
  uint16_t e294, e296;
  uint32_t e304;
  uint8_t e143;
  uint16_t e146, e148, e150;
  uint8_t e156;
  uint8_t e158, b159; // layout version 3 on; 255 before
  uint32_t e224, e228;
  uint16_t e326, e328;
  uint32_t e336;
  uint16_t e342; // layout version 3 on; 0xFFFF before
  uint32_t e344; // layout version 3 on; 0xFFFFFFFF before
  char t400[17];
  char t416[33];
  uint16_t e448;
};

// Decodes a summary record of log format 3 or 4 from the first `length`
// bytes of `reply`; bytes past `length` (up to 512) read as zeros, as in the
// exports' zero-filled reply buffer. `decoded` is cleared first. Value 1 for
// a valid record; 0 for a checksum mismatch (`decoded` filled all the same);
// -1 for a refused record (format 3 header, record number not 0, or an
// unknown log format). 0 and -1 come with error 13.
LogResult decode_summary(const void* reply, size_t length, int log_format, DecodedSummary* decoded);

// Writes the summary text of log format 3 or 4 into `buffer` (`size` bytes,
// zeroed first), without terminator. Value: the text length; or -1 with
// error 2123 when the text is longer than `size` (buffer left zeroed), -1
// with error 13 for an unknown log format.
LogResult format_summary(char* buffer, size_t size, int log_format, const DecodedSummary& decoded);

// Decodes an entry record, as decode_summary does; the record number is not
// checked. Value 1, 0 (checksum mismatch) or -1 (format 3 header, unknown
// log format); 0 and -1 come with error 13.
LogResult decode_entry(const void* reply, size_t length, int log_format, DecodedEntry* decoded);

// Writes the entry text of log format 3 or 4, as format_summary does.
LogResult format_entry(char* buffer, size_t size, int log_format, const DecodedEntry& decoded);

// Degrees Celsius of a thermistor code; 0.0 above 255.
double temperature_from_code(uint16_t code);

// Row of the humidity table that a thermistor code selects (2 to 23); -1
// above 255.
int humidity_row(uint16_t code);

// Relative humidity in percent of a sensor reading at a thermistor code; 0
// when the code is above 255. Readings are clamped to 24..151.
uint8_t humidity_from_reading(uint16_t reading, uint16_t code);

// The voltage readings' scales, computed in double precision and rounded to
// single precision as the text prints them.
float offset_scale(uint16_t code); // 30.00 to 36.60 for codes 0 to 255
float scale_3v3(uint16_t code);    // 0 to 3.3 for codes 0 to 255
float scale_5v5(uint16_t code);    // 0 to 5.5 for codes 0 to 255

} // namespace vesk
