// SendImageData: composing the caller's pictures straight into the colour
// planes of the port's page.
#include "veskstat.h"

#include "print/page.h"
#include "transport/commands.h"
#include "transport/lifetime.h"
#include "transport/transaction.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace vesk {

Page g_pages[kPortTableSize];

namespace {

void drop_planes(Page& page) {
  if (page.planes) platform().free_block(page.planes);
  page.planes = nullptr;
  page.plane_bytes = 0;
}

// The port's planes at `plane_bytes` each: the kept ones when they are that
// size, else new ones, the old given back first so that a port never holds
// two sizes. `touch` writes new memory through once so that it is mapped
// before a page needs it.
bool planes_of_size(Page& page, size_t plane_bytes, bool touch) {
  if (page.planes && page.plane_bytes == plane_bytes) return true;
  drop_planes(page);
  if (plane_bytes == 0 || plane_bytes > SIZE_MAX / 3) return false;
  page.planes = static_cast<uint8_t*>(platform().alloc_zeroed(plane_bytes * 3));
  if (!page.planes) return false;
  page.plane_bytes = plane_bytes;
  if (touch) {
    // A write to each memory page maps it (the system zero-fills it then):
    // one byte a page does it, at a fraction of a full pass.
    constexpr size_t kMemoryPage = 4096;
    for (size_t at = 0; at < plane_bytes * 3; at += kMemoryPage) page.planes[at] = 0;
    page.planes[plane_bytes * 3 - 1] = 0;
  }
  return true;
}

// Plane bytes per page of the row, 0 when the port's kind makes none.
size_t page_plane_bytes(int32_t width_pixels, const LayoutRow& row) {
  if (row.panels == 0 || width_pixels <= 0 || row.page_lines <= 0) return 0;
  return static_cast<size_t>(width_pixels) * static_cast<size_t>(row.page_lines);
}

} // namespace

void release_page(int port) {
  g_pages[port].open = false;
}

void release_pages() {
  for (int port = 0; port < kPortTableSize; ++port) {
    std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
    drop_planes(g_pages[port]);
    g_pages[port] = Page{};
  }
}

void ready_planes(int port) {
  const PortRecord* record = port_record(port);
  if (!record || record->kind == 0) return;
  Page& page = g_pages[port];
  if (page.open && record->panel_counter != 0) return;
  // Group A's rows follow the printer's resolution: the field holds the
  // one it reported last.
  LayoutRow row;
  if (!layout_row(port, record->resolution, &row)) return;
  const size_t bytes = page_plane_bytes(line_width(record->kind), row);
  if (bytes != 0) planes_of_size(page, bytes, true);
}

void fill_page(Page& page, int32_t end) {
  const int32_t from = page.filled_lines;
  end = std::min(end, page.row.page_lines);
  if (end <= from) return;
  const size_t line = static_cast<size_t>(page.line_width);
  auto fill = [&](int32_t a, int32_t b, uint8_t value) {
    if (b <= a) return;
    for (int p = 0; p < 3; ++p)
      std::memset(page.planes + page.plane_bytes * p + line * static_cast<size_t>(a), value,
                  line * static_cast<size_t>(b - a));
  };
  if (page.white_page) {
    const int32_t gap_from = page.row.panel_lines[0];
    const int32_t gap_to = gap_from + std::max(page.row.gap, 0);
    fill(from, std::min(end, gap_from), page.white);
    fill(std::max(from, gap_from), std::min(end, gap_to), page.prefill);
    fill(std::max(from, gap_to), end, page.white);
  } else {
    fill(from, end, page.prefill);
  }
  page.filled_lines = end;
}

bool white_page(int32_t kind, int32_t media_code) {
  switch (kind_row(kind).white_pages) {
  case WhitePages::Code28OrFrom100:
    return media_code >= 100 || media_code == 28;
  case WhitePages::Never:
    break;
  }
  return false;
}

