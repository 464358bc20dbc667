// Load and unload of the shipped library: process attach and detach.
#include "exports/library.h"

#ifdef _WIN32
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) vesk::use_platform(nullptr);
  if (reason == DLL_PROCESS_DETACH) vesk::library_unload();
  return TRUE;
}

#else

namespace {

__attribute__((constructor)) void on_load() {
  vesk::use_platform(nullptr);
}
__attribute__((destructor)) void on_unload() {
  vesk::library_unload();
}

} // namespace

#endif
