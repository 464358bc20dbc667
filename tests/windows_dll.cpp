// veskstat64.dll as an application loads it: the export directory holds
// exactly the .def's names under their ordinals, and the exports work with
// no printer attached.
#include "export_names.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One export line of the .def, filled by def_entries. The first test compares the entries with the
// export directory, the second with the addresses GetProcAddress gives.
struct DefEntry {
  std::string name;
  std::string target; // empty: its own function
  int ordinal;
};

// A file that cannot be opened gives an empty string, so def_entries finds no entries and the
// first test stops at its check for an empty list.
std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<DefEntry> def_entries() {
  std::vector<DefEntry> entries;
  std::istringstream in(read_file(VESK_DEF_FILE));
  // The whole line must match, starting with white space and ending in the ordinal: "  Foo = Bar
  // @12" gives Foo, Bar and 12, while a keyword at the left margin or a line with words after the
  // ordinal is skipped.
  std::regex line(R"(^\s+(\w+)(?:\s*=\s*(\w+))?\s+@(\d+)\s*$)");
  std::string s;
  while (std::getline(in, s)) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    std::smatch m;
    // Without the "= name" part the second group is unmatched and converts to an empty string,
    // which marks an export as its own function.
    if (std::regex_match(s, m, line)) entries.push_back({m[1], m[2], std::stoi(m[3])});
  }
  return entries;
}

// The export directory of a loaded module.
const IMAGE_EXPORT_DIRECTORY* export_directory(HMODULE module) {
  // A module handle is the address where the image is mapped, so the relative addresses in its
  // headers can be added to it directly.
  auto base = reinterpret_cast<const BYTE*>(module);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  DWORD rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + rva);
}

// The tests share one loaded module. When loading fails, the assertion in SetUp keeps each test
// body from running, so none reads headers through a null handle.
class Dll : public ::testing::Test {
protected:
  static void SetUpTestSuite() { module = LoadLibraryA("veskstat64.dll"); }
  static void TearDownTestSuite() {
    if (module) FreeLibrary(module);
  }
  void SetUp() override { ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError(); }
  // The caller must name the export's exact signature and calling convention, as the casts check
  // neither. A name that is not exported gives a null pointer.
  template <typename F> static F proc(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  static inline HMODULE module = nullptr;
};

TEST_F(Dll, ExportDirectoryIsExactlyTheDefFile) {
  const std::vector<DefEntry> def = def_entries();
  ASSERT_FALSE(def.empty());
  const IMAGE_EXPORT_DIRECTORY* dir = export_directory(module);
  auto base = reinterpret_cast<const char*>(module);
  EXPECT_STREQ(base + dir->Name, "veskstat64.dll");

  int lowest = def.front().ordinal;
  for (const DefEntry& e : def) lowest = std::min(lowest, e.ordinal);
  EXPECT_EQ(static_cast<int>(dir->Base), lowest);
  // Ordinals 2 to 198: 197 slots, 171 of them named, 26 empty.
  EXPECT_EQ(dir->Base, 2u);
  EXPECT_EQ(dir->NumberOfFunctions, 197u);
  EXPECT_EQ(dir->NumberOfNames, 171u);
  // The vector keeps repeated lines, which the set below would merge, so this count shows a name
  // listed twice.
  EXPECT_EQ(def.size(), 171u);

  std::set<std::string> exported;
  // Each element is a relative address of a zero-terminated name, not a pointer.
  auto names = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
  for (DWORD i = 0; i < dir->NumberOfNames; ++i) exported.insert(base + names[i]);
  std::set<std::string> listed;
  for (const DefEntry& e : def) listed.insert(e.name);
  EXPECT_EQ(exported, listed);
  EXPECT_EQ(exported, vesk::test::listed_names());
  EXPECT_EQ(exported, vesk::test::header_names(VESK_HEADER));
}

TEST_F(Dll, NamesAndOrdinalsResolveToTheirEntryPoints) {
  const std::vector<DefEntry> def = def_entries();
  std::map<std::string, FARPROC> by_name;
  std::set<int> used;
  for (const DefEntry& e : def) {
    FARPROC named = GetProcAddress(module, e.name.c_str());
    // MAKEINTRESOURCEA passes the ordinal in place of the name pointer, which makes GetProcAddress
    // look up by number.
    FARPROC numbered = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
    EXPECT_NE(named, nullptr) << e.name;
    EXPECT_EQ(named, numbered) << e.name << " @" << e.ordinal;
    by_name[e.name] = named;
    used.insert(e.ordinal);
  }
  // A shared entry point has its target's address; every other export its own.
  std::map<FARPROC, std::string> owner;
  // This needs a second pass because a target may be listed after the export that shares it. A
  // target the .def lacks reads as null from the map and so fails the comparison.
  for (const DefEntry& e : def) {
    if (!e.target.empty()) {
      EXPECT_EQ(by_name[e.name], by_name[e.target]) << e.name;
      continue;
    }
    // emplace keeps the first owner of an address, so the message can name both exports.
    auto [it, fresh] = owner.emplace(by_name[e.name], e.name);
    EXPECT_TRUE(fresh) << e.name << " shares an address with " << it->second;
  }
  EXPECT_EQ(GetProcAddress(module, "SetMulticutType"), nullptr);

  // Empty slots never resolve, neither inside the table nor the reserved ones.
  const IMAGE_EXPORT_DIRECTORY* dir = export_directory(module);
  // Slot i holds ordinal Base + i: slot 0 is 2 and slot 196 is 198.
  for (DWORD i = 0; i < dir->NumberOfFunctions; ++i) {
    int ordinal = static_cast<int>(dir->Base + i);
    if (used.count(ordinal)) continue;
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << ordinal;
  }
  // The groups hold 6 + 7 + 7 + 6 = 26 ordinals, as many as there are empty slots. The loop above
  // skips used ordinals, so only this list notices a .def entry placed on a reserved one.
  std::vector<int> reserved = {30, 31, 64, 65, 89, 90};
  for (int o = 74; o <= 80; ++o) reserved.push_back(o);
  for (int o = 93; o <= 99; ++o) reserved.push_back(o);
  for (int o : {117, 118, 119, 136, 137, 138}) reserved.push_back(o);
  for (int o : reserved) {
    EXPECT_FALSE(used.count(o)) << "the .def uses reserved ordinal " << o;
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(o)), nullptr) << o;
  }
}

