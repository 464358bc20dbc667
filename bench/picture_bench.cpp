// A whole `veskctl print` of two large pictures onto one 4x6 panel of a
// simulated printer, against programs that make the same panel from them:
// a 6000 x 4000 JPEG (quality 92) against djpeg at veskctl's DCT scale and
// vipsthumbnail, a 12000 x 9000 PNG against vipsthumbnail. Every program
// runs as a child of this one; its wall time is the best of the rounds, its
// peak memory the kernel's high-water mark of its resident set. The aim:
// within 1.2 times the faster peer's time, and no more memory than its peak
// plus the panel's own bytes.
#include "photo.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h> // after <cstdio>: it takes FILE and size_t as given
#include <png.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kMedia = 8; // a 4x6 size of model 3
constexpr int kJpegW = 6000, kJpegH = 4000, kQuality = 92;
constexpr int kPngW = 12000, kPngH = 9000;
constexpr double kTimeAim = 1.2;

struct Peer {
  const char* tool;
  const char* package; // Debian's, named when the tool is missing
  const char* version; // its argument that prints the version
};
constexpr Peer kPeers[] = {{"djpeg", "libjpeg-turbo-progs", "-version"},
                           {"vipsthumbnail", "libvips-tools", "--vips-version"}};

constexpr double kMB = 1e6;

// Photo-like rows: soft light and colour over the frame, warm shapes with
// sharp edges, texture at two scales (strongest low in the frame, as
// foliage or ground), and grain, so the coders see the entropy of a
// photograph. Integer hashes keep it the same on every run.
uint32_t hash(uint32_t x, uint32_t y, uint32_t salt) {
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ salt * 0xcb1ab31fu;
  h ^= h >> 15, h *= 0x2c1b3c6du, h ^= h >> 12, h *= 0x297a2d39u, h ^= h >> 15;
  return h;
}

// Value noise in [-1, 1] on a lattice of `cell` pixels.
float noise(int x, int y, int cell, uint32_t salt) {
  const int cx = x / cell, cy = y / cell;
  const float fx = float(x % cell) / cell, fy = float(y % cell) / cell;
  auto at = [&](int i, int j) { return float(hash(cx + i, cy + j, salt) >> 8) / 8388608.f - 1; };
  const float top = at(0, 0) + (at(1, 0) - at(0, 0)) * fx;
  const float bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * fx;
  return top + (bottom - top) * fy;
}

void photo_row(int y, int w, int h, uint8_t* rgb) {
  const float v = float(y) / h;
  for (int x = 0; x < w; ++x) {
    const float u = float(x) / w;
    const float light = 205 - 110 * v + 28 * std::sin(6.3f * u + 1) * std::sin(4.1f * v + 0.5f);
    const float texture = (4 + 14 * v) * noise(x, y, 23, 1) + (4 + 8 * v) * noise(x, y, 4, 2);
    const float grain = float(hash(x, y, 3) % 13) - 6;
    const bool shape = noise(x, y, 151, 5) > 0.2f;
    const float shade[3] = {22 * std::sin(3.1f * u) - 6 + (shape ? 35 : 0),
                            10 * std::cos(2.3f * v) - (shape ? 5 : 0),
                            30 * (0.6f - v) + 8 * std::cos(5 * u) - (shape ? 40 : 0)};
    for (int c = 0; c < 3; ++c) {
      const float chroma = float(hash(x, y, 4 + c) % 5) - 2;
      const long value = std::lround(light + shade[c] + texture + grain + chroma);
      rgb[size_t(x) * 3 + c] = uint8_t(std::clamp(value, 0L, 255L));
    }
  }
}

// Both written a row at a time, so this process stays small: a child's
// peak starts from its parent's.
bool write_jpeg(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err); // exits on an error: this file is ours
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = kJpegW, c.image_height = kJpegH, c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c); // 4:2:0, as most cameras write
  jpeg_set_quality(&c, kQuality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(kJpegW) * 3);
  for (int y = 0; y < kJpegH; ++y) {
    photo_row(y, kJpegW, kJpegH, row.data());
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(out) == 0;
}

bool write_png(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, kPngW, kPngH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(kPngW) * 3);
  for (int y = 0; y < kPngH; ++y) {
    photo_row(y, kPngW, kPngH, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0;
}

std::string on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(at, end - at)) / tool;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    at = end + 1;
  }
  return "";
}

