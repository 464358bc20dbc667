// The table of pictures that tests/pictures/make_pictures.sh makes with the
// host's encoders: every row opened and rendered as the tools do (a fill
// panel, RGB), its colours probed, its errors read. The same files are read
// by every build; a format this build does not read must say so.
#include "photo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDir = VESK_PICTURES;

// One manifest line, with the fields in column order because read_manifest() fills them by
// position. "-" stands for no format, no facts to check or the default panel. expect is "ok" or a
// piece of the error message; check is a kind and a tolerance; probes are entries such as
// "0.25,0.75=200,40,30".
struct Row {
  std::string file, format, what, expect, facts, panel, check, probes;
  std::string path() const { return kDir + "/" + file; }
};

// Empty parts are kept only between tabs, where dropping one would shift the columns; doubled
// spaces between probes or facts do no harm. getline gives nothing after a final separator, so an
// empty last column is lost and the line counts as one column short.
std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by))
    if (!part.empty() || by == '\t') parts.push_back(part);
  return parts;
}

// A line with the wrong number of columns fails the test but does not stop the reading, so the
// other rows are still checked. A missing file gives no rows, which the caller has to test for.
std::vector<Row> read_manifest() {
  std::vector<Row> rows;
  std::ifstream in(kDir + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> c = split(line, '\t');
    if (c.size() != 8) {
      ADD_FAILURE() << "manifest line with " << c.size() << " columns: " << line;
      continue;
    }
    rows.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
  }
  return rows;
}

// The pointer goes into the caller's vector and is good only while that vector lives unchanged.
const Row* find_row(const std::vector<Row>& rows, const std::string& file) {
  for (const Row& r : rows)
    if (r.file == file) return &r;
  return nullptr;
}

// Splitting "JPEG, PNG" at commas leaves "JPEG" and " PNG", so leading spaces are cut from each
// name. The lambda takes the name by value to be able to edit it.
bool this_build_reads(const std::string& format) {
  const std::vector<std::string> read = split(photo::formats_read(), ',');
  return std::any_of(read.begin(), read.end(), [&](std::string name) {
    name.erase(0, name.find_first_not_of(' '));
    return name == format;
  });
}

// --- colour --------------------------------------------------------------------

struct Lab {
  double l, a, b;
};

