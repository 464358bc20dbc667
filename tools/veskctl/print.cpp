// The print command: every picture decoded and made ready for its panels
// before the first page goes out, then panels filling pages in order, the
// last page printed even when partial, and every page file written listed,
// whether the run ends well, fails or is stopped by Ctrl-C (between panels).
#include "command_line.h"
#include "json.h"
#include "readings.h"

#include "photo.h"
#include "veskstat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace veskctl {
namespace {

// The most copies --copies takes.
constexpr int kMostCopies = 10000;

struct PrintOptions {
  int port = 0;
  std::vector<std::string> pictures;
  int media = -1; // a media size number or the printer's media number; -1: the port's media
  bool fit = false;
  int copies = 1;
  bool layout = false;
  bool raw_planes = false;
  bool json = false;
};

// What a shell shows for a run stopped by Ctrl-C (128 + SIGINT), as for git
// or curl: a script tells it from a printer's failure.
constexpr int kExitInterrupted = 130;

// Far beyond any run of prints, and the panel count stays an int.
constexpr int64_t kMostPanels = 1000000;

size_t kept_panel_bytes = kKeptPanelBytes;

std::function<double()> progress_clock;
int progress_terminal = -1;

double seconds_now() {
  if (progress_clock) return progress_clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Set by Ctrl-C; the run looks at it between panels.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void on_interrupt(int) {
  interrupted = 1;
}

// Ctrl-C stops the run between panels while it lives.
struct InterruptStops {
  using Handler = void (*)(int);
  Handler before;
  InterruptStops() : before(std::signal(SIGINT, on_interrupt)) { interrupted = 0; }
  ~InterruptStops() { std::signal(SIGINT, before == SIG_ERR ? SIG_DFL : before); }
  InterruptStops(const InterruptStops&) = delete;
  InterruptStops& operator=(const InterruptStops&) = delete;
};

// Progress on err, silenced by -q: for a run of more than one page on a
// terminal, a bar redrawn in place with the pages done, the time taken and
// the time left; otherwise plain lines per panel and page.
struct Progress {
  std::FILE* out;
  bool quiet, bar;
  int panels, pages;
  double start = 0;
  int pages_done = 0;
  bool drawn = false;
};

std::string minutes(double seconds) {
  const long s = static_cast<long>(std::max(seconds, 0.0) + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

void draw_bar(Progress& p, int panel, int page) {
  constexpr int kWidth = 30;
  int filled = p.panels ? panel * kWidth / p.panels : kWidth;
  const double elapsed = seconds_now() - p.start;
  // From the pages done: the first page tells nothing yet.
  const std::string left =
      p.pages_done ? minutes(elapsed / p.pages_done * (p.pages - p.pages_done)) : "-:--";
  std::fprintf(p.out, "\r[%s%s] page %d/%d  %s elapsed  %s left ", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), page, p.pages, minutes(elapsed).c_str(),
               left.c_str());
  std::fflush(p.out);
  p.drawn = true;
}

// Before picture `index` (0-based) of `count` is read; on a terminal only.
void reading(Progress& p, size_t index, size_t count) {
  if (!p.bar) return;
  std::fprintf(p.out, "\rreading picture %zu/%zu", index + 1, count);
  std::fflush(p.out);
  p.drawn = true;
}

// Ends the bar's line, whatever comes next.
void finish(Progress& p) {
  if (p.bar && p.drawn) std::fputc('\n', p.out);
  p.drawn = false;
}

void printing_starts(Progress& p) {
  finish(p);
  p.start = seconds_now();
}

// Before panel `panel` (1-based) goes to the printer.
void panel_starts(Progress& p, int panel, int page, int panel_in_page, int page_panels,
                  const std::string& name) {
  if (p.bar)
    draw_bar(p, panel - 1, page);
  else if (!p.quiet)
    std::fprintf(p.out, "page %d/%d panel %d/%d: %s\n", page, p.pages, panel_in_page, page_panels,
                 name.c_str());
}

void panel_done(Progress& p, int panel, int page) {
  if (p.bar) draw_bar(p, panel, page);
}

void page_done(Progress& p, int panel, int page, bool partial) {
  p.pages_done = page;
  if (p.bar)
    draw_bar(p, panel, page);
  else if (!p.quiet)
    std::fprintf(p.out, "page %d/%d sent%s\n", page, p.pages, partial ? " (partial)" : "");
}

// A panel made ready: the rows of one picture at one panel size, in memory
// or, when `rows` is empty, `bytes` of the spill file from `at` on.
struct Ready {
  size_t picture = SIZE_MAX;
  int width = 0, height = 0;
  std::vector<uint8_t> rows;
  uint64_t at = 0, bytes = 0;
};

// The panels beyond the kept bytes wait in a file of their own, nameless
// from the moment it exists, so no one else can change what was checked.
struct Spill {
  std::FILE* file = nullptr;
  uint64_t size = 0;
  Spill() = default;
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;
  ~Spill() {
    if (file) std::fclose(file);
  }
};

std::FILE* nameless_file() {
#ifdef _WIN32
  return std::tmpfile(); // removed when closed
#else
  // The temporary directory the user chose (TMPDIR), which tmpfile() passes by.
  std::error_code failed;
  std::string name =
      (std::filesystem::temp_directory_path(failed) / "veskctl-panels-XXXXXX").string();
  if (failed) name = "/tmp/veskctl-panels-XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  unlink(name.c_str());
  std::FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
#endif
}

bool seek(std::FILE* file, uint64_t at) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(at), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
#endif
}

constexpr const char* kCannotKeep = "cannot keep the run's panels in a temporary file";
constexpr const char* kCannotReadBack =
    "cannot read the run's panels back from their temporary file";

// errno is cleared before each call: a short read at the file's end sets none.
std::string spill_error(const char* what) {
  return std::string(what) + ": " + (errno ? std::strerror(errno) : "it is shorter than written");
}

// Moves the panel's rows to the end of the spill file.
bool spill(Spill& to, Ready* ready, std::string* error) {
  errno = 0;
  if (!to.file && !(to.file = nameless_file())) {
    *error = spill_error(kCannotKeep);
    return false;
  }
  ready->at = to.size;
  ready->bytes = ready->rows.size();
  if (std::fwrite(ready->rows.data(), 1, ready->rows.size(), to.file) != ready->rows.size()) {
    *error = spill_error(kCannotKeep);
    return false;
  }
  to.size += ready->bytes;
  std::vector<uint8_t>().swap(ready->rows);
  return true;
}

bool unspill(const Spill& from, const Ready& ready, std::vector<uint8_t>* rows,
             std::string* error) {
  rows->resize(ready.bytes);
  errno = 0;
  if (!seek(from.file, ready.at) ||
      std::fread(rows->data(), 1, rows->size(), from.file) != rows->size()) {
    *error = spill_error(kCannotReadBack);
    return false;
  }
  return true;
}

// The panel of picture `index` at `height` lines; `ready` is in picture order.
const Ready* ready_panel(const std::vector<Ready>& ready, size_t index, int height) {
  auto r = std::lower_bound(ready.begin(), ready.end(), index,
                            [](const Ready& panel, size_t i) { return panel.picture < i; });
  for (; r != ready.end() && r->picture == index; ++r)
    if (r->height == height) return &*r;
  return nullptr;
}

// SendImageData's rows: bottom line first, blue green red, lines padded to 4 bytes.
bool make_ready(const photo::Picture& picture, const PrintOptions& options, size_t index, int width,
                int height, Ready* ready, std::string* error) {
  *ready = Ready{index, width, height, {}};
  const photo::Layout layout{true, true, (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}};
  photo::Rendered panel =
      photo::render(picture, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                    options.fit ? photo::Scaling::fit : photo::Scaling::fill, layout);
  if (!panel.error.empty()) {
    *error = "cannot read picture " + panel.error;
    return false;
  }
  ready->rows = std::move(panel.bytes);
  return true;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The media size --media names: a size the port's printer takes, or the
// media number the printer reports, which stands for the media discovery
// found in it.
bool chosen_media(int port, int given, int resolution, int* size, std::string* error) {
  const std::vector<MediaSize> sizes = media_sizes(port, resolution);
  const MediaSize *as_size = nullptr, *loaded = nullptr;
  for (const MediaSize& m : sizes) {
    if (m.size == given) as_size = &m;
    if (m.loaded) loaded = &m;
  }
  char text[4097] = {};
  long reported = -1;
  if (GetMedia(port, text) >= 0 && text[0] >= '0' && text[0] <= '9')
    reported = std::strtol(text, nullptr, 10);
  const std::string where = "port " + std::to_string(port);
  const bool as_number = loaded && reported == given;
  if (as_size && as_number && as_size->size != loaded->size) {
    *error = "--media " + std::to_string(given) + " is both media size " + std::to_string(given) +
             " and " + where + "'s media number, which stands for media size " +
             std::to_string(loaded->size) + ": give the size you mean";
    return false;
  }
  if (as_size || as_number) {
    *size = as_size ? given : loaded->size;
    return true;
  }
  *error = where + " takes no media size " + std::to_string(given) +
           (reported >= 0 ? " and its media number is " + std::to_string(reported) : "") +
           "; veskctl media --port " + std::to_string(port) + " lists the sizes it takes";
  return false;
}

} // namespace

void set_kept_panel_bytes(size_t bytes) {
  kept_panel_bytes = bytes;
}

void set_print_progress(std::function<double()> clock, int terminal) {
  progress_clock = std::move(clock);
  progress_terminal = terminal;
}

namespace {

int run_print(Session& session, const PrintOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  if (!check_port(session, port)) return kExitFailed;
  int resolution = GetResolutionV(port);
  if (resolution < 0) return fail(session, where + ": resolution query failed");
  std::string error;
  if (options.media >= 0) {
    int size = 0;
    if (!chosen_media(port, options.media, resolution, &size, &error)) return fail(session, error);
    if (SetMediaSize(port, size) != 1)
      return fail(session, where + " cannot print media size " + std::to_string(size));
  }
  PanelGeometry geometry;
  if (!panel_geometry(port, resolution, &geometry))
    return fail(session, where + ": this printer takes no pictures");
  if (geometry.panels == 0 ||
      std::any_of(geometry.lines, geometry.lines + geometry.panels, [](int l) { return l <= 0; }))
    return fail(session, where + ": the media has no printable layout; choose one with --media");

  const size_t count = options.pictures.size();
  const int64_t panels = static_cast<int64_t>(count) * options.copies;
  if (panels > kMostPanels)
    return fail(session, "more than " + std::to_string(kMostPanels) + " panels to print");
  const int total = static_cast<int>(panels);
  const int pages = (total + geometry.panels - 1) / geometry.panels;
  const bool terminal = progress_terminal < 0 ? is_terminal(session.err) : progress_terminal != 0;
  Progress progress{session.err, session.quiet, !session.quiet && terminal && pages > 1, total,
                    pages};
  auto failed = [&](const std::string& message) {
    finish(progress);
    return fail(session, message);
  };

  // Every picture is decoded before the first page goes out, so a damaged
  // one stops the run before anything prints, and every panel is made from
  // it then: a file changed or removed later changes nothing. Panel n is
  // picture n % count in place n % panels of its page; the place decides
  // its lines. In picture order, each picture's panels in a row.
  std::vector<Ready> ready;
  Spill spilled;
  size_t kept = 0;
  for (size_t index = 0; index < count; ++index) {
    reading(progress, index, count);
    photo::Opened opened = photo::open(options.pictures[index]);
    if (!opened.error.empty()) return failed("cannot read picture " + opened.error);
    const photo::Picture& picture = opened.picture;
    std::vector<int> heights;
    for (int64_t n = static_cast<int64_t>(index);
         n < std::min<int64_t>(total, static_cast<int64_t>(count) * geometry.panels); n += count) {
      const int height = geometry.lines[n % geometry.panels];
      if (std::find(heights.begin(), heights.end(), height) == heights.end())
        heights.push_back(height);
    }
    for (int height : heights) {
      Ready r;
      if (!make_ready(picture, options, index, geometry.width, height, &r, &error))
        return failed(error);
      if (r.rows.size() <= kept_panel_bytes - kept)
        kept += r.rows.size();
      else if (!spill(spilled, &r, &error))
        return failed(error);
      ready.push_back(std::move(r));
    }
  } // each picture's file is freed as soon as its panels are ready
  errno = 0;
  if (spilled.file && std::fflush(spilled.file) != 0) return failed(spill_error(kCannotKeep));
  printing_starts(progress);

  PageFiles files;
  PageWriting writing(session, port, options.raw_planes, &files);
  InterruptStops interrupts;
  int sent = 0; // pages the printer took
  // The page files written so far, listed, then the run's outcome.
  auto done = [&](const std::string& message, int status = kExitFailed) {
    finish(progress);
    if (options.json) {
      Json list = Json::array();
      for (const std::string& path : files.written) list.push_back(path);
      Json result = {{"port", port}, {"pages", sent}, {"files", list}};
      result["interrupted"] = status == kExitInterrupted;
      put_json(session.out, result);
    } else {
      for (const std::string& path : files.written)
        std::fprintf(session.out, "wrote %s\n", path.c_str());
    }
    if (status == kExitInterrupted) {
      std::fprintf(session.err, "veskctl: %s\n", message.c_str());
      return status;
    }
    if (!message.empty()) return fail(session, message);
    if (!files.error.empty()) return fail(session, files.error);
    return kExitOk;
  };
  auto stopped = [&] {
    return "interrupted after " + std::to_string(sent) + " of " + std::to_string(pages) + " pages";
  };

  std::vector<uint8_t> unspilled; // the rows of a spilled panel, read back
  const Ready* in_unspilled = nullptr;
  int in_page = 0, page = 1;
  for (int n = 0; n < total; ++n) {
    const size_t index = static_cast<size_t>(n) % count;
    const int width = geometry.width, height = geometry.lines[in_page];
    const int page_panels =
        page == pages && total % geometry.panels ? total % geometry.panels : geometry.panels;
    if (interrupted) return done(stopped(), kExitInterrupted);
    if (options.layout && in_page == 0 && StartPageLayout(port) != 1)
      return done(where + ": the page layout did not open");
    panel_starts(progress, n + 1, page, in_page + 1, page_panels,
                 base_name(options.pictures[index]));
    const Ready* panel = ready_panel(ready, index, height);
    if (!panel) return done("no panel of " + options.pictures[index] + " was made ready");
    const uint8_t* rows = panel->rows.data();
    if (panel->rows.empty()) {
      if (in_unspilled != panel && !unspill(spilled, *panel, &unspilled, &error))
        return done(error);
      in_unspilled = panel;
      rows = unspilled.data();
    }
    if (SendImageData(port, rows, 0, 0, width, height) != 1)
      return done(where + ": " + options.pictures[index] + " was not taken");
    panel_done(progress, n + 1, page);
    if (++in_page < geometry.panels) continue;
    // The library prints a page when its last panel is in; a layout waits
    // for its end.
    if (options.layout && EndPageLayout(port) != 1)
      return done(where + ": page " + std::to_string(page) + " failed to print");
    // Without a layout the library prints the page by itself and does not
    // say how that went; the printer's status does.
    if (!options.layout)
      if (const std::string trouble = status_trouble(port); !trouble.empty())
        return done(where + ": page " + std::to_string(page) +
                    " may not have printed: the printer reports " + trouble);
    page_done(progress, n + 1, page++, false);
    ++sent;
    in_page = 0;
  }
  if (in_page > 0) {
    int printed = options.layout ? EndPageLayout(port) : PrintImageData(port);
    if (printed != 1) return done(where + ": page " + std::to_string(page) + " failed to print");
    page_done(progress, total, page, true);
    ++sent;
  }
  return done("", kExitOk);
}

} // namespace

void add_print(CLI::App& app, Action* action) {
  auto options = std::make_shared<PrintOptions>();
  PrintOptions& o = *options;
  CLI::App* print = app.add_subcommand(
      "print", "Print pictures (" + photo::formats_read() +
                   "), as viewers show them and in sRGB. Each is turned a quarter when that "
                   "matches the panel's orientation better, scaled to its panel and put in the "
                   "next panel; a page prints when its last panel is in, and a partial last "
                   "page at the end.");
  print->add_option("IMAGE", o.pictures, "Picture files, in panel order")->required();
  port_option(print, &o.port);
  print
      ->add_option("--media", o.media,
                   "Choose the media first: a media size number as `veskctl media` lists it, or "
                   "the media number the printer reports (`veskctl info`), which stands for the "
                   "media loaded (default: the port's media)")
      ->type_name("SIZE")
      ->check(whole_number(false, "a media size number (veskctl media lists them)"));
  CLI::Option* fit =
      print->add_flag("--fit", o.fit, "Scale the picture to lie inside the panel, on white");
  // The default, named for scripts that say so; no value of its own.
  CLI::Option* fill = print->add_flag("--fill")->description(
      "Scale the picture to cover the panel, cropping evenly (the default)");
  fit->excludes(fill);
  print->add_option("--copies", o.copies, "Print all the pictures K times (default 1)")
      ->type_name("K")
      ->check(whole_number(false, "a number of copies"))
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            long copies = std::strtol(text.c_str(), nullptr, 10);
            return copies >= 1 && copies <= kMostCopies
                       ? std::string()
                       : text + " is not a number of copies from 1 to " +
                             std::to_string(kMostCopies);
          },
          ""));
  print->add_flag("--layout", o.layout,
                  "Compose each page in a page layout, printed when the layout ends");
  print->add_flag("--raw-planes", o.raw_planes,
                  "With --simulate and --out: write each page's planes as they came, every "
                  "column of the printer's lines, instead of the page as the media comes out");
  json_option(print, &o.json);
  runs(print, action, options, run_print);
}

} // namespace veskctl
