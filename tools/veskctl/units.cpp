// The cutter and settings commands' common parts (units.h).
#include "units.h"

#include "json.h"

#include "veskstat.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace veskctl::units {

// Turns tables of readings and changes into command line words, printer calls and reports.
// add_changes makes a subcommand of each Change and stores an action that checks the port, asks
// takes whether the printer accepts the command, calls the change's send and reports through sent.
// show walks a list of Readings, asks the filter about each one and prints the results as aligned
// text or one JSON object. A command the filter refuses stops a change, but in show it is only
// listed as unsupported.
CLI::Validator checked(const Range& r) {
  return number_in(r.what, r.lo, r.hi, r.zero);
}

std::string range_text(const Range& r) {
  // Neighbouring bounds read better as a choice: 0 and 1 give "0 or 1", while 5 and 10 with zero
  // allowed give "0 or 5 to 10".
  const char* between = r.hi == r.lo + 1 ? " or " : " to ";
  std::string text = std::to_string(r.lo) + between + std::to_string(r.hi);
  return r.zero ? "0 or " + text : text;
}

int usage(const Session& session, const std::string& message) {
  return usage_error(session, message);
}

bool takes(const Session& session, int port, Command command, const std::string& what) {
  bool refused_here;
  {
    // The inner block ends the filter's life right after the question, so firmware_needed and the
    // message run without it.
    FilterOn filter;
    refused_here = refused(port, command);
  }
  if (!refused_here) return true;
  const int needed = firmware_needed(port, command);
  std::string why = "port " + std::to_string(port) + ": model " + std::to_string(model_id(port)) +
                    " does not take " + what;
  // Only a number above 1 is shown as a version, its last two digits after the point: 215 becomes
  // 02.15. Otherwise the message stops at the model.
  if (needed > 1) {
    char version[16];
    std::snprintf(version, sizeof version, "%02d.%02d", needed / 100, needed % 100);
    why += " before firmware " + std::string(version);
  }
  fail(session, why);
  return false;
}

int sent(const Session& session, int port, const std::string& what, int result, bool json,
         const std::vector<std::string>& values) {
  // The printer call has already been made by the time this runs; result is its return value, and
  // only 1 counts as sent.
  if (result != 1) return fail(session, "port " + std::to_string(port) + ": " + what + " not sent");
  Json numbers = Json::array();
  for (const std::string& word : values) numbers.push_back(number_of(word));
  put_done(session.out, json, what + ": sent\n",
           {{"port", port}, {"setting", what}, {"values", std::move(numbers)}, {"result", "sent"}});
  return kExitOk;
}

// Since -1 means failure, a getter that can return -1 as a real value does not fit here. The name
// and key pointers are stored as they are, so they must outlive the reading; string literals do.
Reading number(const char* name, const char* key, Command command, int (*get)(int)) {
  return {name, key, command, Shown::Number, [get](int port, long long* value, std::string*) {
            *value = get(port);
            return *value != -1;
          }};
}

Reading text_of(const char* name, const char* key, Command command, int (*get)(int, char*)) {
  return {name, key, command, Shown::Text, [get](int port, long long*, std::string* text) {
            // A fresh zeroed buffer for each read. The getter is not told its size, so its text
            // must fit in 4097 bytes; the copy below stops at the first zero byte.
            std::vector<char> buffer(4097, 0);
            if (get(port, buffer.data()) < 0) return false;
            *text = buffer.data();
            return true;
          }};
}

