#include "photo.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

namespace photo {
namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr char exif_prefix[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr unsigned jpeg_denoms[] = {8, 4, 2, 1};
constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t tiff_short = 3;

std::string fail(const std::string& name, const std::string& what) {
  return name + ": " + what;
}

// --- EXIF: only IFD0's orientation, every offset bounded by the blob ---------

std::uint32_t read_u(const std::uint8_t* p, int n, bool big) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= std::uint32_t{p[big ? i : n - 1 - i]} << (8 * (n - 1 - i));
  return v;
}

std::uint8_t exif_orientation(const std::uint8_t* tiff, std::size_t size) {
  if (size < 8) return 1;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    big = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    big = true;
  else
    return 1;
  if (read_u(tiff + 2, 2, big) != 42) return 1;
  const std::uint64_t ifd = read_u(tiff + 4, 4, big);
  if (ifd + 2 > size) return 1;
  const std::uint64_t count = read_u(tiff + ifd, 2, big);
  if (ifd + 2 + count * 12 > size) return 1;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = tiff + ifd + 2 + i * 12;
    if (read_u(e, 2, big) != orientation_tag) continue;
    if (read_u(e + 2, 2, big) != tiff_short || read_u(e + 4, 4, big) != 1) return 1;
    const std::uint32_t v = read_u(e + 8, 2, big);
    return v >= 1 && v <= 8 ? static_cast<std::uint8_t>(v) : 1;
  }
  return 1;
}

// --- colour: an embedded profile to sRGB, else the data taken as sRGB -------

// Native rows are grey (1), RGB (3) or CMYK (4, inverted when Adobe wrote it).
struct Colour {
  cmsHTRANSFORM transform = nullptr;
  int channels = 3;
  bool inverted = false;
};

void open_colour(Colour& c, const std::vector<std::uint8_t>& icc) {
  if (icc.empty()) return;
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (!in) return; // an unreadable profile: the data taken as sRGB
  constexpr struct {
    int channels;
    cmsColorSpaceSignature space;
  } spaces[] = {{1, cmsSigGrayData}, {3, cmsSigRgbData}, {4, cmsSigCmykData}};
  bool matches = false;
  for (const auto& s : spaces)
    if (s.channels == c.channels && s.space == cmsGetColorSpace(in)) matches = true;
  if (matches) {
    const cmsUInt32Number type = c.channels == 1   ? TYPE_GRAY_8
                                 : c.channels == 3 ? TYPE_RGB_8
                                 : c.inverted      ? TYPE_CMYK_8_REV
                                                   : TYPE_CMYK_8;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    c.transform = cmsCreateTransform(in, type, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                     cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(in);
}

void close_colour(Colour& c) {
  if (c.transform) cmsDeleteTransform(c.transform);
  c.transform = nullptr;
}

void to_rgb(const Colour& c, const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  if (c.transform) {
    cmsDoTransform(c.transform, in, out, width);
    return;
  }
  for (std::uint32_t x = 0; x < width; ++x, out += 3) {
    if (c.channels == 1) {
      out[0] = out[1] = out[2] = in[x];
    } else if (c.channels == 3) {
      std::memcpy(out, in + 3 * x, 3);
    } else {
      const std::uint8_t* p = in + 4 * x;
      const auto ink = [&](int i) { return c.inverted ? p[i] : 255 - p[i]; };
      for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>((ink(i) * ink(3) + 127) / 255);
    }
  }
}

// Rows of `channels` bytes (one of them alpha when `alpha`) over white.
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

std::string check_size(const Picture& p, std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) return fail(p.name, "the picture has no pixels (damaged)");
  if (w * h > p.limits.max_pixels)
    return fail(p.name, std::to_string(w) + " x " + std::to_string(h) +
                            " pixels is more than the limit of " +
                            std::to_string(p.limits.max_pixels) + " pixels");
  if (w * h > p.limits.max_bytes / 3) // w * h * 3 might not fit a caller's limit
    return fail(p.name, std::to_string(w) + " x " + std::to_string(h) + " pixels would need " +
                            std::to_string(w * h * 3) + " bytes, more than the limit of " +
                            std::to_string(p.limits.max_bytes) + " bytes");
  return {};
}

// --- JPEG --------------------------------------------------------------------

// Every libjpeg state lives here, outside the frame setjmp returns to.
struct JpegJob {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  bool truncated = false;
  std::string message;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  auto* job = reinterpret_cast<JpegJob*>(cinfo->client_data);
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  job->message = text;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) job->truncated = true;
  std::longjmp(job->jump, 1);
}

