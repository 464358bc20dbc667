// serve's HTTP side. cpp-httplib parses each request, routes it and writes
// its answer; around it sits a gate of our own that holds every connection
// while it waits for a request. One thread polls them all, so a slow or idle
// client costs a descriptor, never a request thread: a request reaches a
// thread only once its whole head has arrived within the bounds, and a page
// waiting for the next reading is parked at the gate until the board
// changes. Nothing here reaches a printer, and only GET and HEAD are served.
#include "serve.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace veskctl {

namespace {

using Clock = std::chrono::steady_clock;

// What /metrics counts of the requests themselves, by route.
constexpr const char* kRoutes[] = {"/", "/api/printers", "/api/printers/N", "/metrics"};
constexpr size_t kRouteCount = std::size(kRoutes);

// Every answer that refuses a request or a connection, with its text.
struct Refusal {
  int status;
  const char* reason;
  const char* message;
};
constexpr Refusal kRefusals[] = {
    {400, "Bad Request", "the request is not one this server can read"},
    {405, "Method Not Allowed", "only GET and HEAD are served"},
    {408, "Request Timeout", "the request did not arrive in time"},
    {413, "Content Too Large", "this server takes no request body"},
    {414, "URI Too Long", "the request line is too long"},
    {431, "Request Header Fields Too Large", "the request's headers are too many or too long"},
    {500, "Internal Server Error", "the server failed to answer this request"},
    {503, "Service Unavailable", "too many connections; try again shortly"},
};
constexpr size_t kRefusalCount = std::size(kRefusals);

size_t refusal_index(int status) {
  for (size_t i = 0; i < kRefusalCount; ++i)
    if (kRefusals[i].status == status) return i;
  return kRefusalCount - 1;
}

// A client connection. Exactly one owner at a time: the gate, the queue or
// the worker answering it.
struct Connection {
  int fd = -1;
  std::string address; // the client's, for the bound per address
  int peer_port = 0;
  std::string in; // read and not yet answered: the start of the next request
  HeadScan scan;  // of `in`
  Clock::time_point waiting_since, first_byte;
  unsigned served = 0;
  // Parked: a page waiting for the reading after `after`, on serve's clock.
  int64_t after = -1;
  ServeSteady::time_point park_until;
  // Refused: what is left of its input is read and dropped until then, so
  // the client sees the answer rather than a reset.
  bool draining = false;
  Clock::time_point drain_until;
};
using ConnectionPtr = std::unique_ptr<Connection>;

// The parts of the server cpp-httplib keeps for its own loop, used here by
// the gate's workers one request at a time.
struct Router : httplib::Server {
  using httplib::Server::process_request;
  using httplib::Server::svr_sock_;
};

} // namespace

struct HttpServer {
  Router server;
  Board* board = nullptr;
  HttpLimits limits;
  std::chrono::milliseconds longest_wait{};
  std::FILE* log = nullptr;
  int listening = -1;
  int wake = -1;      // eventfd: the gate's poll wakes on it
  int clock_hook = 0; // wakes it when a manual clock moves

  std::atomic<uint64_t> requests[kRouteCount] = {};
  std::atomic<uint64_t> refused[kRefusalCount] = {};
  std::atomic<bool> logged[kRefusalCount] = {};
  std::atomic<uint64_t> open_connections{0}, parked_requests{0};

  std::mutex mutex; // everything below
  bool stopping = false;
  std::condition_variable work;
  std::deque<ConnectionPtr> queue;     // heads ready for a worker
  std::vector<ConnectionPtr> returned; // back from the workers to the gate
  std::unordered_set<int> answering;   // descriptors a worker is writing to
  std::unordered_map<std::string, size_t> per_address;

  std::thread gate;
  std::vector<std::thread> workers;
};

