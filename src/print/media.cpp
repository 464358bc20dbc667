/*
 * Keeps each port's media code, resolution, rewind mode and layout port in its record, and picks a
 * layout row from the first two and the printer's kind. media_step derives the media code from the
 * printer's replies and set_media_size from a caller's number, both through lookup_media_code. The
 * setters change the record under the port's mutex; layout_row and media_step take no lock
 * themselves.
 */
#include "print/media.h"
#include "print/page.h"

#include "veskstat.h"

#include "transport/capabilities.h"
#include "transport/commands.h"
#include "transport/ports.h"

#include <cstdlib>

namespace vesk {
namespace {

bool filter_refuses(int port, int command_id) {
  // Rows are shifted by one, so port 0 reads row 1; with the filter off nothing is refused.
  return g_filter_on == 1 && g_capabilities[port + 1][command_id] == 0;
}

// The ports these setters may touch: the table's registered range.
PortRecord* settable_port(int port) {
  return port >= 0 && port < kMaxPrinters ? &g_ports[port] : nullptr;
}

} // namespace

int32_t layout_resolution(int port, int32_t reported_resolution) {
  const PortRecord* r = port_record(port);
  if (!r) return 0;
  return follows_printer_resolution(layout_group(r->kind)) ? reported_resolution : r->resolution;
}

bool layout_row(int port, int32_t reported_resolution, LayoutRow* row) {
  const PortRecord* r = port_record(port);
  if (!r) return false;
  LayoutGroup group = layout_group(r->kind);
  // On false `*row` is left untouched; true can still bring a row with 0 panels.
  if (group == LayoutGroup::None) return false;
  *row = table_row(group, layout_resolution(port, reported_resolution), r->media_code);
  return true;
}

void media_step(int port) {
  PortRecord* record = port_record(port);
  if (!record) return;
  int32_t media_size = kind_row(record->kind).default_media;
  uint32_t status = static_cast<uint32_t>(GetStatus(port));
  if (!(status & 0x00100000u)) {
    // GetMedia does not bound its copy: this holds any reply text.
    char text[4097] = {};
    // A reply without a leading number parses as 0, which the media table lacks, so the kind's
    // default stays.
    if (GetMedia(port, text) >= 0)
      media_size = loaded_media_size(std::strtol(text, nullptr, 10), media_size);
  }
  int32_t code = lookup_media_code(record->kind, media_size);
  record->media_code = code < 0 ? 0 : code;
}

int set_media_size(int port, int media_size) {
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  PortRecord* record = settable_port(port);
  if (!record || media_size < 0 || media_size >= kMediaSizeCount) return 0;
  int32_t code = lookup_media_code(record->kind, media_size);
  if (code < 0) return 0;
  // Stored even when 0: a size the kind lacks clears the earlier media, while an out-of-range size
  // leaves it alone.
  record->media_code = code;
  if (code == 0) return 0;
  ready_planes(port);
  return 1;
}

int set_resolution(int port, int resolution) {
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  PortRecord* record = settable_port(port);
  if (!record || filter_refuses(port, kSetResolution)) return 0;
  record->resolution = resolution;
  // Must follow the store, as the planes are sized from the record's current resolution.
  ready_planes(port);
  return 1;
}

int set_rewind_mode(int port, int mode) {
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  PortRecord* record = settable_port(port);
  if (!record || filter_refuses(port, kSetRewindMode) || (mode != 0 && mode != 1)) return -1;
  record->rewind_mode = mode;
  return 1;
}

int get_rewind_mode(int port) {
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  PortRecord* record = settable_port(port);
  // -1 because 0 is a valid mode.
  if (!record || filter_refuses(port, kGetRewindMode)) return -1;
  return record->rewind_mode;
}

int start_page_layout(int port) {
  if (port < 0 || port >= registered_ports()) return 0;
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  g_ports[port].layout_port = port;
  return 1;
}

} // namespace vesk
