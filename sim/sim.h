// The printer simulator: the far end of the wire, installed as the library's
// platform table. For tests, the tools and the simulated library; never
// linked into the shipped one. Device operations may come from any thread;
// the set-up calls below are for one thread at a time.
#pragma once

#include "exports/library.h"
#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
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
// Closed handles are kept, so that a stale one is told apart; a long run
// forgets them (a forgotten one is then an unknown handle).
void forget_closed_devices();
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
// Where the printer parts a page: the columns of every line that land on
// the media (its printable width, centred on the line) and the pieces the
// cutter makes, in plane lines (line 0 the bottom one). A strip cut out
// between panels is in no piece; where panels overlap, the later one has
// the lines. The layout is the one of the printer's kind whose page (or
// partial page) has the page's lines: first the media its multicut frames
// name, then the loaded media, then the table's rows in order; a page no
// layout explains is one piece of every column and line.
struct PageCut {
  uint32_t left = 0, width = 0;
  struct Piece {
    uint32_t first = 0, lines = 0;
  };
  std::vector<Piece> pieces;
};
PageCut page_cut(const PrintedPage& page);

// Rows of grey a page file shows between two pieces, where the page is cut.
inline constexpr uint32_t kCutBand = 8;

// The page as it comes out of the printer, top line first, R, G, B: its
// pieces, top one first, kCutBand grey rows apart. Empty (0 x 0) unless all
// three planes hold width x height bytes.
std::vector<uint8_t> printed_pixels(const PrintedPage& page, uint32_t* width, uint32_t* height);
// The page file every writer of pages shares: printed_pixels as PNG, or with
// raw_planes page_pixels (every column and line as received). false when
// there is no picture or the file fails; the file stays open.
bool write_page_png(const PrintedPage& page, bool raw_planes, std::FILE* file);
// write_page_png to a new file at path (replacing one there).
bool write_png(const PrintedPage& page, const std::string& path, bool raw_planes = false);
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
// Whether the model takes the command at some firmware, as the library's
// capability table says: the parts a simulated printer has.
bool model_takes(int model, int command_id);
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

// --- firmware, colour tables, print modes --------------------------------
// What a printer keeps of the firmware, colour table, gamma table and mode
// frames it receives, and the answers its queries give from that. Every
// printer has it from add_printer on; a reply a test puts in `replies` for
// one of the query keys wins over the computed answer.

namespace vesk::sim {

struct Maintenance {
  // "FW_UPD FLASH_REWRITE" puts the printer in update mode (status "FU1");
  // an image "FLASH_PROGRAM" brings in update mode is kept (status
  // "FU100"), one outside it is dropped.
  bool update_mode = false;
  std::vector<uint8_t> firmware;
  int firmware_images = 0; // images kept
  // The duplex unit: "DUNIT_REWRITE" keeps its payload and the status text
  // becomes "WAIT"; an image after it is kept and the status is "DONE".
  std::string duplex_mode;
  std::vector<uint8_t> duplex_firmware;
  std::string duplex_status = "IDLE";
  // Colour tables as received: the table and the form that brought it
  // ("CTRLD_UPDATE_LR" or "CTRLD_UPDATE"), the version payload with its
  // zero padding, the temporary table and version. "TBL_CL" empties them.
  std::vector<uint8_t> colour_table;
  std::string colour_form;
  std::vector<uint8_t> version = {'C', 'T', '-', '0', '1', '.', '0', '0'};
  std::vector<uint8_t> tmp_table, tmp_version;
  int colour_clears = 0;
  // What the per-table queries answer, by table number; a sub-table query
  // answers the text followed by " #" and the four sub-table digits.
  std::map<int, std::string> table_versions = {{300, "LRD300 01.00"},
                                               {310, "LRD310 01.00"},
                                               {600, "LRD600 01.00"},
                                               {610, "LRD610 01.00"},
                                               {620, "LRD620 01.00"}};
  std::map<int, std::string> table_checksums = {
      {300, "1C2D"}, {310, "2B3C"}, {600, "3A4B"}, {610, "4958"}, {620, "5867"}};
  std::vector<uint8_t> gamma;
  int data_table_resets = 0; // "CTRLD_LRE_RESET" frames
  int media_id_set = 1;      // answered as "MDID<n>"
  // The payload last received by "CNTRL " CUTTER, RETENTION, OVERCOAT and
  // BUFFCNTRL, by name.
  std::map<std::string, std::string> modes;
  std::string rfid_class = "RFID01";
  // Reserved RFID data by item number; an item not listed answers "RSV"
  // and its eight digits.
  std::map<int, std::string> rfid_reserve;
  int initial_count = 700; // answered as "MDEF<n>"
};

Maintenance& maintenance(int printer);

// The checksum text the simulated printer gives a table: four upper-case
// hexadecimal digits of the 16-bit sum of its bytes.
std::string table_checksum(const std::vector<uint8_t>& bytes);

namespace detail {
// Called by the simulator core when a printer is added, and at reset().
void add_maintenance(int printer);
void reset_maintenance();
} // namespace detail

} // namespace vesk::sim

