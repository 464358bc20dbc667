// veskctl serve on simulated printers, as its clients see it: over HTTP on
// a loopback port, its JSON against the tool's own --json output, its
// metrics through promtool, its page in headless Chromium. The printers'
// status queries go through a handler the test steers, which also counts
// them. serve's clock is a manual one the tests advance, so a round comes
// exactly when a test lets it (the page in Chromium keeps the real one).
#ifdef VESK_HAVE_VESKCTL

#include "serve.h"
#include "sim.h"
#include "tool.h"
#include "veskctl.h"
#include "veskctl_runner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sim = vesk::sim;
using vesk::test::Outcome;
using vesk::test::veskctl;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Test artefacts (page screenshots, metrics, browser logs) stay in the
// build folder: the tests run in <build>/tests.
fs::path artefacts() {
  fs::path dir = fs::current_path() / "serve-artefacts";
  fs::create_directories(dir);
  return dir;
}

// --- the printers' status queries, steered by the test --------------------

enum Mode { kNormal, kDeviceError, kSilent };
constexpr int kMostPrinters = 8;

struct StatusQueries {
  std::atomic<int> mode[kMostPrinters] = {};
  std::atomic<int> count[kMostPrinters] = {};
};
StatusQueries queries;

void steer_status_queries() {
  for (int i = 0; i < sim::printer_count() && i < kMostPrinters; ++i) {
    queries.mode[i] = kNormal;
    queries.count[i] = 0;
    sim::Printer& p = sim::printer(i);
    const sim::Answer own = p.replies["PSTATUS"];
    p.handlers["PSTATUS"] = [i, own](const sim::Frame&) {
      ++queries.count[i];
      switch (queries.mode[i].load()) {
      case kDeviceError:
        return sim::reply("5017");
      case kSilent:
        return sim::Answer{}; // no answer: the read times out
      default:
        return own;
      }
    };
  }
}

// --- the server -------------------------------------------------------------

// Where the manual clock starts, in Unix time.
constexpr double kStart = 1.7e9;
// Only against a hang: a failure with a message, never a timing check.
constexpr auto kHangGuard = std::chrono::seconds(120);
// The longest interval serve takes: a round that came by real time would
// not come within the hang guard.
constexpr auto kHour = std::chrono::hours(1);

// `veskctl serve` on a thread of its own, on a free loopback port, reading
// the simulated printers (`list`, the default ones when empty).
struct Server {
  std::thread thread;
  std::atomic<bool> ended{false};
  Outcome outcome{};
  int port = 0;
  bool stopped = false;
  std::chrono::milliseconds interval;
  bool real_clock;

  Server(std::chrono::milliseconds every, const std::string& list, std::function<void()> also = {},
         bool real = false)
      : interval(every), real_clock(real) {
    if (!real_clock) veskctl::use_manual_serve_clock(kStart);
    veskctl_set_simulation_hook([also] {
      steer_status_queries();
      if (also) also();
    });
    const std::vector<std::string> args = {list.empty() ? "--simulate" : "--simulate=" + list,
                                           "serve",
                                           "--listen",
                                           "127.0.0.1:0",
                                           "--interval",
                                           std::to_string(every.count() / 1000.0)};
    thread = std::thread([this, args] {
      outcome = veskctl(args);
      ended = true;
    });
    const Clock::time_point until = Clock::now() + kHangGuard;
    while (!(port = veskctl::serving_port()) && !ended && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Round 1 is read before it listens; then the poller waits for round 2.
    if (port && !real_clock && !veskctl::await_serve_clock_wait(0, kHangGuard))
      ADD_FAILURE() << "the poller never began to wait";
  }
  ~Server() { stop(); }

  void stop() {
    if (stopped) return;
    stopped = true;
    veskctl::stop_serving();
    thread.join();
    veskctl_set_simulation_hook({});
    veskctl::use_real_serve_clock();
  }

  // Advances the clock by `by`, which brings the next round, and returns
  // once the poller has published it and waits again.
  void advance_to_round(std::chrono::nanoseconds by) const {
    const uint64_t begun = veskctl::serve_clock_waits().begun;
    veskctl::advance_serve_clock(by);
    if (!veskctl::await_serve_clock_wait(begun, kHangGuard))
      ADD_FAILURE() << "no round after the clock moved on";
  }
  // `n` more rounds, one interval each.
  void rounds(int n) const {
    for (int i = 0; i < n; ++i) advance_to_round(interval);
  }

  httplib::Result get(const std::string& path) const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120);
    return client.Get(path.c_str());
  }
  Json json(const std::string& path) const {
    httplib::Result r = get(path);
    if (!r || r->status != 200) {
      ADD_FAILURE() << path << ": " << (r ? std::to_string(r->status) : "no answer");
      return Json();
    }
    return Json::parse(r->body);
  }
};

