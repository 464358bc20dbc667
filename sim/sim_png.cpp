// The page files' one PNG writer, shared by the simulator's page directory,
// veskctl and the drop-in library, so that all three write the same bytes
// for a page. Rows are made from the planes one at a time: a page is never
// held twice.
#include "sim.h"

#include "transport/models.h"

#include <climits>

#ifdef _WIN32
// No libpng for the cross build: stb's writer there, slower and larger.
#include "stb_image_write.h"
#else
#include <png.h>
#endif

namespace vesk::sim {
namespace {

constexpr uint8_t kBandGrey = 0x80;

// The plane line of each row of the file, top row first; kBand for a row of
// the grey band between two pieces.
constexpr uint32_t kBand = UINT32_MAX;

std::vector<uint32_t> row_lines(const PageCut& cut) {
  std::vector<uint32_t> lines;
  for (size_t i = cut.pieces.size(); i-- > 0;) {
    const PageCut::Piece& piece = cut.pieces[i];
    for (uint32_t k = piece.lines; k-- > 0;) lines.push_back(piece.first + k);
    if (i > 0) lines.insert(lines.end(), kCutBand, kBand);
  }
  return lines;
}

struct Rows {
  const PrintedPage& page;
  PageCut cut;
  std::vector<uint32_t> lines;
  uint8_t flip;

  void fill(size_t row, uint8_t* to) const {
    const uint32_t line = lines[row];
    if (line == kBand) {
      std::fill(to, to + size_t{cut.width} * 3, kBandGrey);
      return;
    }
    const size_t from = size_t{line} * page.width + cut.left;
    for (size_t x = 0; x < cut.width; ++x, to += 3) {
      to[0] = page.c[from + x] ^ flip;
      to[1] = page.m[from + x] ^ flip;
      to[2] = page.y[from + x] ^ flip;
    }
  }
};

// Empty lines when the page has no picture or is too large for a PNG.
Rows rows_of(const PrintedPage& page, bool raw_planes) {
  Rows rows{page, {}, {}, static_cast<uint8_t>(model_kind(page.model).inverted_planes ? 255 : 0)};
  const size_t n = size_t{page.width} * page.height;
  if (n == 0 || page.y.size() != n || page.m.size() != n || page.c.size() != n) return rows;
  if (page.width > INT_MAX / 3 || page.height > INT_MAX / 2) return rows;
  rows.cut = raw_planes ? PageCut{0, page.width, {{0, page.height}}} : page_cut(page);
  rows.lines = row_lines(rows.cut);
  return rows;
}

#ifndef _WIN32
// libpng reports through these; a failure is the writer's false.
[[noreturn]] void png_failed(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// No object with a destructor lives across the setjmp.
bool encode(std::FILE* file, const Rows& rows, uint8_t* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Fastest deflate with the Sub filter: about a quarter of stb's time at
  // level 8, and smaller files than it.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, rows.cut.width, static_cast<png_uint_32>(rows.lines.size()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (size_t r = 0; r < rows.lines.size(); ++r) {
    rows.fill(r, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}
#else
void to_file(void* file, void* data, int size) {
  std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(file));
}
#endif

} // namespace

bool write_page_png(const PrintedPage& page, bool raw_planes, std::FILE* file) {
  const Rows rows = rows_of(page, raw_planes);
  if (rows.lines.empty() || rows.cut.width == 0) return false;
  const size_t row_bytes = size_t{rows.cut.width} * 3;
#ifdef _WIN32
  std::vector<uint8_t> rgb(row_bytes * rows.lines.size());
  for (size_t r = 0; r < rows.lines.size(); ++r) rows.fill(r, &rgb[r * row_bytes]);
  const bool ok = stbi_write_png_to_func(to_file, file, static_cast<int>(rows.cut.width),
                                         static_cast<int>(rows.lines.size()), 3, rgb.data(),
                                         static_cast<int>(row_bytes)) != 0;
#else
  std::vector<uint8_t> row(row_bytes);
  const bool ok = encode(file, rows, row.data());
#endif
  return ok && std::fflush(file) == 0 && !std::ferror(file);
}

std::vector<uint8_t> printed_pixels(const PrintedPage& page, uint32_t* width, uint32_t* height) {
  const Rows rows = rows_of(page, false);
  *width = rows.lines.empty() ? 0 : rows.cut.width;
  *height = *width ? static_cast<uint32_t>(rows.lines.size()) : 0;
  std::vector<uint8_t> rgb(size_t{*width} * 3 * *height);
  for (size_t r = 0; r < *height; ++r) rows.fill(r, &rgb[r * *width * 3]);
  return rgb;
}

bool write_png(const PrintedPage& page, const std::string& path, bool raw_planes) {
  if (rows_of(page, raw_planes).lines.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = write_page_png(page, raw_planes, file);
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

} // namespace vesk::sim