// --- the mini-lab tower ----------------------------------------------------
// The tower unit behind the tower printers (models 7 to 10, and 28, which
// takes every command), reached through the printer's own port: its
// "PLNMINF" queries answer the values below as eight digits and its
// "PLNMCTL" settings change them, so what is set reads back. A reply a test
// puts in `replies` wins over the tower's own answer. The address is the
// printer's "PLNMINFADDRESS" reply itself (discovery asks it to find the
// tower printers; a test may remove it): an address setting replaces it.
// GROUP_INI is not seen: its header and fields come in separate sends,
// and a frame never spans two opens of the device.

namespace vesk::sim {

inline constexpr int kMotorCount = 7; // the codes 1 to 7 of the motor operations

struct Tower {
  int status = 0; // the code "PLNMINFSTATUS" answers, in decimal
  long group = 1, serial = 12345, volt = 240, current = 15, current_p = 6, current_t = 9;
  long srt_sensor = 100;
  bool serial_final = false; // the last serial number came as FINAL
  // Settings no query reads back, as last received; -1 before any.
  long output_dest = -1, shoot_restart = -1;
  std::string backprint; // the whole 84-byte payload last received
  int stops = 0, breaks = 0;
  // What the printer's status query answers after a stop or a break, in
  // turn, before its own reply again: the poll of the stop ends.
  std::vector<std::string> after_stop = {"1"};
  // Diagnostic mode: every mode-change frame turns it on or off. In it the
  // status queries answer the texts below, outside it an empty text, and
  // the motor operations count by code; entering it starts the counts anew.
  bool diagnostic = false;
  std::string sensors = "SEN1:0 SEN2:1 SEN3:0 SEN4:0 SEN5:1 SEN6:0";
  int moves[kMotorCount] = {};
  int moves_outside = 0; // motor operations received outside diagnostic mode
};

// The printer's tower; the printer must be of a tower model.
Tower& tower(int printer);
// What "TSTATUSTOW_MOT_STATUS" answers in diagnostic mode: every motor with
// its count, "SHMOTA:0 SHMOTB:0 BPMOT:0 BELT:1 FAN_A:0 FAN_B:0 SOL:0".
std::string motor_status_text(const Tower& tower);

// The printer's status query ("PSTATUS") answers these replies in turn,
// then its own reply again. Works on every printer.
void set_status_sequence(int printer, std::vector<std::string> replies);
// The simulator's clock at every status query of the printer since its
// first sequence (set_status_sequence, a stop or a break).
std::vector<uint32_t> status_query_times(int printer);

namespace detail {
// Called by the simulator core when a printer is added, and at reset().
void add_tower(int printer);
void reset_towers();
} // namespace detail

} // namespace vesk::sim

// --- duplex unit, cutters and paper path, maintenance settings -----------
// What a printer keeps of its duplex unit, cutter, paper path and setting
// frames, and what its queries answer from that. Every printer has it from
// add_printer on; a reply a test puts in `replies` for one of the query keys
// wins over the computed answer. A setting whose payload the printer cannot
// read (length, digits, carriage return, zero bytes) changes nothing and is
// counted in frames_refused.

