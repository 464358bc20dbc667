// The Windows decoders: the system's imaging component (WIC), one row per
// format, its pixels converted to 8-bit rows here and handed on a band of
// lines at a time. JPEG's and PNG's headers are read from the bytes (WIC
// under Wine hides a JPEG's EXIF and profile, and reads the whole picture
// before saying its size); every file is checked for being whole before a
// decoder that would fill a cut picture with grey is given it.
#include "codec.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <windows.h>

#include <wincodec.h>

// The decoder's own scaling (a JPEG's DCT), which mingw's header lacks.
#ifndef __IWICBitmapSourceTransform_INTERFACE_DEFINED__
MIDL_INTERFACE("3b16811b-6a43-4ec9-b713-3d5a0c13b940")
IWICBitmapSourceTransform : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(
      const WICRect* rect, UINT width, UINT height, WICPixelFormatGUID* format,
      WICBitmapTransformOptions transform, UINT stride, UINT size, BYTE* pixels) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT * width, UINT * height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID * format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL * supported) = 0;
};
// Ties the IID to the type for __uuidof, through which IID_PPV_ARGS asks for the interface in
// find_scale. The bytes must spell the same IID as the string above.
__CRT_UUID_DECL(IWICBitmapSourceTransform, 0x3b16811b, 0x6a43, 0x4ec9, 0xb7, 0x13, 0x3d, 0x5a, 0x0c,
                0x13, 0xb9, 0x40)
#endif

