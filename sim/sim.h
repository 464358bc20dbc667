// The printer simulator: the far end of the wire, installed as the library's
// platform table. Test infrastructure only; never linked into the shipped
// library. Not thread-safe: one test thread drives it.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesk::sim {

// A command frame the simulated printer parsed from its write stream.
struct Frame {
  int printer = -1;
  std::string key;    // header bytes 1..23 with trailing spaces cut: "PINFO  FVER", "PSTATUS"
  std::string length; // the raw 8-byte length field
  std::vector<uint8_t> payload;
};

// What a printer answers to one frame: the exact bytes it puts on the wire
// (length field included). Empty optional-like: `answer` false means silence.
struct Answer {
  bool answer = false;
  std::string wire;
};
using Handler = std::function<Answer(const Frame&)>;

// Builds a well-formed answer: eight-digit length and the payload.
Answer reply(const std::string& payload);
// Exact wire bytes, for damaged replies ("garbage1", "-0000005", ...).
Answer raw(const std::string& wire);

struct Printer {
  int model = 0;          // row of the model table, 1..28
  std::string path;       // device interface path
  bool present = true;    // false: not enumerated, opens and transfers fail
  bool fail_open = false; // the device refuses to open
  bool silent = false;    // reads never get an answer (time-out, or failure when blocking)
  std::map<std::string, Answer> replies;   // frame key -> answer
  std::map<std::string, Handler> handlers; // frame key -> computed answer (wins over replies)
  std::vector<Frame> received;             // every frame parsed, in order
};

enum class OpKind { Open, Write, Read, Close };

// One device operation in the order it happened.
struct Op {
  OpKind kind = OpKind::Open;
  int printer = -1;           // -1: the path names no simulated printer
  std::string path;           // Open: the path asked for
  bool overlapped = false;    // Open: the mode asked for
  uint32_t count = 0;         // Write/Read: bytes asked for
  uint32_t timeout_ms = 0;    // Write/Read
  std::vector<uint8_t> bytes; // Write: the bytes written; Read: the bytes delivered
  int result = 0;             // Write/Read: kIoDone, kIoFailed, kIoTimedOut; Open: 1 or 0
  bool lock_held = false;     // the simulator's lock was held at that moment
};

enum class FaultKind { Fail, TimeOut };

// --- world --------------------------------------------------------------
void reset();   // no printers, empty record, lock free, clock 0, no listener, no faults
void install(); // use_platform(&table()): reruns the library's load under the simulator
const Platform& table();

// Adds a printer of the model with its default path (serial SIMnnnn from the
// printer's index), firmware reply and answers; returns its index. Printers
// are enumerated in the order they were added.
int add_printer(int model);
int add_printer(int model, const std::string& firmware);
Printer& printer(int index);
int printer_count();
std::string default_path(int model, int serial);
std::string default_firmware(int model); // the row's prefix followed by "01.30"
void fail_enumeration(bool on);          // enumerate_printers returns false

// --- record -------------------------------------------------------------
const std::vector<Op>& ops();
void clear_ops();
std::vector<std::vector<uint8_t>> writes(); // the bytes of each write, in order
std::string text(const std::vector<uint8_t>& bytes);
// Broken rules of the device contract seen so far: a transfer outside the
// lock, a timed transfer on a blocking handle or the reverse, use after close.
const std::vector<std::string>& violations();

// --- faults -------------------------------------------------------------
// Device operations (opens, writes, reads) are counted from the last
// arm_fault/clear_fault. The n-th (1-based) fails or times out; with persist,
// every later one does too. An open with a fault fails in either kind.
void arm_fault(int nth, FaultKind kind, bool persist);
void clear_fault();
int device_ops_counted(); // operations seen since the fault was armed
bool fault_fired();

// --- lock, trace, clock, last error, memory ------------------------------
void fail_lock(bool create_fails, bool open_fails);
int lock_waits();
int lock_releases();
bool lock_held();
void trace_listener(bool present); // decides what open_trace returns at the next load
const std::vector<std::string>& traces();
void clear_traces();
uint32_t now();
void advance(uint32_t ms);
uint32_t last_error();
void fail_alloc(int nth); // the n-th alloc_zeroed from now returns null (0: never)
int live_blocks();        // blocks allocated and not freed

} // namespace vesk::sim

// --- printing ------------------------------------------------------------
// The printer's side of a print job: the page a printer assembles from its
// multicut frames, the Y, M and C plane frames and the start frame.

