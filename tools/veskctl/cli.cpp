// The command line: the global options and every command (CLI11), then the
// chosen one run in a world set up for this call alone. CLI11's own wording
// never reaches the user: its help is written here from the parsed
// definitions, and its parse errors are said again in plain words.
#include "command_line.h"
#include "veskctl.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <optional>
#include <regex>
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

CLI::Validator one_of(const std::string& what, const std::vector<std::string>& words) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i)
    list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return CLI::Validator(
      [what, words, list](std::string& word) {
        return std::find(words.begin(), words.end(), word) != words.end()
                   ? std::string()
                   : "\"" + word + "\" is not " + what + " (" + list + ")";
      },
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

constexpr size_t kHelpWidth = 79, kHelpColumn = 26;

// Words filled into lines of kHelpWidth, each line after the first (and the
// first too, when `first` is shorter than the column) starting at `indent`.
std::string wrapped(const std::string& text, size_t indent, size_t used) {
  std::string out, word;
  size_t column = used;
  std::istringstream words(text);
  while (words >> word) {
    const bool starts = column == indent;
    if (!starts && column + 1 + word.size() > kHelpWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!starts) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out + "\n";
}

// One entry of a list: its name, then its text from the column on.
std::string help_entry(const std::string& name, const std::string& text) {
  std::string line = "  " + name;
  if (line.size() + 2 > kHelpColumn) {
    line += "\n" + std::string(kHelpColumn, ' ');
  } else {
    line += std::string(kHelpColumn - line.size(), ' ');
  }
  return line + wrapped(text, kHelpColumn, kHelpColumn);
}

// The value's name as an option shows it: the type name the command gave,
// without what CLI11 adds of its validators and defaults.
std::string value_name(const CLI::Option* option) {
  std::string name = option->get_type_name();
  name = name.substr(0, name.find(':'));
  if (name == "TEXT" || name == "INT" || name == "UINT" || name == "FLOAT") name = "VALUE";
  return name;
}

std::string positional_name(const CLI::Option* option) {
  std::string name = option->get_name(true);
  if (option->get_items_expected_max() > 1) name += "...";
  return option->get_required() ? name : "[" + name + "]";
}

std::string option_names(const CLI::Option* option) {
  if (!option->get_option_text().empty()) {
    // --simulate's own text names its optional LIST; CLI11 calls it --simulate{}.
    return "--" + option->get_lnames().front() + option->get_option_text();
  }
  std::string names;
  for (const std::string& s : option->get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : option->get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  if (option->get_items_expected_max() > 0) {
    const std::string value = value_name(option);
    if (!value.empty()) names += " " + value;
  }
  return names;
}

// An option as a user types it, or a positional by its name.
std::string shown_name(const CLI::Option* option) {
  return option->get_positional() ? option->get_name(true) : option->get_name();
}

// What another option means to this one, when its text does not say so.
std::string relations(const CLI::Option* option) {
  std::string text;
  const std::string& said = option->get_description();
  for (const CLI::Option* needed : option->get_needs()) {
    const std::string name = shown_name(needed);
    if (said.find(name) == std::string::npos) text += " (only with " + name + ")";
  }
  for (const CLI::Option* excluded : option->get_excludes()) {
    const std::string name = shown_name(excluded);
    if (said.find(name) == std::string::npos) text += " (not with " + name + ")";
  }
  return text;
}

std::string command_path(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* up = app->get_parent(); up; up = up->get_parent())
    path = up->get_name() + " " + path;
  return path;
}

// The help of one command (or of the tool) from its definitions.
std::string help_text(const CLI::App* app) {
  const bool top = app->get_parent() == nullptr;
  const std::vector<const CLI::App*> commands =
      app->get_subcommands(std::function<bool(const CLI::App*)>());
  std::string usage = "Usage: " + command_path(app) + (top ? " [GLOBAL OPTIONS]" : " [OPTIONS]");
  std::string arguments, options;
  for (const CLI::Option* option : app->get_options()) {
    if (option->get_group().empty()) continue;
    const std::string text = option->get_description() + relations(option);
    if (option->get_positional()) {
      usage += " " + positional_name(option);
      arguments += help_entry(option->get_name(true), text);
    } else {
      options += help_entry(option_names(option), text);
    }
  }
  if (!commands.empty()) usage += app->get_require_subcommand_min() > 0 ? " COMMAND" : " [COMMAND]";
  std::string out = wrapped(app->get_description(), 0, 0) + "\n" + usage + "\n";
  if (!arguments.empty()) out += "\nArguments:\n" + arguments;
  if (!options.empty())
    out += "\n" + std::string(top ? "Global options" : "Options") + ":\n" + options;
  if (!commands.empty()) {
    out += "\nCommands:\n";
    for (const CLI::App* command : commands)
      out += help_entry(command->get_name(), command->get_description());
  }
  if (top)
    out += "\n" + wrapped("The global options may also follow the command. veskctl COMMAND --help "
                          "shows the command's options. Exit status: 0 success, 1 a printer or "
                          "file failed, 2 a wrong command line.",
                          0, 0);
  return out;
}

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

// A number as people write it: "0.100000" as 0.1, "3600.000000" as 3600.
std::string plain_number(std::string number) {
  if (number.find('.') == std::string::npos) return number;
  while (number.back() == '0') number.pop_back();
  if (number.back() == '.') number.pop_back();
  return number;
}

// The innermost command the parse reached, for "veskctl print --help".
std::string help_hint(const CLI::App& app) {
  const CLI::App* named = &app;
  while (!named->get_subcommands().empty()) named = named->get_subcommands().front();
  return command_path(named) + " --help";
}

// CLI11's message of a parse error in plain words, by the kind of error
// (its exit code: CLI11's error names are not reliable).
std::string plain_message(const CLI::ParseError& error, const CLI::App& app) {
  using CLI::ExitCodes;
  const auto kind = static_cast<ExitCodes>(error.get_exit_code());
  const std::string what = error.what();
  std::smatch m;
  static const std::regex extras("The following arguments? (?:was|were) not expected: (.*)"),
      once("(.*): At Most 1 required but received (\\d+)"),
      missing_value("(.*): Expected at least 1 argument\\(s\\)|(.*): 1 required \\w+ missing"),
      range("(.*): Value (.*) not in range (.*) to (.*)"), member("(.*): (.*) not in \\{(.*)\\}"),
      excludes("(.*) excludes (.*)"), requires_("(.*) requires (.*)"),
      conversion("Could not convert: (.*) = (.*)");
  switch (kind) {
  case ExitCodes::RequiredError:
    if (std::optional<std::string> missing = missing_action(app)) return *missing;
    break;
  case ExitCodes::ExtrasError:
    if (std::regex_match(what, m, extras)) {
      std::istringstream words(m[1].str());
      std::string first;
      words >> first;
      if (first.size() > 1 && first[0] == '-')
        return "unknown option " + first + " (" + help_hint(app) + " lists the options)";
      return "unexpected argument \"" + first + "\" (" + help_hint(app) + ")";
    }
    break;
  case ExitCodes::ArgumentMismatch:
    if (std::regex_match(what, m, once))
      return m[1].str() + " is given " + m[2].str() + " times; it takes one value";
    if (std::regex_match(what, m, missing_value))
      return (m[1].matched ? m[1] : m[2]).str() + " needs a value";
    break;
  case ExitCodes::ValidationError:
    if (std::regex_match(what, m, range))
      return m[1].str() + ": " + m[2].str() + " is not within " + plain_number(m[3].str()) +
             " to " + plain_number(m[4].str());
    if (std::regex_match(what, m, member)) {
      std::string list = m[3].str();
      for (size_t at = 0; (at = list.find(',', at)) != std::string::npos; at += 2)
        list.replace(at, 1, ", ");
      return m[1].str() + ": \"" + m[2].str() + "\" is not one of " + list;
    }
    break;
  case ExitCodes::ExcludesError:
    if (std::regex_match(what, m, excludes))
      return m[1].str() + " and " + m[2].str() + " cannot be given together";
    break;
  case ExitCodes::RequiresError:
    if (std::regex_match(what, m, requires_))
      return m[1].str() + " is only taken with " + m[2].str();
    break;
  case ExitCodes::ConversionError:
    if (std::regex_match(what, m, conversion))
      return m[1].str() + ": \"" + m[2].str() + "\" is not a number";
    break;
  default:
    break;
  }
  return what;
}

// A word that looks like a --simulate list ("3", "3@600,8") given apart from
// it: CLI11 would take it as the command.
bool looks_like_printer_list(const std::string& word) {
  return !word.empty() && word[0] >= '0' && word[0] <= '9' &&
         word.find_first_not_of("0123456789.,:@") == std::string::npos;
}

int run_command_line(int argc, char** argv, std::FILE* out, std::FILE* err) {
  CLI::App app{"veskctl: status, information, counters, error logs and printing for the attached "
               "dye-sublimation photo printers, or for simulated ones.",
               "veskctl"};
  // Set before the commands are added: each takes its parent's formatter.
  app.formatter_fn([](const CLI::App* shown, const std::string&, CLI::AppFormatMode) {
    return help_text(shown);
  });
  app.require_subcommand(1);
  app.fallthrough(); // the global options may follow the command too (commands inherit it)
  app.set_version_flag("--version", std::string("veskctl ") + kVersion,
                       "Show the version of veskctl and exit");
  app.set_help_flag("-h,--help", "Show this help and exit");

  std::string printer_list, page_directory;
  bool quiet = false, verbose = false;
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
  CLI::Option* quiet_flag =
      app.add_flag("-q,--quiet", quiet, "No progress or notices on standard error");
  app.add_flag("-v,--verbose", verbose,
               "Show every exchange with the printers on standard error: each command frame "
               "sent and each reply, decoded")
      ->excludes(quiet_flag);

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
    if (i > 1 && std::string(argv[i - 1]) == "--simulate" && looks_like_printer_list(word)) {
      std::fprintf(err,
                   "veskctl: \"%s\" is not a command: the printers are named as --simulate=%s, "
                   "with no space\n",
                   word.c_str(), word.c_str());
      return kExitUsage;
    }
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
      put(out, help.str());
      return kExitOk;
    }
    std::fprintf(err, "veskctl: %s\n", plain_message(e, app).c_str());
    return kExitUsage;
  }

  Session session;
  session.out = out;
  session.err = err;
  session.page_directory = page_directory;
  session.quiet = quiet;
  session.verbose = verbose;
  std::string error;
  // A wrong list is the command line's fault; a world that cannot be set up
  // (the page directory, a state file) is a failure.
  std::vector<SimulatedPrinter> listed;
  if (simulate->count() > 0 && !parse_simulation(printer_list, &listed, &error)) {
    std::fprintf(err, "veskctl: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!open_world(session, simulate->count() > 0, printer_list, &error))
    return fail(session, error);
  if (!action) return kExitUsage;
  if (!verbose) return action(session);
  TracedExchanges traced(session);
  return action(session);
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