namespace vesk::sim {

struct UnitSettings {
  // The duplex unit: the last break-point code, the cut-paper value
  // (answered as "UCUT" and eight digits) and the unit's firmware version.
  int break_point = 0;
  int cut_paper = 0;
  std::string duplex_version = "DUNIT 02.10";
  // The full cutter as last set up: four or six positions and the end value.
  std::vector<int> cuts;
  int cut_end = 0;
  // Cut mode and paper feed in the exports' argument order (the cut mode
  // frame and its answer carry second, third, first).
  int cut_mode[3] = {};
  int paper_feed[3] = {};
  // The half-cut positions as the export takes them (sent 12 higher), and
  // the design value each selector character answers (others: 0).
  int halfcut[2] = {};
  std::map<char, int> halfcut_designs;
  int crease_second = 0, crease_third = 0;
  std::vector<int> creases;
  int slitter_shift = 0;
  int creaser_mode = 0, slitter_mode = 0;
  // Maintenance settings; the print speed as its code (0, 10, 20, 30), the
  // clock as the 14 characters received.
  int standby_time = 5;
  int end_keep_mode = 0, usb_serial = 1, band_unevenness = 0, ribbon_change_mode = 0;
  int panorama[2] = {};
  int print_speed = 0;
  int decurl = 0;
  std::string clock;
  int restarts = 0;
  // What the printer reports: "MOFS<n>", and plain answers; the media
  // remaining is the supplies' (below).
  int media_offset = 0;
  uint32_t extension_status = 0;
  int panorama_code = 1;
  std::string media_extension_code = "EX01000000";
  std::string supported_media = "0F000000";
  int frames_refused = 0;
};

UnitSettings& unit_settings(int printer);

// What printing uses up and counts. Each page a printer takes adds one to
// its print quantity and to the counters its model keeps (life, A, B, P;
// the matte counter, which is also the M counter, when the overcoat mode is
// matte: a mode other than 0; the duplex counter never, as no simulated
// page is duplex), and uses one print of the media. The counts are in
// pages, as the printer reports them: a page of two panels is one print of
// its media. A printer whose media is used up reports kOutOfMediaStatus
// instead of idle, and a printer whose status is not idle takes no page:
// it reports no free page buffer and refuses the planes that still come.
// The queries answer these values, unless a test put a reply of its own;
// the settings (SetPQTY, the counter clears, the P preset) change them.
struct Supplies {
  long quantity = 0; // "PQTY<n>": pages printed, or what SetPQTY set
  long life = 1000, a = 100, b = 200, p = 300, matte = 50, duplex = 60;
  long media_left = 400; // "MQTY<n>" and "RQTY<n>": prints the media has left
};

// The status a printer reports once its media is used up.
inline constexpr const char* kOutOfMediaStatus = "1000";

Supplies& supplies(int printer);
// Whether the printer takes pages now: its status is idle. Otherwise false
// with the reason, naming the status, in *reason (when not null).
bool takes_pages(int printer, std::string* reason);

namespace detail {
// Called by the simulator core when a printer is added, and at reset().
void add_unit_settings(int printer);
void reset_unit_settings();
// Called when a start frame closes a page: counts it and uses its media
// when the printer takes it; false, with the page's problem added, when the
// printer refuses it.
bool page_printed(PrintedPage& page);
// An idle printer whose media is used up reports kOutOfMediaStatus.
void media_used_up(int printer);
} // namespace detail

} // namespace vesk::sim

// --- printers from a list, and the drop-in library -----------------------
// A list names simulated printers as veskctl --simulate does:
// MODEL[:FIRMWARE][@MEDIA], comma-separated. The drop-in library builds its
// printers from the environment with it; its entry (sim/dropin_entry.cpp)
// calls dropin_load at load.

#include <cstdio>

