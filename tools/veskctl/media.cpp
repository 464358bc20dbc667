// The media command: every media size the port's printer takes, with its
// number (as print --media takes it), panels, and size in pixels, inches and
// millimetres at the port's resolution.
#include "json.h"
#include "tool.h"

#include "veskstat.h"

#include <cmath>
#include <cstdlib>

namespace veskctl {
namespace {

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

double rounded_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

std::string padded_left(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padded_right(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

} // namespace

int run_media(Session& session, const ReadOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  if (!check_port(session, port)) return kExitFailed;
  const int reported = GetResolutionV(port);
  if (reported < 0) return fail(session, where + ": resolution query failed");
  const std::vector<MediaSize> sizes = media_sizes(port, reported);
  if (sizes.empty()) return fail(session, where + ": this printer takes no pictures");
  // Across the line the printer keeps its horizontal resolution; along the
  // page the layout's.
  const int across = GetResolutionH(port) > 0 ? GetResolutionH(port) : reported;
  const int along = layout_resolution(port, reported);
  char text[4097] = {};
  long number = -1;
  if (GetMedia(port, text) >= 0 && text[0] >= '0' && text[0] <= '9')
    number = std::strtol(text, nullptr, 10);

  auto inches = [](int pixels, int resolution) { return double(pixels) / resolution; };
  if (options.json) {
    Json list = Json::array();
    for (const MediaSize& m : sizes) {
      Json panel_lines = Json::array();
      for (int i = 0; i < m.panels; ++i) panel_lines.push_back(m.panel_lines[i]);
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
    put_json(session.out, {{"port", port},
                           {"resolution", {{"across", across}, {"along", along}}},
                           {"media_number", number >= 0 ? Json(number) : Json(nullptr)},
                           {"sizes", std::move(list)}});
    return kExitOk;
  }

  std::string out =
      where + ": " + std::to_string(across) + " x " + std::to_string(along) + " dots per inch";
  if (number >= 0) out += "; media number " + std::to_string(number) + " loaded (marked *)";
  out += "\n" + padded_right("  size", 8) + padded_right("panels", 8) + padded_right("pixels", 13) +
         padded_right("panel lines", 17) + padded_right("inches", 14) + "mm\n";
  for (const MediaSize& m : sizes) {
    std::string panels;
    for (int i = 0; i < m.panels; ++i) panels += (i ? "+" : "") + std::to_string(m.panel_lines[i]);
    const double w = inches(m.width, across), h = inches(m.lines, along);
    out += (m.loaded ? "* " : "  ") + padded_right(padded_left(std::to_string(m.size), 3), 6) +
           padded_right(std::to_string(m.panels), 8) +
           padded_right(std::to_string(m.width) + " x " + std::to_string(m.lines), 13) +
           padded_right(panels, 17) + padded_right(fixed(w, 2) + " x " + fixed(h, 2), 14) +
           fixed(w * 25.4, 0) + " x " + fixed(h * 25.4, 0) + "\n";
  }
  put(session.out, out);
  return kExitOk;
}

} // namespace veskctl
