// Pictures from outside (cameras, phones, sticks, uploads): their facts
// read from the header first, then decoded to 8-bit RGB in sRGB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace photo {

enum class Format : std::uint8_t { jpeg, png };

// Checked against the header before any pixel is decoded.
struct Limits {
  std::uint64_t max_pixels = std::uint64_t{1} << 28;
  std::uint64_t max_bytes = std::uint64_t{1} << 30; // the file, and any decoded buffer
};

struct Facts {
  Format format = Format::jpeg;
  std::uint32_t width = 0;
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

// error is empty on success, else one line naming the file.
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

// A JPEG is decoded at the smallest of 1/8, 1/4, 1/2, 1 whose size is not
// below min_width x min_height (0 x 0: full size); a PNG at full size.
Decoded decode(const Picture& picture, std::uint32_t min_width = 0, std::uint32_t min_height = 0);

} // namespace photo
