// Sets up a few simulated printers and lists what discovery finds through
// the library's exports.
#include "sim.h"
#include "veskstat.h"

#include <cstdio>

// The model the simulator set up behind a device path.
static int simulated_model(const char* path) {
  for (int i = 0; i < vesk::sim::printer_count(); ++i)
    if (vesk::sim::printer(i).path == path) return vesk::sim::printer(i).model;
  return 0;
}

int main() {
  namespace sim = vesk::sim;
  sim::reset();
  sim::add_printer(8);                   // tower printer
  sim::add_printer(3);                   // the same kind outside a tower
  sim::add_printer(19, "KC300 V01.42");  // a newer family
  sim::add_printer(25, "KD500PL 02.10"); // with a duplex unit
  sim::add_printer(1);                   // an older kind at 334 dpi
  sim::install();

  char list[256] = {};
  int count = GetPrinterPortNum(list, sizeof list);
  std::printf("%d printer(s) found\n", count);
  std::printf("%-5s %-5s %-7s %-6s %-9s %s\n", "port", "kind", "number", "model", "firmware",
              "device path");
  for (int port = 0; port < count; ++port) {
    char path[260] = {};
    GetRegisterName(port, path, sizeof path);
    char reply[64] = {};
    static const char kFirmwareQuery[] = "\x1bPINFO  FVER                    ";
    int length = GetCommandEX(port, kFirmwareQuery, 32, reply, sizeof reply - 1);
    std::printf("%-5d %-5d %-7d %-6d %-9s %s\n", port, static_cast<unsigned char>(list[2 * port]),
                static_cast<unsigned char>(list[2 * port + 1]), simulated_model(path),
                length > 0 ? reply : "?", path);
  }
  return 0;
}
