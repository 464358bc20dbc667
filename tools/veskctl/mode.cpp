// The mode command: a print mode set for the following prints.
#include "maintenance.h"

#include "json.h"

#include "transport/commands.h"
#include "veskstat.h"

namespace veskctl {
namespace {

using namespace maintenance;

// Filled by the parser and then checked again by run_mode, which doesn't rely on the parser's
// checks.
struct ModeOptions {
  int port = 0;
  std::string name; // cutter, retention, overcoat, retry
  int value = 0;
  bool json = false;
};

// Ties together what one mode needs: the name typed, the words for messages, the command the
// filter is asked about, and the export that sets it. The id and the export must belong to the
// same command, or the wrong one is checked.
struct ModeRow {
  const char* name;
  const char* what;
  int command_id;
  int (*set)(int port, int value);
};

constexpr ModeRow kModes[] = {
    {"cutter", "cutter mode", vesk::kCntrlCutter, SetCutterMode},
    {"retention", "retention mode", vesk::kCntrlRetention, SetRetentionMode},
    {"overcoat", "overcoat finish", vesk::kCntrlOvercoat, SetOvercoatFinish},
    {"retry", "retry control", vesk::kCntrlBuffcntrl, SetRetryControl},
};

// The checks run from cheap to costly: the arguments first, then the port, then the filter's
// verdict, and only then the setting itself. A wrong name or value is thus a usage error even when
// the port is missing.
int run_mode(Session& session, const ModeOptions& o) {
  const ModeRow* row = nullptr;
  for (const ModeRow& m : kModes)
    if (o.name == m.name) row = &m;
  // Must come before row is used below; it is null when no name matched.
  if (!row) return usage_error(session, "mode takes cutter, retention, overcoat or retry");
  if (o.value < 0 || o.value > kMostDigits8)
    return usage_error(session, "a mode value is 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, o.port)) return kExitFailed;
  // Asked before setting, so that a refusal can name the model and the firmware needed instead of
  // just "not set".
  if (!takes(o.port, row->command_id))
    return fail(session, not_taken(o.port, row->command_id, row->what));
  // Only 1 counts as success; 0 and negative results both fail.
  if (row->set(o.port, o.value) != 1)
    return fail(session, where(o.port) + ": " + row->what + " not set");
  put_done(session.out, o.json,
           std::string(row->what) + " " + std::to_string(o.value) + " set on " + where(o.port) +
               "\n",
           {{"port", o.port}, {"mode", row->name}, {"value", o.value}, {"result", "set"}});
  return kExitOk;
}

} // namespace

void add_mode(CLI::App& app, Action* action) {
  auto options = std::make_shared<ModeOptions>();
  CLI::App* mode = app.add_subcommand(
      "mode", "Set a print mode for the following prints: cutter, retention, overcoat (the "
              "overcoat finish) or retry (the retry control), to VALUE (0 to 99999999; the "
              "printer gives the values their meaning).");
  // Taken from the table, so the parser accepts the names run_mode can find. The help and error
  // texts spell the names out and must be kept in step by hand.
  std::vector<std::string> names;
  for (const ModeRow& m : kModes) names.push_back(m.name);
  mode->add_option("NAME", options->name, "cutter, retention, overcoat or retry")
      ->required()
      ->check(one_of("a mode", names));
  mode->add_option("VALUE", options->value, "The mode's value")
      ->required()
      ->check(whole_number(false, "a mode value from 0 to 99999999"));
  port_option(mode, &options->port);
  json_option(mode, &options->json);
  runs(mode, action, options, run_mode);
}

} // namespace veskctl
