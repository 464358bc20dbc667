/*
 * Builds the fixed-width headers of command frames and reads decimal numbers back out of replies.
 * The header writers fill the caller's buffer with spaces first and then lay the fields over them,
 * without a terminator. The readers are layered: scan_int32 calls scan_prefixed, which calls
 * scan_decimal, and each passes a missing number on as 0. Nothing is shared between calls.
 */
#include "transport/frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vesk {

int format_digits8(char* dest, int32_t value) {
  dest[0] = static_cast<char>('0' + value / 10000000);
  int32_t modulus = 10000000;
  // The modulus falls from 10^7 to 10, so the divisor ends at 1 and never reaches 0.
  for (int i = 1; i < 8; ++i, modulus /= 10)
    dest[i] = static_cast<char>('0' + (value % modulus) / (modulus / 10));
  return 1;
}

int format_header(char* dest, char unit, const char* command_class, const char* name,
                  int32_t payload_length) {
  std::memset(dest, ' ', kHeaderSize);
  dest[0] = kEsc;
  dest[1] = unit;
  // The caps keep a long class or name out of the next field.
  std::memcpy(dest + 2, command_class, std::min<size_t>(std::strlen(command_class), 6));
  std::memcpy(dest + 8, name, std::min<size_t>(std::strlen(name), 16));
  if (payload_length >= 0) format_digits8(dest + 24, payload_length);
  return kHeaderSize;
}

int format_head(char* dest, const char* head, int32_t payload_length) {
  std::memset(dest, ' ', kHeaderSize);
  dest[0] = kEsc;
  // 23 characters from byte 1 end at byte 23, just before the digits at 24.
  std::memcpy(dest + 1, head, std::min<size_t>(std::strlen(head), kHeadSize));
  if (payload_length >= 0) format_digits8(dest + 24, payload_length);
  return kHeaderSize;
}

int format_frame(char* dest, size_t size, const char* tmpl, ...) {
  va_list args;
  va_start(args, tmpl);
  int n = std::vsnprintf(dest, size, tmpl, args);
  va_end(args);
  // vsnprintf returns the length it needed, so a count equal to `size` already means the text was
  // cut to fit the terminator.
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  return n;
}

namespace {
bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
} // namespace

bool scan_decimal(const char* text, size_t length, int64_t* value, size_t* used) {
  size_t i = 0;
  while (i < length && is_space(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t first_digit = i;
  // Accumulate towards the negative side so that INT64_MIN is reachable.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t acc = 0;
  bool saturated = false;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Further digits are still consumed, so `used` covers the whole number.
    if (saturated) continue;
    // The quotient is the lowest value that can take one more digit. After -922337203685477580,
    // the digit 8 reaches INT64_MIN exactly and the digit 9 saturates.
    if (acc < (kMin + digit) / 10) {
      saturated = true;
      continue;
    }
    acc = acc * 10 - digit;
  }
  if (i == first_digit) {
    *value = 0;
    if (used) *used = 0;
    return false;
  }
  if (used) *used = i;
  if (saturated) {
    *value = negative ? kMin : std::numeric_limits<int64_t>::max();
  } else if (negative) {
    *value = acc;
  } else {
    *value = acc == kMin ? std::numeric_limits<int64_t>::max() : -acc;
  }
  return true;
}

bool scan_prefixed(const char* text, size_t length, const char* prefix, int64_t* value) {
  size_t n = std::strlen(prefix);
  *value = 0;
  if (length < n || std::memcmp(text, prefix, n) != 0) return false;
  return scan_decimal(text + n, length - n, value);
}

int32_t scan_int32(const char* text, const char* prefix) {
  int64_t value = 0;
  // The result can be ignored because a mismatch leaves the value 0.
  scan_prefixed(text, std::strlen(text), prefix, &value);
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

} // namespace vesk
