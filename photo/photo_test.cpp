/*
 * Makes small JPEG and PNG files in memory with libjpeg, libpng and Little CMS, then opens and
 * decodes them and compares sizes, facts, pixels and messages with known values. A recipe struct
 * describes each picture and make_jpeg() or make_png() turns it into bytes, with EXIF from
 * make_tiff() and a profile from adobe_like_profile() where wanted. Most tests pass those bytes to
 * open_memory() and, if that gives no error, on to decode(). JPEG colours are compared with a
 * tolerance because the format is lossy; opaque 8-bit PNG colours without a profile must match
 * exactly.
 */
#include "photo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<int, 3>;

// --- pictures made here with the libraries' own encoders --------------------

struct JpegRecipe {
  int width = 16;
  int height = 16;
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  // One pixel in the samples of `space`, repeated over the whole picture; only the first
  // `components` values are used.
  std::array<std::uint8_t, 4> colour{};
  bool progressive = false;
  Bytes exif{}; // the TIFF blob of APP1
  Bytes icc{};
};

// Keeps libjpeg's standard error handler, which ends the process on an error, so a recipe has to
// be one the encoder accepts.
Bytes make_jpeg(const JpegRecipe& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = s.width;
  c.image_height = s.height;
  c.input_components = s.components;
  c.in_color_space = s.space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  // A sampling factor of 1 for every component keeps colour at full resolution. This has to follow
  // jpeg_set_defaults, which sets the factors itself, and come before compression starts.
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = 1;
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].v_samp_factor = 1;
  if (s.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // libjpeg takes extra markers only after jpeg_start_compress and before the first scanline, so
  // both the EXIF and the profile are written here.
  if (!s.exif.empty()) {
    // The six-byte prefix that tells EXIF from other APP1 content; the decoder strips it and reads
    // the TIFF blob behind it.
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), s.exif.begin(), s.exif.end());
    jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
  }
  if (!s.icc.empty()) jpeg_write_icc_profile(&c, s.icc.data(), static_cast<unsigned>(s.icc.size()));
  Bytes row;
  // All rows are the same, so one is built and handed to the encoder again and again.
  for (int x = 0; x < s.width; ++x)
    row.insert(row.end(), s.colour.begin(), s.colour.begin() + s.components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated the output and leaves it to the caller: it is copied first, then
  // freed.
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// samples must hold at least one value unless gradient or header_only is set, because make_png()
// repeats it until a row is full. For a palette picture below 8 bits a sample is a whole packed
// byte, not one index.
struct PngRecipe {
  int width = 16;
  int height = 16;
  int colour_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  std::vector<std::uint16_t> samples{}; // one pixel, repeated
  bool interlaced = false;
  bool gradient = false; // pixel (x, y) = (16x, 16y, 7) instead, RGB 8-bit
  Bytes exif{};
  Bytes icc{};
  bool header_only = false;
};

// libpng calls this for every piece of output; the vector to append to is the pointer given to
// png_set_write_fn.
void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

Bytes make_png(const PngRecipe& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, png_write_bytes, nullptr);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour_type,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The tests use index 1, which is 10,200,30. Both entries are fully opaque, so the transparency
  // chunk is present but must not change the colour.
  png_color palette[] = {{0, 0, 0}, {10, 200, 30}};
  png_byte alphas[] = {255, 255};
  if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, 2);
    png_set_tRNS(png, info, alphas, 2, nullptr);
  }
  if (!s.icc.empty())
    png_set_iCCP(png, info, "icc", 0, s.icc.data(), static_cast<png_uint_32>(s.icc.size()));
  if (!s.exif.empty())
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(s.exif.size()),
                   const_cast<png_bytep>(s.exif.data()));
  png_write_info(png, info);
  if (s.header_only) {
    // and an empty IDAT, where reading the header stops
    out.insert(out.end(), {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e});
  } else {
    // Lets png_write_image take the full picture once and do the passes of an interlaced file
    // itself.
    png_set_interlace_handling(png);
    // Below 8 bits the samples are whole bytes, repeated along the row.
    const std::size_t stride = png_get_rowbytes(png, info);
    Bytes rows;
    // Counts bytes, not pixels: a row ends when the total reaches a multiple of the stride.
    // Sixteen pixels at 4 bits make a stride of 8, so 0x11 is pushed 8 times.
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; rows.size() < (y + 1) * stride; ++x) {
        const std::vector<std::uint16_t> gradient = {std::uint16_t(16 * x), std::uint16_t(16 * y),
                                                     7};
        for (std::uint16_t v : s.gradient ? gradient : s.samples) {
          // PNG stores 16-bit samples high byte first; at smaller depths only the low byte is
          // written.
          if (s.depth == 16) rows.push_back(static_cast<std::uint8_t>(v >> 8));
          rows.push_back(static_cast<std::uint8_t>(v));
        }
      }
    // Taken only after all rows are in, because a growing vector moves its storage and would leave
    // earlier pointers dangling.
    std::vector<png_bytep> pointers;
    for (int y = 0; y < s.height; ++y) pointers.push_back(rows.data() + y * stride);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

