// Pictures printed as panels: each JPEG or PNG document goes through the
// photo library to the panel (EXIF orientation, profiles, alpha on white, a
// quarter turn to the panel), in with SendImageData once per copy; the
// library prints a page when its last panel is in, and the job's end
// prints a partial one.
#include "app.h"

#include "photo.h"
#include "veskstat.h"

#include <algorithm>
#include <cstdio>

namespace vesk_app {
namespace {

// A document larger than any photograph is refused before it is read.
constexpr long long kMostDocumentBytes = 256LL << 20;
// As veskctl print --copies.
constexpr int kMostCopies = 10000;

bool read_document(pappl_job_t* job, std::vector<uint8_t>* bytes) {
  const char* name = papplJobGetFilename(job);
  std::FILE* file = name ? std::fopen(name, "rb") : nullptr;
  if (!file) return false;
  bool read = std::fseek(file, 0, SEEK_END) == 0;
  const long long size = read ? std::ftell(file) : -1;
  read = size >= 0 && size <= kMostDocumentBytes && std::fseek(file, 0, SEEK_SET) == 0;
  if (read) {
    bytes->resize(static_cast<size_t>(size));
    read = std::fread(bytes->data(), 1, bytes->size(), file) == bytes->size();
  }
  std::fclose(file);
  return read;
}

// Ends the job as failed with the reason and the message.
bool failed(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetMessage(job, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  return false;
}

// The job's media size number: the size the media names, the loaded one
// for its own page.
int job_size(const PortHold& hold, const std::vector<Media>& media, const Resolution& resolution,
             const pappl_media_col_t& asked) {
  const int loaded = loaded_size(hold.found);
  const Media* ready = media_of_size(media, hold.found.kind, resolution, loaded);
  for (const Media& m : media)
    if (m.pwg == asked.size_name) return ready && ready->pwg == m.pwg ? loaded : m.size;
  return loaded;
}

// A panel's rows at one height, rendered once for every copy.
struct Panel {
  int height = 0;
  std::vector<uint8_t> rows;
};

// A job's port, held for its run, and the page its panels fill.
struct Run {
  std::string serial;
  int kind = 0;
  PortHold hold;
  vesk::LayoutRow row{};
  int width = 0, panels = 0;
  int in_page = 0;    // panels of the page in so far
  int pages_sent = 0; // pages the library printed in this job
  photo::Scaling scaling = photo::Scaling::fill;
  int copies = 1;
  std::vector<uint8_t> page; // a raster page as a BMP file, top line first
  int page_width = 0, page_height = 0;
  size_t page_line = 0; // bytes of one of its lines
};

// A page the printer did not take: the printer's state says why, and
// printer-state-reasons show it.
bool refused(pappl_job_t* job, Run* run, const std::string& message) {
  State state = read_state(run->hold.found);
  if (state.unknown) {
    // A printer that stopped answering is only lost to discovery: its port
    // is let go for one.
    run->hold = PortHold{};
    discover();
    PortHold again;
    if (!hold_port(run->serial, &again)) {
      state = State{};
      state.reasons = PAPPL_PREASON_OFFLINE;
    }
  }
  show_state(papplJobGetPrinter(job), state);
  if (state.reasons & PAPPL_PREASON_OFFLINE)
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, message + " The printer is lost.");
  if (state.reasons & PAPPL_PREASON_MEDIA_EMPTY)
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, message + " The printer has no media.");
  if (!state.problem.empty())
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                  message + " The printer reports " + state.problem + ".");
  return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, message);
}

