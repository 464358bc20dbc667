// The print command: every picture turned and scaled to the panel it fills,
// panels filling pages in order, the last page printed even when partial.
#include "tool.h"

#include "veskstat.h"

namespace veskctl {
namespace {

// Far beyond any run of prints, and the panel count stays an int.
constexpr int64_t kMostPanels = 1000000;

// Progress per panel and page: a bar redrawn in place on a terminal, plain
// lines for a file or pipe.
struct Progress {
  std::FILE* out;
  bool bar;
  int panels, pages;
  bool drawn = false;
};

void draw_bar(Progress& p, int panel, int page) {
  constexpr int kWidth = 30;
  int filled = p.panels ? panel * kWidth / p.panels : kWidth;
  std::fprintf(p.out, "\r[%s%s] %d/%d panels  page %d/%d", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), panel, p.panels, page, p.pages);
  std::fflush(p.out);
  p.drawn = true;
}

// Before panel `panel` (1-based) goes to the printer.
void panel_starts(Progress& p, int panel, int page, int panel_in_page, int page_panels,
                  const std::string& name) {
  if (p.bar)
    draw_bar(p, panel - 1, page);
  else
    std::fprintf(p.out, "page %d/%d panel %d/%d: %s\n", page, p.pages, panel_in_page, page_panels,
                 name.c_str());
}

void panel_done(Progress& p, int panel, int page) {
  if (p.bar) draw_bar(p, panel, page);
}

void page_done(Progress& p, int page, bool partial) {
  if (!p.bar)
    std::fprintf(p.out, "page %d/%d sent%s\n", page, p.pages, partial ? " (partial)" : "");
}

// Ends the bar's line, whatever comes next.
void finish(Progress& p) {
  if (p.bar && p.drawn) std::fputc('\n', p.out);
  p.drawn = false;
}

// The rows of the last panel made, kept for the copies of a lone picture.
struct Prepared {
  size_t picture = SIZE_MAX;
  int width = 0, height = 0;
  std::vector<uint8_t> rows;
};

bool prepare(const PrintOptions& options, size_t index, int width, int height, Prepared* prepared,
             std::string* error) {
  if (prepared->picture == index && prepared->width == width && prepared->height == height)
    return true;
  Picture picture;
  if (!load_picture(options.pictures[index], &picture, error)) return false;
  // Landscape pictures on landscape panels, portrait on portrait.
  bool picture_wide = picture.width > picture.height, picture_tall = picture.width < picture.height;
  if ((picture_wide && width < height) || (picture_tall && width > height))
    picture = turned(picture);
  Picture panel;
  if (!scaled(picture, width, height, options.fit, &panel)) {
    *error = "not enough memory to scale " + options.pictures[index];
    return false;
  }
  *prepared = Prepared{index, width, height, device_rows(panel)};
  return true;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int run_print(Session& session, const PrintOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  if (!check_port(session, port)) return kExitFailed;
  std::string error;
  for (const std::string& path : options.pictures)
    if (!picture_readable(path, &error)) return fail(session, error);
  if (options.media >= 0 && SetMediaSize(port, options.media) != 1)
    return fail(session, where + " cannot print media size " + std::to_string(options.media));
  int resolution = GetResolutionV(port);
  if (resolution < 0) return fail(session, where + ": resolution query failed");
  PanelGeometry geometry;
  if (!panel_geometry(port, resolution, &geometry))
    return fail(session, where + ": this printer takes no pictures");
  if (geometry.panels == 0)
    return fail(session, where + ": the media has no printable layout; choose one with --media");

  const int64_t panels = static_cast<int64_t>(options.pictures.size()) * options.copies;
  if (panels > kMostPanels)
    return fail(session, "more than " + std::to_string(kMostPanels) + " panels to print");
  const int total = static_cast<int>(panels);
  const int pages = (total + geometry.panels - 1) / geometry.panels;
  Progress progress{session.out, is_terminal(session.out), total, pages};
  const size_t pages_before = simulated_page_count(session);
  auto failed = [&](const std::string& message) {
    finish(progress);
    return fail(session, message);
  };

  Prepared prepared;
  int in_page = 0, page = 1;
  for (int n = 0; n < total; ++n) {
    const size_t index = static_cast<size_t>(n) % options.pictures.size();
    const int width = geometry.width, height = geometry.lines[in_page];
    const int page_panels =
        page == pages && total % geometry.panels ? total % geometry.panels : geometry.panels;
    if (options.layout && in_page == 0 && StartPageLayout(port) != 1)
      return failed(where + ": the page layout did not open");
    panel_starts(progress, n + 1, page, in_page + 1, page_panels,
                 base_name(options.pictures[index]));
    if (!prepare(options, index, width, height, &prepared, &error)) return failed(error);
    if (SendImageData(port, prepared.rows.data(), 0, 0, width, height) != 1)
      return failed(where + ": " + options.pictures[index] + " was not taken");
    panel_done(progress, n + 1, page);
    if (++in_page < geometry.panels) continue;
    // The library prints a page when its last panel is in; a layout waits
    // for its end.
    if (options.layout && EndPageLayout(port) != 1)
      return failed(where + ": page " + std::to_string(page) + " failed to print");
    page_done(progress, page++, false);
    in_page = 0;
  }
  if (in_page > 0) {
    int printed = options.layout ? EndPageLayout(port) : PrintImageData(port);
    if (printed != 1) return failed(where + ": page " + std::to_string(page) + " failed to print");
    page_done(progress, page, true);
  }
  finish(progress);
  for (const std::string& path : written_pages(session, pages_before))
    std::fprintf(session.out, "wrote %s\n", path.c_str());
  return kExitOk;
}

} // namespace veskctl
