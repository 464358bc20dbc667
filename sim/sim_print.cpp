// The printer's side of a print job: assembling pages from plane frames,
// checking them, and turning them back into pictures.
#include "sim.h"

#include "print/media.h"
#include "transport/models.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vesk::sim {

namespace {

constexpr size_t kPlaneHeaderSize = 1088;
constexpr const char* kPlaneKeys[3] = {"PIMAGE YPLANE", "PIMAGE MPLANE", "PIMAGE CPLANE"};
constexpr const char* kPlaneNames[3] = {"Y", "M", "C"};

// What a printer remembers between frames.
struct Job {
  std::vector<std::string> multicut; // waiting for the next page
  int open = -1;                     // index in pages of the page being received
  int next_plane = 0;                // 0 Y, 1 M, 2 C, 3 all there
  const void* device = nullptr;      // the handle the page came in on
  int written = 0;                   // pages written to the page directory
};

struct State {
  std::vector<PrintedPage> pages;
  std::map<int, Job> jobs; // by printer
  std::string directory;
  std::function<void(PrintedPage&)> sink;
};

State state;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

int plane_index(const std::string& key) {
  for (int i = 0; i < 3; ++i)
    if (key == kPlaneKeys[i]) return i;
  return -1;
}

std::vector<uint8_t>& plane_of(PrintedPage& page, int i) {
  return i == 0 ? page.y : i == 1 ? page.m : page.c;
}

PrintedPage& open_page(Job& job, int printer, int model, const void* device) {
  PrintedPage page;
  page.printer = printer;
  page.model = model;
  page.multicut = std::move(job.multicut);
  job.multicut.clear();
  state.pages.push_back(std::move(page));
  job.open = static_cast<int>(state.pages.size()) - 1;
  job.next_plane = 0;
  job.device = device;
  return state.pages.back();
}

// Checks one plane frame's header against its frame and the page, then
// keeps the plane bytes. Every mismatch is one problem, prefixed with the
// plane it was found in.
void take_plane(PrintedPage& page, int index, const Frame& frame) {
  const std::string plane = std::string(kPlaneNames[index]) + " plane: ";
  auto problem = [&](const std::string& text) { page.problems.push_back(plane + text); };
  const std::vector<uint8_t>& p = frame.payload;

  bool digits = frame.length.size() == 8;
  for (char ch : frame.length) digits = digits && ch >= '0' && ch <= '9';
  if (!digits) problem("length field \"" + frame.length + "\" is not eight digits");
  if (p.size() < kPlaneHeaderSize) {
    problem("frame of " + std::to_string(p.size()) + " bytes has no room for the " +
            std::to_string(kPlaneHeaderSize) + "-byte header");
    return;
  }
  const size_t bytes = p.size() - kPlaneHeaderSize;

  if (p[0] != 'B' || p[1] != 'M') problem("header does not start with \"BM\"");
  struct Field {
    size_t at;
    const char* what;
    uint64_t expected;
  };
  const Field fields[] = {
      {2, "total size", p.size()},
      {6, "reserved field", 0},
      {10, "plane offset", kPlaneHeaderSize},
      {14, "reserved field", 0},
  };
  for (const Field& f : fields) {
    uint32_t got = le32(p, f.at);
    if (got != f.expected)
      problem(std::string(f.what) + " at byte " + std::to_string(f.at) + " is " +
              std::to_string(got) + ", not " + std::to_string(f.expected));
  }
  for (size_t at = 26; at < kPlaneHeaderSize; ++at)
    if (p[at] != 0) {
      problem("header byte " + std::to_string(at) + " is " + std::to_string(p[at]) + ", not 0");
      break; // one is enough to tell the header is damaged
    }

  const uint32_t width = le32(p, 18), height = le32(p, 22);
  if (static_cast<uint64_t>(width) * height != bytes)
    problem("width " + std::to_string(width) + " x height " + std::to_string(height) +
            " does not match the " + std::to_string(bytes) + " plane bytes");
  if (index == 0 || (page.width == 0 && page.height == 0)) {
    page.width = width;
    page.height = height;
  } else if (width != page.width || height != page.height) {
    problem(std::to_string(width) + " x " + std::to_string(height) + " differs from the page's " +
            std::to_string(page.width) + " x " + std::to_string(page.height));
  }

  std::vector<uint8_t>& kept = plane_of(page, index);
  if (!kept.empty()) problem("received twice");
  kept.assign(p.begin() + kPlaneHeaderSize, p.end());
}

void write_to_directory(PrintedPage& page, Job& job) {
  if (state.directory.empty()) return;
  std::string path = state.directory;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += "page-" + std::to_string(page.printer) + "-" + std::to_string(++job.written) + ".png";
  if (!write_png(page, path)) page.problems.push_back("could not write " + path);
}

void plane_frame(Job& job, const Frame& frame, int index, int model, const void* device) {
  if (index == 0) {
    // A Y plane always begins a page, whatever the last one lacked.
    if (job.open >= 0)
      state.pages[job.open].problems.push_back("a new page began before the start frame");
    take_plane(open_page(job, frame.printer, model, device), 0, frame);
    job.next_plane = 1;
    return;
  }
  if (job.open < 0) {
    open_page(job, frame.printer, model, device)
        .problems.push_back(std::string(kPlaneNames[index]) + " plane before the Y plane");
    job.next_plane = index; // reported once, not again as out of order
  }
  PrintedPage& page = state.pages[job.open];
  if (index != job.next_plane)
    page.problems.push_back(std::string(kPlaneNames[index]) + " plane out of order, expected the " +
                            (job.next_plane < 3
                                 ? std::string(kPlaneNames[job.next_plane]) + " plane"
                                 : std::string("start frame")));
  if (device != job.device)
    page.problems.push_back(std::string(kPlaneNames[index]) + " plane on another handle");
  take_plane(page, index, frame);
  job.next_plane = index + 1;
}

void start_frame(Job& job, const void* device) {
  // Without a page this is the plain start control, not part of a job.
  if (job.open < 0) return;
  PrintedPage& page = state.pages[job.open];
  if (page.y.empty() || page.m.empty() || page.c.empty())
    page.problems.push_back("start frame without the three planes");
  if (device != job.device) page.problems.push_back("start frame on another handle");
  page.started = true;
  job.open = -1;
  detail::page_printed(page);
  write_to_directory(page, job);
  if (state.sink) state.sink(page);
}

} // namespace

