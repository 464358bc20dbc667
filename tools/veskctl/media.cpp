// The media command: every media size the port's printer takes, with its
// number (as print --media takes it), panels, and size in pixels, inches and
// millimetres at the port's resolution.
#include "command_line.h"
#include "readings.h"

#include "veskstat.h"

#include <cmath>
#include <cstdlib>

namespace veskctl {
namespace {

// Keeps trailing zeros, so 6 with two decimals is "6.00" and the columns stay even.
std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// For JSON, where a number is wanted and not text: 6.146 to two decimals goes through 614.6 and
// 615 to 6.15. Halves round away from zero.
double rounded_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// Text already wide enough comes back whole; the test also keeps the unsigned subtraction from
// wrapping.
std::string padded_left(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

} // namespace

// Gives up early, with a reason, on a missing port, a failed resolution query or a printer without
// sizes. After that, failed queries only leave their values out or fall back.
Reading read_media(const Session& session, int port) {
  const std::string where = "port " + std::to_string(port);
  if (const std::string why = missing_port(session, port); !why.empty()) return failed_reading(why);
  const int reported = GetResolutionV(port);
  if (reported < 0) return failed_reading(where + ": resolution query failed");
  const std::vector<MediaSize> sizes = media_sizes(port, reported);
  if (sizes.empty()) return failed_reading(where + ": this printer takes no pictures");
  // Across the line the printer keeps its horizontal resolution; along the
  // page the layout's.
  const int across = GetResolutionH(port) > 0 ? GetResolutionH(port) : reported;
  const int along = layout_resolution(port, reported);
  char text[4097] = {};
  // Stays -1 when no number can be read; JSON then has null and the heading leaves the media
  // number out.
  long number = -1;
  // The first character must be a digit because strtol gives 0 for text without a number, which
  // would pass for media number 0. Reading stops at the first character that is no digit.
  if (GetMedia(port, text) >= 0 && text[0] >= '0' && text[0] <= '9')
    number = std::strtol(text, nullptr, 10);

  // The conversion comes before the division: 1844 pixels at 300 are 6.1467 inches, where whole
  // numbers would give 6.
  auto inches = [](int pixels, int resolution) { return double(pixels) / resolution; };
  Json list = Json::array();
  for (const MediaSize& m : sizes) {
    Json panel_lines = Json::array();
    for (int i = 0; i < m.panels; ++i) panel_lines.push_back(m.panel_lines[i]);
    // Width and length each use their own resolution, which may differ. 1844 pixels at 300 dots
    // give 6.15 inches and 156.1 mm in JSON.
    const double w = inches(m.width, across), h = inches(m.lines, along);
    list.push_back({{"size", m.size},
                    {"panels", m.panels},
                    {"width", m.width},
                    {"lines", m.lines},
                    {"panel_lines", std::move(panel_lines)},
                    {"inches", {rounded_to(w, 2), rounded_to(h, 2)}},
                    {"mm", {rounded_to(w * 25.4, 1), rounded_to(h * 25.4, 1)}},
                    {"loaded", m.loaded}});
  }
  Reading reading;
  reading.json = {{"port", port},
                  {"resolution", {{"across", across}, {"along", along}}},
                  {"media_number", number >= 0 ? Json(number) : Json(nullptr)},
                  {"sizes", std::move(list)}};

  // The text rounds from the exact sizes, not from the JSON's rounded ones.
  std::string out =
      where + ": " + std::to_string(across) + " x " + std::to_string(along) + " dots per inch";
  if (number >= 0) out += "; media number " + std::to_string(number) + " loaded (marked *)";
  out += "\n" + padded("  size", 8) + padded("panels", 8) + padded("pixels", 13) +
         padded("panel lines", 17) + padded("inches", 14) + "mm\n";
  // A second pass over the same sizes, as the heading needs no data from the rows and the JSON
  // list has been moved away by now.
  for (const MediaSize& m : sizes) {
    std::string panels;
    // Panels are joined with a plus sign: lines of 1240 and 1240 become "1240+1240".
    for (int i = 0; i < m.panels; ++i) panels += (i ? "+" : "") + std::to_string(m.panel_lines[i]);
    const double w = inches(m.width, across), h = inches(m.lines, along);
    // The mark takes two characters and the number six, together the eight of the "size" heading.
    // The number is right-aligned within three, so 5 and 12 end in the same column.
    out += (m.loaded ? "* " : "  ") + padded(padded_left(std::to_string(m.size), 3), 6) +
           padded(std::to_string(m.panels), 8) +
           padded(std::to_string(m.width) + " x " + std::to_string(m.lines), 13) +
           padded(panels, 17) + padded(fixed(w, 2) + " x " + fixed(h, 2), 14) + fixed(w * 25.4, 0) +
           " x " + fixed(h * 25.4, 0) + "\n";
  }
  reading.text = std::move(out);
  return reading;
}

// Needs no options struct: reads_port is handed read_media, which takes only the session and the
// port.
void add_media(CLI::App& app, Action* action) {
  reads_port(app.add_subcommand(
                 "media", "List the media sizes the port's printer takes: the number print --media "
                          "takes, panels, and size in pixels, inches and millimetres at the "
                          "port's resolution; the media loaded is marked."),
             action, read_media);
}

} // namespace veskctl