// A warning is corrupt or missing data: the picture is refused, never
// printed with grey blocks. Stray bytes between markers, which many cameras
// write, lose no pixel and are let through.
void jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA) jpeg_fail(cinfo);
}

void jpeg_start(JpegJob& job, const Picture& p) {
  job.cinfo.err = jpeg_std_error(&job.err);
  job.err.error_exit = jpeg_fail;
  job.err.emit_message = jpeg_message;
  job.cinfo.client_data = &job;
  jpeg_create_decompress(&job.cinfo);
  job.cinfo.mem->max_memory_to_use = static_cast<long>(p.limits.max_bytes);
  jpeg_mem_src(&job.cinfo, p.bytes.data(), static_cast<unsigned long>(p.bytes.size()));
}

std::string jpeg_error(const JpegJob& job, const std::string& name) {
  const int code = job.err.msg_code;
  if (job.truncated) return fail(name, "the picture is truncated");
  if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
    return fail(name, "decoding the picture needs more memory than the limit");
  return fail(name, "the picture is damaged (" + job.message + ")");
}

std::string jpeg_facts(Picture& p) {
  JpegJob job;
  jpeg_start(job, p);
  std::string error;
  if (setjmp(job.jump) == 0) {
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(&job.cinfo, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&job.cinfo, TRUE);
    Facts& f = p.facts;
    f.format = Format::jpeg;
    f.width = job.cinfo.image_width;
    f.height = job.cinfo.image_height;
    f.bit_depth = static_cast<std::uint8_t>(job.cinfo.data_precision);
    f.channels = static_cast<std::uint8_t>(job.cinfo.num_components);
    for (jpeg_saved_marker_ptr m = job.cinfo.marker_list; m; m = m->next)
      if (m->marker == JPEG_APP0 + 1 && m->data_length > sizeof exif_prefix &&
          std::memcmp(m->data, exif_prefix, sizeof exif_prefix) == 0) {
        f.orientation =
            exif_orientation(m->data + sizeof exif_prefix, m->data_length - sizeof exif_prefix);
        break;
      }
    JOCTET* icc = nullptr;
    unsigned icc_size = 0;
    f.has_icc = jpeg_read_icc_profile(&job.cinfo, &icc, &icc_size) && icc_size > 0;
    std::free(icc);
    error = check_size(p, f.width, f.height);
  } else {
    error = jpeg_error(job, p.name);
  }
  jpeg_destroy_decompress(&job.cinfo);
  return error;
}

struct JpegOut {
  Image image;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> icc;
  Colour colour;
};

