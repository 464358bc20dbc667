// The two questions the tool asks the OS itself: is this output a terminal
// (a progress bar), or a file or pipe (plain lines)? And may bytes go to it
// unchanged (a raw error log on standard output)?
#include "tool.h"

#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace veskctl {

bool is_terminal(std::FILE* file) {
  int fd = fileno(file);
  return fd >= 0 && isatty(fd) == 1;
}

void binary_output(std::FILE* file) {
#ifdef _WIN32
  std::fflush(file);
  const int fd = _fileno(file);
  if (fd >= 0) _setmode(fd, _O_BINARY);
#else
  (void)file; // POSIX streams never change the bytes
#endif
}

} // namespace veskctl