namespace {

// --- connections ------------------------------------------------------------------

void close_connection(HttpServer* http, ConnectionPtr c) {
  {
    std::lock_guard<std::mutex> hold(http->mutex);
    auto found = http->per_address.find(c->address);
    if (found != http->per_address.end() && --found->second == 0) http->per_address.erase(found);
  }
  --http->open_connections;
  close(c->fd);
}

void wake_gate(HttpServer* http) {
  const uint64_t one = 1;
  ssize_t ignored = write(http->wake, &one, sizeof one);
  (void)ignored;
}

void note_refusal(HttpServer* http, int status, const std::string& detail) {
  const size_t i = refusal_index(status);
  ++http->refused[i];
  // The first of each kind is logged; all of them are counted in /metrics.
  if (http->log && !http->logged[i].exchange(true))
    std::fprintf(http->log, "veskctl: serve: answered %d (%s)%s%s; later ones are only counted\n",
                 status, kRefusals[i].reason, detail.empty() ? "" : ": ", detail.c_str());
}

std::string error_body(const std::string& message) {
  return Json{{"error", message}}.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Sends as much as the socket takes now; a refusal is best effort.
void send_now(int fd, const std::string& bytes) {
  ssize_t ignored = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)ignored;
}

std::string refusal_answer(int status) {
  const Refusal& r = kRefusals[refusal_index(status)];
  const std::string body = error_body(r.message);
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + r.reason + "\r\n";
  if (status == 405) head += "Allow: GET, HEAD\r\n";
  if (status == 503) head += "Retry-After: 1\r\n";
  return head + "Content-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Answers at the gate and drains the connection for a moment before closing.
void refuse(HttpServer* http, Connection& c, int status, Clock::time_point now) {
  note_refusal(http, status, "");
  send_now(c.fd, refusal_answer(status));
  shutdown(c.fd, SHUT_WR);
  c.in.clear();
  c.draining = true;
  c.drain_until = now + std::chrono::seconds(1);
}

std::string address_of(const sockaddr_storage& addr, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    *port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    *port = ntohs(v6->sin6_port);
  }
  return text;
}

// --- the stream a worker gives cpp-httplib -------------------------------------

// Reads come from the head the gate has already read (a request here never
// has a body), so a worker never waits on a client to send; writes are
// gathered and sent when the answer is done or the buffer is full, within the
// write time-out.
class ConnectionStream final : public httplib::Stream {
public:
  ConnectionStream(Connection& c, Clock::time_point deadline) : c_(c), deadline_(deadline) {}

  bool is_readable() const override { return used_ < c_.scan.length; }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* to, size_t size) override {
    const size_t n = std::min(size, c_.scan.length - used_);
    std::memcpy(to, c_.in.data() + used_, n);
    used_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* from, size_t size) override {
    if (failed_) return -1;
    out_.append(from, size);
    if (out_.size() >= kGather && !flush()) return -1;
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.address;
    port = c_.peer_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    port = 0;
    ip = getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0
             ? address_of(addr, &port)
             : std::string();
  }
  socket_t socket() const override { return c_.fd; }

