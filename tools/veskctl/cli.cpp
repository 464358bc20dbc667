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
constexpr const char* kCommandNames[] = {
    "list",     "status", "info", "counters", "media", "print",  "errorlog", "raw",
    "firmware", "colour", "mode", "rfid",     "tower", "cutter", "settings", "serve"};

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

  FirmwareOptions firmware;
  CLI::App* firmware_command = app.add_subcommand(
      "firmware", "Replace the firmware of the port's printer, or with --duplex of its duplex "
                  "unit: the update mode, then the image FILE (its progress shown as it goes "
                  "out), then the update status the printer reports.");
  firmware_command->add_option("FILE", firmware.file, "The firmware image")->required();
  port_option(firmware_command, &firmware.port);
  CLI::Option* duplex =
      firmware_command->add_flag("--duplex", firmware.duplex, "The duplex unit's firmware");
  firmware_command
      ->add_option("--mode", firmware.mode,
                   "The duplex unit's update mode, sent before the image (default 1)")
      ->type_name("M")
      ->check(whole_number(false, "a mode number from 0 to 99999999"))
      ->check(CLI::Range(0, 99999999))
      ->needs(duplex);

  ColourOptions colour;
  CLI::App* colour_command = app.add_subcommand(
      "colour", "Colour and gamma tables. write FILE: write a colour table (--temporary: the "
                "temporary one; --gamma: a gamma table of at most 4064 bytes). version [TEXT]: "
                "read the version (of a table with --table, a sub-table with --sub), or write "
                "TEXT (at most 32 bytes; 256 with --temporary). checksum: read the checksum "
                "(--table, --sub, --gamma as for version). clear: clear the colour tables "
                "(--data-table: the further data table).");
  colour_command->add_option("ACTION", colour.action, "write, version, checksum or clear")
      ->required();
  CLI::Option* colour_argument = colour_command->add_option(
      "ARGUMENT", colour.argument, "write: the table's FILE; version: the version TEXT to write");
  port_option(colour_command, &colour.port);
  CLI::Option* temporary =
      colour_command->add_flag("--temporary", colour.temporary, "The temporary table or version");
  colour_command->add_flag("--gamma", colour.gamma, "The gamma table")->excludes(temporary);
  colour_command->add_flag("--data-table", colour.data_table, "clear: the further data table");
  colour_command
      ->add_option("--table", colour.table, "A table by number: 300, 310, 600, 610 or 620")
      ->type_name("NUMBER")
      ->check(whole_number(false, "a table number (300, 310, 600, 610 or 620)"));
  colour_command->add_option("--sub", colour.sub, "A sub-table of --table, 0 to 9999")
      ->type_name("S")
      ->check(CLI::Range(0, 9999));

  ModeOptions mode;
  CLI::App* mode_command = app.add_subcommand(
      "mode", "Set a print mode for the following prints: cutter, retention, overcoat (the "
              "overcoat finish) or retry (the retry control), to VALUE (0 to 99999999; the "
              "printer gives the values their meaning).");
  mode_command->add_option("NAME", mode.name, "cutter, retention, overcoat or retry")
      ->required()
      ->check(CLI::IsMember({"cutter", "retention", "overcoat", "retry"}));
  mode_command->add_option("VALUE", mode.value, "The mode's value")
      ->required()
      ->check(whole_number(false, "a mode value from 0 to 99999999"))
      ->check(CLI::Range(0, 99999999));
  port_option(mode_command, &mode.port);

  RfidOptions rfid;
  CLI::App* rfid_command = app.add_subcommand(
      "rfid", "Show the media's RFID facts: the media class, the initial media count and, with "
              "--item, reserved data items. A fact the model does not support shows as "
              "unsupported.");
  port_option(rfid_command, &rfid.port);
  json_option(rfid_command, &rfid.json);
  rfid_command
      ->add_option("--item", rfid.items,
                   "A reserved data item to read, 0 to 99999999 (may be given more than once)")
      ->type_name("N")
      ->check(whole_number(false, "an item number from 0 to 99999999"));

  TowerOptions tower;
  CLI::App* tower_command = app.add_subcommand(
      "tower", "The mini-lab tower of the port's printer (models 7 to 10). status: its status "
               "word and every value. get NAME: one value (status, address, group, serial, "
               "volt, current, current-p, current-t, srt-sensor). set NAME VALUE: a setting "
               "(group, serial, output, address, volt, current, srt-sensor, shoot-restart: 0 "
               "to 99999999; group-ini FIRST SECOND; backprint TEXT of at most 83 "
               "characters). stop, break: stop or break off printing and wait while the "
               "printer is busy. diag: diagnostic mode for one run: the --motor operations, "
               "then the sensor and motor status texts.");
  tower_command->add_option("ACTION", tower.action, "status, get, set, stop, break or diag")
      ->required()
      ->check(CLI::IsMember({"status", "get", "set", "stop", "break", "diag"}));
  tower_command->add_option("NAME", tower.name, "get, set: the value's name");
  tower_command->add_option("VALUE", tower.values,
                            "set: the value; group-ini: FIRST and SECOND; backprint: the TEXT");
  port_option(tower_command, &tower.port);
  json_option(tower_command, &tower.json);
  tower_command->add_flag("--final", tower.final_number, "set serial: as the final serial number");
  tower_command
      ->add_option("--flag", tower.flag, "set group-ini: 1 sets bit 16 of FIRST (default 0)")
      ->type_name("F")
      ->check(whole_number(true, "a flag number"));
  tower_command
      ->add_option("--length", tower.length,
                   "set backprint: the length sent with the text, 0 to 82 (default: the text's)")
      ->type_name("N")
      ->check(CLI::Range(0, 82));
  tower_command
      ->add_option("--motor", tower.motors,
                   "diag: move a part first, by code: 1 SHMOTA, 2 SHMOTB, 3 BPMOT, 4 BELT, "
                   "5 FAN_A, 6 FAN_B, 7 SOL (may be given more than once)")
      ->type_name("CODE")
      ->check(CLI::Range(1, 7));

  CutterOptions cutter;
  CLI::App* cutter_command = app.add_subcommand(
      "cutter",
      "The finishing units and paper path of the port's printer. show: the cut mode, the "
      "creaser and slitter unit modes and the duplex unit's cut-paper value and firmware "
      "(unsupported where the model does not take them). full CUT...: the full cutter's "
      "positions, 0 or 20 to 999: four, or one to six with --end (printers of kind 30 take "
      "six, the others four). design CHAR: the half-cut design value of a selector. mode "
      "FIRST SECOND THIRD: the cut mode (0 to 99999, 999, 9999). feed FIRST SECOND THIRD: the "
      "paper feed (0 to 999, 999, 9). halfcut POS1 POS2: the half-cut print positions (-12 to "
      "9987). crease SECOND THIRD [POSITION...]: the crease line (0 to 99, 10 to 100, then "
      "at most 99 positions, 0 or 100 to 2948). slitter VALUE: the slitter shift (0 to 9999). "
      "creaser-unit MODE, slitter-unit MODE: the units' modes (0 or 1). cut-paper VALUE: the "
      "duplex unit's cut-paper value (0 to 99999999). breakpoint WORD: the duplex printer's "
      "break point, a status word as status shows it.");
  cutter_command->add_option("ACTION", cutter.action, "show, full, design, mode, feed, ...")
      ->required()
      ->check(CLI::IsMember(
          std::vector<std::string>(std::begin(kCutterActions), std::end(kCutterActions))));
  cutter_command->add_option("VALUES", cutter.values, "The action's values")->type_name("");
  port_option(cutter_command, &cutter.port);
  json_option(cutter_command, &cutter.json);
  cutter_command
      ->add_option("--end", cutter.end, "full: the end value, 0 or 12 to 22 (the extended set-up)")
      ->type_name("E")
      ->check(whole_number(false, "an end value (0 or 12 to 22)"));

  SettingsOptions settings;
  CLI::App* settings_command = app.add_subcommand(
      "settings",
      "The printer's maintenance settings. get [NAME...]: the settings and reported values "
      "named, all when none: standby-time, end-keep-mode, usb-serial, ribbon-change-mode, "
      "panorama-printable, remaining-media, media-count-offset, extension-status, "
      "media-extension-code, supported-media (unsupported where the model does not take "
      "them). set NAME VALUE...: standby-time (0 to 99), end-keep-mode, usb-serial, "
      "band-unevenness, ribbon-change-mode (0 or 1), continuous-panorama FIRST SECOND (0 to "
      "9999 each), print-speed (1 to 3, 0 the printer's default), decurl (0 to 99), clock TEXT "
      "(the printer's own 14 characters), restart (no value).");
  settings_command->add_option("ACTION", settings.action, "get or set")
      ->required()
      ->check(CLI::IsMember({"get", "set"}));
  settings_command->add_option("VALUES", settings.values, "get: names; set: NAME and its values")
      ->type_name("");
  port_option(settings_command, &settings.port);
  json_option(settings_command, &settings.json);

  ServeOptions serve;
  CLI::App* serve_command = app.add_subcommand(
      "serve", "Serve the printers' state over HTTP until Ctrl-C: a status page at /, JSON at "
               "/api/printers and /api/printers/N, Prometheus metrics at /metrics. The printers "
               "are read once every interval whatever the requests; nothing served changes a "
               "printer.");
  serve_command
      ->add_option("--listen", serve.listen,
                   std::string("The address and port to listen on (default ") + kDefaultListen +
                       ", this machine only; 0.0.0.0:PORT: every network; port 0: any free "
                       "port)")
      ->type_name("ADDR:PORT");
  serve_command
      ->add_option("--interval", serve.interval,
                   "Seconds from one reading of the printers to the next, 0.1 to 3600 "
                   "(default 5); discovery runs every 6 intervals")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.1, 3600.0));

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
  colour.has_argument = colour_argument->count() > 0;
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
  if (firmware_command->parsed()) return run_firmware(session, firmware);
  if (colour_command->parsed()) return run_colour(session, colour);
  if (mode_command->parsed()) return run_mode(session, mode);
  if (rfid_command->parsed()) return run_rfid(session, rfid);
  if (tower_command->parsed()) return run_tower(session, tower);
  if (cutter_command->parsed()) return run_cutter(session, cutter);
  if (settings_command->parsed()) return run_settings(session, settings);
  if (serve_command->parsed()) return run_serve(session, serve);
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
