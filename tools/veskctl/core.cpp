// The few facts the tool reads from the library's own state because no
// export shows them: the model behind a port, the filter's verdict on a
// command, and the panels of the port's media.
#include "tool.h"

#include "print/media.h"
#include "transport/capabilities.h"
#include "transport/ports.h"

#include <algorithm>

namespace veskctl {

int model_id(int port) {
  const vesk::PortRecord* record = vesk::port_record(port);
  return record ? record->model_id : 0;
}

bool refused(int port, int command_id) {
  return vesk::refused(port, command_id);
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

} // namespace veskctl
