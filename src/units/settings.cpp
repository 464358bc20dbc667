// The printer's maintenance settings: standby time, end keep mode, USB
// serial number, continuous panorama, print speed, decurl, band unevenness,
// ribbon change mode and clock, and the values only a table or a clipped
// copy makes sense of. The plain reads are rows of the export list.
#include "transport/export_table.h"
#include "transport/shapes.h"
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

// The start of the reply text, at most `most` characters, with a
// terminator; the characters copied, or -1.
int clipped_text(int port, int command_id, const char* command_class, const char* name, char* text,
                 size_t most) {
  if (!text) return -1;
  Reply reply;
  if (ask(port, command_id, command_class, name, reply) < 0) return -1;
  const size_t length = strnlen(reply.text, most);
  std::memcpy(text, reply.text, length);
  text[length] = 0;
  return static_cast<int>(length);
}

} // namespace

int set_standby_time(int port, unsigned value) {
  if (value > 99) return 0;
  char frame[kHeaderSize + 4 + 1];
  return send_whole(port, kMntWtStandbyTime, frame,
                    format_frame(frame, sizeof frame, "%cPMNT_WTSTANDBY_TIME    00000004%04d", kEsc,
                                 static_cast<int>(value)));
}

int set_end_keep_mode(int port, int mode) {
  return send_mode(port, kMntWtEndKeepMode, "%cPMNT_WTEND_KEEP_MODE   00000004%02d%c%c", mode);
}

int set_usb_serial(int port, int mode) {
  return send_mode(port, kMntWtUsbIseriSet, "%cPMNT_WTUSB_ISERI_SET   00000004%02d%c%c", mode);
}

int set_band_unevenness(int port, int mode) {
  return send_mode(port, kCntrlAntiUnevenness, "%cPCNTRL ANTI_UNEVENNESS 00000004%02d%c%c", mode);
}

int set_ribbon_change_mode(int port, int mode) {
  return send_mode(port, kMntWtRibbonChgMode, "%cPMNT_WTRIBBON_CHG_MODE 00000004%02d%c%c", mode);
}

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

int media_extension_code(int port, char* text) {
  return clipped_text(port, kInfoMediaExtCode, "INFO  ", "MEDIA_EXT_CODE", text, 10);
}

int supported_media(int port, char* text) {
  return clipped_text(port, kMntRdSupportedMedia, "MNT_RD", "SUPPORTED_MEDIA", text, 8);
}

} // namespace vesk
