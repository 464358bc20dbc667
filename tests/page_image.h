// The simulator's page files read back. They are our own output: a page
// that does not read is the finding, so the reason is kept for the message.
#pragma once

#include "photo.h"

#include <string>

namespace vesk::test {

// Top line first, red green blue; error empty on success.
inline photo::Decoded decode_page(const photo::Opened& opened) {
  if (!opened.error.empty()) return {{}, opened.error};
  if (opened.picture.facts.format != photo::Format::png)
    return {{}, opened.picture.name + ": not a PNG file"};
  return photo::decode(opened.picture);
}

inline photo::Decoded read_page(const std::string& path) {
  return decode_page(photo::open(path));
}

} // namespace vesk::test
