// The tower's status, its configuration values, the back-print text and the
// wait of the stop and break commands. The plain settings are rows of the
// export list.
#include "tower/tower.h"

#include "veskstat.h"

#include "platform/platform.h"
#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/ports.h"

#include <algorithm>
#include <cstring>

namespace vesk {
namespace {

constexpr uint32_t kStatusFailed = 0x80000000u;

struct TowerStatusRow {
  int32_t code;
  uint32_t word;
};

// The detail bits do not rise with the codes everywhere (5001 and 5002,
// 5045 and 5050): the table is as the tower's firmware defines it.
constexpr TowerStatusRow kTowerStatusWords[] = {
    {0, 0},
    {5000, 0x00010001},
    {5001, 0x00010004},
    {5002, 0x00010002},
    {5003, 0x00010008},
    {5010, 0x00010010},
    {5011, 0x00010020},
    {5012, 0x00010040},
    {5013, 0x00010080},
    {5014, 0x00010100},
    {5020, 0x00010200},
    {5021, 0x00010400},
    {5022, 0x00010800},
    {5023, 0x00018000},
    {5030, 0x00020001},
    {5031, 0x00020002},
    {5032, 0x00020004},
    {5040, 0x00020008},
    {5041, 0x00020010},
    {5042, 0x00020020},
    {5043, 0x00020040},
    {5044, 0x00020080},
    {5045, 0x00020200},
    {5050, 0x00020100},
    {5060, 0x00040001},
    {5069, 0x00040002},
    {5070, 0x00040004},
    {5071, 0x00040008},
    {5072, 0x00040010},
    {5080, 0x00080004},
    {5081, 0x00080008},
    {5100, 0x00014000},
    {5110, 0x00080001},
    {5120, 0x00080002},
    {5400, 0x00011000},
    {5500, 0x00040400},
};

// The printer's status words the stop poll waits on: code 1 (busy) and
// code 0 (idle).
constexpr uint32_t kPrinterBusy = 0x00010002u;
constexpr uint32_t kPrinterIdle = 0x00010001u;
constexpr uint32_t kPollIntervalMs = 100;

// The back-print payload: at most 83 characters and their terminator.
constexpr int kBackprintSize = 84;
constexpr int kBackprintMostLength = 82;

constexpr int32_t kGroupIniFlagBit = 0x00010000;

} // namespace

uint32_t tower_status_word(const char* reply) {
  int64_t code = 0;
  if (!scan_decimal(reply, std::strlen(reply), &code)) return kStatusFailed;
  for (const TowerStatusRow& row : kTowerStatusWords)
    if (row.code == code) return row.word;
  return kStatusFailed;
}

int tower_status(int port) {
  Reply reply;
  // No lost-port variant: a failed query is the one failure word.
  if (ask(port, kLnminfStatus, "LNMINF", "STATUS", reply) < 0)
    return static_cast<int>(kStatusFailed);
  return static_cast<int>(tower_status_word(reply.text));
}

int set_tower_serial(int port, int value, int final_number) {
  return tell_digits(port, kLnmctlSerial, "LNMCTL", final_number ? "FINAL" : "SERIAL", value);
}

int set_tower_group_ini(int port, int first, int second, int flag) {
  // The header declares both fields; each goes out in a send of its own.
  char header[kHeaderSize];
  int length = format_header(header, 'P', "LNMCTL", "GROUP_INI", 16);
  if (tell(port, kLnmctlGroupIni, header, length) != 1) return 0;
  char digits[8];
  format_digits8(digits, flag == 1 ? first | kGroupIniFlagBit : first);
  if (tell(port, kLnmctlGroupIni, digits, sizeof digits) != 1) return 0;
  format_digits8(digits, second);
  return tell(port, kLnmctlGroupIni, digits, sizeof digits);
}

int set_backprint_text(int port, const char* text, int length) {
  if (!text) return 0;
  // A text that does not fit the payload with its terminator is refused
  // whole rather than printed cut.
  size_t characters = strnlen(text, kBackprintSize);
  if (characters >= static_cast<size_t>(kBackprintSize)) return 0;
  // The length field first, then the text from the first byte over it:
  // what the tower has always received.
  char payload[kBackprintSize] = {};
  format_digits8(payload, std::clamp(length, 0, kBackprintMostLength));
  std::memcpy(payload, text, characters + 1);
  char header[kHeaderSize];
  int header_length = format_header(header, 'P', "LNMCTL", "BACKPRINT", kBackprintSize);
  return tell(port, kLnmctlBackprint, header, header_length, payload, kBackprintSize);
}

// No lock at all while waiting: a discovery may run meanwhile.
int wait_until_idle(int port) {
  while (static_cast<uint32_t>(GetStatus(port)) == kPrinterBusy) {
    ExportScopeYield let_discovery_in;
    platform().sleep_ms(kPollIntervalMs);
  }
  return static_cast<uint32_t>(GetStatus(port)) == kPrinterIdle ? 1 : 0;
}

} // namespace vesk
