/* Reads the structured error log of port 0 and, for a failure, the last
 * error behind it. */
#include "veskstat.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <stdio.h>

static unsigned last_error(void) {
#ifdef _WIN32
  return (unsigned)GetLastError();
#else
  return VeskGetLastError();
#endif
}

static void report(const char* what) {
#ifdef _WIN32
  printf("%s failed: last error %u\n", what, last_error());
#else
  printf("%s failed: last error %u (%s)\n", what, last_error(), VeskGetErrorText(last_error()));
#endif
}

int main(void) {
  char line[2048];
  int entries, index, length;

  if (GetPrinterPortNum(NULL, 0) < 1) {
    printf("no printer\n");
    return 1;
  }
  entries = GetNumOfErrorLogData(0);
  if (entries < 0) {
    report("GetNumOfErrorLogData");
    return 1;
  }
  /* Record 0 is the summary, 1 to entries the entries. */
  for (index = 0; index <= entries && index <= 127; ++index) {
    length = GetErrorLogData(0, (unsigned)index, line, (unsigned)sizeof line - 1);
    if (length <= 0) {
      report("GetErrorLogData");
      continue;
    }
    line[length] = 0; /* the line has no terminator when it fills the buffer */
    printf("%d: %s\n", index, line);
  }
  return 0;
}
