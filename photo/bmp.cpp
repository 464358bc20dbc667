// BMP, read here: the format is a header and rows, and no decoder made for
// it is among the system's libraries. Uncompressed rows of 1, 4, 8 (a
// palette, run-length compressed or not), 16, 24 and 32 bits, with or
// without colour masks. Every offset is checked against the file before
// it is read.
#include "codec.h"

#include <algorithm>
#include <cstring>

namespace photo::codec {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;
constexpr std::size_t kFileHeader = 14;

std::uint32_t le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

struct Mask {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t most = 0; // the largest value under the mask
};

Mask mask_of(std::uint32_t m) {
  Mask k{m, 0, 0};
  if (!m) return k;
  while (!(m & 1)) {
    m >>= 1;
    ++k.shift;
  }
  k.most = m;
  return k;
}

std::uint8_t take(const Mask& k, std::uint32_t pixel) {
  if (!k.most) return 255;
  const std::uint64_t v = (pixel & k.mask) >> k.shift;
  return static_cast<std::uint8_t>((v * 255 + k.most / 2) / k.most);
}

struct Header {
  std::int64_t width = 0, height = 0;
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::size_t pixels_at = 0;
  std::size_t palette_at = 0, palette_entry = 4;
  std::uint32_t colours = 0;
  Mask masks[4]; // red, green, blue, alpha
  std::string error;
};

Header read_header(const Picture& p) {
  Header h;
  const std::uint8_t* b = p.bytes.data();
  const std::size_t n = p.bytes.size();
  if (n < kFileHeader + 12) {
    h.error = truncated(p.name);
    return h;
  }
  const std::uint32_t info = le(b + 14, 4);
  if (info != 12 && info < 40) {
    h.error = damaged(p.name, "an unknown header of " + std::to_string(info) + " bytes");
    return h;
  }
  if (info > n - kFileHeader) {
    h.error = truncated(p.name);
    return h;
  }
  const std::uint8_t* i = b + kFileHeader;
  h.pixels_at = le(b + 10, 4);
  if (info == 12) { // the oldest header: 16-bit sizes, 3-byte palette entries
    h.width = le(i + 4, 2);
    h.height = le(i + 6, 2);
    h.bits = static_cast<int>(le(i + 10, 2));
    h.palette_entry = 3;
  } else {
    h.width = static_cast<std::int32_t>(le(i + 4, 4));
    h.height = static_cast<std::int32_t>(le(i + 8, 4));
    h.bits = static_cast<int>(le(i + 14, 2));
    h.compression = le(i + 16, 4);
    h.colours = le(i + 32, 4);
  }
  if (h.height < 0) {
    h.top_down = true;
    h.height = -h.height;
  }
  h.palette_at = kFileHeader + info;
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    // The masks follow a 40-byte header; the larger headers hold them.
    const std::size_t at = kFileHeader + 40;
    const int count = h.compression == kAlphaBitfields || info >= 56 ? 4 : 3;
    if (at + 4 * count > n) {
      h.error = truncated(p.name);
      return h;
    }
    for (int k = 0; k < count; ++k) h.masks[k] = mask_of(le(b + at + 4 * k, 4));
    if (info == 40) h.palette_at += 4 * count;
  } else if (h.bits == 16) {
    h.masks[0] = mask_of(0x7c00);
    h.masks[1] = mask_of(0x03e0);
    h.masks[2] = mask_of(0x001f);
  } else if (h.bits == 24 || h.bits == 32) {
    h.masks[0] = mask_of(0xff0000);
    h.masks[1] = mask_of(0x00ff00);
    h.masks[2] = mask_of(0x0000ff);
  }
  if ((h.compression == kRle8 && h.bits != 8) || (h.compression == kRle4 && h.bits != 4) ||
      ((h.compression == kRle8 || h.compression == kRle4) && h.top_down)) {
    h.error = damaged(p.name, "run-length compression of " + std::to_string(h.bits) +
                                  "-bit pixels" + (h.top_down ? ", top line first" : ""));
    return h;
  }
  if (h.compression != kRgb && h.compression != kRle8 && h.compression != kRle4 &&
      h.compression != kBitfields && h.compression != kAlphaBitfields) {
    h.error = damaged(p.name, "compression " + std::to_string(h.compression));
    return h;
  }
  const bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
  if (!palette && h.bits != 16 && h.bits != 24 && h.bits != 32) {
    h.error = damaged(p.name, std::to_string(h.bits) + " bits a pixel");
    return h;
  }
  if ((h.compression == kBitfields || h.compression == kAlphaBitfields) && h.bits != 16 &&
      h.bits != 32) {
    h.error = damaged(p.name, "colour masks on " + std::to_string(h.bits) + "-bit pixels");
    return h;
  }
  if (palette) {
    const std::uint32_t most = 1u << h.bits;
    if (h.colours == 0 || h.colours > most) h.colours = most;
    // A palette cut short by the pixels or the file: only what is there.
    const std::size_t end = std::min(h.pixels_at, n);
    const std::size_t room = end > h.palette_at ? (end - h.palette_at) / h.palette_entry : 0;
    if (room < h.colours) h.colours = static_cast<std::uint32_t>(room);
    if (h.colours == 0) {
      h.error = damaged(p.name, "no palette");
      return h;
    }
  }
  if (h.width < 0) {
    h.error = damaged(p.name, "its header gives a width of " + std::to_string(h.width) + " pixels");
    return h;
  }
  return h;
}

