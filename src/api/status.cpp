// Printer and duplex-unit status: the printer's status number as a word of a
// group bit and a member bit or number.
#include "api/status.h"
#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/ports.h"

#include <cstring>

namespace vesk {
namespace {

// Turns the text of a status reply into a 32-bit word that callers can test by bits.
// printer_status and duplex_status send their query, then pass the reply to status_word or
// duplex_status_word, which parse a number and search the constant tables. When the query itself
// fails, failure_word chooses the result instead, telling a lost port from other failures.
constexpr uint32_t kStatusFailed = 0x80000000u;
constexpr uint32_t kStatusPortLost = 0x80000001u;

struct StatusRow {
  int32_t number;
  uint32_t word;
};

// Several numbers may share a word, as 2 and 900 do, so a word cannot be turned back into its
// number.
constexpr StatusRow kStatusWords[] = {
    {0, 0x00010001},    {1, 0x00010002},    {2, 0x00010080},    {3, 0x00010100},
    {500, 0x00010020},  {510, 0x00010040},  {600, 0x00010200},  {900, 0x00010080},
    {1000, 0x00020001}, {1010, 0x00020020}, {1011, 0x00020080}, {1100, 0x00010008},
    {1200, 0x00010010}, {1300, 0x00020002}, {1400, 0x00020004}, {1500, 0x00020008},
    {1600, 0x00020010}, {2000, 0x00040001}, {2010, 0x00040800}, {2100, 0x00040002},
    {2200, 0x00040004}, {2300, 0x00040008}, {2400, 0x00040010}, {2500, 0x00040020},
    {2600, 0x00040040}, {2610, 0x00040200}, {2700, 0x00040080}, {2800, 0x00040100},
    {2900, 0x00040400}, {3000, 0x00080001}, {6000, 0x00020040}, {6010, 0x00400001},
    {6020, 0x00400002}, {6030, 0x00400004}, {6040, 0x00400008}, {6050, 0x00400010},
    {6060, 0x00400020}, {6070, 0x00400040},
};

// Replies "FU<n>" while the printer is in firmware-update mode.
constexpr StatusRow kFirmwareUpdateWords[] = {
    {1, 0x00100001},   {2, 0x00100002},   {3, 0x00100004},   {100, 0x00100008},
    {101, 0x00100008}, {200, 0x00100010}, {300, 0x00100020},
};

// Device errors of the 5000 range, reported as 0x00200000 + (number - 5000).
constexpr int32_t kDeviceErrors[] = {5017, 5019, 5023, 5027, 5030, 5049, 5065, 5081, 5097,
                                     5113, 5129, 5145, 5161, 5177, 5193, 5209, 5241};

// Both ends belong to the range.
struct NumberRange {
  int32_t first, last;
};

// The duplex unit's error numbers.
constexpr NumberRange kDuplexErrors[] = {
    {5017, 5031}, {5033, 5038}, {5049, 5049}, {5065, 5065}, {5081, 5084},
    {5097, 5101}, {5113, 5115}, {5129, 5129}, {5145, 5146}, {5161, 5163},
    {5177, 5180}, {5193, 5193}, {5209, 5209}, {5241, 5241}, {5500, 5500},
};

constexpr int duplex_error_count() {
  int n = 0;
  for (const NumberRange& r : kDuplexErrors) n += r.last - r.first + 1;
  return n;
}
// Changing a range stops the build until this total is changed with it. The first range alone,
// 5017 to 5031, counts 15.
static_assert(duplex_error_count() == 49);

constexpr uint32_t device_error_word(int32_t number) {
  // 5017 gives 0x00200011, since 17 is 0x11.
  return 0x00200000u + static_cast<uint32_t>(number - 5000);
}

template <size_t N> uint32_t lookup(const StatusRow (&rows)[N], int32_t number) {
  for (const StatusRow& row : rows)
    if (row.number == number) return row.word;
  return kStatusFailed;
}

// A failed query: the port's loss shows in its time-out field.
int failure_word(int port) {
  const PortRecord* record = port_record(port);
  // Without a port record the loss cannot be seen, so the general failure word is returned. Both
  // words have the top bit set and come out as negative ints.
  bool lost = record && port_timeout(*record) == kPortLost;
  return static_cast<int>(lost ? kStatusPortLost : kStatusFailed);
}

} // namespace

uint32_t status_word(const char* reply) {
  int64_t number = 0;
  // The second character is read only after an 'F', so an empty reply is not read past its
  // terminator.
  if (reply[0] == 'F' && reply[1] == 'U') {
    if (!scan_prefixed(reply, std::strlen(reply), "FU", &number)) return kStatusFailed;
    return number == static_cast<int32_t>(number)
               ? lookup(kFirmwareUpdateWords, static_cast<int32_t>(number))
               : kStatusFailed;
  }
  if (!scan_prefixed(reply, std::strlen(reply), "", &number)) return kStatusFailed;
  // The check precedes the narrowing cast: 4294967297 would otherwise become 1 and match a listed
  // status.
  if (number != static_cast<int32_t>(number)) return kStatusFailed;
  for (int32_t e : kDeviceErrors)
    if (e == number) return device_error_word(e);
  return lookup(kStatusWords, static_cast<int32_t>(number));
}

uint32_t duplex_status_word(const char* reply) {
  int64_t number = 0;
  scan_prefixed(reply, std::strlen(reply), "", &number);
  // These ranges hold more than the printer's list: 5018 gives 0x00200012 here, but the failure
  // word in status_word.
  for (const NumberRange& r : kDuplexErrors)
    if (number >= r.first && number <= r.last)
      return device_error_word(static_cast<int32_t>(number));
  return 0;
}

int printer_status(int port) {
  Reply reply;
  if (ask(port, kStatus, "STATUS", "", reply) < 0) return failure_word(port);
  return static_cast<int>(status_word(reply.text));
}

int duplex_status(int port) {
  Reply reply;
  if (ask(port, kInfoUnitStatus, "INFO  ", "UNIT_STATUS", reply) < 0) return failure_word(port);
  return static_cast<int>(duplex_status_word(reply.text));
}

} // namespace vesk