// IFD0 with a Make entry before the orientation, in either byte order.
Bytes make_tiff(bool big, std::uint16_t orientation, std::uint32_t ifd = 8,
                std::uint16_t count = 2) {
  Bytes b;
  // Appends the low n bytes of v in the chosen order: 42 in two bytes is 00 2a for big, 2a 00 for
  // little.
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * (big ? n - 1 - i : i))));
  };
  b.push_back(big ? 'M' : 'I');
  b.push_back(big ? 'M' : 'I');
  put(42, 2);
  // The offset and the count go in as given, while the entries always follow directly. Values
  // other than 8 and 2 therefore make a blob that lies about itself.
  put(ifd, 4);
  put(count, 2);
  // Four characters fit in the value field itself, so the entry needs no offset. A reader has to
  // step over it to reach the orientation.
  put(0x010f, 2), put(2, 2), put(4, 4), b.insert(b.end(), {'a', 'b', 'c', 0});
  // A short fills the first half of the value field and zeros the rest, in both byte orders. The
  // whole blob comes to 38 bytes.
  put(0x0112, 2), put(3, 2), put(1, 4), put(orientation, 2), put(0, 2);
  put(0, 4);
  return b;
}

// A copyright text of `padding` characters makes the profile span several
// JPEG APP2 markers.
Bytes adobe_like_profile(std::size_t padding) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // One curve serves all three channels, so it is also freed just once.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  if (padding) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", std::string(padding, 'x').c_str());
    cmsWriteTag(profile, cmsSigCopyrightTag, text);
    cmsMLUfree(text);
  }
  cmsUInt32Number size = 0;
  // With no buffer this call only reports the size; the second call writes the profile.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(gamma);
  return bytes;
}

// The expected colour, worked out by Little CMS directly from the same profile, without the code
// under test.
Rgb to_srgb(const Bytes& icc, Rgb raw) {
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION);
  const std::uint8_t px[3] = {std::uint8_t(raw[0]), std::uint8_t(raw[1]), std::uint8_t(raw[2])};
  std::uint8_t out[3] = {};
  cmsDoTransform(t, px, out, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
  return {out[0], out[1], out[2]};
}

// x and y must lie inside the image; nothing checks them here.
Rgb pixel(const photo::Image& im, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = im.rgb.data() + (std::size_t{y} * im.width + x) * 3;
  return {p[0], p[1], p[2]};
}

// The open-and-decode path's error, empty when both succeed.
std::string outcome(const photo::Opened& o) {
  // A picture that did not open is not decoded, so a test sees the first error whichever step gave
  // it.
  if (!o.error.empty()) return o.error;
  return photo::decode(o.picture).error;
}

// The file with three bytes that belong to no marker before its end marker.
Bytes with_stray_bytes(Bytes jpeg) {
  // The end marker is the last two bytes, so inserting two from the end keeps it last.
  jpeg.insert(jpeg.end() - 2, {0x00, 0x11, 0x22});
  return jpeg;
}

// --- tests --------------------------------------------------------------------

