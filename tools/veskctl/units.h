// The cutter and settings commands' common parts: values in the printer's
// ranges (checked by the command line, so a wrong one is a usage error that
// names the range), readings shown as aligned text or JSON, and changes
// sent, each an action word of its own.
#pragma once

#include "command_line.h"

#include "transport/commands.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veskctl::units {

using vesk::Command;

// A whole number in decimal (or hexadecimal after 0x) within lo..hi, or 0
// when `zero` allows it.
struct Range {
  const char* what;
  long long lo, hi;
  bool zero = false;
};

inline constexpr Range kMode = {"a mode", 0, 1};

// The command line's check of the range, and the range as text.
CLI::Validator checked(const Range& r);
std::string range_text(const Range& r);

// A usage error's message on err; kExitUsage.
int usage(const Session& session, const std::string& message);
// The port's printer takes the command (asked with the filter on), or a
// message saying why not.
bool takes(const Session& session, int port, Command command, const std::string& what);
// One setting sent: "<what>: sent" (with --json the port, the setting, the
// values and the result), or the reason it was not.
int sent(const Session& session, int port, const std::string& what, int result, bool json,
         const std::vector<std::string>& values = {});

enum class Shown { Number, Hex, Text };

struct Reading {
  const char* name; // the text form's label, and what settings get takes
  const char* key;  // JSON
  Command command;
  Shown shown;
  // The value, or false when the read failed; texts go to `text`.
  std::function<bool(int port, long long* value, std::string* text)> read;
};

// A number read whose failure value is -1.
Reading number(const char* name, const char* key, Command command, int (*get)(int));
Reading text_of(const char* name, const char* key, Command command, int (*get)(int, char*));
// Every reading, unsupported (the filter refuses it for this printer) told
// apart from failed; as aligned text or one JSON object.
int show(const Session& session, int port, bool json, const char* what,
         const std::vector<Reading>& readings);

// One change: its name, its values' ranges, the command the filter decides
// on, and the call with the values.
struct Change {
  const char* name;
  const char* help;
  const char* values; // the values' names, the last in [...] when it repeats
  std::vector<Range> ranges;
  size_t least, most; // how many values
  Command command;
  std::function<int(int port, const std::vector<int>& v)> send;
};

// Each change as an action word of `parent`, its values as positionals of
// their own ranges; `values` receives them in order, `port` and `json` are
// read when it runs.
void add_changes(CLI::App* parent, Action* action, const std::vector<Change>& changes,
                 std::shared_ptr<std::vector<std::string>> values, const int* port,
                 const bool* json);

} // namespace veskctl::units