namespace detail {

void print_frame(const Frame& frame, int model, const void* device) {
  Job& job = state.jobs[frame.printer];
  if (frame.key == "PIMAGE MULTICUT") {
    std::string value(frame.payload.begin(), frame.payload.end());
    if (job.open >= 0)
      state.pages[job.open].problems.push_back("multicut \"" + value + "\" inside the page");
    job.multicut.push_back(value);
    return;
  }
  int index = plane_index(frame.key);
  if (index >= 0)
    plane_frame(job, frame, index, model, device);
  else if (frame.key == "PCNTRL START")
    start_frame(job, device);
}

void reset_printing() {
  state = State{};
}

} // namespace detail

const std::vector<PrintedPage>& pages() {
  return state.pages;
}

std::vector<uint8_t> page_pixels(const PrintedPage& page) {
  const size_t w = page.width, h = page.height, n = w * h;
  if (n == 0 || page.y.size() != n || page.m.size() != n || page.c.size() != n) return {};
  const uint8_t flip = model_kind(page.model).inverted_planes ? 255 : 0;
  std::vector<uint8_t> rgb(n * 3);
  for (size_t row = 0; row < h; ++row) {
    const size_t line = h - 1 - row;
    for (size_t x = 0; x < w; ++x) {
      const size_t from = line * w + x;
      uint8_t* to = &rgb[(row * w + x) * 3];
      to[0] = page.c[from] ^ flip;
      to[1] = page.m[from] ^ flip;
      to[2] = page.y[from] ^ flip;
    }
  }
  return rgb;
}

