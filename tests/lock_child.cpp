// Helper process for the lock tests: takes the machine-wide lock under a
// name through the OS table, as a second library user on the machine would.
// When the lock cannot be had, it exits 3, on POSIX after printing the
// table's reports from the trace channel to stderr.
//
//   vesk_lock_child records <lock name> <file> <tag> <rounds>
//     each round: take the lock, append "S<tag>", pause, append "E<tag>",
//     release.
//   vesk_lock_child hold <lock name>
//     take the lock, write "H" to stdout, then hold it until killed.
//   vesk_lock_child take <lock name>
//     take the lock once, release it, write "took" to stdout.
#include "platform/platform.h"
#ifndef _WIN32
#include "trace_listener.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// One record per write: the file is opened for appending, so records of
// both children land whole, and only the lock decides their order.
bool append(const char* file, char kind, const char* tag) {
  std::FILE* out = std::fopen(file, "a");
  if (!out) return false;
  bool ok = std::fprintf(out, "%c%s\n", kind, tag) > 0;
  return std::fclose(out) == 0 && ok;
}

#ifndef _WIN32
void print_reports(int listener) {
  char text[512];
  ssize_t n;
  while (listener >= 0 && (n = recv(listener, text, sizeof text, MSG_DONTWAIT)) >= 0)
    std::fprintf(stderr, "%.*s\n", static_cast<int>(n), text);
}

// Creates the lock with the reports of its refusal on stderr.
vesk::LockHandle* create_reporting(const vesk::Platform& os, const char* name) {
  std::string tail = "VeskLockChild" + std::to_string(getpid());
  int listener = listen_trace(tail);
  std::string trace_name = "\\\\*\\mailslot\\" + tail;
  vesk::TraceHandle* trace = os.open_trace(trace_name.c_str(), trace_name.c_str());
  vesk::LockHandle* lock = os.create_lock(name);
  print_reports(listener);
  os.close_trace(trace);
  if (listener >= 0) close(listener);
  return lock;
}
#else
vesk::LockHandle* create_reporting(const vesk::Platform& os, const char* name) {
  return os.create_lock(name);
}
#endif

} // namespace

int main(int argc, char** argv) {
  const vesk::Platform& os = vesk::os_platform();
  if (argc < 3) return 2;
  vesk::LockHandle* lock = create_reporting(os, argv[2]);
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
  if (std::strcmp(argv[1], "take") == 0) {
    os.wait_lock(lock);
    os.release_lock(lock);
    os.close_lock(lock);
    std::puts("took");
    return 0;
  }
  return 2;
}