namespace photo::codec {
namespace {

constexpr std::uint32_t kBand = 16;       // lines copied out of WIC at a time
constexpr unsigned kScales[] = {8, 4, 2}; // the JPEG decoder's, smallest first
// Sizes the fixed arrays in frame_profile; colour contexts past this number are not looked at.
constexpr UINT kMostContexts = 8;
constexpr char kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr char kIccPrefix[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// --- bytes -------------------------------------------------------------------

std::uint32_t be(const std::uint8_t* p, int n) {
  // Big-endian, for n up to 4; the caller has already checked that n bytes are there. Bytes 01 02
  // give 258.
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

std::uint32_t le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  // Runs from the last byte down, so the first ends lowest: bytes 01 02 give 513.
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Whether a file is all there, from its own structure.
enum class Ends : std::uint8_t { whole, cut, unknown };

// --- JPEG: the markers ahead of the first scan, or all the way to EOI ---------

struct JpegScan {
  bool frame = false; // a SOF was read
  std::uint32_t width = 0, height = 0;
  std::uint8_t precision = 8, components = 0;
  std::uint8_t orientation = 1;
  bool exif = false;
  // ICC_PROFILE chunks by sequence number, as libjpeg gathers them.
  const std::uint8_t* icc[256] = {};
  // Chunk number k sits at index k - 1 in both arrays. The pointers lead into the file's own
  // bytes, so a scan must not outlive them.
  std::size_t icc_size[256] = {};
  int icc_count = -1; // the chunk count they all give; 0 when they disagree
  // Stays cut unless the walk reaches a reason to say otherwise, so each early return for missing
  // bytes needs no assignment.
  Ends ends = Ends::cut;
};

bool is_sof(std::uint8_t code) {
  // The codes left out lie in the same range but start no frame: c4 holds Huffman tables, c8 is
  // reserved and cc sets arithmetic coding.
  return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}

void take_segment(JpegScan& s, std::uint8_t code, const std::uint8_t* seg, std::size_t size) {
  // Six bytes cover the precision, two each of height and width, and the component count. The
  // first frame header wins; height comes before width in the segment.
  if (is_sof(code) && size >= 6 && !s.frame) {
    s.frame = true;
    s.precision = seg[0];
    s.height = be(seg + 1, 2);
    s.width = be(seg + 3, 2);
    s.components = seg[5];
  } else if (code == 0xe1 && !s.exif && size > sizeof kExifPrefix &&
             std::memcmp(seg, kExifPrefix, sizeof kExifPrefix) == 0) {
    s.exif = true;
    s.orientation = exif_orientation(seg + sizeof kExifPrefix, size - sizeof kExifPrefix);
  } else if (code == 0xe2 && size > sizeof kIccPrefix + 2 &&
             std::memcmp(seg, kIccPrefix, sizeof kIccPrefix) == 0) {
    // Numbers run from 1 to count. A differing count, a number out of range or a repeated one sets
    // icc_count to 0, and it stays there: no later chunk can have a number from 1 to 0.
    const int number = seg[sizeof kIccPrefix], count = seg[sizeof kIccPrefix + 1];
    if (s.icc_count < 0) s.icc_count = count;
    if (count != s.icc_count || number == 0 || number > count || s.icc[number - 1]) {
      s.icc_count = 0;
      return;
    }
    s.icc[number - 1] = seg + sizeof kIccPrefix + 2;
    s.icc_size[number - 1] = size - sizeof kIccPrefix - 2;
  }
}

// Past a scan's entropy-coded bytes to the next marker: stuffed zeros and
// restart markers belong to the scan. False when the file ends first.
bool skip_scan(const std::uint8_t* b, std::size_t n, std::size_t& at) {
  for (;;) {
    // The bound is tested before memchr, as at may already stand at the end of the file.
    const void* ff = at < n ? std::memchr(b + at, 0xff, n - at) : nullptr;
    if (!ff) return false;
    at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - b);
    // A lone ff as the last byte names no marker, so the file counts as ended.
    if (at + 1 >= n) return false;
    const std::uint8_t next = b[at + 1];
    if (next == 0xff) {
      // One step only, since the second ff may itself begin the marker: in ff ff d9 the next round
      // finds ff d9.
      ++at;
    } else if (next == 0 || (next >= 0xd0 && next <= 0xd7)) {
      at += 2;
    } else {
      // Leaves at on the marker's ff, which the loop in scan_jpeg then steps over to read the
      // code.
      return true;
    }
  }
}

JpegScan scan_jpeg(const std::uint8_t* b, std::size_t n, bool to_end) {
  JpegScan s;
  // Starts past the two bytes of the SOI marker. The walk gathers header facts on its way; to_end
  // decides whether it stops at the first scan or goes through the scans to EOI.
  std::size_t at = 2;
  for (;;) {
    while (at < n && b[at] != 0xff) ++at; // stray bytes between markers, as cameras write
    while (at < n && b[at] == 0xff) ++at;
    if (at >= n) return s;
    const std::uint8_t code = b[at++];
    if (code == 0xd9) {
      s.ends = Ends::whole;
      return s;
    }
    // The TEM and restart markers stand alone; reading a length after them would take the next
    // marker's bytes for one.
    if (code == 0x01 || (code >= 0xd0 && code <= 0xd7)) continue; // no length
    if (n - at < 2) return s;
    const std::size_t length = be(b + at, 2);
    // The length counts its own two bytes, so a value under 2 gives no next position. The answer
    // is unknown rather than cut, which leaves the verdict to the decoder.
    if (length < 2) {
      s.ends = Ends::unknown;
      return s;
    }
    // Compared with the bytes left instead of added to at, so nothing can wrap. A segment running
    // past the end is not read in part.
    if (length > n - at) return s;
    take_segment(s, code, b + at + 2, length - 2);
    at += length;
    // The scan's own header has been stepped over by now, so skip_scan starts in the coded bytes.
    // A progressive picture has several scans, with tables between them, which is why the loop
    // goes on after each.
    if (code == 0xda) {
      if (!to_end) {
        s.ends = Ends::unknown;
        return s;
      }
      if (!skip_scan(b, n, at)) return s;
    }
  }
}

std::vector<std::uint8_t> jpeg_icc(const JpegScan& s) {
  std::vector<std::uint8_t> icc;
  // Covers both no profile at all (-1) and chunks that disagree (0).
  if (s.icc_count <= 0) return icc;
  // The whole set is checked before any is joined: with chunks 1 and 3 of 3 the result is empty,
  // not a profile with a hole.
  for (int i = 0; i < s.icc_count; ++i)
    if (!s.icc[i]) return icc;
  for (int i = 0; i < s.icc_count; ++i) icc.insert(icc.end(), s.icc[i], s.icc[i] + s.icc_size[i]);
  return icc;
}

std::string jpeg_header(const Picture& p, Facts& f) {
  const JpegScan s = scan_jpeg(p.bytes.data(), p.bytes.size(), false);
  // Reaching a scan or EOI without a frame header is damage; running out of bytes first is a cut
  // file.
  if (!s.frame) return s.ends == Ends::cut ? truncated(p.name) : damaged(p.name, "no frame header");
  // The facts are written before the size is checked, so f means something only when the returned
  // string is empty.
  f.width = s.width;
  f.height = s.height;
  f.bit_depth = s.precision;
  f.channels = s.components;
  f.orientation = s.orientation;
  f.has_icc = !jpeg_icc(s).empty();
  std::string error = check_size(p, s.width, s.height);
  if (error.empty() && s.ends == Ends::cut) error = truncated(p.name); // cut ahead of the scan
  return error;
}

Ends jpeg_ends(const std::uint8_t* b, std::size_t n) {
  // Walks all the scans, so it costs a pass over the whole file, unlike jpeg_header, which stops
  // at the first.
  return scan_jpeg(b, n, true).ends;
}

std::vector<std::uint8_t> jpeg_profile(const std::uint8_t* b, std::size_t n) {
  return jpeg_icc(scan_jpeg(b, n, false));
}

// --- PNG: the chunks up to the first IDAT, or all the way to IEND -------------

struct PngScan {
  bool header = false;
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 0, colour_type = 0;
  bool icc = false;
  std::uint8_t orientation = 1;
  bool pixels = false; // an IDAT was reached
  Ends ends = Ends::cut;
};

PngScan scan_png(const std::uint8_t* b, std::size_t n, bool to_end) {
  PngScan s;
  // Each round starts at a chunk: four bytes of length, four of type, the data, then four of CRC.
  // The CRC is stepped over, not checked.
  std::size_t at = sizeof kPngSignature;
  // The first test keeps n - at from wrapping below zero.
  while (n >= at && n - at >= 8) {
    const std::size_t length = be(b + at, 4);
    const std::uint8_t* type = b + at + 4;
    const std::uint8_t* data = b + at + 8;
    // The pixels begin where libpng stops reading the header, whole or not.
    if (std::memcmp(type, "IDAT", 4) == 0) {
      s.pixels = true;
      // Returns ahead of the length check, so a file cut inside its first IDAT still gives its
      // header facts; png_ends, with to_end set, goes on and reports the cut.
      if (!to_end) return s;
    }
    // Twelve is a chunk's length, type and CRC. They are taken off n first, so a length near 2^32
    // cannot wrap the sum.
    if (n - at < 12 || length > n - at - 12) return s;
    // IHDR counts only as the very first chunk, right after the signature; elsewhere it is passed
    // over and header stays false.
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13 && at == sizeof kPngSignature) {
      s.header = true;
      s.width = be(data, 4);
      s.height = be(data + 4, 4);
      s.depth = data[8];
      s.colour_type = data[9];
    } else if (std::memcmp(type, "iCCP", 4) == 0) {
      // Only the chunk's presence is noted. The profile itself comes from WIC when the rows are
      // made, as PNG's entry in kKinds has no profile function.
      s.icc = true;
    } else if (std::memcmp(type, "eXIf", 4) == 0 && !s.pixels) {
      s.orientation = exif_orientation(data, length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      // Reached only when the chunk's twelve bytes are there, so a file cut inside IEND is still
      // cut.
      s.ends = Ends::whole;
      return s;
    }
    at += 12 + length;
  }
  return s;
}

std::string png_header(const Picture& p, Facts& f) {
  const PngScan s = scan_png(p.bytes.data(), p.bytes.size(), false);
  // The signature takes 8 bytes and a full IHDR chunk 25, so a file under 33 cannot hold both and
  // is called cut; a longer one is damaged.
  if (!s.header)
    return p.bytes.size() < 33 ? truncated(p.name) : damaged(p.name, "no IHDR chunk first");
  // Colour type to channel count. A palette (3) counts as one channel here; a type not listed,
  // such as 1 or 5, leaves f.channels at 0 and is refused below.
  constexpr struct {
    std::uint8_t type, channels;
  } kTypes[] = {{0, 1}, {2, 3}, {3, 1}, {4, 2}, {6, 4}};
  f.channels = 0;
  for (const auto& t : kTypes)
    if (t.type == s.colour_type) f.channels = t.channels;
  const bool depth_ok =
      s.depth == 1 || s.depth == 2 || s.depth == 4 || s.depth == 8 || s.depth == 16;
  if (!f.channels || !depth_ok)
    return damaged(p.name, "colour type " + std::to_string(s.colour_type) + " at " +
                               std::to_string(s.depth) + " bits");
  std::string error = check_size(p, s.width, s.height);
  if (!error.empty()) return error;
  if (!s.pixels) return truncated(p.name); // cut ahead of the pixels
  f.width = s.width;
  f.height = s.height;
  f.bit_depth = s.depth;
  f.has_icc = s.icc;
  f.orientation = s.orientation;
  return {};
}

Ends png_ends(const std::uint8_t* b, std::size_t n) {
  return scan_png(b, n, true).ends;
}

// --- the other formats' structure ---------------------------------------------

Ends bmp_ends(const std::uint8_t* b, std::size_t n) {
  // 14 bytes of file header and the 12 of the shortest information header.
  if (n < 26) return Ends::cut;
  const std::uint32_t info = le(b + 14, 4);
  const std::uint64_t pixels_at = le(b + 10, 4);
  std::int64_t width, height;
  std::uint32_t bits, compression = 0;
  // The 12-byte header has 16-bit sizes and no compression field, so compression stays 0.
  if (info == 12) {
    width = le(b + 18, 2);
    height = le(b + 20, 2);
    bits = le(b + 24, 2);
  } else {
    if (n < 34) return Ends::cut;
    // Signed: a negative height marks rows stored from the top down. Held in 64 bits, so that
    // negating the lowest 32-bit value below does not overflow.
    width = static_cast<std::int32_t>(le(b + 18, 4));
    height = static_cast<std::int32_t>(le(b + 22, 4));
    bits = le(b + 28, 2);
    compression = le(b + 30, 4);
  }
  // 0 is plain pixels, 3 and 6 are plain pixels with bit masks. For the others the length cannot
  // be worked out from the dimensions, so the size the file states is the one test, and passing it
  // proves nothing more.
  if (compression != 0 && compression != 3 && compression != 6) // run-length: the file's size
    return le(b + 2, 4) > n ? Ends::cut : Ends::unknown;
  // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) / 32 * 4 gives
  // 16 bytes.
  const std::uint64_t line =
      (static_cast<std::uint64_t>(width < 0 ? -width : width) * bits + 31) / 32 * 4;
  const std::uint64_t lines = static_cast<std::uint64_t>(height < 0 ? -height : height);
  // Tested by division before the product is formed, since a wrapped product could make a cut file
  // look whole.
  if (lines && line > (UINT64_MAX - pixels_at) / lines) return Ends::unknown;
  return pixels_at + line * lines > n ? Ends::cut : Ends::whole;
}

Ends gif_ends(const std::uint8_t* b, std::size_t n) {
  // The trailer byte must be the last one. GIF's entry does not set refuse_cut, so the answer only
  // picks the wording once WIC has failed.
  return n > 0 && b[n - 1] == 0x3b ? Ends::whole : Ends::cut;
}

Ends tiff_ends(const std::uint8_t* b, std::size_t n) {
  // The byte order mark, the version and the offset of the first directory take 8 bytes. Only room
  // for that directory's two-byte entry count is tested; the pixel data may lie anywhere, so the
  // answer is never whole. The 64-bit sum keeps an offset near 2^32 from wrapping.
  if (n < 8) return Ends::cut;
  return (b[0] == 'I' ? le(b + 4, 4) : be(b + 4, 4)) + std::uint64_t{2} > n ? Ends::cut
                                                                            : Ends::unknown;
}

Ends webp_ends(const std::uint8_t* b, std::size_t n) {
  // The RIFF size leaves out the first 8 bytes: a file of 100 bytes states 92.
  return n < 12 || le(b + 4, 4) + std::uint64_t{8} > n ? Ends::cut : Ends::whole;
}

// The top-level boxes of an ISO base media file.
Ends heif_ends(const std::uint8_t* b, std::size_t n) {
  std::size_t at = 0;
  while (at < n) {
    if (n - at < 8) return Ends::cut;
    std::uint64_t size = be(b + at, 4);
    if (size == 0) return Ends::whole; // to the end of the file
    // A size of 1 means the real one follows as 64 bits, after the type.
    if (size == 1) {
      if (n - at < 16) return Ends::cut;
      size = std::uint64_t{be(b + at + 8, 4)} << 32 | be(b + at + 12, 4);
    }
    // A box counts its own 8-byte header. A smaller size makes no sense, and the walk could not
    // rely on moving past the box.
    if (size < 8) return Ends::unknown;
    if (size > n - at) return Ends::cut;
    at += size;
  }
  return Ends::whole;
}

// WebP's RIFF chunks: its profile and its EXIF.
struct RiffChunk {
  // A view into the file's bytes, not a copy; null with size 0 when the chunk is absent.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

RiffChunk webp_chunk(const std::uint8_t* b, std::size_t n, const char* fourcc) {
  // Past "RIFF", the size and "WEBP".
  std::size_t at = 12;
  while (n >= at && n - at >= 8) {
    const std::size_t size = le(b + at + 4, 4);
    if (size > n - at - 8) break;
    if (std::memcmp(b + at, fourcc, 4) == 0) return {b + at + 8, size};
    // Chunks start at even offsets, and the padding byte is not in the size: a chunk of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<std::uint8_t> webp_profile(const std::uint8_t* b, std::size_t n) {
  const RiffChunk c = webp_chunk(b, n, "ICCP");
  // An absent chunk gives an empty range and so an empty vector.
  return {c.data, c.data + c.size};
}

std::uint8_t webp_orientation(const std::uint8_t* b, std::size_t n) {
  const RiffChunk c = webp_chunk(b, n, "EXIF");
  // Some writers keep the JPEG segment's "Exif\0\0" before the TIFF header.
  const std::size_t skip =
      c.size >= sizeof kExifPrefix && std::memcmp(c.data, kExifPrefix, sizeof kExifPrefix) == 0
          ? sizeof kExifPrefix
          : 0;
  return c.size > skip ? exif_orientation(c.data + skip, c.size - skip) : 1;
}

// --- signatures ---------------------------------------------------------------

bool sniff_jpeg(const std::uint8_t* b, std::size_t n) {
  // The third byte is the ff of the marker after SOI.
  return n >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

bool sniff_png(const std::uint8_t* b, std::size_t n) {
  return n >= sizeof kPngSignature && std::memcmp(b, kPngSignature, sizeof kPngSignature) == 0;
}

bool sniff_bmp(const std::uint8_t* b, std::size_t n) {
  return n >= 2 && b[0] == 'B' && b[1] == 'M';
}

bool sniff_tiff(const std::uint8_t* b, std::size_t n) {
  return n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0);
}

bool sniff_gif(const std::uint8_t* b, std::size_t n) {
  return n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0);
}

bool sniff_webp(const std::uint8_t* b, std::size_t n) {
  return n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
}

// ftyp with a HEIF brand: the major one, or HEIC among the compatible
// (AVIF, also a mif1 file, has its own major brand).
bool sniff_heif(const std::uint8_t* b, std::size_t n) {
  // Size, type, major brand and minor version take 16 bytes, so the fixed reads below stay inside
  // b.
  if (n < 16 || std::memcmp(b + 4, "ftyp", 4) != 0) return false;
  // Held to n, so a box that claims more than the bytes given is not read past their end.
  const std::size_t box = std::min<std::size_t>(be(b, 4), n);
  for (const char* brand : {"heic", "heix", "mif1"})
    if (std::memcmp(b + 8, brand, 4) == 0) return true;
  // Compatible brands start after the minor version, four bytes each: a box of 24 has two, at 16
  // and 20. Finding mif1 here is not enough, as AVIF files list it too.
  for (std::size_t at = 16; at + 4 <= box; at += 4)
    if (std::memcmp(b + at, "heic", 4) == 0 || std::memcmp(b + at, "heix", 4) == 0) return true;
  return false;
}

// --- COM ----------------------------------------------------------------------

// Each call joins the multithreaded apartment for its own length, so any
// thread may decode; a thread already in another apartment keeps it.
struct Com {
  bool joined = false;
  Com() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE means the thread had joined already, but it still has to be balanced by
    // CoUninitialize. Any failure, a thread in another kind of apartment included, must not be.
    joined = hr == S_OK || hr == S_FALSE;
  }
  ~Com() {
    if (joined) CoUninitialize();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
};

// Owns one COM reference and releases it on destruction. Copying is off, as two owners would
// release the same one twice.
template <class T> struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Hands out the bare slot without releasing what it holds, so it is for an empty Ref; a filled
  // one needs reset first.
  T** put() { return &p; }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
};

// One decoding: released in reverse, the apartment left last.
struct Session {
  // Must stay the first member: members are destroyed from last to first, and the interfaces have
  // to be released before the apartment is left.
  Com com;
  Ref<IWICImagingFactory> factory;
  Ref<IWICStream> stream;
  Ref<IWICBitmapDecoder> decoder;
  Ref<IWICBitmapFrameDecode> frame;
};

// --- the formats --------------------------------------------------------------

struct Kind {
  Format format;
  const GUID* container;
  bool (*sniff)(const std::uint8_t*, std::size_t);
  // Called by failure for any format to tell a cut file from a damaged one, and by wic_rows ahead
  // of decoding where refuse_cut is set.
  Ends (*ends)(const std::uint8_t*, std::size_t);
  bool refuse_cut = false; // checked before decoding: WIC may give a cut file grey rows
  bool optional = false;   // a decoder Windows installs as an extension: asked at run time
  // Where set, facts never starts WIC, and wic_rows runs it first as a check.
  std::string (*header)(const Picture&, Facts&) = nullptr; // the facts from the bytes, not WIC
  std::vector<std::uint8_t> (*profile)(const std::uint8_t*, std::size_t) = nullptr; // else WIC's
  std::uint8_t (*orientation)(const std::uint8_t*, std::size_t) = nullptr;          // else 1
};

constexpr Kind kKinds[] = {
    {.format = Format::jpeg,
     .container = &GUID_ContainerFormatJpeg,
     .sniff = sniff_jpeg,
     .ends = jpeg_ends,
     .refuse_cut = true,
     .header = jpeg_header,
     .profile = jpeg_profile},
    {.format = Format::png,
     .container = &GUID_ContainerFormatPng,
     .sniff = sniff_png,
     .ends = png_ends,
     .refuse_cut = true,
     .header = png_header},
    {.format = Format::gif,
     .container = &GUID_ContainerFormatGif,
     .sniff = sniff_gif,
     .ends = gif_ends},
    {.format = Format::bmp,
     .container = &GUID_ContainerFormatBmp,
     .sniff = sniff_bmp,
     .ends = bmp_ends,
     .refuse_cut = true},
    // A TIFF file is the blob EXIF is: its IFD0 holds the orientation.
    {.format = Format::tiff,
     .container = &GUID_ContainerFormatTiff,
     .sniff = sniff_tiff,
     .ends = tiff_ends,
     .orientation = exif_orientation},
    {.format = Format::webp,
     .container = &GUID_ContainerFormatWebp,
     .sniff = sniff_webp,
     .ends = webp_ends,
     .optional = true,
     .profile = webp_profile,
     .orientation = webp_orientation},
    // The decoder turns the picture as its file says: orientation 1.
    {.format = Format::heif,
     .container = &GUID_ContainerFormatHeif,
     .sniff = sniff_heif,
     .ends = heif_ends,
     .optional = true},
};

// Only codes that mean damage; an empty text gives the plain message, and a code not listed is
// shown as a number by failure.
constexpr struct {
  HRESULT code;
  const char* why;
} kReasons[] = {
    {WINCODEC_ERR_BADHEADER, "a bad header"},
    {WINCODEC_ERR_BADIMAGE, "bad image data"},
    {WINCODEC_ERR_BADSTREAMDATA, "bad compressed data"},
    {WINCODEC_ERR_FRAMEMISSING, "no picture in the file"},
    {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, ""}, // Wine's PNG decoder, for any fault
    {E_FAIL, ""},
};

// The order matters: causes that lie with the system come first, then the cut file, and only then
// damage, so that a missing decoder is not blamed on the picture.
std::string failure(const Kind& k, const Picture& p, HRESULT hr) {
  if (hr == E_OUTOFMEMORY) return too_much_memory(p.name);
  if (hr == CO_E_NOTINITIALIZED || hr == REGDB_E_CLASSNOTREG || hr == E_NOINTERFACE)
    return fail(p.name, "the system's imaging component is not available");
  if (hr == WINCODEC_ERR_COMPONENTNOTFOUND)
    return fail(p.name, std::string("this system has no decoder for the ") + format_name(k.format) +
                            " picture's coding");
  if (hr == WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT)
    return fail(p.name, std::string("a ") + format_name(k.format) +
                            " pixel format this system does not read");
  // WIC often answers a cut file with a general error, so the file's own structure is asked before
  // the codes in kReasons are looked up.
  if (hr == WINCODEC_ERR_STREAMREAD || hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) ||
      k.ends(p.bytes.data(), p.bytes.size()) == Ends::cut)
    return truncated(p.name);
  for (const auto& r : kReasons)
    if (r.code == hr) return damaged(p.name, r.why);
  char code[32];
  std::snprintf(code, sizeof code, "error 0x%08lx", static_cast<unsigned long>(hr));
  return damaged(p.name, code);
}

HRESULT open_decoder(const Kind& k, Session& s, const Picture& p) {
  // The stream takes its length as 32 bits, and the cast below would drop the rest. failure turns
  // this code into the message about memory.
  if (p.bytes.size() > UINT32_MAX) return E_OUTOFMEMORY;
  // Each step runs only if the one before succeeded, so the first failing code is the one returned
  // and later interfaces stay null.
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(s.factory.put()));
  if (SUCCEEDED(hr)) hr = s.factory->CreateStream(s.stream.put());
  // The stream reads the picture's own bytes without copying them, so the picture must outlive the
  // session. The const is cast away only to suit the signature.
  if (SUCCEEDED(hr))
    hr = s.stream->InitializeFromMemory(const_cast<BYTE*>(p.bytes.data()),
                                        static_cast<DWORD>(p.bytes.size()));
  // The format's own decoder: its failure is the file's, not "some other format".
  if (SUCCEEDED(hr)) hr = s.factory->CreateDecoder(*k.container, nullptr, s.decoder.put());
  if (SUCCEEDED(hr)) hr = s.decoder->Initialize(s.stream.p, WICDecodeMetadataCacheOnDemand);
  // Only the first frame is read, of an animation or a file with several pages alike.
  if (SUCCEEDED(hr)) hr = s.decoder->GetFrame(0, s.frame.put());
  return hr;
}

template <std::size_t I> bool present() {
  // Asked once per format and kept for the life of the process; the language makes other threads
  // wait for the first answer. A decoder installed later is not noticed until the next start.
  static const bool is = [] {
    Com com;
    Ref<IWICImagingFactory> factory;
    Ref<IWICBitmapDecoder> decoder;
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(factory.put()))) &&
           SUCCEEDED(factory->CreateDecoder(*kKinds[I].container, nullptr, decoder.put()));
  }();
  return is;
}

