// The printer application test's raster page: a picture of WIDTH x HEIGHT
// pixels written as a one-page PWG raster document (sRGB, 8 bits, 300 dpi)
// and as a BMP file of the same pixels, for veskctl print to make the page
// the application should print from it.
#include <cups/raster.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: raster_page WIDTH HEIGHT PAGE.pwg PAGE.bmp\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width < 1 || width > 10000 || height < 1 || height > 10000) return 2;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  // Gradients both ways and a corner mark, so a wrong turn or a flip shows.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const bool mark = x < width / 8 && y < height / 8;
      p[0] = mark ? 0 : static_cast<unsigned char>(x * 255 / width);
      p[1] = mark ? 0 : static_cast<unsigned char>(y * 255 / height);
      p[2] = mark ? 0 : 160;
    }

  const int fd = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  cups_raster_t* raster = fd < 0 ? nullptr : cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  if (!raster) return 1;
  cups_page_header2_t header{};
  if (!cupsRasterInitPWGHeader(&header, pwgMediaForPWG("na_index-4x6_4x6in"), "srgb_8", 300, 300,
                               "one-sided", nullptr))
    return 1;
  header.cupsWidth = static_cast<unsigned>(width);
  header.cupsHeight = static_cast<unsigned>(height);
  header.cupsBytesPerLine = static_cast<unsigned>(width) * 3;
  header.PageSize[0] = static_cast<unsigned>(width * 72 / 300);
  header.PageSize[1] = static_cast<unsigned>(height * 72 / 300);
  bool written = cupsRasterWriteHeader2(raster, &header) != 0;
  for (int y = 0; written && y < height; ++y)
    written = cupsRasterWritePixels(raster, &rgb[static_cast<size_t>(y) * width * 3],
                                    header.cupsBytesPerLine) == header.cupsBytesPerLine;
  cupsRasterClose(raster);
  written = close(fd) == 0 && written;
  written = written && stbi_write_bmp(argv[4], width, height, 3, rgb.data()) != 0;
  return written ? 0 : 1;
}
