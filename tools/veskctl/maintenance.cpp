// The maintenance commands: firmware updates of the printer and of its
// duplex unit, colour and gamma tables, print modes and the media's RFID
// facts. Long writes show their progress as the library hands the image to
// the device.
#include "json.h"
#include "tool.h"

#include "platform/platform.h"
#include "transport/capabilities.h"
#include "transport/commands.h"
#include "transport/transaction.h"
#include "veskstat.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace veskctl {

namespace {

constexpr int kMostDigits8 = 99999999;
constexpr size_t kMostImage = kMostDigits8;
constexpr size_t kMostGamma = 4064;
constexpr size_t kMostVersion = 32, kMostTmpVersion = 256;
constexpr size_t kReplyBuffer = 4096;

std::string where(int port) {
  return "port " + std::to_string(port);
}

// The whole file, when it holds 1 to `most` bytes.
bool read_file(const std::string& path, size_t most, std::vector<unsigned char>* bytes,
               std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size <= 0) {
    *error = path + " is empty";
    return false;
  }
  if (static_cast<uint64_t>(size) > most) {
    *error = path + " holds " + std::to_string(size) + " bytes; at most " + std::to_string(most) +
             " go in one write";
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

// Why the port's printer does not take a command, for the filter's verdict.
std::string not_taken(int port, int command_id, const std::string& what) {
  const int needed = firmware_needed(port, command_id);
  std::string text =
      where(port) + " (model " + std::to_string(model_id(port)) + ") takes no " + what;
  if (needed > 1) {
    char version[16];
    std::snprintf(version, sizeof version, "%02d.%02d", needed / 100 % 100, needed % 100);
    text += " before firmware " + std::string(version);
  }
  return text;
}

// The filter's verdict on a command, the filter off again afterwards.
bool takes(int port, int command_id) {
  FilterOn filter;
  return !refused(port, command_id);
}

// The image's bytes as the library hands them to the device: the table in
// force wrapped for as long as the meter lives, drawing a bar on a terminal
// and a line per 1 MiB piece otherwise. Images of one piece show nothing.
struct Meter {
  const vesk::Platform* inner = nullptr;
  vesk::Platform table{};
  std::FILE* out = nullptr;
  bool bar = false, drawn = false;
  uintptr_t begin = 0;
  size_t total = 0, done = 0;
};

Meter* metering = nullptr;

void draw(Meter& m) {
  if (m.bar) {
    constexpr size_t kWidth = 30;
    const size_t filled = m.done * kWidth / m.total;
    std::fprintf(m.out, "\r[%s%s] %zu/%zu bytes", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), m.done, m.total);
    std::fflush(m.out);
    m.drawn = true;
  } else {
    std::fprintf(m.out, "written %zu of %zu bytes\n", m.done, m.total);
  }
}

int metered_write(vesk::Device* device, const void* data, uint32_t count, uint32_t timeout_ms,
                  uint32_t* moved) {
  Meter& m = *metering;
  const int result = m.inner->write_device(device, data, count, timeout_ms, moved);
  const auto at = reinterpret_cast<uintptr_t>(data);
  if (result == vesk::kIoDone && count > 0 && at >= m.begin && at - m.begin < m.total) {
    m.done += count;
    draw(m);
  }
  return result;
}

class MeteredWrites {
public:
  MeteredWrites(std::FILE* out, const std::vector<unsigned char>& image) {
    if (image.size() <= vesk::kPieceSize) return;
    meter_.inner = &vesk::platform();
    meter_.table = *meter_.inner;
    meter_.table.write_device = metered_write;
    meter_.out = out;
    meter_.bar = is_terminal(out);
    meter_.begin = reinterpret_cast<uintptr_t>(image.data());
    meter_.total = image.size();
    metering = &meter_;
    vesk::use_platform(&meter_.table);
  }
  ~MeteredWrites() {
    if (!meter_.inner) return;
    if (meter_.drawn) std::fputc('\n', meter_.out);
    vesk::use_platform(meter_.inner);
    metering = nullptr;
  }
  MeteredWrites(const MeteredWrites&) = delete;
  MeteredWrites& operator=(const MeteredWrites&) = delete;

private:
  Meter meter_;
};

// A reply text into a buffer of the size the exports fill. It starts
// unterminated, so that an export returning -1 for an empty text (which it
// still copies) is told apart from one that failed.
struct Text {
  std::vector<char> bytes = std::vector<char>(kReplyBuffer + 1, 1);
  bool copied() const { return std::memchr(bytes.data(), 0, bytes.size()) != nullptr; }
  std::string read() const { return copied() ? std::string(bytes.data()) : std::string(); }
  std::string shown() const { return escaped(read()); }
};

// The per-table queries' table type of a table number; -1: none.
int table_type(int number) {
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
  if (!read_file(o.argument, o.gamma ? kMostGamma : kMostImage, &table, &error))
    return fail(session, error);
  const int length = static_cast<int>(table.size());
  if (o.gamma) {
    if (!takes(port, vesk::kTblWtCtrldGamma16))
      return fail(session, not_taken(port, vesk::kTblWtCtrldGamma16, "gamma table"));
    if (SetGammaTable(port, table.data(), length) != 1)
      return fail(session, where(port) + ": gamma table not written");
    std::fprintf(session.out, "gamma table of %d bytes written to %s\n", length,
                 where(port).c_str());
    return kExitOk;
  }
  if (o.temporary) {
    if (!takes(port, vesk::kTblWtCtrldUpdtmpLr))
      return fail(session, not_taken(port, vesk::kTblWtCtrldUpdtmpLr, "temporary colour table"));
    int sent = 0;
    {
      MeteredWrites meter(session.out, table);
      sent = SetColorDataWriteTmp(port, table.data(), length);
    }
    if (sent != 1) return fail(session, where(port) + ": temporary colour table not written");
    std::fprintf(session.out, "temporary colour table of %d bytes written to %s\n", length,
                 where(port).c_str());
    return kExitOk;
  }
  if (!takes(port, vesk::kTblWtCtrldUpdateLr) && !takes(port, vesk::kTblWtCtrldUpdate))
    return fail(session, not_taken(port, vesk::kTblWtCtrldUpdateLr, "colour table"));
  // With the filter on a printer gets the form it takes; a refused first
  // form switches the filter off.
  int sent = 0;
  bool older = false;
  {
    MeteredWrites meter(session.out, table);
    FilterOn filter;
    sent = SetColorDataWrite(port, table.data(), length);
    older = vesk::g_filter_on == 0;
  }
  if (sent != 1) return fail(session, where(port) + ": colour table not written");
  std::fprintf(session.out, "colour table of %d bytes written to %s%s\n", length,
               where(port).c_str(), older ? " (older command form)" : "");
  return kExitOk;
}

int colour_version(Session& session, const ColourOptions& o) {
  const int port = o.port;
  if (o.has_argument) {
    const size_t most = o.temporary ? kMostTmpVersion : kMostVersion;
    if (o.argument.size() > most)
      return fail(session, "a " + std::string(o.temporary ? "temporary " : "") +
                               "version holds at most " + std::to_string(most) + " bytes");
    const auto* text = reinterpret_cast<const unsigned char*>(o.argument.data());
    const auto length = static_cast<unsigned>(o.argument.size());
    const int command = o.temporary ? vesk::kTblWtVersionTmp : vesk::kTblWtVersion;
    if (!takes(port, command))
      return fail(session, not_taken(port, command,
                                     o.temporary ? "temporary colour version" : "colour version"));
    int sent = o.temporary ? SetColorDataVersionTmp(port, text, length)
                           : SetColorDataVersion(port, text, length);
    if (sent != 1) return fail(session, where(port) + ": version not written");
    std::fprintf(session.out, "%sversion \"%s\" written to %s\n", o.temporary ? "temporary " : "",
                 escaped(o.argument).c_str(), where(port).c_str());
    return kExitOk;
  }
  Text text;
  int command = vesk::kTblRdVersion;
  int got = -1;
  FilterOn filter; // a model without the query is told apart from a failed one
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
  put(session.out, text.shown() + "\n");
  return kExitOk;
}

int colour_checksum(Session& session, const ColourOptions& o) {
  const int port = o.port;
  Text text;
  int command = vesk::kMntRdCtrldChksum;
  int got = -1;
  FilterOn filter;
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
  if (got < 0 && !text.copied())
    return fail(session, refused(port, command) ? not_taken(port, command, "such checksum query")
                                                : where(port) + ": checksum query failed");
  put(session.out, text.shown() + "\n");
  return kExitOk;
}

int colour_clear(Session& session, const ColourOptions& o) {
  const int port = o.port;
  const int command = o.data_table ? vesk::kTblWtCtrldLreReset : vesk::kTblCl;
  const char* what = o.data_table ? "data table" : "colour tables";
  if (!takes(port, command)) return fail(session, not_taken(port, command, what));
  int sent = o.data_table ? SetDataTableClear(port) : SetColorDataClear(port);
  if (sent != 1) return fail(session, where(port) + ": " + what + " not cleared");
  std::fprintf(session.out, "%s cleared on %s\n", what, where(port).c_str());
  return kExitOk;
}

// An option the action has no use for, or one it lacks; empty: none.
std::string misused(const ColourOptions& o) {
  const bool write = o.action == "write", version = o.action == "version",
             checksum = o.action == "checksum", clear = o.action == "clear";
  if (!write && !version && !checksum && !clear)
    return "colour takes write, version, checksum or clear";
  if (write && !o.has_argument) return "colour write needs the table's FILE";
  if (o.has_argument && (checksum || clear)) return "colour " + o.action + " takes no argument";
  if (o.temporary && !write && !version) return "--temporary goes with write and version";
  if (o.temporary && version && !o.has_argument)
    return "the temporary version is written only: give TEXT";
  if (o.gamma && !write && !checksum) return "--gamma goes with write and checksum";
  if (o.data_table && !clear) return "--data-table goes with clear";
  if (o.table >= 0 && !((version && !o.has_argument) || (checksum && !o.gamma)))
    return "--table goes with reading a version or a checksum of the colour tables";
  if (o.table >= 0 && table_type(o.table) < 0) return "--table takes 300, 310, 600, 610 or 620";
  if (o.sub >= 0 && o.table < 0) return "--sub goes with --table";
  if (o.sub > 9999) return "--sub takes 0 to 9999";
  return "";
}

struct ModeRow {
  const char* name;
  const char* what;
  int command_id;
  int (*set)(int port, int value);
};

constexpr ModeRow kModes[] = {
    {"cutter", "cutter mode", vesk::kCntrlCutter, SetCutterMode},
    {"retention", "retention mode", vesk::kCntrlRetention, SetRetentionMode},
    {"overcoat", "overcoat finish", vesk::kCntrlOvercoat, SetOvercoatFinish},
    {"retry", "retry control", vesk::kCntrlBuffcntrl, SetRetryControl},
};

} // namespace