// --- pixels -------------------------------------------------------------------

enum class Pixels : std::uint8_t { bgra, bgr, grey, cmyk, cmyk16 };

// The layouts the row code can read, with their bytes per pixel, from which first_band takes the
// stride.
constexpr struct {
  const GUID* format;
  UINT bytes;
  Pixels pixels;
} kLayouts[] = {
    {&GUID_WICPixelFormat32bppBGRA, 4, Pixels::bgra},
    {&GUID_WICPixelFormat24bppBGR, 3, Pixels::bgr},
    {&GUID_WICPixelFormat8bppGray, 1, Pixels::grey},
    {&GUID_WICPixelFormat32bppCMYK, 4, Pixels::cmyk},
    {&GUID_WICPixelFormat64bppCMYK, 8, Pixels::cmyk16},
};

// Grey pixel formats WIC only widens to colour: one channel taken back.
const GUID* const kGreyFormats[] = {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat2bppGray,
                                    &GUID_WICPixelFormat4bppGray, &GUID_WICPixelFormat16bppGray};

int layout_index(const GUID& format) {
  for (std::size_t i = 0; i < std::size(kLayouts); ++i)
    if (IsEqualGUID(*kLayouts[i].format, format)) return static_cast<int>(i);
  // Callers test for this before they index kLayouts.
  return -1;
}

