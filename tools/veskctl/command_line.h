// The command line as each command's file sees it: the command adds itself
// to CLI11's app with its options and action words, and says what runs when
// the command line chose it. cli.cpp adds them in --help's order.
#pragma once

#include "tool.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veskctl {

// What the parsed command line runs, in the world set up for it.
using Action = std::function<int(Session&)>;

// When `command` is the one chosen, the command line runs `run` on the
// options the parse filled in. Only a command without action words, or an
// action word, runs something (CLI11 calls a chosen word's callback after
// the parse).
template <class Options>
void runs(CLI::App* command, Action* action, std::shared_ptr<Options> options,
          int (*run)(Session&, const Options&)) {
  command->callback([action, options, run] {
    *action = [options, run](Session& session) { return run(session, *options); };
  });
}

// An integer written in decimal digits (with a sign when `negative`), of at
// most nine digits; the text `what` says what it must be.
CLI::Validator whole_number(bool negative, const std::string& what);
// Decimal (leading zeros and all) or hexadecimal after 0x, within lo to hi
// or 0 when `zero`; the message names the range: "\"19\" is not a cut
// position (0 or 20 to 999)".
CLI::Validator number_in(const std::string& what, long long lo, long long hi, bool zero = false);
// The message number_in gives for a value outside the range; empty when it
// is inside.
std::string number_error(const std::string& word, const std::string& what, long long lo,
                         long long hi, bool zero = false);
// One of `words`; the message names them all: "\"foo\" is not a mode name
// (cutter, retention, overcoat or retry)".
CLI::Validator one_of(const std::string& what, const std::vector<std::string>& words);
// A number number_in took.
long long number_of(const std::string& word);

CLI::Option* port_option(CLI::App* command, int* port);
CLI::Option* json_option(CLI::App* command, bool* json);

// Each command, in its own file.
void add_list(CLI::App& app, Action* action);
void add_status(CLI::App& app, Action* action);
void add_info(CLI::App& app, Action* action);
void add_counters(CLI::App& app, Action* action);
void add_media(CLI::App& app, Action* action);
void add_print(CLI::App& app, Action* action);
void add_errorlog(CLI::App& app, Action* action);
void add_raw(CLI::App& app, Action* action);
void add_firmware(CLI::App& app, Action* action);
void add_colour(CLI::App& app, Action* action);
void add_mode(CLI::App& app, Action* action);
void add_rfid(CLI::App& app, Action* action);
void add_tower(CLI::App& app, Action* action);
void add_cutter(CLI::App& app, Action* action);
void add_settings(CLI::App& app, Action* action);
void add_serve(CLI::App& app, Action* action);

} // namespace veskctl
