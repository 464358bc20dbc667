// Pictures as the printer takes them: decoded (PNG, JPEG, BMP) as stored,
// then for each panel the picture as viewers show it, turned a quarter when
// that fits the panel better, scaled and laid out as the bottom-up BGR rows
// of SendImageData. Large pictures are shrunk by whole factors with a box
// filter before the final resampling, and turned while copied into the rows.
// A picture's size is bounded before anything is multiplied by it: from its
// own header before the decoder sees it, then as the decoder reads it.
#include "tool.h"

#include "stb_image.h"
#include "stb_image_resize.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace veskctl {
namespace {

// Where a pixel of the view (the picture as the panel shows it) lies in the
// stored picture: with `swap` the stored x runs along the view's y; a
// flipped stored axis runs backwards.
struct Turn {
  bool swap = false, flip_x = false, flip_y = false;
};

// EXIF orientations 1 to 8: from what viewers show to what is stored.
constexpr Turn kExifTurns[9] = {
    {},
    {false, false, false}, // as stored
    {false, true, false},  // mirrored left to right
    {false, true, true},   // half a turn
    {false, false, true},  // mirrored top to bottom
    {true, false, false},  // mirrored along the main diagonal
    {true, false, true},   // stored a quarter turn anticlockwise
    {true, true, true},    // mirrored along the other diagonal
    {true, true, false},   // stored a quarter turn clockwise
};
// What viewers show, turned a quarter clockwise.
constexpr Turn kQuarterTurn = {true, false, true};

// A turn as the matrix of stored = M * view, offsets aside.
struct Matrix {
  int a, b, c, d;
};
constexpr Matrix matrix(Turn t) {
  const int x = t.flip_x ? -1 : 1, y = t.flip_y ? -1 : 1;
  return t.swap ? Matrix{0, x, y, 0} : Matrix{x, 0, 0, y};
}
// `inner` takes the view to an intermediate picture, `outer` that to the stored one.
constexpr Turn compose(Turn outer, Turn inner) {
  const Matrix o = matrix(outer), i = matrix(inner);
  const Matrix m{o.a * i.a + o.b * i.c, o.a * i.b + o.b * i.d, o.c * i.a + o.d * i.c,
                 o.c * i.b + o.d * i.d};
  return {m.a == 0, m.a + m.b < 0, m.c + m.d < 0};
}
static_assert(compose(kExifTurns[1], kQuarterTurn).swap &&
              !compose(kExifTurns[6], kQuarterTurn).swap);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// A rectangle of the view as the rectangle it comes from in the stored
// picture of stored_w x stored_h pixels.
Rect stored_rect(Turn t, int stored_w, int stored_h, Rect view) {
  Rect r = t.swap ? Rect{view.y, view.x, view.h, view.w} : view;
  if (t.flip_x) r.x = stored_w - r.x - r.w;
  if (t.flip_y) r.y = stored_h - r.y - r.h;
  return r;
}

// Linear light for the box filter: 16-bit values from sRGB bytes and back.
const std::array<uint16_t, 256>& linear_of_byte() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      t[i] = static_cast<uint16_t>(std::lround(l * 65535));
    }
    return t;
  }();
  return table;
}

const std::vector<uint8_t>& byte_of_linear() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(65536);
    for (int i = 0; i < 65536; ++i) {
      const double l = i / 65535.0;
      const double c = l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      t[i] = static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
    }
    return t;
  }();
  return table;
}

// The most a box may take along each side in one step: its sums of 16-bit
// values, 256 x 256 of them at most, fit 32 bits.
constexpr int kLargestBox = 256;

