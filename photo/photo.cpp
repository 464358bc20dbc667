// What every platform shares: reading the file, telling its format from its
// first bytes, the limits, EXIF, and the messages.
#include "codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace photo {

namespace {

// format_name() searches by the format field, so the order of the rows is free; a format without a
// row would print as "?".
constexpr struct {
  Format format;
  const char* name;
} kNames[] = {
    {Format::jpeg, "JPEG"}, {Format::png, "PNG"},   {Format::bmp, "BMP"}, {Format::webp, "WebP"},
    {Format::heif, "HEIF"}, {Format::tiff, "TIFF"}, {Format::gif, "GIF"},
};

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTiffShort = 3;

// Bytes 01 12 read big-endian and 12 01 read little-endian both give 0x0112. The result holds at
// most 4 bytes, and the caller must have checked that all n are there.
std::uint32_t read_u(const std::uint8_t* p, int n, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{p[big ? i : n - 1 - i]} << (8 * (n - 1 - i));
  return v;
}

std::string limit_text(std::uint64_t n, const char* unit) {
  return std::to_string(n) + " " + unit;
}

// Closes the file on each return from open(), the early ones with an error included; a null file
// is left alone.
struct CloseFile {
  std::FILE* file;
  ~CloseFile() {
    if (file) std::fclose(file);
  }
};

// A decode() into one whole image.
struct Whole {
  Image image;
  // The next row to fill, and so also the number of rows received, which decode() checks against
  // the height.
  std::uint32_t y = 0;
  const Picture* picture = nullptr;
};

// Must run before the first row, as it sets the size whole_row() relies on. The bytes are checked
// before the buffer is made: 64 x 64 asks for 12288. The resize can still throw bad_alloc.
bool whole_begin(void* self, std::uint32_t w, std::uint32_t h, std::string* error) {
  auto* whole = static_cast<Whole*>(self);
  *error = codec::check_buffer(*whole->picture, std::uint64_t{w} * h * 3);
  if (!error->empty()) return false;
  whole->image.width = w;
  whole->image.height = h;
  whole->image.rgb.resize(std::size_t{w} * h * 3);
  return true;
}

void whole_row(void* self, const std::uint8_t* rgb) {
  auto* whole = static_cast<Whole*>(self);
  // A row past the announced height is dropped: copying it would write beyond the buffer.
  if (whole->y >= whole->image.height) return;
  const std::size_t line = std::size_t{whole->image.width} * 3;
  std::memcpy(whole->image.rgb.data() + whole->y * line, rgb, line);
  ++whole->y;
}

const codec::Codec* codec_of(Format format) {
  for (std::size_t i = 0; i < codec::kCodecCount; ++i)
    if (codec::kCodecs[i]->format == format) return codec::kCodecs[i];
  return nullptr;
}

} // namespace

const char* format_name(Format format) {
  for (const auto& n : kNames)
    if (n.format == format) return n.name;
  return "?";
}

// A codec with no present function counts as there; one that has it is asked on every call.
std::string formats_read() {
  std::string list;
  for (std::size_t i = 0; i < codec::kCodecCount; ++i)
    if (!codec::kCodecs[i]->present || codec::kCodecs[i]->present())
      list += (list.empty() ? "" : ", ") + std::string(format_name(codec::kCodecs[i]->format));
  return list;
}