int show(const Session& session, int port, bool json, const char* what,
         const std::vector<Reading>& readings) {
  Json values = Json::object(), unsupported = Json::array(), failures = Json::array();
  std::string out;
  for (const Reading& r : readings) {
    bool refused_here;
    {
      FilterOn filter;
      refused_here = refused(port, r.command);
    }
    long long value = 0;
    std::string text;
    // The short circuit keeps a refused command from being sent at all.
    bool read = !refused_here && r.read(port, &value, &text);
    std::string shown = refused_here ? "unsupported" : "failed";
    if (refused_here) {
      unsupported.push_back(r.key);
      // Unsupported and failed readings are both null among the values; only the two key lists
      // tell them apart.
      values[r.key] = nullptr;
    } else if (!read) {
      failures.push_back(r.key);
      values[r.key] = nullptr;
    } else if (r.shown == Shown::Text) {
      shown = printable(text);
      values[r.key] = json_text(text);
    } else if (r.shown == Shown::Hex) {
      shown = hex32(static_cast<uint32_t>(value));
      values[r.key] = shown;
    } else {
      shown = std::to_string(value);
      values[r.key] = value;
    }
    std::string label = r.name;
    // Values start in column 22: a label of 10 characters gets 12 blanks, and one of 22 or more
    // gets a single blank.
    out += label + std::string(label.size() < 22 ? 22 - label.size() : 1, ' ') + shown + "\n";
  }
  // Counted before failures is moved into the JSON below, after which its size could no longer be
  // relied on.
  const size_t failed = failures.size();
  if (json)
    put_json(session.out, {{"port", port},
                           {what, std::move(values)},
                           {"unsupported", std::move(unsupported)},
                           {"failed", std::move(failures)}});
  else
    put(session.out, out);
  if (failed == 0) return kExitOk;
  return fail(session, "port " + std::to_string(port) + ": " + std::to_string(failed) + " of " +
                           std::to_string(readings.size()) + " readings failed");
}

namespace {

// Sends a change whose values the command line checked.
int run_change(Session& session, int port, bool json, const Change& change,
               const std::vector<std::string>& words) {
  std::vector<int> values;
  // The cast to int keeps a value intact only while the ranges in the change tables stay within
  // int.
  for (const std::string& word : words) values.push_back(static_cast<int>(number_of(word)));
  // check_port and takes print their own message, so a failure here needs only the exit status.
  if (!check_port(session, port)) return kExitFailed;
  if (!takes(session, port, change.command, change.name)) return kExitFailed;
  return sent(session, port, change.name, change.send(port, values), json, words);
}
} // namespace

void add_changes(CLI::App* parent, Action* action, const std::vector<Change>& changes,
                 std::shared_ptr<std::vector<std::string>> values, const int* port,
                 const bool* json) {
  // The callbacks keep a reference to c, so the caller's vector must stay alive and unchanged
  // until the action has run.
  for (const Change& c : changes) {
    CLI::App* word = parent->add_subcommand(c.name, c.help);
    std::vector<std::string> names;
    // Splits the names at single blanks: "X Y [Z...]" gives X, Y and [Z...]. The last name ends at
    // the string's end, which puts from past it and stops the loop.
    for (size_t from = 0, end; from < std::strlen(c.values); from = end + 1) {
      end = std::string_view(c.values).find(' ', from);
      if (end == std::string_view::npos) end = std::strlen(c.values);
      names.emplace_back(c.values + from, end - from);
    }
    // One slot per fixed value, then the repeating rest.
    auto slots = std::make_shared<std::vector<std::string>>(c.least);
    auto rest = std::make_shared<std::vector<std::string>>();
    for (size_t i = 0; i < names.size(); ++i) {
      // Names beyond the last range share it: with two ranges, the third name uses index 1. ranges
      // must not be empty, or size() - 1 would wrap around.
      const Range& r = c.ranges[std::min(i, c.ranges.size() - 1)];
      const std::string help = std::string(r.what) + ", " + range_text(r);
      if (i < c.least) {
        word->add_option(names[i], (*slots)[i], help)->type_name("")->required()->check(checked(r));
      } else {
        // Cuts the bracket and dots off: in "[Z...]" the first dot is at index 2, so one character
        // from index 1 is taken, Z.
        const std::string name = names[i].substr(1, names[i].find('.') - 1);
        word->add_option(name, *rest, help + " (at most " + std::to_string(c.most - c.least) + ")")
            ->type_name("")
            ->expected(0, static_cast<int>(c.most - c.least))
            ->check(checked(r));
      }
    }
    word->callback([action, values, slots, rest, port, json, &c] {
      // Fixed values first, then the repeating ones, which is the order send receives them in;
      // assign drops whatever values held before.
      values->assign(slots->begin(), slots->end());
      values->insert(values->end(), rest->begin(), rest->end());
      *action = [values, port, json, &c](Session& session) {
        return run_change(session, *port, *json, c, *values);
      };
    });
  }
}

} // namespace veskctl::units
