// The shipped shared library: exactly the header's functions are exported,
// the older names are the same entry points, and loading it works.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> header_exports() {
  std::ifstream in(VESK_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> names;
  std::regex declaration(R"(VESK_API\s+int\s+VESK_CALL\s+(\w+)\s*\()");
  std::string s = text.str();
  for (std::sregex_iterator it(s.begin(), s.end(), declaration), end; it != end; ++it)
    names.insert((*it)[1]);
  return names;
}

std::set<std::string> library_exports() {
  std::set<std::string> names;
  FILE* nm = popen("nm -D --defined-only " VESK_SHARED_LIBRARY, "r");
  if (!nm) return names;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char address[64], type[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3) names.insert(name);
  }
  pclose(nm);
  return names;
}

TEST(SharedLibrary, ExportsExactlyTheHeader) {
  std::set<std::string> header = header_exports();
  ASSERT_FALSE(header.empty());
  EXPECT_EQ(library_exports(), header);
}

TEST(SharedLibrary, OlderNamesShareTheirEntryPoints) {
  void* lib = dlopen(VESK_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  for (const std::string& name : header_exports())
    EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
  EXPECT_EQ(dlsym(lib, "SetCommand"), dlsym(lib, "LgSetCommand"));
  EXPECT_EQ(dlsym(lib, "GetCommandEX"), dlsym(lib, "LgGetCommandEX"));
  EXPECT_NE(dlsym(lib, "LgGetCommand"), dlsym(lib, "GetCommandEX"));
  // No USB printers are enumerated on this platform yet.
  auto get_ports = reinterpret_cast<int (*)(char*, int)>(dlsym(lib, "GetPrinterPortNum"));
  ASSERT_NE(get_ports, nullptr);
  char list[256] = {};
  EXPECT_EQ(get_ports(list, 256), 0);
  dlclose(lib);
}

} // namespace
