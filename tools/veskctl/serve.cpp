// veskctl serve: a status page, JSON and metrics for every printer, served
// over HTTP from what one poller thread last read. Requests never reach a
// printer: whatever their number, each printer is read once an interval,
// every reading an export of its own that holds the machine-wide lock only
// for its exchange, as every command does.
#include "serve.h"

#include "command_line.h"
#include "readings.h"

#include "sim.h"
#include "transport/commands.h"
#include "transport/ports.h"
#include "veskstat.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace veskctl {
namespace {

// The address it listens on by default.
constexpr const char* kDefaultListen = "127.0.0.1:9631";

struct ServeOptions {
  std::string listen = kDefaultListen; // ADDR:PORT; port 0: any free port
  double interval = 5;                 // seconds from one reading of the printers to the next
};

using Clock = ServeSteady;

// A discovery every this many rounds: a lost printer comes back, a new one
// shows up.
constexpr int kDiscoveryRounds = 6;
// Discovery leaves the ports blocking: a printer that stops answering would
// hold the poller for good. With a limit it times out, and its port is lost
// until the next discovery. The shortest limit the library takes.
constexpr unsigned kQueryTimeoutSeconds = 10;

std::atomic<bool> stop_requested{false};
std::atomic<int> listening_port{0};
std::mutex stop_mutex;
std::condition_variable stop_signalled;

void on_stop_signal(int) {
  stop_requested.store(true);
}

bool port_lost(int port) {
  const vesk::PortRecord* record = vesk::port_record(port);
  return record && vesk::port_timeout(*record) == vesk::kPortLost;
}

int failures(const Json& report) {
  const Json& failed = field(report, "failed");
  return failed.is_array() ? static_cast<int>(failed.size()) : 0;
}

struct Poller {
  Session* session = nullptr;
  Board* board = nullptr;
  Clock::duration interval{};
  std::vector<KnownPrinter> printers; // the ports in order, then those discovery missed
  RoundFacts facts;
  Clock::time_point round_began;

  std::atomic<bool> stopping{false};

