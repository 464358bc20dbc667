// The command line: options and commands (CLI11), then one command run in a
// world set up for this call alone.
#include "tool.h"
#include "veskctl.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

namespace veskctl {
namespace {

// Every command, in the order --help lists them.
constexpr const char* kCommandNames[] = {"list",  "status", "info",     "counters",
                                         "media", "print",  "errorlog", "raw"};

std::string command_names() {
  std::string names;
  for (const char* name : kCommandNames) names += (names.empty() ? "" : ", ") + std::string(name);
  return names;
}

bool is_command(const std::string& word) {
  for (const char* name : kCommandNames)
    if (word == name) return true;
  return false;
}

// An integer written in decimal digits (with a sign when `negative`), of at
// most nine digits; the text `what` says what it must be.
CLI::Validator whole_number(bool negative, std::string what) {
  return CLI::Validator(
      [negative, what](std::string& text) -> std::string {
        size_t digits = negative && !text.empty() && text[0] == '-' ? 1 : 0;
        bool ok = text.size() > digits && text.size() - digits <= 9;
        for (size_t i = digits; ok && i < text.size(); ++i) ok = text[i] >= '0' && text[i] <= '9';
        return ok ? std::string() : "\"" + text + "\" is not " + what;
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

int run_command_line(int argc, char** argv, std::FILE* out, std::FILE* err) {
  CLI::App app{"veskctl: status, information, counters, error logs and printing for the attached "
               "dye-sublimation photo printers, or for simulated ones.",
               "veskctl"};
  app.require_subcommand(1);
  app.fallthrough(); // the global options may follow the command too
  app.set_version_flag("--version", std::string("veskctl ") + kVersion,
                       "Show the version of veskctl and exit");

  std::string printer_list, page_directory;
  bool simulated = false;
  CLI::Option* simulate = app.add_flag(
      "--simulate", simulated,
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

  ReadOptions read;
  bool list_json = false;
  CLI::App* list = app.add_subcommand(
      "list", "List every port: kind and number within the kind, model, firmware version, "
              "status word and device path.");
  json_option(list, &list_json);

  CLI::App* status = app.add_subcommand(
      "status", "Show the port's status word in hexadecimal with its group bit and member (a "
                "bit, or for group 0x00200000 the number it stands for), and the duplex unit's "
                "status on models that have one.");
  port_option(status, &read.port);
  json_option(status, &read.json);

  CLI::App* info = app.add_subcommand(
      "info", "Show the port's firmware version, serial number, media, media class, print and "
              "media quantities, resolutions H and V, free buffers, lot number and colour "
              "offset.");
  port_option(info, &read.port);
  json_option(info, &read.json);

  CLI::App* counters = app.add_subcommand(
      "counters", "Show every counter of the port: life, life table, matte, matte table, duplex, "
                  "A, B, P and M. A counter the model does not support shows as unsupported.");
  port_option(counters, &read.port);
  json_option(counters, &read.json);
  counters->add_option("--table", read.table, "Index of the life and matte tables (default 0)")
      ->type_name("N")
      ->check(CLI::Range(0u, 9999u));

  CLI::App* media = app.add_subcommand(
      "media", "List the media sizes the port's printer takes: the number print --media takes, "
               "panels, and size in pixels, inches and millimetres at the port's resolution; the "
               "media loaded is marked.");
  port_option(media, &read.port);
  json_option(media, &read.json);

  PrintOptions print;
  bool fill = false;
  CLI::App* printing = app.add_subcommand(
      "print", "Print pictures (PNG, JPEG, BMP). Each is turned a quarter when that matches the "
               "panel's orientation better, scaled to its panel and put in the next panel; a "
               "page prints when its last panel is in, and a partial last page at the end.");
  printing->add_option("IMAGE", print.pictures, "Picture files, in panel order")->required();
  port_option(printing, &print.port);
  printing
      ->add_option("--media", print.media,
                   "Choose the media first: a media size number as `veskctl media` lists it, or "
                   "the media number the printer reports (`veskctl info`), which stands for the "
                   "media loaded (default: the port's media)")
      ->type_name("SIZE")
      ->check(whole_number(false, "a media size number (veskctl media lists them)"));
  CLI::Option* fit =
      printing->add_flag("--fit", print.fit, "Scale the picture to lie inside the panel, on white");
  CLI::Option* fill_option = printing->add_flag(
      "--fill", fill, "Scale the picture to cover the panel, cropping evenly (the default)");
  fit->excludes(fill_option);
  printing->add_option("--copies", print.copies, "Print all the pictures K times (default 1)")
      ->type_name("K")
      ->check(whole_number(false, "a number of copies"))
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            long copies = std::strtol(text.c_str(), nullptr, 10);
            return copies >= 1 && copies <= kMostCopies
                       ? std::string()
                       : text + " is not a number of copies from 1 to " +
                             std::to_string(kMostCopies);
          },
          ""));
  printing->add_flag("--layout", print.layout,
                     "Compose each page in a page layout, printed when the layout ends");

  ErrorLogOptions log;
  CLI::App* errorlog = app.add_subcommand(
      "errorlog", "Show the structured error log as comma-separated tables with header lines: "
                  "the summary (record 0), then after an empty line every entry; with --json "
                  "every field named; or, with --raw, the raw log's bytes.");
  port_option(errorlog, &log.port);
  CLI::Option* log_json = json_option(errorlog, &log.json);
  errorlog->add_option("--out", log.file, "Write to FILE instead of standard output")
      ->type_name("FILE");
  errorlog->add_flag("--raw", log.raw, "The raw log (log number 0) instead")->excludes(log_json);

  RawOptions raw;
  CLI::App* raw_command = app.add_subcommand(
      "raw", "Send a command frame built from its parts: ESC, P, CLASS padded to 6, NAME padded "
             "to 16, the payload's length in 8 digits (8 spaces without payload), PAYLOAD. With "
             "--query, read the reply and print it.");
  raw_command->add_option("CLASS", raw.command_class, "Command class, at most 6 characters")
      ->required();
  raw_command->add_option("NAME", raw.name, "Command name, at most 16 characters")->required();
  CLI::Option* payload = raw_command->add_option(
      "PAYLOAD", raw.payload,
      "Payload bytes; \\\\ \\r \\n \\t \\0 and \\xNN stand for the bytes they name");
  port_option(raw_command, &raw.port);
  raw_command->add_flag("--query", raw.query,
                        "Read the reply and print it (other bytes than printable ASCII as \\xNN)");

  // --simulate takes its list only as --simulate=LIST, so that it never
  // swallows the word after it (a picture, a command).
  std::vector<const char*> args(argv, argv + argc);
  for (size_t i = 1; i < args.size() && std::strcmp(args[i], "--") != 0; ++i) {
    if (std::strncmp(args[i], "--simulate=", 11) != 0) continue;
    printer_list = args[i] + 11;
    args[i] = "--simulate";
  }
  // The command is the first word that is neither an option nor --out's DIR.
  bool asked = false; // for help or the version: no command needed
  bool command = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string word = args[i];
    if (word == "--out") {
      ++i;
      continue;
    }
    asked = asked || word == "-h" || word == "--help" || word == "--version";
    if (word == "--") break;
    if (!word.empty() && word[0] == '-') continue;
    if ((command = is_command(word))) break;
    std::fprintf(err, "veskctl: unknown command \"%s\"; the commands are %s (veskctl --help)\n",
                 word.c_str(), command_names().c_str());
    return kExitUsage;
  }
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ParseError& e) {
    if (!asked && !command) {
      std::fprintf(err, "veskctl: a command is needed: %s (veskctl --help)\n",
                   command_names().c_str());
      return kExitUsage;
    }
    if (e.get_exit_code() == 0) {
      std::ostringstream help, none;
      app.exit(e, help, none);
      put(out, help.str());
      return kExitOk;
    }
    std::fprintf(err, "veskctl: %s\n", e.what());
    return kExitUsage;
  }

  Session session;
  session.out = out;
  session.err = err;
  session.page_directory = page_directory;
  raw.has_payload = payload->count() > 0;
  std::string error;
  if (!open_world(session, simulated, printer_list, &error)) {
    std::fprintf(err, "veskctl: %s\n", error.c_str());
    return kExitUsage;
  }
  if (list->parsed()) return run_list(session, list_json);
  if (status->parsed()) return run_status(session, read);
  if (info->parsed()) return run_info(session, read);
  if (counters->parsed()) return run_counters(session, read);
  if (printing->parsed()) return run_print(session, print);
  if (errorlog->parsed()) return run_errorlog(session, log);
  if (raw_command->parsed()) return run_raw(session, raw);
  if (media->parsed()) return run_media(session, read);
  return kExitUsage;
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
