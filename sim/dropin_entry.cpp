// Load and unload of the drop-in simulated library: at process attach the
// simulator's printers, set up from the environment, take the place of the
// OS's (sim/sim_dropin.cpp); the rest is the shipped library's.
#include "exports/library.h"
#include "platform/platform.h"
#include "sim.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Created here or not at all, so a page file never replaces another.
std::FILE* create_new(const char* path) {
#ifdef _WIN32
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
#else
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
#endif
  return file;
}

void load() {
  vesk::sim::DropinHost host;
#ifdef _WIN32
  host.process_id = GetCurrentProcessId();
#else
  host.process_id = static_cast<uint32_t>(getpid());
#endif
  host.create_new = create_new;
  host.messages = stderr;
  host.os = &vesk::os_platform();
  vesk::sim::dropin_load(host);
}

} // namespace

#ifdef _WIN32

// The C runtime constructs the simulator's objects before process attach
// and destroys them after process detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) load();
  // At process exit (reserved not null) other threads were stopped wherever
  // they were, possibly inside the simulator: the system frees everything.
  if (reason == DLL_PROCESS_DETACH && !reserved) vesk::library_unload();
  return TRUE;
}

#else

namespace {

void unload() {
  vesk::library_unload();
}

// Constructors run in link order, and this file is linked after the
// simulator's (CMakeLists.txt), whose objects must exist by now. Unloading
// through atexit, registered after they were constructed, runs before they
// are destroyed, at exit and at dlclose alike.
__attribute__((constructor)) void on_load() {
  load();
  std::atexit(unload);
}

} // namespace

#endif
