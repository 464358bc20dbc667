/* The picture the drop-in application prints and the page file the tests
 * expect of it: one 4x6 panel of a kind-3 printer (media size 8), 1844 x
 * 1240 pixels, the media's printable width (its printer lines are 1920
 * pixels; the page file shows the media). Shared by the C application and
 * the checker. */
#ifndef DROPIN_PICTURE_H
#define DROPIN_PICTURE_H

#define DROPIN_MEDIA_SIZE 8
#define DROPIN_PICTURE_WIDTH 1844
#define DROPIN_PICTURE_HEIGHT 1240
#define DROPIN_PAGE_WIDTH DROPIN_PICTURE_WIDTH
#define DROPIN_PICTURE_LEFT 0

/* Channel `channel` (0 red, 1 green, 2 blue) of the pixel `row` lines from
 * the top and `column` from the left: different along both axes and in
 * every channel, so a flip, a shift or a swap of channels shows. */
static inline unsigned char dropin_picture(int row, int column, int channel) {
  int value = channel == 0 ? column * 7 : channel == 1 ? row * 3 : row + 2 * column + 100;
  return (unsigned char)(value & 255);
}

/* The same channel of the page file's pixel `x` from the left. */
static inline unsigned char dropin_page(int row, int x, int channel) {
  const int column = x - DROPIN_PICTURE_LEFT;
  return column >= 0 && column < DROPIN_PICTURE_WIDTH ? dropin_picture(row, column, channel) : 255;
}

#endif
