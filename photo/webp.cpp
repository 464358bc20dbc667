// WebP through libwebp: the still picture, scaled by the decoder's own
// area filter when it is much larger than asked; its ICC and EXIF chunks
// through the demuxer.
#include "codec.h"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

namespace photo::codec {
namespace {

// Bytes 4 to 7, the RIFF size, are not looked at, so a file cut short still sniffs as WebP and
// gets its error from the later steps.
bool sniff(const std::uint8_t* b, std::size_t n) {
  return n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
}

// The first three statuses get wording of their own; the rest, a bitstream error among them, end
// as plain damage with no detail.
std::string status_error(VP8StatusCode status, const std::string& name) {
  switch (status) {
  case VP8_STATUS_NOT_ENOUGH_DATA:
    return truncated(name);
  case VP8_STATUS_OUT_OF_MEMORY:
    return too_much_memory(name);
  case VP8_STATUS_UNSUPPORTED_FEATURE:
    return fail(name, "a WebP feature this build does not read");
  default:
    return damaged(name, "");
  }
}

// The container's side chunks; empty when absent.
struct Chunks {
  std::vector<std::uint8_t> icc, exif;
};

// Copies both chunks out, so the result does not depend on the demuxer deleted at the end. A
// container the demuxer refuses gives two empty vectors: that costs the profile and the
// orientation, not the picture.
Chunks chunks_of(const Picture& p) {
  Chunks c;
  WebPData data{p.bytes.data(), p.bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return c;
  const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
  WebPChunkIterator it;
  // Chunks are counted from 1, so this asks for the first. The iterator is released only where the
  // call succeeded and filled it.
  if ((flags & ICCP_FLAG) && WebPDemuxGetChunk(demux, "ICCP", 1, &it)) {
    c.icc.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  if ((flags & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
    c.exif.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
  }
  WebPDemuxDelete(demux);
  return c;
}

// The gate both facts and rows pass first: an empty string means f is filled, the picture is still
// and its size is accepted.
std::string features(const Picture& p, WebPBitstreamFeatures* f) {
  const VP8StatusCode status = WebPGetFeatures(p.bytes.data(), p.bytes.size(), f);
  if (status != VP8_STATUS_OK) return status_error(status, p.name);
  if (f->has_animation) return fail(p.name, "animated WebP pictures are not read");
  return check_size(p, static_cast<std::uint64_t>(f->width), static_cast<std::uint64_t>(f->height));
}

std::string facts(Picture& p) {
  WebPBitstreamFeatures f{};
  std::string error = features(p, &f);
  if (!error.empty()) return error;
  p.facts.width = static_cast<std::uint32_t>(f.width);
  p.facts.height = static_cast<std::uint32_t>(f.height);
  p.facts.channels = f.has_alpha ? 4 : 3;
  const Chunks c = chunks_of(p);
  p.facts.has_icc = !c.icc.empty();
  // Some writers keep the JPEG segment's "Exif\0\0" before the TIFF header.
  const std::size_t skip =
      c.exif.size() >= 6 && std::memcmp(c.exif.data(), "Exif\0\0", 6) == 0 ? 6 : 0;
  // A chunk that is empty, or holds the six prefix bytes and nothing more, leaves the orientation
  // as it was.
  if (c.exif.size() > skip)
    p.facts.orientation = exif_orientation(c.exif.data() + skip, c.exif.size() - skip);
  return {};
}

// The features go into config.input, which sets the size, the channels and the scale. The sink is
// told the size before the decoding, so a decoding error can still follow begin.
std::string rows(const Picture& p, std::uint32_t min_w, std::uint32_t min_h, Sink& sink) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return too_much_memory(p.name);
  std::string error = features(p, &config.input);
  if (!error.empty()) return error;
  const auto w = static_cast<std::uint32_t>(config.input.width);
  const auto h = static_cast<std::uint32_t>(config.input.height);
  // A whole factor the decoder's scaler takes the picture down by, no
  // further than asked.
  std::uint32_t k = 1;
  // The smaller of the two ratios wins, so neither side falls below what was asked: 4000x3000 for
  // 1000x1000 gives min(4, 3) = 3, then 1334x1000. A side asked as 0 sets no limit, and the max
  // keeps k at 1 for a picture smaller than asked.
  if (min_w || min_h)
    k = std::max<std::uint32_t>(1, std::min(min_w ? w / min_w : h, min_h ? h / min_h : w));
  const std::uint32_t out_w = (w + k - 1) / k, out_h = (h + k - 1) / k;
  const bool alpha = config.input.has_alpha != 0;
  const int channels = alpha ? 4 : 3;
  error = check_buffer(p, std::uint64_t{out_w} * out_h * channels);
  if (!error.empty()) return error;
  if (!sink.begin(sink.self, out_w, out_h, &error)) return error;
  std::vector<std::uint8_t> pixels(std::size_t{out_w} * out_h * channels);
  config.options.use_threads = 0;
  if (k > 1) {
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(out_w);
    config.options.scaled_height = static_cast<int>(out_h);
  }
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  // The decoder writes straight into pixels, so stride and size must describe that vector exactly.
  // WebPFreeDecBuffer leaves external memory alone, and the rows are still there after it.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(out_w * channels);
  config.output.u.RGBA.size = pixels.size();
  const VP8StatusCode status = WebPDecode(p.bytes.data(), p.bytes.size(), &config);
  // Called ahead of the status test, so a failed decoding passes through it too.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return status_error(status, p.name);
  Colour colour;
  const Chunks c = chunks_of(p);
  open_colour(colour, c.icc.data(), c.icc.size());
  std::vector<std::uint8_t> rgb(std::size_t{out_w} * 3);
  for (std::uint32_t y = 0; y < out_h; ++y) {
    deliver(colour, pixels.data() + std::size_t{y} * out_w * channels, out_w, alpha, rgb.data(),
            sink);
  }
  close_colour(colour);
  return {};
}

} // namespace

extern const Codec kWebp = {Format::webp, sniff, facts, rows};

} // namespace photo::codec
