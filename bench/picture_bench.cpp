// A whole print of a large picture by veskctl on a simulated printer (a
// 12000 x 9000 PNG onto a 4x6 panel) against decoding the picture alone,
// in time and in peak memory against the decoded picture's size. Two
// pictures: smooth colours, quick to decode, so the print's own work weighs
// most; and the same with grain, as a photograph has.
#include "veskctl.h"

#include "stb_image.h"
#include "stb_image_write.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 12000, kHeight = 9000;
constexpr int kRounds = 3; // the best of them counts

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS"); the kernel's
// own bookkeeping, so no OS header is needed.
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Starts the peak over again from the memory in use now.
bool reset_peak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

// Smooth colours, with grain of +-`grain` levels or none.
void make_picture(const std::string& path, int grain) {
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = grain ? static_cast<int>(seed % (2 * grain + 1)) - grain : 0;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(((x + y) / 47) % 256 + noise, 0, 255));
    }
  stbi_write_png_compression_level = 6;
  stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3);
}

struct Figures {
  double decode = 1e9, print = 1e9; // seconds, the best round
  // The first round's peaks over the memory in use before it.
  double decode_peak_mb = 0, print_peak_mb = 0;
};

bool measure(const std::string& path, Figures* f) {
  for (int round = 0; round < kRounds; ++round) {
    const long before_kb = status_kb("VmRSS");
    const bool peak_known = reset_peak();
    Clock::time_point start = Clock::now();
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 3);
    f->decode = std::min(f->decode, seconds_since(start));
    if (peak_known && round == 0)
      f->decode_peak_mb = (status_kb("VmHWM") - before_kb) * 1024.0 / 1e6;
    if (!pixels || w != kWidth || h != kHeight) {
      std::fprintf(stderr, "cannot decode %s\n", path.c_str());
      return false;
    }
    stbi_image_free(pixels);
  }
  std::string arguments[] = {"veskctl", "--simulate=3", "print", "--media", "8", path};
  std::vector<char*> args;
  for (std::string& a : arguments) args.push_back(a.data());
  for (int round = 0; round < kRounds; ++round) {
    std::FILE* out = std::tmpfile();
    const long before_kb = status_kb("VmRSS");
    const bool peak_known = reset_peak();
    Clock::time_point start = Clock::now();
    int status = veskctl_main(static_cast<int>(args.size()), args.data(), out, stderr);
    f->print = std::min(f->print, seconds_since(start));
    const long peak_kb = status_kb("VmHWM");
    std::fclose(out);
    if (status != 0) return false;
    if (peak_known && round == 0) f->print_peak_mb = (peak_kb - before_kb) * 1024.0 / 1e6;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  // The pictures are made once and kept in the folder given (default: here).
  const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
  const double decoded_mb = double(kWidth) * kHeight * 3 / 1e6;
  std::printf("%d x %d PNG (%.0f MB decoded) onto one 4x6 panel (1844 x 1240), best of %d:\n",
              kWidth, kHeight, decoded_mb, kRounds);
  std::printf("  picture  decoding  whole print  ratio    peak: decoding  whole print  ratio\n");
  for (int grain : {0, 2}) {
    const std::string path =
        (folder / ("large-12000x9000-grain" + std::to_string(grain) + ".png")).string();
    if (!std::filesystem::exists(path)) make_picture(path, grain);
    Figures f;
    if (!measure(path, &f)) return 1;
    std::printf("  %-7s  %6.3f s  %9.3f s  %5.2f  %11.0f MB  %8.0f MB  %5.2f\n",
                grain ? "grainy" : "smooth", f.decode, f.print, f.print / f.decode,
                f.decode_peak_mb, f.print_peak_mb, f.print_peak_mb / decoded_mb);
  }
  std::printf("goals: ratios of at most 1.5 (time) and 2 (memory)\n");
  return 0;
}
