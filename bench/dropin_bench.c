/* A long-running application on the simulated library: the time of each
 * block of status queries on one printer, so that a slowdown as the run goes
 * on shows as rising figures. Run with VESKSTAT_SIMULATE set or unset. */
#include "veskstat.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double seconds_now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const int blocks = argc > 1 ? atoi(argv[1]) : 8;
  const int calls = 20000;
  if (GetPrinterPortNum(NULL, 0) < 1) {
    fprintf(stderr, "no simulated printers\n");
    return 1;
  }
  double first = 0;
  for (int b = 0; b < blocks; ++b) {
    const double began = seconds_now();
    for (int i = 0; i < calls; ++i) GetStatus(0);
    const double took = seconds_now() - began;
    if (b == 0) first = took;
    printf("calls %7d to %7d: %.3f s (%.2f times the first block)\n", b * calls + 1,
           (b + 1) * calls, took, took / first);
  }
  return 0;
}