namespace {

// The pieces of a page of the row, clipped to the lines sent (a partial
// page); empty when the page is not one of the row's, whole or partial.
std::vector<PageCut::Piece> pieces_of(const LayoutRow& row, uint32_t width, uint32_t lines) {
  if (row.panels < 1 || row.panels > 3 || row.print_width <= 0 ||
      static_cast<uint32_t>(row.print_width) > width)
    return {};
  // Where each panel's lines begin, as the library composes them.
  int64_t first[3] = {}, end[3] = {};
  uint32_t partial[3] = {};
  for (int i = 0; i < row.panels; ++i) {
    first[i] = i == 0 ? 0 : end[i - 1] + row.gap;
    end[i] = first[i] + row.panel_lines[i] - (i == 0 ? 0 : row.trim);
    partial[i] = static_cast<uint32_t>(std::max<int64_t>(end[i], 0));
  }
  bool fits = lines == static_cast<uint32_t>(row.page_lines);
  for (int n = 1; n < row.panels; ++n) fits = fits || lines == partial[n - 1];
  if (!fits) return {};
  std::vector<PageCut::Piece> pieces;
  for (int i = 0; i < row.panels; ++i) {
    const int64_t from = std::max<int64_t>(first[i], 0);
    int64_t to = std::min<int64_t>(end[i], lines);
    if (i + 1 < row.panels) to = std::min(to, first[i + 1]); // overlapped by the next
    if (to > from)
      pieces.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
  }
  return pieces;
}

// The media code the printer reports loaded; 0 when it reports none.
int32_t loaded_code(const PrintedPage& page, int32_t kind) {
  if (page.printer < 0 || page.printer >= printer_count()) return 0;
  const Printer& p = printer(page.printer);
  auto media = p.replies.find("PINFO  MEDIA");
  if (media == p.replies.end()) return 0;
  // The wire holds an eight-digit length before "MD<n>".
  const std::string& wire = media->second.wire;
  const size_t at = wire.find("MD");
  if (at == std::string::npos || at + 2 >= wire.size() || wire.size() - at > 12) return 0;
  const long number = std::strtol(wire.c_str() + at + 2, nullptr, 10);
  return lookup_media_code(kind, loaded_media_size(number, kind_row(kind).default_media));
}

} // namespace

PageCut page_cut(const PrintedPage& page) {
  const PageCut whole{0, page.width, {{0, page.height}}};
  const KindRow& kind = model_kind(page.model);
  const LayoutGroup group = kind.layout_group;
  if (group == LayoutGroup::None || page.width != static_cast<uint32_t>(kind.line_width) ||
      page.height == 0)
    return whole;
  // Group A's two tables are 334 lines per inch and the other; the others'
  // the base resolution and its double.
  const int32_t resolutions[2] = {group == LayoutGroup::A ? 334 : 300, 600};
  // The media codes the page names first: those its multicut frames carry
  // (the kinds that send the code itself), then the loaded media's.
  std::vector<int32_t> codes;
  for (const std::string& value : page.multicut)
    if (value.size() == 8 && value.find_first_not_of("0123456789") == std::string::npos)
      codes.push_back(std::atoi(value.c_str()));
  codes.push_back(loaded_code(page, kind.kind));
  for (int32_t code = 0; code < 100; ++code) codes.push_back(code);
  for (int32_t media : codes) {
    if (media <= 0) continue;
    for (int32_t resolution : resolutions) {
      const LayoutRow row = table_row(group, resolution, media);
      std::vector<PageCut::Piece> pieces = pieces_of(row, page.width, page.height);
      if (pieces.empty()) continue;
      const uint32_t print_width = static_cast<uint32_t>(row.print_width);
      return {(page.width - print_width) / 2, print_width, std::move(pieces)};
    }
  }
  return whole;
}

void set_page_directory(const std::string& dir) {
  state.directory = dir;
}

std::function<void(PrintedPage&)> set_page_sink(std::function<void(PrintedPage&)> sink) {
  std::swap(state.sink, sink);
  return sink;
}

void set_free_buffers(int index, std::vector<int> counts) {
  Printer& p = printer(index);
  if (counts.empty()) {
    p.handlers.erase("PINFO  FREE_PBUFFER");
    return;
  }
  // Shared: the core calls a copy of the handler.
  auto left = std::make_shared<std::vector<int>>(std::move(counts));
  auto at = std::make_shared<size_t>(0);
  p.handlers["PINFO  FREE_PBUFFER"] = [left, at](const Frame&) {
    int count = (*left)[*at];
    if (*at + 1 < left->size()) ++*at;
    return reply("FPB" + std::to_string(count));
  };
}

} // namespace vesk::sim