void compose_panel(const uint8_t* source, size_t row_offset, uint8_t* const region[3],
                   int32_t width, int32_t height, int32_t print_width, int32_t panel_lines,
                   int32_t x, int32_t y, int32_t line_width, uint8_t mask) {
  if (panel_lines <= 0 || line_width <= 0) return;
  const size_t line_bytes = static_cast<size_t>(line_width);
  const uint8_t white = 0xFF ^ mask;
  auto white_lines = [&](int64_t from, int64_t to) {
    if (to <= from) return;
    for (int p = 0; p < 3; ++p)
      std::memset(region[p] + line_bytes * static_cast<size_t>(from), white,
                  line_bytes * static_cast<size_t>(to - from));
  };
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const int64_t left = (line_width - print_width) / 2;
  // Columns of the picture that land inside the panel, and the panel lines
  // its rows land on (row k on line `bottom` + k).
  const int64_t first = std::max<int64_t>(0, -int64_t{x});
  const int64_t end = std::min<int64_t>(int64_t{width} + x, print_width) - x;
  const int64_t bottom = int64_t{panel_lines} - y - height;
  int64_t low = 0, high = 0;
  if (end > first && height > 0) {
    low = std::clamp<int64_t>(bottom, 0, panel_lines);
    high = std::clamp<int64_t>(bottom + height, low, panel_lines);
  }
  white_lines(0, low);
  const size_t start = static_cast<size_t>(left + x + first);
  const size_t count = static_cast<size_t>(end - first);
  for (int64_t line = low; line < high; ++line) {
    const uint8_t* src = source + (row_offset + static_cast<size_t>(line - bottom)) * stride +
                         static_cast<size_t>(first) * 3;
    uint8_t* at[3];
    for (int p = 0; p < 3; ++p) {
      uint8_t* l = region[p] + line_bytes * static_cast<size_t>(line);
      std::memset(l, white, start);
      std::memset(l + start + count, white, line_bytes - start - count);
      at[p] = l + start;
    }
    split_planes(src, count, at[0], at[1], at[2], mask);
  }
  white_lines(high, panel_lines);
}

namespace {

// The page's layout and how its untouched lines look, its lines all to
// be written yet.
void start_page(const PortRecord& port, Page& page, const LayoutRow& row, int32_t width_pixels) {
  const KindRow& kind = kind_row(port.kind);
  page.open = true;
  page.row = row;
  page.line_width = width_pixels;
  page.media_code = port.media_code;
  page.filled_lines = 0;
  page.mask = kind.inverted_planes ? 0xFF : 0;
  page.prefill = kind.prefill ^ page.mask;
  page.white = 0xFF ^ page.mask;
  page.white_page = white_page(port.kind, port.media_code);
}

// Free page buffer: ask until the printer has one, it fails, answers
// something else than a count, or the wait has run its course (the call
// then goes on as after a failed query). Asks are kFreeBufferPauseMs apart.
void wait_for_free_buffer(int port) {
  const uint32_t start = platform().tick_ms();
  for (;;) {
    int free_buffers = free_buffer_count(port);
    if (free_buffers != 0 || platform().tick_ms() - start >= kFreeBufferWaitMs) return;
    platform().sleep_ms(kFreeBufferPauseMs);
  }
}

} // namespace

int send_image_data(int port, const unsigned char* data, int x, int y, int width, int height) {
  PortRecord* record = port_record(port);
  if (!record || port >= kMaxPrinters) return 0;
  // Nothing to draw is nothing composed; the printer is not asked.
  if (!data || width <= 0 || height <= 0) return 0;
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  BlockingTransfers blocking;

  wait_for_free_buffer(port);
  if (record->layout_port >= 0 && record->layout_port != port) return 0;
  int32_t reported = GetResolutionV(port);
  if (reported < 0) return 0;
  if (follows_printer_resolution(layout_group(record->kind))) record->resolution = reported;
  LayoutRow row;
  if (!layout_row(port, reported, &row)) return 0;

  Page& page = g_pages[port];
  const bool in_progress = record->panel_counter != 0 && page.open;
  if (in_progress) row = page.row;
  const int32_t width_pixels = in_progress ? page.line_width : line_width(record->kind);
  if (row.panels == 0 || int64_t{width_pixels} * row.page_lines == 0) return 0;

  if (!in_progress) {
    release_page(port);
    record->panel_counter = 0;
    if (!planes_of_size(page, page_plane_bytes(width_pixels, row), false)) return 0;
    start_page(*record, page, row, width_pixels);
  }
  if (record->panel_counter >= row.panels) record->panel_counter = 0;

  const int c = record->panel_counter;
  int32_t first_line = 0, region_lines = row.panel_lines[0], picture_height = height;
  size_t skipped = 0;
  if (c > 0) {
    first_line = row.panel_lines[0] + row.gap;
    if (c == 2) first_line += row.panel_lines[1] - row.trim + row.gap;
    region_lines = row.panel_lines[c] - row.trim;
    picture_height = height - row.trim;
    skipped = static_cast<size_t>(std::max(row.trim, 0));
  }
  fill_page(page, first_line);
  const size_t at = static_cast<size_t>(width_pixels) * static_cast<size_t>(first_line);
  uint8_t* const region[3] = {page.planes + at, page.planes + page.plane_bytes + at,
                              page.planes + page.plane_bytes * 2 + at};
  compose_panel(data, skipped, region, width, picture_height, row.print_width, region_lines, x, y,
                width_pixels, page.mask);
  page.filled_lines = std::max(page.filled_lines, first_line + region_lines);

  if (++record->panel_counter == row.panels) PrintImageData(port);
  return 1;
}

} // namespace vesk
