// Where the POSIX table keeps the machine-wide lock's files: in
// /run/veskstat, the folder the package makes at boot for every user
// (packaging/tmpfiles), or without it in a folder of the caller's own,
// $XDG_RUNTIME_DIR/veskstat when that runtime folder is the caller's alone,
// else /tmp/veskstat-<uid>. Internal to the build: the tests plant files
// there and clean up after themselves; the shared library exports none of it.
#pragma once

#include <string>

namespace vesk {

// The file of a lock name in the folder the table uses now (made when it is
// the caller's own and missing): "/run/veskstat/VESKMUTX.lock" for
// "Global\VESKMUTX" where the package made that folder. Empty when the name
// or the folder is refused.
std::string lock_file_path(const char* name);

} // namespace vesk