// 8-bit sRGB to CIE L*a*b* under D65.
Lab lab_of(const double rgb[3]) {
  double lin[3];
  // Undoes the sRGB curve first, because the matrix below holds for linear light only.
  for (int i = 0; i < 3; ++i) {
    const double c = rgb[i] / 255;
    lin[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  // X and Z are divided by those of the white point, for which Y is 1. White therefore comes out
  // as 1, 1, 1, which gives L = 116 - 16 = 100 and a and b near 0.
  const double xyz[3] = {
      (0.4124564 * lin[0] + 0.3575761 * lin[1] + 0.1804375 * lin[2]) / 0.95047,
      0.2126729 * lin[0] + 0.7151522 * lin[1] + 0.0721750 * lin[2],
      (0.0193339 * lin[0] + 0.1191920 * lin[1] + 0.9503041 * lin[2]) / 1.08883,
  };
  double f[3];
  constexpr double d = 6.0 / 29;
  // Near black the cube root is too steep, so a straight line replaces it below (6/29)^3. The two
  // meet there: the line gives 2/29 + 4/29 = 6/29, the cube root as well.
  for (int i = 0; i < 3; ++i)
    f[i] = xyz[i] > d * d * d ? std::cbrt(xyz[i]) : xyz[i] / (3 * d * d) + 4.0 / 29;
  return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

// The plain distance in Lab, so a tolerance of the kind "de" weighs lightness and colour alike.
double delta_e(const double x[3], const double y[3]) {
  const Lab p = lab_of(x), q = lab_of(y);
  return std::hypot(p.l - q.l, p.a - q.a, p.b - q.b);
}

// --- one row -------------------------------------------------------------------

struct Panel {
  std::uint32_t width = 64, height = 48;
};

// "-" keeps the default size. A malformed size fails the test without stopping it, and the numbers
// not read keep their defaults.
Panel panel_of(const std::string& text) {
  Panel p;
  if (text != "-") {
    EXPECT_EQ(std::sscanf(text.c_str(), "%ux%u", &p.width, &p.height), 2) << text;
  }
  return p;
}

// The format is compared even when the facts are "-", so a row expected to be "ok" must name its
// format. The size in the manifest is the stored one, before any turn by the orientation.
void check_facts(const Row& row, const photo::Facts& f) {
  EXPECT_EQ(photo::format_name(f.format), row.format);
  if (row.facts == "-") return;
  for (const std::string& pair : split(row.facts, ' ')) {
    const std::size_t eq = pair.find('=');
    const std::string key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "size")
      EXPECT_EQ(std::to_string(f.width) + "x" + std::to_string(f.height), value) << key;
    else if (key == "orientation")
      EXPECT_EQ(std::to_string(f.orientation), value) << key;
    else if (key == "icc")
      EXPECT_EQ(f.has_icc ? "1" : "0", value) << key;
    else if (key == "depth")
      EXPECT_EQ(std::to_string(f.bit_depth), value) << key;
    else if (key == "channels")
      EXPECT_EQ(std::to_string(f.channels), value) << key;
    else
      ADD_FAILURE() << "unknown fact in the manifest: " << pair;
  }
}

// Each probe is the mean of a few pixels around its point: the codecs'
// noise is in single pixels, a wrong colour covers the quadrant.
void check_probes(const Row& row, const Panel& panel, const std::vector<std::uint8_t>& rgb) {
  // The indexing further down relies on this size. A failed ASSERT leaves only this function, so
  // the caller goes on to its next row.
  ASSERT_EQ(rgb.size(), std::size_t{panel.width} * panel.height * 3);
  char kind[8] = {};
  double tolerance = 0;
  // At most 7 characters are read, which leaves room for the terminating zero in kind.
  ASSERT_EQ(std::sscanf(row.check.c_str(), "%7s %lf", kind, &tolerance), 2) << row.check;
  const bool by_delta_e = std::string(kind) == "de";
  ASSERT_TRUE(by_delta_e || std::string(kind) == "rgb") << row.check;
  for (const std::string& probe : split(row.probes, ' ')) {
    double fx = 0, fy = 0;
    int want[3] = {};
    ASSERT_EQ(
        std::sscanf(probe.c_str(), "%lf,%lf=%d,%d,%d", &fx, &fy, &want[0], &want[1], &want[2]), 5)
        << probe;
    // Probes are fractions of the panel, so one pair fits any panel size: 0.25,0.75 on 64 x 48 is
    // the point 16,36, averaged over columns 14 to 18 and rows 34 to 38.
    const int cx = static_cast<int>(fx * panel.width), cy = static_cast<int>(fy * panel.height);
    double got[3] = {};
    int n = 0;
    // The window is clipped at the panel's edges, so n counts the pixels really summed: 25 inside,
    // 9 for a probe at 0,0.
    for (int y = std::max(0, cy - 2); y <= std::min<int>(panel.height - 1, cy + 2); ++y)
      for (int x = std::max(0, cx - 2); x <= std::min<int>(panel.width - 1, cx + 2); ++x, ++n)
        for (int i = 0; i < 3; ++i) got[i] += rgb[(std::size_t{panel.width} * y + x) * 3 + i];
    for (double& g : got) g /= n;
    const double wanted[3] = {double(want[0]), double(want[1]), double(want[2])};
    std::ostringstream seen;
    seen << probe << ": got " << got[0] << "," << got[1] << "," << got[2];
    if (by_delta_e) {
      const double de = delta_e(got, wanted);
      EXPECT_LE(de, tolerance) << seen.str() << ", delta E " << de;
    } else {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], wanted[i], tolerance) << seen.str();
    }
  }
}