void jpeg_run(JpegJob& job, JpegOut& out, std::uint32_t min_w, std::uint32_t min_h) {
  jpeg_decompress_struct& c = job.cinfo;
  jpeg_save_markers(&c, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(&c, TRUE);
  JOCTET* icc = nullptr;
  unsigned icc_size = 0;
  if (jpeg_read_icc_profile(&c, &icc, &icc_size) && icc) out.icc.assign(icc, icc + icc_size);
  std::free(icc);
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
  for (unsigned d : jpeg_denoms) {
    if (min_w == 0 && min_h == 0) break;
    const std::uint64_t w = (std::uint64_t{c.image_width} + d - 1) / d;
    const std::uint64_t h = (std::uint64_t{c.image_height} + d - 1) / d;
    if (w >= min_w && h >= min_h) {
      c.scale_denom = d;
      break;
    }
  }
  jpeg_start_decompress(&c);
  open_colour(out.colour, out.icc);
  out.image.width = c.output_width;
  out.image.height = c.output_height;
  out.image.rgb.resize(std::size_t{c.output_width} * c.output_height * 3);
  out.row.resize(std::size_t{c.output_width} * c.output_components);
  while (c.output_scanline < c.output_height) {
    const std::size_t y = c.output_scanline;
    JSAMPROW rows[] = {out.row.data()};
    jpeg_read_scanlines(&c, rows, 1);
    to_rgb(out.colour, out.row.data(), out.image.rgb.data() + y * c.output_width * 3,
           c.output_width);
  }
  jpeg_finish_decompress(&c);
}

Decoded jpeg_decode(const Picture& p, std::uint32_t min_w, std::uint32_t min_h) {
  JpegJob job;
  JpegOut out;
  jpeg_start(job, p);
  Decoded d;
  if (setjmp(job.jump) == 0) {
    jpeg_run(job, out, min_w, min_h);
    d.image = std::move(out.image);
  } else {
    d.error = jpeg_error(job, p.name);
  }
  close_colour(out.colour);
  jpeg_destroy_decompress(&job.cinfo);
  return d;
}

// --- PNG ---------------------------------------------------------------------

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
  bool truncated = false;
  std::string message;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp text) {
  static_cast<PngJob*>(png_get_error_ptr(png))->message = text;
  png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->size - job->at) {
    job->truncated = true;
    png_error(png, "truncated");
  }
  std::memcpy(out, job->data + job->at, n);
  job->at += n;
}

bool png_start(PngJob& job, const Picture& p) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, png_fail, png_warn);
  if (!job.png) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  job.data = p.bytes.data();
  job.size = p.bytes.size();
  png_set_read_fn(job.png, &job, png_read_bytes);
  return true;
}

std::string png_error_text(const PngJob& job, const std::string& name) {
  if (job.truncated) return fail(name, "the picture is truncated");
  return fail(name, "the picture is damaged (" + job.message + ")");
}

void png_stop(PngJob& job) {
  png_destroy_read_struct(&job.png, &job.info, nullptr);
}

std::vector<std::uint8_t> png_icc(png_structp png, png_infop info) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep icc = nullptr;
  png_uint_32 size = 0;
  if (png_get_iCCP(png, info, &name, &compression, &icc, &size) && icc) return {icc, icc + size};
  return {};
}

std::string png_facts(Picture& p) {
  PngJob job;
  if (!png_start(job, p)) {
    png_stop(job);
    return fail(p.name, "out of memory");
  }
  std::string error;
  if (setjmp(png_jmpbuf(job.png)) == 0) {
    png_read_info(job.png, job.info);
    Facts& f = p.facts;
    f.format = Format::png;
    f.width = png_get_image_width(job.png, job.info);
    f.height = png_get_image_height(job.png, job.info);
    f.bit_depth = png_get_bit_depth(job.png, job.info);
    f.channels = png_get_channels(job.png, job.info);
    f.has_icc = png_get_valid(job.png, job.info, PNG_INFO_iCCP) != 0;
    png_uint_32 exif_size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(job.png, job.info, &exif_size, &exif) && exif)
      f.orientation = exif_orientation(exif, exif_size);
    error = check_size(p, f.width, f.height);
  } else {
    error = png_error_text(job, p.name);
  }
  png_stop(job);
  return error;
}

struct PngOut {
  Image image;
  std::vector<std::uint8_t> rows; // one row, or every row when interlaced
  Colour colour;
  std::string error;
};

