// JPEG through libjpeg-turbo: scaled in the DCT (1/8, 1/4, 1/2) to the
// smallest size not below what is asked, one scanline at a time.
#include "codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>

// Its message numbers depend on jpeglib.h's configuration: after it.
#include <jerror.h>

namespace photo::codec {
namespace {

constexpr char kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr unsigned kDenominators[] = {8, 4, 2, 1};

// Every libjpeg state lives here, outside the frame setjmp returns to.
struct Job {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  bool truncated = false;
  std::string message;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* job = static_cast<Job*>(cinfo->client_data);
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  job->message = text;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) job->truncated = true;
  std::longjmp(job->jump, 1);
}

// A warning is corrupt or missing data: the picture is refused, never
// printed with grey blocks. Stray bytes between markers, which many cameras
// write, and a damaged ICC marker (the picture is then taken as sRGB) lose
// no pixel and are let through.
void on_message(j_common_ptr cinfo, int level) {
  const int code = cinfo->err->msg_code;
  if (level < 0 && code != JWRN_EXTRANEOUS_DATA && code != JWRN_BOGUS_ICC) on_error(cinfo);
}

void start(Job& job, const Picture& p) {
  job.cinfo.err = jpeg_std_error(&job.err);
  job.err.error_exit = on_error;
  job.err.emit_message = on_message;
  job.cinfo.client_data = &job;
  jpeg_create_decompress(&job.cinfo);
  job.cinfo.mem->max_memory_to_use = static_cast<long>(p.limits.max_bytes);
  jpeg_mem_src(&job.cinfo, p.bytes.data(), static_cast<unsigned long>(p.bytes.size()));
}

std::string error_of(const Job& job, const std::string& name) {
  const int code = job.err.msg_code;
  if (job.truncated) return truncated(name);
  if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) return too_much_memory(name);
  return damaged(name, job.message);
}

bool sniff(const std::uint8_t* b, std::size_t n) {
  return n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

std::string facts(Picture& p) {
  Job job;
  start(job, p);
  std::string error;
  if (setjmp(job.jump) == 0) {
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&job.cinfo, TRUE);
    Facts& f = p.facts;
    f.width = job.cinfo.image_width;
    f.height = job.cinfo.image_height;
    f.bit_depth = static_cast<std::uint8_t>(job.cinfo.data_precision);
    f.channels = static_cast<std::uint8_t>(job.cinfo.num_components);
    for (jpeg_saved_marker_ptr m = job.cinfo.marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1 && m->data_length > sizeof kExifPrefix &&
          std::memcmp(m->data, kExifPrefix, sizeof kExifPrefix) == 0) {
        f.orientation =
            exif_orientation(m->data + sizeof kExifPrefix, m->data_length - sizeof kExifPrefix);
        break;
      }
    JOCTET* icc = nullptr;
    unsigned icc_size = 0;
    f.has_icc = jpeg_read_icc_profile(&job.cinfo, &icc, &icc_size) && icc_size > 0;
    std::free(icc);
    error = check_size(p, f.width, f.height);
  } else {
    error = error_of(job, p.name);
  }
  jpeg_destroy_decompress(&job.cinfo);
  return error;
}

struct Out {
  std::vector<std::uint8_t> row, rgb;
  Colour colour;
  std::string error;
};

void run(Job& job, Out& out, const Picture& p, std::uint32_t min_w, std::uint32_t min_h,
         Sink& sink) {
  jpeg_decompress_struct& c = job.cinfo;
  jpeg_save_markers(&c, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(&c, TRUE);
  out.colour.channels = 3;
  if (c.jpeg_color_space == JCS_GRAYSCALE) {
    c.out_color_space = JCS_GRAYSCALE;
    out.colour.channels = 1;
  } else if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
    c.out_color_space = JCS_CMYK;
    out.colour.channels = 4;
    out.colour.inverted = c.saw_Adobe_marker;
  } else {
    c.out_color_space = JCS_RGB;
  }
  c.scale_num = 1;
  c.scale_denom = 1;
  for (unsigned d : kDenominators) {
    if (min_w == 0 && min_h == 0) break;
    const std::uint64_t w = (std::uint64_t{c.image_width} + d - 1) / d;
    const std::uint64_t h = (std::uint64_t{c.image_height} + d - 1) / d;
    if (w >= min_w && h >= min_h) {
      c.scale_denom = d;
      break;
    }
  }
  jpeg_calc_output_dimensions(&c);
  // A progressive picture keeps every coefficient until its last scan.
  if (jpeg_has_multiple_scans(&c)) {
    const std::uint64_t blocks = (std::uint64_t{c.image_width} + 7) / 8 *
                                 ((std::uint64_t{c.image_height} + 7) / 8) * c.num_components;
    out.error = check_buffer(p, blocks * 128);
    if (!out.error.empty()) return;
  }
  if (!sink.begin(sink.self, c.output_width, c.output_height, &out.error)) return;
  JOCTET* icc = nullptr;
  unsigned icc_size = 0;
  if (jpeg_read_icc_profile(&c, &icc, &icc_size) && icc) open_colour(out.colour, icc, icc_size);
  std::free(icc);
  jpeg_start_decompress(&c);
  out.row.resize(std::size_t{c.output_width} * c.output_components);
  out.rgb.resize(std::size_t{c.output_width} * 3);
  while (c.output_scanline < c.output_height) {
    JSAMPROW rows[] = {out.row.data()};
    jpeg_read_scanlines(&c, rows, 1);
    deliver(out.colour, out.row.data(), c.output_width, false, out.rgb.data(), sink);
  }
  jpeg_finish_decompress(&c);
}

std::string rows(const Picture& p, std::uint32_t min_w, std::uint32_t min_h, Sink& sink) {
  Job job;
  Out out;
  start(job, p);
  std::string error;
  if (setjmp(job.jump) == 0) {
    // The decoder's state is freed below whatever happens; a buffer within
    // the limits may still not be had.
    try {
      run(job, out, p, min_w, min_h, sink);
      error = out.error;
    } catch (const std::bad_alloc&) {
      error = too_much_memory(p.name);
    }
  } else {
    error = error_of(job, p.name);
  }
  close_colour(out.colour);
  jpeg_destroy_decompress(&job.cinfo);
  return error;
}

} // namespace

extern const Codec kJpeg = {Format::jpeg, sniff, facts, rows};

} // namespace photo::codec
