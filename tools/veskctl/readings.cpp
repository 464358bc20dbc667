// What the reading commands share: a table of queries read with the filter
// on, and a reading printed or refused.
#include "readings.h"

namespace veskctl {
namespace {

// Unsupported and Failed both leave a value null in the JSON, but only Failed makes the reading's
// status a failure.
enum class Outcome { Read, Unsupported, Failed };

// value stays empty unless outcome is Read. Numbers travel as digits, so one string serves both
// kinds until read_table turns them back into JSON numbers.
struct Result {
  Outcome outcome = Outcome::Failed;
  std::string value; // text, or the number's digits
};

// Reads every item with the printer filter on, so that a command the model
// does not support is told apart from one that failed; the filter is off
// again afterwards.
std::vector<Result> read_all(int port, const std::vector<Query>& queries) {
  std::vector<Result> results;
  FilterOn filter;
  for (const Query& q : queries) {
    // A fresh zeroed buffer for each query, so no text is carried over from the one before.
    std::vector<char> text(4097, 0);
    int value = q.read(port, text.data());
    Result result;
    // Exactly -1 means no reading; another negative number is kept as a value.
    if (value == -1) {
      // Asked while the filter is still on, since its verdict is what separates the two outcomes.
      result.outcome = refused(port, q.command_id) ? Outcome::Unsupported : Outcome::Failed;
    } else {
      result.outcome = Outcome::Read;
      // A text ends at its first zero byte; for a number the buffer is ignored and the returned
      // value is used.
      result.value = q.text ? std::string(text.data()) : std::to_string(value);
    }
    results.push_back(result);
  }
  return results;
}

} // namespace

// Goes through the queries twice: read_all does the reading, then the results are laid out as text
// and JSON. results[i] belongs to queries[i], so read_all must add one result for every query,
// failed ones included.
Reading read_table(int port, const char* what, const std::vector<Query>& queries) {
  std::vector<Result> results = read_all(port, queries);
  int failed = 0;
  for (const Result& r : results)
    if (r.outcome == Outcome::Failed) ++failed;
  Json values = Json::object(), unsupported = Json::array(), failures = Json::array();
  Reading reading;
  for (size_t i = 0; i < queries.size(); ++i) {
    const Result& r = results[i];
    const char* key = queries[i].key;
    // Every key appears among the values, null when not read; the two arrays tell why. With one
    // query read, one unsupported and one failed, there are three keys, two of them null, and one
    // key in each array.
    if (r.outcome != Outcome::Read)
      values[key] = nullptr;
    else if (queries[i].text)
      values[key] = json_text(r.value);
    else
      values[key] = std::stoll(r.value);
    if (r.outcome == Outcome::Unsupported) unsupported.push_back(key);
    if (r.outcome == Outcome::Failed) failures.push_back(key);
    reading.text += padded(queries[i].label, 20) +
                    (r.outcome == Outcome::Read          ? printable(r.value)
                     : r.outcome == Outcome::Unsupported ? "unsupported"
                                                         : "failed") +
                    "\n";
  }
  reading.json = {{"port", port},
                  {what, std::move(values)},
                  {"unsupported", std::move(unsupported)},
                  {"failed", std::move(failures)}};
  // The text and JSON are already complete here, so the readings that worked are still printed
  // beside the error. The example above gives "1 of 3 readings failed".
  if (failed > 0) {
    reading.errors.push_back("port " + std::to_string(port) + ": " + std::to_string(failed) +
                             " of " + std::to_string(queries.size()) + " readings failed");
    reading.status = kExitFailed;
  }
  return reading;
}

// The JSON stays null and the text empty, so print_reading puts nothing on out.
Reading failed_reading(const std::string& message) {
  Reading reading;
  reading.errors.push_back(message);
  reading.status = kExitFailed;
  return reading;
}

int print_reading(const Session& session, const Reading& reading, bool json) {
  if (!json)
    put(session.out, reading.text);
  else if (!reading.json.is_null())
    put_json(session.out, reading.json);
  // notices gives null when notices are to be left out; the errors below are reported regardless.
  if (std::FILE* err = notices(session))
    for (const std::string& note : reading.notes) put(err, "veskctl: " + note + "\n");
  // The result of fail is dropped, because the exit status is the one the reading carries.
  for (const std::string& message : reading.errors) fail(session, message);
  return reading.status;
}

namespace {

int run_reading(Session& session, const PortOptions& options,
                Reading (*read)(const Session&, int)) {
  return print_reading(session, read(session, options.port), options.json);
}

} // namespace

// Parsing only stores an action; the port is read when that action is run with a session. The
// returned pointer is the same object the action holds, so a change made through it before then is
// seen by the reading.
std::shared_ptr<PortOptions> reads_port(CLI::App* command, Action* action,
                                        Reading (*read)(const Session& session, int port)) {
  auto options = std::make_shared<PortOptions>();
  port_option(command, &options->port);
  json_option(command, &options->json);
  command->callback([action, options, read] {
    *action = [options, read](Session& session) { return run_reading(session, *options, read); };
  });
  return options;
}

} // namespace veskctl