TEST_F(Dll, WithoutPrintersTheExportsGiveTheirFailureValues) {
  auto get_ports = proc<int(WINAPI*)(char*, int)>("GetPrinterPortNum");
  auto register_name = proc<int(WINAPI*)(int, char*, unsigned)>("GetRegisterName");
  auto set_timeout = proc<int(WINAPI*)(int, unsigned)>("SetUSBTimeout");
  auto set_filter = proc<int(WINAPI*)(int)>("SetPrinterFilter");
  auto set_command = proc<int(WINAPI*)(int, const char*, int)>("SetCommand");
  auto get_command = proc<int(WINAPI*)(int, const char*, int, char*, int, int*)>("LgGetCommand");
  auto get_command_ex = proc<int(WINAPI*)(int, const char*, int, char*, int)>("GetCommandEX");
  // Stops the test before a missing export is called through a null pointer.
  ASSERT_TRUE(get_ports && register_name && set_timeout && set_filter && set_command &&
              get_command && get_command_ex);

  char list[256];
  // The fill byte shows afterwards that the call left the start of the list untouched.
  std::memset(list, 0x55, sizeof list);
  EXPECT_EQ(get_ports(list, sizeof list), 0); // Wine has no USB printers
  EXPECT_EQ(list[0], 0x55);
  char path[260];
  EXPECT_EQ(register_name(0, path, sizeof path), -1);
  EXPECT_EQ(set_timeout(128, 10), 0);
  EXPECT_EQ(set_timeout(0, 5), 0);
  const char frame[] = "\x1bPINFO  FVER                    ";
  char reply[64] = {};
  // Starts at a nonzero value so that the 0 expected later proves the failing call wrote it.
  int length = 7;
  EXPECT_EQ(set_command(0, frame, 32), 0);
  EXPECT_EQ(get_command(0, frame, 32, reply, sizeof reply, &length), 0);
  EXPECT_EQ(length, 0);
  // The same exchange fails with -1 here but with 0 from LgGetCommand.
  EXPECT_EQ(get_command_ex(0, frame, 32, reply, sizeof reply), -1);
  EXPECT_EQ(set_filter(1), 1);
  EXPECT_EQ(set_command(0, frame, 32), 0);
  // Sets the filter back to 0, since the module stays loaded for the whole suite.
  EXPECT_EQ(set_filter(0), 0);
}

} // namespace
