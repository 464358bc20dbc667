// What a picture file's first bytes tell before it is decoded: the format,
// the size, and for a JPEG the EXIF orientation, which the decoder does not
// apply. Every field is bounds-checked: a damaged header reads as unknown.
#include "tool.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace veskctl {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

bool read_bytes(std::FILE* file, uint8_t* bytes, size_t count) {
  return std::fread(bytes, 1, count, file) == count;
}

uint32_t big16(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) << 8 | b[1];
}
uint32_t big32(const uint8_t* b) {
  return big16(b) << 16 | big16(b + 2);
}
uint32_t little16(const uint8_t* b) {
  return static_cast<uint32_t>(b[1]) << 8 | b[0];
}
uint32_t little32(const uint8_t* b) {
  return little16(b + 2) << 16 | little16(b);
}

// The start-of-frame markers that carry the picture's size (not DHT, JPG, DAC).
bool frame_marker(int marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The segments up to the first frame header: the first EXIF segment's
// orientation and the frame's size.
void read_jpeg(std::FILE* file, PictureHeader* header) {
  bool have_orientation = false;
  for (;;) {
    int c = std::fgetc(file);
    if (c != 0xFF) return;
    int marker = 0xFF;
    while (marker == 0xFF) marker = std::fgetc(file); // fill bytes
    if (marker == EOF || marker == 0xD9 || marker == 0xDA) return;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
    uint8_t length_bytes[2];
    if (!read_bytes(file, length_bytes, 2)) return;
    const uint32_t length = big16(length_bytes);
    if (length < 2) return;
    std::vector<uint8_t> payload;
    if ((marker == 0xE1 && !have_orientation) || frame_marker(marker)) {
      payload.resize(length - 2);
      if (!read_bytes(file, payload.data(), payload.size())) return;
    } else if (std::fseek(file, static_cast<long>(length - 2), SEEK_CUR) != 0) {
      return;
    }
    if (marker == 0xE1 && !have_orientation) {
      int orientation = exif_orientation(payload.data(), payload.size());
      if (orientation != 0) {
        header->orientation = orientation;
        have_orientation = true;
      }
    } else if (frame_marker(marker)) {
      // Precision, then lines and samples per line.
      if (payload.size() < 5) return;
      header->height = big16(&payload[1]);
      header->width = big16(&payload[3]);
      return;
    }
  }
}

} // namespace

int exif_orientation(const uint8_t* payload, size_t size) {
  // "Exif" and two zero bytes, then the TIFF block: byte order, 42, the
  // offset of the first directory; offsets count from the block's start.
  if (size < 6 + 8 || std::memcmp(payload, "Exif\0\0", 6) != 0) return 0;
  const uint8_t* tiff = payload + 6;
  const size_t length = size - 6;
  bool big = false;
  if (tiff[0] == 'M' && tiff[1] == 'M')
    big = true;
  else if (tiff[0] != 'I' || tiff[1] != 'I')
    return 0;
  auto u16 = [&](size_t at) { return big ? big16(tiff + at) : little16(tiff + at); };
  auto u32 = [&](size_t at) { return big ? big32(tiff + at) : little32(tiff + at); };
  if (u16(2) != 42) return 0;
  const size_t directory = u32(4);
  if (directory > length || length - directory < 2) return 0;
  const size_t entries = u16(directory);
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = directory + 2 + i * 12; // tag, type, count, value
    if (at > length || length - at < 12) return 0;
    if (u16(at) != kOrientationTag) continue;
    if (u16(at + 2) != kShortType || u32(at + 4) != 1) return 0;
    const uint32_t orientation = u16(at + 8);
    return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 0;
  }
  return 0;
}

PictureHeader read_header(const std::string& path) {
  PictureHeader header;
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return header;
  uint8_t start[26] = {};
  const size_t got = std::fread(start, 1, sizeof start, file.get());
  if (got >= 24 && std::memcmp(start, "\x89PNG\r\n\x1a\n", 8) == 0 &&
      std::memcmp(start + 12, "IHDR", 4) == 0) {
    header.format = PictureHeader::Format::Png;
    header.width = big32(start + 16);
    header.height = big32(start + 20);
  } else if (got >= 2 && start[0] == 0xFF && start[1] == 0xD8) {
    header.format = PictureHeader::Format::Jpeg;
    if (std::fseek(file.get(), 2, SEEK_SET) == 0) read_jpeg(file.get(), &header);
  } else if (got >= 26 && start[0] == 'B' && start[1] == 'M') {
    header.format = PictureHeader::Format::Bmp;
    if (little32(start + 14) == 12) { // the old header of 16-bit sizes
      header.width = little16(start + 18);
      header.height = little16(start + 20);
    } else {
      header.width = static_cast<int32_t>(little32(start + 18));
      // Negative for a picture stored top line first.
      header.height = static_cast<int32_t>(little32(start + 22));
      if (header.height < 0) header.height = -header.height;
    }
  }
  return header;
}

} // namespace veskctl