namespace vesk::sim {

// One page as a printer received it. Line 0 of each plane is the bottom
// line of the page image; planes are kept exactly as they arrived.
struct PrintedPage {
  int printer = -1;
  int model = 0;
  // Raw payloads of the multicut frames received since the previous page.
  std::vector<std::string> multicut;
  uint32_t width = 0;  // pixels per printer line, from the Y plane's header
  uint32_t height = 0; // lines
  std::vector<uint8_t> y, m, c;
  // Everything about the page that a printer would reject or misprint, as
  // readable texts; empty for a well-formed page.
  std::vector<std::string> problems;
  bool started = false; // the start frame closed the page
};

// Every page received since reset(), in order; a page still waiting for
// planes or its start frame is the last one of its printer.
const std::vector<PrintedPage>& pages();

// The page as the picture the caller composed: top line first, width x
// height pixels of R, G, B. Empty unless all three planes hold width x
// height bytes.
std::vector<uint8_t> page_pixels(const PrintedPage& page);
// page_pixels as a PNG file; false when there is no picture or the file
// cannot be written.
bool write_png(const PrintedPage& page, const std::string& path);
// Each started page is also written as <dir>/page-<printer>-<n>.png, n
// counting that printer's pages from 1; empty (the default, and after
// reset()) writes nothing. A failed write is one of the page's problems.
void set_page_directory(const std::string& dir);

// Answers to "PINFO  FREE_PBUFFER": "FPB<count>" for each query in turn,
// the last count repeating. Empty restores the default, always "FPB1".
void set_free_buffers(int printer, std::vector<int> counts);

namespace detail {
// Called by the simulator core for every frame a printer parses, before it
// is answered, and at reset().
void print_frame(const Frame& frame, int model, const void* device);
void reset_printing();
} // namespace detail

} // namespace vesk::sim

// --- error logs ----------------------------------------------------------
// The printer's side of the error logs: the structured log of 512-byte
// records (record 0 the summary, 1 and up the entries) in the printer's two
// log formats (3 and 4), the raw log, and the duplex unit's log sequence.
// The records are laid out here on their own, not with the library's
// decoders, so the two readings of the layout check each other.

