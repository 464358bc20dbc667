// The command line: the global options and every command (CLI11), then the
// chosen one run in a world set up for this call alone.
#include "command_line.h"
#include "veskctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <sstream>
#include <vector>

namespace veskctl {

CLI::Validator whole_number(bool negative, const std::string& what) {
  return CLI::Validator(
      [negative, what](std::string& text) -> std::string {
        size_t digits = negative && !text.empty() && text[0] == '-' ? 1 : 0;
        bool ok = text.size() > digits && text.size() - digits <= 9;
        for (size_t i = digits; ok && i < text.size(); ++i) ok = text[i] >= '0' && text[i] <= '9';
        return ok ? std::string() : "\"" + text + "\" is not " + what;
      },
      "");
}

long long number_of(const std::string& word) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  return std::strtoll(word.c_str(), nullptr, hex ? 16 : 10);
}

std::string number_error(const std::string& word, const std::string& what, long long lo,
                         long long hi, bool zero) {
  const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, hex ? 16 : 10);
  const bool number = !word.empty() && *end == 0 && errno == 0;
  if (number && ((zero && v == 0) || (v >= lo && v <= hi))) return "";
  const std::string range =
      std::to_string(lo) + (hi == lo + 1 ? " or " : " to ") + std::to_string(hi);
  return "\"" + word + "\" is not " + what + " (" + (zero ? "0 or " + range : range) + ")";
}

CLI::Validator number_in(const std::string& what, long long lo, long long hi, bool zero) {
  return CLI::Validator(
      [what, lo, hi, zero](std::string& word) { return number_error(word, what, lo, hi, zero); },
      "");
}

CLI::Option* port_option(CLI::App* command, int* port) {
  return command->add_option("--port", *port, "Port number as `list` shows it (default 0)")
      ->type_name("N")
      ->check(whole_number(true, "a port number (veskctl list shows them)"));
}

CLI::Option* json_option(CLI::App* command, bool* json) {
  return command->add_flag("--json", *json, "Print JSON for scripts");
}

namespace {

// For a command line that stops short of an action word: what the innermost
// command named takes ("tower takes status, get, set, stop, break or diag").
std::optional<std::string> missing_action(const CLI::App& app) {
  const CLI::App* named = &app;
  while (!named->get_subcommands().empty()) named = named->get_subcommands().front();
  if (named == &app || named->get_require_subcommand_min() == 0) return std::nullopt;
  std::string path = named->get_name();
  for (const CLI::App* up = named->get_parent(); up && up != &app; up = up->get_parent())
    path = up->get_name() + " " + path;
  const std::vector<const CLI::App*> words =
      named->get_subcommands(std::function<bool(const CLI::App*)>());
  std::string text = path + " takes ";
  for (size_t i = 0; i < words.size(); ++i)
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i]->get_name();
  return text;
}

int run_command_line(int argc, char** argv, std::FILE* out, std::FILE* err) {
  CLI::App app{"veskctl: status, information, counters, error logs and printing for the attached "
               "dye-sublimation photo printers, or for simulated ones.",
               "veskctl"};
  app.require_subcommand(1);
  app.fallthrough(); // the global options may follow the command too (commands inherit it)
  app.set_version_flag("--version", std::string("veskctl ") + kVersion,
                       "Show the version of veskctl and exit");

  std::string printer_list, page_directory;
  // A flag, so that its LIST comes only as --simulate=LIST and it never
  // swallows the word after it (a picture, a command).
  CLI::Option* simulate = app.add_flag(
      "--simulate{}", printer_list,
      "Run on simulated printers instead of USB ones. LIST (given as --simulate=LIST) names "
      "them, comma-separated, as MODEL[:FIRMWARE][@MEDIA]: MODEL 1 to 28; FIRMWARE a version such "
      "as 01.42 after the model's prefix, or the whole firmware reply; MEDIA the printer's media "
      "number such as 310. Without LIST: " +
          std::string(kDefaultSimulation));
  simulate->option_text("[=LIST]");
  app.add_option("--out", page_directory,
                 "With --simulate: write every printed page to DIR as a PNG file and list the "
                 "files written")
      ->type_name("DIR")
      ->needs(simulate);

  Action action;
  for (void (*add)(CLI::App&, Action*) :
       {add_list, add_status, add_info, add_counters, add_media, add_print, add_errorlog, add_raw,
        add_firmware, add_colour, add_mode, add_rfid, add_tower, add_cutter, add_settings,
        add_serve})
    add(app, &action);
  std::string names;
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>())) {
    commands.push_back(command->get_name());
    names += (names.empty() ? "" : ", ") + command->get_name();
  }

  // The command is the first word that is neither an option nor --out's DIR.
  bool asked = false; // for help or the version: no command needed
  bool command = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--out") {
      ++i;
      continue;
    }
    asked = asked || word == "-h" || word == "--help" || word == "--version";
    if (word == "--") break;
    if (!word.empty() && word[0] == '-') continue;
    if ((command = std::find(commands.begin(), commands.end(), word) != commands.end())) break;
    std::fprintf(err, "veskctl: unknown command \"%s\"; the commands are %s (veskctl --help)\n",
                 word.c_str(), names.c_str());
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (!asked && !command) {
      std::fprintf(err, "veskctl: a command is needed: %s (veskctl --help)\n", names.c_str());
      return kExitUsage;
    }
    if (e.get_exit_code() == 0) {
      std::ostringstream help, none;
      app.exit(e, help, none);
      // CLI11 names the flag with its empty default, "--simulate{}".
      std::string text = help.str();
      const std::string shown = "--simulate{} [=LIST]";
      if (const size_t at = text.find(shown); at != std::string::npos)
        text.replace(at, shown.size(), "--simulate [=LIST]  ");
      put(out, text);
      return kExitOk;
    }
    std::fprintf(err, "veskctl: %s\n",
                 (e.get_name() == "RequiredError" ? missing_action(app) : std::nullopt)
                     .value_or(e.what())
                     .c_str());
    return kExitUsage;
  }

  Session session;
  session.out = out;
  session.err = err;
  session.page_directory = page_directory;
  std::string error;
  if (!open_world(session, simulate->count() > 0, printer_list, &error)) {
    std::fprintf(err, "veskctl: %s\n", error.c_str());
    return kExitUsage;
  }
  return action ? action(session) : kExitUsage;
}

} // namespace
} // namespace veskctl

int veskctl_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
  try {
    return veskctl::run_command_line(argc, argv, out, err);
  } catch (const std::exception& e) {
    // Only the standard library throws here (memory, the file system).
    std::fprintf(err, "veskctl: %s\n", e.what());
    return veskctl::kExitFailed;
  }
}
