// PNG through libpng, one row at a time; an interlaced picture, whose rows
// come in seven passes, is held whole within the limits.
#include "codec.h"

#include <cstring>
#include <new>
#include <png.h>

namespace photo::codec {
namespace {

// Reads a PNG from memory, either for its facts alone or for its pixels, which go to a sink. Both
// paths run the same course: a Job is started, setjmp is armed, libpng pulls bytes through a
// callback that advances the Job, and the Job is stopped whatever happened. A libpng error jumps
// back to that setjmp, leaving its text in the Job to become the returned error; an empty string
// means success.
constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

struct Job {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  bool truncated = false;
  std::string message;
};

// libpng requires that an error handler never return. The jump carries only the 1, so the text is
// saved first.
[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  static_cast<Job*>(png_get_error_ptr(png))->message = text;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<Job*>(png_get_io_ptr(png));
  // `at` never passes `size`, so the subtraction cannot wrap: with 100 bytes and `at` 90, a
  // request for 12 exceeds the 10 left.
  if (n > job->size - job->at) {
    job->truncated = true;
    png_error(png, "truncated");
  }
  std::memcpy(out, job->data + job->at, n);
  job->at += n;
}

bool start(Job& job, const Picture& p) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  job.data = p.bytes.data();
  job.size = p.bytes.size();
  png_set_read_fn(job.png, &job, read_bytes);
  // Text and other side chunks are bounded as the pixels are.
  png_set_chunk_malloc_max(job.png, static_cast<png_alloc_size_t>(p.limits.max_bytes));
  return true;
}

std::string error_of(const Job& job, const std::string& name) {
  // Tested first, since running out of bytes also leaves a message.
  if (job.truncated) return truncated(name);
  return damaged(name, job.message);
}

// Also takes a half-made Job: libpng ignores a null png, and info may be missing.
void stop(Job& job) {
  png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
}

bool sniff(const std::uint8_t* b, std::size_t n) {
  return n >= sizeof kSignature && std::memcmp(b, kSignature, sizeof kSignature) == 0;
}

std::uint32_t be32(const std::uint8_t* b) {
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

std::string facts(Picture& p) {
  // The size from IHDR, ahead of libpng, which reads on to the first IDAT
  // (and calls a file cut before it truncated, whatever size it claims).
  const std::uint8_t* b = p.bytes.data();
  // 8 bytes of signature, 4 of length, 4 of type, then width and height at 16 and 20: 24 in all.
  if (p.bytes.size() >= 24 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    std::string error = check_size(p, be32(b + 16), be32(b + 20));
    if (!error.empty()) return error;
  }
  Job job;
  if (!start(job, p)) {
    stop(job);
    return too_much_memory(p.name);
  }
  std::string error;
  if (setjmp(png_jmpbuf(job.png)) == 0) {
    png_read_info(job.png, job.info);
    Facts& f = p.facts;
    f.width = png_get_image_width(job.png, job.info);
    f.height = png_get_image_height(job.png, job.info);
    // No transformation is set here, so depth and channels are the file's own: a palette picture
    // has one channel.
    f.bit_depth = png_get_bit_depth(job.png, job.info);
    f.channels = png_get_channels(job.png, job.info);
    f.has_icc = png_get_valid(job.png, job.info, PNG_INFO_iCCP) != 0;
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(job.png, job.info, &exif_size, &exif) && exif)
      f.orientation = exif_orientation(exif, exif_size);
    error = check_size(p, f.width, f.height);
  } else {
    error = error_of(job, p.name);
  }
  stop(job);
  return error;
}

struct Out {
  std::vector<std::uint8_t> rows; // one row, or every row when interlaced
  std::vector<std::uint8_t> rgb;
  Colour colour;
  std::string error;
};

// An error jumps out past this frame, so its locals need no destructors; the buffers live in the
// caller's Out.
void run(Job& job, Out& out, const Picture& p, Sink& sink) {
  png_structp png = job.png;
  png_infop info = job.info;
  png_read_info(png, info);
  // Palettes, low-bit greys and transparency become full 8-bit channels; with 16 bits stripped,
  // every sample is one byte.
  png_set_expand(png);
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::uint32_t w = png_get_image_width(png, info);
  const std::uint32_t h = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  const std::uint64_t row_bytes = png_get_rowbytes(png, info);
  // An interlaced 1000 x 800 RGBA picture needs 4000 * 800 = 3,200,000 bytes, a plain one 4000.
  out.error = check_buffer(p, passes > 1 ? row_bytes * h : row_bytes);
  if (!out.error.empty()) return;
  if (!sink.begin(sink.self, w, h, &out.error)) return;
  // After expansion 2 is grey with alpha and 4 is RGB with alpha, leaving 1 or 3 colour channels.
  const bool alpha = channels == 2 || channels == 4;
  out.colour.channels = alpha ? channels - 1 : channels;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 icc_size = 0;
  if (png_get_iCCP(png, info, &name, &compression, &icc, &icc_size) && icc)
    open_colour(out.colour, icc, icc_size);
  out.rows.resize(passes > 1 ? row_bytes * h : row_bytes);
  out.rgb.resize(std::size_t{w} * 3);
  // Each pass fills in only some pixels of a row, so rows must persist between passes and go out
  // after the last.
  if (passes > 1) {
    for (int pass = 0; pass < passes; ++pass)
      for (std::uint32_t y = 0; y < h; ++y) png_read_row(png, &out.rows[y * row_bytes], nullptr);
    for (std::uint32_t y = 0; y < h; ++y)
      deliver(out.colour, &out.rows[y * row_bytes], w, alpha, out.rgb.data(), sink);
  } else {
    for (std::uint32_t y = 0; y < h; ++y) {
      png_read_row(png, out.rows.data(), nullptr);
      deliver(out.colour, out.rows.data(), w, alpha, out.rgb.data(), sink);
    }
  }
  // Reads on to the end chunk, so a file cut after its last row still fails, though the sink has
  // had every row.
  png_read_end(png, nullptr);
}

// The two sizes are ignored: the picture is decoded at full size.
std::string rows(const Picture& p, std::uint32_t, std::uint32_t, Sink& sink) {
  Job job;
  Out out;
  if (!start(job, p)) {
    stop(job);
    return too_much_memory(p.name);
  }
  std::string error;
  if (setjmp(png_jmpbuf(job.png)) == 0) {
    // The decoder's state is freed below whatever happens; a buffer within
    // the limits may still not be had.
    try {
      run(job, out, p, sink);
      error = out.error;
    } catch (const std::bad_alloc&) {
      error = too_much_memory(p.name);
    }
  } else {
    error = error_of(job, p.name);
  }
  close_colour(out.colour);
  stop(job);
  return error;
}

} // namespace

// Without `extern` a namespace-scope const would be invisible to other translation units.
extern const Codec kPng = {Format::png, sniff, facts, rows};

} // namespace photo::codec
