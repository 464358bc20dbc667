// The head of an HTTP request as serve's gate reads it, before the HTTP
// library sees it: bounds on its parts, found as its bytes arrive, and the
// few facts that decide where it goes. Pure: no sockets, no HTTP library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veskctl {

// What one client may hold of the server. The defaults are serve's; tests
// set shorter times.
struct HttpLimits {
  std::chrono::milliseconds idle_timeout{5000};   // for a request's first byte
  std::chrono::milliseconds head_timeout{10000};  // from its first byte to the end of its head
  std::chrono::milliseconds write_timeout{10000}; // for a whole answer
  std::chrono::milliseconds linger{2};            // a worker's look for the next request
  size_t line_bytes = 8192;                       // the request line
  size_t header_bytes = 8192;                     // each header line
  size_t headers = 100;
  size_t head_bytes = 64 * 1024; // request line and headers together
  size_t connections = 512, connections_per_address = 256;
  unsigned requests_per_connection = 1000;
  unsigned threads = 8; // answering requests; waiting ones hold none
  int backlog = 512;
};

// How far a request's head has been read (the bytes from the connection's
// start, scanned once each as they come).
enum class HeadVerdict { kIncomplete, kComplete, kLineTooLong, kHeadersTooLarge };
struct HeadScan {
  HeadVerdict verdict = HeadVerdict::kIncomplete;
  size_t length = 0; // of the whole head, with its empty line, once complete
  size_t pos = 0, line_start = 0, lines = 0;
};
void scan_head(std::string_view in, const HttpLimits& limits, HeadScan* scan);

// What the server needs of a complete head before cpp-httplib reads it.
struct HeadFacts {
  std::string_view method, path;
  int64_t after = -1; // ?after=ROUND, -1 without
  bool body = false;  // a Content-Length other than 0, or a Transfer-Encoding
};
HeadFacts head_facts(std::string_view head);
bool valid_utf8(std::string_view text);

} // namespace veskctl
