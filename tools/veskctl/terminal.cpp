// The one question the tool asks the OS itself: is this output a terminal
// (a progress bar), or a file or pipe (plain lines)?
#include "tool.h"

#include <unistd.h>

namespace veskctl {

bool is_terminal(std::FILE* file) {
  int fd = fileno(file);
  return fd >= 0 && isatty(fd) == 1;
}

} // namespace veskctl