TEST(Photo, DecodesEachKindToRgbOnWhite) {
  // Each row is a whole 16 x 16 file of one colour, with the channels and depth its header should
  // report. The 16-bit case shows that the high byte is kept: 0x8012 gives 128, and 0x00ff gives 0
  // where rounding would give 1.
  const struct {
    const char* name;
    Bytes file;
    photo::Format format;
    int channels;
    int depth;
    Rgb expect;
    // The largest difference allowed in each channel: up to 3 for JPEG, 1 where alpha is blended,
    // and 0 for the other PNGs.
    int tolerance;
  } cases[] = {
      {"grey jpeg",
       make_jpeg({.components = 1, .space = JCS_GRAYSCALE, .colour = {90}}),
       photo::Format::jpeg,
       1,
       8,
       {90, 90, 90},
       2},
      {"rgb jpeg",
       make_jpeg({.colour = {200, 40, 30}}),
       photo::Format::jpeg,
       3,
       8,
       {200, 40, 30},
       3},
      // Stray bytes between markers, as some cameras write: no pixel lost.
      {"jpeg with stray bytes before its end",
       with_stray_bytes(make_jpeg({.colour = {200, 40, 30}})),
       photo::Format::jpeg,
       3,
       8,
       {200, 40, 30},
       3},
      {"progressive jpeg",
       make_jpeg({.colour = {20, 90, 220}, .progressive = true}),
       photo::Format::jpeg,
       3,
       8,
       {20, 90, 220},
       3},
      // Adobe's inverted CMYK: full magenta and yellow inks are red.
      {"cmyk jpeg",
       make_jpeg({.components = 4, .space = JCS_CMYK, .colour = {255, 0, 0, 255}}),
       photo::Format::jpeg,
       4,
       8,
       {255, 0, 0},
       3},
      {"grey png",
       make_png({.colour_type = PNG_COLOR_TYPE_GRAY, .samples = {77}}),
       photo::Format::png,
       1,
       8,
       {77, 77, 77},
       0},
      {"rgb png", make_png({.samples = {1, 2, 250}}), photo::Format::png, 3, 8, {1, 2, 250}, 0},
      {"alpha png",
       make_png({.colour_type = PNG_COLOR_TYPE_RGB_ALPHA, .samples = {200, 100, 0, 128}}),
       photo::Format::png,
       4,
       8,
       {227, 177, 127},
       1},
      {"transparent grey png",
       make_png({.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = {0, 0}}),
       photo::Format::png,
       2,
       8,
       {255, 255, 255},
       0},
      // Index 1 at 4 bits: the byte 0x11 is two pixels.
      {"palette png",
       make_png({.colour_type = PNG_COLOR_TYPE_PALETTE, .depth = 4, .samples = {0x11}}),
       photo::Format::png,
       1,
       4,
       {10, 200, 30},
       0},
      {"16-bit png",
       make_png({.depth = 16, .samples = {0xffff, 0x8012, 0x00ff}}),
       photo::Format::png,
       3,
       16,
       {255, 128, 0},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const photo::Opened o = photo::open_memory(c.name, c.file);
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.picture.facts.format, c.format);
    EXPECT_EQ(o.picture.facts.width, 16u);
    EXPECT_EQ(o.picture.facts.height, 16u);
    EXPECT_EQ(o.picture.facts.channels, c.channels);
    EXPECT_EQ(o.picture.facts.bit_depth, c.depth);
    // None of these files carries a profile, so their colours must come through without a
    // conversion.
    EXPECT_FALSE(o.picture.facts.has_icc);
    const photo::Decoded d = photo::decode(o.picture);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(d.image.width, 16u);
    ASSERT_EQ(d.image.height, 16u);
    ASSERT_EQ(d.image.rgb.size(), 16u * 16 * 3);
    // Looks at the last column of the first and the last row, which go wrong first if rows are
    // short, shifted or missing.
    for (std::uint32_t y : {0u, 15u})
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel(d.image, 15, y)[i], c.expect[i], c.tolerance);
  }
}

TEST(Photo, RowsLandInPlaceInterlacedOrNot) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced);
    const photo::Opened o =
        photo::open_memory("g.png", make_png({.interlaced = interlaced, .gradient = true}));
    ASSERT_EQ(o.error, "");
    const photo::Decoded d = photo::decode(o.picture);
    ASSERT_EQ(d.error, "");
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 16; ++x)
        ASSERT_EQ(pixel(d.image, x, y), (Rgb{int(16 * x), int(16 * y), 7})) << x << "," << y;
  }
}

