// The three places an export's name lives: the header's declarations, the
// export list, and (read by each test) the built library.
#pragma once

#include "exports/export_table.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vesk::test {

// Every function the header declares with the library's calling convention
// (for a Windows build, but for the native libraries' own section).
inline std::set<std::string> header_names(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
#ifdef _WIN32
  s = std::regex_replace(s, std::regex(R"(#ifndef _WIN32[^]*?#endif)"), "");
#endif
  std::set<std::string> names;
  std::regex declaration(
      R"(VESK_API\s+(?:int|unsigned|const\s+char\s*\*)\s*VESK_CALL\s+(\w+)\s*\()");
  for (std::sregex_iterator it(s.begin(), s.end(), declaration), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

inline std::set<std::string> listed_names() {
  std::set<std::string> names;
  for (const ExportRow& row : kExports) names.insert(row.name);
  return names;
}

} // namespace vesk::test
