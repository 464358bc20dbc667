/*
 * Sends a ready-made frame and parses unsigned decimal fields; the two functions keep no state and
 * report failure through their return value.
 */
#include "units/units.h"

#include "transport/exchange.h"
#include "transport/frame.h"

#include <algorithm>

namespace vesk {
namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int send_whole(int port, int command_id, const char* frame, int length) {
  if (length < 0) return 0;
  return tell(port, command_id, frame, length);
}

bool scan_unsigned(const char* text, size_t width, uint32_t* value) {
  *value = 0;
  while (is_space(*text)) ++text;
  // White space skipped above does not count towards the width, but a plus sign does.
  const size_t limit = width ? width : SIZE_MAX;
  size_t i = 0;
  if (i < limit && text[i] == '+') ++i;
  const size_t first_digit = i;
  uint64_t n = 0;
  // Clamping at 4294967296 on each digit keeps n * 10 + 9 within 64 bits however long the number.
  for (; i < limit && text[i] >= '0' && text[i] <= '9'; ++i)
    n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(text[i] - '0'), uint64_t{UINT32_MAX} + 1);
  if (i == first_digit) return false;
  *value = static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
  return true;
}

} // namespace vesk