void check_row(const Row& row, const photo::Limits& limits = {}) {
  SCOPED_TRACE(row.file + " (" + row.what + ") on " + row.panel);
  std::string expect = row.expect;
  // A row whose format this build lacks is still run, but must now fail with this message whatever
  // the manifest expects. Rows with "-" keep their own expectation.
  if (row.format != "-" && !this_build_reads(row.format))
    expect = "not a picture this build reads (" + photo::formats_read() + ")";
  const photo::Opened opened = photo::open(row.path(), limits);
  std::string error = opened.error;
  const Panel panel = panel_of(row.panel);
  photo::Rendered rendered;
  // Errors from opening and from rendering are judged alike; a picture that did not open is never
  // rendered.
  if (error.empty()) {
    if (expect == "ok") check_facts(row, opened.picture.facts);
    rendered = photo::render(opened.picture, panel.width, panel.height);
    error = rendered.error;
  }
  if (expect == "ok") {
    // Stops here on an error, as there would be no pixels to probe.
    ASSERT_EQ(error, "");
    check_probes(row, panel, rendered.bytes);
  } else {
    // A refusal has to start with the path, stay on one line, contain the expected words and come
    // without any bytes.
    EXPECT_EQ(error.rfind(row.path() + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find(expect), std::string::npos) << error << "\nwanted: " << expect;
    EXPECT_TRUE(rendered.bytes.empty());
  }
}

// --- the tests -----------------------------------------------------------------

TEST(PictureTable, EveryRowReadsAsItsManifestSays) {
  const std::vector<Row> rows = read_manifest();
  // Without this, a missing or empty manifest would run no checks and pass.
  ASSERT_FALSE(rows.empty()) << "no rows in " << kDir << "/manifest.tsv";
  for (const Row& row : rows) check_row(row);
}

// A picture exactly at the limits decodes, a pixel or a byte past them does
// not; 16-bit rows hold twice the bytes the limit counts for the picture.
TEST(PictureTable, SixteenBitPictureAtTheLimitsDecodes) {
  const std::vector<Row> rows = read_manifest();
  const Row* row = find_row(rows, "deep-limit.png");
  ASSERT_NE(row, nullptr);
  if (!this_build_reads(row->format)) GTEST_SKIP() << row->format << " is not read here";
  const photo::Opened probe = photo::open(row->path());
  ASSERT_EQ(probe.error, "");
  const std::uint64_t pixels =
      std::uint64_t{probe.picture.facts.width} * probe.picture.facts.height;
  ASSERT_EQ(probe.picture.facts.bit_depth, 16);

  // The first number is the pixel limit, the second the byte limit: exactly the 3 bytes a pixel of
  // the 8-bit result.
  const photo::Limits at{pixels, pixels * 3};
  check_row(*row, at);
  const photo::Opened opened = photo::open(row->path(), at);
  ASSERT_EQ(opened.error, "");
  const photo::Decoded whole = photo::decode(opened.picture);
  ASSERT_EQ(whole.error, "");
  EXPECT_EQ(std::uint64_t{whole.image.width} * whole.image.height, pixels);

  // One pixel too few is refused on opening, from the header alone.
  const photo::Opened over = photo::open(row->path(), {pixels - 1, pixels * 3});
  EXPECT_NE(over.error.find("pixels are more than the limit of " + std::to_string(pixels - 1)),
            std::string::npos)
      << over.error;
  // One byte too few still opens, because opening compares only the file's size with the byte
  // limit. The refusal comes from decode(), when the whole image is asked for.
  const photo::Opened tight = photo::open(row->path(), {pixels, pixels * 3 - 1});
  ASSERT_EQ(tight.error, "");
  const photo::Decoded refused = photo::decode(tight.picture);
  EXPECT_EQ(refused.error.rfind(row->path() + ": ", 0), 0u) << refused.error;
  EXPECT_NE(refused.error.find("more than the limit of " + std::to_string(pixels * 3 - 1)),
            std::string::npos)
      << refused.error;
  EXPECT_TRUE(refused.image.rgb.empty());

  const photo::Opened small = photo::open(row->path(), {pixels, 1000});
  EXPECT_NE(small.error.find("the file is larger than the limit of 1000 bytes"), std::string::npos)
      << small.error;
}

// Every prefix of a good file is read without fault: it fails with the name
// and a known reason, or (cut after its last pixel) renders. The table holds
// the cuts whose reason must be "truncated"; the sanitizers watch these.
TEST(PictureTable, EveryCutOfAGoodFileIsReadWithoutFault) {
  for (const char* file : {"photo.jpg", "progressive.jpg", "photo.png", "interlaced.png",
                           "photo.bmp", "photo.webp", "photo.heic"}) {
    std::ifstream in(kDir + "/" + file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty()) << file;
    // Cuts fall at sixteenths of the file, moved on by 0, 1 or 2 bytes so that they do not all
    // share one alignment: for 1600 bytes they start 0, 101, 202, 300. The first is the empty
    // file.
    for (int part = 0; part < 16; ++part) {
      const std::size_t cut = bytes.size() * part / 16 + part % 3;
      SCOPED_TRACE(std::string(file) + " cut at " + std::to_string(cut));
      const photo::Opened o =
          photo::open_memory(file, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
      std::string error = o.error;
      if (error.empty()) error = photo::render(o.picture, 60, 40).error;
      // A cut that still renders is accepted here, without a look at its pixels.
      if (error.empty()) continue;
      EXPECT_EQ(error.rfind(std::string(file) + ": ", 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << error;
      const bool known = error.find("the picture is truncated") != std::string::npos ||
                         error.find("the picture is damaged") != std::string::npos ||
                         error.find("not a picture this build reads") != std::string::npos ||
                         error.find("the file is empty") != std::string::npos;
      EXPECT_TRUE(known) << error;
    }
  }
}

TEST(PictureTable, DirectoriesAndMissingFilesSayWhy) {
  const photo::Opened folder = photo::open(kDir);
  EXPECT_EQ(folder.error.rfind(kDir + ": ", 0), 0u) << folder.error;
  // Only the word is looked for, while the missing file below has to match the system's whole
  // sentence.
  EXPECT_NE(folder.error.find("directory"), std::string::npos) << folder.error;
  const std::string missing = kDir + "/no-such-picture.jpg";
  const photo::Opened gone = photo::open(missing);
  EXPECT_EQ(gone.error, missing + ": No such file or directory");
}

} // namespace
