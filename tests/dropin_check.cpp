// Checks the page files the drop-in application left in a folder: exactly
// COUNT files, named pid<digits>-SERIAL-page1.png to pageCOUNT, of one pid,
// each the page the picture of dropin_picture.h makes.
//   dropin_check FOLDER SERIAL COUNT
#include "dropin_picture.h"
#include "page_image.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace {

// The first pixel that differs from the expected page, or "" when none.
std::string compare_page(const std::string& path) {
  const photo::Decoded page = vesk::test::read_page(path);
  if (!page.error.empty()) return page.error;
  const int width = static_cast<int>(page.image.width);
  const int height = static_cast<int>(page.image.height);
  const std::uint8_t* rgb = page.image.rgb.data();
  std::string problem;
  if (width != DROPIN_PAGE_WIDTH || height != DROPIN_PICTURE_HEIGHT)
    problem = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // A wrong size has already set the problem, so neither loop starts and no pixel is compared with
  // a page of another shape.
  for (int row = 0; row < height && problem.empty(); ++row)
    for (int x = 0; x < width && problem.empty(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const int expected = dropin_page(row, x, c);
        // Pixels lie row by row, three bytes each: in a page 100 wide, channel 0 of x 2 in row 1
        // is byte (100 + 2) * 3 = 306.
        const int got = rgb[(static_cast<size_t>(row) * width + x) * 3 + c];
        if (got != expected) {
          problem = "pixel " + std::to_string(x) + "," + std::to_string(row) + " channel " +
                    std::to_string(c) + " is " + std::to_string(got) + ", not " +
                    std::to_string(expected);
          // This leaves the channel loop only; the outer two end because the problem is no longer
          // empty.
          break;
        }
      }
    }
  return problem;
}

} // namespace

// Exits with 0 when the folder holds what was asked for, 1 when anything differs and 2 for wrong
// arguments.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: dropin_check FOLDER SERIAL COUNT\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const std::string serial = argv[2];
  const int count = std::atoi(argv[3]);
  const std::regex name("pid([0-9]+)-" + serial + "-page([0-9]+)\\.png");
  std::set<std::string> pids;
  std::set<int> numbers;
  int failures = 0;
  std::error_code failed;
  for (const fs::directory_entry& entry : fs::directory_iterator(argv[1], failed)) {
    const std::string file = entry.path().filename().string();
    std::smatch parts;
    // The pattern must cover the whole name, so a leftover such as .pid7-SERIAL-page1.png.tmp
    // counts as a failure too.
    if (!std::regex_match(file, parts, name)) {
      std::printf("%s: not a page file of %s\n", file.c_str(), serial.c_str());
      ++failures;
      continue;
    }
    pids.insert(parts[1]);
    numbers.insert(std::atoi(parts[2].str().c_str()));
    const std::string problem = compare_page(entry.path().string());
    std::printf("%s: %s\n", file.c_str(), problem.empty() ? "the expected page" : problem.c_str());
    if (!problem.empty()) ++failures;
  }
  // A folder that cannot be opened gives an empty loop, so the error is looked at before the page
  // numbers are.
  if (failed) {
    std::printf("%s: %s\n", argv[1], failed.message().c_str());
    return 1;
  }
  std::set<int> expected;
  for (int n = 1; n <= count; ++n) expected.insert(n);
  // Comparing sets catches gaps: pages 1 and 3 are two files but not pages 1 to 2. No pid at all
  // is right when COUNT is 0.
  if (numbers != expected || pids.size() > 1) {
    std::printf("expected pages 1 to %d of one process, found %zu pages of %zu processes\n", count,
                numbers.size(), pids.size());
    ++failures;
  }
  return failures ? 1 : 0;
}
