// Load and unload of the shared library: process attach and detach.
#include "platform/platform.h"
#include "transport/lifetime.h"

namespace {

__attribute__((constructor)) void on_load() {
  vesk::use_platform(nullptr);
}
__attribute__((destructor)) void on_unload() {
  vesk::library_unload();
}

} // namespace
