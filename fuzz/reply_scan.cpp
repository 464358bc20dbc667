// The reply scanning every numeric export relies on (the "%ld" reading, the
// literal prefix, the 32-bit fold) and the eight-digit field, checked
// against the C library's strtoll.
#include "fuzz_check.h"
#include "transport/frame.h"

#include <cerrno>
#include <climits>
#include <string>

using namespace vesk;

// Byte 0: prefix length (0 to 7); then the prefix; the rest is the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t prefix_length = std::min<size_t>(data[0] % 8, size - 1);
  std::string prefix(reinterpret_cast<const char*>(data + 1), prefix_length);
  prefix = prefix.c_str(); // a C string ends at its first zero byte
  const char* text = reinterpret_cast<const char*>(data + 1 + prefix_length);
  size_t length = size - 1 - prefix_length;

  // "%ld" against strtoll on a terminated copy (the C locale's white space).
  std::string copy(text, length);
  int64_t value = -1;
  size_t used = 99999;
  bool digits = scan_decimal(text, length, &value, &used);
  errno = 0;
  char* end = nullptr;
  long long expected = std::strtoll(copy.c_str(), &end, 10);
  bool converted = end != copy.c_str();
  FUZZ_REQUIRE(digits == converted);
  if (digits) {
    FUZZ_REQUIRE(value == expected);
    FUZZ_REQUIRE(used == static_cast<size_t>(end - copy.c_str()));
  } else {
    FUZZ_REQUIRE(value == 0 && used == 0);
  }

  int64_t prefixed = -1;
  bool matched = scan_prefixed(text, length, prefix.c_str(), &prefixed);
  bool has_prefix = length >= prefix.size() && copy.compare(0, prefix.size(), prefix) == 0;
  int64_t rest = 0;
  bool rest_digits =
      has_prefix && scan_decimal(text + prefix.size(), length - prefix.size(), &rest);
  FUZZ_REQUIRE(matched == rest_digits);
  FUZZ_REQUIRE(prefixed == (rest_digits ? rest : 0));

  // The 32-bit fold reads a C string: up to the first zero byte.
  int64_t wide = 0;
  scan_prefixed(copy.c_str(), std::strlen(copy.c_str()), prefix.c_str(), &wide);
  int32_t folded = scan_int32(copy.c_str(), prefix.c_str());
  FUZZ_REQUIRE(folded == std::clamp<int64_t>(wide, INT32_MIN, INT32_MAX));

  // Eight digits read back as the value they carry.
  if (length >= 4) {
    int32_t number = static_cast<int32_t>(be32(data + size - 4));
    char field[8];
    format_digits8(field, number);
    if (number >= 0 && number <= 99999999) {
      int64_t back = -1;
      size_t n = 0;
      FUZZ_REQUIRE(scan_decimal(field, sizeof field, &back, &n) && back == number && n == 8);
    }
  }
  return 0;
}
