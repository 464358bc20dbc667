// The simulated pages as PNG files: named by run, port and page, created
// only where no file is, so a run never overwrites another's pages.
#include "tool.h"

#include "sim.h"

#include "stb_image_write.h"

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

// A short write shows in the file's error flag.
void to_file(void* context, void* data, int size) {
  std::fwrite(data, 1, static_cast<size_t>(size), static_cast<std::FILE*>(context));
}

} // namespace

bool write_pages(const Session& session, size_t first, int port, std::vector<std::string>* written,
                 std::string* error) {
  if (!session.simulated || session.page_directory.empty()) return true;
  const fs::path directory(session.page_directory);
  const auto& pages = vesk::sim::pages();
  int run = 0, page_number = 0;
  for (size_t i = first; i < pages.size(); ++i) {
    if (!pages[i].started) continue;
    std::vector<uint8_t> rgb = vesk::sim::page_pixels(pages[i]);
    const int width = static_cast<int>(pages[i].width), height = static_cast<int>(pages[i].height);
    ++page_number;
    if (run == 0) run = last_run(directory) + 1;
    for (;;) {
      const fs::path path =
          directory / ("run" + std::to_string(run) + "-port" + std::to_string(port) + "-page" +
                       std::to_string(page_number) + ".png");
      // "x": created here or not at all.
      std::FILE* file = std::fopen(path.string().c_str(), "wbx");
      if (!file && errno == EEXIST) {
        run = last_run(directory) + 1; // another run took the name meanwhile
        continue;
      }
      if (!file) {
        *error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
      }
      bool ok = !rgb.empty() &&
                stbi_write_png_to_func(to_file, file, width, height, 3, rgb.data(), width * 3) != 0;
      ok = !std::ferror(file) && ok;
      if (std::fclose(file) != 0) ok = false;
      if (!ok) {
        std::error_code ignored;
        fs::remove(path, ignored); // no half page left behind
        *error = "cannot write " + path.string();
        return false;
      }
      written->push_back(path.string());
      break;
    }
  }
  return true;
}

} // namespace veskctl
