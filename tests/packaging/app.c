/* An application of the installed library, compiled as C: the ports found,
 * then the first port's status word and firmware version. */
#include <veskstat.h>

#include <stdio.h>

int main(void) {
  char list[256] = {0};
  int ports = GetPrinterPortNum(list, (int)sizeof list);
  printf("ports %d\n", ports);
  if (ports > 0) {
    static char firmware[4097];
    if (GetFirmwVersion(0, firmware) < 0) firmware[0] = 0;
    printf("port 0 kind %d status %08x firmware %s\n", list[0], (unsigned)GetStatus(0), firmware);
  }
  return ports < 0 ? 1 : 0;
}