// The lines a command prints, standard error included; none if it failed.
std::vector<std::string> output(const std::string& command) {
  std::vector<std::string> lines;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return lines;
  for (char text[512]; std::fgets(text, sizeof text, p);)
    lines.emplace_back(text, std::strcspn(text, "\r\n"));
  if (pclose(p) != 0) lines.clear();
  return lines;
}

// The panel's size as veskctl's media listing gives it: "  8   1   1844 x 1240 ...".
bool panel_size(const std::string& veskctl, int* w, int* h) {
  for (const std::string& line : output("'" + veskctl + "' --simulate=3 media")) {
    int size = 0, panels = 0;
    if (std::sscanf(line.c_str() + std::strspn(line.c_str(), " *"), "%d %d %d x %d", &size, &panels,
                    w, h) == 4 &&
        size == kMedia && panels == 1)
      return true;
  }
  return false;
}

struct Figures {
  double seconds = 1e9; // the best round
  double peak = 0;      // bytes, the largest round
};

// One run of args[0] (a path) with its output dropped; false if it failed.
bool run(const std::vector<std::string>& args, Figures* f) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int status = -1;
  rusage usage{};
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                       wait4(pid, &status, 0, &usage) == pid;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "picture_bench: %s failed\n", args[0].c_str());
    return false;
  }
  f->seconds = std::min(f->seconds, seconds);
  f->peak = std::max(f->peak, usage.ru_maxrss * 1024.0);
  return true;
}

struct Command {
  std::string label;
  std::vector<std::string> args;
  Figures f{};
};

bool compare(const std::string& title, std::vector<Command> commands, double page,
             const std::string& thumb) {
  for (int round = 0; round < kRounds; ++round)
    for (Command& c : commands)
      if (!run(c.args, &c.f)) return false;
  // The thumbnail is the panel's pixels and a PPM header.
  std::error_code failed;
  if (const uintmax_t bytes = fs::file_size(thumb, failed);
      failed || bytes < page || bytes > page + 256) {
    std::fprintf(stderr, "picture_bench: vipsthumbnail made no %.0f-byte PPM\n", page);
    return false;
  }
  std::printf("%-44s %9s %11s\n", title.c_str(), "time", "peak");
  for (const Command& c : commands)
    std::printf("  %-42s %7.3f s %8.1f MB\n", c.label.c_str(), c.f.seconds, c.f.peak / kMB);
  // The first two are ours: the whole print, and the photo library alone.
  const Command& peer = *std::min_element(
      commands.begin() + 2, commands.end(),
      [](const Command& a, const Command& b) { return a.f.seconds < b.f.seconds; });
  const std::string name = peer.args[0].substr(peer.args[0].find_last_of('/') + 1);
  for (int i = 0; i < 2; ++i) {
    const Command& ours = commands[i];
    const double ratio = ours.f.seconds / peer.f.seconds, extra = ours.f.peak - peer.f.peak;
    std::printf("  %s: time %.2f x %s's (aim %.1f x): %s; memory %.1f MB %s its peak, the page "
                "is %.1f MB: %s\n",
                i == 0 ? "print" : "photo library", ratio, name.c_str(), kTimeAim,
                ratio <= kTimeAim ? "met" : "missed", std::abs(extra) / kMB,
                extra < 0 ? "under" : "over", page / kMB, extra <= page ? "met" : "missed");
  }
  return true;
}

