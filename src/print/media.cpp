#include "print/media.h"

#include "transport/ports.h"

namespace vesk {

// Until the printing subsystem reads the loaded media back, a port starts
// with no media chosen (code 0), as if the printer reported none.
void media_step(int port) {
  if (PortRecord* record = port_record(port)) record->media_code = 0;
}

} // namespace vesk
