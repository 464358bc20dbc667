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
