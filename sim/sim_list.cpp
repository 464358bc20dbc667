// Printers named by a list, MODEL[:FIRMWARE][@MEDIA] comma-separated, with
// answers to every query of their model: what veskctl --simulate and the
// drop-in library set up.
#include "sim.h"

#include "print/media.h"
#include "transport/commands.h"
#include "transport/models.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace vesk::sim {

namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool all_digits(const std::string& text) {
  // At most nine digits, so what passes fits an int: 999999999 is below 2147483647.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The default reply is the model's prefix and "01.30"; a version given alone
// takes the place of "01.30".
std::string firmware_reply(int model, const std::string& given) {
  std::string reply = default_firmware(model);
  if (given.empty()) return reply;
  if (!std::isdigit(static_cast<unsigned char>(given[0]))) return given;
  // 5 is the length of "01.30": with "02.10" given, the prefix stays and the last five characters
  // change.
  return reply.substr(0, reply.size() - 5) + given;
}

// Answers only where no other part of the simulator answers the query.
void answer(Printer& p, const std::string& key, const std::string& payload) {
  // Both maps are checked, so dress can run last and leave the answers that were set before it.
  if (!p.replies.count(key) && !p.handlers.count(key)) p.replies[key] = reply(payload);
}

// Plain values, different on every printer, for the queries the rest of the
// simulator leaves unanswered.
void dress(int index, int model) {
  Printer& p = printer(index);
  auto number = [&](const std::string& key, const char* prefix, int value) {
    answer(p, key, prefix + std::to_string(value));
  };
  char serial[16];
  // Printers count from 0 here and from 1 in the serial: index 0 gives "SIM0001", and serial + 3
  // below takes its "0001" into the MLOT answer.
  std::snprintf(serial, sizeof serial, "SIM%04d", index + 1);
  answer(p, "PINFO  SERIAL_NUMBER", serial);
  number("PINFO  MEDIA_CLASS", "MDCL", 1);
  number("PINFO  RESOLUTION_H", "RH", model_kind(model).resolution);
  answer(p, "PINFO  MLOT", "SIMLOT" + std::string(serial + 3) + "0000000000");
  // The length is given because the text holds zero bytes; without it the string would end after
  // "MC".
  answer(p, "PINFO  MCOLOR", std::string("MC\0\0\0\0", 6));
  answer(p, "PINFO  SENSOR", "HDT:25 MDT:24 PCBT:30 RH:45");
  // Supplies are set outright, not through answer, so this writes over earlier values. Index 2
  // gets 380 media left and a life of 1222.
  Supplies& s = supplies(index);
  s.media_left = 400 - 10 * index;
  s.life = 1000 + 111 * index;
  s.a = 100 + index;
  s.b = 200 + index;
  s.p = 300 + index;
  s.matte = 50 + index;
  s.duplex = 60 + index;
  answer(p, "PINFO  UNIT_STATUS", "0");

  // The duplex unit's log, ready to be read, on the duplex printers.
  if (detail::model_takes(model, kInfoDunitLogData))
    set_duplex_log(index, "IDLE", "DONE", "DUNIT LOG " + std::string(serial) + "\r\n0 ERRORS");

  // A raw log on the printers that keep one, and a short structured log.
  if (detail::model_takes(model, kInfoErrLog)) {
    std::string raw;
    // The cast keeps the low byte, so the values pass 255 and start again: on index 0 the last is
    // 63 * 5 = 315, stored as 59.
    for (int i = 0; i < 64; ++i) raw += static_cast<char>(i * 5 + index);
    set_raw_error_log(index, raw);
  }
  const int format = model_kind(model).error_log_format;
  if (format == 0) return;
  LogSummaryFields summary;
  // Seven characters up to "SIM9999", which fit even the 8-byte text1 of the short summary layout.
  // entry_count is not set, as it is filled from the entries when the record is asked for.
  summary.text1 = serial;
  std::vector<LogEntryFields> entries(2);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].e20 = static_cast<uint32_t>(1000 + i);
    char text[24];
    std::snprintf(text, sizeof text, "E%zu", i + 1);
    entries[i].t48 = text;
  }
  set_error_log(index, format, summary, entries);
}

