// The rfid command: the media's RFID facts.
#include "maintenance.h"

#include "json.h"

#include "transport/commands.h"
#include "veskstat.h"

namespace veskctl {
namespace {

using namespace maintenance;

// items keeps the order given and any repeats; empty means that only the two fixed facts are read.
struct RfidOptions {
  int port = 0;
  std::vector<int> items; // reserved data items to read
  bool json = false;
};

int run_rfid(Session& session, const RfidOptions& o) {
  const int port = o.port;
  // Every item is checked before the first reading, so one bad number ends the command with
  // nothing read.
  for (int item : o.items)
    if (item < 0 || item > kMostDigits8)
      return usage_error(session, "an item number is 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, port)) return kExitFailed;
  enum class Outcome { Read, Unsupported, Failed };
  // One fact, as both output forms need it: label for the text, key for the JSON. is_text chooses
  // between text and number, and neither is used unless outcome is Read.
  struct Line {
    std::string label, key;
    Outcome outcome = Outcome::Failed;
    std::string text; // a text reading
    int number = 0;   // the initial count
    bool is_text = true;
  };
  std::vector<Line> lines;
  // Stays on to the end of the function, so the refused call in the lambda below is made under the
  // filter.
  FilterOn filter;
  // Zero counts as read, so an initial count of 0 is shown as 0. A negative result is unsupported
  // or failed, by the filter's verdict on the command passed in.
  auto outcome = [&](int got, int command) {
    if (got >= 0) return Outcome::Read;
    return refused(port, command) ? Outcome::Unsupported : Outcome::Failed;
  };
  {
    Text text;
    int got = GetRfidMediaClass(port, text.bytes.data());
    lines.push_back(
        {"media class", "media_class", outcome(got, vesk::kInfoMediaClassRfid), text.read()});
  }
  {
    int got = GetInitialMediaCount(port);
    // got is stored even when negative; the outcome keeps such a number from being shown.
    Line line{"initial count", "initial_count", outcome(got, vesk::kInfoMqtyDefault), "", got};
    line.is_text = false;
    lines.push_back(line);
  }
  // A repeated item is read again and gets a line of its own in the text. In the JSON both share
  // one key, and the later value stays.
  for (int item : o.items) {
    Text text;
    int got = GetRfidReserveData(port, text.bytes.data(), item);
    lines.push_back({"reserve data " + std::to_string(item), std::to_string(item),
                     outcome(got, vesk::kInfoRfidResvData), text.read()});
  }
  int failed = 0;
  // Each comparison adds 0 or 1; unsupported facts are not counted.
  for (const Line& l : lines) failed += l.outcome == Outcome::Failed;
  if (o.json) {
    Json reserve = Json::object(), unsupported = Json::array(), failures = Json::array();
    Json json = {{"port", port}};
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      Json value = nullptr;
      if (l.outcome == Outcome::Read) value = l.is_text ? json_text(l.text) : Json(l.number);
      // Relies on the order above: the first two lines are the fixed facts and go at the top
      // level, the rest under reserve_data. Another fixed fact needs this bound raised.
      if (i < 2)
        json[l.key] = value;
      else
        reserve[l.key] = value;
      // Reserved items are listed by number alone, such as "7" beside "media_class".
      if (l.outcome == Outcome::Unsupported) unsupported.push_back(l.key);
      if (l.outcome == Outcome::Failed) failures.push_back(l.key);
    }
    json["reserve_data"] = std::move(reserve);
    json["unsupported"] = std::move(unsupported);
    json["failed"] = std::move(failures);
    put_json(session.out, json);
  } else {
    std::string out;
    for (const Line& l : lines) {
      std::string value = l.outcome == Outcome::Unsupported ? "unsupported"
                          : l.outcome == Outcome::Failed    ? "failed"
                          : l.is_text                       ? printable(l.text)
                                                            : std::to_string(l.number);
      // Values line up at column 20. "reserve data 12345" has 18 characters and gets 2 spaces;
      // "reserve data 12345678" has 21 and gets one, which keeps label and value apart.
      out +=
          l.label + std::string(l.label.size() < 20 ? 20 - l.label.size() : 1, ' ') + value + "\n";
    }
    put(session.out, out);
  }
  // Reached after the output is printed, so a partial result is still shown. With three items the
  // total is 5, the two fixed facts included.
  if (failed == 0) return kExitOk;
  return fail(session, where(port) + ": " + std::to_string(failed) + " of " +
                           std::to_string(lines.size()) + " readings failed");
}

} // namespace

void add_rfid(CLI::App& app, Action* action) {
  // Shared because the parser writes into it and run_rfid reads it after this function has
  // returned.
  auto options = std::make_shared<RfidOptions>();
  CLI::App* rfid = app.add_subcommand(
      "rfid", "Show the media's RFID facts: the media class, the initial media count and, with "
              "--item, reserved data items. A fact the model does not support shows as "
              "unsupported.");
  port_option(rfid, &options->port);
  json_option(rfid, &options->json);
  // The check turns a bad number away while parsing; run_rfid tests the range again for itself.
  rfid->add_option("--item", options->items,
                   "A reserved data item to read, 0 to 99999999 (may be given more than once)")
      ->type_name("N")
      ->check(whole_number(false, "an item number from 0 to 99999999"));
  runs(rfid, action, options, run_rfid);
}

} // namespace veskctl
