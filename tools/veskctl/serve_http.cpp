// serve's HTTP side (cpp-httplib): every request answered from the board's
// last snapshot; nothing here reaches a printer, and only GET is served.
#include "serve.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <thread>

namespace veskctl {

namespace {

// What /metrics counts of the requests themselves, by route.
constexpr const char* kRoutes[] = {"/", "/api/printers", "/api/printers/N", "/metrics"};
constexpr size_t kRouteCount = std::size(kRoutes);

} // namespace

struct HttpServer {
  httplib::Server server;
  std::thread thread;
  void (*previous_pipe)(int) = SIG_DFL;
  std::atomic<uint64_t> requests[kRouteCount] = {};
  socket_t listening = INVALID_SOCKET;
};

namespace {

// Request threads: enough that many open pages, each waiting for the next
// reading, leave room for scrapes and the API.
constexpr size_t kRequestThreads = 32;
constexpr int kBacklog = 512;

void no_cache(httplib::Response& response) {
  response.set_header("Cache-Control", "no-store");
}

void send_json(httplib::Response& response, const std::string& body) {
  no_cache(response);
  response.set_content(body, "application/json");
}

void not_found(httplib::Response& response, const std::string& message) {
  response.status = 404;
  send_json(response, Json{{"error", message}}.dump(-1, ' ', true));
}

// "?after=ROUND": the page asks for the reading after the one it shows.
int64_t after_of(const httplib::Request& request) {
  if (!request.has_param("after")) return -1;
  const std::string text = request.get_param_value("after");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != text.npos)
    return -1;
  return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

HttpServer* start_http(Board& board, const std::string& host, int port,
                       std::chrono::milliseconds longest_wait, int* bound, std::string* error) {
  auto http = std::make_unique<HttpServer>();
  httplib::Server& server = http->server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kRequestThreads); };
  // Short idle connections: a stop never waits long for a quiet client.
  server.set_keep_alive_timeout(2);
  server.set_read_timeout(5);
  server.set_write_timeout(5);
  // The library's own options let a second server share a port that is
  // taken; this one refuses it, yet may listen again straight after a stop.
  server.set_socket_options([listening = &http->listening](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    *listening = socket;
  });

  std::atomic<uint64_t>* requests = http->requests;
  server.Get("/", [requests](const httplib::Request&, httplib::Response& response) {
    ++requests[0];
    no_cache(response);
    response.set_content(kServePage, "text/html; charset=utf-8");
  });
  server.Get("/api/printers", [&board, longest_wait, requests](const httplib::Request& request,
                                                               httplib::Response& response) {
    ++requests[1];
    send_json(response, latest(board, after_of(request), longest_wait)->printers);
  });
  server.Get(R"(/api/printers/(\d{1,9}))",
             [&board, requests](const httplib::Request& request, httplib::Response& response) {
               ++requests[2];
               const std::shared_ptr<const Snapshot> snapshot =
                   latest(board, -1, std::chrono::milliseconds(0));
               const long port = std::strtol(request.matches[1].str().c_str(), nullptr, 10);
               if (port < static_cast<long>(snapshot->ports.size()))
                 send_json(response, snapshot->ports[static_cast<size_t>(port)]);
               else
                 not_found(response, "no printer at port " + std::to_string(port));
             });
  server.Get("/metrics", [&board, requests](const httplib::Request&, httplib::Response& response) {
    ++requests[3];
    std::string text = latest(board, -1, std::chrono::milliseconds(0))->metrics;
    text += "# HELP veskstat_http_requests_total Requests served since the server started, by "
            "route.\n# TYPE veskstat_http_requests_total counter\n";
    for (size_t i = 0; i < kRouteCount; ++i)
      text += std::string("veskstat_http_requests_total{route=\"") + kRoutes[i] + "\"} " +
              std::to_string(requests[i].load()) + "\n";
    no_cache(response);
    response.set_content(text, "text/plain; version=0.0.4; charset=utf-8");
  });
  server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
    if (response.status == 404 && response.body.empty())
      not_found(response, "nothing at " + request.path + " (the page is at /)");
  });

  const bool listening =
      port == 0 ? (*bound = server.bind_to_any_port(host)) > 0 : server.bind_to_port(host, port);
  if (!listening) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) +
             " (the address is not this machine's, or the port is taken)";
    return nullptr;
  }
  if (port != 0) *bound = port;
  // The library listens with a backlog of 5: a burst of clients would have
  // their connections dropped and retried seconds later.
  listen(http->listening, kBacklog);
  // A client that goes away mid-answer must not end the process.
  http->previous_pipe = std::signal(SIGPIPE, SIG_IGN);
  http->thread = std::thread([server = &http->server] { server->listen_after_bind(); });
  return http.release();
}

void stop_http(HttpServer* http) {
  http->server.stop();
  http->thread.join();
  std::signal(SIGPIPE, http->previous_pipe);
  delete http;
}

} // namespace veskctl