const Json* by_serial(const Json& all, const std::string& serial) {
  for (const Json& p : all["printers"])
    if (p["serial"] == serial) return &p;
  return nullptr;
}

// The value of the one sample of `name` whose labels contain `labels`.
double sample(const std::string& metrics, const std::string& name, const std::string& labels) {
  std::istringstream in(metrics);
  for (std::string line; std::getline(in, line);)
    if ((line.rfind(name + "{", 0) == 0 && line.find(labels) != std::string::npos) ||
        (labels.empty() && line.rfind(name + " ", 0) == 0))
      return std::stod(line.substr(line.rfind(' ') + 1));
  ADD_FAILURE() << "no sample " << name << " with " << labels;
  return -1;
}

// Runs a shell command line; its exit status (127: not found).
int shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string& name) {
  return shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

// Until `n` pages wait for the next reading.
void until_waiting(const Server& server, int n) {
  const Clock::time_point until = Clock::now() + kHangGuard;
  while (sample(server.get("/metrics")->body, "veskstat_http_waiting_requests", "") != n)
    if (Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      ADD_FAILURE() << "never " << n << " pages waiting";
      return;
    }
}

// --- tests --------------------------------------------------------------------

TEST(Serve, ApiShowsWhatTheToolsJsonShows) {
  // The tool's own output first, each command from a world of its own set
  // up alike; the server's world is made the same way afterwards.
  auto tool = [](std::vector<std::string> args) {
    args.insert(args.begin(), "--simulate");
    args.push_back("--json");
    Outcome o = veskctl(args);
    return Json::parse(o.out);
  };
  const Json list = tool({"list"});
  ASSERT_EQ(list["ports"].size(), 5u);
  std::vector<std::map<std::string, Json>> expected;
  for (const Json& entry : list["ports"]) {
    const std::string port = std::to_string(entry["port"].get<int>());
    std::map<std::string, Json> e;
    for (const char* command : {"status", "info", "counters", "media"})
      e[command] = tool({command, "--port", port});
    const int model = entry["model"];
    e["tower"] = model >= 7 && model <= 10 ? tool({"tower", "status", "--port", port}) : Json();
    expected.push_back(e);
  }

  Server server(kHour, "");
  ASSERT_NE(server.port, 0) << server.outcome.err;
  const Json all = server.json("/api/printers");
  EXPECT_EQ(all["round"], 1);
  EXPECT_EQ(all["polled_at"], kStart);
  EXPECT_EQ(all["unlisted"], list["unlisted"]);
  ASSERT_EQ(all["printers"].size(), list["ports"].size());
  for (const Json& p : all["printers"]) {
    const int port = p["port"];
    SCOPED_TRACE("port " + std::to_string(port));
    EXPECT_EQ(p["list"], list["ports"][port]);
    for (const auto& [command, json] : expected[port]) EXPECT_EQ(p[command], json) << command;
    EXPECT_EQ(p["serial"], expected[port]["info"]["info"]["serial_number"]);
    EXPECT_EQ(p["attention"]["level"], "ok");
    EXPECT_EQ(p["last_answer"], kStart);
    const Json one = server.json("/api/printers/" + std::to_string(port));
    for (const char* key : {"list", "status", "info", "counters", "media", "tower", "serial"})
      EXPECT_EQ(one[key], p[key]) << key;
  }
  EXPECT_TRUE(expected[0]["tower"].is_object() || expected[1]["tower"].is_object());

  httplib::Result missing = server.get("/api/printers/5");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  httplib::Result page = server.get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // One page, nothing fetched from elsewhere.
  for (const char* outside : {"http:", "https:", "<link", "src=", "@import", "url("})
    EXPECT_EQ(page->body.find(outside), std::string::npos) << outside;
  // Read-only: nothing but GET.
  httplib::Client client("127.0.0.1", server.port);
  for (const char* path : {"/", "/api/printers", "/api/printers/0", "/metrics"}) {
    httplib::Result posted = client.Post(path, "{}", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_GE(posted->status, 400) << path;
  }
  server.stop();
  EXPECT_EQ(server.outcome.status, 0) << server.outcome.err;
  // Every transfer of the run was made under the machine-wide lock.
  EXPECT_EQ(sim::violations(), std::vector<std::string>());
  EXPECT_FALSE(sim::lock_held());
}

TEST(Serve, ErrorStatusAndTimeOutShowAtTheNextRound) {
  Server server(kHour, "3,19,25");
  ASSERT_NE(server.port, 0) << server.outcome.err;
  // SIM0001 (model 3) goes to a device error, SIM0002 (model 19) stops
  // answering (the simulator times the read out at once). The next round
  // shows both.
  queries.mode[0] = kDeviceError;
  queries.mode[1] = kSilent;
  server.rounds(1);
  const Json seen = server.json("/api/printers");
  EXPECT_EQ(seen["round"], 2);
  EXPECT_EQ(seen["polled_at"], kStart + 3600);
  const Json& error = *by_serial(seen, "SIM0001");
  EXPECT_EQ(error["attention"]["headline"], "Device error 5017");
  EXPECT_EQ(error["attention"]["level"], "error");
  EXPECT_EQ(error["status_group"], "device error");
  EXPECT_EQ(error["status"]["status"]["word"], "0x00200011");
  EXPECT_EQ(error["last_answer"], kStart + 3600);
  const Json& lost = *by_serial(seen, "SIM0002");
  EXPECT_EQ(lost["lost"], true);
  EXPECT_EQ(lost["attention"]["level"], "error");
  EXPECT_EQ(lost["status"]["status"]["word"], "0x80000001");
  EXPECT_EQ(lost["model"], 19);
  EXPECT_EQ(lost["last_answer"], kStart); // round 1 was its last
  EXPECT_TRUE(lost["info"].is_null());    // nothing more is asked of a lost port
  // The messages the status command would print, without its "veskctl: ".
  EXPECT_EQ(lost["errors"], Json::array({"port " + lost["port"].dump() + ": status query failed"}));
  EXPECT_EQ(error["errors"], Json::array());

  const std::string metrics = server.get("/metrics")->body;
  EXPECT_EQ(sample(metrics, "veskstat_printer_up", "serial=\"SIM0002\""), 0);
  EXPECT_EQ(sample(metrics, "veskstat_printer_up", "serial=\"SIM0001\""), 1);
  EXPECT_EQ(
      sample(metrics, "veskstat_printer_status_group", "serial=\"SIM0001\",group=\"0x00200000\""),
      1);
  EXPECT_EQ(sample(metrics, "veskstat_printer_status_group", "serial=\"SIM0002\",group=\"lost\""),
            1);

  // Discovery comes every 6 rounds (round 7, 13, ...). Still silent at one:
  // found again, lost again at its first query (a time-out counted again),
  // one card all along.
  server.rounds(5);
  const Json again = server.json("/api/printers");
  EXPECT_EQ(again["round"], 7);
  EXPECT_EQ(again["discoveries"], 2);
  EXPECT_EQ(again["printers"].size(), 3u);
  EXPECT_EQ((*by_serial(again, "SIM0002"))["lost"], true);
  EXPECT_EQ(sample(server.get("/metrics")->body, "veskstat_printer_query_errors_total",
                   "serial=\"SIM0002\""),
            2);
  // Answering again: lost until the next discovery, back at it.
  queries.mode[1] = kNormal;
  server.rounds(5);
  const Json before = server.json("/api/printers");
  EXPECT_EQ(before["discoveries"], 2);
  EXPECT_EQ((*by_serial(before, "SIM0002"))["lost"], true);
  server.rounds(1);
  const Json back = server.json("/api/printers");
  EXPECT_EQ(back["round"], 13);
  EXPECT_EQ(back["discoveries"], 3);
  EXPECT_EQ((*by_serial(back, "SIM0002"))["lost"], false);
  EXPECT_EQ((*by_serial(back, "SIM0002"))["attention"]["headline"], "Idle");
  EXPECT_EQ((*by_serial(back, "SIM0002"))["last_answer"], kStart + 12 * 3600);
  EXPECT_EQ(back["printers"].size(), 3u);
}

TEST(Serve, MetricsPassPromtoolWithEveryLabelEscaped) {
  // A serial number with a quote, a backslash and a line break.
  Server server(kHour, "3,19,25",
                [] { sim::printer(0).replies["PINFO  SERIAL_NUMBER"] = sim::reply("A\"B\\C\nD"); });
  ASSERT_NE(server.port, 0) << server.outcome.err;
  queries.mode[1] = kDeviceError;
  queries.mode[2] = kSilent;
  server.rounds(1);
  const Json all = server.json("/api/printers");
  ASSERT_EQ((*by_serial(all, "SIM0003"))["lost"], true);
  httplib::Result r = server.get("/metrics");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string& metrics = r->body;
  const fs::path file = artefacts() / "metrics.txt";
  std::ofstream(file, std::ios::binary) << metrics;

  ASSERT_TRUE(have_program("promtool"))
      << "promtool is missing: scripts/setup.sh installs it (Debian's prometheus)";
  const fs::path report = artefacts() / "promtool.txt";
  EXPECT_EQ(
      shell("promtool check metrics < '" + file.string() + "' > '" + report.string() + "' 2>&1"), 0)
      << file_text(report);

  // Printable ASCII in the label, then the format's own escapes.
  const std::string hostile = R"(serial="A\"B\\\\C\\x0AD")";
  EXPECT_EQ(sample(metrics, "veskstat_printer_up", hostile), 1);
  EXPECT_EQ(sample(metrics, "veskstat_printer_up", "serial=\"SIM0003\""), 0);
  for (const Json& p : all["printers"]) {
    if (p["lost"] == true) continue;
    const std::string labels = "port=\"" + std::to_string(p["port"].get<int>()) + "\"";
    EXPECT_EQ(sample(metrics, "veskstat_printer_media_remaining", labels),
              p["info"]["info"]["media_quantity"].get<double>());
    EXPECT_EQ(sample(metrics, "veskstat_printer_prints_total",
                     labels + ",model=\"" + std::to_string(p["model"].get<int>())),
              p["counters"]["counters"]["life"].get<double>());
  }
  EXPECT_EQ(sample(metrics, "veskstat_printer_attention", "serial=\"SIM0002\""), 2);
  // The time-out that lost SIM0003 counts; a status is no query error.
  EXPECT_EQ(sample(metrics, "veskstat_printer_query_errors_total", "serial=\"SIM0003\""), 1);
  EXPECT_EQ(sample(metrics, "veskstat_printer_query_errors_total", "serial=\"SIM0002\""), 0);
  EXPECT_GE(sample(metrics, "veskstat_http_requests_total", "route=\"/api/printers\""), 1);
}

TEST(Serve, ManyRequestsDoNotRaiseThePollRate) {
  constexpr int kClients = 200;
  constexpr int kRounds = 7; // the 6th brings a discovery
  Server server(kHour, "3,19");
  ASSERT_NE(server.port, 0) << server.outcome.err;

  std::atomic<int> answered{0}, refused{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      static constexpr const char* kPaths[] = {"/api/printers", "/metrics", "/api/printers/1", "/"};
      // Half of them keep their connection, as browsers and Prometheus do.
      httplib::Client client("127.0.0.1", server.port);
      client.set_keep_alive(i % 2 == 0);
      client.set_read_timeout(120);
      for (int n = 0; !done; ++n) {
        httplib::Result r = client.Get(kPaths[(i + n) % 4]);
        ++(r && r->status == 200 ? answered : refused);
      }
    });
  // Each round comes after a client's share of requests, whatever their
  // pace; the status queries are counted between the rounds and in each.
  std::vector<int> between, in_round;
  for (int round = 0; round < kRounds; ++round) {
    const int before = queries.count[0], asked = answered + refused;
    const Clock::time_point until = Clock::now() + kHangGuard;
    while (answered + refused < asked + kClients && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int ready = queries.count[0];
    server.rounds(1);
    between.push_back(ready - before);
    in_round.push_back(queries.count[0] - ready);
  }
  done = true;
  for (std::thread& t : clients) t.join();

  // Requests never reach the printer: two status queries a round (list,
  // status), one more with a discovery, none in between.
  std::vector<int> expected(kRounds, 2);
  expected[5] = 3;
  EXPECT_EQ(in_round, expected);
  EXPECT_EQ(between, std::vector<int>(kRounds, 0));
  EXPECT_EQ(server.json("/api/printers")["round"], 1 + kRounds);
  EXPECT_EQ(refused, 0);
  EXPECT_GE(answered, kRounds * kClients);
  std::printf("%d requests answered in %d rounds\n", answered.load(), kRounds);
}

TEST(Serve, ListenAddressesAndIntervalsTheCommandRefuses) {
  struct Case {
    std::vector<std::string> options;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--listen", "127.0.0.1"}, 2, "is not ADDR:PORT"},
      {{"--listen", ":9631"}, 2, "is not ADDR:PORT"},
      {{"--listen", "127.0.0.1:65536"}, 2, "is not ADDR:PORT"},
      {{"--listen", "127.0.0.1:port"}, 2, "is not ADDR:PORT"},
      {{"--listen", "[::1:80"}, 2, "is not ADDR:PORT"},
      {{"--interval", "0.05"}, 2, "--interval"},
      {{"--listen", "192.0.2.1:0"}, 1, "cannot listen on 192.0.2.1:0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--simulate=3", "serve"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = veskctl(args);
    EXPECT_EQ(o.status, c.status) << c.options.back();
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // A port in use.
  Server first(std::chrono::seconds(1), "3");
  ASSERT_NE(first.port, 0);
  const Outcome second =
      veskctl({"--simulate=3", "serve", "--listen", "127.0.0.1:" + std::to_string(first.port)});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("cannot listen"), std::string::npos) << second.err;
}

// --- the page in a browser ------------------------------------------------------

// Headless Chromium on the page; false with its log when it failed.
bool chromium(const std::string& url, const std::string& action, int budget_ms, const fs::path& out,
              std::string* log) {
  const fs::path profile =
      fs::temp_directory_path() / ("veskstat-chromium-" + std::to_string(getpid()) + "-" + action);
  fs::remove_all(profile);
  const fs::path log_file = artefacts() / ("chromium-" + action + ".log");
  std::string command = "timeout 120 chromium --headless --disable-gpu --disable-quic "
                        "--no-first-run --disable-background-networking "
                        "--disable-component-update --disable-sync --hide-scrollbars "
                        "--window-size=1200,860 --user-data-dir='" +
                        profile.string() + "' --virtual-time-budget=" + std::to_string(budget_ms);
  if (geteuid() == 0) command += " --no-sandbox"; // Chromium's sandbox refuses root
  command += action == "screenshot" ? " --screenshot='" + out.string() + "' '" + url + "'"
                                    : " --dump-dom '" + url + "' > '" + out.string() + "'";
  command += " 2> '" + log_file.string() + "'";
  const int status = shell(command);
  fs::remove_all(profile);
  *log = file_text(log_file);
  return status == 0;
}

// The text a reader sees: no style or script, tags as spaces, white space
// run together.
std::string visible_text(const std::string& html) {
  std::string text;
  for (size_t at = 0; at < html.size();) {
    if (html.compare(at, 6, "<style") == 0 || html.compare(at, 7, "<script") == 0) {
      const char* end = html[at + 1] == 's' && html[at + 2] == 't' ? "</style>" : "</script>";
      at = html.find(end, at);
      at = at == std::string::npos ? html.size() : at + std::strlen(end);
    } else if (html[at] == '<') {
      at = html.find('>', at);
      at = at == std::string::npos ? html.size() : at + 1;
      text += ' ';
    } else {
      const char c = html[at++];
      if (!std::isspace(static_cast<unsigned char>(c)))
        text += c;
      else if (!text.empty() && text.back() != ' ')
        text += ' ';
    }
  }
  // Tags between words leave runs of spaces.
  std::string single;
  for (char c : text)
    if (c != ' ' || (!single.empty() && single.back() != ' ')) single += c;
  return single;
}

// The level of every card, in the page's order.
std::vector<std::string> card_levels(const std::string& html) {
  std::vector<std::string> levels;
  const std::string mark = "<article class=\"card ";
  for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at)) {
    at += mark.size();
    levels.push_back(html.substr(at, html.find_first_of(" \"", at) - at));
  }
  return levels;
}

