/*
 * Hands the arguments and the standard streams to veskctl_main, whose result becomes the exit
 * code.
 */
#include "veskctl.h"

int main(int argc, char** argv) {
  return veskctl_main(argc, argv, stdout, stderr);
}
