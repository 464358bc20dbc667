#include "platform/platform.h"

#include "transport/lifetime.h"

namespace vesk {

namespace {
const Platform* installed = nullptr;
}

const Platform& platform() {
  return installed ? *installed : os_platform();
}

void use_platform(const Platform* table) {
  library_unload();
  installed = table;
  library_load();
}

} // namespace vesk