namespace codec {

std::string fail(const std::string& name, const std::string& what) {
  return name + ": " + what;
}

// Runs of blanks and line breaks become one space, and those at either end go: "  a\r\n b \n"
// gives "a b". Null gives an empty line.
std::string one_line(const char* text) {
  std::string line;
  for (const char* c = text ? text : ""; *c; ++c) {
    const bool space = *c == ' ' || *c == '\n' || *c == '\r' || *c == '\t';
    if (!space)
      line += *c;
    else if (!line.empty() && line.back() != ' ')
      line += ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string truncated(const std::string& name) {
  return fail(name, "the picture is truncated");
}

std::string damaged(const std::string& name, const std::string& why) {
  return fail(name,
              why.empty() ? "the picture is damaged" : "the picture is damaged (" + why + ")");
}

std::string too_much_memory(const std::string& name) {
  return fail(name, "decoding the picture needs more memory than the limit");
}

std::string check_size(const Picture& p, std::uint64_t w, std::uint64_t h) {
  const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
  if (w == 0 || h == 0)
    return fail(p.name, "its header gives " + size + ", and a picture needs at least 1 x 1");
  // Sides come from 32-bit fields: their product fits 64 bits.
  if (w > UINT32_MAX || h > UINT32_MAX || w * h > p.limits.max_pixels)
    return fail(p.name,
                size + " are more than the limit of " + limit_text(p.limits.max_pixels, "pixels"));
  return {};
}

// Exactly the limit still passes. Nothing is added up between calls: each buffer is measured on
// its own.
std::string check_buffer(const Picture& p, std::uint64_t bytes) {
  if (bytes <= p.limits.max_bytes) return {};
  return fail(p.name, "decoding the picture needs " + limit_text(bytes, "bytes") +
                          ", more than the limit of " + limit_text(p.limits.max_bytes, "bytes"));
}

// Walks the first directory of a TIFF blob for the orientation entry. Whatever is missing,
// malformed or out of range gives 1, so bad EXIF never makes a picture fail.
std::uint8_t exif_orientation(const std::uint8_t* tiff, std::size_t size) {
  if (!tiff || size < 8) return 1;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    big = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    big = true;
  else
    return 1;
  if (read_u(tiff + 2, 2, big) != 42) return 1;
  // Kept in 64 bits so that the sums below cannot wrap: an offset of 0xfffffff0 plus 2 stays large
  // and fails the test against size.
  const std::uint64_t ifd = read_u(tiff + 4, 4, big);
  if (ifd + 2 > size) return 1;
  const std::uint64_t count = read_u(tiff + ifd, 2, big);
  // Checks the whole table at once, 12 bytes an entry, so the loop needs no bounds test of its
  // own.
  if (ifd + 2 + count * 12 > size) return 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = tiff + ifd + 2 + i * 12;
    if (read_u(e, 2, big) != kOrientationTag) continue;
    if (read_u(e + 2, 2, big) != kTiffShort || read_u(e + 4, 4, big) != 1) return 1;
    // A short sits in the first two bytes of the four-byte value field in either byte order;
    // reading all four big-endian would give 6 << 16 for 6.
    const std::uint32_t v = read_u(e + 8, 2, big);
    return v >= 1 && v <= 8 ? static_cast<std::uint8_t>(v) : 1;
  }
  return 1;
}

// Works in place: each pixel is written at or before the place it is read from, so no unread
// sample is lost. Adding 127 rounds the division: 200 at alpha 128 is (25600 + 32385 + 127) / 255
// = 227.
void composite_on_white(std::uint8_t* row, std::uint32_t width, int channels) {
  const int colours = channels - 1;
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = row + std::size_t{x} * channels;
    const unsigned a = p[colours];
    for (int i = 0; i < colours; ++i)
      row[std::size_t{x} * colours + i] =
          static_cast<std::uint8_t>((p[i] * a + 255 * (255 - a) + 127) / 255);
  }
}

// Three channels may be converted onto themselves, hence memmove. Grey needs a separate output,
// because it writes three bytes for each one it reads.
void plain_rgb(const Colour& c, const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  if (c.channels == 3) {
    std::memmove(out, in, std::size_t{width} * 3);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x, out += 3) {
    if (c.channels == 1) {
      out[0] = out[1] = out[2] = in[x];
      continue;
    }
    // What each ink leaves of the paper; Adobe stores that, inverted.
    const std::uint8_t* p = in + 4 * x;
    const auto clear = [&](int i) { return c.inverted ? p[i] : 255 - p[i]; };
    for (int i = 0; i < 3; ++i)
      out[i] = static_cast<std::uint8_t>((clear(i) * clear(3) + 127) / 255);
  }
}

void deliver(const Colour& colour, std::uint8_t* row, std::uint32_t width, bool alpha,
             std::uint8_t* rgb, Sink& sink) {
  // colour.channels leaves alpha out, so the row has one channel more until this call packs it
  // down to the colours alone, overwriting the row.
  if (alpha) composite_on_white(row, width, colour.channels + 1);
  if (!colour.transform && colour.channels == 3) {
    sink.row(sink.self, row); // already what the sink takes
    return;
  }
  to_rgb(colour, row, rgb, width);
  sink.row(sink.self, rgb);
}

} // namespace codec

