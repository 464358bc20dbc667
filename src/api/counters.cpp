// Maintenance counters: reads, indexed reads, clears and the P preset.
#include "veskstat.h"

#include "api/exchange.h"
#include "transport/lifetime.h"

#include <cstdio>

using namespace vesk;

namespace {

constexpr const char* kRead = "MNT_RD";
constexpr const char* kWrite = "MNT_WT";

int read_counter(int port, int command_id, const char* name, const char* prefix) {
  Reply reply;
  if (ask(port, command_id, kRead, name, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

// The four-digit index travels as the frame's payload.
int read_indexed(int port, int command_id, const char* name, unsigned index, const char* prefix) {
  if (index > 9999) return -1;
  char frame[kHeaderSize + 5];
  format_header(frame, 'P', kRead, name, 4);
  std::snprintf(frame + kHeaderSize, 5, "%04u", index);
  Reply reply;
  if (ask(port, command_id, frame, kHeaderSize + 4, reply) < 0) return -1;
  return scan_int32(reply.text, prefix);
}

// "COUNTER_CLEAR" with the counter's two letters, a carriage return and a
// zero byte, sent as one 36-byte buffer.
int clear_counter(int port, int command_id, const char letters[2]) {
  char frame[kHeaderSize + 4];
  format_header(frame, 'P', kWrite, "COUNTER_CLEAR", 4);
  frame[32] = letters[0];
  frame[33] = letters[1];
  frame[34] = 13;
  frame[35] = 0;
  return tell(port, command_id, frame, sizeof frame);
}

} // namespace

extern "C" {

VESK_API int VESK_CALL GetCounterL(int port) {
  trace("GetCounterL");
  return read_counter(port, 18, "COUNTER_LIFE", "CL");
}

VESK_API int VESK_CALL GetCounterLifeEX(int port, unsigned index) {
  trace("GetCounterLifeEX");
  return read_indexed(port, 143, "COUNTER_LIFE", index, "CL");
}

VESK_API int VESK_CALL GetCounterDuplex(int port) {
  trace("GetCounterDuplex");
  return read_counter(port, 103, "COUNTER_DUPLEX", "CDUP");
}

VESK_API int VESK_CALL GetCounterMatte(int port) {
  trace("GetCounterMatte");
  return read_counter(port, 85, "COUNTER_MATTE", "CMAT");
}

VESK_API int VESK_CALL GetCounterMatteEX(int port, unsigned index) {
  trace("GetCounterMatteEX");
  return read_indexed(port, 144, "COUNTER_MATTE", index, "CMAT");
}

VESK_API int VESK_CALL GetCounterA(int port) {
  trace("GetCounterA");
  return read_counter(port, 19, "COUNTER_A", "CA");
}

VESK_API int VESK_CALL GetCounterB(int port) {
  trace("GetCounterB");
  return read_counter(port, 20, "COUNTER_B", "CB");
}

VESK_API int VESK_CALL GetCounterP(int port) {
  trace("GetCounterP");
  return read_counter(port, 21, "COUNTER_P", "CP");
}

VESK_API int VESK_CALL GetCounterM(int port) {
  trace("GetCounterM");
  return read_counter(port, 86, "COUNTER_M", "CM");
}

VESK_API int VESK_CALL SetClearCounterA(int port) {
  trace("SetClearCounterA");
  return clear_counter(port, 23, "CA");
}

VESK_API int VESK_CALL SetClearCounterB(int port) {
  trace("SetClearCounterB");
  return clear_counter(port, 24, "CB");
}

VESK_API int VESK_CALL SetClearCounterM(int port) {
  trace("SetClearCounterM");
  return clear_counter(port, 87, "CM");
}

VESK_API int VESK_CALL SetCounterP(int port, int value) {
  trace("SetCounterP");
  return tell_digits(port, 22, kWrite, "COUNTERP_SET", value < 0 ? 0 : value);
}

} // extern "C"
