// Information queries with logic of their own; the plain number and text
// queries are rows of the export list.
#include "transport/commands.h"
#include "transport/exchange.h"

namespace vesk {

int media_class(int port) {
  Reply reply;
  if (ask(port, kInfoMediaClass, "INFO  ", "MEDIA_CLASS", reply) < 0) return -1;
  int n = scan_int32(reply.text, "MDCL");
  if (n == 1 || n == 2) return 10;
  return n == 129 ? 1 : 0;
}

int media_colour_offset(int port) {
  Reply reply;
  if (ask(port, kInfoMcolor, "INFO  ", "MCOLOR", reply) < 0) return -1;
  // Bytes 2 to 5 as signed bytes, most significant first; the sum is taken
  // modulo 2^32 as 32-bit arithmetic always gave it.
  int64_t value = 0;
  for (int i = 2; i <= 5; ++i) value = value * 256 + static_cast<signed char>(reply.text[i]);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // namespace vesk
