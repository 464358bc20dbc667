// serve's HTTP side where the build has no HTTP library (the Windows build):
// serve says so and ends.
#include "serve.h"

namespace veskctl {

HttpServer* start_http(Board&, const std::string&, int, std::chrono::milliseconds,
                       const HttpLimits&, std::FILE*, int*, std::string* error) {
  *error = "serve is not in this build of veskctl: it has no HTTP server";
  return nullptr;
}

void stop_http(HttpServer*) {}

} // namespace veskctl
