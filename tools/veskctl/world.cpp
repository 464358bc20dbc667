// The world a command runs in: the OS's printers, or simulated ones set up
// afresh for every command line, then discovered.
#include "tool.h"
#include "veskctl.h"

#include "platform/platform.h"
#include "sim.h"
#include "transport/models.h"
#include "veskstat.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace veskctl {
namespace {

std::function<void()> simulation_hook;

// The simulator's firmware reply is the model's prefix and "01.30"; a
// version given alone takes the place of "01.30".
std::string firmware_reply(int model, const std::string& given) {
  if (given.empty() || !std::isdigit(static_cast<unsigned char>(given[0]))) return given;
  std::string reply = vesk::sim::default_firmware(model);
  return reply.substr(0, reply.size() - 5) + given;
}

// Answers beyond the simulator's own, so that every reading command has
// something to show: plain values, different on every printer.
void dress(int index, int model) {
  namespace sim = vesk::sim;
  sim::Printer& p = sim::printer(index);
  auto number = [](const char* prefix, int value) {
    return sim::reply(std::string(prefix) + std::to_string(value));
  };
  char serial[16];
  std::snprintf(serial, sizeof serial, "SIM%04d", index + 1);
  p.replies["PINFO  SERIAL_NUMBER"] = sim::reply(serial);
  p.replies["PINFO  MEDIA_CLASS"] = number("MDCL", 1);
  p.replies["PINFO  PQTY"] = number("PQTY", 0);
  p.replies["PINFO  MQTY"] = number("MQTY", 400 - 10 * index);
  p.replies["PINFO  RESOLUTION_H"] = number("RH", vesk::model_kind(model).resolution);
  p.replies["PINFO  MLOT"] = sim::reply("SIMLOT" + std::string(serial + 3) + "0000000000");
  p.replies["PINFO  MCOLOR"] = sim::reply(std::string("MC\0\0\0\0", 6));
  p.replies["PMNT_RDCOUNTER_LIFE"] = number("CL", 1000 + 111 * index);
  p.replies["PMNT_RDCOUNTER_A"] = number("CA", 100 + index);
  p.replies["PMNT_RDCOUNTER_B"] = number("CB", 200 + index);
  p.replies["PMNT_RDCOUNTER_P"] = number("CP", 300 + index);
  p.replies["PMNT_RDCOUNTER_M"] = number("CM", 400 + index);
  p.replies["PMNT_RDCOUNTER_MATTE"] = number("CMAT", 50 + index);
  p.replies["PMNT_RDCOUNTER_DUPLEX"] = number("CDUP", 60 + index);
  p.replies["PINFO  UNIT_STATUS"] = sim::reply("0");

  // A short structured log (and raw log) on the printers that keep one.
  const int format = vesk::model_kind(model).error_log_format;
  if (format == 0) return;
  sim::LogSummaryFields summary;
  summary.text1 = serial;
  std::vector<sim::LogEntryFields> entries(2);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].e20 = static_cast<uint32_t>(1000 + i);
    char text[24];
    std::snprintf(text, sizeof text, "E%zu", i + 1);
    entries[i].t48 = text;
  }
  sim::set_error_log(index, format, summary, entries);
  std::string raw;
  for (int i = 0; i < 64; ++i) raw += static_cast<char>(i * 5 + index);
  sim::set_raw_error_log(index, raw);
}

} // namespace

// The list's syntax is the simulator's, shared with the drop-in library.
bool parse_simulation(const std::string& printer_list, std::vector<SimulatedPrinter>* printers,
                      std::string* error) {
  printers->clear();
  std::vector<vesk::sim::ListedPrinter> listed;
  if (!vesk::sim::parse_list(printer_list, &listed, error)) {
    *error = "--simulate: " + *error;
    return false;
  }
  for (const vesk::sim::ListedPrinter& l : listed) {
    SimulatedPrinter printer;
    printer.model = l.model;
    printer.firmware = l.firmware; // the whole reply, taken as it is
    printer.media = l.media;
    printers->push_back(printer);
  }
  return true;
}

