// Per-port media state: the media size table, the layout tables of each
// printer group and the exports that choose media, resolution, rewind mode
// and page layout.
#pragma once

#include "transport/models.h"

#include <cstdint>

namespace vesk {

// One page layout: panels, their lengths in printer lines and where they lie.
struct LayoutRow {
  int16_t panels; // 0: no such media
  int32_t print_width;
  int32_t page_lines;
  int32_t panel_lines[3];
  int32_t gap;  // lines between panels; negative overlaps the panel before
  int32_t trim; // lines dropped from the start of every panel after the first
};

// The media size numbers SetMediaSize takes: 0 to 399.
inline constexpr int kMediaSizeCount = 400;

LayoutGroup layout_group(int32_t kind);
// Pixels per printer line of the kind's group; 0 when it has none.
int32_t line_width(int32_t kind);
// The media code a media size number stands for on a kind, 0 when its table
// holds no such media; -1 when the kind has no layout group.
int32_t lookup_media_code(int32_t kind, int32_t media_size);
// The port's row for its kind, media code and resolution; false when the
// kind has no layout group. `reported_resolution` is the printer's answer to
// the vertical resolution query.
bool layout_row(int port, int32_t reported_resolution, LayoutRow* row);
// Group A's tables are chosen by the printer's reported resolution, the
// others' by the port's resolution setting.
constexpr bool follows_printer_resolution(LayoutGroup group) {
  return group == LayoutGroup::A;
}
// The resolution layout_row chooses the port's table by; 0 for no port.
int32_t layout_resolution(int port, int32_t reported_resolution);
// The row of a group's table for a resolution setting (group A: the
// printer's reported resolution) and media code.
LayoutRow table_row(LayoutGroup group, int32_t resolution, int32_t media_code);

// The media size number a printer's reported media number stands for;
// `fallback` for a number the table lacks.
int32_t loaded_media_size(long printer_number, int32_t fallback);

// Discovery's last step for each port: records the media the printer has
// loaded in the port's media code.
void media_step(int port);

} // namespace vesk
