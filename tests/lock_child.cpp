// Helper process for the lock tests: takes the machine-wide lock under a test
// name through the OS table, as a second library user on the machine would.
//
//   vesk_lock_child records <lock name> <file> <tag> <rounds>
//     each round: take the lock, append "S<tag>", pause, append "E<tag>",
//     release.
//   vesk_lock_child hold <lock name>
//     take the lock, write "H" to stdout, then hold it until killed.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One record per write: the file is opened for appending, so records of
// both children land whole, and only the lock decides their order.
bool append(const char* file, char kind, const char* tag) {
  std::FILE* out = std::fopen(file, "a");
  if (!out) return false;
  bool ok = std::fprintf(out, "%c%s\n", kind, tag) > 0;
  return std::fclose(out) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
  const vesk::Platform& os = vesk::os_platform();
  if (argc < 3) return 2;
  vesk::LockHandle* lock = os.create_lock(argv[2]);
  if (!lock) return 3;
  if (std::strcmp(argv[1], "records") == 0 && argc == 6) {
    int rounds = std::atoi(argv[5]);
    for (int i = 0; i < rounds; ++i) {
      os.wait_lock(lock);
      bool ok = append(argv[3], 'S', argv[4]);
      os.sleep_ms(1);
      ok = append(argv[3], 'E', argv[4]) && ok;
      os.release_lock(lock);
      if (!ok) return 4;
    }
    os.close_lock(lock);
    return 0;
  }
  if (std::strcmp(argv[1], "hold") == 0) {
    os.wait_lock(lock);
    std::fputs("H", stdout);
    std::fflush(stdout);
    for (;;) os.sleep_ms(1000);
  }
  return 2;
}