// Lines j0 to j1 of the shrunk block: each pixel the average of a kx x ky
// box from x0, y0 on in linear light.
void shrink_lines(const uint8_t* pixels, int stride, int x0, int y0, int kx, int ky, int w, int j0,
                  int j1, uint8_t* out) {
  const auto& linear = linear_of_byte();
  const uint8_t* back = byte_of_linear().data();
  const uint32_t area = static_cast<uint32_t>(kx) * static_cast<uint32_t>(ky);
  std::vector<uint32_t> sums(static_cast<size_t>(w) * 3);
  for (int j = j0; j < j1; ++j) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int line = 0; line < ky; ++line) {
      const uint8_t* p = pixels + (static_cast<size_t>(y0 + j * ky + line) * stride + x0) * 3;
      uint32_t* s = sums.data();
      for (int i = 0; i < w; ++i, s += 3)
        for (int t = 0; t < kx; ++t, p += 3) {
          s[0] += linear[p[0]];
          s[1] += linear[p[1]];
          s[2] += linear[p[2]];
        }
    }
    uint8_t* to = out + static_cast<size_t>(j) * w * 3;
    for (size_t i = 0; i < sums.size(); ++i) to[i] = back[(sums[i] + area / 2) / area];
  }
}

// The middle of `from` shrunk kx times across and ky times down, every
// output pixel the average of a kx x ky box in linear light; bands of lines
// on threads of their own, as reading the large picture is most of the work.
// `stride`: pixels per line.
std::vector<uint8_t> box_shrunk(const uint8_t* pixels, int stride, Rect from, int kx, int ky,
                                Rect* size) {
  const int w = from.w / kx, h = from.h / ky;
  const int x0 = from.x + (from.w - w * kx) / 2, y0 = from.y + (from.h - h * ky) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  linear_of_byte(); // the tables are made once, before the threads share them
  byte_of_linear();
  const int bands = static_cast<int>(
      std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, std::min(8, std::max(h, 1))));
  std::vector<std::thread> threads;
  for (int b = 1; b < bands; ++b)
    threads.emplace_back(shrink_lines, pixels, stride, x0, y0, kx, ky, w, h * b / bands,
                         h * (b + 1) / bands, out.data());
  shrink_lines(pixels, stride, x0, y0, kx, ky, w, 0, h / bands, out.data());
  for (std::thread& t : threads) t.join();
  *size = Rect{0, 0, w, h};
  return out;
}

// The rows of a width x height panel: `inner` of the view comes from the
// block of block_w x block_h pixels (at the stored picture's orientation,
// `stride` pixels a line), turned while copied; the rest is white.
void copy_rows(const uint8_t* block, int stride, int block_w, int block_h, Turn t, Rect inner,
               int width, int height, std::vector<uint8_t>* rows) {
  const size_t row_bytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  rows->assign(row_bytes * height, 0);
  // Along a view line the stored position moves by one pixel of a line
  // (not swapped) or by one line (swapped).
  const ptrdiff_t step = t.swap ? (t.flip_y ? -1 : 1) * ptrdiff_t{stride} * 3 : (t.flip_x ? -3 : 3);
  for (int y = 0; y < height; ++y) {
    uint8_t* to = &(*rows)[static_cast<size_t>(height - 1 - y) * row_bytes];
    const bool inside = y >= inner.y && y < inner.y + inner.h;
    const int first = inside ? inner.x : width, last = inside ? inner.x + inner.w : width;
    std::memset(to, 0xFF, static_cast<size_t>(first) * 3);
    std::memset(to + static_cast<size_t>(last) * 3, 0xFF, static_cast<size_t>(width - last) * 3);
    if (!inside) continue;
    // The stored pixel of the line's first inner view pixel.
    const int v = y - inner.y;
    const int u0 = t.swap ? v : 0, v0 = t.swap ? 0 : v;
    const int sx = t.flip_x ? block_w - 1 - u0 : u0, sy = t.flip_y ? block_h - 1 - v0 : v0;
    const uint8_t* from = block + (static_cast<ptrdiff_t>(sy) * stride + sx) * 3;
    uint8_t* out = to + static_cast<size_t>(first) * 3;
    for (int x = first; x < last; ++x, from += step, out += 3) {
      out[0] = from[2];
      out[1] = from[1];
      out[2] = from[0];
    }
  }
}

// At least 1, and an int whatever the proportions.
int rounded(double value) {
  if (!(value < INT_MAX)) return INT_MAX;
  int n = static_cast<int>(value + 0.5);
  return n < 1 ? 1 : n;
}

