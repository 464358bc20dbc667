// The tower's side of the mini-lab commands: its values, settings, stop and
// break, and diagnostic mode; and status sequences for any printer.
#include "sim.h"

#include "transport/commands.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

namespace vesk::sim {

namespace {

// Only add_tower puts entries here, after checking the model; tower() relies on that to tell which
// printers have one.
std::map<int, Tower> towers;

struct StatusSequence {
  std::deque<std::string> replies;
  // One now() value for each PSTATUS query answered through answer_status. Starting another
  // sequence doesn't clear them.
  std::vector<uint32_t> times;
};
std::map<int, StatusSequence> sequences;

// The order matters: motor code n is entry n - 1 here and in Tower::moves.
constexpr const char* kMotorNames[kMotorCount] = {"SHMOTA", "SHMOTB", "BPMOT", "BELT",
                                                  "FAN_A",  "FAN_B",  "SOL"};

// The models that take the tower's commands have one.
bool tower_model(int model) {
  return detail::model_takes(model, kLnminfStatus);
}

std::string eight_digits(long value) {
  char text[16];
  // Eight is a minimum width: 42 becomes "00000042", while a longer number isn't cut to eight.
  std::snprintf(text, sizeof text, "%08ld", value);
  return text;
}

// The payload as eight decimal digits; -1 for anything else.
long payload_value(const Frame& f) {
  if (f.payload.size() != 8) return -1;
  long n = 0;
  for (uint8_t c : f.payload) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  // Digits can't make a negative number, so -1 is free to mean a bad payload, and "00000000" is a
  // valid 0.
  return n;
}

// A query the tower answers, unless the test put a reply of its own.
void on_query(Printer& p, const std::string& key, Answer (*answer)(const Tower&)) {
  p.handlers[key] = [key, answer](const Frame& f) {
    const Printer& asked = printer(f.printer);
    auto own = asked.replies.find(key);
    if (own != asked.replies.end()) return own->second;
    return answer(towers[f.printer]);
  };
}

// A send that changes the tower; sends are never answered.
void on_send(Printer& p, const std::string& key, void (*take)(Tower&, const Frame&)) {
  p.handlers[key] = [take](const Frame& f) {
    take(towers[f.printer], f);
    return Answer{};
  };
}

// A setting of one value: a payload that is not eight digits leaves it.
void on_setting(Printer& p, const std::string& key, long Tower::*field) {
  p.handlers[key] = [field](const Frame& f) {
    long value = payload_value(f);
    // Zero is a value like the others, so only the -1 of a bad payload is turned away.
    if (value >= 0) towers[f.printer].*field = value;
    return Answer{};
  };
}

// The time is noted before a reply is chosen, so queries past the end of the sequence count too.
// Queued replies come before the printer's own PSTATUS entry, the reverse of on_query; once they
// run out, that entry answers, or an empty Answer if there is none.
Answer answer_status(int index) {
  StatusSequence& s = sequences[index];
  s.times.push_back(now());
  if (!s.replies.empty()) {
    std::string next = s.replies.front();
    s.replies.pop_front();
    return reply(next);
  }
  const Printer& p = printer(index);
  auto own = p.replies.find("PSTATUS");
  return own != p.replies.end() ? own->second : Answer{};
}

// Replies left from an earlier sequence are dropped. An empty list still installs the handler, so
// query times are recorded while the printer's own PSTATUS reply answers.
void start_sequence(int index, const std::vector<std::string>& replies) {
  sequences[index].replies.assign(replies.begin(), replies.end());
  printer(index).handlers["PSTATUS"] = [](const Frame& f) { return answer_status(f.printer); };
}

void value_frames(Printer& p) {
  // The status goes out as a plain number, without the zero padding of the values below.
  on_query(p, "PLNMINFSTATUS", [](const Tower& t) { return reply(std::to_string(t.status)); });
  on_query(p, "PLNMINFGROUP", [](const Tower& t) { return reply(eight_digits(t.group)); });
  on_query(p, "PLNMINFSERIAL", [](const Tower& t) { return reply(eight_digits(t.serial)); });
  on_query(p, "PLNMINFVOLT", [](const Tower& t) { return reply(eight_digits(t.volt)); });
  on_query(p, "PLNMINFCURRENT", [](const Tower& t) { return reply(eight_digits(t.current)); });
  on_query(p, "PLNMINFCURRENT_P", [](const Tower& t) { return reply(eight_digits(t.current_p)); });
  on_query(p, "PLNMINFCURRENT_T", [](const Tower& t) { return reply(eight_digits(t.current_t)); });
  on_query(p, "PLNMINFSRTR_MAXSENS",
           [](const Tower& t) { return reply(eight_digits(t.srt_sensor)); });
  // The address lives among the printer's replies, not in Tower, and one that is already there is
  // kept.
  if (!p.replies.count("PLNMINFADDRESS")) p.replies["PLNMINFADDRESS"] = reply("01");

  on_setting(p, "PLNMCTLGROUP", &Tower::group);
  on_setting(p, "PLNMCTLVOLT", &Tower::volt);
  on_setting(p, "PLNMCTLCURRENT", &Tower::current);
  on_setting(p, "PLNMCTLSRTR_MAXSENS", &Tower::srt_sensor);
  on_setting(p, "PLNMCTLOUTPUT_DEST", &Tower::output_dest);
  on_setting(p, "PLNMCTLSHOOT_RESTART", &Tower::shoot_restart);
  // Both commands write the same serial and differ only in the flag. PLNMCTLFINAL with "00001234"
  // gives serial 1234 marked final; a later PLNMCTLSERIAL replaces it and takes the mark away.
  for (bool final_number : {false, true}) {
    p.handlers[final_number ? "PLNMCTLFINAL" : "PLNMCTLSERIAL"] = [final_number](const Frame& f) {
      long value = payload_value(f);
      Tower& t = towers[f.printer];
      if (value >= 0) {
        t.serial = value;
        t.serial_final = final_number;
      }
      return Answer{};
    };
  }
  p.handlers["PLNMCTLADDRESS"] = [](const Frame& f) {
    // The digits are checked but stored as sent, so the address reads back with its leading zeros.
    if (payload_value(f) >= 0)
      printer(f.printer).replies["PLNMINFADDRESS"] =
          reply(std::string(f.payload.begin(), f.payload.end()));
    return Answer{};
  };
  on_send(p, "PLNMCTLBACKPRINT",
          [](Tower& t, const Frame& f) { t.backprint.assign(f.payload.begin(), f.payload.end()); });
  // Each stop or break starts after_stop from its first reply, even if an earlier run was not used
  // up. The two differ only in the counter they raise.
  p.handlers["PLNMCTLSTOP"] = [](const Frame& f) {
    Tower& t = towers[f.printer];
    ++t.stops;
    start_sequence(f.printer, t.after_stop);
    return Answer{};
  };
  p.handlers["PLNMCTLBREAK"] = [](const Frame& f) {
    Tower& t = towers[f.printer];
    ++t.breaks;
    start_sequence(f.printer, t.after_stop);
    return Answer{};
  };
}

void diagnostic_frames(Printer& p) {
  on_send(p, "TCMD_RDTOW_MODE_CHANGE", [](Tower& t, const Frame&) {
    // The same command enters and leaves the mode. Counts restart on entering, so those of the
    // last session can still be read from the Tower after leaving; moves_outside is not reset.
    t.diagnostic = !t.diagnostic;
    if (t.diagnostic)
      for (int& n : t.moves) n = 0;
  });
  for (int code = 1; code <= kMotorCount; ++code) {
    p.handlers[std::string("TCMD_RDTOW_MOVE_") + kMotorNames[code - 1]] = [code](const Frame& f) {
      Tower& t = towers[f.printer];
      // Moves outside diagnostic mode share one counter, whichever motor they name.
      if (t.diagnostic)
        ++t.moves[code - 1];
      else
        ++t.moves_outside;
      return Answer{};
    };
  }
  on_query(p, "TSTATUSTOW_SEN_STATUS",
           [](const Tower& t) { return reply(t.diagnostic ? t.sensors : ""); });
  on_query(p, "TSTATUSTOW_MOT_STATUS",
           [](const Tower& t) { return reply(t.diagnostic ? motor_status_text(t) : ""); });
}

} // namespace

Tower& tower(int index) {
  printer(index); // checks the index
  // Looked up with find, because operator[] would quietly give a tower to a printer whose model
  // has none.
  auto found = towers.find(index);
  if (found == towers.end()) {
    std::fprintf(stderr, "sim: printer %d has no tower\n", index);
    std::abort();
  }
  return found->second;
}

// Pairs in the order of kMotorNames, with single spaces between them: "SHMOTA:0 SHMOTB:2 BPMOT:0"
// and so on.
std::string motor_status_text(const Tower& t) {
  std::string text;
  for (int i = 0; i < kMotorCount; ++i)
    text += (i ? " " : "") + std::string(kMotorNames[i]) + ":" + std::to_string(t.moves[i]);
  return text;
}

// Needs no tower: the sequences are kept apart from the towers.
void set_status_sequence(int index, std::vector<std::string> replies) {
  start_sequence(index, replies);
}

std::vector<uint32_t> status_query_times(int index) {
  // Asking about a printer that never had a sequence gives an empty list and creates no entry.
  auto found = sequences.find(index);
  return found == sequences.end() ? std::vector<uint32_t>{} : found->second.times;
}

namespace detail {

void add_tower(int index) {
  Printer& p = printer(index);
  // For other models no tower handlers are registered, and tower() aborts for them.
  if (!tower_model(p.model)) return;
  towers[index] = Tower{};
  value_frames(p);
  diagnostic_frames(p);
}

// References from tower() end here. Query times go too, so they don't carry over to a printer that
// later takes the same index.
void reset_towers() {
  towers.clear();
  sequences.clear();
}

} // namespace detail

} // namespace vesk::sim