void png_run(PngJob& job, PngOut& out, const Picture& p) {
  png_structp png = job.png;
  png_infop info = job.info;
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::uint32_t w = png_get_image_width(png, info);
  const std::uint32_t h = png_get_image_height(png, info);
  const int channels = png_get_channels(png, info);
  const std::uint64_t row_bytes = png_get_rowbytes(png, info);
  const std::uint64_t buffered = passes > 1 ? row_bytes * h : row_bytes;
  if (buffered > p.limits.max_bytes) {
    out.error = fail(p.name, "decoding the picture needs more memory than the limit");
    return;
  }
  const bool alpha = channels == 2 || channels == 4;
  out.colour.channels = alpha ? channels - 1 : channels;
  open_colour(out.colour, png_icc(png, info));
  out.image.width = w;
  out.image.height = h;
  out.image.rgb.resize(std::size_t{w} * h * 3);
  out.rows.resize(buffered);
  const auto convert = [&](std::uint8_t* row, std::uint32_t y) {
    if (alpha) composite_on_white(row, w, channels);
    to_rgb(out.colour, row, out.image.rgb.data() + std::size_t{y} * w * 3, w);
  };
  if (passes > 1) {
    for (int pass = 0; pass < passes; ++pass)
      for (std::uint32_t y = 0; y < h; ++y) png_read_row(png, &out.rows[y * row_bytes], nullptr);
    for (std::uint32_t y = 0; y < h; ++y) convert(&out.rows[y * row_bytes], y);
  } else {
    for (std::uint32_t y = 0; y < h; ++y) {
      png_read_row(png, out.rows.data(), nullptr);
      convert(out.rows.data(), y);
    }
  }
  png_read_end(png, nullptr);
}

Decoded png_decode(const Picture& p) {
  PngJob job;
  PngOut out;
  Decoded d;
  if (!png_start(job, p)) {
    png_stop(job);
    d.error = fail(p.name, "out of memory");
    return d;
  }
  if (setjmp(png_jmpbuf(job.png)) == 0) {
    png_run(job, out, p);
    if (out.error.empty()) d.image = std::move(out.image);
    d.error = out.error;
  } else {
    d.error = png_error_text(job, p.name);
  }
  close_colour(out.colour);
  png_stop(job);
  return d;
}

} // namespace

Opened open_memory(std::string name, std::vector<std::uint8_t> bytes, const Limits& limits) {
  Opened o;
  Picture& p = o.picture;
  p.name = std::move(name);
  p.bytes = std::move(bytes);
  p.limits = limits;
  const auto starts = [&](const void* prefix, std::size_t n) {
    return p.bytes.size() >= n && std::memcmp(p.bytes.data(), prefix, n) == 0;
  };
  constexpr std::uint8_t jpeg_soi[] = {0xff, 0xd8, 0xff};
  if (p.bytes.size() > limits.max_bytes)
    o.error = fail(p.name, "the file is larger than the limit of " +
                               std::to_string(limits.max_bytes) + " bytes");
  else if (starts(jpeg_soi, sizeof jpeg_soi))
    o.error = jpeg_facts(p);
  else if (starts(png_signature, sizeof png_signature))
    o.error = png_facts(p);
  else
    o.error = fail(p.name, "not a JPEG or PNG picture");
  return o;
}

Opened open(const std::string& path, const Limits& limits) {
  Opened o;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    o.error = fail(path, std::strerror(errno));
    return o;
  }
  struct stat st {};
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (fstat(fd, &st) != 0)
    error = std::strerror(errno);
  else if (S_ISDIR(st.st_mode))
    error = std::strerror(EISDIR);
  else if (static_cast<std::uint64_t>(st.st_size) > limits.max_bytes)
    error = "the file is larger than the limit of " + std::to_string(limits.max_bytes) + " bytes";
  else {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = std::strerror(errno);
        break;
      }
      if (n == 0) break; // shrank while read: what is there is judged
      at += static_cast<std::size_t>(n);
    }
    bytes.resize(at);
  }
  ::close(fd);
  if (!error.empty()) {
    o.error = fail(path, error);
    return o;
  }
  return open_memory(path, std::move(bytes), limits);
}

Decoded decode(const Picture& picture, std::uint32_t min_width, std::uint32_t min_height) {
  if (picture.facts.format == Format::jpeg) return jpeg_decode(picture, min_width, min_height);
  return png_decode(picture);
}

} // namespace photo