// Any failure here gives an empty profile, not an error, so the picture is still read. The first
// call asks only for the number of contexts, the second fills them.
std::vector<std::uint8_t> frame_profile(Session& s, const Picture& p) {
  UINT count = 0;
  if (FAILED(s.frame->GetColorContexts(0, nullptr, &count)) || count == 0) return {};
  count = std::min(count, kMostContexts);
  // held owns the references; contexts is the bare array the call wants.
  Ref<IWICColorContext> held[kMostContexts];
  IWICColorContext* contexts[kMostContexts] = {};
  for (UINT i = 0; i < count; ++i) {
    if (FAILED(s.factory->CreateColorContext(held[i].put()))) return {};
    contexts[i] = held[i].p;
  }
  if (FAILED(s.frame->GetColorContexts(count, contexts, &count))) return {};
  // The second call may rewrite count, so it is held to the array's size again.
  for (UINT i = 0; i < std::min(count, kMostContexts); ++i) {
    WICColorContextType type;
    UINT size = 0;
    // Contexts that only name an EXIF colour space are passed over. The size is asked for and
    // checked before the vector is made, as it comes from the file.
    if (FAILED(contexts[i]->GetType(&type)) || type != WICColorContextProfile ||
        FAILED(contexts[i]->GetProfileBytes(0, nullptr, &size)) || size == 0 ||
        !check_buffer(p, size).empty())
      continue;
    std::vector<std::uint8_t> icc(size);
    if (SUCCEEDED(contexts[i]->GetProfileBytes(size, icc.data(), &size)) && size <= icc.size()) {
      icc.resize(size);
      return icc;
    }
  }
  return {};
}

