// The IPP Everywhere suite's sample documents: PAGES pages of a PWG media
// size at a resolution, sRGB, 8 bits: bands of colour across and down the
// page, whose flat runs keep the files small.
#include <cups/raster.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: pwg_samples PWG-MEDIA DPI PAGES OUT.pwg\n");
    return 2;
  }
  pwg_media_t* media = pwgMediaForPWG(argv[1]);
  const int dpi = std::atoi(argv[2]), pages = std::atoi(argv[3]);
  if (!media || dpi < 72 || dpi > 1200 || pages < 1 || pages > 20) return 2;
  const int fd = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t* raster = fd < 0 ? nullptr : cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  if (!raster) return 1;
  bool written = true;
  for (int page = 0; written && page < pages; ++page) {
    cups_page_header2_t header{};
    written = cupsRasterInitPWGHeader(&header, media, "srgb_8", dpi, dpi, "one-sided", nullptr);
    if (!written) break;
    const unsigned width = header.cupsWidth, height = header.cupsHeight;
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    written = cupsRasterWriteHeader2(raster, &header) != 0;
    for (unsigned y = 0; written && y < height; ++y) {
      for (unsigned x = 0; x < width; ++x) {
        unsigned char* p = &line[x * 3];
        const unsigned band = x * 8 / width;
        p[0] = static_cast<unsigned char>(band * 32);
        p[1] = static_cast<unsigned char>(y * 8 / height * 32);
        p[2] = static_cast<unsigned char>(page * 80);
      }
      written = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) ==
                header.cupsBytesPerLine;
    }
  }
  cupsRasterClose(raster);
  written = close(fd) == 0 && written;
  return written ? 0 : 1;
}
