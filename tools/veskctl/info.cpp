// The info command: the port's firmware, serial number, media and the other
// facts it reports.
#include "readings.h"

#include "veskstat.h"

namespace veskctl {

// A port that isn't there ends the reading before a single export is called. Otherwise each fact
// is a row of one table, run by read_table, and the two adapters below give the differently shaped
// exports one signature.
Reading read_info(const Session& session, int port) {
  if (const std::string why = missing_port(session, port); !why.empty()) return failed_reading(why);
  // Takes an export that gives its answer as its result and ignores the buffer. The pointer f is
  // captured by copy, since the returned function is used after this call has ended.
  auto number = [](int (*f)(int)) { return [f](int port, char*) { return f(port); }; };
  // Here the answer is in the buffer and the result only tells success: 12 becomes 0, and anything
  // negative becomes -1.
  auto text = [](int (*f)(int, char*)) {
    return [f](int port, char* buffer) { return f(port, buffer) < 0 ? -1 : 0; };
  };
  // The flag and the adapter go together: true with text, false with number.
  const std::vector<Query> queries = {
      {"firmware version", "firmware_version", command_of("GetFirmwVersion"), true,
       text(GetFirmwVersion)},
      {"serial number", "serial_number", command_of("GetSerialNo"), true, text(GetSerialNo)},
      {"media number", "media", command_of("GetMedia"), true, text(GetMedia)},
      {"media class", "media_class", command_of("GetMediaClass"), false, number(GetMediaClass)},
      {"print quantity", "print_quantity", command_of("GetPQTY"), false, number(GetPQTY)},
      {"media quantity", "media_quantity", command_of("GetMediaCounter"), false,
       number(GetMediaCounter)},
      {"resolution H", "resolution_h", command_of("GetResolutionH"), false, number(GetResolutionH)},
      {"resolution V", "resolution_v", command_of("GetResolutionV"), false, number(GetResolutionV)},
      {"free buffers", "free_buffers", command_of("GetFreeBuffer"), false, number(GetFreeBuffer)},
      {"lot number", "lot_number", command_of("GetMediaLotNo"), true, text(GetMediaLotNo)},
      {"colour offset", "colour_offset", command_of("GetMediaColorOffset"), false,
       number(GetMediaColorOffset)},
  };
  return read_table(port, "info", queries);
}

// The subcommand has no options of its own here; reads_port gets read_info as the function to run.
void add_info(CLI::App& app, Action* action) {
  reads_port(app.add_subcommand(
                 "info", "Show the port's firmware version, serial number, media, media class, "
                         "print and media quantities, resolutions H and V, free buffers, lot "
                         "number and colour offset."),
             action, read_info);
}

} // namespace veskctl
