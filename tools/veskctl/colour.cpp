// The colour command: colour and gamma tables written, their versions and
// checksums read, the tables cleared.
#include "maintenance.h"

#include "json.h"

#include "platform/platform.h"
#include "transport/capabilities.h"
#include "transport/commands.h"
#include "veskstat.h"

namespace veskctl {
namespace {

using namespace maintenance;

// Sets up the colour command with its four action words (write, version, checksum, clear) and
// carries them out. The words share one ColourOptions, which CLI11 fills during the parse; the
// chosen word's callback then stores a function in *action, to be run later with a Session. That
// function goes through on_port, which checks the port before it calls the action. Writes and
// clears ask takes() before they send, while reads send with the filter on and ask refused() only
// after a failure. Results leave through put_done, as text or JSON.
struct ColourOptions {
  int port = 0;
  std::string argument;
  bool has_argument = false; // write: the file; version: the text to write
  bool temporary = false;
  bool gamma = false;
  bool data_table = false;
  int table = -1; // 300, 310, 600, 610 or 620; -1: the colour table itself
  int sub = -1;   // a sub-table of --table, 0 to 9999; -1: none
  bool json = false;
};

// A table written or cleared, as text or JSON.
int written(Session& session, const ColourOptions& o, const std::string& what, int bytes,
            const std::string& note = "") {
  // The sign of bytes picks the wording: 4064 gives "gamma table of 4064 bytes written to ...",
  // and the -1 from colour_clear gives "colour tables cleared on ...". A length of 0 still counts
  // as written.
  const std::string line = what + (bytes >= 0 ? " of " + std::to_string(bytes) + " bytes" : "") +
                           (bytes >= 0 ? " written to " : " cleared on ") + where(o.port) + note +
                           "\n";
  Json done = {{"port", o.port}, {"table", what}};
  if (bytes >= 0) done["bytes"] = bytes;
  done["result"] = bytes >= 0 ? "written" : "cleared";
  put_done(session.out, o.json, line, done);
  return kExitOk;
}

// The help text of the write and version words repeats these limits as plain numbers, so change
// both together.
constexpr size_t kMostGamma = 4064;
constexpr size_t kMostVersion = 32, kMostTmpVersion = 256;

// The per-table queries' table type of a table number; -1: none.
int table_type(int number) {
  // The types do not follow the numeric order (310 gives 4, after 620's 3), so they cannot be
  // computed from the number. A new table needs a case here and a word in by_table's one_of list.
  switch (number) {
  case 300:
    return 0;
  case 600:
    return 1;
  case 610:
    return 2;
  case 620:
    return 3;
  case 310:
    return 4;
  default:
    return -1;
  }
}

int colour_write(Session& session, const ColourOptions& o) {
  const int port = o.port;
  std::vector<unsigned char> table;
  std::string error;
  // The size limit depends on the kind of table: kMostGamma with --gamma, kMostImage otherwise. A
  // failed read ends here with read_file's own message, before any table is sent.
  if (!read_file(o.argument, o.gamma ? kMostGamma : kMostImage, &table, &error))
    return fail(session, error);
  const int length = static_cast<int>(table.size());
  // The parse refuses --gamma together with --temporary, so at most one of these two branches
  // applies and their order does not matter.
  if (o.gamma) {
    if (!takes(port, vesk::kTblWtCtrldGamma16))
      return fail(session, not_taken(port, vesk::kTblWtCtrldGamma16, "gamma table"));
    if (SetGammaTable(port, table.data(), length) != 1)
      return fail(session, where(port) + ": gamma table not written");
    return written(session, o, "gamma table", length);
  }
  if (o.temporary) {
    if (!takes(port, vesk::kTblWtCtrldUpdtmpLr))
      return fail(session, not_taken(port, vesk::kTblWtCtrldUpdtmpLr, "temporary colour table"));
    int sent = 0;
    {
      // The block ends the meter's life before either message below goes out; sent is declared
      // outside it so that the result survives.
      MeteredWrites meter(notices(session), table);
      sent = SetColorDataWriteTmp(port, table.data(), length);
    }
    if (sent != 1) return fail(session, where(port) + ": temporary colour table not written");
    return written(session, o, "temporary colour table", length);
  }
  // Either command is enough to go on. Only when the port takes neither does the write stop, and
  // the message then names the first.
  if (!takes(port, vesk::kTblWtCtrldUpdateLr) && !takes(port, vesk::kTblWtCtrldUpdate))
    return fail(session, not_taken(port, vesk::kTblWtCtrldUpdateLr, "colour table"));
  // With the filter on a printer gets the form it takes; a refused first
  // form switches the filter off.
  int sent = 0;
  bool older = false;
  {
    MeteredWrites meter(notices(session), table);
    FilterOn filter;
    sent = SetColorDataWrite(port, table.data(), length);
    // This has to be read inside the block: FilterOn's destructor calls SetPrinterFilter(0), so
    // afterwards an off filter would no longer show that the first form was refused.
    older = vesk::g_filter_on == 0;
  }
  if (sent != 1) return fail(session, where(port) + ": colour table not written");
  return written(session, o, "colour table", length, older ? " (older command form)" : "");
}

int colour_version(Session& session, const ColourOptions& o) {
  const int port = o.port;
  if (o.has_argument) {
    const size_t most = o.temporary ? kMostTmpVersion : kMostVersion;
    // The limit counts bytes, not characters, so accented UTF-8 text reaches it sooner. A text of
    // 33 bytes is refused here, yet passes with --temporary, which allows 256.
    if (o.argument.size() > most)
      return usage_error(session, "a " + std::string(o.temporary ? "temporary " : "") +
                                      "version holds at most " + std::to_string(most) + " bytes");
    const auto* text = reinterpret_cast<const unsigned char*>(o.argument.data());
    const auto length = static_cast<unsigned>(o.argument.size());
    // The command asked about here must be the one behind the setter called below; both follow
    // o.temporary.
    const int command = o.temporary ? vesk::kTblWtVersionTmp : vesk::kTblWtVersion;
    if (!takes(port, command))
      return fail(session, not_taken(port, command,
                                     o.temporary ? "temporary colour version" : "colour version"));
    int sent = o.temporary ? SetColorDataVersionTmp(port, text, length)
                           : SetColorDataVersion(port, text, length);
    if (sent != 1) return fail(session, where(port) + ": version not written");
    put_done(session.out, o.json,
             std::string(o.temporary ? "temporary " : "") + "version \"" + printable(o.argument) +
                 "\" written to " + where(port) + "\n",
             {{"port", port},
              {"version", json_text(o.argument)},
              {"temporary", o.temporary},
              {"result", "written"}});
    return kExitOk;
  }
  Text text;
  // Kept in step with the query chosen below, so that a failure asks refused() about the command
  // that was really sent.
  int command = vesk::kTblRdVersion;
  int got = -1;
  // It lives until the function returns, so refused() below is still asked with the filter on.
  FilterOn filter; // a model without the query is told apart from a failed one
  // Three depths of query, with -1 meaning not given: "--table 310 --sub 12" asks for type 4,
  // sub-table 12, and "--table 310" alone for type 4. The parse refuses --sub without --table, so
  // a sub-table never arrives here on its own.
  if (o.table < 0) {
    got = GetColorDataVersion(port, text.bytes.data());
  } else if (o.sub < 0) {
    command = vesk::kColourVersionRes;
    got = GetColorDataVersionRes(port, text.bytes.data(), table_type(o.table));
  } else {
    command = vesk::kColourVersionResEx;
    got = GetColorDataVersionResEX(port, text.bytes.data(), table_type(o.table), o.sub);
  }
  if (got < 0)
    return fail(session, refused(port, command) ? not_taken(port, command, "such version query")
                                                : where(port) + ": version query failed");
  put_done(session.out, o.json, text.shown() + "\n",
           {{"port", port}, {"version", json_text(text.read())}});
  return kExitOk;
}

int colour_checksum(Session& session, const ColourOptions& o) {
  const int port = o.port;
  Text text;
  int command = vesk::kMntRdCtrldChksum;
  int got = -1;
  FilterOn filter;
  // Tested first, but it hides no other choice: the parse refuses --gamma with --table, and --sub
  // needs --table.
  if (o.gamma) {
    command = vesk::kTblRdCtrldGamma16;
    got = GetGammaTableChecksum(port, text.bytes.data());
  } else if (o.table < 0) {
    got = GetColorDataChecksum(port, text.bytes.data());
  } else if (o.sub < 0) {
    command = vesk::kColourChecksumRes;
    got = GetColorDataChecksumRes(port, text.bytes.data(), table_type(o.table));
  } else {
    command = vesk::kColourChecksumResEx;
    got = GetColorDataChecksumResEX(port, text.bytes.data(), table_type(o.table), o.sub);
  }
  // A negative result fails only when no text was copied either; with text in the buffer the
  // checksum is still shown. colour_version is stricter and fails on any negative result.
  if (got < 0 && !text.copied())
    return fail(session, refused(port, command) ? not_taken(port, command, "such checksum query")
                                                : where(port) + ": checksum query failed");
  put_done(session.out, o.json, text.shown() + "\n",
           {{"port", port}, {"checksum", json_text(text.read())}});
  return kExitOk;
}

int colour_clear(Session& session, const ColourOptions& o) {
  const int port = o.port;
  // The command checked, the name shown and the function called all follow o.data_table and must
  // stay matched.
  const int command = o.data_table ? vesk::kTblWtCtrldLreReset : vesk::kTblCl;
  const char* what = o.data_table ? "data table" : "colour tables";
  if (!takes(port, command)) return fail(session, not_taken(port, command, what));
  int sent = o.data_table ? SetDataTableClear(port) : SetColorDataClear(port);
  if (sent != 1) return fail(session, where(port) + ": " + what + " not cleared");
  // The -1 makes written() say "cleared" and leave the byte count out.
  return written(session, o, what, -1);
}

// Each colour action, once the port is known to be there.
template <int (*action)(Session&, const ColourOptions&)>
int on_port(Session& session, const ColourOptions& o) {
  // The action is a template argument, so on_port<colour_clear> is a plain function of the type
  // runs() takes.
  return check_port(session, o.port) ? action(session, o) : kExitFailed;
}

} // namespace

void add_colour(CLI::App& app, Action* action) {
  // CLI11 keeps references into this object and fills them after add_colour has returned. The
  // copies of the pointer held by the callbacks keep it alive until then.
  auto options = std::make_shared<ColourOptions>();
  ColourOptions& o = *options;
  CLI::App* colour =
      app.add_subcommand("colour", "Colour and gamma tables: write one, read or write a version, "
                                   "read a checksum, or clear them.");
  // Exactly one action word must follow, so a bare "colour" is a parse error.
  colour->require_subcommand(1);
  port_option(colour, &o.port);
  json_option(colour, &o.json);
  // A table by number and a sub-table of it, for the version and checksum reads.
  auto by_table = [&o](CLI::App* read) {
    // The option is returned so that each caller can add what --table may not be combined with.
    CLI::Option* table =
        read->add_option("--table", o.table, "A table by number: 300, 310, 600, 610 or 620")
            ->type_name("NUMBER")
            ->check(one_of("a table number", {"300", "310", "600", "610", "620"}));
    read->add_option("--sub", o.sub, "A sub-table of --table, 0 to 9999")
        ->type_name("S")
        ->check(number_in("a sub-table", 0, 9999))
        ->needs(table);
    return table;
  };

  CLI::App* write = colour->add_subcommand(
      "write", "Write a colour table FILE (--temporary: the temporary one; --gamma: a gamma "
               "table of at most 4064 bytes).");
  write->add_option("FILE", o.argument, "The table's file")->required();
  CLI::Option* temporary =
      write->add_flag("--temporary", o.temporary, "The temporary colour table");
  write->add_flag("--gamma", o.gamma, "A gamma table")->excludes(temporary);
  write->callback([action, options] {
    options->has_argument = true;
    *action = [options](Session& session) { return on_port<colour_write>(session, *options); };
  });

  CLI::App* version = colour->add_subcommand(
      "version", "Read the colour table's version (of a table with --table, a sub-table with "
                 "--sub), or write TEXT (at most 32 bytes; 256 with --temporary).");
  CLI::Option* text = version->add_option("TEXT", o.argument, "The version to write");
  // There is no reading of the temporary version: without TEXT the flag is refused.
  version->add_flag("--temporary", o.temporary, "Write the temporary version")->needs(text);
  // The numbered tables can only be read, so a TEXT to write rules --table out, and --sub with it.
  by_table(version)->excludes(text);
  version->callback([action, options, text] {
    // Known only after the parse, which is why this word sets its own callback instead of using
    // runs(). The count, not the text, decides between writing and reading.
    options->has_argument = text->count() > 0;
    *action = [options](Session& session) { return on_port<colour_version>(session, *options); };
  });

  CLI::App* checksum = colour->add_subcommand(
      "checksum", "Read the colour table's checksum (of a table with --table, a sub-table with "
                  "--sub, the gamma table with --gamma).");
  CLI::Option* gamma = checksum->add_flag("--gamma", o.gamma, "The gamma table's");
  by_table(checksum)->excludes(gamma);
  runs(checksum, action, options, on_port<colour_checksum>);

  CLI::App* clear = colour->add_subcommand(
      "clear", "Clear the colour tables (--data-table: the further data table).");
  clear->add_flag("--data-table", o.data_table, "The further data table instead");
  runs(clear, action, options, on_port<colour_clear>);
}

} // namespace veskctl
