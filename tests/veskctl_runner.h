// veskctl through its entry point, in-process, for the tool's tests. Every
// call builds its own world, which stays in place afterwards for the test to
// look at.
#pragma once

#include "veskctl.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

struct Outcome {
  int status;
  std::string out, err;
};

// The file's bytes from its start; the file is closed.
inline std::string contents(std::FILE* file) {
  std::rewind(file);
  std::string bytes;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

// One command line (without the program's name). `arrange`, when given,
// changes the simulated printers before discovery, for this call only;
// without it a hook the test set stays.
inline Outcome veskctl(std::vector<std::string> args, std::function<void()> arrange = nullptr) {
  args.insert(args.begin(), "veskctl");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) {
    for (std::FILE* f : {out, err})
      if (f) std::fclose(f);
    return {-1, "", "no temporary file for the outputs"};
  }
  const bool arranged = arrange != nullptr;
  if (arranged) veskctl_set_simulation_hook(std::move(arrange));
  const int status = veskctl_main(static_cast<int>(argv.size()), argv.data(), out, err);
  if (arranged) veskctl_set_simulation_hook(nullptr);
  return {status, contents(out), contents(err)};
}

} // namespace vesk::test
