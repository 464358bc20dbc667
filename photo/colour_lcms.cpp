// Embedded profiles to sRGB through Little CMS.
#include "codec.h"

#include <lcms2.h>

namespace photo::codec {

// Turns an embedded ICC profile into a Little CMS transform to 8-bit sRGB, runs rows through it
// and frees it. open_colour leaves the transform null when the profile is missing, unreadable or
// of another colour space than the rows, and to_rgb then falls back to plain_rgb. Rows are
// converted between open_colour and close_colour.
void open_colour(Colour& c, const std::uint8_t* icc, std::size_t size) {
  if (!icc || size == 0) return;
  cmsHPROFILE in = cmsOpenProfileFromMem(icc, static_cast<cmsUInt32Number>(size));
  if (!in) return; // an unreadable profile: the data taken as sRGB
  constexpr struct {
    int channels;
    cmsColorSpaceSignature space;
  } kSpaces[] = {{1, cmsSigGrayData}, {3, cmsSigRgbData}, {4, cmsSigCmykData}};
  bool matches = false;
  for (const auto& s : kSpaces)
    if (s.channels == c.channels && s.space == cmsGetColorSpace(in)) matches = true;
  if (matches) {
    const cmsUInt32Number type = c.channels == 1   ? TYPE_GRAY_8
                                 : c.channels == 3 ? TYPE_RGB_8
                                 : c.inverted      ? TYPE_CMYK_8_REV
                                                   : TYPE_CMYK_8;
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    c.transform = cmsCreateTransform(in, type, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                     cmsFLAGS_BLACKPOINTCOMPENSATION);
    // A Little CMS transform does not need its profiles once made, so both are closed before the
    // first row.
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(in);
}

void close_colour(Colour& c) {
  if (c.transform) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(c.transform));
  c.transform = nullptr;
}

void to_rgb(const Colour& c, const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  if (c.transform)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(c.transform), in, out, width);
  else
    plain_rgb(c, in, out, width);
}

} // namespace photo::codec
