// The print job: multicut commands, the three colour planes and the start
// command of a composed page, and the exports that start it.
#include "veskstat.h"

#include "print/page.h"
#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/lifetime.h"
#include "transport/transaction.h"
#include "transport/transfer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <span>

namespace vesk {
namespace {

constexpr int kPlaneHeaderSize = 1088;

// Multicut value by media row and number of panels composed (columns 1, 2;
// column 0 is the row itself). A partial page is cut as the single- or
// two-panel layout of the same panel size.
struct MulticutException {
  int16_t row, one_panel, two_panels;
};

constexpr MulticutException kMulticutExceptions[] = {
    {12, 2, 12},  {13, 8, 13},  {14, 9, 14},  {15, 10, 15}, {16, 9, 16},  {17, 10, 17},
    {18, 10, 18}, {19, 11, 19}, {20, 8, 13},  {22, 1, 22},  {31, 30, 31}, {35, 34, 35},
    {42, 36, 42}, {43, 37, 43}, {58, 53, 58}, {59, 55, 59}, {60, 57, 60}, {65, 64, 65},
    {44, 0, 0},   {45, 0, 0},   {46, 0, 0},
};

using MulticutTable = std::array<std::array<int32_t, 3>, 100>;

constexpr MulticutTable multicut_table() {
  MulticutTable t{};
  for (int r = 0; r < 100; ++r) {
    bool cut = r >= 1 && r <= 73;
    t[r] = {r, cut ? r : 0, cut ? r : 0};
  }
  for (const MulticutException& e : kMulticutExceptions) {
    t[e.row][1] = e.one_panel;
    t[e.row][2] = e.two_panels;
  }
  return t;
}
constexpr MulticutTable kMulticut = multicut_table();
static_assert(kMulticut[20][2] == 13 && kMulticut[2][1] == 2 && kMulticut[74][1] == 0);

int32_t multicut(int32_t code, int panels) {
  return kMulticut[static_cast<size_t>(code % 100)][static_cast<size_t>(std::clamp(panels, 0, 2))];
}

bool one_of(int32_t value, std::initializer_list<int32_t> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

int set_multicut_type(int port, int32_t value) {
  trace("SetMulticutType");
  char frame[kHeaderSize];
  format_header(frame, 'P', "IMAGE ", "MULTICUT", 8);
  char digits[8];
  format_digits8(digits, value);
  return tell(port, kImageMulticut, frame, kHeaderSize, digits, 8);
}

// A media code and the multicut value sent for it.
struct CodeValue {
  int16_t code, value;
};

// Roll kinds in rewind mode: a partial page of these codes sends the roll
// code of its panels; other codes send nothing.
constexpr CodeValue kRollPanels[] = {{12, 402}, {22, 401}, {31, 430}};
// PartialRewind kinds in rewind mode: one panel of these codes sends the
// single-panel roll code; other codes the table's value.
constexpr CodeValue kRewindPanel[] = {{13, 408}, {20, 408}, {14, 409},
                                      {15, 410}, {35, 434}, {43, 437}};

const CodeValue* find_code(std::span<const CodeValue> table, int32_t code) {
  for (const CodeValue& c : table)
    if (c.code == code) return &c;
  return nullptr;
}

// The rules whose jobs send the media code itself before the planes.
constexpr bool sends_code_first(MulticutRule rule) {
  return rule == MulticutRule::Partial || rule == MulticutRule::PartialRewind ||
         rule == MulticutRule::PartialAny;
}

// The multicut commands of a page of n of its P panels.
void send_multicuts(int port, const PortRecord& r, int32_t code, int n, int panels) {
  const MulticutRule rule = kind_row(r.kind).multicut;
  const bool whole = n == panels;
  switch (rule) {
  case MulticutRule::None:
    return;
  case MulticutRule::Whole22:
    if (whole && code == 22) set_multicut_type(port, 22);
    return;
  case MulticutRule::Whole12Or22:
    if (whole && (code == 12 || code == 22)) set_multicut_type(port, code);
    return;
  case MulticutRule::WholeByTable:
    if (whole) set_multicut_type(port, multicut(code, n));
    return;
  case MulticutRule::Roll:
    if (whole && one_of(code, {22, 29, 401, 402, 430})) set_multicut_type(port, code);
    if (!whole && r.rewind_mode == 1)
      if (const CodeValue* roll = find_code(kRollPanels, code))
        set_multicut_type(port, roll->value);
    return;
  case MulticutRule::Partial:
  case MulticutRule::PartialRewind:
    if (whole || code >= 100) return;
    if (rule == MulticutRule::PartialRewind && r.rewind_mode == 1 && n == 1) {
      const CodeValue* single = find_code(kRewindPanel, code);
      set_multicut_type(port, single ? single->value : multicut(code, 1));
      return;
    }
    set_multicut_type(port, multicut(code, n));
    return;
  case MulticutRule::PartialAny:
    if (!whole) set_multicut_type(port, multicut(code, n));
    return;
  }
}

void put_le32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Free page buffers on the job's open device: the count, -1 on failure,
// -2 on time-out. A reply too long for "FPB" and its digits is a failure.
int poll_free_buffer(Device* device, uint32_t timeout_ms) {
  char frame[40] = {};
  int length = format_header(frame, 'P', "INFO  ", "FREE_PBUFFER", -1);
  char reply[64] = {};
  int got = exchange(device, frame, length, reply, sizeof reply - 1, timeout_ms);
  if (got < 0) return got;
  return free_buffers_in(reply);
}

} // namespace

int print_job(int port) {
  PortRecord& r = g_ports[port];
  Page& page = g_pages[port];
  if (r.panel_counter == 0 || !page.open) return 0;
  if (GetResolutionV(port) < 0) return 0;
  if (layout_group(r.kind) == LayoutGroup::None) return 0;
  const LayoutRow& row = page.row;
  const int32_t code = page.media_code;
  if (sends_code_first(kind_row(r.kind).multicut)) set_multicut_type(port, code);

  const int n = r.panel_counter, panels = row.panels;
  const size_t w = static_cast<size_t>(page.line_width);
  int32_t lines = row.page_lines;
  if (n < panels && !white_page(r.kind, code))
    lines =
        n == 1 ? row.panel_lines[0] : row.panel_lines[0] + row.gap + row.panel_lines[1] - row.trim;
  const size_t plane_size = w * static_cast<size_t>(lines);
  send_multicuts(port, r, code, n, panels);

  uint8_t header[kPlaneHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  put_le32(header + 2, static_cast<uint32_t>(plane_size + kPlaneHeaderSize));
  put_le32(header + 10, kPlaneHeaderSize);
  put_le32(header + 18, static_cast<uint32_t>(w));
  put_le32(header + 22, static_cast<uint32_t>(lines));

  // Lines no panel reached that go out (a partial white page) get their
  // prefill now, before the lock.
  fill_page(page, lines);
  // A port with a time-out gets timed transfers, so that a printer that
  // stops answering ends the job instead of blocking it.
  Session session;
  SessionStart started = begin_session(session, r);
  if (started != SessionStart::started) {
    // Without the lock the page waits; a device that does not open has
    // consumed it, as a failed job does.
    if (started == SessionStart::no_device) {
      release_page(port);
      r.panel_counter = 0;
    }
    return 0;
  }
  Device* device = session.device;
  const uint32_t timeout = session.timeout_ms;
  // The planes stay the port's: its mutex, held until the job returns,
  // keeps the next page off them while they go out.
  release_page(port);
  r.panel_counter = 0; // the page is consumed from here on, whatever happens

  char length_field[8];
  format_digits8(length_field, static_cast<int32_t>(plane_size + kPlaneHeaderSize));
  int result = 1;
  const uint32_t start = platform().tick_ms();
  for (;;) {
    int free_buffers = poll_free_buffer(device, timeout);
    if (free_buffers < 0) result = 0;
    if (free_buffers != 0) break;
    if (platform().tick_ms() - start >= kJobFreeBufferWaitMs) {
      result = 0;
      break;
    }
    platform().sleep_ms(kFreeBufferPauseMs);
  }
  static constexpr const char* kPlaneNames[3] = {"YPLANE", "MPLANE", "CPLANE"};
  // Each write must succeed before the next goes out: a printer that stops
  // taking data gets nothing more, and the job reports the failure.
  auto put = [&](const void* bytes, size_t count) {
    if (result == 1 && timed_write(device, bytes, static_cast<uint32_t>(count), timeout) != 1)
      result = 0;
  };
  const size_t eighth = plane_size / 8;
  for (int i = 0; i < 3 && result == 1; ++i) {
    char frame[kHeaderSize];
    format_header(frame, 'P', "IMAGE ", kPlaneNames[i], -1);
    put(frame, 24);
    put(length_field, 8);
    put(header, kPlaneHeaderSize);
    const uint8_t* plane = page.planes + page.plane_bytes * static_cast<size_t>(i);
    // Every layout gives planes of whole 8-byte multiples far above 2 KiB;
    // anything else goes out in one piece rather than short.
    if (plane_size % 8 != 0 || plane_size < 2048) {
      put(plane, plane_size);
      continue;
    }
    for (int piece = 0; piece < 7; ++piece) put(plane + piece * eighth, eighth);
    put(plane + 7 * eighth, eighth - 256);
    put(plane + plane_size - 256, 256);
  }
  char start_frame[kHeaderSize];
  format_header(start_frame, 'P', "CNTRL ", "START", -1);
  put(start_frame, kHeaderSize);

  end_session(session);
  return result;
}

int free_buffers_in(const char* reply) {
  int64_t count = 0;
  if (!scan_prefixed(reply, std::strlen(reply), "FPB", &count)) return -1;
  return count < 0 ? -1 : static_cast<int>(std::min<int64_t>(count, INT32_MAX));
}

int free_buffer_count(int port) {
  // The printer sees GetFreeBuffer's frame and the trace channel its text.
  trace(kFreeBufferTrace);
  Reply reply;
  if (ask(port, kInfoFreePBuffer, "INFO  ", "FREE_PBUFFER", reply) < 0) return -1;
  return free_buffers_in(reply.text);
}

int print_image_data(int port) {
  if (port < 0 || port >= registered_ports()) return 0;
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  if (g_ports[port].layout_port >= 0) return 0;
  return print_job(port);
}

int end_page_layout(int port) {
  if (port < 0 || port >= registered_ports()) return 0;
  std::lock_guard<std::recursive_mutex> page_state(port_mutex(port));
  if (g_ports[port].layout_port != port) return 0;
  if (print_job(port) == 0) return 0;
  g_ports[port].layout_port = -1;
  return 1;
}

} // namespace vesk
