// The printer's maintenance settings with logic of their own: continuous
// panorama, print speed, decurl and clock, and the values only a table
// makes sense of. The plain reads and settings are rows of the export list.
#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/transaction.h"
#include "units/units.h"

#include <cstring>

namespace vesk {
namespace {

constexpr int kFailedWord = static_cast<int>(0x80000000u);

// The printer's panorama answer and what it means.
struct PanoramaRow {
  uint32_t code;
  int32_t result;
};

constexpr PanoramaRow kPanorama[] = {
    {0, 0},      {1, 1},       {11, 1},      {20, 0x20},   {21, 0x20},       {120, 0x20},
    {121, 0x20}, {100, 0x100}, {101, 0x100}, {111, 0x100}, {10000, 0x10000},
};

} // namespace

int set_continuous_panorama(int port, unsigned first, unsigned second) {
  if (port < 0 || first > 9999 || second > 9999) return 0;
  char frame[kHeaderSize + 8 + 1];
  return send_whole(port, kCntrlContPanorama, frame,
                    format_frame(frame, sizeof frame, "%cPCNTRL CONT_PANORAMA   00000008%04d%04d",
                                 kEsc, static_cast<int>(first), static_cast<int>(second)));
}

int set_print_speed(int port, int speed) {
  // Speeds 1 to 3 are sent as 10 to 30; any other is the printer's default, 0.
  const int code = speed >= 1 && speed <= 3 ? speed * 10 : 0;
  char frame[kHeaderSize + 8 + 1];
  return send_whole(
      port, kCntrlPrintspeed, frame,
      format_frame(frame, sizeof frame, "%cPCNTRL PRINTSPEED      00000008%08d", kEsc, code));
}

int set_decurl(int port, unsigned short value) {
  if (value > 99) return 0;
  char frame[kHeaderSize + 12 + 1];
  return send_whole(port, kCntrlDecurl, frame,
                    format_frame(frame, sizeof frame,
                                 "%cPCNTRL DECURL          00000012%02d%02d%03d%03d%02d", kEsc,
                                 value, 0, 0, 0, 0));
}

// The clock goes out as the printer's own 14 characters, passed through as
// they are, in four pieces that together make one 48-byte frame.
int set_system_time(int port, const char* time) {
  if (port < 0 || !time || strnlen(time, 14) < 14) return 0;
  char unit[8 + 1];
  if (format_frame(unit, sizeof unit, "%cPCNTRL ", kEsc) != 8) return 0;
  static constexpr char kName[] = "SET_SYS_TIME    ";
  char length[8];
  format_digits8(length, 16);
  char clock[16];
  std::memcpy(clock, time, 14);
  clock[14] = 13;
  clock[15] = 0;
  SendRequest request{};
  request.port = port;
  request.command_id = kCntrlSetSysTime;
  request.buffers[0] = {unit, 8};
  request.buffers[1] = {kName, 16};
  request.buffers[2] = {length, 8};
  request.buffers[3] = {clock, 16};
  return send(request) > 0 ? 1 : 0;
}

int extension_status(int port) {
  Reply reply;
  if (ask(port, kInfoExtensionStatus, "INFO  ", "EXTENSION_STATUS", reply) < 0) return kFailedWord;
  uint32_t status = 0;
  scan_unsigned(reply.text, 0, &status);
  return static_cast<int>(status);
}

int panorama_printable(int port) {
  Reply reply;
  if (ask(port, kInfoPanoramaPrint, "INFO  ", "PANORAMA_PRINT", reply) < 0) return -1;
  uint32_t code = 0;
  if (!scan_unsigned(reply.text, 0, &code)) return -1;
  for (const PanoramaRow& row : kPanorama)
    if (row.code == code) return row.result;
  return -1;
}

} // namespace vesk