// The printer's media numbers have three digits.
constexpr int kMediaNumberEnd = 1000;

std::string media_number_list(int model) {
  std::string text;
  for (int n : media_numbers(model)) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

// --- the state file -------------------------------------------------------

constexpr const char* kStateHeader = "veskstat simulated printers 1";
// Bounds on what is read: no world of 28 models comes near them.
constexpr size_t kMostStateBytes = 1 << 20;
// Leaves room for the longest line written: a name, a space and 2 * 1024 = 2048 hexadecimal
// digits.
constexpr size_t kMostLineBytes = 4096;
// state_text cuts to this and bytes_of refuses more, so both must use the same bound or a kept
// text could not be read back.
constexpr size_t kMostTextBytes = 1024; // a text value, before its hex digits
// Nine digits, as all_digits allows, so the narrowing to int in VESK_SETTING loses nothing.
constexpr long kMostValue = 999999999;

// Settings are ints, supplies and tower values longs: each is read into a
// long and stored back.
struct Field {
  const char* name;
  long (*get)(int printer);
  void (*set)(int printer, long value);
  // Kept for models with a tower alone; on others the name is neither written nor accepted.
  bool tower;
};

// A macro because member may be an array element such as cut_mode[0], which a pointer to member
// cannot name. The lambdas capture nothing, which lets them become the plain function pointers of
// Field.
#define VESK_SUPPLY(name, member)                                                                  \
  Field {                                                                                          \
    name, [](int i) { return supplies(i).member; }, [](int i, long v) { supplies(i).member = v; }, \
        false                                                                                      \
  }
#define VESK_SETTING(name, member)                                                                 \
  Field {                                                                                          \
    name, [](int i) { return static_cast<long>(unit_settings(i).member); },                        \
        [](int i, long v) { unit_settings(i).member = static_cast<int>(v); }, false                \
  }
#define VESK_TOWER(name, member)                                                                   \
  Field {                                                                                          \
    name, [](int i) { return static_cast<long>(tower(i).member); },                                \
        [](int i, long v) { tower(i).member = v; }, true                                           \
  }

// The names are the file's keys: renaming one makes files already kept unreadable, since an
// unknown name is refused. Order counts for writing alone. A file that lacks a name is still read
// and that value stays as it was, so a new row does not shut out older files.
const Field kFields[] = {
    VESK_SUPPLY("quantity", quantity),
    VESK_SUPPLY("life", life),
    VESK_SUPPLY("counter-a", a),
    VESK_SUPPLY("counter-b", b),
    VESK_SUPPLY("counter-p", p),
    VESK_SUPPLY("matte", matte),
    VESK_SUPPLY("duplex", duplex),
    VESK_SUPPLY("media-left", media_left),
    VESK_SETTING("break-point", break_point),
    VESK_SETTING("cut-paper", cut_paper),
    VESK_SETTING("cut-end", cut_end),
    VESK_SETTING("cut-mode-1", cut_mode[0]),
    VESK_SETTING("cut-mode-2", cut_mode[1]),
    VESK_SETTING("cut-mode-3", cut_mode[2]),
    VESK_SETTING("paper-feed-1", paper_feed[0]),
    VESK_SETTING("paper-feed-2", paper_feed[1]),
    VESK_SETTING("paper-feed-3", paper_feed[2]),
    VESK_SETTING("halfcut-1", halfcut[0]),
    VESK_SETTING("halfcut-2", halfcut[1]),
    VESK_SETTING("crease-second", crease_second),
    VESK_SETTING("crease-third", crease_third),
    VESK_SETTING("slitter-shift", slitter_shift),
    VESK_SETTING("creaser-mode", creaser_mode),
    VESK_SETTING("slitter-mode", slitter_mode),
    VESK_SETTING("standby-time", standby_time),
    VESK_SETTING("end-keep-mode", end_keep_mode),
    VESK_SETTING("usb-serial", usb_serial),
    VESK_SETTING("band-unevenness", band_unevenness),
    VESK_SETTING("ribbon-change-mode", ribbon_change_mode),
    VESK_SETTING("panorama-1", panorama[0]),
    VESK_SETTING("panorama-2", panorama[1]),
    VESK_SETTING("print-speed", print_speed),
    VESK_SETTING("decurl", decurl),
    VESK_TOWER("tower-group", group),
    VESK_TOWER("tower-serial", serial),
    VESK_TOWER("tower-volt", volt),
    VESK_TOWER("tower-current", current),
    VESK_TOWER("tower-current-p", current_p),
    VESK_TOWER("tower-current-t", current_t),
    VESK_TOWER("tower-srt-sensor", srt_sensor),
};
#undef VESK_SUPPLY
#undef VESK_SETTING
#undef VESK_TOWER

// Texts, kept as hexadecimal digits whatever bytes they hold.
struct TextField {
  const char* name;
  std::string (*get)(int printer);
  void (*set)(int printer, const std::string& value);
};

// A mode that is not in the map and an empty one are the same here: set_mode erases on empty, so
// "-" in the file brings back the absence and not an empty entry.
std::string mode_of(int i, const char* name) {
  auto m = maintenance(i).modes.find(name);
  return m == maintenance(i).modes.end() ? "" : m->second;
}
void set_mode(int i, const char* name, const std::string& value) {
  if (value.empty())
    maintenance(i).modes.erase(name);
  else
    maintenance(i).modes[name] = value;
}

#define VESK_MODE(label, name)                                                                     \
  TextField {                                                                                      \
    label, [](int i) { return mode_of(i, name); },                                                 \
        [](int i, const std::string& v) { set_mode(i, name, v); }                                  \
  }
const TextField kTexts[] = {
    VESK_MODE("mode-cutter", "CUTTER"),
    VESK_MODE("mode-retention", "RETENTION"),
    VESK_MODE("mode-overcoat", "OVERCOAT"),
    VESK_MODE("mode-retry", "BUFFCNTRL"),
    {"clock", [](int i) { return unit_settings(i).clock; },
     [](int i, const std::string& v) { unit_settings(i).clock = v; }},
    {"colour-version",
     [](int i) {
       const std::vector<uint8_t>& v = maintenance(i).version;
       return std::string(v.begin(), v.end());
     },
     [](int i, const std::string& v) { maintenance(i).version.assign(v.begin(), v.end()); }},
};
#undef VESK_MODE

bool has_tower(int model) {
  return detail::model_takes(model, kLnminfGroup);
}

std::string hex_of(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "-" stands for an empty text.
bool bytes_of(const std::string& hex, std::string* bytes) {
  bytes->clear();
  if (hex == "-") return true;
  // An empty value is refused, as "-" is the way to write an empty text; so is half a byte at the
  // end.
  if (hex.empty() || hex.size() % 2 || hex.size() > 2 * kMostTextBytes) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

long value_of(const std::string& text) {
  // -1 cannot be a real value, as a minus sign is no digit; it stands for signs, blanks, letters
  // and numbers of ten digits or more.
  if (!all_digits(text)) return -1;
  return std::atol(text.c_str());
}

struct StateFile {
  std::string path;
  std::string temporary;
  std::string last; // the text last written or read
  std::function<void(const std::string&)> report;
  bool reported = false;
};

StateFile state_file;

} // namespace

// Goes through the numbers 0 to 999 and keeps, in rising order, those that pass three tests: the
// number has a size, the size has a code for the model's kind, and the table has panels for that
// code. An unknown model or a kind without a layout group gets an empty list, which parse_list
// words as a model that prints no pictures.
std::vector<int> media_numbers(int model) {
  std::vector<int> numbers;
  const ModelRow* row = model_row(model);
  if (!row) return numbers;
  const KindRow& kind = kind_row(row->kind);
  const LayoutGroup group = layout_group(kind.kind);
  if (group == LayoutGroup::None) return numbers;
  for (int n = 0; n < kMediaNumberEnd; ++n) {
    const int32_t size = loaded_media_size(n, -1);
    if (size < 0) continue;
    const int32_t code = lookup_media_code(kind.kind, size);
    // A port starts at its kind's resolution; group A follows the printer's,
    // which the simulator answers with the same.
    if (code > 0 && table_row(group, kind.resolution, code).panels > 0) numbers.push_back(n);
  }
  return numbers;
}

// One block per printer, opened by a line such as "printer 1 model 7" and followed by name and
// value lines. The printer numbers start at 1 though the indexes start at 0. The same values give
// the same text, which keep_state relies on to see whether anything changed.
std::string state_text() {
  std::string out = std::string(kStateHeader) + "\n";
  for (int i = 0; i < printer_count(); ++i) {
    const int model = printer(i).model;
    out += "printer " + std::to_string(i + 1) + " model " + std::to_string(model) + "\n";
    for (const Field& f : kFields)
      if (!f.tower || has_tower(model))
        out += std::string(f.name) + " " + std::to_string(f.get(i)) + "\n";
    for (const TextField& t : kTexts) {
      const std::string value = t.get(i);
      out += std::string(t.name) + " " +
             (value.empty() ? "-" : hex_of(value.substr(0, kMostTextBytes))) + "\n";
    }
  }
  return out;
}

// Works in two passes: the whole text is parsed into values first and the printers are set after
// the last check, so a text refused at any line leaves them untouched. The printers must already
// be set up, as their number, order and models have to match the text.
bool read_state_text(const std::string& text, std::string* error) {
  struct Value {
    int printer;
    const Field* field;
    const TextField* text;
    long number;
    std::string bytes;
  };
  std::vector<Value> values;
  // Names already met, by printer: the same name may stand under two printers but not twice under
  // one.
  std::vector<std::vector<std::string>> seen(static_cast<size_t>(printer_count()));
  // current is the index of the printer whose lines are being read, -1 before the first one.
  int current = -1, line_number = 0;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(line_number) + ": " + why;
    return false;
  };
  if (text.size() > kMostStateBytes)
    return fail("more than " + std::to_string(kMostStateBytes) + " bytes");
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    ++line_number;
    if (end - from > kMostLineBytes) return fail("longer than " + std::to_string(kMostLineBytes));
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    if (line_number == 1) {
      if (line != kStateHeader) return fail("not \"" + std::string(kStateHeader) + "\"");
      continue;
    }
    const size_t space = line.find(' ');
    if (space == std::string::npos) return fail("no value");
    const std::string name = line.substr(0, space), value = line.substr(space + 1);
    if (name == "printer") {
      const size_t model_at = value.find(" model ");
      // " model " has seven characters. In "1 model 7" it starts at 1, so the model is read from
      // 8. When it is missing, model becomes -1 and the line is refused.
      const long n = value_of(value.substr(0, model_at));
      const long model = model_at == std::string::npos ? -1 : value_of(value.substr(model_at + 7));
      if (n < 1 || model < 0) return fail("not \"printer N model M\"");
      // current is an index and n counts from 1, so the next printer is current + 2: from -1 it
      // has to be 1, and after printer 1, at index 0, it has to be 2.
      if (n != current + 2) return fail("printer " + std::to_string(n) + " out of order");
      if (n > printer_count())
        return fail("printer " + std::to_string(n) + ", but the list has " +
                    std::to_string(printer_count()));
      if (model != printer(static_cast<int>(n - 1)).model)
        return fail("printer " + std::to_string(n) + " is model " + std::to_string(model) +
                    ", but the list has model " +
                    std::to_string(printer(static_cast<int>(n - 1)).model));
      current = static_cast<int>(n - 1);
      continue;
    }
    if (current < 0) return fail("\"" + name.substr(0, 32) + "\" before the first printer");
    std::vector<std::string>& names = seen[static_cast<size_t>(current)];
    if (std::find(names.begin(), names.end(), name) != names.end())
      return fail("\"" + name + "\" twice");
    Value v{current, nullptr, nullptr, 0, {}};
    for (const Field& f : kFields)
      if (name == f.name && (!f.tower || has_tower(printer(current).model))) v.field = &f;
    for (const TextField& t : kTexts)
      if (name == t.name) v.text = &t;
    if (!v.field && !v.text) return fail("\"" + name.substr(0, 32) + "\" is no value kept");
    if (v.field) {
      v.number = value_of(value);
      if (v.number < 0 || v.number > kMostValue)
        return fail(name + " \"" + value.substr(0, 32) + "\" is not a number from 0 to " +
                    std::to_string(kMostValue));
    } else if (!bytes_of(value, &v.bytes)) {
      return fail(name + " is not \"-\" or up to " + std::to_string(kMostTextBytes) +
                  " bytes in hexadecimal digits");
    }
    names.push_back(name);
    values.push_back(std::move(v));
  }
  if (line_number == 0) return fail("empty");
  if (current + 1 != printer_count())
    return fail("the file has " + std::to_string(current + 1) + " printers, the list " +
                std::to_string(printer_count()));
  for (const Value& v : values) {
    if (v.field)
      v.field->set(v.printer, v.number);
    else
      v.text->set(v.printer, v.bytes);
  }
  for (int i = 0; i < printer_count(); ++i) detail::media_used_up(i);
  return true;
}