TEST(Photo, ReadsEveryExifOrientationInBothByteOrders) {
  // The same blob goes into a JPEG and a PNG, as each format finds its EXIF in its own way but
  // must report the same value.
  for (bool big : {false, true})
    for (std::uint16_t v = 1; v <= 8; ++v) {
      SCOPED_TRACE(std::to_string(v) + (big ? " MM" : " II"));
      const photo::Opened j = photo::open_memory("o.jpg", make_jpeg({.exif = make_tiff(big, v)}));
      const photo::Opened p =
          photo::open_memory("o.png", make_png({.samples = {1, 2, 3}, .exif = make_tiff(big, v)}));
      ASSERT_EQ(j.error, "");
      ASSERT_EQ(p.error, "");
      EXPECT_EQ(j.picture.facts.orientation, v);
      EXPECT_EQ(p.picture.facts.orientation, v);
    }
  // Hostile or meaningless blobs are orientation 1, never a read outside.
  const Bytes hostile[] = {make_tiff(false, 9), make_tiff(true, 6, 0xfffffff0),
                           make_tiff(false, 6, 8, 0xffff), make_tiff(true, 6, 27),
                           Bytes{'I', 'I', 42}};
  // In order: a value past 8; a directory far outside the blob; 65535 entries, needing 786420
  // bytes; an offset of 27, inside an entry, where the count reads as 0; and a blob shorter than
  // the 8-byte TIFF header.
  for (const Bytes& exif : hostile) {
    const photo::Opened j = photo::open_memory("h.jpg", make_jpeg({.exif = exif}));
    // Bad EXIF must not stop the picture from opening.
    ASSERT_EQ(j.error, "");
    EXPECT_EQ(j.picture.facts.orientation, 1);
  }
}

TEST(Photo, ConvertsAnEmbeddedProfileToSrgb) {
  const Bytes icc = adobe_like_profile(0);
  const Bytes long_icc = adobe_like_profile(100000);
  // An APP2 marker holds at most 65533 bytes after its length, and 14 of those are the ICC name
  // and numbering, which leaves 65519 for the profile. More than twice that cannot fit in two.
  ASSERT_GT(long_icc.size(), 2u * 65519); // three markers or more
  const Rgb raw = {200, 40, 30};
  const Rgb srgb = to_srgb(icc, raw);
  // The fixture is only worth it if the profile moves the colour.
  ASSERT_GT(std::abs(srgb[0] - raw[0]) + std::abs(srgb[1] - raw[1]) + std::abs(srgb[2] - raw[2]),
            20);
  const struct {
    const char* name;
    Bytes file;
    int tolerance;
  } cases[] = {
      {"adobe.jpg", make_jpeg({.colour = {200, 40, 30}, .icc = icc}), 6},
      {"adobe.png", make_png({.samples = {200, 40, 30}, .icc = icc}), 1},
      {"adobe-long.jpg", make_jpeg({.colour = {200, 40, 30}, .icc = long_icc}), 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const photo::Opened o = photo::open_memory(c.name, c.file);
    ASSERT_EQ(o.error, "");
    EXPECT_TRUE(o.picture.facts.has_icc);
    const photo::Decoded d = photo::decode(o.picture);
    ASSERT_EQ(d.error, "");
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel(d.image, 8, 8)[i], srgb[i], c.tolerance);
  }
}

TEST(Photo, JpegDecodesAtTheSmallestScaleNotBelowTheRequest) {
  const photo::Opened o = photo::open_memory("s.jpg", make_jpeg({.width = 64, .height = 48}));
  ASSERT_EQ(o.error, "");
  // The sizes offered are 8 x 6, 16 x 12, 32 x 24 and 64 x 48, and both sides have to be large
  // enough. A request of 9 x 6 fails on the width of 8 and gets 16 x 12; 1 x 13 fails on the
  // height of 12 and gets 32 x 24. A request larger than the picture gets full size, never an
  // enlargement.
  const struct {
    std::uint32_t min_w, min_h, w, h;
  } cases[] = {{0, 0, 64, 48},  {8, 6, 8, 6},    {9, 6, 16, 12},    {16, 12, 16, 12},
               {1, 13, 32, 24}, {33, 1, 64, 48}, {100, 100, 64, 48}};
  for (const auto& c : cases) {
    const photo::Decoded d = photo::decode(o.picture, c.min_w, c.min_h);
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.image.width, c.w) << c.min_w << "x" << c.min_h;
    EXPECT_EQ(d.image.height, c.h) << c.min_w << "x" << c.min_h;
    EXPECT_EQ(d.image.rgb.size(), std::size_t{c.w} * c.h * 3);
  }
}