std::vector<std::uint8_t> profile_of(const Kind& k, Session& s, const Picture& p) {
  return k.profile ? k.profile(p.bytes.data(), p.bytes.size()) : frame_profile(s, p);
}

// Channels and bits as the pixel format gives them; a palette's entries
// are colours, with alpha when any is transparent.
void pixel_facts(Session& s, Facts& f) {
  WICPixelFormatGUID format;
  Ref<IWICComponentInfo> info;
  Ref<IWICPixelFormatInfo2> pixel;
  UINT bits = 0, channels = 0;
  // If any question fails, f keeps the channels and depth it had, and the picture is not refused
  // for it.
  if (FAILED(s.frame->GetPixelFormat(&format)) ||
      FAILED(s.factory->CreateComponentInfo(format, info.put())) ||
      FAILED(info->QueryInterface(IID_PPV_ARGS(pixel.put()))) ||
      FAILED(pixel->GetBitsPerPixel(&bits)) || FAILED(pixel->GetChannelCount(&channels)) ||
      channels == 0)
    return;
  WICPixelFormatNumericRepresentation numbers = WICPixelFormatNumericRepresentationUnspecified;
  // The result may be ignored: on failure numbers stays unspecified, and the format is taken as
  // direct colour.
  pixel->GetNumericRepresentation(&numbers);
  if (numbers == WICPixelFormatNumericRepresentationIndexed) {
    Ref<IWICPalette> palette;
    BOOL alpha = FALSE;
    if (SUCCEEDED(s.factory->CreatePalette(palette.put())) &&
        SUCCEEDED(s.frame->CopyPalette(palette.p)))
      palette->HasAlpha(&alpha);
    // Counts what the palette's colours hold, not the index: a 4-bit index into opaque colours
    // gives 3 channels of 8 bits.
    f.channels = alpha ? 4 : 3;
    f.bit_depth = 8;
    return;
  }
  // The first channel's bits: a padding byte (32bppBGR) is no channel's.
  BYTE mask[16] = {};
  UINT mask_size = 0;
  // Kept only when the mask gives nothing. For 32bppBGR it is 32 / 3 = 10, while the first
  // channel's mask has 8 bits set, which is right.
  UINT depth = bits / channels;
  if (SUCCEEDED(pixel->GetChannelMask(0, sizeof mask, mask, &mask_size)) &&
      mask_size <= sizeof mask) {
    UINT set = 0;
    for (UINT i = 0; i < mask_size; ++i) set += static_cast<UINT>(__builtin_popcount(mask[i]));
    if (set) depth = set;
  }
  // Held to 4 channels and 32 bits before narrowing to the small fields.
  f.channels = static_cast<std::uint8_t>(std::min(channels, 4u));
  f.bit_depth = static_cast<std::uint8_t>(std::min(depth, 32u));
}