  bool flush() {
    for (size_t sent = 0; !failed_ && sent < out_.size();) {
      const ssize_t n = send(c_.fd, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        pollfd p{c_.fd, POLLOUT, 0};
        if (left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
      }
      failed_ = true;
    }
    out_.clear();
    return !failed_;
  }
  size_t used() const { return used_; }

private:
  static constexpr size_t kGather = 64 * 1024;
  Connection& c_;
  Clock::time_point deadline_;
  size_t used_ = 0;
  std::string out_;
  bool failed_ = false;
};

// --- routing ------------------------------------------------------------------------

enum class Next { kAnswer, kPark, kRefuse };

// What a complete head asks for: answered by a worker, parked until the
// next reading, or refused at the gate (`*status`).
Next route(HttpServer* http, Connection& c, int* status) {
  const HeadFacts facts = head_facts(std::string_view(c.in).substr(0, c.scan.length));
  if (facts.method.empty() || facts.path.empty()) {
    *status = 400;
    return Next::kRefuse;
  }
  if (facts.method != "GET" && facts.method != "HEAD") {
    *status = 405;
    return Next::kRefuse;
  }
  if (facts.body) {
    *status = 413;
    return Next::kRefuse;
  }
  if (facts.path != "/api/printers" || !waits_for_next(*http->board, facts.after))
    return Next::kAnswer;
  c.after = facts.after;
  return Next::kPark;
}

void to_workers(HttpServer* http, ConnectionPtr c) {
  {
    std::lock_guard<std::mutex> hold(http->mutex);
    http->queue.push_back(std::move(c));
  }
  http->work.notify_one();
}

void to_gate(HttpServer* http, ConnectionPtr c) {
  {
    std::lock_guard<std::mutex> hold(http->mutex);
    http->returned.push_back(std::move(c));
  }
  wake_gate(http);
}

// Reads what the client has sent; false when it closed or failed.
bool take_input(HttpServer* http, Connection& c, Clock::time_point now) {
  char chunk[16 * 1024];
  for (int reads = 0; reads < 64; ++reads) {
    if (!c.draining && c.in.size() > http->limits.head_bytes) {
      c.scan.verdict = HeadVerdict::kHeadersTooLarge;
      return true;
    }
    // A refused head is not kept, and no head is kept past its bound.
    const size_t room = c.draining
                            ? sizeof chunk
                            : std::min(sizeof chunk, http->limits.head_bytes + 1 - c.in.size());
    const ssize_t n = recv(c.fd, chunk, room, 0);
    if (n > 0) {
      if (c.draining) continue;
      if (c.in.empty()) c.first_byte = now;
      c.in.append(chunk, static_cast<size_t>(n));
      scan_head(c.in, http->limits, &c.scan);
      if (c.scan.verdict != HeadVerdict::kIncomplete || c.in.size() > http->limits.head_bytes)
        return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true; // more is waiting: taken at the next look
}

// The head is whole, or out of bounds: answered, parked or refused.
void head_done(HttpServer* http, ConnectionPtr c, std::vector<ConnectionPtr>* parked,
               std::vector<ConnectionPtr>* held, Clock::time_point now) {
  int status = 0;
  switch (c->scan.verdict) {
  case HeadVerdict::kLineTooLong:
    status = 414;
    break;
  case HeadVerdict::kHeadersTooLarge:
    status = 431;
    break;
  default: {
    const Next next = route(http, *c, &status);
    if (next == Next::kAnswer) return to_workers(http, std::move(c));
    if (next == Next::kPark) {
      c->park_until = serve_now() + http->longest_wait;
      ++http->parked_requests;
      parked->push_back(std::move(c));
      return;
    }
  }
  }
  refuse(http, *c, status, now);
  held->push_back(std::move(c));
}

void start_waiting(Connection& c, const HttpLimits& limits, Clock::time_point now) {
  c.scan = HeadScan{};
  scan_head(c.in, limits, &c.scan);
  c.waiting_since = now;
  c.first_byte = now;
}

// --- the workers ---------------------------------------------------------------------

// Answers the connection's requests while their heads are already here (a
// client sending its next request at once, or several in a row); anything
// else goes back to the gate.
void answer(HttpServer* http, ConnectionPtr c) {
  const HttpLimits& limits = http->limits;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(http->mutex);
      if (http->stopping) break;
      http->answering.insert(c->fd);
    }
    const bool last = ++c->served >= limits.requests_per_connection;
    ConnectionStream stream(*c, Clock::now() + limits.write_timeout);
    bool closed = false;
    bool ok = false;
    try {
      ok = http->server.process_request(stream, last, closed, nullptr);
    } catch (...) {
      note_refusal(http, 500, "");
    }
    ok = stream.flush() && ok && stream.used() == c->scan.length;
    {
      std::lock_guard<std::mutex> hold(http->mutex);
      http->answering.erase(c->fd);
    }
    if (!ok || closed || last) break;
    c->in.erase(0, c->scan.length);
    const Clock::time_point now = Clock::now();
    start_waiting(*c, limits, now);
    // The next request is often on its way: a short look saves a round
    // through the gate.
    if (c->scan.verdict == HeadVerdict::kIncomplete) {
      pollfd p{c->fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(limits.linger.count())) > 0 && !take_input(http, *c, now))
        break;
    }
    int status = 0;
    if (c->scan.verdict != HeadVerdict::kComplete || route(http, *c, &status) != Next::kAnswer)
      return to_gate(http, std::move(c));
  }
  close_connection(http, std::move(c));
}

void work(HttpServer* http) {
  for (;;) {
    ConnectionPtr c;
    {
      std::unique_lock<std::mutex> hold(http->mutex);
      http->work.wait(hold, [http] { return http->stopping || !http->queue.empty(); });
      if (http->stopping) return;
      c = std::move(http->queue.front());
      http->queue.pop_front();
    }
    answer(http, std::move(c));
  }
}

// --- the gate ----------------------------------------------------------------------------

