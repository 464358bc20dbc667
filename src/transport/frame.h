// Command frames and the numbers they carry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

inline constexpr char kEsc = 27;
inline constexpr int kHeaderSize = 32;
inline constexpr size_t kHeadSize = 23;   // unit, class and name, after the ESC
inline constexpr int kRequestSize = 4096; // request and reply buffers of the exports

// Eight decimal digits of `value`, leading zeros, no terminator. Position 0
// holds '0' + value / 10^7 and position i the quotient of value mod 10^(8-i)
// by 10^(7-i), in truncating 32-bit arithmetic: values outside
// 0..99,999,999 give the characters printers have always received for them
// (-5 gives "0000000+", 100,000,000 gives ":0000000").
int format_digits8(char* dest, int32_t value);

// The 32-byte header: ESC, unit letter, class padded to 6, name padded to
// 16, then the payload length as eight digits, or eight spaces when
// `payload_length` is negative (a command without payload). Returns 32.
int format_header(char* dest, char unit, const char* command_class, const char* name,
                  int32_t payload_length);

// The same header from a head as the command rows label frames: unit
// letter, class padded to six, then the name (at most 23 characters in all,
// padded to 23).
int format_head(char* dest, const char* head, int32_t payload_length);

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

// The same reading as a 32-bit result, as the exports return it: a number
// beyond the 32-bit range saturates at its limit.
int32_t scan_int32(const char* text, const char* prefix = "");

} // namespace vesk
