// veskctl serve: one poller thread reads the printers at the interval and
// publishes what it saw as a snapshot; the HTTP side only ever serves the
// last snapshot, so no request reaches a printer.
#pragma once

#include "http_head.h"
#include "json.h"
#include "media_low.h"
#include "tool.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace veskctl {

// --- for tests ----------------------------------------------------------------

// The TCP port a running serve listens on; 0 while none does.
int serving_port();
// Ends a running serve as SIGINT does.
void stop_serving();

// serve's clock made manual, standing at `unix_seconds` until advanced: the
// next round comes only when an advance reaches it, a page's longest wait
// ends only so. Set before a serve starts, and made real again after it.
void use_manual_serve_clock(double unix_seconds);
void use_real_serve_clock();
void advance_serve_clock(std::chrono::nanoseconds by);
// The waits on the clock begun since it was set, and those going on now.
struct ServeClockWaits {
  uint64_t begun = 0;
  int waiting = 0;
};
ServeClockWaits serve_clock_waits();
// Until a wait after the `begun`th one goes on (the poller has published its
// round and waits for the next), at most `limit` of real time; false then.
bool await_serve_clock_wait(uint64_t begun, std::chrono::milliseconds limit);

// --- the clock serve goes by (serve_clock.cpp) -------------------------------

// Rounds, the interval and a page's longest wait go by its steady time; a
// reading's times (polled_at, last_answer) by its Unix time. The HTTP
// side's time-outs for clients do not: they defend against real clients.
using ServeSteady = std::chrono::steady_clock;
ServeSteady::time_point serve_now();
double serve_unix_now();
// When `t` on the serve clock comes in real time: never on a manual clock,
// where only an advance brings it.
ServeSteady::time_point serve_real_deadline(ServeSteady::time_point t);
// Until the clock reaches `until`, or `done` holds when looked at (at the
// start and after every wake); whether `done` held.
bool serve_wait_until(ServeSteady::time_point until, const std::function<bool()>& done);
// Has every wait look at its `done` again.
void wake_serve_waits();
// Called at every advance, with the clock's lock held (it must not use the
// clock); the id forgets it.
int on_serve_clock_advance(std::function<void()> hook);
void forget_serve_clock_hook(int id);

// --- what the poller reads (serve_snapshot.cpp) ------------------------------

// One port in one round: each reading's JSON as its command prints it with
// --json, null where it was not run or found nothing.
struct PortReading {
  int port = -1;
  Json list, status, info, counters, media, tower;
  std::vector<std::string> errors; // the commands' messages, without "veskctl: "
  int failed = 0;                  // readings that failed in this round
  bool lost = false;               // the port timed out: lost until the next discovery
  double seconds = 0;              // how long the port's readings took
};

// A printer seen at a discovery, matched again at later ones so that a lost
// or unplugged printer keeps its card and its labels. Matched by its device path, or by its kind
// and number within the kind where discovery could not tell the path (a printer lost there).
struct KnownPrinter {
  int port = -1; // at the last discovery; -1: not found by it
  int last_port = -1;
  int kind = 0, number = 0;
  int model = 0;
  std::string serial, firmware, path; // as last read (UTF-8)
  int64_t query_errors = 0;           // readings that failed, summed over every round
  double last_answer = 0;             // Unix time of the last round it answered; 0: never
  PortReading reading;                // the last round's
};

// Where the status word puts the printer, and what the staff should do.
struct Attention {
  int level = 0;        // 0 fine, 1 needs a look soon, 2 needs attention now
  std::string headline; // "Idle", "Busy", "Device error 5017", "Lost", ...
  std::vector<std::string> reasons;
};

Attention attention_of(const KnownPrinter& printer);
// The object's member, or null when it is no object or has none.
const Json& field(const Json& object, const char* key);
// The group of a status word for people: the tool's name where the library
// gives one, else the group bit with the printer's status numbers that fall
// in it ("0x00020000 (status 1000 to 1600, 6000)"); "" for a word without one.
std::string group_label(uint32_t word);
// The printer's status number(s) behind a word: "1500", "2 or 900"; "" when
// no number gives it.
std::string status_numbers(uint32_t word);

struct RoundFacts {
  uint64_t round = 0;
  uint64_t discoveries = 0;
  double interval = 0, discovery_interval = 0; // seconds
  double polled_at = 0;                        // Unix time the round ended
  double seconds = 0;                          // how long the round took
  int ports = 0;                               // found by the last discovery
  Json unlisted;                               // list --json's "unlisted", or null
};

// One printer as /api/printers/N shows it.
Json printer_json(const KnownPrinter& printer);
// Every printer: the ports in order, then those the last discovery missed.
Json printers_json(const RoundFacts& facts, const std::vector<KnownPrinter>& printers);
// The Prometheus text exposition of the same.
std::string metrics_text(const RoundFacts& facts, const std::vector<KnownPrinter>& printers);
// A label value as the exposition format writes it between quotes: bytes
// outside printable ASCII as \xNN text, then \ and " escaped.
std::string metric_label(const std::string& value);

// --- the board: the last snapshot, shared with the request threads -----------

struct Snapshot {
  uint64_t round = 0;
  std::string printers;           // /api/printers
  std::vector<std::string> ports; // /api/printers/N, by port
  std::string metrics;            // /metrics
};

struct Board {
  std::mutex mutex;
  std::shared_ptr<const Snapshot> snapshot;
  bool closing = false;
  std::function<void()> on_change; // called with the mutex held when either changes
};

void publish(Board& board, std::shared_ptr<const Snapshot> snapshot);
// The last snapshot.
std::shared_ptr<const Snapshot> latest(Board& board);
// Whether a page showing round `after` (-1: none) waits for the next reading.
bool waits_for_next(Board& board, int64_t after);
// No page waits from now on.
void close_board(Board& board);

// --- the page (serve_page.cpp) -------------------------------------------------

extern const char kServePage[];

// --- HTTP (serve_http.cpp; the build without an HTTP library has none) -------

struct HttpServer;
// Listens on host:port (0: a free port, *bound tells which) and serves the
// board on threads of its own; null with a message when it cannot. A page
// waiting for the next reading waits at most `longest_wait` of serve's
// clock. The first refusal of each kind is logged to `log` (may be null).
HttpServer* start_http(Board& board, const std::string& host, int port,
                       std::chrono::milliseconds longest_wait, const HttpLimits& limits,
                       std::FILE* log, int* bound, std::string* error);
// Stops listening, ends the requests in progress and frees the server. It
// waits for no client.
void stop_http(HttpServer* server);

} // namespace veskctl