// Takes the connections waiting at the listener; false when none can be
// taken for want of descriptors.
bool accept_all(HttpServer* http, std::vector<ConnectionPtr>* held, Clock::time_point now) {
  for (int taken = 0; taken < 64; ++taken) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    const int fd = accept4(http->listening, reinterpret_cast<sockaddr*>(&addr), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->address = address_of(addr, &c->peer_port);
    bool admitted = false;
    {
      std::lock_guard<std::mutex> hold(http->mutex);
      size_t& mine = http->per_address[c->address];
      admitted = http->open_connections.load() < http->limits.connections &&
                 mine < http->limits.connections_per_address;
      if (admitted) ++mine;
      if (mine == 0) http->per_address.erase(c->address);
    }
    if (!admitted) {
      note_refusal(http, 503, "from " + c->address);
      send_now(fd, refusal_answer(503));
      close(fd);
      continue;
    }
    ++http->open_connections;
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    start_waiting(*c, http->limits, now);
    held->push_back(std::move(c));
  }
  return true;
}

Clock::time_point deadline_of(const Connection& c, const HttpLimits& limits) {
  if (c.draining) return c.drain_until;
  return c.in.empty() ? c.waiting_since + limits.idle_timeout : c.first_byte + limits.head_timeout;
}

void run_gate(HttpServer* http) {
  const HttpLimits& limits = http->limits;
  std::vector<ConnectionPtr> held, parked;
  std::vector<pollfd> polled;
  Clock::time_point listen_again{};
  for (;;) {
    Clock::time_point now = Clock::now();
    {
      std::lock_guard<std::mutex> hold(http->mutex);
      if (http->stopping) break;
      for (ConnectionPtr& c : http->returned) held.push_back(std::move(c));
      http->returned.clear();
    }
    // Heads that came whole to a worker but are not its to answer.
    for (size_t i = 0; i < held.size();) {
      if (held[i]->draining || held[i]->scan.verdict == HeadVerdict::kIncomplete) {
        ++i;
        continue;
      }
      ConnectionPtr c = std::move(held[i]);
      held[i] = std::move(held.back());
      held.pop_back();
      head_done(http, std::move(c), &parked, &held, now);
    }
    // Parked pages: answered at the next reading, at their longest wait (on
    // serve's clock, which a test may advance), or at once when the board
    // closes.
    {
      const ServeSteady::time_point serve_time = serve_now();
      for (size_t i = 0; i < parked.size();) {
        if (serve_time < parked[i]->park_until && waits_for_next(*http->board, parked[i]->after)) {
          ++i;
          continue;
        }
        ConnectionPtr c = std::move(parked[i]);
        parked[i] = std::move(parked.back());
        parked.pop_back();
        --http->parked_requests;
        to_workers(http, std::move(c));
      }
    }

    Clock::time_point soonest = now + std::chrono::seconds(1);
    polled.clear();
    polled.push_back({http->wake, POLLIN, 0});
    const bool listen_now = now >= listen_again;
    polled.push_back({listen_now ? http->listening : -1, POLLIN, 0});
    for (const ConnectionPtr& c : held) {
      polled.push_back({c->fd, POLLIN, 0});
      soonest = std::min(soonest, deadline_of(*c, limits));
    }
    // A parked page whose client goes away is closed at once.
    for (const ConnectionPtr& c : parked) {
      polled.push_back({c->fd, POLLIN, 0});
      soonest = std::min(soonest, serve_real_deadline(c->park_until));
    }
    if (!listen_now) soonest = std::min(soonest, listen_again);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(soonest - now);
    const int ready =
        poll(polled.data(), polled.size(), static_cast<int>(std::max<int64_t>(0, wait.count())));
    if (ready < 0 && errno != EINTR) break;
    now = Clock::now();
    if (polled[0].revents) {
      uint64_t count = 0;
      ssize_t ignored = read(http->wake, &count, sizeof count);
      (void)ignored;
    }
    // Connections are looked at in the order polled, before new ones join.
    std::vector<ConnectionPtr> still, still_parked;
    for (size_t i = 0; i < held.size(); ++i) {
      ConnectionPtr& c = held[i];
      const short events = polled[2 + i].revents;
      bool open = true;
      if (events) open = take_input(http, *c, now) && !(events & (POLLERR | POLLNVAL));
      if (!open) {
        close_connection(http, std::move(c));
        continue;
      }
      if (!c->draining && c->scan.verdict != HeadVerdict::kIncomplete) {
        head_done(http, std::move(c), &still_parked, &still, now);
        continue;
      }
      if (now >= deadline_of(*c, limits)) {
        // A client that began a request and did not finish it in time is
        // told so; an idle one is just closed.
        if (!c->draining && !c->in.empty()) {
          refuse(http, *c, 408, now);
          still.push_back(std::move(c));
        } else {
          close_connection(http, std::move(c));
        }
        continue;
      }
      still.push_back(std::move(c));
    }
    for (size_t i = 0; i < parked.size(); ++i) {
      ConnectionPtr& c = parked[i];
      const short events = polled[2 + held.size() + i].revents;
      if (events & (POLLIN | POLLHUP | POLLERR)) {
        // Anything a waiting page sends is a next request or its going:
        // either way it is answered now, and a closed one is found there.
        --http->parked_requests;
        to_workers(http, std::move(c));
        continue;
      }
      still_parked.push_back(std::move(c));
    }
    held = std::move(still);
    parked = std::move(still_parked);
    if (listen_now && polled[1].revents && !accept_all(http, &held, now))
      listen_again = now + std::chrono::milliseconds(100); // out of descriptors: let some close
  }
  for (ConnectionPtr& c : held) close_connection(http, std::move(c));
  for (ConnectionPtr& c : parked) {
    --http->parked_requests;
    close_connection(http, std::move(c));
  }
}