TEST(Serve, PageShowsTheCardsAndFollowsAChangeWithoutReload) {
  ASSERT_TRUE(have_program("chromium"))
      << "chromium is missing: scripts/setup.sh installs it (Debian's chromium)";
  // SIM0003 has little media left from the start.
  // The real clock: the page asks for each next reading, and virtual time
  // stands still while it waits, so the rounds must come by themselves.
  Server server(
      std::chrono::milliseconds(250), "3,8,19,25,17",
      [] { sim::printer(2).replies["PINFO  MQTY"] = sim::reply("MQTY12"); }, true);
  ASSERT_NE(server.port, 0) << server.outcome.err;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  auto page_requests = [&] {
    return sample(server.get("/metrics")->body, "veskstat_http_requests_total",
                  "route=\"/api/printers\"");
  };
  const double asked_before = page_requests();

  // The page loads and shows its first reading; then SIM0002 goes to a
  // device error and SIM0004 stops answering. The page asks for each next
  // reading (virtual time stands still while it waits).
  std::string log;
  bool dumped = false;
  const fs::path dom = artefacts() / "page.html";
  std::thread browser([&] { dumped = chromium(url, "dump-dom", 5000, dom, &log); });
  const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
  while (page_requests() <= asked_before && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  queries.mode[1] = kDeviceError;
  queries.mode[3] = kSilent;
  browser.join();
  ASSERT_TRUE(dumped) << log;

  const std::string html = file_text(dom);
  const std::string text = visible_text(html);
  for (const char* shown :
       {"5 printers", "2 need attention", "1 to check", "Device error 5017", "Lost", "Idle",
        "Model 19", "Model 8", "KC30001.30", "Serial SIM0001", "Serial SIM0005", "Media left",
        "media low: 12 prints left", "Duplex unit", "Tower status", "group device error",
        "group 0x00010000", "Needs attention now"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  // The change came in while the page was open: its log has it.
  EXPECT_NE(text.find("(SIM0002): Idle \u2192 Device error 5017"), std::string::npos) << text;
  EXPECT_NE(text.find("(SIM0004): Idle \u2192 Lost"), std::string::npos) << text;
  // The printers that need attention come first and are marked.
  EXPECT_EQ(card_levels(html), (std::vector<std::string>{"error", "error", "warning", "ok", "ok"}));

  // A picture of the page as it is now, kept with the build.
  const fs::path png = artefacts() / "serve.png";
  fs::remove(png);
  ASSERT_TRUE(chromium(url, "screenshot", 1500, png, &log)) << log;
  const std::string bytes = file_text(png);
  ASSERT_GT(bytes.size(), 10000u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  std::printf("screenshot: %s\n", png.string().c_str());
}

// --- hostile clients, against the HTTP side alone ------------------------------

using namespace std::chrono_literals;

veskctl::HttpLimits short_limits() {
  veskctl::HttpLimits limits;
  limits.idle_timeout = 3s;
  limits.head_timeout = 1500ms;
  limits.threads = 2;
  return limits;
}

// The HTTP side over a board whose reading the test publishes.
struct Http {
  veskctl::Board board;
  veskctl::HttpServer* server = nullptr;
  std::FILE* log = std::tmpfile();
  int port = 0;

  explicit Http(const veskctl::HttpLimits& limits = short_limits(),
                std::chrono::milliseconds longest_wait = 60s) {
    publish(1);
    std::string error;
    server = veskctl::start_http(board, "127.0.0.1", 0, longest_wait, limits, log, &port, &error);
    EXPECT_NE(server, nullptr) << error;
  }
  ~Http() {
    veskctl::close_board(board);
    if (server) veskctl::stop_http(server);
    std::fclose(log);
  }
  void publish(uint64_t round) {
    auto snapshot = std::make_shared<veskctl::Snapshot>();
    snapshot->round = round;
    snapshot->printers = "{\"round\":" + std::to_string(round) + "}";
    snapshot->ports = {"{\"port\":0}"};
    snapshot->metrics = "veskstat_printers 1\n";
    veskctl::publish(board, snapshot);
  }
  std::string logged() {
    std::fflush(log);
    std::rewind(log);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, log)) > 0;) text.append(chunk, n);
    std::fseek(log, 0, SEEK_END);
    return text;
  }
  std::string metrics() const {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    httplib::Result r = client.Get("/metrics");
    EXPECT_TRUE(r && r->status == 200) << (r ? std::to_string(r->status) : "no answer");
    return r ? r->body : "";
  }
};

// A client that says exactly what the test wants, from a loopback address of
// its choosing.
struct Raw {
  int fd = -1;
  explicit Raw(int port, const char* from = "127.0.0.1") {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{}, server{};
    self.sin_family = server.sin_family = AF_INET;
    inet_pton(AF_INET, from, &self.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      ADD_FAILURE() << "cannot connect from " << from << ": " << std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  ~Raw() {
    if (fd >= 0) close(fd);
  }
  bool say(const std::string& bytes) const {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // What the server sends until it has sent one whole answer or closes;
  // "" when nothing came within `seconds`.
  std::string answer(double seconds = 20) const {
    std::string got;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    for (;;) {
      const size_t head = got.find("\r\n\r\n");
      if (head != std::string::npos) {
        const size_t length = got.find("Content-Length: ");
        if (length != std::string::npos && length < head &&
            got.size() >= head + 4 + std::strtoul(got.c_str() + length + 16, nullptr, 10))
          return got;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return got;
      got.append(chunk, static_cast<size_t>(n));
    }
  }
  // Whether the server closed the connection within `seconds`.
  bool closed_within(double seconds) const {
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char chunk[4096];
      if (recv(fd, chunk, sizeof chunk, 0) <= 0) return true;
    }
  }
  bool has_answer_now() const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }
};

int status_of(const std::string& answer) {
  return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

TEST(Serve, HostileRequestsAreAnsweredAndTheServerGoesOn) {
  std::string many_headers = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 101; ++i) many_headers += "X-" + std::to_string(i) + ": y\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
    const char* header; // one the answer must have, or null
  };
  const Case cases[] = {
      {"a path that is not UTF-8", "GET /%FF HTTP/1.1\r\nHost: t\r\n\r\n", 400, nullptr},
      {"an overlong UTF-8 form", "GET /api/printers/%C0%B1 HTTP/1.1\r\n\r\n", 400, nullptr},
      {"a lone surrogate", "GET /%ED%A0%80 HTTP/1.1\r\n\r\n", 400, nullptr},
      {"no request line", "\r\n\r\n", 400, nullptr},
      {"a request line over its bound", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414,
       nullptr},
      {"a header over its bound", "GET / HTTP/1.1\r\nX: " + std::string(9000, 'b') + "\r\n\r\n",
       431, nullptr},
      {"too many headers", many_headers + "\r\n", 431, nullptr},
      {"POST with a body", "POST /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 405,
       "Allow: GET, HEAD"},
      {"DELETE", "DELETE /api/printers HTTP/1.1\r\n\r\n", 405, "Allow: GET, HEAD"},
      {"a method nobody has", "BREW / HTTP/1.1\r\n\r\n", 405, "Allow: GET, HEAD"},
      {"GET with a body", "GET / HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789", 413, nullptr},
      {"GET with a chunked body", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       413, nullptr},
      {"a path with nothing there", "GET /nothing?x=%FF HTTP/1.1\r\n\r\n", 404,
       "Content-Type: application/json"},
      {"HEAD", "HEAD /metrics HTTP/1.1\r\nConnection: close\r\n\r\n", 200,
       "Content-Type: text/plain"},
  };
  Http http;
  ASSERT_NE(http.server, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw client(http.port);
    ASSERT_TRUE(client.say(c.request));
    const std::string got = client.answer();
    EXPECT_EQ(status_of(got), c.status) << got.substr(0, 300);
    if (c.header) {
      EXPECT_NE(got.find(c.header), std::string::npos) << got.substr(0, 300);
    }
    if (c.status >= 400) {
      EXPECT_NE(got.find("{\"error\":"), std::string::npos) << got.substr(0, 300);
    }
    EXPECT_NE(http.metrics().find("veskstat_printers 1"), std::string::npos) << "the server went";
  }

  // A million header lines, sent as fast as the server takes them: refused
  // at the first line over the bound, with nothing kept of the rest.
  {
    Raw client(http.port);
    std::string got;
    std::thread reader([&] { got = client.answer(); });
    std::string lines = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 10000; ++i) lines += "X: y\r\n";
    for (int i = 0; i < 100 && client.say(lines); ++i) {
    }
    reader.join();
    EXPECT_EQ(status_of(got), 431) << got.substr(0, 300);
  }

  const std::string metrics = http.metrics();
  EXPECT_EQ(sample(metrics, "veskstat_http_refused_total", "status=\"400\""), 4);
  EXPECT_EQ(sample(metrics, "veskstat_http_refused_total", "status=\"405\""), 3);
  EXPECT_EQ(sample(metrics, "veskstat_http_refused_total", "status=\"413\""), 2);
  EXPECT_EQ(sample(metrics, "veskstat_http_refused_total", "status=\"414\""), 1);
  EXPECT_EQ(sample(metrics, "veskstat_http_refused_total", "status=\"431\""), 3);
  EXPECT_EQ(sample(metrics, "veskstat_http_refused_total", "status=\"500\""), 0);
  // The first of each kind is logged, the rest counted.
  const std::string log = http.logged();
  for (const char* status : {"400", "405", "413", "414", "431"}) {
    const std::string line = std::string("answered ") + status + " (";
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << status << " not logged:\n" << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << status << " logged twice:\n" << log;
  }
}

TEST(Serve, SlowClientsAreCutAndHoldNoThread) {
  Http http; // two request threads
  ASSERT_NE(http.server, nullptr);
  // 32 clients, from four addresses, each sending a head a byte at a time.
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 32; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % 4);
    slow.push_back(std::make_unique<Raw>(http.port, from.c_str()));
    ASSERT_GE(slow.back()->fd, 0);
    slow.back()->say("G");
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    const std::string head = "ET / HTTP/1.1\r\nHost: slow\r\nX-Padding: ";
    for (size_t at = 0; !done; ++at) {
      for (auto& c : slow) c->say(std::string(1, at < head.size() ? head[at] : 'z'));
      std::this_thread::sleep_for(100ms);
    }
  });
  // Meanwhile every scrape is answered.
  for (int i = 0; i < 10; ++i) EXPECT_NE(http.metrics(), "");
  // Each is cut at its bound and told why.
  for (auto& c : slow) {
    const std::string got = c->answer(30);
    EXPECT_EQ(status_of(got), 408) << got;
  }
  done = true;
  trickle.join();
  EXPECT_EQ(sample(http.metrics(), "veskstat_http_refused_total", "status=\"408\""), 32);
  // An idle connection is closed at its own bound.
  Raw idle(http.port);
  EXPECT_TRUE(idle.closed_within(30));
}