// A missing file is no error: nothing is read and the next keep_state writes it. state_file
// changes once everything has succeeded, so a refused file's path is not taken up for writing.
// Call it when the printers are in place, since read_state_text compares the text with them.
bool use_state_file(const std::string& path, std::string* error,
                    std::function<void(const std::string&)> report) {
  namespace fs = std::filesystem;
  std::error_code failed;
  const bool exists = fs::exists(path, failed);
  if (failed) {
    *error = "cannot read " + path + ": " + failed.message();
    return false;
  }
  if (exists) {
    // Asked before reading, so that an oversized file is refused without being loaded.
    const uintmax_t size = fs::file_size(path, failed);
    if (failed) {
      *error = "cannot read " + path + ": " + failed.message();
      return false;
    }
    if (size > kMostStateBytes) {
      *error = path + " is damaged: more than " + std::to_string(kMostStateBytes) +
               " bytes; it is left as it is";
      return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    // fread may give less than the size asked for; the unread rest would otherwise be zero bytes
    // in the text.
    text.resize(got);
    std::string why;
    if (!read_state_text(text, &why)) {
      *error = path + " is damaged or was kept for another list (" + why +
               "); it is left as it is: delete it to start afresh";
      return false;
    }
    // Lets keep_state skip the write while the printers still match the file.
    state_file.last = text;
  } else {
    state_file.last.clear();
  }
  state_file.path = path;
  // A name of this process's own, so that two writers never share one.
  std::random_device random;
  state_file.temporary = path + "." + std::to_string(random() % 1000000000u) + ".tmp";
  state_file.report = std::move(report);
  state_file.reported = false;
  return true;
}

namespace detail {

void keep_state() {
  StateFile& f = state_file;
  if (f.path.empty()) return;
  std::string text = state_text();
  if (text == f.last) return;
  f.last = text;
  // Whole under the temporary name, then renamed over the file: a process
  // killed at any moment leaves the old world or the new one.
  std::string why;
  std::FILE* file = std::fopen(f.temporary.c_str(), "wb");
  if (!file) {
    why = "cannot write " + f.temporary + ": " + std::strerror(errno);
  } else {
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose writes out what is still buffered, so its failure counts as well. It stands first in
    // the && so that the file is closed even after a short write.
    ok = std::fclose(file) == 0 && ok;
    std::error_code failed;
    if (ok) std::filesystem::rename(f.temporary, f.path, failed);
    if (!ok || failed) {
      // Built before the remove below, which overwrites failed with its own result.
      why = "cannot write " + f.path + (failed ? ": " + failed.message() : "");
      std::filesystem::remove(f.temporary, failed);
    }
  }
  // One report per use_state_file call, as a lasting failure would come back at each change.
  if (!why.empty() && !f.reported && f.report) {
    f.reported = true;
    f.report(why + "; later failures are not reported");
  }
}

void reset_state_file() {
  // Empties the path, so keep_state stops writing; the file itself stays.
  state_file = StateFile{};
}

} // namespace detail

// Each item is taken apart from its end: the media after the last '@', then the firmware after the
// first ':', and what is left must be the model. "3:02.10@12" splits into media 12, firmware
// "02.10" and model 3. One bad item fails the list, and printers is left empty.
bool parse_list(const std::string& text, std::vector<ListedPrinter>* printers, std::string* error) {
  printers->clear();
  const std::string list = trimmed(text).empty() ? kDefaultList : text;
  size_t from = 0;
  for (;;) {
    // An empty item, as in "1,,2" or after a closing comma, is not skipped: it fails the model
    // number check.
    size_t comma = list.find(',', from);
    std::string item =
        trimmed(list.substr(from, comma == std::string::npos ? comma : comma - from));
    ListedPrinter printer;
    std::string model = item;
    size_t at = model.rfind('@');
    if (at != std::string::npos) {
      std::string media = trimmed(model.substr(at + 1));
      if (!all_digits(media)) {
        *error = "media \"" + media + "\" of \"" + item + "\" is not a number";
        printers->clear();
        return false;
      }
      printer.media = std::atoi(media.c_str());
      model.resize(at);
    }
    std::string firmware;
    size_t colon = model.find(':');
    if (colon != std::string::npos) {
      firmware = model.substr(colon + 1);
      model.resize(colon);
    }
    model = trimmed(model);
    if (!all_digits(model) || std::atoi(model.c_str()) < 1 ||
        std::atoi(model.c_str()) > kModelCount) {
      *error = "\"" + item + "\" does not start with a model number from 1 to " +
               std::to_string(kModelCount);
      printers->clear();
      return false;
    }
    printer.model = std::atoi(model.c_str());
    // Has to wait until the model is known, as the numbers allowed depend on it. Below zero means
    // that no media was named.
    if (printer.media >= 0) {
      const std::vector<int> numbers = media_numbers(printer.model);
      if (std::find(numbers.begin(), numbers.end(), printer.media) == numbers.end()) {
        *error = "\"" + item + "\": model " + model +
                 (numbers.empty() ? " prints no pictures and takes no media number"
                                  : " takes no media number " + std::to_string(printer.media) +
                                        ", only " + media_number_list(printer.model));
        printers->clear();
        return false;
      }
    }
    printer.firmware = firmware_reply(printer.model, firmware);
    printers->push_back(printer);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

int add_listed_printer(const ListedPrinter& listed) {
  // parse_list has filled the firmware in already; the default is for a ListedPrinter made without
  // it.
  int index = add_printer(listed.model, listed.firmware.empty() ? default_firmware(listed.model)
                                                                : listed.firmware);
  if (listed.media >= 0)
    printer(index).replies["PINFO  MEDIA"] = reply("MD" + std::to_string(listed.media));
  // Last, since dress fills the queries that have no answer yet.
  dress(index, listed.model);
  return index;
}

} // namespace vesk::sim
