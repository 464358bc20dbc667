// What the fuzz targets share: the input layout of the record targets, the
// check that stops the run, and the formatters' reference check.
#pragma once

#include "errorlog/decode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                                    \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #condition);     \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

// Record targets read byte 0 as the log format (3 or 4 by its low bit; a set
// high bit passes the byte itself, an unknown format), bytes 1 and 2 as the
// caller's buffer size (big-endian, up to 4095), and the rest as the reply.
struct RecordInput {
  int log_format;
  size_t capacity;
  const uint8_t* reply;
  size_t length;
};

inline bool split_input(const uint8_t* data, size_t size, RecordInput* in) {
  if (size < 3) return false;
  in->log_format = (data[0] & 0x80) ? data[0] : 3 + (data[0] & 1);
  in->capacity = static_cast<size_t>((data[1] << 8 | data[2]) & 0x0FFF);
  in->reply = data + 3;
  in->length = size - 3;
  return true;
}

#include <algorithm>
#include <cstring>
#include <string>

inline uint16_t be16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2);
}

// The decoders' result as the record's own bytes decide it, read from the
// reply padded with zeros to 512 bytes: refused, checksum mismatch or valid.
inline int expected_result(const uint8_t* record, int log_format, bool summary) {
  if (log_format != 3 && log_format != 4) return -1;
  if (log_format == 3 && !(record[2] == 'Z' && record[3] >= 2)) return -1;
  if (summary && be32(record + 16) != 0) return -1;
  uint16_t sum = 0;
  for (int i = 0; i < 510; ++i) sum = static_cast<uint16_t>(sum + record[i]);
  return sum == be16(record + 510) ? 1 : 0;
}

// Formats into a buffer of exactly `capacity` bytes and checks the result
// against the reference text: whole and unterminated when it fits, -1 with
// 2123 and a zeroed buffer when it does not, -1 with 13 for an unknown format.
template <class Decoded>
void check_formatting(vesk::LogResult (*format)(char*, size_t, int, const Decoded&),
                      const Decoded& decoded, int log_format, size_t capacity,
                      const std::string& reference) {
  char* buffer = static_cast<char*>(std::malloc(capacity ? capacity : 1));
  std::memset(buffer, 'x', capacity);
  vesk::LogResult r = format(buffer, capacity, log_format, decoded);
  if (log_format != 3 && log_format != 4) {
    FUZZ_REQUIRE(r.value == -1 && r.error == 13);
    FUZZ_REQUIRE(std::count(buffer, buffer + capacity, '\0') == static_cast<long>(capacity));
  } else if (reference.size() <= capacity) {
    FUZZ_REQUIRE(r.value == static_cast<int>(reference.size()));
    FUZZ_REQUIRE(std::memcmp(buffer, reference.data(), reference.size()) == 0);
    FUZZ_REQUIRE(r.error == 0);
    for (size_t i = reference.size(); i < capacity; ++i) FUZZ_REQUIRE(buffer[i] == 0);
  } else {
    FUZZ_REQUIRE(r.value == -1 && r.error == 2123);
    FUZZ_REQUIRE(std::count(buffer, buffer + capacity, '\0') == static_cast<long>(capacity));
  }
  std::free(buffer);
}

// printf-style text for the references. The fuzzers run in the C locale, so
// printf's numbers are the ones the log text must carry.
struct Reference {
  std::string text;
  bool first = true;
  template <class... Args> void col(const char* form, Args... args) {
    char field[128];
    std::snprintf(field, sizeof field, form, args...);
    if (!first) text += ',';
    first = false;
    text += field;
  }
  void literal(const char* text) { col("%s", text); }
  void tenths(int32_t value) {
    col("%.*f", 1, static_cast<double>(static_cast<float>(value / 10.0)));
  }
};