// For formats with no header function. The facts are written only after the size has passed
// check_size; pixel_facts needs both the factory and the frame of the open session.
std::string wic_facts(const Kind& k, Picture& p) {
  Session s;
  const HRESULT hr = open_decoder(k, s, p);
  if (FAILED(hr)) return failure(k, p, hr);
  UINT w = 0, h = 0;
  if (FAILED(s.frame->GetSize(&w, &h))) return damaged(p.name, "");
  std::string error = check_size(p, w, h);
  if (!error.empty()) return error;
  Facts& f = p.facts;
  f.width = w;
  f.height = h;
  pixel_facts(s, f);
  f.orientation = k.orientation ? k.orientation(p.bytes.data(), p.bytes.size()) : 1;
  // Loads the profile by the same path wic_rows uses, so the two agree on whether there is one.
  f.has_icc = !profile_of(k, s, p).empty();
  return {};
}

// Where the rows are copied from: WIC's converter, the frame as it is, or
// the decoder scaling as it decodes.
struct Source {
  Ref<IWICFormatConverter> converter;
  Ref<IWICBitmapSourceTransform> scaler;
  // Not owned: it points at the converter above or at the session's frame, so the session must
  // outlive the source. Null while the scaler is used.
  IWICBitmapSource* plain = nullptr;
  UINT width = 0, height = 0;
  WICPixelFormatGUID format{};
  // An index into kLayouts, which must be 0 or more before first_band is called.
  int layout = -1;
  UINT stride = 0;
  std::uint32_t band_lines = 0;
};

