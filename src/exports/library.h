// Load, unload and discovery as the entry points, the tests and the tools
// run them: transport's steps with the print subsystem's around them, so
// that pages go before the port table or the platform table they belong to.
#pragma once

#include "platform/platform.h"

namespace vesk {

// Installs another platform table (null: the OS's own) and reruns the
// library's unload and load under it.
void use_platform(const Platform* table);

// Process detach: the staged and kept pages released to the table that
// allocated them, then the trace channel and the lock closed. May run
// repeatedly.
void library_unload();

// Discovery (transport's discover_ports) with its follow-up steps: every
// page released just before the table is rebuilt, and the media each
// printer has loaded recorded after. 1 when the table was rebuilt, else 0.
int discover();

} // namespace vesk