// A header claiming w x h and the start of a scan: nothing to decode.
Bytes jpeg_header(std::uint16_t w, std::uint16_t h) {
  // The height comes before the width, each high byte first, so a test can claim any size up to
  // 65535 with a file of a few bytes.
  return {0xff,
          0xd8,
          0xff,
          0xc0,
          0,
          11,
          8,
          std::uint8_t(h >> 8),
          std::uint8_t(h),
          std::uint8_t(w >> 8),
          std::uint8_t(w),
          1,
          1,
          0x11,
          0,
          0xff,
          0xda,
          0,
          8,
          1,
          1,
          0,
          0,
          0x3f,
          0,
          0x55};
}

TEST(Photo, RefusesDamagedAndOversizedPicturesWithPlainMessages) {
  const Bytes jpeg = make_jpeg({.width = 64, .height = 64, .progressive = false});
  const Bytes progressive = make_jpeg({.width = 64, .height = 64, .progressive = true});
  const Bytes png = make_png({.width = 64, .height = 64, .gradient = true});
  Bytes bad_crc = png;
  // The file ends with a 12-byte IEND chunk, preceded by the 4-byte checksum of the last IDAT.
  // Twenty bytes from the end is thus still data, and one flipped bit no longer matches the
  // checksum.
  bad_crc[bad_crc.size() - 20] ^= 0x40; // inside the last IDAT
  const auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
  // Limits left as {} are the defaults. The others sit one below the need: 64 x 64 is 4096 pixels
  // against 4095, and 12288 bytes against 12287. The two huge headers have no picture data behind
  // them, so they must be refused on their size alone.
  const struct {
    const char* name;
    Bytes file;
    photo::Limits limits;
    const char* says;
  } cases[] = {
      {"cut.jpg", cut(jpeg, jpeg.size() / 2), {}, "truncated"},
      {"cut-head.jpg", cut(jpeg, 30), {}, "truncated"},
      {"cut-progressive.jpg", cut(progressive, progressive.size() * 2 / 3), {}, "truncated"},
      {"cut.png", cut(png, png.size() / 2), {}, "truncated"},
      {"cut-head.png", cut(png, 20), {}, "truncated"},
      {"crc.png", bad_crc, {}, "damaged"},
      {"text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'}, {}, "not a picture this build reads (JPEG, PNG"},
      {"empty.png", Bytes{}, {}, "the file is empty"},
      {"huge.png",
       make_png({.width = 100000, .height = 100000, .header_only = true}),
       {},
       "100000 x 100000 pixels are more than the limit of 268435456 pixels"},
      {"huge.jpg",
       jpeg_header(65000, 65000),
       {},
       "65000 x 65000 pixels are more than the limit of 268435456 pixels"},
      {"zero.jpg", jpeg_header(0, 64), {}, "damaged"},
      {"pixels.jpg", jpeg, {.max_pixels = 4095}, "more than the limit of 4095 pixels"},
      {"bytes.png",
       png,
       {.max_bytes = 64 * 64 * 3 - 1},
       "needs 12288 bytes, more than the limit of 12287 bytes"},
      {"file.png", png, {.max_bytes = 100}, "the file is larger than the limit of 100 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Some of these fail on opening and others only in decoding; outcome() gives the message
    // either way.
    const std::string error = outcome(photo::open_memory(c.name, c.file, c.limits));
    // The error has to begin with the name, whatever part of the code refused the picture.
    EXPECT_EQ(error.rfind(std::string(c.name) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(Photo, OpensFilesAndSaysTheSystemsReason) {
  // GoogleTest's directory ends in a separator, so file names are simply appended.
  const std::string dir = ::testing::TempDir();
  const std::string good = dir + "photo_test_good.jpg";
  const Bytes jpeg = make_jpeg({.colour = {9, 9, 9}});
  // The stream is a temporary and is closed at the end of this statement, so the file is complete
  // before it is opened for reading.
  std::ofstream(good, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
  const photo::Opened o = photo::open(good);
  EXPECT_EQ(o.error, "");
  // The bytes have to arrive unchanged, not merely decode.
  EXPECT_EQ(o.picture.bytes, jpeg);
  EXPECT_EQ(photo::decode(o.picture).error, "");
  std::remove(good.c_str());

  const std::string missing = dir + "photo_test_missing.jpg";
  EXPECT_EQ(photo::open(missing).error, missing + ": No such file or directory");
  EXPECT_EQ(photo::open(dir).error, dir + ": Is a directory");

  // Past the limit by its size alone: refused before a byte is read.
  const std::string large = dir + "photo_test_large.jpg";
  Bytes padded = jpeg;
  // Zeros bring the file to 4096 bytes, one more than the limit given below.
  padded.resize(4096);
  std::ofstream(large, std::ios::binary)
      .write(reinterpret_cast<const char*>(padded.data()), padded.size());
  EXPECT_EQ(photo::open(large, {.max_bytes = 4095}).error,
            large + ": the file is larger than the limit of 4095 bytes");
  std::remove(large.c_str());
}

// What a caller asks of render() is bounded as a file's header is: each
// refused with a message, before anything that large is made.
TEST(Photo, RenderRefusesPanelsPastTheLimits) {
  const photo::Opened o =
      photo::open_memory("p.png", make_png({.width = 2, .height = 1, .samples = {1, 2, 3}}));
  ASSERT_EQ(o.error, "");
  // A copy whose byte limit is lowered after opening: render() has to go by the limits the picture
  // carries.
  photo::Picture small = o.picture;
  small.limits.max_bytes = 1 << 20;
  // A line of 2^63 bytes times 2 rows is 0 in 64 bits, so a plain multiplication would look small
  // enough. A line of 29 bytes is one short of the 30 that ten pixels take.
  const struct {
    const char* what;
    std::uint32_t width, height;
    photo::Layout layout;
    const char* says;
  } cases[] = {
      {"lines whose product with the height wraps",
       2,
       2,
       {false, false, std::size_t{1} << 63},
       "more than the limit"},
      {"no panel", 0, 10, {}, "cannot be made"},
      {"lines shorter than their pixels", 10, 10, {false, false, 29}, "cannot be made"},
      // Its filter's weights would be most of the memory: counted first.
      {"a line of 20 million pixels", 20000000, 1, {}, "more than the limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const photo::Rendered r =
        photo::render(small, c.width, c.height, photo::Scaling::fill, c.layout);
    EXPECT_EQ(r.error.rfind("p.png: ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    // A refused panel must come back without a buffer.
    EXPECT_TRUE(r.bytes.empty());
  }
}

// A damaged ICC marker loses no pixel: the picture is taken as sRGB.
TEST(Photo, AJpegWithABadIccMarkerDecodesAsSrgb) {
  Bytes jpeg = make_jpeg({.colour = {200, 40, 30}});
  // The marker calls itself piece 2 of 1, which no valid profile can have. Its length of 0x18 is
  // right, 24 bytes with the length field itself, so the markers after it are still found.
  const Bytes marker = {0xff, 0xe2, 0x00, 0x18, 'I',  'C', 'C', '_', 'P', 'R', 'O', 'F', 'I',
                        'L',  'E',  0x00, 0x02, 0x01, 0,   0,   0,   0,   0,   0,   0,   0};
  // Goes directly behind the two-byte start marker, which has to remain first in the file.
  jpeg.insert(jpeg.begin() + 2, marker.begin(), marker.end());
  const photo::Opened o = photo::open_memory("bad-icc.jpg", jpeg);
  ASSERT_EQ(o.error, "");
  const photo::Decoded d = photo::decode(o.picture);
  ASSERT_EQ(d.error, "");
  // The colour must stay near the one encoded, within JPEG's loss.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel(d.image, 8, 8)[i], (Rgb{200, 40, 30})[i], 3);
}

} // namespace
