// The reading commands (list, status, info, counters, media, tower status)
// as data: each returns what it found, and the caller prints it (the
// commands) or publishes its JSON as it is (serve).
#pragma once

#include "command_line.h"
#include "json.h"

#include "exports/export_table.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veskctl {

struct Reading {
  Json json;                       // what --json prints; null: nothing (no such port)
  std::string text;                // what is printed without --json
  std::vector<std::string> errors; // messages for err, without "veskctl: "
  std::vector<std::string> notes;  // notices for err (none with -q), without "veskctl: "
  int status = kExitOk;
};

// A reading that found nothing: its message alone, and a failed status.
Reading failed_reading(const std::string& message);

Reading read_list(const Session& session);
Reading read_status(const Session& session, int port);
// The status page's name for the port's status when it shows red (a device
// error, a status unknown, a printer lost); empty otherwise.
std::string status_trouble(int port);
Reading read_info(const Session& session, int port);
Reading read_counters(const Session& session, int port, unsigned table);
Reading read_media(const Session& session, int port);
Reading read_tower_status(const Session& session, int port);

// Whether the port's printer answers the tower's commands (the filter's
// verdict).
bool has_tower(int port);

// The command the filter decides on for an export, from the export list.
consteval int command_of(const char* export_name) {
  return vesk::export_row(export_name)->command;
}

// One query of a table of readings (info, counters).
struct Query {
  const char* label; // text form
  const char* key;   // JSON form
  int command_id;    // what the filter decides on
  bool text;         // a text reply rather than a number
  std::function<int(int port, char* text)> read;
};

// Every query with the printer filter on, so that a command the model does
// not support is told apart from one that failed: one line each, or one
// JSON object with the values under `what`.
Reading read_table(int port, const char* what, const std::vector<Query>& queries);

// The options of a reading of one port.
struct PortOptions {
  int port = 0;
  bool json = false;
};
// Gives the command --port and --json; it prints what `read` returns.
std::shared_ptr<PortOptions> reads_port(CLI::App* command, Action* action,
                                        Reading (*read)(const Session& session, int port));

// Prints the reading as its command does: the JSON or the text on out, then
// the notices and the messages on err. Returns its exit status.
int print_reading(const Session& session, const Reading& reading, bool json);

} // namespace veskctl
