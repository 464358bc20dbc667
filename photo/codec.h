// What every decoder of the library gives: one row of the table below per
// format, each with its facts from the header and its rows, top to bottom,
// as 8-bit RGB in sRGB (profile converted, alpha laid on white). The table
// is the platform's: the projects' own decoders natively, the system's
// imaging component on Windows.
#pragma once

#include "photo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace photo::codec {

// Where decoded rows go. begin() is told the size the rows come at (the
// decoder's scaled size) and may refuse it with a message; row() is called
// once per line, in order.
struct Sink {
  void* self = nullptr;
  bool (*begin)(void* self, std::uint32_t width, std::uint32_t height,
                std::string* error) = nullptr;
  void (*row)(void* self, const std::uint8_t* rgb) = nullptr;
};

struct Codec {
  Format format;
  // Whether the first bytes are this format's.
  bool (*sniff)(const std::uint8_t* bytes, std::size_t size);
  // Fills picture.facts from the header; an error when the header is
  // damaged or the size is past the limits (check_size).
  std::string (*facts)(Picture& picture);
  // Decodes to rows no smaller than min_width x min_height when the decoder
  // can scale cheaply, else at full size.
  std::string (*rows)(const Picture& picture, std::uint32_t min_width, std::uint32_t min_height,
                      Sink& sink);
  // Whether the system has the decoder now (one Windows installs as an
  // extension); null: always. An absent one is not listed as read.
  bool (*present)() = nullptr;
};

// This platform's decoders, in the order their signatures are tried. Rows
// are defined in their own sources, so the table holds their addresses.
extern const Codec* const kCodecs[];
extern const std::size_t kCodecCount;

// --- shared by the decoders -------------------------------------------------

// "name: what".
std::string fail(const std::string& name, const std::string& what);
// A decoder's own text as one line: its line ends and runs of spaces one space.
std::string one_line(const char* text);
// The phrases every decoder uses, so a file says the same on every platform.
std::string truncated(const std::string& name);                       // cut short
std::string damaged(const std::string& name, const std::string& why); // why may be empty
std::string too_much_memory(const std::string& name);

// Empty when width x height is a picture within the limits, else why not.
std::string check_size(const Picture& picture, std::uint64_t width, std::uint64_t height);
// Empty when a buffer of `bytes` fits the limits.
std::string check_buffer(const Picture& picture, std::uint64_t bytes);

// IFD0's orientation of an EXIF blob (TIFF header first): 1..8, 1 when
// absent or unreadable. Every offset is bounded by the blob.
std::uint8_t exif_orientation(const std::uint8_t* tiff, std::size_t size);

// An embedded profile to sRGB (perceptual, black point compensated); no
// profile, or one that does not fit the data, leaves the data as sRGB.
// Native rows are grey (1), RGB (3) or CMYK (4, inverted as Adobe writes).
struct Colour {
  void* transform = nullptr;
  int channels = 3;
  bool inverted = false;
};
void open_colour(Colour& colour, const std::uint8_t* icc, std::size_t size);
void close_colour(Colour& colour);
void to_rgb(const Colour& colour, const std::uint8_t* in, std::uint8_t* out, std::uint32_t width);
// The data taken as sRGB, the colour's transform left out: grey repeated,
// RGB as it is, CMYK by the plain formula.
void plain_rgb(const Colour& colour, const std::uint8_t* in, std::uint8_t* out,
               std::uint32_t width);

// `channels` bytes a pixel, the last one alpha, to channels - 1 over white, in place.
void composite_on_white(std::uint8_t* row, std::uint32_t width, int channels);

// A decoded row of colour.channels bytes a pixel, and one of alpha after
// them when `alpha`, to the sink: laid on white (in place), converted into
// `rgb` (width * 3 bytes), delivered.
void deliver(const Colour& colour, std::uint8_t* row, std::uint32_t width, bool alpha,
             std::uint8_t* rgb, Sink& sink);

} // namespace photo::codec
