// Embedded profiles to sRGB through the system's colour management (ICM).
// Not WIC's colour transform: under Wine that hands the pixels on as they
// are.
#include "codec.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <windows.h>

#include <icm.h>

namespace photo::codec {
namespace {

// A profile's four-letter signature, as ICM's multi-character constants have it.
constexpr DWORD signature(const char (&s)[5]) {
  return DWORD(std::uint8_t(s[0])) << 24 | DWORD(std::uint8_t(s[1])) << 16 |
         DWORD(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

// The profile spaces the rows may be in, and how ICM lays their bytes out.
// ICM names a layout by its DWORD read from the top byte down: memory
// R, G, B is BM_BGRTRIPLETS, memory C, M, Y, K is BM_KYMCQUADS.
constexpr struct {
  int channels;
  DWORD space;
  BMFORMAT layout;
} kSpaces[] = {
    {1, signature("GRAY"), BM_GRAY},
    {3, signature("RGB "), BM_BGRTRIPLETS},
    {4, signature("CMYK"), BM_KYMCQUADS},
};

constexpr std::uint32_t kInvertedRun = 256; // pixels un-inverted at a time
constexpr std::size_t kHeader = 128;

BMFORMAT layout_of(int channels) {
  for (const auto& s : kSpaces)
    if (s.channels == channels) return s.layout;
  return BM_BGRTRIPLETS;
}

HPROFILE open_srgb() {
  WCHAR path[MAX_PATH];
  DWORD size = sizeof path;
  if (!GetStandardColorSpaceProfileW(nullptr, signature("sRGB"), path, &size)) return nullptr;
  path[MAX_PATH - 1] = 0;
  PROFILE profile{PROFILE_FILENAME, path, static_cast<DWORD>((wcslen(path) + 1) * sizeof(WCHAR))};
  return OpenColorProfileW(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

bool translate(HTRANSFORM t, const std::uint8_t* in, BMFORMAT layout, int channels,
               std::uint8_t* out, std::uint32_t width) {
  return TranslateBitmapBits(t, const_cast<std::uint8_t*>(in), layout, width, 1,
                             width * static_cast<DWORD>(channels), out, BM_BGRTRIPLETS, width * 3,
                             nullptr, 0) != FALSE;
}

} // namespace

void open_colour(Colour& c, const std::uint8_t* icc, std::size_t size) {
  // Not a profile at all (its header's signature): not given to ICM.
  if (!icc || size < kHeader || size > UINT32_MAX || std::memcmp(icc + 36, "acsp", 4) != 0) return;
  PROFILE embedded{PROFILE_MEMBUFFER, const_cast<std::uint8_t*>(icc), static_cast<DWORD>(size)};
  HPROFILE in = OpenColorProfileW(&embedded, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!in) return; // an unreadable profile: the data taken as sRGB
  PROFILEHEADER header{};
  bool matches = false;
  if (GetColorProfileHeader(in, &header))
    for (const auto& s : kSpaces)
      if (s.channels == c.channels && s.space == header.phDataColorSpace) matches = true;
  HPROFILE srgb = matches ? open_srgb() : nullptr;
  if (srgb) {
    // ICM has no black point compensation to ask for.
    HPROFILE chain[] = {in, srgb};
    DWORD intent = INTENT_PERCEPTUAL;
    HTRANSFORM t = CreateMultiProfileTransform(chain, 2, &intent, 1, BEST_MODE, INDEX_DONT_CARE);
    c.transform = t;
    CloseColorProfile(srgb);
  }
  CloseColorProfile(in);
}

void close_colour(Colour& c) {
  if (c.transform) DeleteColorTransform(static_cast<HTRANSFORM>(c.transform));
  c.transform = nullptr;
}

void to_rgb(const Colour& c, const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  if (!c.transform || width > UINT32_MAX / 4) {
    plain_rgb(c, in, out, width);
    return;
  }
  const auto t = static_cast<HTRANSFORM>(c.transform);
  const BMFORMAT layout = layout_of(c.channels);
  if (!(c.channels == 4 && c.inverted)) {
    if (!translate(t, in, layout, c.channels, out, width)) plain_rgb(c, in, out, width);
    return;
  }
  // ICM reads inks as printed: Adobe's inverted ones are turned back first.
  std::uint8_t run[kInvertedRun * 4];
  for (std::uint32_t x = 0; x < width; x += kInvertedRun) {
    const std::uint32_t n = std::min(kInvertedRun, width - x);
    for (std::uint32_t i = 0; i < n * 4; ++i)
      run[i] = static_cast<std::uint8_t>(255 - in[x * 4 + i]);
    if (!translate(t, run, layout, 4, out + std::size_t{x} * 3, n)) {
      const Colour plain{nullptr, 4, true};
      plain_rgb(plain, in + std::size_t{x} * 4, out + std::size_t{x} * 3, n);
    }
  }
}

} // namespace photo::codec
