// The errorlog command: the structured log as two comma-separated tables,
// each with its header line (the summary, then after an empty line every
// entry), or as JSON with every field named; or the raw log's bytes. A
// printer that keeps no log is told apart from a log that could not be read.
#include "command_line.h"
#include "json.h"

#include "transport/commands.h"
#include "veskstat.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>

namespace veskctl {
namespace {

struct ErrorLogOptions {
  int port = 0;
  bool json = false;
  bool raw = false;
  std::string file; // empty: stdout
};

constexpr unsigned kLineCapacity = 65536;
constexpr int kRawCapacity = 4096;
// The filter's rows of the two log reads.
constexpr int kCountCommand = vesk::kErrorLogCount, kRawLogCommand = vesk::kInfoErrLog;

// How a column's text reads in JSON.
enum class Kind { Integer, Decimal, Hex, Text };

struct Column {
  const char* name;
  Kind kind;
};

using enum Kind;

// The columns of the export's lines, by log format, named by the fields'
// offsets in the record as the library names them.
constexpr Column kSummary3[] = {
    {"record", Integer},  {"text1", Text},          {"text2", Text},      {"text3", Text},
    {"text4", Text},      {"slot1_name", Text},     {"slot1_value", Hex}, {"slot2_name", Text},
    {"slot2_value", Hex}, {"slot3_name", Text},     {"slot3_value", Hex}, {"slot5_name", Text},
    {"slot5_value", Hex}, {"slot6_name", Text},     {"slot6_value", Hex}, {"slot7_name", Text},
    {"slot7_value", Hex}, {"v436", Integer},        {"v438", Integer},    {"v440", Decimal},
    {"v442", Decimal},    {"entry_count", Integer},
};

constexpr Column kSummary4[] = {
    {"record", Integer},  {"text1", Text},      {"text2", Text},          {"text3", Text},
    {"text4", Text},      {"slot1_name", Text}, {"slot1_value", Hex},     {"slot2_name", Text},
    {"slot2_value", Hex}, {"slot3_name", Text}, {"slot3_value", Hex},     {"v436", Integer},
    {"v438", Integer},    {"v440", Decimal},    {"v442", Decimal},        {"w452", Integer},
    {"w454", Integer},    {"w456", Decimal},    {"w460", Decimal},        {"w458", Decimal},
    {"w464", Decimal},    {"w482", Decimal},    {"w484", Decimal},        {"w494", Decimal},
    {"w488", Decimal},    {"w490", Decimal},    {"w492", Decimal},        {"w498", Decimal},
    {"w496", Decimal},    {"w462", Decimal},    {"w466", Decimal},        {"w474", Decimal},
    {"w476", Decimal},    {"w478", Decimal},    {"entry_count", Integer},
};

constexpr Column kEntry3[] = {
    {"record", Integer},
    {"e20", Integer},
    {"e32", Integer},
    {"e24", Integer},
    {"e36_e40", Hex},
    {"e44", Integer},
    {"t48", Text},
    {"t52", Text},
    {"e68", Integer},
    {"e72", Integer},
    {"e96_celsius", Decimal},
    {"e98_celsius", Decimal},
    {"e100_humidity", Integer},
    {"e102_volts", Decimal},
    {"e196", Integer},
    {"e304", Integer},
    {"e192", Integer},
    {"e294", Integer},
    {"e296", Integer},
    {"t400", Text},
    {"t416", Text},
    {"e448", Hex},
};

constexpr Column kEntry4[] = {
    {"record", Integer},
    {"e20", Integer},
    {"e32", Integer},
    {"e24", Integer},
    {"e228", Integer},
    {"e336", Integer},
    {"e68", Integer},
    {"e72", Integer},
    {"e36_e40", Hex},
    {"e44", Integer},
    {"t48", Text},
    {"t52", Text},
    {"e326", Integer},
    {"e344", Integer},
    {"e143", Integer},
    {"e146_volts", Decimal},
    {"e120_volts", Decimal},
    {"e126_volts", Decimal},
    {"e158", Integer},
    {"e156", Integer},
    {"e148_volts", Decimal},
    {"e150_volts", Decimal},
    {"e128", Integer},
    {"e129", Integer},
    {"e342", Integer},
    {"e96_celsius", Decimal},
    {"e98_celsius", Decimal},
    {"e100_humidity", Integer},
    {"e102_volts", Decimal},
    {"e224", Integer},
    {"e328", Integer},
    {"t400", Text},
    {"t416", Text},
    {"e448", Hex},
};

std::span<const Column> columns(int format, bool summary) {
  if (format == 3) return summary ? std::span<const Column>(kSummary3) : kEntry3;
  return summary ? std::span<const Column>(kSummary4) : kEntry4;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    size_t comma = line.find(',', from);
    fields.push_back(line.substr(from, comma == std::string::npos ? comma : comma - from));
    if (comma == std::string::npos) return fields;
    from = comma + 1;
  }
}

std::string header(std::span<const Column> table) {
  std::string line;
  for (const Column& c : table) line += (line.empty() ? "" : ",") + std::string(c.name);
  return line;
}

// A text column as a CSV field: quoted when it holds a quote or line break.
// A comma cannot be in it, or the line would have had more columns.
std::string csv_field(const std::string& field) {
  if (field.find_first_of("\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The line as a CSV row of the table; a line whose text holds commas has
// more columns than the table and stays as the export gave it.
// Every field is the printer's text, shown escaped.
std::string csv_row(const std::string& line, std::span<const Column> table) {
  std::vector<std::string> fields = split(line);
  if (fields.size() != table.size()) return printable(line);
  std::string row;
  for (size_t i = 0; i < fields.size(); ++i)
    row += (i ? "," : "") +
           (table[i].kind == Text ? csv_field(printable(fields[i])) : printable(fields[i]));
  return row;
}

Json json_value(const std::string& field, Kind kind) {
  const char* first = field.data();
  const char* last = first + field.size();
  if (kind == Integer) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc{} && end == last) return value;
  } else if (kind == Decimal) {
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc{} && end == last) return value;
  }
  return json_text(field);
}

// A record with every field named; one whose columns do not match the
// table (commas in a text) keeps its line whole.
Json json_record(const std::string& line, std::span<const Column> table, unsigned index) {
  std::vector<std::string> fields = split(line);
  if (fields.size() != table.size()) return {{"record", index}, {"line", json_text(line)}};
  Json record = Json::object();
  for (size_t i = 0; i < fields.size(); ++i)
    record[table[i].name] = json_value(fields[i], table[i].kind);
  return record;
}

// One record's line without the line ending it may carry.
bool record_line(int port, unsigned index, std::string* line) {
  std::vector<char> buffer(kLineCapacity, 0);
  int length = GetErrorLogData(port, index, buffer.data(), kLineCapacity);
  if (length <= 0) return false;
  line->assign(buffer.data(), static_cast<size_t>(length));
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return true;
}

std::string version_text(int version) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d", version / 100, version % 100);
  return text;
}

