// The mode command: a print mode set for the following prints.
#include "maintenance.h"

#include "transport/commands.h"
#include "veskstat.h"

namespace veskctl {
namespace {

using namespace maintenance;

struct ModeOptions {
  int port = 0;
  std::string name; // cutter, retention, overcoat, retry
  int value = 0;
};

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

int run_mode(Session& session, const ModeOptions& o) {
  const ModeRow* row = nullptr;
  for (const ModeRow& m : kModes)
    if (o.name == m.name) row = &m;
  if (!row) return fail(session, "mode takes cutter, retention, overcoat or retry");
  if (o.value < 0 || o.value > kMostDigits8)
    return fail(session, "a mode value is 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, o.port)) return kExitFailed;
  if (!takes(o.port, row->command_id))
    return fail(session, not_taken(o.port, row->command_id, row->what));
  if (row->set(o.port, o.value) != 1)
    return fail(session, where(o.port) + ": " + row->what + " not set");
  std::fprintf(session.out, "%s %d set on %s\n", row->what, o.value, where(o.port).c_str());
  return kExitOk;
}

} // namespace

void add_mode(CLI::App& app, Action* action) {
  auto options = std::make_shared<ModeOptions>();
  CLI::App* mode = app.add_subcommand(
      "mode", "Set a print mode for the following prints: cutter, retention, overcoat (the "
              "overcoat finish) or retry (the retry control), to VALUE (0 to 99999999; the "
              "printer gives the values their meaning).");
  std::vector<std::string> names;
  for (const ModeRow& m : kModes) names.push_back(m.name);
  mode->add_option("NAME", options->name, "cutter, retention, overcoat or retry")
      ->required()
      ->check(CLI::IsMember(names));
  mode->add_option("VALUE", options->value, "The mode's value")
      ->required()
      ->check(whole_number(false, "a mode value from 0 to 99999999"))
      ->check(CLI::Range(0, kMostDigits8));
  port_option(mode, &options->port);
  runs(mode, action, options, run_mode);
}

} // namespace veskctl
