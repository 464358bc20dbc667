/* Prints one page of two panels on port 0, a printer of layout group B
 * (kind 3, say): media size 6 is two panels of 1844 x 1240 pixels at 300
 * lines per inch. */
#include "veskstat.h"

#include <stdio.h>
#include <stdlib.h>

#define MEDIA_TWO_PANELS 6
#define WIDTH 1844
#define HEIGHT 1240

/* A bottom-up 24-bit picture: blue, green, red; rows padded to 4 bytes. */
static unsigned char* make_picture(int width, int height, unsigned char blue, unsigned char red) {
  size_t stride = ((size_t)width * 3 + 3) & ~(size_t)3;
  unsigned char* pixels = (unsigned char*)malloc(stride * (size_t)height);
  int row, column;
  if (!pixels) return NULL;
  for (row = 0; row < height; ++row)
    for (column = 0; column < width; ++column) {
      unsigned char* p = pixels + (size_t)row * stride + (size_t)column * 3;
      p[0] = blue;
      p[1] = (unsigned char)(row * 255 / height); /* row 0 is the bottom */
      p[2] = red;
    }
  return pixels;
}

int main(void) {
  unsigned char* first;
  unsigned char* second;
  int printed = 0;

  if (GetPrinterPortNum(NULL, 0) < 1) {
    printf("no printer\n");
    return 1;
  }
  if (!SetMediaSize(0, MEDIA_TWO_PANELS)) {
    printf("port 0 has no two-panel media %d\n", MEDIA_TWO_PANELS);
    return 1;
  }
  first = make_picture(WIDTH, HEIGHT, 255, 0);
  second = make_picture(WIDTH, HEIGHT, 0, 255);
  /* Inside a page layout the second panel does not print the page:
   * EndPageLayout does, and says whether it went out. */
  if (first && second && StartPageLayout(0) && SendImageData(0, first, 0, 0, WIDTH, HEIGHT) &&
      SendImageData(0, second, 0, 0, WIDTH, HEIGHT))
    printed = EndPageLayout(0);
  free(first);
  free(second);
  printf(printed ? "page printed\n" : "page not printed\n");
  return printed ? 0 : 1;
}