namespace vesk::sim {

// One slot of the summary: a 32-byte name and a value.
struct LogSlot {
  std::string name;
  uint16_t value = 0;
};

// Every field of a summary record, by offset. Texts are stored as the
// printer keeps them: the characters, then zero bytes to the field's width
// (a text of the full width has no zero; a longer one is cut). A "\r" in a
// text is stored as it stands. Defaults: a current record of a healthy
// printer with nothing logged yet (every layout-dependent field present).
struct LogSummaryFields {
  uint8_t mark = 'Z';  // byte 2
  uint8_t version = 6; // byte 3; format 4: 1+ wide texts, 4+ W492/W494, 6+ W496/W498
  uint32_t record_number = 0;
  // Format 4 with mark "Z" and version 1 or more: 16, 32, 32, 16 bytes from
  // offset 20; otherwise 8, 32, 32, 16 bytes.
  std::string text1, text2, text3, text4;
  LogSlot slots[8]; // from offset 148, 36 bytes apart; all eight are stored in both formats
  uint16_t v436 = 0;
  uint16_t v438 = 0; // raw: the library shows it less 10
  int16_t v440 = 0, v442 = 0;
  uint16_t v444 = 0, v446 = 0, v448 = 0, v450 = 0;
  // Format 4's values; stored whatever the format and version.
  int16_t w452 = 0, w454 = 0, w456 = 0, w458 = 0, w460 = 0, w462 = 0, w464 = 0, w466 = 0;
  int16_t w468 = 0, w470 = 0, w472 = 0, w474 = 0, w476 = 0, w478 = 0, w480 = 0, w482 = 0;
  int16_t w484 = 0, w486 = 0, w488 = 0, w490 = 0, w492 = 0, w494 = 0, w496 = 0, w498 = 0;
  uint32_t entry_count = 0; // offset 500
};

// Offsets 140 to 351 of a format-3 entry.
struct LogEntryFormat3 {
  uint32_t e192 = 0, e196 = 0;
  uint32_t e200[3] = {};
  uint16_t e212[2] = {};
  uint32_t e216 = 0;
  uint16_t e220[16] = {};
  uint32_t e252 = 0;
  uint16_t e256[2] = {};
  uint8_t e260[6] = {};
  uint16_t e268[4] = {};
  uint16_t e280[2] = {};
  uint32_t e284[2] = {};
  uint16_t e292 = 0, e294 = 0, e296 = 0;
  uint32_t e300 = 0, e304 = 0;
  uint32_t e308[3] = {};
};

// Offsets 140 to 351 of a format-4 entry. E158, E159, E342 and E344 belong
// to layout version 3 and later; they are stored whatever the version.
struct LogEntryFormat4 {
  uint8_t e143 = 0;
  uint16_t e144 = 0, e146 = 0, e148 = 0, e150 = 0;
  uint8_t e152[4] = {};
  uint8_t e156 = 0, e157 = 0, e158 = 0, e159 = 0;
  uint32_t e224 = 0, e228 = 0;
  uint32_t e232[3] = {};
  uint16_t e246 = 0;
  uint32_t e248 = 0;
  uint16_t e252[16] = {};
  uint32_t e284 = 0;
  uint8_t e292[6] = {};
  uint16_t e300[4] = {};
  uint16_t e312[2] = {};
  uint32_t e316[2] = {};
  uint16_t e324 = 0, e326 = 0, e328 = 0;
  uint32_t e332 = 0, e336 = 0;
  uint16_t e342 = 0;
  uint32_t e344 = 0;
};

// Every field of an entry record, by offset (the record number is the
// builder's argument). Arrays are runs of fields of one width. Texts as in
// the summary: T48 4 bytes, T52 and T400 16, T416 32. Only the part of the
// entry's format goes into a record.
struct LogEntryFields {
  uint8_t mark = 'Z';  // byte 2
  uint8_t version = 3; // byte 3; format 3 needs 2 or more, format 4 has every field from 3
  uint32_t e20 = 0, e24 = 0, e28 = 0, e32 = 0;
  uint32_t e36 = 0, e40 = 0; // high and low half of one 64-bit value
  uint32_t e44 = 0;
  std::string t48, t52;
  uint32_t e68 = 0, e72 = 0, e76 = 0;
  uint8_t e80[2] = {};
  uint16_t e82 = 0;
  uint16_t e96 = 0, e98 = 0; // thermistor codes
  uint16_t e100 = 0;         // humidity sensor reading
  uint16_t e102 = 0;         // voltage reading
  uint16_t e104[8] = {};
  uint16_t e120 = 0;
  uint16_t e122[2] = {};
  uint16_t e126 = 0;
  uint8_t e128 = 0, e129 = 0;
  uint8_t e130[4] = {};
  uint16_t e134[3] = {};
  LogEntryFormat3 f3;
  LogEntryFormat4 f4;
  uint32_t e352[8] = {};
  std::string t400, t416;
  uint16_t e448 = 0, e450 = 0;
  uint32_t e456 = 0;
};

constexpr size_t kLogRecordSize = 512;

// The 512 bytes of a record of log format 3 or 4, fields big-endian, bytes
// not listed zero, the checksum at offset 510 (the 16-bit sum of bytes 0 to
// 509) matching.
std::string build_summary(const LogSummaryFields& fields, int format);
std::string build_entry(const LogEntryFields& fields, int format, int record_number);

// The printer keeps a structured log: "PINFO  ERR_LOG_C" with the record
// number as payload digits answers the summary for 0 (its entry count set
// to entries.size()), entry n for 1 to entries.size(), and an empty reply
// for any other number or a payload that is not digits. Replaces the
// printer's log, its raw records and damage.
void set_error_log(int printer, int format, const LogSummaryFields& summary,
                   std::vector<LogEntryFields> entries);
// Record `record` is answered with exactly these bytes instead (any length,
// empty included). Works with or without set_error_log.
void set_log_record_bytes(int printer, int record, std::string bytes);
// The answer to `record` has the byte at `byte_offset` XORed with the mask;
// damages add up. An offset beyond the answer's bytes changes nothing.
void damage_log_record(int printer, int record, int byte_offset, uint8_t xor_mask);

// "PINFO  ERR_LOG" answers these bytes whatever number it carries.
void set_raw_error_log(int printer, std::string bytes);

// The duplex unit's log: "PINFO  DUNIT_LOG_STS" answers status_before until
// a "PCNTRL DUNIT_LOG_START" arrives (a send: no answer), status_after from
// then on; "PINFO  DUNIT_LOG_LENGTH" answers data's length in decimal and
// "PINFO  DUNIT_LOG_DATA" answers data. Starts over with status_before.
void set_duplex_log(int printer, std::string status_before, std::string status_after,
                    std::string data);
// The modes of the start frames received since set_duplex_log, in order;
// -1 for a payload that is not eight digits.
std::vector<int> duplex_log_modes(int printer);

namespace detail {
// Called by the simulator core at reset().
void reset_error_logs();
} // namespace detail

} // namespace vesk::sim
