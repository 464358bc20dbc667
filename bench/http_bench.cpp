// veskctl serve's HTTP side against a trivial server of the same HTTP
// library returning the same bytes: requests a second, and the median and
// 99th percentile of the time each request takes, for 1, 16 and 128
// keep-alive connections, each a client thread that sends its next request
// as soon as it has the answer. The trivial server has Nagle's algorithm off
// too, so the two differ only in what serve adds: its gate, its bounds and
// its routes.
#include "serve.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Each load() call sleeps this long between releasing its clients and stopping them. With two
// servers at three concurrencies, that makes about 12 seconds of load in all.
constexpr double kSecondsPerRun = 2.0;
constexpr int kConcurrency[] = {1, 16, 128};

// Returns a connected blocking socket that the caller must close, or -1 with nothing left open. It
// serves load() both for the first connection and for each reconnect.
int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

// One request and its whole answer; false when the connection is gone.
// *closing: the server said it closes the connection after this answer.
bool exchange(int fd, std::string& buffer, bool* closing) {
  // HTTP/1.1 keeps a connection open by default, so no Connection header is needed. Sends use
  // sizeof minus 1 to leave out the literal's closing NUL.
  static const char kRequest[] = "GET /api/printers HTTP/1.1\r\nHost: bench\r\n\r\n";
  // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
  // would end the whole benchmark. A partial send counts as a lost connection too.
  if (send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) != sizeof kRequest - 1) return false;
  buffer.clear();
  size_t head_end = std::string::npos, need = 0;
  char chunk[65536];
  for (;;) {
    // Tested before each recv, so an answer that arrived whole in one chunk does not block waiting
    // for more. The need value means nothing until head_end is set.
    if (head_end != std::string::npos && buffer.size() >= need) return true;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    // The whole buffer is searched again after each chunk, because the blank line may be split
    // between two reads.
    if (head_end == std::string::npos && (head_end = buffer.find("\r\n\r\n")) != buffer.npos) {
      const size_t length = buffer.find("Content-Length: ");
      if (length == std::string::npos || length > head_end) return false;
      // The 4 is the blank line's own bytes and the 16 the length of "Content-Length: ". With
      // head_end at 150 and a length of 7362, the answer is complete at 7516 bytes.
      need = head_end + 4 + std::strtoul(buffer.c_str() + length + 16, nullptr, 10);
      *closing = buffer.find("Connection: close") < head_end;
    }
  }
}

struct Figures {
  double per_second = 0, p50_us = 0, p99_us = 0;
};

// Runs one closed loop per connection for the set time, then merges the samples. All figures stay
// zero if no request succeeded.
Figures load(int port, int connections) {
  std::atomic<bool> go{false}, over{false};
  // Sized in full before a thread starts, so the references the clients take stay valid. Each
  // client appends to its own vector, which needs no lock; the join comes before the vectors are
  // read.
  std::vector<std::vector<float>> times(static_cast<size_t>(connections));
  std::vector<std::thread> clients;
  for (int i = 0; i < connections; ++i)
    clients.emplace_back([&, i] {
      std::vector<float>& mine = times[static_cast<size_t>(i)];
      std::string buffer;
      int fd = connect_to(port);
      while (!go) std::this_thread::yield();
      while (!over && fd >= 0) {
        bool closing = false;
        // A sample covers sending the request and reading its whole answer. Reconnecting falls
        // outside the samples but inside the run's wall time, so it lowers the rate and not the
        // percentiles.
        const Clock::time_point began = Clock::now();
        const bool ok = exchange(fd, buffer, &closing);
        if (ok)
          mine.push_back(std::chrono::duration<float, std::micro>(Clock::now() - began).count());
        if (!ok || closing) {
          close(fd);
          fd = connect_to(port);
        }
      }
      if (fd >= 0) close(fd);
    });
  const Clock::time_point began = Clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(kSecondsPerRun));
  over = true;
  for (std::thread& t : clients) t.join();
  // Taken after the joins, since requests still in flight when over is set are finished and
  // counted as well.
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  std::vector<float> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  Figures f;
  if (all.empty()) return f;
  std::sort(all.begin(), all.end());
  f.per_second = static_cast<double>(all.size()) / seconds;
  f.p50_us = all[all.size() / 2];
  // With 200 sorted samples this picks index 198, and the median above it index 100.
  f.p99_us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

// A reading of several printers, about the size serve answers with.
std::string reading_text() {
  // Comes to 7362 bytes: six printers of 1222 bytes each, five commas, and 25 bytes around them.
  std::string text = "{\"round\":1,\"printers\":[";
  for (int i = 0; i < 6; ++i)
    text += std::string(i ? "," : "") + "{\"port\":" + std::to_string(i) + ",\"filler\":\"" +
            std::string(1200, 'x') + "\"}";
  return text + "]}";
}

} // namespace

int main() {
  const std::string body = reading_text();

  veskctl::Board board;
  auto snapshot = std::make_shared<veskctl::Snapshot>();
  snapshot->round = 1;
  snapshot->printers = body;
  snapshot->metrics = "veskstat_printers 6\n";
  veskctl::publish(board, snapshot);
  int serve_port = 0;
  std::string error;
  veskctl::HttpServer* serve =
      veskctl::start_http(board, "127.0.0.1", 0, std::chrono::milliseconds(1000),
                          veskctl::HttpLimits{}, nullptr, &serve_port, &error);
  if (!serve) {
    std::fprintf(stderr, "http_bench: %s\n", error.c_str());
    return 1;
  }

  httplib::Server trivial;
  trivial.set_tcp_nodelay(true);
  // The handler holds body by reference, so body must outlive the server; it is declared first in
  // main for both servers to use.
  trivial.Get("/api/printers", [&body](const httplib::Request&, httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_content(body, "application/json");
  });
  // Binding before the thread starts makes the port known here. The thread is needed because
  // listen_after_bind blocks until stop() is called.
  const int trivial_port = trivial.bind_to_any_port("127.0.0.1");
  std::thread trivial_thread([&] { trivial.listen_after_bind(); });
  while (!trivial.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::printf("GET /api/printers (%zu bytes), %.0f s a run, on %u processors\n", body.size(),
              kSecondsPerRun, std::thread::hardware_concurrency());
  std::printf("%-12s %-8s %12s %10s %10s %16s\n", "connections", "server", "requests/s", "p50 us",
              "p99 us", "serve / trivial");
  bool within = true;
  for (int connections : kConcurrency) {
    // The servers are loaded in turn, never together, so neither run's clients compete with the
    // other's for processors.
    const Figures peer = load(trivial_port, connections);
    const Figures ours = load(serve_port, connections);
    const double ratio = peer.per_second > 0 ? ours.per_second / peer.per_second : 0;
    std::printf("%-12d %-8s %12.0f %10.0f %10.0f\n", connections, "trivial", peer.per_second,
                peer.p50_us, peer.p99_us);
    std::printf("%-12d %-8s %12.0f %10.0f %10.0f %15.2fx\n", connections, "serve", ours.per_second,
                ours.p50_us, ours.p99_us, ratio);
    // 1/1.1 is about 0.909, so 9200 against 10000 requests a second passes and 9000 does not. One
    // miss holds for the whole run, but the exit status stays 0.
    within = within && ratio >= 1 / 1.1;
  }
  std::printf("floor: serve at least 1/1.1 of the trivial server's rate at every concurrency: %s\n",
              within ? "met" : "NOT met");
  trivial.stop();
  trivial_thread.join();
  veskctl::close_board(board);
  veskctl::stop_http(serve);
  return 0;
}
