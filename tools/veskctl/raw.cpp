// The raw command: a frame built from its parts, sent as it is or as a query
// whose reply is printed.
#include "command_line.h"
#include "json.h"

#include "veskstat.h"

#include <algorithm>

namespace veskctl {
namespace {

// The parser fills these through the references add_raw hands out, and run_raw reads them later,
// when the stored action runs. has_payload is kept apart from payload because an empty string
// alone cannot tell an empty PAYLOAD from an omitted one.
struct RawOptions {
  int port = 0;
  std::string command_class, name, payload;
  bool has_payload = false;
  bool query = false;
  bool json = false;
};

int run_raw(Session& session, const RawOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  // Both length checks must come before the padding below: 6 - size() is unsigned, so a longer
  // class would wrap round to a huge count of spaces.
  if (options.command_class.size() > 6)
    return usage_error(session,
                       "the class \"" + options.command_class + "\" is longer than 6 characters");
  if (options.name.size() > 16)
    return usage_error(session, "the name \"" + options.name + "\" is longer than 16 characters");
  std::string payload, error;
  // Without PAYLOAD nothing is unescaped and payload stays empty.
  if (options.has_payload && !unescape(options.payload, &payload, &error))
    return usage_error(session, error);
  // Measured after unescaping, since these are the bytes that go out. 99999999 is the most that
  // eight digits can hold; one more byte would print nine and shift the payload.
  if (payload.size() > 99999999) return usage_error(session, "the payload is too long");
  if (!check_port(session, port)) return kExitFailed;

  // ESC, the unit, class and name padded with spaces, then the payload's
  // length as eight digits, or eight spaces when there is none.
  std::string frame = "\x1bP";
  // A class of 3 characters gets 3 spaces, so the name starts at offset 8 whatever the class.
  frame += options.command_class + std::string(6 - options.command_class.size(), ' ');
  frame += options.name + std::string(16 - options.name.size(), ' ');
  if (options.has_payload) {
    char length[16];
    // A payload of 5 bytes gives 00000005, and the whole frame is then 2 + 6 + 16 + 8 + 5 = 37
    // bytes. Without payload it is 32.
    std::snprintf(length, sizeof length, "%08zu", payload.size());
    frame += length + payload;
  } else {
    frame += std::string(8, ' ');
  }

  // Taken from the string's size, so zero bytes inside the payload are counted and sent. The limit
  // on the payload keeps it within an int.
  const int length = static_cast<int>(frame.size());
  Json done = {{"port", port}, {"sent", json_text(frame)}, {"bytes", length}};
  if (!options.query) {
    if (SetCommand(port, frame.data(), length) != 1) return fail(session, where + ": not sent");
    done["result"] = "sent";
    put_done(session.out, options.json, "sent " + std::to_string(length) + " bytes\n", done);
    return kExitOk;
  }
  // One byte more than the call is told about, so the last byte stays zero.
  std::vector<char> reply(4097, 0);
  int got = GetCommandEX(port, frame.data(), length, reply.data(), 4096);
  // Only a negative result is a failure; 0 is an empty reply, printed as an empty line.
  if (got < 0) return fail(session, where + ": no reply");
  // The view is cut at the 4096 bytes offered, even if got is larger, and carries its length, so
  // zero bytes in the reply are kept.
  const std::string_view bytes(reply.data(), static_cast<size_t>(std::min(got, 4096)));
  done["reply"] = json_text(bytes);
  put_done(session.out, options.json, escaped(bytes) + "\n", done);
  return kExitOk;
}

} // namespace

void add_raw(CLI::App& app, Action* action) {
  // Shared with the callback and the action, which keep it alive after this function returns; the
  // references given to the parser point into it.
  auto options = std::make_shared<RawOptions>();
  RawOptions& o = *options;
  CLI::App* raw = app.add_subcommand(
      "raw", "Send a command frame built from its parts: ESC, P, CLASS padded to 6, NAME padded "
             "to 16, the payload's length in 8 digits (8 spaces without payload), PAYLOAD. With "
             "--query, read the reply and print it.");
  raw->add_option("CLASS", o.command_class, "Command class, at most 6 characters")->required();
  raw->add_option("NAME", o.name, "Command name, at most 16 characters")->required();
  CLI::Option* payload = raw->add_option(
      "PAYLOAD", o.payload,
      "Payload bytes; \\\\ \\r \\n \\t \\0 and \\xNN stand for the bytes they name");
  port_option(raw, &o.port);
  json_option(raw, &o.json);
  raw->add_flag("--query", o.query,
                "Read the reply and print it (other bytes than printable ASCII as \\xNN)");
  // An empty PAYLOAD is a payload too: its length goes out as 00000000.
  raw->callback([action, options, payload] {
    // The count is known only after parsing, so it is taken here in the callback.
    options->has_payload = payload->count() > 0;
    *action = [options](Session& session) { return run_raw(session, *options); };
  });
}

} // namespace veskctl
