/* Writes a Display P3 profile (P3 primaries, D65, the sRGB curve) to the
   file named by argv[1]: no such profile ships with the host. The creation
   date is fixed so the bytes are the same on every run. */
#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: p3_profile OUT.icc\n");
    return 2;
  }
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const cmsFloat64Number srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(NULL, 4, srgb_curve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!profile) return 1;
  cmsMLU* text = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(text, "en", "US", "Display P3");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile, NULL, &size)) return 1;
  unsigned char* bytes = malloc(size);
  if (!bytes || !cmsSaveProfileToMem(profile, bytes, &size)) return 1;
  cmsCloseProfile(profile);
  /* dateTimeNumber at 24..35: 2020-01-01 00:00:00 */
  const unsigned char date[12] = {0x07, 0xe4, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
  memcpy(bytes + 24, date, sizeof date);
  FILE* out = fopen(argv[1], "wb");
  if (!out || fwrite(bytes, 1, size, out) != size || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  free(bytes);
  return 0;
}