// Why a log the filter refuses is not there: the model never keeps one, or
// not at the printer's firmware.
std::string no_log(int port, int command, const char* what) {
  std::string text = "port " + std::to_string(port) + " has no " + what;
  const int needed = firmware_needed(port, command);
  if (needed > 1)
    text += ": model " + std::to_string(model_id(port)) + " keeps one from firmware " +
            version_text(needed) + " on, this printer has " + version_text(firmware_version(port));
  return text;
}

int run_errorlog(Session& session, const ErrorLogOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  if (!check_port(session, port)) return kExitFailed;

  std::string out;
  // The filter tells a printer without the log from a failed reading.
  FilterOn filter;
  if (options.raw) {
    std::vector<char> buffer(kRawCapacity, 0);
    int length = GetPrinterErrorLog(port, 0, buffer.data());
    if (length < 0 && refused(port, kRawLogCommand))
      return fail(session, no_log(port, kRawLogCommand, "raw error log"));
    if (length < 0) return fail(session, where + ": the raw error log could not be read");
    out.assign(buffer.data(), static_cast<size_t>(length));
  } else {
    const int format = error_log_format(port);
    int entries = format ? GetNumOfErrorLogData(port) : -1;
    if (entries < 0 && (format == 0 || refused(port, kCountCommand)))
      return fail(session, no_log(port, kCountCommand, "error log"));
    if (entries < 0) return fail(session, where + ": the error log could not be read");
    std::vector<std::string> lines;
    for (unsigned index = 0; index <= static_cast<unsigned>(entries); ++index) {
      std::string line;
      if (!record_line(port, index, &line))
        return fail(session,
                    where + ": error log record " + std::to_string(index) + " could not be read");
      lines.push_back(line);
    }
    const std::span<const Column> summary = columns(format, true), entry = columns(format, false);
    if (options.json) {
      Json records = Json::array();
      for (size_t i = 1; i < lines.size(); ++i)
        records.push_back(json_record(lines[i], entry, static_cast<unsigned>(i)));
      Json log = {{"port", port},
                  {"format", format},
                  {"entries", entries},
                  {"summary", json_record(lines[0], summary, 0)},
                  {"records", std::move(records)}};
      out = log.dump(-1, ' ', true) + "\n";
    } else {
      out = header(summary) + "\n" + csv_row(lines[0], summary) + "\n\n" + header(entry) + "\n";
      for (size_t i = 1; i < lines.size(); ++i) out += csv_row(lines[i], entry) + "\n";
    }
  }

  if (options.file.empty()) {
    if (options.raw) binary_output(session.out);
    put(session.out, out);
    return kExitOk;
  }
  std::FILE* file = std::fopen(options.file.c_str(), "wb");
  if (!file) return fail(session, "cannot write " + options.file + ": " + std::strerror(errno));
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0) written = false;
  if (!written) return fail(session, "cannot write " + options.file);
  return kExitOk;
}

} // namespace

void add_errorlog(CLI::App& app, Action* action) {
  auto options = std::make_shared<ErrorLogOptions>();
  CLI::App* errorlog = app.add_subcommand(
      "errorlog", "Show the structured error log as comma-separated tables with header lines: "
                  "the summary (record 0), then after an empty line every entry; with --json "
                  "every field named; or, with --raw, the raw log's bytes.");
  port_option(errorlog, &options->port);
  CLI::Option* json = json_option(errorlog, &options->json);
  errorlog->add_option("--out", options->file, "Write to FILE instead of standard output")
      ->type_name("FILE");
  errorlog->add_flag("--raw", options->raw, "The raw log (log number 0) instead")->excludes(json);
  runs(errorlog, action, options, run_errorlog);
}

} // namespace veskctl
