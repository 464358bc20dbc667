/* Finds the printers and shows what each port is. */
#include "veskstat.h"

#include <stdio.h>

int main(void) {
  char list[256];
  static char text[4097]; /* the information queries' buffer size */
  char path[260];
  int count, port;

  count = GetPrinterPortNum(list, (int)sizeof list);
  printf("%d printer(s)\n", count);
  for (port = 0; port < count; ++port) {
    /* Two bytes a port: its kind and its number among the kind's printers. */
    printf("port %d: kind %d number %d", port, list[2 * port], list[2 * port + 1]);
    if (GetRegisterName(port, path, sizeof path) >= 0) printf(" path %s", path);
    if (GetFirmwVersion(port, text) >= 0) printf(" firmware %s", text);
    if (GetSerialNo(port, text) >= 0) printf(" serial %s", text);
    printf("\n");
  }
  return 0;
}
