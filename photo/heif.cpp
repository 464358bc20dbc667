// HEIF and HEIC (the phones' pictures) through libheif: the primary image,
// turned and mirrored as its file says (so its EXIF orientation is not
// applied again), with its ICC profile.
#include "codec.h"

#include <algorithm>
#include <climits>
#include <libheif/heif.h>

namespace photo::codec {
namespace {

// Reads the primary image of a HEIF file through libheif and hands it on as RGB rows. facts and
// rows each open the file anew with open_file, which parses the bytes, takes the primary handle
// and checks the size. rows then decodes to one interleaved plane and sends it line by line
// through deliver. error_of turns libheif's failures into the shared phrases, and File frees what
// was opened on every way out.
bool sniff(const std::uint8_t* b, std::size_t n) {
  return n >= 12 && heif_check_filetype(b, static_cast<int>(std::min<std::size_t>(n, INT_MAX))) ==
                        heif_filetype_yes_supported;
}

// Whether a top-level box of the file runs past its end: a file cut inside
// its boxes, whatever libheif makes of the part that is there.
bool cut_inside_a_box(const Picture& p) {
  const std::uint8_t* b = p.bytes.data();
  const std::uint64_t n = p.bytes.size();
  for (std::uint64_t at = 0; at + 8 <= n;) {
    std::uint64_t size = std::uint64_t{b[at]} << 24 | std::uint64_t{b[at + 1]} << 16 |
                         std::uint64_t{b[at + 2]} << 8 | b[at + 3];
    std::uint64_t header = 8;
    if (size == 1) { // a 64-bit size follows the type
      if (at + 16 > n) return true;
      size = 0;
      for (int i = 0; i < 8; ++i) size = size << 8 | b[at + 8 + i];
      header = 16;
    }
    if (size == 0) return false;     // the last box, to the end of the file
    // This also keeps the walk moving: each step forward is at least 8 bytes, so the loop ends.
    if (size < header) return false; // no box at all: damaged, not cut
    // The size counts the header and is compared with what is left, since at + size could wrap for
    // a 64-bit size. In a file of 1000 bytes, a box at 24 of size 2000 exceeds the 976 left: cut.
    if (size > n - at) return true;
    at += size;
  }
  return false;
}

std::string error_of(const heif_error& e, const Picture& p) {
  const std::string& name = p.name;
  // The box walk comes before the other codes, so a cut file is called truncated whatever error
  // libheif gave for it.
  if (e.subcode == heif_suberror_End_of_data || cut_inside_a_box(p)) return truncated(name);
  if (e.code == heif_error_Memory_allocation_error) return too_much_memory(name);
  if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
    return fail(name, "a HEIF feature this build does not read (" + one_line(e.message) + ")");
  return damaged(name, one_line(e.message));
}

// The context and the primary image's handle, freed together.
struct File {
  heif_context* context = nullptr;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  ~File() {
    // Released in the reverse order of their making. Members stay null until made, so a return
    // halfway through open_file frees just what exists.
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    if (context) heif_context_free(context);
  }
};

std::string open_file(const Picture& p, File& f) {
  f.context = heif_context_alloc();
  if (!f.context) return too_much_memory(p.name);
  // The context reads p.bytes in place, so the picture's bytes must stay put and unchanged as long
  // as the File lives.
  heif_error e = heif_context_read_from_memory_without_copy(f.context, p.bytes.data(),
                                                            p.bytes.size(), nullptr);
  if (e.code == heif_error_Ok) e = heif_context_get_primary_image_handle(f.context, &f.handle);
  if (e.code != heif_error_Ok) return error_of(e, p);
  const int w = heif_image_handle_get_width(f.handle), h = heif_image_handle_get_height(f.handle);
  // A negative size becomes 0 here; cast directly, -1 would turn into 2^64 - 1.
  return check_size(p, w > 0 ? static_cast<std::uint64_t>(w) : 0,
                    h > 0 ? static_cast<std::uint64_t>(h) : 0);
}

std::vector<std::uint8_t> icc_of(const heif_image_handle* handle) {
  const auto type = heif_image_handle_get_color_profile_type(handle);
  // Only these two types carry raw ICC bytes. For others the result is empty, and open_colour then
  // leaves the data as sRGB.
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return {};
  std::vector<std::uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
  if (icc.empty() ||
      heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok)
    return {};
  return icc;
}

std::string facts(Picture& p) {
  File f;
  std::string error = open_file(p, f);
  if (!error.empty()) return error;
  p.facts.width = static_cast<std::uint32_t>(heif_image_handle_get_width(f.handle));
  p.facts.height = static_cast<std::uint32_t>(heif_image_handle_get_height(f.handle));
  p.facts.channels = heif_image_handle_has_alpha_channel(f.handle) ? 4 : 3;
  const int depth = heif_image_handle_get_luma_bits_per_pixel(f.handle);
  p.facts.bit_depth = static_cast<std::uint8_t>(depth > 0 ? depth : 8);
  p.facts.has_icc = !icc_of(f.handle).empty();
  return {};
}

std::string rows(const Picture& p, std::uint32_t, std::uint32_t, Sink& sink) {
  File f;
  std::string error = open_file(p, f);
  if (!error.empty()) return error;
  const bool alpha = heif_image_handle_has_alpha_channel(f.handle) != 0;
  const int channels = alpha ? 4 : 3;
  const std::uint64_t w = static_cast<std::uint64_t>(heif_image_handle_get_width(f.handle));
  // These sizes serve the memory estimate only, made before the decode takes the memory: 4000 x
  // 3000 with alpha counts 7 bytes a pixel, 84,000,000 in all. The rows go by the decoded image's
  // own size, read below.
  const std::uint64_t h = static_cast<std::uint64_t>(heif_image_handle_get_height(f.handle));
  // The decoded planes, and the interleaved picture made from them.
  error = check_buffer(p, w * h * (channels + 3));
  if (!error.empty()) return error;
  const heif_error e = heif_decode_image(
      f.handle, &f.image, heif_colorspace_RGB,
      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
  if (e.code != heif_error_Ok) return error_of(e, p);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(f.image, heif_channel_interleaved, &stride);
  const int out_w = heif_image_get_width(f.image, heif_channel_interleaved);
  const int out_h = heif_image_get_height(f.image, heif_channel_interleaved);
  // Lines may be padded, so stride can exceed the pixels' bytes; a smaller one would let the copy
  // below run past its line.
  if (!plane || out_w <= 0 || out_h <= 0 || stride < out_w * channels)
    return damaged(p.name, "no picture in its primary image");
  error = check_size(p, static_cast<std::uint64_t>(out_w), static_cast<std::uint64_t>(out_h));
  if (!error.empty()) return error;
  if (!sink.begin(sink.self, static_cast<std::uint32_t>(out_w), static_cast<std::uint32_t>(out_h),
                  &error))
    return error;
  // channels stays 3 with alpha too, as deliver is told of alpha separately. File does not own the
  // transform, so a return added before close_colour would leak it.
  Colour colour;
  const std::vector<std::uint8_t> icc = icc_of(f.handle);
  open_colour(colour, icc.data(), icc.size());
  std::vector<std::uint8_t> row(static_cast<std::size_t>(out_w) * channels),
      rgb(static_cast<std::size_t>(out_w) * 3);
  for (int y = 0; y < out_h; ++y) {
    // deliver lays alpha on white in place, and the plane is read-only, so each line is copied
    // first.
    std::copy_n(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), row.size(),
                row.begin());
    deliver(colour, row.data(), static_cast<std::uint32_t>(out_w), alpha, rgb.data(), sink);
  }
  close_colour(colour);
  return {};
}

} // namespace

extern const Codec kHeif = {Format::heif, sniff, facts, rows};

} // namespace photo::codec