std::string size_text(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// `pixels` of `factor` bytes in megabytes, rounded up, exactly: what the
// picture takes never shows as less than it is, nor the limit as more.
std::string megabytes_up(uint64_t pixels, uint64_t factor) {
  const uint64_t mb = pixels / 1000000 * factor + (pixels % 1000000 * factor + 999999) / 1000000;
  return std::to_string(mb) + " MB";
}

constexpr uint64_t kMostBytes = static_cast<uint64_t>(kMostPictureBytes);

// false with a message when width x height pixels of `factor` bytes each
// (channels times bytes a sample) are no picture or pass the memory limit.
// Unsigned 64 bits: sides below 2^32 multiply without overflow, and the
// factor is compared by division, never multiplied in.
bool size_fits(const std::string& what, int64_t width, int64_t height, uint64_t factor,
               std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = what + "its header gives " + size_text(width, height) +
             ", and a picture needs at least 1 x 1";
    return false;
  }
  constexpr uint64_t kSide = UINT32_MAX;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  const uint64_t pixels = w <= kSide && h <= kSide ? w * h : UINT64_MAX;
  if (pixels <= kMostBytes / factor) return true;
  *error = what + size_text(width, height) +
           " are too large to decode in the memory available: they take " +
           megabytes_up(pixels, factor) + ", a picture may take " +
           std::to_string(kMostBytes / 1000000) + " MB";
  return false;
}

// The decoder's terse reasons in words. Past the end of a PNG it reads a
// chunk of no name and gives an empty reason.
constexpr struct {
  const char *terse, *words;
} kReasons[] = {
    {"unknown image type", "not a PNG, JPEG or BMP picture"},
    {"too large", "too large to decode in the memory available"},
    {"outofmem", "too large to decode in the memory available"},
    {"0 width", "its frame header gives 0 pixels a line"},
    {"no header height", "its frame header gives 0 lines"},
    {"0-pixel image", "its header gives no pixels"},
};

