// Per-port media state.
#pragma once

namespace vesk {

// Discovery's last step for each port: records the media the printer has
// loaded in the port's media code.
void media_step(int port);

} // namespace vesk