// The name is stored before any check, so every error can start with it. The tests go from cheap
// to costly: size, emptiness, first bytes, then the header.
Opened open_memory(std::string name, std::vector<std::uint8_t> bytes, const Limits& limits) {
  Opened o;
  Picture& p = o.picture;
  p.name = std::move(name);
  p.bytes = std::move(bytes);
  p.limits = limits;
  if (p.bytes.size() > limits.max_bytes) {
    o.error = codec::fail(p.name, "the file is larger than the limit of " +
                                      limit_text(limits.max_bytes, "bytes"));
    return o;
  }
  if (p.bytes.empty()) {
    o.error = codec::fail(p.name, "the file is empty");
    return o;
  }
  // The first codec whose sniff accepts the bytes decides: if its header reading fails, that error
  // is final and no other codec is tried.
  for (std::size_t i = 0; i < codec::kCodecCount; ++i) {
    const codec::Codec& c = *codec::kCodecs[i];
    if (!c.sniff(p.bytes.data(), p.bytes.size())) continue;
    p.facts = Facts{};
    p.facts.format = c.format;
    o.error = c.facts(p);
    return o;
  }
  o.error = codec::fail(p.name, "not a picture this build reads (" + formats_read() + ")");
  return o;
}

Opened open(const std::string& path, const Limits& limits) {
  Opened o;
  // A directory opens as a file on some systems: asked first.
  struct stat st {};
  // A failing stat is not reported here; fopen below then meets the problem and gives the reason.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    o.error = codec::fail(path, std::strerror(EISDIR));
    return o;
  }
  // Cleared so that a value left by an earlier call is not taken for the reason fopen failed.
  errno = 0;
  CloseFile f{std::fopen(path.c_str(), "rb")};
  if (!f.file) {
    o.error = codec::fail(path, std::strerror(errno ? errno : ENOENT));
    return o;
  }
  const std::string too_large = codec::fail(path, "the file is larger than the limit of " +
                                                      limit_text(limits.max_bytes, "bytes"));
  std::vector<std::uint8_t> bytes;
  // The size is only a hint for the reservation and an early refusal. If it is 0 or cannot be had,
  // the loop below still reads and bounds the file.
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limits.max_bytes) {
      o.error = too_large;
      return o;
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  // Read in pieces, never past the limit: a file growing while it is read
  // is still bounded, and so is the buffer it is read into.
  std::uint8_t piece[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, f.file);
    // Compares with the room left, which cannot go below zero. With a limit of 100000 and 65536
    // bytes held, a piece of 40000 exceeds the 34464 left and is refused.
    if (n > limits.max_bytes - std::min<std::uint64_t>(bytes.size(), limits.max_bytes)) {
      o.error = too_large;
      return o;
    }
    // Doubles the capacity by hand, since insert growing the vector by itself could reserve more
    // than the limit.
    if (bytes.size() + n > bytes.capacity())
      bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
          std::max<std::uint64_t>(bytes.capacity() * 2, bytes.size() + n), limits.max_bytes)));
    bytes.insert(bytes.end(), piece, piece + n);
    // A short piece means the end of the file or a read error; ferror below tells them apart.
    if (n < sizeof piece) break;
  }
  if (std::ferror(f.file)) {
    o.error = codec::fail(path, std::strerror(errno ? errno : EIO));
    return o;
  }
  return open_memory(path, std::move(bytes), limits);
}

Decoded decode(const Picture& picture, std::uint32_t min_width, std::uint32_t min_height) {
  Decoded d;
  const codec::Codec* c = codec_of(picture.facts.format);
  if (!c) {
    d.error = codec::fail(picture.name, "not a picture this build reads (" + formats_read() + ")");
    return d;
  }
  Whole whole;
  whole.picture = &picture;
  codec::Sink sink{&whole, whole_begin, whole_row};
  try {
    // The codec calls whole_begin() with the final size, then whole_row() for each row; the
    // minimum size is its own to interpret.
    d.error = c->rows(picture, min_width, min_height, sink);
  } catch (const std::bad_alloc&) { // a buffer within the limits, but not in memory now
    d.error = codec::too_much_memory(picture.name);
    return d;
  }
  // A codec that reports no error but delivered too few rows would leave the rest of the image
  // black, so that counts as truncated.
  if (d.error.empty() && whole.y != whole.image.height) d.error = codec::truncated(picture.name);
  // The image is handed over only on success, so a failed decode returns an empty one.
  if (d.error.empty()) d.image = std::move(whole.image);
  return d;
}

} // namespace photo
