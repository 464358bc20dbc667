#include "exports/library.h"

#include "print/media.h"
#include "print/page.h"
#include "transport/lifetime.h"
#include "transport/ports.h"

namespace vesk {

void use_platform(const Platform* table) {
  library_unload();
  install_platform(table);
  open_process_state();
}

void library_unload() {
  if (!process_state_open()) return; // nothing was loaded, or it is unloaded
  release_pages();                   // staged pages belong to the table that allocated them
  close_process_state();
}

int discover() {
  // Any page in progress goes with its port record.
  static constexpr DiscoverySteps kSteps{release_pages, media_step};
  return discover_ports(kSteps);
}

} // namespace vesk