// Holds the port and chooses the media the job asks for; false with the
// job's reason set.
bool start_run(pappl_job_t* job, pappl_device_t* device, const pappl_pr_options_t& options,
               Run* run) {
  const std::string* serial = static_cast<const std::string*>(papplDeviceGetData(device));
  pappl_printer_t* printer = papplJobGetPrinter(job);
  if (serial) run->serial = *serial;
  if (!serial || !hold_port(*serial, &run->hold)) {
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer is not attached.");
  }
  const Found& found = run->hold.found;
  const State state = read_state(found);
  show_state(printer, state);
  if (state.reasons & PAPPL_PREASON_OFFLINE)
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer is not answering.");
  if (state.reasons & PAPPL_PREASON_MEDIA_EMPTY)
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer has no media.");
  run->kind = found.kind;
  const Resolution resolution = port_resolution(found);
  const int size =
      job_size(run->hold, kind_media(found.kind, resolution), resolution, options.media);
  run->copies = std::clamp(options.copies, 1, kMostCopies);
  run->scaling =
      options.print_scaling == PAPPL_SCALING_FIT ? photo::Scaling::fit : photo::Scaling::fill;
  const int32_t code = vesk::lookup_media_code(found.kind, size);
  if (code <= 0 || SetMediaSize(found.port, size) != 1)
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                  "The printer cannot print media size " + std::to_string(size) + ".");
  // The page as the library composes it: a panel never reaches past the
  // printer's line.
  run->row = vesk::table_row(vesk::layout_group(found.kind), resolution.along, code);
  run->panels = std::clamp<int>(run->row.panels, 0, 3);
  run->width = std::min<int>(run->row.print_width, vesk::line_width(found.kind));
  if (run->panels == 0 || run->width <= 0)
    return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The media has no printable layout.");
  return true;
}

// The picture in the next panels, `count` times; false with the job's
// reason set. A picture's panels are its impressions; PAPPL counts a raster
// job's pages itself.
bool send_panels(pappl_job_t* job, Run* run, const photo::Picture& picture, int count,
                 bool impressions) {
  std::vector<Panel> rendered;
  for (int n = 0; n < count; ++n) {
    if (papplJobIsCanceled(job)) return true;
    const int height = run->row.panel_lines[run->in_page];
    auto panel = std::find_if(rendered.begin(), rendered.end(),
                              [&](const Panel& p) { return p.height == height; });
    if (panel == rendered.end()) {
      // SendImageData's rows: bottom line first, blue green red, lines
      // padded to 4 bytes.
      const photo::Layout layout{true, true,
                                 (static_cast<size_t>(run->width) * 3 + 3) & ~size_t{3}};
      photo::Rendered r = photo::render(picture, static_cast<uint32_t>(run->width),
                                        static_cast<uint32_t>(height), run->scaling, layout);
      if (!r.error.empty())
        return failed(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "Cannot read picture " + r.error);
      rendered.push_back({height, std::move(r.bytes)});
      panel = rendered.end() - 1;
    }
    // A printer that ran out of media on an earlier page takes no more.
    if (run->in_page == 0 && run->pages_sent > 0 &&
        (read_state(run->hold.found).reasons & PAPPL_PREASON_MEDIA_EMPTY))
      return refused(job, run, "The printer did not take the next page.");
    if (SendImageData(run->hold.found.port, panel->rows.data(), 0, 0, run->width, height) != 1)
      return refused(job, run, "The printer did not take the picture.");
    if (impressions) papplJobSetImpressionsCompleted(job, 1);
    if (++run->in_page < run->panels) continue;
    // The library printed the page by itself and does not say how that
    // went; the printer's status does.
    run->in_page = 0;
    ++run->pages_sent;
    const State after = read_state(run->hold.found);
    if (after.unknown || !after.problem.empty())
      return refused(job, run, "The page may not have printed.");
  }
  return true;
}

// The job's end prints a partial page.
bool end_run(pappl_job_t* job, Run* run) {
  if (run->in_page > 0 && PrintImageData(run->hold.found.port) != 1)
    return refused(job, run, "The last page failed to print.");
  run->in_page = 0;
  return true;
}

bool print_picture(pappl_job_t* job, pappl_device_t* device, void*) {
  std::vector<uint8_t> bytes;
  if (!read_document(job, &bytes))
    return failed(job, PAPPL_JREASON_DOCUMENT_PERMISSION_ERROR, "The document cannot be read.");
  const char* name = papplJobGetName(job);
  photo::Opened opened = photo::open_memory(name ? name : "document", std::move(bytes));
  if (!opened.error.empty())
    return failed(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "Cannot read picture " + opened.error);
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 1, true);
  if (!options) return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "Out of memory.");
  Run run;
  bool printed = start_run(job, device, *options, &run);
  papplJobDeletePrintOptions(options);
  if (!printed) return false;
  papplJobSetImpressions(job, run.copies);
  return send_panels(job, &run, opened.picture, run.copies, true) && end_run(job, &run);
}

// --- raster pages (image/pwg-raster, image/urf and what PAPPL converts) ---
// Each page is kept as a BMP file in memory, so the photo path scales and
// turns it as a picture: a page of any size fills its panel, never more.

// Pages beyond this are refused before their rows are kept.
constexpr uint64_t kMostPagePixels = uint64_t{1} << 27;
constexpr size_t kBmpHeader = 54;

