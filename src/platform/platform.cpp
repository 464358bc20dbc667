/*
 * Hands out the installed platform table, or the OS's own when none is.
 */
#include "platform/platform.h"

namespace vesk {

namespace {
const Platform* installed = nullptr;
}

const Platform& platform() {
  return installed ? *installed : os_platform();
}

void install_platform(const Platform* table) {
  installed = table;
}

} // namespace vesk
