// The shipped shared library: exactly the header's functions are exported,
// the older names are the same entry points, and loading it works.
#include "export_names.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace {

using vesk::test::header_names;
using vesk::test::listed_names;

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

TEST(SharedLibrary, ExportsExactlyTheListAndTheHeader) {
  std::set<std::string> listed = listed_names();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(header_names(VESK_HEADER), listed);
  EXPECT_EQ(library_exports(), listed);
  EXPECT_EQ(listed.size(), 173u); // the DLL's 171 and the native libraries' own two
}

TEST(SharedLibrary, OlderNamesShareTheirEntryPoints) {
  void* lib = dlopen(VESK_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // A shared name has its target's address; every other export its own.
  std::set<void*> own;
  for (const vesk::ExportRow& row : vesk::kExports) {
    void* entry = dlsym(lib, row.name);
    EXPECT_NE(entry, nullptr) << row.name;
    if (std::string(row.shape) == "shared")
      EXPECT_EQ(entry, dlsym(lib, row.target)) << row.name;
    else
      EXPECT_TRUE(own.insert(entry).second) << row.name << " shares its address";
  }
  // Discovery looks at the USB printer interfaces usblp has bound: no port
  // on a machine without printers, never more ports than interfaces.
  int interfaces = 0;
  std::error_code none;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/drivers/usblp", none))
    if (entry.path().filename().string().find(':') != std::string::npos) ++interfaces;
  auto get_ports = reinterpret_cast<int (*)(char*, int)>(dlsym(lib, "GetPrinterPortNum"));
  ASSERT_NE(get_ports, nullptr);
  char list[256] = {};
  int ports = get_ports(list, 256);
  EXPECT_GE(ports, 0);
  EXPECT_LE(ports, interfaces);
  dlclose(lib);
}

} // namespace