TEST(Serve, ConnectionsAreBoundedPerAddressAndInTotal) {
  veskctl::HttpLimits limits = short_limits();
  limits.idle_timeout = 60s;
  limits.connections = 6;
  limits.connections_per_address = 4;
  Http http(limits);
  ASSERT_NE(http.server, nullptr);
  std::vector<std::unique_ptr<Raw>> held;
  auto open_from = [&](const char* from) {
    held.push_back(std::make_unique<Raw>(http.port, from));
    // A request answered shows the connection was taken.
    held.back()->say("GET /api/printers/0 HTTP/1.1\r\n\r\n");
    return status_of(held.back()->answer());
  };
  struct Case {
    const char* from;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.2", 200}, {"127.0.0.2", 200}, {"127.0.0.2", 200},
      {"127.0.0.2", 200}, {"127.0.0.2", 503},                     // its address's fifth
      {"127.0.0.3", 200}, {"127.0.0.3", 200}, {"127.0.0.4", 503}, // the seventh in all
  };
  for (const Case& c : cases) EXPECT_EQ(open_from(c.from), c.status) << c.from;
  // A connection closed makes room again.
  held.erase(held.begin());
  std::this_thread::sleep_for(200ms);
  int status = 0;
  for (int tries = 0; tries < 50 && (status = open_from("127.0.0.4")) != 200; ++tries)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(status, 200);
}

