// The raw command: a frame built from its parts, sent as it is or as a query
// whose reply is printed.
#include "tool.h"

#include "veskstat.h"

namespace veskctl {

int run_raw(Session& session, const RawOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  if (options.command_class.size() > 6)
    return fail(session, "the class \"" + options.command_class + "\" is longer than 6 characters");
  if (options.name.size() > 16)
    return fail(session, "the name \"" + options.name + "\" is longer than 16 characters");
  std::string payload, error;
  if (options.has_payload && !unescape(options.payload, &payload, &error))
    return fail(session, error);
  if (payload.size() > 99999999) return fail(session, "the payload is too long");
  if (!check_port(session, port)) return kExitFailed;

  // ESC, the unit, class and name padded with spaces, then the payload's
  // length as eight digits, or eight spaces when there is none.
  std::string frame = "\x1bP";
  frame += options.command_class + std::string(6 - options.command_class.size(), ' ');
  frame += options.name + std::string(16 - options.name.size(), ' ');
  if (options.has_payload) {
    char length[16];
    std::snprintf(length, sizeof length, "%08zu", payload.size());
    frame += length + payload;
  } else {
    frame += std::string(8, ' ');
  }

  const int length = static_cast<int>(frame.size());
  if (!options.query) {
    if (SetCommand(port, frame.data(), length) != 1) return fail(session, where + ": not sent");
    std::fprintf(session.out, "sent %d bytes\n", length);
    return kExitOk;
  }
  std::vector<char> reply(4097, 0);
  int got = GetCommandEX(port, frame.data(), length, reply.data(), 4096);
  if (got < 0) return fail(session, where + ": no reply");
  put(session.out, escaped(std::string_view(reply.data(), static_cast<size_t>(got))) + "\n");
  return kExitOk;
}

} // namespace veskctl
