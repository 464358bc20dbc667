// A trace listener of the test's own on the abstract socket of a tail, so
// that the library's reports reach it and no other listener (POSIX only).
#pragma once

#include <cstring>
#include <string>

#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// The listening socket, or -1 when it cannot be had.
inline int listen_trace(const std::string& tail) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, tail.data(), tail.size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + tail.size());
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}
