// Printers named by a list, MODEL[:FIRMWARE][@MEDIA] comma-separated, with
// answers to every query of their model: what veskctl --simulate and the
// drop-in library set up.
#include "sim.h"

#include "transport/commands.h"
#include "transport/models.h"

#include <cctype>
#include <cstdlib>

namespace vesk::sim {

namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool all_digits(const std::string& text) {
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
  return reply.substr(0, reply.size() - 5) + given;
}

// Answers only where no other part of the simulator answers the query.
void answer(Printer& p, const std::string& key, const std::string& payload) {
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
  std::snprintf(serial, sizeof serial, "SIM%04d", index + 1);
  answer(p, "PINFO  SERIAL_NUMBER", serial);
  number("PINFO  MEDIA_CLASS", "MDCL", 1);
  number("PINFO  PQTY", "PQTY", 0);
  number("PINFO  MQTY", "MQTY", 400 - 10 * index);
  number("PINFO  RESOLUTION_H", "RH", model_kind(model).resolution);
  answer(p, "PINFO  MLOT", "SIMLOT" + std::string(serial + 3) + "0000000000");
  answer(p, "PINFO  MCOLOR", std::string("MC\0\0\0\0", 6));
  answer(p, "PINFO  SENSOR", "HDT:25 MDT:24 PCBT:30 RH:45");
  number("PMNT_RDCOUNTER_LIFE", "CL", 1000 + 111 * index);
  number("PMNT_RDCOUNTER_A", "CA", 100 + index);
  number("PMNT_RDCOUNTER_B", "CB", 200 + index);
  number("PMNT_RDCOUNTER_P", "CP", 300 + index);
  number("PMNT_RDCOUNTER_M", "CM", 400 + index);
  number("PMNT_RDCOUNTER_MATTE", "CMAT", 50 + index);
  number("PMNT_RDCOUNTER_DUPLEX", "CDUP", 60 + index);
  answer(p, "PINFO  UNIT_STATUS", "0");

  // The duplex unit's log, ready to be read, on the duplex printers.
  if (detail::model_takes(model, kInfoDunitLogData))
    set_duplex_log(index, "IDLE", "DONE", "DUNIT LOG " + std::string(serial) + "\r\n0 ERRORS");

  // A raw log on the printers that keep one, and a short structured log.
  if (detail::model_takes(model, kInfoErrLog)) {
    std::string raw;
    for (int i = 0; i < 64; ++i) raw += static_cast<char>(i * 5 + index);
    set_raw_error_log(index, raw);
  }
  const int format = model_kind(model).error_log_format;
  if (format == 0) return;
  LogSummaryFields summary;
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

} // namespace

bool parse_list(const std::string& text, std::vector<ListedPrinter>* printers, std::string* error) {
  printers->clear();
  const std::string list = trimmed(text).empty() ? kDefaultList : text;
  size_t from = 0;
  for (;;) {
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
    printer.firmware = firmware_reply(printer.model, firmware);
    printers->push_back(printer);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

int add_listed_printer(const ListedPrinter& listed) {
  int index = add_printer(listed.model, listed.firmware.empty() ? default_firmware(listed.model)
                                                                : listed.firmware);
  if (listed.media >= 0)
    printer(index).replies["PINFO  MEDIA"] = reply("MD" + std::to_string(listed.media));
  dress(index, listed.model);
  return index;
}

} // namespace vesk::sim
