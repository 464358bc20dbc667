// Command frames and the numbers they carry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

inline constexpr char kEsc = 27;
inline constexpr int kHeaderSize = 32;
inline constexpr int kRequestSize = 4096; // request and reply buffers of the exports

// Eight decimal digits of `value`, leading zeros, no terminator. Digit i is
// (value / 10^(7-i)) mod 10 + '0' in 32-bit arithmetic, so values outside
// 0..99,999,999 give the characters the printer has always received for them.
int format_digits8(char* dest, int32_t value);

// Formats a frame template whose first conversion is the ESC. Returns the
// formatter's character count (zero bytes from "%c" count), or -1 when it
// does not fit.
int format_frame(char* dest, size_t size, const char* tmpl, ...)
    __attribute__((format(printf, 3, 4)));

// The "%ld" reading of a reply: leading white space, an optional sign, then
// digits up to the first other character, in the "C" locale whatever the
// host's. A number too large for 64 bits saturates. Returns false (and 0)
// when there are no digits.
bool scan_decimal(const char* text, size_t length, int64_t* value, size_t* used = nullptr);

// A literal prefix followed by a "%ld" number, like sscanf(text, "PQTY%ld").
// The value is 0 when the text does not match.
bool scan_prefixed(const char* text, size_t length, const char* prefix, int64_t* value);

} // namespace vesk