namespace vesk::sim {

// What a blank list stands for.
inline constexpr const char* kDefaultList = "3,8,19,25,17";

struct ListedPrinter {
  int model = 0;
  std::string firmware; // the whole firmware reply
  int media = -1;       // the number of the media reply "MD<n>"; -1: the model's own
};

// Parses a list (blank: kDefaultList). MODEL is 1 to 28; FIRMWARE a version
// such as 01.42, which follows the model's prefix, or, starting with
// anything but a digit, the whole firmware reply; MEDIA one of the media
// numbers the library knows that give the model's kind a printable layout
// (media_numbers). false with the reason, naming the item, in *error.
bool parse_list(const std::string& list, std::vector<ListedPrinter>* printers, std::string* error);
// The media numbers a printer of the model may report, in increasing order;
// empty for a model that prints no pictures.
std::vector<int> media_numbers(int model);

// Adds the printer with an answer to every query its model takes: serial
// number SIM<nnnn> (nnnn its index + 1), media, quantities and counters
// that differ from printer to printer, and on the models that keep them an
// error log of two entries and a raw log. Returns its index.
int add_listed_printer(const ListedPrinter& printer);

// Faults chosen by a text of comma-separated items:
//   fail@N, time-out@N   the N-th device operation (open, write or read,
//                        counted from when they are armed) fails or times
//                        out; with a trailing "+" every later one too.
//                        One of them at most.
//   status=S[@P]         printer P (1-based, in list order; every printer
//                        without @P) answers the status query with S, a
//                        number of up to nine digits.
struct Faults {
  int nth = 0; // 0: no fail or time-out
  FaultKind kind = FaultKind::Fail;
  bool persist = false;
  std::map<int, std::string> status; // printer index (-1: every printer) -> reply
};

// Parses a fault text for `printers` listed printers (blank: no faults);
// false with the reason in *error.
bool parse_faults(const std::string& text, int printers, Faults* faults, std::string* error);
// Arms the faults on the printers added so far.
void arm_faults(const Faults& faults);

// A simulated world kept in a file across runs: for each printer of the
// list, its supplies and the settings it keeps (what the setting frames
// change). Text lines, "printer N model M" starting each printer's lines,
// then "NAME VALUE" lines. use_state_file reads the file into the printers
// added so far (a missing file is a fresh world) and from then on writes
// the world there, whole under a temporary name first and then renamed over
// it, whenever a device is closed and the world has changed since it was
// last written. A file that cannot be read, is damaged or was written for
// another list is never written over: false with the reason, naming the
// line, in *error, and the world is as before. The first write that fails
// is given to `report`. reset() forgets the file.
bool use_state_file(const std::string& path, std::string* error,
                    std::function<void(const std::string&)> report = {});
// The world's lines as they are written, and their reading: false with the
// reason for a damaged text (every size and number bounded) or one of
// another list; the printers change only when all of it is read.
std::string state_text();
bool read_state_text(const std::string& text, std::string* error);

namespace detail {
// Called by the simulator core after every device close, and at reset().
void keep_state();
void reset_state_file();
} // namespace detail

// Called with every page as its start frame closes it, after the page
// directory's file; the sink may take the page's planes. Empty (the
// default, and after reset()) calls nothing. Returns the sink it replaces.
std::function<void(PrintedPage&)> set_page_sink(std::function<void(PrintedPage&)> sink);

// The file at from also under the name to, unless a file has that name:
// then false with errno EEXIST. On Windows the file moves (a rename never
// replaces a file there); elsewhere it is linked, and the caller removes
// from (where the file moved instead, that finds nothing to remove).
bool name_new(const std::string& from, const std::string& to);

// What the drop-in library takes from the operating system beyond the
// simulator.
struct DropinHost {
  uint32_t process_id = 0;
  // A new file open for writing, or null (errno set) when one of that name
  // exists or it cannot be created: the library never replaces a file.
  std::FILE* (*create_new)(const char* path) = nullptr;
  std::FILE* messages = nullptr; // reports go here and to the trace channel
  // The table whose trace channel and last-error value the library uses.
  const Platform* os = nullptr;
};

// The drop-in library's load, on a world just reset: reads
// VESKSTAT_SIMULATE (a list), VESKSTAT_SIMULATE_OUT (the folder of the page
// files), VESKSTAT_SIMULATE_STATE (the state file) and
// VESKSTAT_SIMULATE_FAULT (faults) once, adds the printers, reads their
// state, arms the faults (a status fault is not kept in the state) and
// installs the simulator's table with host.os's trace
// channel and last-error value. A malformed value is reported once and no
// printer is added. Every started page is written to the folder (made when
// missing) as pid<process id>-SIM<nnnn>-page<n>.png, n counting that
// printer's pages from 1 and passing over names already taken; each is
// written whole under the temporary name .<page file name>.tmp before it
// gets its own, so a killed process leaves no part of a page under a page
// file's name. The first page that cannot be written is reported, and the
// print still succeeds. VESKSTAT_SIMULATE_RAW=1 writes the pages as
// write_page_png's raw_planes does.
// The record of operations is kept short and pages keep no planes, so a
// long-running application does not grow.
void dropin_load(const DropinHost& host);

} // namespace vesk::sim