// The smallest of the decoder's scaled sizes not below what is asked.
bool find_scale(Session& s, Source& src, std::uint32_t min_w, std::uint32_t min_h) {
  // Nothing asked means full size, where the scaler has no use.
  if ((min_w == 0 && min_h == 0) || FAILED(s.frame->QueryInterface(IID_PPV_ARGS(src.scaler.put()))))
    return false;
  WICPixelFormatGUID format;
  // The decoder replaces format with the nearest one it can scale to; if that is not in kLayouts,
  // the rows could not be read.
  if (FAILED(s.frame->GetPixelFormat(&format)) ||
      FAILED(src.scaler->GetClosestPixelFormat(&format)) || layout_index(format) < 0)
    return false;
  const std::uint64_t full = std::uint64_t{src.width} * src.height;
  for (unsigned d : kScales) {
    // For 4000x3000 and at least 900x700, an eighth is 500x375 and too small; a quarter, 1000x750,
    // is taken. Rounding up keeps a side from becoming 0.
    UINT w = (src.width + d - 1) / d, h = (src.height + d - 1) / d;
    if (w < min_w || h < min_h) continue;
    // The decoder may change w and h to a size it can make, so both are tested again. A size no
    // smaller than the full one would gain nothing.
    if (FAILED(src.scaler->GetClosestSize(&w, &h)) || w < min_w || h < min_h || w == 0 || h == 0 ||
        std::uint64_t{w} * h >= full)
      continue;
    // src changes only on success, so after a failure it still holds the full size for the other
    // paths.
    src.width = w;
    src.height = h;
    src.format = format;
    src.layout = layout_index(format);
    return true;
  }
  return false;
}

bool decoder_scales(Session& s, Source& src, std::uint32_t min_w, std::uint32_t min_h) {
  if (find_scale(s, src, min_w, min_h)) return true;
  // copy_band picks its path by whether scaler is set, so an interface that was found but is not
  // used has to go.
  src.scaler.reset();
  return false;
}

HRESULT choose_source(Session& s, Source& src, std::uint32_t min_w, std::uint32_t min_h) {
  if (decoder_scales(s, src, min_w, min_h)) return S_OK;
  HRESULT hr = s.frame->GetPixelFormat(&src.format);
  if (FAILED(hr)) return hr;
  src.layout = layout_index(src.format);
  // Grey and CMYK kept as they are, for their profiles; the rest to BGRA.
  if (src.layout >= 0 && kLayouts[src.layout].pixels != Pixels::bgra &&
      kLayouts[src.layout].pixels != Pixels::bgr) {
    // No converter is needed, as the frame already gives rows that to_colour_input can read.
    src.plain = s.frame.p;
    return S_OK;
  }
  // Plain BGR goes this way too, and palettes and deep formats, so unscaled colour rows reach the
  // band in one layout.
  hr = s.factory->CreateFormatConverter(src.converter.put());
  if (SUCCEEDED(hr))
    hr = src.converter->Initialize(s.frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom);
  src.format = GUID_WICPixelFormat32bppBGRA;
  src.layout = layout_index(src.format);
  src.plain = src.converter.p;
  return hr;
}

HRESULT copy_band(const Source& src, std::uint32_t y, std::uint32_t lines,
                  std::vector<std::uint8_t>& band) {
  const WICRect rect{0, static_cast<INT>(y), static_cast<INT>(src.width), static_cast<INT>(lines)};
  const UINT size = src.stride * lines;
  if (src.scaler.p) {
    // A copy, because the decoder may write back the format it really used.
    WICPixelFormatGUID format = src.format;
    const HRESULT hr =
        src.scaler->CopyPixels(&rect, src.width, src.height, &format, WICBitmapTransformRotate0,
                               src.stride, size, band.data());
    // Success in another format would fill the band with pixels read wrongly later, so it is
    // turned into an error. On the first band that lets wic_rows fall back to full size.
    return SUCCEEDED(hr) && !IsEqualGUID(format, src.format) ? WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT
                                                             : hr;
  }
  return src.plain->CopyPixels(&rect, src.stride, size, band.data());
}

// The band sized and its first lines copied, before the sink is told the
// size: a decoder whose scaling fails still gives its rows at full size.
HRESULT first_band(const Picture& p, Source& src, std::vector<std::uint8_t>& band,
                   std::string& error) {
  src.stride = src.width * kLayouts[src.layout].bytes;
  src.band_lines = std::min(kBand, src.height);
  // Counts the band and also the one RGB line that wic_rows allocates later, so both are covered
  // before anything is allocated.
  error =
      check_buffer(p, std::uint64_t{src.stride} * src.band_lines + std::uint64_t{src.width} * 3);
  // The code only signals failure; the text in error is what counts, and wic_rows looks at it
  // first.
  if (!error.empty()) return E_FAIL;
  band.assign(std::size_t{src.stride} * src.band_lines, 0);
  return copy_band(src, 0, src.band_lines, band);
}

// One line of the band to the colour code's input, in place.
void to_colour_input(std::uint8_t* line, std::uint32_t w, Pixels pixels, bool grey) {
  if (pixels == Pixels::cmyk16) // little-endian samples: their high bytes
    for (std::size_t i = 0; i < std::size_t{w} * 4; ++i) line[i] = line[2 * i + 1];
  if (pixels == Pixels::bgra) composite_on_white(line, w, 4);
  if (pixels != Pixels::bgra && pixels != Pixels::bgr) return;
  // Both colour layouts are walked three bytes at a time, so composite_on_white has to leave the
  // line packed without alpha. For grey the three values are equal and one is kept; writing at x
  // never passes the reading at 3x.
  for (std::uint32_t x = 0; x < w; ++x) {
    std::uint8_t* p = line + std::size_t{x} * 3;
    if (grey)
      line[x] = p[0];
    else
      std::swap(p[0], p[2]);
  }
}

