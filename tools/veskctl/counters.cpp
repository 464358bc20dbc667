// The counters command: every counter of the port, the life and matte tables
// at the index --table gives.
#include "readings.h"

#include "veskstat.h"

namespace veskctl {
namespace {

// Reads the counters of one port and prints them as text or JSON. The parse fills CountersOptions,
// run_counters passes the port and table index to read_counters, and print_reading turns the
// Reading that comes back into output and an exit code. read_counters describes each counter as a
// Query row and leaves the asking to read_table.
struct CountersOptions {
  int port = 0;
  bool json = false;
  unsigned table = 0; // index of the life and matte tables
};

int run_counters(Session& session, const CountersOptions& options) {
  return print_reading(session, read_counters(session, options.port, options.table), options.json);
}

} // namespace

// Prints nothing itself: a missing port also comes back as a Reading, made from missing_port's
// text, before any counter is asked for.
Reading read_counters(const Session& session, int port, unsigned table) {
  if (const std::string why = missing_port(session, port); !why.empty()) return failed_reading(why);
  // The library's getters take no text buffer, so these two wrappers fit them to the form a Query
  // calls and ignore the char*. The second also fixes the table index, so both indexed rows use
  // the same one.
  auto counter = [](int (*f)(int)) { return [f](int port, char*) { return f(port); }; };
  auto indexed = [table](int (*f)(int, unsigned)) {
    return [f, table](int port, char*) { return f(port, table); };
  };
  // The rows below hold only c_str() pointers into these two strings, so they must stay alive and
  // unchanged until read_table returns.
  const std::string life_table = "life table " + std::to_string(table);
  const std::string matte_table = "matte table " + std::to_string(table);
  const std::vector<Query> queries = {
      {"life", "life", command_of("GetCounterL"), false, counter(GetCounterL)},
      {life_table.c_str(), "life_table", command_of("GetCounterLifeEX"), false,
       indexed(GetCounterLifeEX)},
      {"matte", "matte", command_of("GetCounterMatte"), false, counter(GetCounterMatte)},
      {matte_table.c_str(), "matte_table", command_of("GetCounterMatteEX"), false,
       indexed(GetCounterMatteEX)},
      {"duplex", "duplex", command_of("GetCounterDuplex"), false, counter(GetCounterDuplex)},
      {"A", "a", command_of("GetCounterA"), false, counter(GetCounterA)},
      {"B", "b", command_of("GetCounterB"), false, counter(GetCounterB)},
      {"P", "p", command_of("GetCounterP"), false, counter(GetCounterP)},
      {"M", "m", command_of("GetCounterM"), false, counter(GetCounterM)},
  };
  return read_table(port, "counters", queries);
}

void add_counters(CLI::App& app, Action* action) {
  CLI::App* counters = app.add_subcommand(
      "counters", "Show every counter of the port: life, life table, matte, matte table, duplex, "
                  "A, B, P and M. A counter the model does not support shows as unsupported.");
  // Shared with the stored action, which reads the options after this function has returned.
  auto options = std::make_shared<CountersOptions>();
  port_option(counters, &options->port);
  json_option(counters, &options->json);
  counters->add_option("--table", options->table, "Index of the life and matte tables (default 0)")
      ->type_name("N")
      ->check(number_in("a table index", 0, 9999));
  runs(counters, action, options, run_counters);
}

} // namespace veskctl
