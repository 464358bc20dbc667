// Single-fact information queries: a payload-less "INFO" query each, read as
// a number after a literal prefix or copied as text.
#include "veskstat.h"

#include "api/exchange.h"
#include "transport/lifetime.h"

#include <cstring>

using namespace vesk;

namespace {

constexpr const char* kInfo = "INFO  ";

// "<prefix>%ld" of the reply, or -1 when the query failed.
int numeric_query(int port, int command_id, const char* name, const char* prefix) {
  Reply reply;
  if (ask(port, command_id, kInfo, name, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

// Copies the reply text from `skip` characters on, with its terminator, into
// the caller's buffer; the reply text's length, or -1 when the query failed.
int text_query(int port, int command_id, const char* name, char* text, size_t skip) {
  if (!text) return -1;
  Reply reply;
  if (ask(port, command_id, kInfo, name, reply) < 0) return -1;
  size_t length = std::strlen(reply.text);
  size_t from = length < skip ? length : skip;
  std::memcpy(text, reply.text + from, length - from + 1);
  return static_cast<int>(length);
}

} // namespace

extern "C" {

VESK_API int VESK_CALL GetFirmwVersion(int port, char* text) {
  trace("GetFirmwVersion");
  int length = text_query(port, 12, "FVER", text, 0);
  return length < 0 ? -1 : length - 1;
}

VESK_API int VESK_CALL GetSensorInfo(int port, char* text) {
  trace("GetSensorInfo");
  int length = text_query(port, 13, "SENSOR", text, 0);
  return length < 0 ? -1 : length - 1;
}

VESK_API int VESK_CALL GetMedia(int port, char* text) {
  trace("GetMedia");
  // The first two characters are not part of the media text; the result
  // still counts them, as it always has.
  int length = text_query(port, 16, "MEDIA", text, 2);
  return length < 0 ? -1 : length - 1;
}

VESK_API int VESK_CALL GetSerialNo(int port, char* text) {
  trace("GetSerialNo");
  int length = text_query(port, 30, "SERIAL_NUMBER", text, 0);
  return length < 0 ? -1 : length - 1;
}

VESK_API int VESK_CALL GetMediaLotNo(int port, char* text) {
  trace("GetMediaLotNo");
  return text_query(port, 29, "MLOT", text, 0) < 0 ? -1 : 20;
}

VESK_API int VESK_CALL GetMediaClass(int port) {
  trace("GetMediaClass");
  Reply reply;
  if (ask(port, 58, kInfo, "MEDIA_CLASS", reply) < 0) return -1;
  int n = scan_int32(reply.text, "MDCL");
  if (n == 1 || n == 2) return 10;
  return n == 129 ? 1 : 0;
}

VESK_API int VESK_CALL GetPQTY(int port) {
  trace("GetPQTY");
  return numeric_query(port, 26, "PQTY", "PQTY");
}

VESK_API int VESK_CALL GetResolutionH(int port) {
  trace("GetResolutionH");
  return numeric_query(port, 14, "RESOLUTION_H", "RH");
}

VESK_API int VESK_CALL GetResolutionV(int port) {
  trace("GetResolutionV");
  return numeric_query(port, 15, "RESOLUTION_V", "RV");
}

VESK_API int VESK_CALL GetFreeBuffer(int port) {
  trace("GetFreeBuffer");
  return numeric_query(port, 25, "FREE_PBUFFER", "FPB");
}

VESK_API int VESK_CALL GetMediaCounter(int port) {
  trace("GetMediaCounter");
  return numeric_query(port, 27, "MQTY", "MQTY");
}

VESK_API int VESK_CALL GetMediaColorOffset(int port) {
  trace("GetMediaColorOffset");
  Reply reply;
  if (ask(port, 28, kInfo, "MCOLOR", reply) < 0) return -1;
  // Bytes 2 to 5 as signed bytes, most significant first; the sum is taken
  // modulo 2^32 as 32-bit arithmetic always gave it.
  int64_t value = 0;
  for (int i = 2; i <= 5; ++i) value = value * 256 + static_cast<signed char>(reply.text[i]);
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

} // extern "C"
