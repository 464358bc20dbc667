// SendImageData: composing the caller's pictures into the port's staged page.
#include "veskstat.h"

#include "print/page.h"
#include "transport/commands.h"
#include "transport/lifetime.h"
#include "transport/transaction.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

namespace vesk {

Page g_pages[kPortTableSize];

namespace {

struct KeptBlock {
  void* block;
  size_t bytes;
};
// A staging buffer and three planes.
KeptBlock kept[4];
// Every port takes from and gives back to `kept`, and ports may print from
// threads of their own, inside the machine-wide lock (the job) or outside it
// (a new page). The guard covers the table only: blocks are allocated and
// freed outside it, and it is never held across a device exchange.
std::mutex kept_guard;

// true when something was freed.
bool drop_kept() {
  KeptBlock dropped[std::size(kept)];
  {
    std::lock_guard<std::mutex> hold(kept_guard);
    for (size_t i = 0; i < std::size(kept); ++i) {
      dropped[i] = kept[i];
      kept[i] = KeptBlock{};
    }
  }
  bool any = false;
  for (const KeptBlock& k : dropped) {
    if (k.block) platform().free_block(k.block);
    any = any || k.block;
  }
  return any;
}

} // namespace

void* take_block(size_t bytes) {
  {
    std::lock_guard<std::mutex> hold(kept_guard);
    for (KeptBlock& k : kept) {
      if (k.block && k.bytes == bytes) {
        void* block = k.block;
        k = KeptBlock{};
        return block;
      }
    }
  }
  void* block = platform().alloc_zeroed(bytes);
  // Memory kept for other page sizes may be what is missing.
  if (!block && drop_kept()) block = platform().alloc_zeroed(bytes);
  return block;
}

void give_back(void* block, size_t bytes) {
  if (!block) return;
  void* evicted = nullptr;
  {
    std::lock_guard<std::mutex> hold(kept_guard);
    KeptBlock* slot = &kept[0];
    for (KeptBlock& k : kept) {
      if (!k.block) {
        slot = &k;
        break;
      }
      if (k.bytes < slot->bytes) slot = &k;
    }
    evicted = slot->block;
    *slot = KeptBlock{block, bytes};
  }
  if (evicted) platform().free_block(evicted);
}

void release_page(int port) {
  Page& page = g_pages[port];
  give_back(page.pixels, page.bytes);
  page = Page{};
}

void release_pages() {
  for (int port = 0; port < kPortTableSize; ++port) release_page(port);
  drop_kept();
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

void compose_panel(const uint8_t* source, size_t row_offset, uint8_t* region, int32_t width,
                   int32_t height, int32_t print_width, int32_t panel_lines, int32_t x, int32_t y,
                   int32_t line_width) {
  const size_t line_bytes = static_cast<size_t>(line_width) * 3;
  std::memset(region, 0xFF, line_bytes * static_cast<size_t>(panel_lines));
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const int64_t left = (line_width - print_width) / 2;
  // Columns of the picture that land inside the panel.
  const int64_t first = std::max<int64_t>(0, -int64_t{x});
  const int64_t end = std::min<int64_t>(int64_t{width} + x, print_width) - x;
  if (end <= first) return;
  for (int64_t k = 0; k < height; ++k) {
    int64_t line = int64_t{panel_lines} - y - height + k;
    if (line < 0 || line >= panel_lines) continue;
    const uint8_t* src = source + (row_offset + static_cast<size_t>(k)) * stride;
    uint8_t* dst = region + static_cast<size_t>(line) * line_bytes;
    std::memcpy(dst + static_cast<size_t>(left + x + first) * 3, src + first * 3,
                static_cast<size_t>(end - first) * 3);
  }
}

namespace {

// The page as the printer expects it before any panel is drawn.
void prefill(const PortRecord& port, Page& page) {
  const size_t line_bytes = static_cast<size_t>(page.line_width) * 3;
  const uint8_t fill = kind_row(port.kind).prefill;
  if (white_page(port.kind, page.media_code)) {
    std::memset(page.pixels, 0xFF, page.bytes);
    if (page.row.gap > 0)
      std::memset(page.pixels + line_bytes * static_cast<size_t>(page.row.panel_lines[0]), fill,
                  line_bytes * static_cast<size_t>(page.row.gap));
    return;
  }
  std::memset(page.pixels, fill, page.bytes);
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
  const bool in_progress = record->panel_counter != 0 && page.pixels;
  if (in_progress) row = page.row;
  const int32_t width_pixels = in_progress ? page.line_width : line_width(record->kind);
  if (row.panels == 0 || int64_t{width_pixels} * row.page_lines == 0) return 0;

  if (!in_progress) {
    release_page(port);
    record->panel_counter = 0;
    size_t bytes = static_cast<size_t>(width_pixels) * static_cast<size_t>(row.page_lines) * 3;
    uint8_t* pixels = static_cast<uint8_t*>(take_block(bytes));
    if (!pixels) return 0;
    page = Page{pixels, bytes, row, width_pixels, record->media_code};
    prefill(*record, page);
  }
  if (record->panel_counter >= row.panels) record->panel_counter = 0;

  const int c = record->panel_counter;
  const size_t line_bytes = static_cast<size_t>(width_pixels) * 3;
  int32_t first_line = 0, region_lines = row.panel_lines[0], picture_height = height;
  size_t skipped = 0;
  if (c > 0) {
    first_line = row.panel_lines[0] + row.gap;
    if (c == 2) first_line += row.panel_lines[1] - row.trim + row.gap;
    region_lines = row.panel_lines[c] - row.trim;
    picture_height = height - row.trim;
    skipped = static_cast<size_t>(std::max(row.trim, 0));
  }
  compose_panel(data, skipped, page.pixels + line_bytes * static_cast<size_t>(first_line), width,
                picture_height, row.print_width, region_lines, x, y, width_pixels);

  if (++record->panel_counter == row.panels) PrintImageData(port);
  return 1;
}

} // namespace vesk
