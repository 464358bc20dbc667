// A driver per printer kind that takes pictures, read from the library's
// kind rows and media and layout tables: its media as PWG sizes, the loaded
// media as ready, its resolution, colour in sRGB only.
#include "app.h"

#include "transport/models.h"
#include "veskstat.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>

namespace vesk_app {
namespace {

constexpr const char* kDriverPrefix = "vesk-kind-";
constexpr const char* kSource = "main-roll";
constexpr const char* kMediaType = "photographic";
constexpr int kCommonDpi = 300;

struct DriverNames {
  std::vector<std::string> names, descriptions;
  std::vector<pappl_pr_driver_t> drivers;
};

const DriverNames& driver_table() {
  static const DriverNames table = [] {
    DriverNames t;
    for (const vesk::KindRow& row : vesk::kKinds)
      if (row.layout_group != vesk::LayoutGroup::None) {
        t.names.push_back(kDriverPrefix + std::to_string(row.kind));
        t.descriptions.push_back("veskstat printer of kind " + std::to_string(row.kind));
      }
    for (size_t i = 0; i < t.names.size(); ++i)
      t.drivers.push_back({t.names[i].c_str(), t.descriptions[i].c_str(), nullptr, nullptr});
    return t;
  }();
  return table;
}

int kind_of_driver(const char* name) {
  const size_t prefix = std::strlen(kDriverPrefix);
  if (!name || std::strncmp(name, kDriverPrefix, prefix) != 0) return -1;
  char* end = nullptr;
  const long kind = std::strtol(name + prefix, &end, 10);
  if (*end || kind <= 0 || kind > 255) return -1;
  return static_cast<int>(kind);
}

int hundredths_mm(int pixels, int per_inch) {
  return static_cast<int>((static_cast<long long>(pixels) * 2540 + per_inch / 2) / per_inch);
}

bool same_layout(const vesk::LayoutRow& a, const vesk::LayoutRow& b) {
  if (a.panels != b.panels || a.print_width != b.print_width || a.page_lines != b.page_lines)
    return false;
  for (int i = 0; i < a.panels && i < 3; ++i)
    if (a.panel_lines[i] != b.panel_lines[i]) return false;
  return true;
}

// A borderless print's page is its paper's size plus a bleed; this much
// over a half inch, along either side, still names that half inch.
constexpr int kBleedHundredthsInch = 30;

// The paper a page prints on in hundredths of millimetres, 0 when the page
// is no half inch plus a bleed.
int nominal_paper(int pixels, int per_inch) {
  const long long hundredths_inch = static_cast<long long>(pixels) * 100 / per_inch;
  const long long paper = hundredths_inch / 50 * 50;
  if (paper <= 0 || hundredths_inch - paper > kBleedHundredthsInch) return 0;
  return static_cast<int>(paper * 2540 / 100);
}

// A name of the media's own, "custom_sizeN_WxHmm", of the page's exact size;
// the name part holds no dot, as media names require.
void name_custom(Media* m, int size) {
  char name[sizeof pappl_media_col_t{}.size_name], part[32];
  std::snprintf(part, sizeof part, "size%d", size);
  pwgFormatSizeName(name, sizeof name, "custom", part, m->width, m->length, "mm");
  m->pwg = name;
}

// Portrait, as media sizes are given: the standard name of the paper the
// page prints on when there is one (a 6.15 x 4.13 inch page prints a 4x6
// photo), else a name of the media's own with the page's exact size.
void name_media(Media* m, int size, const Resolution& resolution) {
  int across = hundredths_mm(m->row.print_width, resolution.across);
  int along = hundredths_mm(m->row.page_lines, resolution.along);
  int paper_across = nominal_paper(m->row.print_width, resolution.across);
  int paper_along = nominal_paper(m->row.page_lines, resolution.along);
  if (across > along) {
    std::swap(across, along);
    std::swap(paper_across, paper_along);
  }
  const pwg_media_t* standard =
      paper_across && paper_along ? pwgMediaForSize(paper_across, paper_along) : nullptr;
  if (standard && std::strncmp(standard->pwg, "custom_", 7) != 0) {
    m->pwg = standard->pwg;
    m->width = standard->width;
    m->length = standard->length;
    return;
  }
  m->width = across;
  m->length = along;
  name_custom(m, size);
}

// The media lists live as long as the program: driver data points into them.
std::mutex lists_lock;
std::map<std::tuple<int, int, int>, std::vector<Media>> lists; // under lists_lock

void set_col(pappl_media_col_t* col, const Media& m) {
  *col = pappl_media_col_t{};
  col->size_width = m.width;
  col->size_length = m.length;
  std::snprintf(col->size_name, sizeof col->size_name, "%s", m.pwg.c_str());
  std::snprintf(col->source, sizeof col->source, "%s", kSource);
  std::snprintf(col->type, sizeof col->type, "%s", kMediaType);
}

} // namespace

const std::vector<pappl_pr_driver_t>& drivers() {
  return driver_table().drivers;
}

std::string driver_name(int kind) {
  return vesk::layout_group(kind) == vesk::LayoutGroup::None ? std::string()
                                                             : kDriverPrefix + std::to_string(kind);
}

Resolution port_resolution(const Found& found) {
  const vesk::KindRow& row = vesk::kind_row(found.kind);
  Resolution r{row.resolution, row.resolution};
  if (found.port < 0) return r;
  // Group A's tables follow the printer's reported resolution; the others'
  // the port's setting, which the application leaves as discovery set it.
  const int reported = GetResolutionV(found.port);
  if (vesk::follows_printer_resolution(row.layout_group) && reported > 0) r.along = reported;
  const int across = GetResolutionH(found.port);
  r.across = across > 0 ? across : r.along;
  return r;
}

const std::vector<Media>& kind_media(int kind, const Resolution& resolution) {
  std::lock_guard<std::mutex> hold(lists_lock);
  auto [at, made] = lists.try_emplace({kind, resolution.across, resolution.along});
  if (!made) return at->second;
  const vesk::LayoutGroup group = vesk::layout_group(kind);
  std::vector<Media>& list = at->second;
  for (int size = 1; size < vesk::kMediaSizeCount && list.size() < PAPPL_MAX_MEDIA; ++size) {
    const int32_t code = vesk::lookup_media_code(kind, size);
    if (code <= 0) continue;
    Media m;
    m.size = size;
    m.row = vesk::table_row(group, resolution.along, code);
    if (m.row.panels <= 0 || m.row.print_width <= 0 || m.row.page_lines <= 0) continue;
    name_media(&m, size, resolution);
    bool taken = false, same = false;
    for (const Media& other : list)
      if (other.pwg == m.pwg) {
        taken = true;
        same = same_layout(other.row, m.row);
      }
    if (same) continue;               // another number for the same page
    if (taken) name_custom(&m, size); // the same page laid out otherwise
    list.push_back(m);
  }
  return list;
}

const Media* media_of_size(const std::vector<Media>& media, int kind, const Resolution& resolution,
                           int size) {
  for (const Media& m : media)
    if (m.size == size) return &m;
  const int32_t code = vesk::lookup_media_code(kind, size);
  if (code <= 0) return nullptr;
  const vesk::LayoutRow row = vesk::table_row(vesk::layout_group(kind), resolution.along, code);
  for (const Media& m : media)
    if (same_layout(m.row, row)) return &m;
  return nullptr;
}

int loaded_size(const Found& found) {
  const int fallback = vesk::kind_row(found.kind).default_media;
  // GetMedia does not bound its copy: this holds any reply text.
  std::vector<char> text(4097, 0);
  if (GetMedia(found.port, text.data()) < 0 || text[0] < '0' || text[0] > '9') return fallback;
  return vesk::loaded_media_size(std::strtol(text.data(), nullptr, 10), fallback);
}

const char* autoadd(const char*, const char* device_uri, const char*, void*) {
  PortHold hold;
  if (!hold_port(uri_serial(device_uri), &hold)) return nullptr;
  for (const pappl_pr_driver_t& d : drivers())
    if (kind_of_driver(d.name) == hold.found.kind) return d.name;
  return nullptr;
}

bool fill_driver(pappl_system_t*, const char* name, const char* device_uri, const char*,
                 pappl_pr_driver_data_t* data, ipp_t**, void*) {
  const int kind = kind_of_driver(name);
  if (kind < 0 || driver_name(kind).empty()) return false;
  Found found;
  found.kind = kind;
  PortHold hold;
  const bool attached = hold_port(uri_serial(device_uri), &hold) && hold.found.kind == kind;
  if (attached) found = hold.found;
  const Resolution resolution = port_resolution(found);
  const std::vector<Media>& media = kind_media(kind, resolution);
  if (media.empty()) return false;
  const int loaded = attached ? loaded_size(found) : vesk::kind_row(kind).default_media;

  // PAPPL drops a driver's documents when it has a print-file callback but
  // no format: the panel format takes them, from the filters.
  data->format = kPanelFormat;
  set_print_callbacks(data);
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "veskstat %s",
                attached ? model_name(found).c_str() : ("Kind " + std::to_string(kind)).c_str());
  data->ppm = 1;
  data->ppm_color = 1;
  data->kind = PAPPL_KIND_PHOTO;
  data->color_supported = PAPPL_COLOR_MODE_COLOR;
  data->color_default = PAPPL_COLOR_MODE_COLOR;
  data->content_default = PAPPL_CONTENT_PHOTO;
  data->quality_default = IPP_QUALITY_HIGH;
  data->scaling_default = PAPPL_SCALING_FILL;
  // Pictures are turned to the panel whatever is asked; portrait is the
  // page as the media sizes give it.
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->force_raster_type = PAPPL_PWG_RASTER_TYPE_SRGB_8;
  data->duplex = PAPPL_DUPLEX_NONE;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  // Raster pages are scaled to the panel, so a printer of another
  // resolution also takes the one most phones and CUPS send.
  data->num_resolution = 0;
  if (resolution.across != kCommonDpi || resolution.along != kCommonDpi) {
    data->x_resolution[data->num_resolution] = kCommonDpi;
    data->y_resolution[data->num_resolution++] = kCommonDpi;
  }
  data->x_resolution[data->num_resolution] = data->x_default = resolution.across;
  data->y_resolution[data->num_resolution++] = data->y_default = resolution.along;
  data->borderless = true;
  data->left_right = data->bottom_top = 0;
  data->num_media = 0;
  for (const Media& m : media) data->media[data->num_media++] = m.pwg.c_str();
  const Media* chosen = media_of_size(media, kind, resolution, loaded);
  if (!chosen) chosen = &media.front();
  data->has_supplies = true; // the media left, which the web interface shows
  data->num_source = 1;
  data->source[0] = kSource;
  data->num_type = 1;
  data->type[0] = kMediaType;
  set_col(&data->media_default, *chosen);
  set_col(&data->media_ready[0], *chosen);
  return true;
}

} // namespace vesk_app