std::string reason(PictureHeader::Format format) {
  const char* why = stbi_failure_reason();
  if (!why || !*why)
    return format == PictureHeader::Format::Unknown ? kReasons[0].words : "damaged or cut short";
  for (const auto& r : kReasons)
    if (std::strcmp(why, r.terse) == 0) return r.words;
  return why;
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

void FreePixels::operator()(uint8_t* pixels) const {
  stbi_image_free(pixels);
}

bool load_picture(const std::string& path, Picture* picture, std::string* error) {
  *picture = Picture{};
  const std::string what = "cannot read picture " + path + ": ";
  // The size its header gives, at three bytes a pixel (the least a decoded
  // one takes), before the decoder sees the file. A JPEG's stays 0 x 0 until
  // its frame header is found.
  const PictureHeader header = read_header(path);
  const bool sized =
      header.format == PictureHeader::Format::Png || header.format == PictureHeader::Format::Bmp ||
      (header.format == PictureHeader::Format::Jpeg && (header.width != 0 || header.height != 0));
  if (sized && !size_fits(what, header.width, header.height, 3, error)) return false;

  // One open file for the decoder's look at the size and its decoding: the
  // size checked is the size decoded.
  std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = what + std::strerror(errno);
    return false;
  }
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_file(file.get(), &width, &height, &channels) != 1) {
    *error = what + reason(header.format);
    return false;
  }
  // A BMP stored top line first tells a negative height.
  const int64_t lines = std::abs(int64_t{height});
  // Transparent pictures are laid on white paper; 16-bit samples are decoded
  // at two bytes before they become one.
  const int decoded = channels == 2 || channels == 4 ? 4 : 3;
  const uint64_t sample_bytes = stbi_is_16_bit_from_file(file.get()) ? 2 : 1;
  if (!size_fits(what, width, lines, static_cast<uint64_t>(decoded) * sample_bytes, error))
    return false;
  int got_width = 0, got_height = 0;
  stbi_uc* data = stbi_load_from_file(file.get(), &got_width, &got_height, &channels, decoded);
  if (!data) {
    *error = what + reason(header.format);
    return false;
  }
  if (got_width != width || got_height != lines) {
    stbi_image_free(data);
    *error = what + "its size changed while it was read";
    return false;
  }
  picture->pixels.reset(data);
  picture->width = got_width;
  picture->height = got_height;
  picture->orientation = header.orientation;
  if (decoded == 4) {
    // In place: each pixel's three bytes go no further than its four were.
    const size_t count = static_cast<size_t>(got_width) * static_cast<size_t>(got_height);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* from = data + 4 * i;
      const unsigned a = from[3], r = from[0], g = from[1], b = from[2];
      uint8_t* to = data + 3 * i;
      to[0] = static_cast<uint8_t>((r * a + 255 * (255 - a) + 127) / 255);
      to[1] = static_cast<uint8_t>((g * a + 255 * (255 - a) + 127) / 255);
      to[2] = static_cast<uint8_t>((b * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return true;
}

bool panel_rows(const Picture& picture, int width, int height, bool fit,
                std::vector<uint8_t>* rows) {
  if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0)
    return false;
  const int orientation =
      picture.orientation >= 1 && picture.orientation <= 8 ? picture.orientation : 1;
  const Turn shown = kExifTurns[orientation];
  const int shown_w = shown.swap ? picture.height : picture.width;
  const int shown_h = shown.swap ? picture.width : picture.height;
  // Landscape pictures on landscape panels, portrait on portrait.
  const bool turn = (shown_w > shown_h && width < height) || (shown_w < shown_h && width > height);
  const Turn t = turn ? compose(shown, kQuarterTurn) : shown;
  const int64_t w = t.swap ? picture.height : picture.width;
  const int64_t h = t.swap ? picture.width : picture.height;

  const bool wider = w * height > h * width; // than the panel's proportions
  Rect crop{0, 0, static_cast<int>(w), static_cast<int>(h)}, inner{0, 0, width, height};
  if (!fit) {
    // The middle part of the panel's proportions, scaled to cover it.
    int crop_w = wider ? rounded(double(h) * width / height) : static_cast<int>(w);
    int crop_h = wider ? static_cast<int>(h) : rounded(double(w) * height / width);
    crop_w = std::min<int>(crop_w, static_cast<int>(w));
    crop_h = std::min<int>(crop_h, static_cast<int>(h));
    crop = {static_cast<int>(w - crop_w) / 2, static_cast<int>(h - crop_h) / 2, crop_w, crop_h};
  } else {
    int inner_w = wider ? width : rounded(double(w) * height / h);
    int inner_h = wider ? rounded(double(h) * width / w) : height;
    inner_w = std::min(inner_w, width);
    inner_h = std::min(inner_h, height);
    inner = {(width - inner_w) / 2, (height - inner_h) / 2, inner_w, inner_h};
  }

  // Everything from here on at the stored picture's orientation.
  Rect from = stored_rect(t, picture.width, picture.height, crop);
  const int target_w = t.swap ? inner.h : inner.w, target_h = t.swap ? inner.w : inner.h;
  const uint8_t* source = picture.pixels.get();
  int stride = picture.width;
  std::vector<uint8_t> shrunk, block;
  // Boxes until less than twice the target each way: the resampler sizes
  // its buffers in ints, and a long thin picture would pass them.
  for (;;) {
    const int kx = std::clamp(from.w / target_w, 1, kLargestBox);
    const int ky = std::clamp(from.h / target_h, 1, kLargestBox);
    if (kx == 1 && ky == 1) break;
    std::vector<uint8_t> next = box_shrunk(source, stride, from, kx, ky, &from);
    shrunk.swap(next);
    source = shrunk.data();
    stride = from.w;
  }
  if (from.w != target_w || from.h != target_h) {
    block.resize(static_cast<size_t>(target_w) * target_h * 3);
    const uint8_t* start = source + (static_cast<size_t>(from.y) * stride + from.x) * 3;
    if (stbir_resize_uint8_srgb(start, from.w, from.h, stride * 3, block.data(), target_w, target_h,
                                target_w * 3, 3, STBIR_ALPHA_CHANNEL_NONE, 0) != 1)
      return false;
    std::vector<uint8_t>().swap(shrunk);
    source = block.data();
    stride = target_w;
    from = Rect{0, 0, target_w, target_h};
  }
  copy_rows(source + (static_cast<size_t>(from.y) * stride + from.x) * 3, stride, target_w,
            target_h, t, inner, width, height, rows);
  return true;
}

} // namespace veskctl