bool open_world(Session& session, bool simulate, const std::string& printer_list,
                std::string* error) {
  namespace sim = vesk::sim;
  session.simulated = simulate;
  if (simulate) {
    std::vector<SimulatedPrinter>& printers = session.printers;
    if (!parse_simulation(printer_list, &printers, error)) return false;
    if (!session.page_directory.empty()) {
      std::error_code failed;
      std::filesystem::create_directories(session.page_directory, failed);
      if (failed) {
        *error =
            "cannot make the page directory " + session.page_directory + ": " + failed.message();
        return false;
      }
    }
    sim::reset();
    for (const SimulatedPrinter& printer : printers) {
      std::string firmware = firmware_reply(printer.model, printer.firmware);
      int index = firmware.empty() ? sim::add_printer(printer.model)
                                   : sim::add_printer(printer.model, firmware);
      dress(index, printer.model);
      if (printer.media >= 0)
        sim::printer(index).replies["PINFO  MEDIA"] =
            sim::reply("MD" + std::to_string(printer.media));
    }
    // reset() leaves the simulator's page directory empty: the tool names
    // and writes the pages itself (pages.cpp).
    if (simulation_hook) simulation_hook();
    sim::install();
  } else {
    vesk::use_platform(nullptr);
  }
  session.port_list.assign(256, 0);
  session.ports = GetPrinterPortNum(reinterpret_cast<char*>(session.port_list.data()),
                                    static_cast<int>(session.port_list.size()));
  return true;
}

int fail(const Session& session, const std::string& message) {
  std::fprintf(session.err, "veskctl: %s\n", message.c_str());
  return kExitFailed;
}

std::string missing_port(const Session& session, int port) {
  if (port >= 0 && port < session.ports) return "";
  std::string found = session.ports == 0 ? "no printers found"
                      : session.ports == 1
                          ? "1 printer found, port 0"
                          : std::to_string(session.ports) + " printers found, ports 0 to " +
                                std::to_string(session.ports - 1);
  return "no printer at port " + std::to_string(port) + " (" + found + ")";
}

bool check_port(const Session& session, int port) {
  const std::string why = missing_port(session, port);
  if (!why.empty()) fail(session, why);
  return why.empty();
}

size_t simulated_page_count(const Session& session) {
  return session.simulated ? vesk::sim::pages().size() : 0;
}

std::vector<std::string> unlisted_printers(const Session& session) {
  std::vector<std::string> lines;
  if (!session.simulated) return lines;
  namespace sim = vesk::sim;
  auto is_port = [&](int index) {
    for (int port = 0; port < session.ports; ++port) {
      char path[260] = {};
      if (GetRegisterName(port, path, sizeof path) >= 0 && sim::printer(index).path == path)
        return true;
    }
    return false;
  };
  int kindless = 0; // a model without a kind ends the ports where it sorts in
  for (const SimulatedPrinter& p : session.printers)
    if (!kindless && !model_has_kind(p.model)) kindless = p.model;
  for (int i = 0; i < sim::printer_count(); ++i) {
    if (is_port(i)) continue;
    const int model = sim::printer(i).model;
    const std::string which =
        "simulated printer " + std::to_string(i + 1) + " (model " + std::to_string(model) + ")";
    if (!model_has_kind(model))
      lines.push_back(which + " is never a port: the library has no printer kind for model " +
                      std::to_string(model));
    else if (kindless)
      lines.push_back(which + " is not listed: the ports end at model " + std::to_string(kindless) +
                      ", which has no printer kind and is numbered before it");
    else
      lines.push_back(which + " was not found by discovery");
  }
  return lines;
}

} // namespace veskctl

void veskctl_set_simulation_hook(std::function<void()> hook) {
  veskctl::simulation_hook = std::move(hook);
}
