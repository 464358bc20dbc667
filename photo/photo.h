// Pictures from outside (cameras, phones, sticks, uploads): their facts
// read from the header first, then decoded straight to the size a panel
// needs, as 8-bit RGB in sRGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace photo {

enum class Format : std::uint8_t { jpeg, png, bmp, webp, heif, tiff, gif };

// The format's name in messages ("JPEG", "HEIF").
const char* format_name(Format format);
// The formats this build reads, for messages and help: "JPEG, PNG, ...".
std::string formats_read();

// Checked against the header before any pixel is decoded. Pixels bound the
// picture; bytes bound the file and every buffer decoding it takes.
struct Limits {
  std::uint64_t max_pixels = std::uint64_t{1} << 28;
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

struct Facts {
  Format format = Format::jpeg;
  std::uint32_t width = 0; // as stored, before the orientation
  std::uint32_t height = 0;
  std::uint8_t orientation = 1; // EXIF 1..8, 1 when absent or unreadable
  bool has_icc = false;
  std::uint8_t bit_depth = 8;
  std::uint8_t channels = 0; // as stored: 1 grey, 2 grey+alpha, 3, 4 (RGBA or CMYK)
};

struct Picture {
  std::string name; // for messages
  std::vector<std::uint8_t> bytes;
  Facts facts;
  Limits limits;
};

// error is empty on success, else one line that starts with the name.
struct Opened {
  Picture picture;
  std::string error;
};

Opened open(const std::string& path, const Limits& limits = {});
Opened open_memory(std::string name, std::vector<std::uint8_t> bytes, const Limits& limits = {});

// Rows top-down, 3 bytes a pixel, as stored (EXIF orientation not applied).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

struct Decoded {
  Image image;
  std::string error;
};

// At the smallest size the decoder reaches cheaply (a JPEG's 1/8, 1/4, 1/2,
// a WebP's own scaling) that is not below min_width x min_height; 0 x 0 or
// any other format: full size.
Decoded decode(const Picture& picture, std::uint32_t min_width = 0, std::uint32_t min_height = 0);

// --- a panel's pixels ------------------------------------------------------

enum class Scaling : std::uint8_t {
  fill, // cover the panel, the middle of the picture kept
  fit,  // inside the panel, on white
};

// How the panel's bytes are laid out for the caller: the printer's own order
// (bottom line first, blue green red, lines padded) is written straight in.
struct Layout {
  bool bgr = false;
  bool bottom_up = false;
  std::size_t line_bytes = 0; // 0: 3 bytes a pixel, unpadded
};

struct Rendered {
  std::vector<std::uint8_t> bytes; // line_bytes x height
  std::string error;
};

// The picture as viewers show it (EXIF orientation applied), turned a
// quarter clockwise when that matches a landscape or portrait panel better,
// scaled to `width` x `height` in linear light, transparency on white.
// Rows are decoded and shrunk as they come: no more than the panel and a
// few lines of the picture are held, unless the format can only give the
// whole picture at once (interlaced PNG, WebP, HEIF).
Rendered render(const Picture& picture, std::uint32_t width, std::uint32_t height,
                Scaling scaling = Scaling::fill, const Layout& layout = {});

} // namespace photo