// Makes the pictures in `folder` (unless there) and prints the figures.
int bench(const fs::path& folder, const std::string& me, const std::string& veskctl,
          const std::vector<std::string>& tools, int pw, int ph) {
  const std::string jpeg = (folder / "photo.jpg").string();
  const std::string png = (folder / "photo.png").string();
  const std::string thumb = (folder / "thumbnail.ppm").string();
  if ((!fs::exists(jpeg) && !write_jpeg(jpeg)) || (!fs::exists(png) && !write_png(png))) {
    std::fprintf(stderr, "picture_bench: cannot write the pictures in %s\n", folder.c_str());
    return 1;
  }

  // The smallest DCT scale whose picture still covers the panel, as
  // veskctl decodes (the panel turned to the picture's orientation).
  const bool turned = (pw > ph) != (kJpegW > kJpegH);
  const int cover_w = turned ? ph : pw, cover_h = turned ? pw : ph;
  const double need = std::max(double(cover_w) / kJpegW, double(cover_h) / kJpegH);
  int denominator = 8;
  while (denominator > 1 && 1.0 / denominator < need) denominator /= 2;
  const std::string scale = "1/" + std::to_string(denominator);

  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  std::printf("veskctl: %s\n", veskctl.c_str());
  for (size_t i = 0; i < tools.size(); ++i)
    for (const std::string& line : output("'" + tools[i] + "' " + kPeers[i].version))
      std::printf("%s: %s\n", tools[i].c_str(), line.c_str());
  const double page = 3.0 * pw * ph;
  std::printf("panel: media %d of simulated model 3, %d x %d, %.1f MB; best of %d rounds; this "
              "program's peak, which every child's starts from: %.1f MB\n",
              kMedia, pw, ph, page / kMB, kRounds, self.ru_maxrss * 1024.0 / kMB);

  const std::string size = std::to_string(pw) + "x" + std::to_string(ph);
  auto print = [&](const std::string& in) {
    return Command{"veskctl print --media " + std::to_string(kMedia),
                   {veskctl, "--simulate=3", "print", "--media", std::to_string(kMedia), in}};
  };
  // The same picture onto the same panel by the photo library alone, in a
  // child of this program: the print's own work left out.
  auto render = [&](const std::string& in) {
    return Command{"photo::render onto the panel",
                   {me, "--render", in, std::to_string(pw), std::to_string(ph)}};
  };
  // Cropped to fill the panel as veskctl does; out to an uncompressed PPM.
  auto thumbnail = [&](const std::string& in) {
    return Command{"vipsthumbnail -s " + size + " centre > PPM",
                   {tools[1], in, "-s", size, "--smartcrop", "centre", "-o", thumb}};
  };
  char title[160];
  std::snprintf(title, sizeof title, "%d x %d JPEG, quality %d (%.1f MB):", kJpegW, kJpegH,
                kQuality, fs::file_size(jpeg) / kMB);
  if (!compare(title,
               {print(jpeg),
                render(jpeg),
                {"djpeg -scale " + scale + " > /dev/null",
                 {tools[0], "-scale", scale, "-outfile", "/dev/null", jpeg}},
                thumbnail(jpeg)},
               page, thumb))
    return 1;
  std::snprintf(title, sizeof title, "%d x %d PNG (%.1f MB):", kPngW, kPngH,
                fs::file_size(png) / kMB);
  return compare(title, {print(png), render(png), thumbnail(png)}, page, thumb) ? 0 : 1;
}

} // namespace

// picture_bench [FOLDER [VESKCTL]]: another veskctl, such as an earlier
// build's, may be measured in place of this build's.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--render") == 0) {
    const photo::Opened o = photo::open(argv[2]);
    const photo::Rendered r =
        o.error.empty() ? photo::render(o.picture, static_cast<uint32_t>(std::atoi(argv[3])),
                                        static_cast<uint32_t>(std::atoi(argv[4])))
                        : photo::Rendered{{}, o.error};
    if (!r.error.empty()) std::fprintf(stderr, "picture_bench: %s\n", r.error.c_str());
    return r.error.empty() ? 0 : 1;
  }
  const std::string veskctl = argc > 2 ? argv[2] : VESKCTL_PATH;
  std::vector<std::string> tools;
  for (const Peer& p : kPeers) {
    tools.push_back(on_path(p.tool));
    if (tools.back().empty()) {
      std::fprintf(stderr, "picture_bench: %s is not on PATH (Debian's %s)\n", p.tool, p.package);
      return 1;
    }
  }
  int pw = 0, ph = 0;
  if (!panel_size(veskctl, &pw, &ph)) {
    std::fprintf(stderr, "picture_bench: '%s --simulate=3 media' lists no one-panel size %d\n",
                 veskctl.c_str(), kMedia);
    return 1;
  }
  // The pictures go to the folder given, and are kept there for the next
  // run; by default to a fresh temporary one, removed at the end.
  const bool kept = argc > 1;
  std::error_code failed;
  std::string folder = kept ? argv[1] : (fs::temp_directory_path() / "picture-bench-XXXXXX");
  if (kept ? (fs::create_directories(folder, failed), !fs::is_directory(folder))
           : !mkdtemp(folder.data())) {
    std::fprintf(stderr, "picture_bench: cannot make the folder %s\n", folder.c_str());
    return 1;
  }
  const int status = bench(fs::path(folder), argv[0], veskctl, tools, pw, ph);
  if (!kept) fs::remove_all(folder, failed);
  return status;
}