  bool stop_asked() const { return stopping.load(); }
};

// Every reading command on the port, the status first: a printer that
// stopped answering times out there and is lost for the rest.
PortReading read_port(Poller& poller, int port) {
  const Clock::time_point began = serve_now();
  Session& session = *poller.session;
  PortReading r;
  r.port = port;
  // Each reading's JSON as its command's --json prints it, its messages
  // kept.
  auto take = [&](Reading reading) {
    for (std::string& message : reading.errors) r.errors.push_back(std::move(message));
    return reading;
  };
  r.status = take(read_status(session, port)).json;
  r.failed = field(field(r.status, "status"), "word") == Json(hex32(0x80000000u)) ? 1 : 0;
  auto more = [&] { return !(r.lost = port_lost(port)) && !poller.stop_asked(); };
  if (more()) {
    r.info = take(read_info(session, port)).json;
    r.failed += failures(r.info);
  }
  if (more()) {
    r.counters = take(read_counters(session, port, 0)).json;
    r.failed += failures(r.counters);
  }
  if (more()) r.media = take(read_media(session, port)).json;
  if (more() && has_tower(port)) {
    const Reading tower = take(read_tower_status(session, port));
    r.tower = tower.json;
    r.failed += tower.status == kExitOk ? 0 : 1;
  }
  r.lost = port_lost(port);
  r.seconds = std::chrono::duration<double>(serve_now() - began).count();
  return r;
}

std::string text_of(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Numbers the ports afresh (except in round 0: the world's own discovery)
// and matches them to the printers seen before: by path, else by kind and
// number within the kind.
void discover(Poller& poller, bool again) {
  Session& session = *poller.session;
  if (again) {
    session.port_list.assign(256, 0);
    session.ports = GetPrinterPortNum(reinterpret_cast<char*>(session.port_list.data()),
                                      static_cast<int>(session.port_list.size()));
  }
  ++poller.facts.discoveries;
  poller.facts.ports = session.ports;
  std::vector<KnownPrinter>& printers = poller.printers;
  for (KnownPrinter& p : printers) p.port = -1;
  auto unmatched = [&](auto same) -> KnownPrinter* {
    for (KnownPrinter& p : printers)
      if (p.port < 0 && same(p)) return &p;
    return nullptr;
  };
  for (int port = 0; port < session.ports; ++port) {
    char path[260] = {};
    const bool have_path = GetRegisterName(port, path, sizeof path) >= 0;
    const std::string utf8 = have_path ? text_of(json_text(path)) : "";
    const int kind = session.port_list[2 * port], number = session.port_list[2 * port + 1];
    KnownPrinter* p =
        have_path ? unmatched([&](const KnownPrinter& k) { return k.path == utf8; }) : nullptr;
    if (!p)
      p = unmatched([&](const KnownPrinter& k) {
        return k.kind == kind && k.number == number && (!have_path || k.path.empty());
      });
    if (!p) p = &printers.emplace_back();
    p->port = p->last_port = port;
    p->kind = kind;
    p->number = number;
    p->model = model_id(port);
    SetUSBTimeout(port, kQueryTimeoutSeconds);
    if (have_path) p->path = utf8;
    p->reading = PortReading{};
  }
  std::stable_sort(printers.begin(), printers.end(),
                   [](const KnownPrinter& a, const KnownPrinter& b) {
                     return (a.port < 0 ? 1 << 30 : a.port) < (b.port < 0 ? 1 << 30 : b.port);
                   });
}

// One round: a discovery when it is due, every port read, the snapshot
// published. false when a stop cut it short (nothing is published).
bool poll_round(Poller& poller) {
  const Clock::time_point began = poller.round_began = serve_now();
  Session& session = *poller.session;
  if (poller.facts.round % kDiscoveryRounds == 0) discover(poller, poller.facts.round > 0);
  // A time-out counts once, in the round that lost the port: a lost port is
  // not asked again.
  std::vector<bool> lost_before;
  for (int port = 0; port < session.ports; ++port) lost_before.push_back(port_lost(port));
  const Json list = read_list(session).json;
  poller.facts.unlisted = field(list, "unlisted");
  const Json& listed = field(list, "ports");
  for (KnownPrinter& p : poller.printers) {
    if (p.port < 0) continue;
    if (poller.stop_asked()) return false;
    p.reading = read_port(poller, p.port);
    if (listed.is_array() && p.port < static_cast<int>(listed.size()))
      p.reading.list = listed[static_cast<size_t>(p.port)];
    if (p.reading.lost && !lost_before[static_cast<size_t>(p.port)]) ++p.reading.failed;
    p.query_errors += p.reading.failed;
    if (p.reading.lost) continue;
    p.last_answer = serve_unix_now();
    const Json& info = field(p.reading.info, "info");
    if (field(info, "serial_number").is_string()) p.serial = text_of(field(info, "serial_number"));
    if (field(info, "firmware_version").is_string())
      p.firmware = text_of(field(info, "firmware_version"));
  }
  RoundFacts& facts = poller.facts;
  ++facts.round;
  facts.polled_at = serve_unix_now();
  facts.seconds = std::chrono::duration<double>(serve_now() - began).count();

  auto snapshot = std::make_shared<Snapshot>();
  snapshot->round = facts.round;
  snapshot->printers = printers_json(facts, poller.printers).dump(-1, ' ', true);
  snapshot->ports.resize(static_cast<size_t>(std::max(session.ports, 0)));
  for (const KnownPrinter& p : poller.printers)
    if (p.port >= 0 && p.port < session.ports)
      snapshot->ports[static_cast<size_t>(p.port)] = printer_json(p).dump(-1, ' ', true);
  snapshot->metrics = metrics_text(facts, poller.printers);
  publish(*poller.board, std::move(snapshot));

  // The simulator records every operation and frame; a server runs for days.
  if (session.simulated) {
    vesk::sim::clear_ops();
    for (int i = 0; i < vesk::sim::printer_count(); ++i) vesk::sim::printer(i).received.clear();
  }
  return true;
}

// Rounds at the interval, start to start (later when a round takes longer):
// never two rounds closer than the interval.
void poll_loop(Poller* poller) {
  while (!serve_wait_until(poller->round_began + poller->interval,
                           [poller] { return poller->stop_asked(); }))
    if (!poll_round(*poller)) return;
}

// ADDR:PORT, the address a dotted IPv4 one, a name, or an IPv6 one in [].
bool parse_listen(const std::string& text, std::string* host, int* port, std::string* error) {
  const size_t colon = text.rfind(':');
  std::string digits = colon == std::string::npos ? "" : text.substr(colon + 1);
  bool ok = colon != std::string::npos && colon > 0 && !digits.empty() && digits.size() <= 5 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (ok) {
    *port = std::atoi(digits.c_str());
    *host = text.substr(0, colon);
    if (host->size() > 2 && host->front() == '[' && host->back() == ']')
      *host = host->substr(1, host->size() - 2);
    ok = *port <= 65535 && host->find_first_of("[]") == std::string::npos;
  }
  if (!ok) *error = "--listen: \"" + text + "\" is not ADDR:PORT (such as 127.0.0.1:9631)";
  return ok;
}

bool loopback(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

} // namespace

int serving_port() {
  return listening_port.load();
}

void stop_serving() {
  {
    std::lock_guard<std::mutex> hold(stop_mutex);
    stop_requested.store(true);
  }
  stop_signalled.notify_all();
}

namespace {

// Runs until SIGINT or SIGTERM (or stop_serving).
int run_serve(Session& session, const ServeOptions& options) {
  std::string host, error;
  int port = 0;
  if (!parse_listen(options.listen, &host, &port, &error)) {
    fail(session, error);
    return kExitUsage;
  }

  Board board;
  Poller poller;
  poller.session = &session;
  poller.board = &board;
  poller.interval =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.interval));
  poller.facts.interval = options.interval;
  poller.facts.discovery_interval = options.interval * kDiscoveryRounds;
  stop_requested.store(false);
  auto previous_int = std::signal(SIGINT, on_stop_signal);
  auto previous_term = std::signal(SIGTERM, on_stop_signal);

  // The first round before listening: no request ever sees an empty board.
  poll_round(poller);
  const auto longest_wait = std::chrono::milliseconds(
      std::clamp<long long>(static_cast<long long>(options.interval * 2000), 1000, 25000));
  int bound = 0;
  HttpServer* server =
      start_http(board, host, port, longest_wait, HttpLimits{}, session.err, &bound, &error);
  int status = kExitOk;
  if (!server) {
    status = fail(session, error);
  } else {
    const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                              ":" + std::to_string(bound);
    std::string text = "veskctl: serving " + std::to_string(session.ports) +
                       (session.ports == 1 ? " printer" : " printers") + " on http://" + where +
                       "/ (the page, /api/printers, /metrics), read every " +
                       seconds_text(options.interval) + " s; Ctrl-C stops\n";
    if (!loopback(host))
      text += "veskctl: note: listening beyond this machine: anyone who reaches " + where +
              " can read every printer's state (nothing can change a printer)\n";
    put(session.out, text);
    std::fflush(session.out);
    listening_port.store(bound);

    std::thread polling(poll_loop, &poller);
    {
      std::unique_lock<std::mutex> hold(stop_mutex);
      // A signal cannot notify: look at the flag ten times a second.
      while (!stop_requested.load()) stop_signalled.wait_for(hold, std::chrono::milliseconds(100));
    }
    listening_port.store(0);
    close_board(board);
    stop_http(server);
    poller.stopping.store(true);
    wake_serve_waits();
    polling.join();
    put(session.out, "veskctl: stopped\n");
    std::fflush(session.out);
  }
  std::signal(SIGINT, previous_int);
  std::signal(SIGTERM, previous_term);
  return status;
}

} // namespace

void add_serve(CLI::App& app, Action* action) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve the printers' state over HTTP until Ctrl-C: a status page at /, JSON at "
               "/api/printers and /api/printers/N, Prometheus metrics at /metrics. The printers "
               "are read once every interval whatever the requests; nothing served changes a "
               "printer.");
  serve
      ->add_option("--listen", options->listen,
                   std::string("The address and port to listen on (default ") + kDefaultListen +
                       ", this machine only; 0.0.0.0:PORT: every network; port 0: any free "
                       "port)")
      ->type_name("ADDR:PORT");
  serve
      ->add_option("--interval", options->interval,
                   "Seconds from one reading of the printers to the next, 0.1 to 3600 "
                   "(default 5); discovery runs every 6 intervals")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.1, 3600.0));
  runs(serve, action, options, run_serve);
}

} // namespace veskctl