void put_le(std::vector<uint8_t>* bytes, size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  Run* run = new Run;
  if (!start_run(job, device, *options, run)) {
    delete run;
    return false;
  }
  // Raster pages hold the port only while they go in: a job whose end
  // never comes keeps no discovery waiting.
  run->hold = PortHold{};
  papplJobSetData(job, run);
  return true;
}

// The job's printer again, at the port it has now.
bool hold_again(pappl_job_t* job, Run* run) {
  if (hold_port(run->serial, &run->hold) && run->hold.found.kind == run->kind) return true;
  papplPrinterSetReasons(papplJobGetPrinter(job), PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
  return failed(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer is not attached.");
}

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned) {
  Run* run = static_cast<Run*>(papplJobGetData(job));
  const auto& h = options->header;
  if (!run || h.cupsBitsPerPixel != 24 || h.cupsWidth == 0 || h.cupsHeight == 0 ||
      uint64_t{h.cupsWidth} * h.cupsHeight > kMostPagePixels || h.cupsWidth > 0x7fffffffu ||
      h.cupsHeight > 0x7fffffffu || h.cupsBytesPerLine < uint64_t{h.cupsWidth} * 3)
    return failed(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The raster page cannot be printed.");
  run->page_width = static_cast<int>(h.cupsWidth);
  run->page_height = static_cast<int>(h.cupsHeight);
  run->page_line = (static_cast<size_t>(h.cupsWidth) * 3 + 3) & ~size_t{3};
  const size_t pixels = run->page_line * h.cupsHeight;
  run->page.assign(kBmpHeader + pixels, 0);
  std::vector<uint8_t>* b = &run->page;
  (*b)[0] = 'B';
  (*b)[1] = 'M';
  put_le(b, 2, static_cast<uint32_t>(std::min<size_t>(b->size(), 0xffffffffu)), 4);
  put_le(b, 10, kBmpHeader, 4);
  put_le(b, 14, 40, 4);
  put_le(b, 18, h.cupsWidth, 4);
  put_le(b, 22, static_cast<uint32_t>(-static_cast<int32_t>(h.cupsHeight)), 4); // top line first
  put_le(b, 26, 1, 2);
  put_le(b, 28, 24, 2);
  put_le(b, 34, static_cast<uint32_t>(std::min<size_t>(pixels, 0xffffffffu)), 4);
  return true;
}

bool raster_write_line(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y,
                       const unsigned char* line) {
  Run* run = static_cast<Run*>(papplJobGetData(job));
  if (!run || y >= static_cast<unsigned>(run->page_height)) return true;
  uint8_t* to = run->page.data() + kBmpHeader + run->page_line * y;
  for (int x = 0; x < run->page_width; ++x, to += 3, line += 3) {
    to[0] = line[2];
    to[1] = line[1];
    to[2] = line[0];
  }
  return true;
}

bool raster_end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned page) {
  Run* run = static_cast<Run*>(papplJobGetData(job));
  if (!run) return false;
  photo::Opened opened = photo::open_memory("page " + std::to_string(page), std::move(run->page));
  run->page.clear();
  if (!opened.error.empty())
    return failed(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "Cannot print " + opened.error);
  const bool sent = hold_again(job, run) && send_panels(job, run, opened.picture, 1, false);
  run->hold = PortHold{};
  return sent;
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  Run* run = static_cast<Run*>(papplJobGetData(job));
  if (!run) return false;
  const bool ended = hold_again(job, run) && end_run(job, run);
  papplJobSetData(job, nullptr);
  delete run;
  return ended;
}

// Documents in the drivers' own format are never sent by clients that
// read the printer's formats; refused plainly.
bool print_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  return failed(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, "Send a JPEG or PNG picture.");
}

} // namespace

void set_print_callbacks(pappl_pr_driver_data_t* data) {
  data->printfile_cb = print_file;
  data->rstartjob_cb = raster_start_job;
  data->rstartpage_cb = raster_start_page;
  data->rwriteline_cb = raster_write_line;
  data->rendpage_cb = raster_end_page;
  data->rendjob_cb = raster_end_job;
}

void add_filters(pappl_system_t* system) {
  for (const char* format : {"image/jpeg", "image/png"})
    papplSystemAddMIMEFilter(system, format, kPanelFormat, print_picture, nullptr);
}

} // namespace vesk_app
