// The maintenance commands' common parts (firmware, colour, mode, rfid):
// files read whole, the filter's verdicts, reply texts, and long writes that
// show their progress as the library hands the image to the device.
#pragma once

#include "command_line.h"

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace veskctl::maintenance {

inline constexpr int kMostDigits8 = 99999999;
inline constexpr size_t kMostImage = kMostDigits8;
inline constexpr size_t kReplyBuffer = 4096;

std::string where(int port);
// The whole file, when it holds 1 to `most` bytes.
bool read_file(const std::string& path, size_t most, std::vector<unsigned char>* bytes,
               std::string* error);
// Why the port's printer does not take a command, for the filter's verdict.
std::string not_taken(int port, int command_id, const std::string& what);
// The filter's verdict on a command, the filter off again afterwards.
bool takes(int port, int command_id);

// The image's bytes as the library hands them to the device: the table in
// force wrapped for as long as the meter lives, drawing a bar on a terminal
// and a line per 1 MiB piece otherwise. Images of one piece show nothing,
// and nothing shows when `out` is null (-q).
struct Meter {
  const vesk::Platform* inner = nullptr;
  vesk::Platform table{};
  std::FILE* out = nullptr;
  bool bar = false, drawn = false;
  uintptr_t begin = 0;
  size_t total = 0, done = 0;
};

class MeteredWrites {
public:
  MeteredWrites(std::FILE* out, const std::vector<unsigned char>& image);
  ~MeteredWrites();
  MeteredWrites(const MeteredWrites&) = delete;
  MeteredWrites& operator=(const MeteredWrites&) = delete;

private:
  Meter meter_;
};

// A reply text into a buffer of the size the exports fill. It starts
// unterminated, so that an export returning -1 for an empty text (which it
// still copies) is told apart from one that failed.
struct Text {
  std::vector<char> bytes = std::vector<char>(kReplyBuffer + 1, 1);
  bool copied() const { return std::memchr(bytes.data(), 0, bytes.size()) != nullptr; }
  std::string read() const { return copied() ? std::string(bytes.data()) : std::string(); }
  std::string shown() const { return printable(read()); }
};

} // namespace veskctl::maintenance