// --- the routes ----------------------------------------------------------------------------

void no_cache(httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
}

void send_json(httplib::Response& response, const std::string& body) {
  no_cache(response);
  response.set_content(body, "application/json");
}

void answer_error(HttpServer* http, httplib::Response& response, int status,
                  const std::string& detail) {
  note_refusal(http, status, detail);
  response.status = status;
  send_json(response, error_body(kRefusals[refusal_index(status)].message));
}

// Every handler's failure is answered, never let out of the request.
template <class Body> httplib::Server::Handler guarded(HttpServer* http, Body body) {
  return [http, body](const httplib::Request& request, httplib::Response& response) {
    try {
      body(request, response);
    } catch (const std::exception& e) {
      answer_error(http, response, 500, e.what());
    } catch (...) {
      answer_error(http, response, 500, "");
    }
  };
}

std::shared_ptr<const Snapshot> current(HttpServer* http) {
  std::shared_ptr<const Snapshot> snapshot = latest(*http->board);
  if (!snapshot) throw std::runtime_error("no reading yet");
  return snapshot;
}

// cpp-httplib keeps patterns it makes on first use (the request line's, a
// range's) in function-local statics. Their first use is here, before any
// request thread exists, so the threads only ever read them.
void prime(HttpServer* http) {
  Connection c;
  c.in = "HEAD /- HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n";
  scan_head(c.in, http->limits, &c.scan);
  ConnectionStream stream(c, Clock::now()); // no socket: the answer goes nowhere
  bool closed = false;
  try {
    http->server.process_request(stream, true, closed, nullptr);
  } catch (...) {
  }
}