struct HeldColour {
  Colour colour;
  // Closes the colour on each way out of wic_rows, a failed band in mid-picture included.
  ~HeldColour() { close_colour(colour); }
};

std::string wic_rows(const Kind& k, const Picture& p, std::uint32_t min_w, std::uint32_t min_h,
                     Sink& sink) {
  // The facts are thrown away; what matters is that a bad header gives the same message here as
  // from facts, before WIC is started.
  if (k.header) {
    Facts f;
    std::string error = k.header(p, f);
    if (!error.empty()) return error;
  }
  if (k.refuse_cut && k.ends(p.bytes.data(), p.bytes.size()) == Ends::cut) return truncated(p.name);
  Session s;
  UINT w = 0, h = 0;
  HRESULT hr = open_decoder(k, s, p);
  if (SUCCEEDED(hr)) hr = s.frame->GetSize(&w, &h);
  if (FAILED(hr)) return failure(k, p, hr);
  std::string error = check_size(p, w, h);
  if (!error.empty()) return error;
  // Eight bytes is the widest pixel in kLayouts, so the stride fits an int, and so do the
  // coordinates in copy_band's rectangle.
  if (w > INT_MAX / 8 || h > INT_MAX) return too_much_memory(p.name);
  WICPixelFormatGUID stored;
  if (FAILED(s.frame->GetPixelFormat(&stored))) return damaged(p.name, "");
  // Taken from the stored format, since after conversion to BGRA nothing shows that the picture
  // was grey.
  bool grey = false;
  for (const GUID* g : kGreyFormats) grey = grey || IsEqualGUID(*g, stored);

  std::vector<std::uint8_t> band;
  // Two sources, so that a failed scaling leaves the second untouched at full size.
  Source scaled, whole;
  scaled.width = whole.width = w;
  scaled.height = whole.height = h;
  Source* src = &scaled;
  hr = choose_source(s, scaled, min_w, min_h);
  if (SUCCEEDED(hr)) hr = first_band(p, scaled, band, error);
  // Tried again only if the decoder's scaler was in use and the failure was not about memory: an
  // error text from check_buffer would be no better for a larger picture.
  if (FAILED(hr) && error.empty() && scaled.scaler.p) {
    src = &whole;
    // Asking for 0 by 0 keeps find_scale from choosing the scaler again.
    hr = choose_source(s, whole, 0, 0);
    if (SUCCEEDED(hr)) hr = first_band(p, whole, band, error);
  }
  if (!error.empty()) return error;
  if (FAILED(hr)) return failure(k, p, hr);
  if (!sink.begin(sink.self, src->width, src->height, &error)) return error;

  const Pixels pixels = kLayouts[src->layout].pixels;
  HeldColour held;
  // Must match what to_colour_input leaves in the line, and is set before open_colour is given the
  // profile.
  held.colour.channels = pixels == Pixels::cmyk || pixels == Pixels::cmyk16 ? 4
                         : pixels == Pixels::grey || grey                   ? 1
                                                                            : 3;
  const std::vector<std::uint8_t> icc = profile_of(k, s, p);
  open_colour(held.colour, icc.data(), icc.size());
  std::vector<std::uint8_t> rgb(std::size_t{src->width} * 3);
  // A height of 100 makes six bands of 16 lines and a last one of 4.
  for (std::uint32_t y = 0; y < src->height; y += src->band_lines) {
    const std::uint32_t lines = std::min(src->band_lines, src->height - y);
    // The first band is already in the buffer from first_band. A later one that fails ends the
    // picture after the sink has taken some rows.
    if (y > 0) {
      hr = copy_band(*src, y, lines, band);
      if (FAILED(hr)) return failure(k, p, hr);
    }
    for (std::uint32_t i = 0; i < lines; ++i) {
      std::uint8_t* line = band.data() + std::size_t{i} * src->stride;
      // Works in place, so each line may go through only once; the next copy_band fills the band
      // afresh.
      to_colour_input(line, src->width, pixels, grey);
      to_rgb(held.colour, line, rgb.data(), src->width);
      sink.row(sink.self, rgb.data());
    }
  }
  return {};
}

// --- the table's rows ---------------------------------------------------------

template <std::size_t I> bool sniff(const std::uint8_t* b, std::size_t n) {
  // The signature is tested first, so COM is started only for a file that matches. Without its
  // decoder an optional format is not claimed by this row.
  return kKinds[I].sniff(b, n) && (!kKinds[I].optional || present<I>());
}

std::string kind_facts(const Kind& k, Picture& p) {
  return k.header ? k.header(p, p.facts) : wic_facts(k, p);
}

template <std::size_t I> std::string facts(Picture& p) {
  return kind_facts(kKinds[I], p);
}

template <std::size_t I>
std::string rows(const Picture& p, std::uint32_t min_w, std::uint32_t min_h, Sink& sink) {
  return wic_rows(kKinds[I], p, min_w, min_h, sink);
}

// Codec holds plain function pointers with no room for a Kind, so the index is built into each
// function. The last field is null for decoders that need no asking.
template <std::size_t I> constexpr Codec row_of() {
  return {kKinds[I].format, sniff<I>, facts<I>, rows<I>, kKinds[I].optional ? present<I> : nullptr};
}

const Codec kWicCodecs[] = {row_of<0>(), row_of<1>(), row_of<2>(), row_of<3>(),
                            row_of<4>(), row_of<5>(), row_of<6>()};
// A new entry in kKinds stops the build until it has its row_of here; kCodecs needs its pointer
// added as well.
static_assert(std::size(kWicCodecs) == std::size(kKinds));

} // namespace

const Codec* const kCodecs[] = {&kWicCodecs[0], &kWicCodecs[1], &kWicCodecs[2], &kWicCodecs[3],
                                &kWicCodecs[4], &kWicCodecs[5], &kWicCodecs[6]};
const std::size_t kCodecCount = std::size(kCodecs);

} // namespace photo::codec
