/* An application of the library written against include/veskstat.h alone,
 * in C: it finds the printers, shows each one's status, firmware, serial
 * number and media, and prints the picture of dropin_picture.h on port 0,
 * PAGES times (the argument; 1 without it). The drop-in tests run it
 * against the simulated library. Exit status: 0 printed, 2 a print failed,
 * 3 no printer. */
#include "veskstat.h"

#include "dropin_picture.h"

#include <stdio.h>
#include <stdlib.h>

/* Bottom-up rows of blue, green, red, each padded to 4 bytes. */
static unsigned char* make_picture(void) {
  const int stride = (DROPIN_PICTURE_WIDTH * 3 + 3) & ~3;
  unsigned char* bytes = malloc((size_t)stride * DROPIN_PICTURE_HEIGHT);
  if (!bytes) return NULL;
  for (int line = 0; line < DROPIN_PICTURE_HEIGHT; ++line) {
    unsigned char* pixel = bytes + (size_t)line * stride;
    const int row = DROPIN_PICTURE_HEIGHT - 1 - line;
    for (int column = 0; column < DROPIN_PICTURE_WIDTH; ++column, pixel += 3) {
      pixel[0] = dropin_picture(row, column, 2);
      pixel[1] = dropin_picture(row, column, 1);
      pixel[2] = dropin_picture(row, column, 0);
    }
  }
  return bytes;
}

int main(int argc, char** argv) {
  char list[256];
  const int ports = GetPrinterPortNum(list, sizeof list);
  printf("ports %d\n", ports);
  for (int port = 0; port < ports; ++port) {
    static char firmware[4097], serial[4097], media[4097];
    if (GetFirmwVersion(port, firmware) < 0) firmware[0] = 0;
    if (GetSerialNo(port, serial) < 0) serial[0] = 0;
    if (GetMedia(port, media) < 0) media[0] = 0;
    printf("port %d kind %d status %08x firmware %s serial %s media %s\n", port,
           (unsigned char)list[2 * port], (unsigned)GetStatus(port), firmware, serial, media);
  }
  if (ports < 1) return 3;

  const int pages = argc > 1 ? atoi(argv[1]) : 1;
  unsigned char* picture = make_picture();
  int printed = 0;
  for (int page = 0; page < pages && picture; ++page) {
    const int done =
        SetMediaSize(0, DROPIN_MEDIA_SIZE) == 1 && StartPageLayout(0) == 1 &&
        SendImageData(0, picture, 0, 0, DROPIN_PICTURE_WIDTH, DROPIN_PICTURE_HEIGHT) == 1 &&
        EndPageLayout(0) == 1;
    printf("page %d %s\n", page + 1, done ? "printed" : "failed");
    printed += done;
  }
  free(picture);
  return printed == pages ? 0 : 2;
}
