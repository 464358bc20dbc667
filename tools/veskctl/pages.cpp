// The simulated pages as PNG files, each written as the printer finishes it
// and then let go, so a run holds one page whatever its length. Named by
// run, port and page, created only where no file is, so a run never
// overwrites another's pages.
#include "tool.h"

#include "sim.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace veskctl {
namespace {

namespace fs = std::filesystem;

// The largest run number of the files already in the directory.
int last_run(const fs::path& directory) {
  int last = 0;
  std::error_code failed;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("run", 0) != 0) continue;
    size_t digits = 3;
    int run = 0;
    while (digits < name.size() && digits < 12 && name[digits] >= '0' && name[digits] <= '9')
      run = run * 10 + (name[digits++] - '0');
    if (digits > 3 && digits < name.size() && name[digits] == '-') last = std::max(last, run);
  }
  return last;
}

// The page whole under a temporary name, then under its own: a run stopped
// at any moment leaves no part of a page under a page file's name.
bool write_page(PageFiles& files, const vesk::sim::PrintedPage& page, int number) {
  const fs::path directory(files.directory);
  if (files.run == 0) files.run = last_run(directory) + 1;
  for (;;) {
    const std::string name = "run" + std::to_string(files.run) + "-port" +
                             std::to_string(files.port) + "-page" + std::to_string(number) + ".png";
    const fs::path path = directory / name, temporary = directory / ("." + name + ".tmp");
    // "x": created here or not at all.
    std::FILE* file = std::fopen(temporary.string().c_str(), "wbx");
    if (!file && errno == EEXIST) {
      files.run = last_run(directory) + 1; // another run took the name meanwhile
      continue;
    }
    if (!file) {
      files.error = "cannot write " + path.string() + ": " + std::strerror(errno);
      return false;
    }
    bool ok = vesk::sim::write_page_png(page, files.raw_planes, file);
    if (std::fclose(file) != 0) ok = false;
    std::error_code ignored;
    if (!ok) {
      fs::remove(temporary, ignored);
      files.error = "cannot write " + path.string();
      return false;
    }
    if (!vesk::sim::name_new(temporary.string(), path.string())) {
      const int error = errno;
      fs::remove(temporary, ignored);
      if (error == EEXIST) {
        files.run = last_run(directory) + 1;
        continue;
      }
      files.error = "cannot write " + path.string() + ": " + std::strerror(error);
      return false;
    }
    fs::remove(temporary, ignored); // where it was linked, not moved
    files.written.push_back(path.string());
    return true;
  }
}

// What the simulator keeps of a page once it is written: its bytes in the
// record of operations and in the frames received go too.
void let_go(vesk::sim::PrintedPage& page) {
  std::vector<uint8_t>().swap(page.y);
  std::vector<uint8_t>().swap(page.m);
  std::vector<uint8_t>().swap(page.c);
  vesk::sim::clear_ops();
  for (int i = 0; i < vesk::sim::printer_count(); ++i) vesk::sim::printer(i).received.clear();
}

} // namespace

PageWriting::PageWriting(const Session& session, int port, bool raw_planes, PageFiles* files) {
  if (!session.simulated) return;
  *files = PageFiles{};
  files->directory = session.page_directory;
  files->port = port;
  files->raw_planes = raw_planes;
  // A sink set before (a test's) still sees every page first.
  previous = vesk::sim::set_page_sink([this, files](vesk::sim::PrintedPage& page) {
    if (previous) previous(page);
    if (!page.started) return;
    ++files->printed;
    if (!files->directory.empty() && files->error.empty()) write_page(*files, page, files->printed);
    let_go(page);
  });
  active = true;
}

PageWriting::~PageWriting() {
  if (active) vesk::sim::set_page_sink(std::move(previous));
}

} // namespace veskctl
