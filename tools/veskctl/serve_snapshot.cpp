// What serve shows of its last round: each printer's record as JSON, the
// attention it needs, and the same as Prometheus metrics; and the board the
// request threads take the last snapshot from.
#include "serve.h"

#include "api/status.h"

#include <bit>
#include <charconv>
#include <cstdlib>
#include <map>

namespace veskctl {
namespace {

// Turns the printers' last readings into what a reader of serve sees: attention_of() judges a
// printer, and printers_json() and metrics_text() write that judgement out with the raw readings.
// A reading's status word is parsed from its hex text, or replaced by the port lost word when the
// printer is lost, and its upper 16 bits then choose the group that decides headline and level.
// The names for words and groups come from a table built once from the library. At the end, the
// board hands finished snapshots from the polling side to the request threads under one mutex.
constexpr uint32_t kFailureWord = 0x80000000u;
// Shares its top bit with kFailureWord, so both have the same upper half and have to be compared
// as whole words before any masking by group.
constexpr uint32_t kPortLostWord = 0x80000001u;
constexpr uint32_t kIdleWord = 0x00010001u; // status 0
constexpr uint32_t kBusyWord = 0x00010002u; // status 1
constexpr uint32_t kStateGroup = 0x00010000u;
constexpr uint32_t kFirmwareUpdateGroup = 0x00100000u;
constexpr uint32_t kDeviceErrorGroup = 0x00200000u;

// Every group bit a status word may carry, in bit order.
constexpr uint32_t kGroups[] = {0x00010000u, 0x00020000u, 0x00040000u, 0x00080000u,
                                0x00100000u, 0x00200000u, 0x00400000u};

// The library's own table read backwards: which status numbers give each
// word and fall in each group. The numbers are decimal replies below 10000.
struct StatusNumbers {
  // The numbers stand in ascending order, as the scan that fills this goes upwards; a word can
  // have more than one.
  std::map<uint32_t, std::vector<int>> by_word;
  std::map<uint32_t, std::string> group_text; // "status 0 to 900, 1100 to 1200"
};

// Built on the first call and constant from then on. The language makes the setup of a local
// static thread-safe, so any thread may read the table without a lock.
const StatusNumbers& status_table() {
  static const StatusNumbers table = [] {
    StatusNumbers t;
    std::vector<std::pair<int, uint32_t>> listed; // number, group, by number
    for (int number = 0; number < 10000; ++number) {
      const uint32_t word = vesk::status_word(std::to_string(number).c_str());
      // A word with the top bit set is a failure and not a listed status, so its number stays out
      // of the table.
      if (word & kFailureWord) continue;
      t.by_word[word].push_back(number);
      listed.emplace_back(number, word & 0xFFFF0000u);
    }
    // Runs of numbers next to each other in the table that share a group.
    std::map<uint32_t, std::vector<std::string>> runs;
    // Each pass takes one run, from i to j. Next to each other means in the list, not in counting:
    // if 0 and 900 share a group and nothing between them is listed, the run reads "0 to 900". A
    // number of another group between them ends the run, and the group gets a second one later.
    for (size_t i = 0; i < listed.size();) {
      size_t j = i;
      while (j + 1 < listed.size() && listed[j + 1].second == listed[i].second) ++j;
      const int first = listed[i].first, last = listed[j].first;
      runs[listed[i].second].push_back(first == last
                                           ? std::to_string(first)
                                           : std::to_string(first) + " to " + std::to_string(last));
      i = j + 1;
    }
    // Joins a group's runs with commas, so the runs 0 to 900 and 1100 to 1200 become "status 0 to
    // 900, 1100 to 1200".
    for (const auto& [group, texts] : runs) {
      std::string text = "status ";
      for (size_t i = 0; i < texts.size(); ++i) text += (i ? ", " : "") + texts[i];
      t.group_text[group] = text;
    }
    return t;
  }();
  return table;
}

// A missing or non-text word counts as a failure, so a reading that never came is not taken for a
// good status. Base 16 accepts the 0x prefix: "0x00010001" gives 65537, which is kIdleWord.
uint32_t word_of(const Json& status) {
  const Json& word = field(status, "word");
  if (!word.is_string()) return kFailureWord;
  return static_cast<uint32_t>(std::strtoul(word.get<std::string>().c_str(), nullptr, 16));
}

// A number a reading command reported, when it read one.
bool reading_value(const Json& report, const char* table, const char* key, double* value) {
  // field() gives null for a missing table or key, so the two lookups chain without checks between
  // them. On false, *value is left as it was.
  const Json& number = field(field(report, table), key);
  if (!number.is_number()) return false;
  *value = number.get<double>();
  return true;
}

// Two ways to be lost: a negative port means the last discovery did not find the printer, while
// the reading's own flag means it has a port but stopped answering.
bool is_lost(const KnownPrinter& p) {
  return p.port < 0 || p.reading.lost;
}

// The lost test comes first, so a status left in the reading is not passed off as the present one.
uint32_t printer_word(const KnownPrinter& p) {
  if (is_lost(p)) return kPortLostWord;
  return word_of(field(p.reading.status, "status"));
}

// Whole numbers come out without a decimal point, 12.0 as "12", and long round ones may take an
// exponent, 100000 as "1e+05", which Prometheus also reads.
std::string number_text(double value) {
  char text[64];
  // Locale-free, and as short as the value allows.
  auto [end, failed] = std::to_chars(text, text + sizeof text, value);
  return failed == std::errc() ? std::string(text, end) : "NaN";
}

// Makes an unknown text a JSON null, so a client can tell it from a real value with one test.
Json text_or_null(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// A word's headline and, when it is one, what is wrong.
void judge_word(uint32_t word, Attention* a) {
  // The upper half names the group and the lower half the member within it. The tests below go
  // from whole words to groups: idle and busy lie in the state group and would otherwise end up as
  // warnings. The level is expected to be 0 on entry, since idle and busy leave it alone.
  const uint32_t group = word & 0xFFFF0000u, member = word & 0xFFFFu;
  const std::string numbers = status_numbers(word);
  if (word == kFailureWord) {
    a->headline = "Status unknown";
    a->level = 2;
    a->reasons.push_back("status unknown: the query failed, or the printer reported a number "
                         "the library does not list");
  } else if (word == kIdleWord) {
    a->headline = "Idle";
  } else if (word == kBusyWord) {
    a->headline = "Busy";
  } else if (group == kDeviceErrorGroup) {
    // The member is the error's offset from 5000, so 0x00200005 reads "Device error 5005".
    a->headline = "Device error " + std::to_string(member + 5000);
    a->level = 2;
    a->reasons.push_back("device error " + std::to_string(member + 5000));
  } else if (group == kFirmwareUpdateGroup) {
    a->headline = "Firmware update";
    // A step is one bit, counted from 1: member 0x0004 has two zeros below its bit and gives step
    // 3. With no bit or several set there is no single step to name, so the headline goes without.
    if (std::has_single_bit(member))
      a->headline += ", step " + std::to_string(std::countr_zero(member) + 1);
    a->level = 1;
    a->reasons.push_back("firmware update in progress");
  } else if (!numbers.empty()) {
    a->headline = "Status " + numbers;
    // An unfamiliar state is worth a look, while a listed status in any other group that gets this
    // far counts as an error.
    a->level = group == kStateGroup ? 1 : 2;
    a->reasons.push_back("status " + numbers + " (group " + hex32(group) + ")");
  } else {
    // The last resort keeps the raw word visible and asks for a look, so a word unknown to the
    // table is not shown as fine.
    a->headline = "Status " + hex32(word);
    a->level = 1;
    a->reasons.push_back("status word " + hex32(word) + ", which no status number gives");
  }
}

// --- the exposition format --------------------------------------------------

struct Family {
  // The three pointers are borrowed; the callers here pass string literals, which outlive any use.
  const char* name;
  const char* type;
  const char* help;
};

// Has to be written once for a family and before its samples. The help text goes in unescaped, so
// it must hold no line break or backslash.
void family_header(std::string& out, const Family& f) {
  out +=
      std::string("# HELP ") + f.name + " " + f.help + "\n# TYPE " + f.name + " " + f.type + "\n";
}

// A printer that lost its port keeps its last one in the label, so its series goes on under the
// same labels instead of starting anew; with neither port known the label is empty. The extra text
// must begin with its own comma and already be escaped, as in ,group="failure".
std::string labels_of(const KnownPrinter& p, const std::string& extra = "") {
  const int port = p.port >= 0 ? p.port : p.last_port;
  return "{port=\"" + (port >= 0 ? std::to_string(port) : std::string()) + "\",model=\"" +
         std::to_string(p.model) + "\",serial=\"" + metric_label(p.serial) + "\"" + extra + "}";
}

void sample(std::string& out, const char* name, const std::string& labels, double value) {
  out += std::string(name) + labels + " " + number_text(value) + "\n";
}

} // namespace

// Never fails: a missing key, or a value that is not an object, gives a shared null, which is what
// lets calls be nested. Otherwise the result points into the object and is valid no longer than
// that is.
const Json& field(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto found = object.find(key);
  return found == object.end() ? none : *found;
}

// Joins the numbers with "or" when several share the word, and is empty when no number gives it;
// judge_word() uses that emptiness as its test.
std::string status_numbers(uint32_t word) {
  const StatusNumbers& table = status_table();
  auto found = table.by_word.find(word);
  if (found == table.by_word.end()) return "";
  std::string text;
  for (size_t i = 0; i < found->second.size(); ++i)
    text += (i ? " or " : "") + std::to_string(found->second[i]);
  return text;
}

// The two failure words are matched whole before the mask, which would make them look alike. For
// an ordinary group the hex comes first and the numbers follow in brackets; the page cuts the text
// at that bracket.
std::string group_label(uint32_t word) {
  if (word == kFailureWord) return "failure";
  if (word == kPortLostWord) return "port lost";
  const uint32_t group = word & 0xFFFF0000u;
  if (group == kFirmwareUpdateGroup) return "firmware update";
  if (group == kDeviceErrorGroup) return "device error";
  if (group == 0) return "";
  const StatusNumbers& table = status_table();
  auto found = table.group_text.find(group);
  return hex32(group) + (found == table.group_text.end() ? "" : " (" + found->second + ")");
}

// Starts from the status word and then lets the other readings raise the level, never lower it.
// The headline stays with the word: an idle printer without media still reads "Idle", but at level
// 2 and with "media used up" as its reason.
Attention attention_of(const KnownPrinter& p) {
  Attention a;
  if (is_lost(p)) {
    a.headline = "Lost";
    a.level = 2;
    a.reasons.push_back(p.port < 0 ? "not found by the last discovery"
                                   : "stopped answering: looked for again at the next discovery");
    // Leaves here so that old readings add no reasons to a printer that is gone.
    return a;
  }
  const PortReading& r = p.reading;
  judge_word(printer_word(p), &a);
  // Without a duplex object there is nothing to judge. An unreadable unit is a warning and a
  // device error an error; other words add nothing here, though the JSON still carries them.
  if (field(r.status, "duplex").is_object()) {
    const uint32_t unit = word_of(field(r.status, "duplex"));
    if (unit == kFailureWord || unit == kPortLostWord) {
      a.level = std::max(a.level, 1);
      a.reasons.push_back("duplex unit status unknown");
    } else if ((unit & 0xFFFF0000u) == kDeviceErrorGroup) {
      a.level = 2;
      a.reasons.push_back("duplex unit: device error " + std::to_string((unit & 0xFFFFu) + 5000));
    }
  }
  double media = 0;
  // A quantity that was not read is neither low nor used up. The limit itself counts as low:
  // exactly kMediaLow prints left is already a warning.
  if (reading_value(r.info, "info", "media_quantity", &media)) {
    if (media <= 0) {
      a.level = 2;
      a.reasons.push_back("media used up");
    } else if (media <= kMediaLow) {
      a.level = std::max(a.level, 1);
      a.reasons.push_back("media low: " + number_text(media) + " prints left");
    }
  }
  // Asks for the object first, because word_of() would report a printer without a tower as a
  // failure.
  if (r.tower.is_object() && word_of(field(r.tower, "status")) == kFailureWord) {
    a.level = std::max(a.level, 1);
    a.reasons.push_back("tower status unknown");
  }
  if (r.failed > 0) {
    a.level = std::max(a.level, 1);
    a.reasons.push_back(std::to_string(r.failed) + (r.failed == 1 ? " reading" : " readings") +
                        " failed");
  }
  return a;
}

// The level is used as an index into kLevels, so it must stay within 0 to 2.
Json printer_json(const KnownPrinter& p) {
  static constexpr const char* kLevels[] = {"ok", "warning", "error"};
  const Attention a = attention_of(p);
  const PortReading& r = p.reading;
  // Not the opposite of is_lost(): a printer that stopped answering but still has its port sends
  // the readings it holds, while one without a port sends null for them.
  const bool read = p.port >= 0;
  const uint32_t word = printer_word(p);
  // The pairs become one JSON object, so each entry must remain a text key followed by one value.
  return {
      {"port", read ? Json(p.port) : Json(nullptr)},
      {"lost", is_lost(p)},
      {"attention",
       {{"level", kLevels[a.level]}, {"headline", a.headline}, {"reasons", a.reasons}}},
      {"model", p.model},
      {"serial", text_or_null(p.serial)},
      {"firmware", text_or_null(p.firmware)},
      {"path", text_or_null(p.path)},
      {"status_group", text_or_null(group_label(word))},
      {"status_number", text_or_null(status_numbers(word))},
      {"list", read ? r.list : Json(nullptr)},
      {"status", read ? r.status : Json(nullptr)},
      {"info", read ? r.info : Json(nullptr)},
      {"counters", read ? r.counters : Json(nullptr)},
      {"media", read ? r.media : Json(nullptr)},
      {"tower", read ? r.tower : Json(nullptr)},
      {"errors", read ? r.errors : std::vector<std::string>()},
      {"query_errors", p.query_errors},
      {"last_answer", p.last_answer > 0 ? Json(p.last_answer) : Json(nullptr)},
      {"poll_seconds", read ? r.seconds : 0.0},
  };
}

Json printers_json(const RoundFacts& facts, const std::vector<KnownPrinter>& printers) {
  Json list = Json::array();
  // Printers with a port go first and those without one after them; within both parts the given
  // order is kept.
  for (const KnownPrinter& p : printers)
    if (p.port >= 0) list.push_back(printer_json(p));
  for (const KnownPrinter& p : printers)
    if (p.port < 0) list.push_back(printer_json(p));
  Json json = {{"round", facts.round},         {"discoveries", facts.discoveries},
               {"interval", facts.interval},   {"discovery_interval", facts.discovery_interval},
               {"polled_at", facts.polled_at}, {"poll_seconds", facts.seconds},
               {"ports", facts.ports},         {"media_low", kMediaLow},
               {"printers", std::move(list)}};
  // Left out when there is nothing to tell; the page reads a missing list as an empty one.
  if (!facts.unlisted.is_null()) json["unlisted"] = facts.unlisted;
  return json;
}

// Works on what escaped() returns, so a backslash from there is doubled as well, and a scraper
// gets exactly that text back. A quote left bare would end the label early.
std::string metric_label(const std::string& value) {
  std::string out;
  for (char c : escaped(value)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// The format wants a family's samples together under one header, so the outer order is by family
// and the printers are gone through again for each.
std::string metrics_text(const RoundFacts& facts, const std::vector<KnownPrinter>& printers) {
  std::string out;
  auto whole = [&](const Family& f, double value) {
    family_header(out, f);
    sample(out, f.name, "", value);
  };
  whole({"veskstat_printers", "gauge", "Printers found by the last discovery."}, facts.ports);
  whole({"veskstat_polls_total", "counter", "Poll rounds since the server started."},
        static_cast<double>(facts.round));
  whole({"veskstat_discoveries_total", "counter", "Discovery rounds since the server started."},
        static_cast<double>(facts.discoveries));
  whole({"veskstat_poll_duration_seconds", "gauge", "How long the last poll round took."},
        facts.seconds);
  whole({"veskstat_poll_interval_seconds", "gauge", "The time from one poll round to the next."},
        facts.interval);

  // One family for each reading, every printer in it.
  auto each = [&](const Family& f, auto&& write) {
    // The header is written even when no printer has a sample, so the family stays visible in an
    // empty result.
    family_header(out, f);
    for (const KnownPrinter& p : printers) write(p);
  };
  each({"veskstat_printer_up", "gauge", "1 when the printer answered its last poll, 0 when lost."},
       [&](const KnownPrinter& p) {
         sample(out, "veskstat_printer_up", labels_of(p), is_lost(p) ? 0 : 1);
       });
  each({"veskstat_printer_attention", "gauge",
        "What the printer needs: 0 nothing, 1 a look soon, 2 attention now."},
       [&](const KnownPrinter& p) {
         sample(out, "veskstat_printer_attention", labels_of(p), attention_of(p).level);
       });
  each({"veskstat_printer_status_word", "gauge", "The printer's status word."},
       [&](const KnownPrinter& p) {
         // Goes out in decimal: idle, 0x00010001, is 65537, and a lost printer shows 2147483649.
         sample(out, "veskstat_printer_status_word", labels_of(p), printer_word(p));
       });
  each({"veskstat_printer_status_group", "gauge",
        "1 for the group of the printer's status word (failure, lost: the word's top bit)."},
       [&](const KnownPrinter& p) {
         const uint32_t word = printer_word(p);
         // Each printer gets a sample for all seven groups, 0 or 1, so a series drops to 0 when
         // the state changes instead of vanishing. A word with two group bits equals none of them
         // and leaves all seven at 0.
         for (uint32_t group : kGroups)
           sample(out, "veskstat_printer_status_group",
                  labels_of(p, ",group=\"" + hex32(group) + "\""),
                  !(word & kFailureWord) && (word & 0xFFFF0000u) == group);
         // Failure and lost are compared as whole words, which keeps them apart although they
         // share the top bit.
         sample(out, "veskstat_printer_status_group", labels_of(p, ",group=\"failure\""),
                word == kFailureWord);
         sample(out, "veskstat_printer_status_group", labels_of(p, ",group=\"lost\""),
                word == kPortLostWord);
       });
  auto info_family = [&](const char* name, const char* help, const char* key) {
    each({name, "gauge", help}, [&](const KnownPrinter& p) {
      double value = 0;
      // No sample is better than an old one: a lost printer or a missing reading leaves a gap, not
      // a 0 that would look like used-up media.
      if (!is_lost(p) && reading_value(p.reading.info, "info", key, &value))
        sample(out, name, labels_of(p), value);
    });
  };
  info_family("veskstat_printer_media_remaining", "Prints the loaded media has left.",
              "media_quantity");
  info_family("veskstat_printer_print_quantity", "The printer's print quantity.", "print_quantity");
  info_family("veskstat_printer_free_buffers", "Free page buffers.", "free_buffers");
  static constexpr const char* kCounters[] = {
      "life", "life_table", "matte", "matte_table", "duplex", "a", "b", "p", "m"};
  each({"veskstat_printer_prints_total", "counter",
        "The printer's print counters, by name (one the model does not keep has no sample)."},
       [&](const KnownPrinter& p) {
         for (const char* key : kCounters) {
           double value = 0;
           // The same rule as for the readings above, applied to each counter by itself, so one
           // missing counter does not hide the rest.
           if (!is_lost(p) && reading_value(p.reading.counters, "counters", key, &value))
             sample(out, "veskstat_printer_prints_total",
                    labels_of(p, std::string(",counter=\"") + key + "\""), value);
         }
       });
  each({"veskstat_printer_query_errors_total", "counter",
        "Readings of the printer that failed since the server started."},
       [&](const KnownPrinter& p) {
         // Written for lost printers as well, since the total belongs to the printer and not to
         // its last reading.
         sample(out, "veskstat_printer_query_errors_total", labels_of(p),
                static_cast<double>(p.query_errors));
       });
  each({"veskstat_printer_poll_duration_seconds", "gauge",
        "How long the printer's readings took in the last round."},
       [&](const KnownPrinter& p) {
         // Asks for a port and not for an answer, so the time spent on a printer that stopped
         // answering is still shown.
         if (p.port >= 0)
           sample(out, "veskstat_printer_poll_duration_seconds", labels_of(p), p.reading.seconds);
       });
  each({"veskstat_printer_last_answer_timestamp_seconds", "gauge",
        "Unix time of the last round the printer answered."},
       [&](const KnownPrinter& p) {
         // Zero means there is no answer to date, and would otherwise be read as the start of
         // 1970.
         if (p.last_answer > 0)
           sample(out, "veskstat_printer_last_answer_timestamp_seconds", labels_of(p),
                  p.last_answer);
       });
  return out;
}

// --- the board ----------------------------------------------------------------

void publish(Board& board, std::shared_ptr<const Snapshot> snapshot) {
  // The mutex is held through on_change, so that callback must not call latest(), waits_for_next()
  // or anything else that locks this board: std::mutex cannot be taken twice by one thread.
  std::lock_guard<std::mutex> hold(board.mutex);
  board.snapshot = std::move(snapshot);
  // Comes after the new snapshot is in place, so whoever is told finds the new round.
  if (board.on_change) board.on_change();
}

// Holds the lock just long enough to copy the pointer. The caller's copy keeps its snapshot alive
// and unchanged while later ones are published; it can be null, so test it before use.
std::shared_ptr<const Snapshot> latest(Board& board) {
  std::lock_guard<std::mutex> hold(board.mutex);
  return board.snapshot;
}

// Only answers the question and does not block. With round 7 on the board, after=7 is true, while
// 5 and 900 are both false.
bool waits_for_next(Board& board, int64_t after) {
  // Only a page showing the last reading waits: an older one is answered
  // at once, and so is one from before a restart, whose rounds were others.
  std::lock_guard<std::mutex> hold(board.mutex);
  // The sign is tested before the cast, which would turn -1 into a huge round number. A closing
  // board or one without a snapshot makes nobody wait.
  return after >= 0 && !board.closing && board.snapshot &&
         board.snapshot->round == static_cast<uint64_t>(after);
}

void close_board(Board& board) {
  // The flag is set before on_change runs, so a request woken by it finds waits_for_next() false
  // and can finish. The last snapshot stays available through latest().
  std::lock_guard<std::mutex> hold(board.mutex);
  board.closing = true;
  if (board.on_change) board.on_change();
}

} // namespace veskctl
