// The few facts the tool reads from the library's own state because no
// export shows them: the model behind a port, the filter's verdict on a
// command and the firmware it needs, the error log's format, and the panels
// of the port's media and of every media size its printer takes.
#include "tool.h"

#include "print/media.h"
#include "transport/capabilities.h"
#include "transport/ports.h"
#include "veskstat.h"

#include <algorithm>

namespace veskctl {
namespace {

// The media size numbers SetMediaSize takes: 0 to 399.
constexpr int kMediaSizeCount = 400;

} // namespace

int model_id(int port) {
  const vesk::PortRecord* record = vesk::port_record(port);
  return record ? record->model_id : 0;
}

bool model_has_kind(int model) {
  return vesk::model_kind(model).kind != 0;
}

bool refused(int port, int command_id) {
  return vesk::refused(port, command_id);
}

int firmware_needed(int port, int command_id) {
  for (const vesk::CommandRow& row : vesk::kCommands)
    if (row.id == command_id) return vesk::command_value(row, model_id(port));
  return 0;
}

int firmware_version(int port) {
  const vesk::PortRecord* record = vesk::port_record(port);
  return record ? record->firmware_version : 0;
}

int error_log_format(int port) {
  const vesk::PortRecord* record = vesk::port_record(port);
  return record ? vesk::kind_row(record->kind).error_log_format : 0;
}

FilterOn::FilterOn() {
  SetPrinterFilter(1);
}

FilterOn::~FilterOn() {
  SetPrinterFilter(0);
}

bool panel_geometry(int port, int reported_resolution, PanelGeometry* geometry) {
  *geometry = PanelGeometry{};
  vesk::LayoutRow row{};
  if (!vesk::layout_row(port, reported_resolution, &row)) return false;
  geometry->line_width = vesk::line_width(vesk::port_record(port)->kind);
  geometry->panels = std::clamp<int>(row.panels, 0, 3);
  // A panel never reaches past the printer's line.
  geometry->width = std::min<int>(row.print_width, geometry->line_width);
  for (int i = 0; i < geometry->panels; ++i) geometry->lines[i] = row.panel_lines[i];
  if (geometry->width <= 0) geometry->panels = 0;
  return true;
}

int layout_resolution(int port, int reported_resolution) {
  return vesk::layout_resolution(port, reported_resolution);
}

std::vector<MediaSize> media_sizes(int port, int reported_resolution) {
  std::vector<MediaSize> sizes;
  const vesk::PortRecord* record = vesk::port_record(port);
  if (!record) return sizes;
  const vesk::LayoutGroup group = vesk::layout_group(record->kind);
  if (group == vesk::LayoutGroup::None) return sizes;
  const int resolution = layout_resolution(port, reported_resolution);
  for (int size = 1; size < kMediaSizeCount; ++size) {
    const int32_t code = vesk::lookup_media_code(record->kind, size);
    if (code <= 0) continue;
    const vesk::LayoutRow row = vesk::table_row(group, resolution, code);
    if (row.panels <= 0) continue;
    MediaSize m;
    m.size = size;
    m.panels = std::clamp<int>(row.panels, 1, 3);
    m.width = row.print_width;
    m.lines = row.page_lines;
    for (int i = 0; i < m.panels; ++i) m.panel_lines[i] = row.panel_lines[i];
    m.loaded = code == record->media_code;
    sizes.push_back(m);
  }
  return sizes;
}

} // namespace veskctl