void add_routes(HttpServer* http) {
  Router& server = http->server;
  std::atomic<uint64_t>* requests = http->requests;
  server.Get("/", guarded(http, [requests](const httplib::Request&, httplib::Response& response) {
               ++requests[0];
               no_cache(response);
               response.set_content(kServePage, "text/html; charset=utf-8");
             }));
  server.Get("/api/printers",
             guarded(http, [http, requests](const httplib::Request&, httplib::Response& response) {
               ++requests[1];
               send_json(response, current(http)->printers);
             }));
  server.Get(
      R"(/api/printers/(\d{1,9}))",
      guarded(http, [http, requests](const httplib::Request& request, httplib::Response& response) {
        ++requests[2];
        const std::shared_ptr<const Snapshot> snapshot = current(http);
        const long port = std::strtol(request.matches[1].str().c_str(), nullptr, 10);
        if (port < static_cast<long>(snapshot->ports.size())) {
          send_json(response, snapshot->ports[static_cast<size_t>(port)]);
        } else {
          response.status = 404;
          send_json(response, error_body("no printer at port " + std::to_string(port)));
        }
      }));
  server.Get("/metrics",
             guarded(http, [http, requests](const httplib::Request&, httplib::Response& response) {
               ++requests[3];
               std::string text = current(http)->metrics;
               text += "# HELP veskstat_http_requests_total Requests served since the server "
                       "started, by route.\n# TYPE veskstat_http_requests_total counter\n";
               for (size_t i = 0; i < kRouteCount; ++i)
                 text += std::string("veskstat_http_requests_total{route=\"") + kRoutes[i] +
                         "\"} " + std::to_string(requests[i].load()) + "\n";
               text += "# HELP veskstat_http_refused_total Requests and connections refused "
                       "since the server started, by status.\n# TYPE veskstat_http_refused_total "
                       "counter\n";
               for (size_t i = 0; i < kRefusalCount; ++i)
                 text += "veskstat_http_refused_total{status=\"" +
                         std::to_string(kRefusals[i].status) + "\"} " +
                         std::to_string(http->refused[i].load()) + "\n";
               text += "# HELP veskstat_http_connections Client connections open now.\n# TYPE "
                       "veskstat_http_connections gauge\nveskstat_http_connections " +
                       std::to_string(http->open_connections.load()) + "\n";
               text += "# HELP veskstat_http_waiting_requests Pages waiting for the next reading."
                       "\n# TYPE veskstat_http_waiting_requests gauge\n"
                       "veskstat_http_waiting_requests " +
                       std::to_string(http->parked_requests.load()) + "\n";
               no_cache(response);
               response.set_content(text, "text/plain; version=0.0.4; charset=utf-8");
             }));
  // A path cpp-httplib decoded into bytes that are not UTF-8 is refused
  // before any route sees it.
  server.set_pre_routing_handler(
      [http](const httplib::Request& request, httplib::Response& response) {
        if (valid_utf8(request.path)) return httplib::Server::HandlerResponse::Unhandled;
        answer_error(http, response, 400, "a path that is not UTF-8");
        return httplib::Server::HandlerResponse::Handled;
      });
  server.set_exception_handler(
      [http](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        answer_error(http, response, 500, "");
      });
  server.set_error_handler(httplib::Server::HandlerWithResponse(
      [http](const httplib::Request& request, httplib::Response& response) {
        try {
          if (response.status == 404 && response.body.empty()) {
            no_cache(response);
            response.set_content(error_body("nothing at " + request.path + " (the page is at /)"),
                                 "application/json");
          } else if (response.status == 400 && response.body.empty()) {
            answer_error(http, response, 400, "");
          }
        } catch (...) {
          response.body.clear();
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
}

} // namespace

HttpServer* start_http(Board& board, const std::string& host, int port,
                       std::chrono::milliseconds longest_wait, const HttpLimits& limits,
                       std::FILE* log, int* bound, std::string* error) {
  auto http = std::make_unique<HttpServer>();
  http->board = &board;
  http->limits = limits;
  http->longest_wait = longest_wait;
  http->log = log;
  Router& server = http->server;
  // The library's own options let a second server share a port that is
  // taken; this one refuses it, yet may listen again straight after a stop.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
  });
  add_routes(http.get());
  prime(http.get());

  const bool listening =
      port == 0 ? (*bound = server.bind_to_any_port(host)) > 0 : server.bind_to_port(host, port);
  if (!listening) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) +
             " (the address is not this machine's, or the port is taken)";
    return nullptr;
  }
  if (port != 0) *bound = port;
  http->listening = server.svr_sock_.exchange(INVALID_SOCKET);
  http->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (http->wake < 0) {
    close(http->listening);
    *error = "cannot make the server's wake-up descriptor";
    return nullptr;
  }
  // The library listens with a backlog of 5: a burst of clients would have
  // their connections dropped and retried seconds later.
  listen(http->listening, limits.backlog);
  fcntl(http->listening, F_SETFL, fcntl(http->listening, F_GETFL) | O_NONBLOCK);
  {
    std::lock_guard<std::mutex> hold(board.mutex);
    board.on_change = [server = http.get()] { wake_gate(server); };
  }
  HttpServer* raw = http.get();
  http->clock_hook = on_serve_clock_advance([raw] { wake_gate(raw); });
  http->gate = std::thread(run_gate, raw);
  for (unsigned i = 0; i < limits.threads; ++i) http->workers.emplace_back(work, raw);
  return http.release();
}

void stop_http(HttpServer* http) {
  forget_serve_clock_hook(http->clock_hook);
  {
    std::lock_guard<std::mutex> hold(http->board->mutex);
    http->board->on_change = nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(http->mutex);
    http->stopping = true;
    // A client that is slow to take its answer does not hold the stop up.
    for (int fd : http->answering) shutdown(fd, SHUT_RDWR);
  }
  http->work.notify_all();
  wake_gate(http);
  http->gate.join();
  for (std::thread& worker : http->workers) worker.join();
  for (ConnectionPtr& c : http->queue) close_connection(http, std::move(c));
  for (ConnectionPtr& c : http->returned) close_connection(http, std::move(c));
  close(http->listening);
  close(http->wake);
  delete http;
}

} // namespace veskctl