int run_firmware(Session& session, const FirmwareOptions& o) {
  const int port = o.port;
  std::vector<unsigned char> image;
  std::string error;
  if (!read_file(o.file, kMostImage, &image, &error)) return fail(session, error);
  if (o.mode < 0 || o.mode > kMostDigits8)
    return fail(session, "--mode takes 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, port)) return kExitFailed;
  const int length = static_cast<int>(image.size());
  if (o.duplex) {
    if (!takes(port, vesk::kFwUpdDunitRewrite))
      return fail(session, not_taken(port, vesk::kFwUpdDunitRewrite, "duplex unit firmware"));
    if (SetDunitFirmwUpdateMode(port, o.mode) != 1)
      return fail(session, where(port) + ": the duplex unit's update mode was not sent");
  } else if (SetFirmwUpdateMode(port) != 1) {
    return fail(session, where(port) + ": the update mode was not sent");
  }
  int sent = 0;
  {
    MeteredWrites meter(session.out, image);
    sent = o.duplex ? SetDunitFirmwDataWrite(port, image.data(), length)
                    : SetFirmwDataWrite(port, image.data(), length);
  }
  if (sent != 1) return fail(session, where(port) + ": the firmware image was not sent");
  std::fprintf(session.out, "%sfirmware image of %d bytes sent to %s\n",
               o.duplex ? "duplex unit " : "", length, where(port).c_str());
  // What the printer says of the update now.
  if (o.duplex) {
    Text text;
    GetDunitUpdateStatus(port, text.bytes.data());
    if (text.copied()) put(session.out, "duplex unit update status: " + text.shown() + "\n");
  } else {
    const auto word = static_cast<uint32_t>(GetStatus(port));
    std::string status = "status: " + hex32(word);
    // The update's steps are the member bits of the firmware-update group.
    if ((word & 0xFFFF0000u) == 0x00100000u && std::has_single_bit(word & 0xFFFFu))
      status += " (firmware update, step " + std::to_string(std::countr_zero(word) + 1) + ")";
    put(session.out, status + "\n");
  }
  return kExitOk;
}

int run_colour(Session& session, const ColourOptions& o) {
  const std::string wrong = misused(o);
  if (!wrong.empty()) {
    std::fprintf(session.err, "veskctl: %s\n", wrong.c_str());
    return kExitUsage;
  }
  if (!check_port(session, o.port)) return kExitFailed;
  if (o.action == "write") return colour_write(session, o);
  if (o.action == "version") return colour_version(session, o);
  if (o.action == "checksum") return colour_checksum(session, o);
  return colour_clear(session, o);
}

int run_mode(Session& session, const ModeOptions& o) {
  const ModeRow* row = nullptr;
  for (const ModeRow& m : kModes)
    if (o.name == m.name) row = &m;
  if (!row) return fail(session, "mode takes cutter, retention, overcoat or retry");
  if (o.value < 0 || o.value > kMostDigits8)
    return fail(session, "a mode value is 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, o.port)) return kExitFailed;
  if (!takes(o.port, row->command_id))
    return fail(session, not_taken(o.port, row->command_id, row->what));
  if (row->set(o.port, o.value) != 1)
    return fail(session, where(o.port) + ": " + row->what + " not set");
  std::fprintf(session.out, "%s %d set on %s\n", row->what, o.value, where(o.port).c_str());
  return kExitOk;
}

int run_rfid(Session& session, const RfidOptions& o) {
  const int port = o.port;
  for (int item : o.items)
    if (item < 0 || item > kMostDigits8)
      return fail(session, "an item number is 0 to " + std::to_string(kMostDigits8));
  if (!check_port(session, port)) return kExitFailed;
  enum class Outcome { Read, Unsupported, Failed };
  struct Line {
    std::string label, key;
    Outcome outcome = Outcome::Failed;
    std::string text; // a text reading
    int number = 0;   // the initial count
    bool is_text = true;
  };
  std::vector<Line> lines;
  FilterOn filter;
  auto outcome = [&](int got, int command) {
    if (got >= 0) return Outcome::Read;
    return refused(port, command) ? Outcome::Unsupported : Outcome::Failed;
  };
  {
    Text text;
    int got = GetRfidMediaClass(port, text.bytes.data());
    lines.push_back(
        {"media class", "media_class", outcome(got, vesk::kInfoMediaClassRfid), text.read()});
  }
  {
    int got = GetInitialMediaCount(port);
    Line line{"initial count", "initial_count", outcome(got, vesk::kInfoMqtyDefault), "", got};
    line.is_text = false;
    lines.push_back(line);
  }
  for (int item : o.items) {
    Text text;
    int got = GetRfidReserveData(port, text.bytes.data(), item);
    lines.push_back({"reserve data " + std::to_string(item), std::to_string(item),
                     outcome(got, vesk::kInfoRfidResvData), text.read()});
  }
  int failed = 0;
  for (const Line& l : lines) failed += l.outcome == Outcome::Failed;
  if (o.json) {
    Json reserve = Json::object(), unsupported = Json::array(), failures = Json::array();
    Json json = {{"port", port}};
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line& l = lines[i];
      Json value = nullptr;
      if (l.outcome == Outcome::Read) value = l.is_text ? json_text(l.text) : Json(l.number);
      if (i < 2)
        json[l.key] = value;
      else
        reserve[l.key] = value;
      if (l.outcome == Outcome::Unsupported) unsupported.push_back(l.key);
      if (l.outcome == Outcome::Failed) failures.push_back(l.key);
    }
    json["reserve_data"] = std::move(reserve);
    json["unsupported"] = std::move(unsupported);
    json["failed"] = std::move(failures);
    put_json(session.out, json);
  } else {
    std::string out;
    for (const Line& l : lines) {
      std::string value = l.outcome == Outcome::Unsupported ? "unsupported"
                          : l.outcome == Outcome::Failed    ? "failed"
                          : l.is_text                       ? escaped(l.text)
                                                            : std::to_string(l.number);
      out +=
          l.label + std::string(l.label.size() < 20 ? 20 - l.label.size() : 1, ' ') + value + "\n";
    }
    put(session.out, out);
  }
  if (failed == 0) return kExitOk;
  return fail(session, where(port) + ": " + std::to_string(failed) + " of " +
                           std::to_string(lines.size()) + " readings failed");
}

} // namespace veskctl