TEST(Serve, WaitingPagesLeaveTheThreadsToTheRest) {
  Http http; // two request threads, pages wait up to 60 s
  ASSERT_NE(http.server, nullptr);
  std::vector<std::unique_ptr<Raw>> pages;
  for (int i = 0; i < 40; ++i) {
    pages.push_back(
        std::make_unique<Raw>(http.port, ("127.0.0." + std::to_string(2 + i % 8)).c_str()));
    pages.back()->say("GET /api/printers?after=1 HTTP/1.1\r\nHost: page\r\n\r\n");
  }
  double waiting = 0;
  for (int tries = 0; tries < 400 && waiting < 40; ++tries) {
    waiting = sample(http.metrics(), "veskstat_http_waiting_requests", "");
    if (waiting < 40) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(waiting, 40);
  // The scrapes and the API are answered while the pages wait.
  for (int i = 0; i < 10; ++i) {
    Raw scrape(http.port);
    scrape.say(i % 2 ? "GET /metrics HTTP/1.1\r\n\r\n" : "GET /api/printers HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status_of(scrape.answer()), 200);
  }
  for (auto& page : pages) EXPECT_FALSE(page->has_answer_now());
  // The next reading answers every page.
  http.publish(2);
  for (auto& page : pages) {
    const std::string got = page->answer();
    EXPECT_EQ(status_of(got), 200);
    EXPECT_NE(got.find("{\"round\":2}"), std::string::npos) << got;
  }
}

TEST(Serve, APageWaitsForTheNextRoundOrItsLongestWait) {
  // A page waits at most 25 s, less than an interval.
  Server server(kHour, "3");
  ASSERT_NE(server.port, 0) << server.outcome.err;
  // A round the server never had (a page from before a restart) is answered
  // with the reading there is: the clock stands still, so any answer shows
  // it waited for nothing.
  EXPECT_EQ(server.json("/api/printers?after=999999")["round"], 1);

  // A page showing the last reading waits until its longest wait is over,
  // to the nanosecond, and is answered with the reading there is.
  Json got;
  std::thread page([&] { got = server.json("/api/printers?after=1"); });
  until_waiting(server, 1);
  veskctl::advance_serve_clock(std::chrono::seconds(25) - std::chrono::nanoseconds(1));
  // The scrape comes after the gate looked at the clock again.
  EXPECT_EQ(sample(server.get("/metrics")->body, "veskstat_http_waiting_requests", ""), 1);
  veskctl::advance_serve_clock(std::chrono::nanoseconds(1));
  page.join();
  EXPECT_EQ(got["round"], 1);

  // The next round answers one before that: a page asking a second before
  // it.
  veskctl::advance_serve_clock(kHour - std::chrono::seconds(26));
  std::thread next([&] { got = server.json("/api/printers?after=1"); });
  until_waiting(server, 1);
  server.advance_to_round(std::chrono::seconds(1));
  next.join();
  EXPECT_EQ(got["round"], 2);
  EXPECT_EQ(got["polled_at"], kStart + 3600);
}

TEST(Serve, StopsPromptlyOnSigterm) {
  // A round that never comes (the clock is not advanced) and a page waiting
  // for it: neither holds the stop up.
  Server server(kHour, "3");
  ASSERT_NE(server.port, 0) << server.outcome.err;
  std::thread waiting([&] { server.get("/api/printers?after=1"); });
  until_waiting(server, 1);
  // Nor do clients in the middle of a head they send slowly, or idle ones.
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<Raw>(server.port));
    slow.back()->say(i % 2 ? "GET /metrics HTTP/1.1\r\nHost: sl" : "");
  }
  // All of them held at the gate: the page, the eight and this scrape.
  const Clock::time_point until = Clock::now() + kHangGuard;
  while (sample(server.get("/metrics")->body, "veskstat_http_connections", "") < 10 &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::raise(SIGTERM);
  while (!server.ended && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(server.ended) << "the stop waited for the clock or for a client";
  waiting.join();
  // Closed by the stop, not at their own time-out, which answers 408.
  for (auto& c : slow) {
    EXPECT_EQ(c->answer(kHangGuard.count()), "");
    EXPECT_TRUE(c->closed_within(kHangGuard.count()));
  }
  server.stop();
  EXPECT_EQ(server.outcome.status, 0) << server.outcome.err;
  EXPECT_NE(server.outcome.out.find("veskctl: stopped"), std::string::npos) << server.outcome.out;
  EXPECT_FALSE(httplib::Client("127.0.0.1", server.port).Get("/")) << "still listening";
}

} // namespace

#endif