std::uint64_t line_bytes(const Header& h) {
  return (static_cast<std::uint64_t>(h.width) * h.bits + 31) / 32 * 4;
}

bool sniff(const std::uint8_t* b, std::size_t n) {
  return n >= 2 && b[0] == 'B' && b[1] == 'M';
}

std::string facts(Picture& p) {
  const Header h = read_header(p);
  if (!h.error.empty()) return h.error;
  Facts& f = p.facts;
  f.width = static_cast<std::uint32_t>(h.width);
  f.height = static_cast<std::uint32_t>(h.height);
  f.bit_depth = static_cast<std::uint8_t>(h.bits <= 8 ? 8 : h.bits == 16 ? 5 : 8);
  f.channels = h.masks[3].most ? 4 : 3;
  return check_size(p, static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height));
}

// Run-length coded indices, bottom line first, unpacked to a byte a pixel;
// pixels the runs skip keep the palette's first colour. Empty with a
// message when the runs end early or step outside the picture.
std::vector<std::uint8_t> run_lengths(const Picture& p, const Header& h, std::string* error) {
  const auto w = static_cast<std::uint64_t>(h.width), lines = static_cast<std::uint64_t>(h.height);
  const std::uint64_t stride = (w + 3) / 4 * 4; // as an 8-bit BMP's lines
  *error = check_buffer(p, stride * lines);
  if (!error->empty()) return {};
  std::vector<std::uint8_t> indices(stride * lines, 0);
  const std::uint8_t* b = p.bytes.data();
  const std::size_t n = p.bytes.size();
  const bool four = h.bits == 4;
  std::size_t at = h.pixels_at;
  std::uint64_t x = 0, y = 0;
  const auto put = [&](std::uint8_t index) {
    if (x < w && y < lines) indices[y * stride + x] = index;
    ++x;
  };
  while (y < lines) {
    if (at + 2 > n) {
      *error = truncated(p.name);
      return {};
    }
    const std::uint8_t count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) { // a run of one index, or of two alternating nibbles
      for (int i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0x0f : value >> 4) : value);
    } else if (value == 0) { // end of the line
      x = 0;
      ++y;
    } else if (value == 1) { // end of the picture
      break;
    } else if (value == 2) { // a step right and up
      if (at + 2 > n) {
        *error = truncated(p.name);
        return {};
      }
      x += b[at];
      y += b[at + 1];
      at += 2;
    } else { // `value` indices as they are, padded to a whole 16-bit word
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (bytes > n - at) {
        *error = truncated(p.name);
        return {};
      }
      for (unsigned i = 0; i < value; ++i)
        put(four ? (i % 2 ? b[at + i / 2] & 0x0f : b[at + i / 2] >> 4) : b[at + i]);
      at += (bytes + 1) & ~std::size_t{1};
    }
    if (x > w + 255) { // far past the line: no picture writes that
      *error = damaged(p.name, "a run past the end of its line");
      return {};
    }
  }
  return indices;
}

std::string rows(const Picture& p, std::uint32_t, std::uint32_t, Sink& sink) {
  Header h = read_header(p);
  if (!h.error.empty()) return h.error;
  std::string error =
      check_size(p, static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(h.height));
  if (!error.empty()) return error;
  // Run-length pictures are unpacked first, then read as 8-bit rows.
  std::vector<std::uint8_t> unpacked;
  if (h.compression == kRle8 || h.compression == kRle4) {
    unpacked = run_lengths(p, h, &error);
    if (!error.empty()) return error;
    h.bits = 8;
  }
  const std::uint64_t stride = line_bytes(h);
  const std::uint64_t need = stride * static_cast<std::uint64_t>(h.height);
  const std::size_t n = p.bytes.size();
  if (unpacked.empty() && (h.pixels_at > n || need > n - h.pixels_at)) return truncated(p.name);
  const auto w = static_cast<std::uint32_t>(h.width);
  const auto lines = static_cast<std::uint32_t>(h.height);
  if (!sink.begin(sink.self, w, lines, &error)) return error;
  const bool alpha = h.masks[3].most != 0;
  std::vector<std::uint8_t> row(std::size_t{w} * (alpha ? 4 : 3));
  const std::uint8_t* pixels = unpacked.empty() ? p.bytes.data() + h.pixels_at : unpacked.data();
  const std::uint8_t* palette = p.bytes.data() + h.palette_at;
  for (std::uint32_t y = 0; y < lines; ++y) {
    const std::uint8_t* line = pixels + (h.top_down ? y : lines - 1 - y) * stride;
    std::uint8_t* out = row.data();
    for (std::uint32_t x = 0; x < w; ++x) {
      if (h.bits <= 8) {
        const std::uint32_t bit = x * h.bits;
        std::uint32_t index = line[bit / 8] >> (8 - h.bits - bit % 8) & ((1u << h.bits) - 1);
        if (index >= h.colours) index = 0; // past the palette: its first colour
        const std::uint8_t* e = palette + index * h.palette_entry;
        *out++ = e[2];
        *out++ = e[1];
        *out++ = e[0];
        continue;
      }
      const std::uint32_t pixel = le(line + x * (h.bits / 8), h.bits / 8);
      for (int k = 0; k < (alpha ? 4 : 3); ++k) *out++ = take(h.masks[k], pixel);
    }
    if (alpha) composite_on_white(row.data(), w, 4);
    sink.row(sink.self, row.data());
  }
  return {};
}

} // namespace

extern const Codec kBmp = {Format::bmp, sniff, facts, rows};

} // namespace photo::codec
