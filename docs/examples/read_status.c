/* Reads a port's status word and tests its groups. */
#include "veskstat.h"

#include <stdio.h>

#define STATUS_FAILED 0x80000000u
#define STATUS_PORT_LOST 0x80000001u
#define GROUP_STATE 0x00010000u
#define GROUP_FIRMWARE_UPDATE 0x00100000u
#define GROUP_DEVICE_ERROR 0x00200000u
#define WORD_IDLE 0x00010001u

int main(void) {
  unsigned long word;
  int left;

  if (GetPrinterPortNum(NULL, 0) < 1) {
    printf("no printer\n");
    return 1;
  }
  /* The inner cast to unsigned stops sign extension where unsigned long has 64 bits. Without it
     the negative value for 0x80000001 would become 0xFFFFFFFF80000001 and match neither constant
     below. */
  word = (unsigned long)(unsigned)GetStatus(0);
  if (word == STATUS_PORT_LOST) {
    printf("port 0 lost: find the printers again\n");
    return 1;
  }
  if (word == STATUS_FAILED) {
    printf("no status\n");
    return 1;
  }
  printf("status word 0x%08lX, group 0x%08lX\n", word, word & 0xFFFF0000ul);
  if (word == WORD_IDLE) printf("idle\n");
  /* The member holds the error number less 5000, so a low half of 0x0010 prints 5016. */
  if (word & GROUP_DEVICE_ERROR) printf("device error %lu\n", (word & 0xFFFFul) + 5000ul);
  if (word & GROUP_FIRMWARE_UPDATE) printf("updating its firmware\n");
  if ((word & GROUP_STATE) && word != WORD_IDLE) printf("not idle\n");
  left = GetMediaCounter(0);
  /* Zero prints left is still reported; a negative count prints nothing. */
  if (left >= 0) printf("%d prints of media left\n", left);
  return 0;
}
