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

// Sets up the printers a command works on and answers which ports they have. open_world either
// hands the library back to the OS's printers or rebuilds the simulator from the printer list,
// then runs discovery and records the port count in the session. The port checks and
// unlisted_printers depend on that count, so open_world must succeed before they are used. The
// simulator and the hook are shared by the whole process and not held by the session, which is why
// each simulated call resets the simulator first.
std::function<void()> simulation_hook;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads the same as an empty one; building a std::string from the null pointer
  // would not be allowed.
  return value ? value : "";
}

// The variables the drop-in library reads, read alike: faults, and the
// world kept across runs. A status fault is not kept in the state.
bool simulated_world(const Session& session, std::string* error) {
  namespace sim = vesk::sim;
  const std::string fault_text = variable("VESKSTAT_SIMULATE_FAULT");
  sim::Faults faults;
  // Faults are parsed against the number of simulated printers, so those must have been added
  // already.
  if (!sim::parse_faults(fault_text, sim::printer_count(), &faults, error)) {
    *error = "VESKSTAT_SIMULATE_FAULT=\"" + fault_text + "\": " + *error;
    return false;
  }
  const std::string state = variable("VESKSTAT_SIMULATE_STATE");
  // The lambda copies the stream pointer rather than a reference to the session, so it does not
  // depend on the session if the simulator calls it later.
  std::FILE* err = session.err;
  // A value of blanks alone counts as no state file.
  if (state.find_first_not_of(" \t") != std::string::npos &&
      !sim::use_state_file(state, error, [err](const std::string& why) {
        std::fprintf(err, "veskctl: VESKSTAT_SIMULATE_STATE: %s\n", why.c_str());
      })) {
    *error = "VESKSTAT_SIMULATE_STATE=\"" + state + "\": " + *error;
    return false;
  }
  // Armed last, after both variables proved valid and the state file was taken up, so a rejected
  // variable leaves no fault armed by this call.
  sim::arm_faults(faults);
  return true;
}

} // namespace

// The list's syntax is the simulator's, shared with the drop-in library.
bool parse_simulation(const std::string& printer_list, std::vector<SimulatedPrinter>* printers,
                      std::string* error) {
  // Cleared before parsing, so a bad list leaves the caller with no printers and not with those of
  // an earlier list.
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
    // Parsed before sim::reset, so a wrong list ends the call without touching the simulator.
    if (!parse_simulation(printer_list, &printers, error)) return false;
    if (!session.page_directory.empty()) {
      std::error_code failed;
      // The error_code form reports a failure without throwing, and a directory that already
      // exists is no error.
      std::filesystem::create_directories(session.page_directory, failed);
      if (failed) {
        *error =
            "cannot make the page directory " + session.page_directory + ": " + failed.message();
        return false;
      }
    }
    sim::reset();
    for (const SimulatedPrinter& printer : printers)
      sim::add_listed_printer({printer.model, printer.firmware, printer.media});
    if (!simulated_world(session, error)) {
      // Takes the printers just added away again, so a failed call does not leave a half-made
      // world behind.
      sim::reset();
      return false;
    }
    // reset() leaves the simulator's page directory empty: the tool names
    // and writes the pages itself (pages.cpp).
    if (simulation_hook) simulation_hook();
    sim::install();
  } else {
    // An earlier simulated call in the same process may have installed its platform, so the choice
    // of the OS's is made explicitly.
    vesk::use_platform(nullptr);
  }
  session.port_list.assign(256, 0);
  // Runs discovery, so it comes after the platform is chosen. Its result is the port count that
  // missing_port checks against.
  session.ports = GetPrinterPortNum(reinterpret_cast<char*>(session.port_list.data()),
                                    static_cast<int>(session.port_list.size()));
  return true;
}

int fail(const Session& session, const std::string& message) {
  std::fprintf(session.err, "veskctl: %s\n", message.c_str());
  // Returns the exit status so that callers can print and leave in one statement.
  return kExitFailed;
}

std::string missing_port(const Session& session, int port) {
  // Ports count from 0: with three printers, 0 to 2 are valid, and 3 gets "3 printers found, ports
  // 0 to 2".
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
  // Prints the reason itself, so a caller that gets false should not report it again.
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
  // Matches by registered path, because a port number need not equal the printer's place in the
  // list.
  auto is_port = [&](int index) {
    for (int port = 0; port < session.ports; ++port) {
      char path[260] = {};
      if (GetRegisterName(port, path, sizeof path) >= 0 && sim::printer(index).path == path)
        return true;
    }
    return false;
  };
  // Holds the first listed model without a kind; 0 means there is none.
  int kindless = 0; // a model without a kind ends the ports where it sorts in
  for (const SimulatedPrinter& p : session.printers)
    if (!kindless && !model_has_kind(p.model)) kindless = p.model;
  for (int i = 0; i < sim::printer_count(); ++i) {
    if (is_port(i)) continue;
    const int model = sim::printer(i).model;
    const std::string which =
        "simulated printer " + std::to_string(i + 1) + " (model " + std::to_string(model) + ")";
    // The printer's own missing kind is tested first, then another model that ended the ports, and
    // plain discovery failure is what remains.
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
  // Replaces the earlier hook, and an empty function removes it. It stays set for later calls, so
  // a test has to clear it when done.
  veskctl::simulation_hook = std::move(hook);
}
