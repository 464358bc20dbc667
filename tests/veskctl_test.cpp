// veskctl through its entry point, in-process. Every call builds its own
// simulated world, which stays in place afterwards for the test to look at.
#ifdef VESK_HAVE_VESKCTL

#include "page_image.h"
#include "photo.h"
#include "sim.h"
#include "tool.h"
#include "transport/capabilities.h"
#include "veskctl.h"
#include "veskctl_runner.h"
#include "veskstat.h"

#include "stb_image_write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sim = vesk::sim;
using vesk::test::Outcome;
using vesk::test::veskctl;
using Json = nlohmann::json; // objects compare whatever their order

// Splits at newlines, and the newline ending the text adds no line of its own: "a\n\nb\n" gives
// "a", "" and "b". Blank lines inside the text are kept, which the error log test needs to find
// the gap between its two tables. An empty text gives an empty vector, so check the size before
// indexing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Opened in binary so that NULs, newlines and bytes above 127 come back unchanged. A file that
// cannot be opened reads as an empty string and not as a failure, so callers compare the result
// with bytes they expect.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture, top line first, red green blue.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Pixels lie row after row with no padding, three bytes a pixel. At width 1844, row 2, column 5
  // starts at byte (2 * 1844 + 5) * 3 = 11079. The cast comes before the multiplication so that
  // large pictures do not overflow int. Row and column are not checked against the size.
  uint8_t* at(int row, int column) { return &rgb[(size_t(row) * width + column) * 3]; }
  const uint8_t* at(int row, int column) const { return &rgb[(size_t(row) * width + column) * 3]; }
};

// One value goes to all three channels, so the result is a grey: 0x80 makes the colour of the
// bands between cut panels, 0 a black ground to draw on.
Image filled(int width, int height, uint8_t value) {
  return Image{width, height, std::vector<uint8_t>(size_t(width) * height * 3, value)};
}

// No two neighbours alike and no symmetry, so a flip, turn or shift shows.
Image pattern(int width, int height, int seed) {
  Image p = filled(width, height, 0);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) {
      uint8_t* px = p.at(r, c);
      // The casts keep the low eight bits, so values wrap at 256. With seed 0, row 10 and column
      // 20 give red 30 + 20 = 50, green 10 + 100 = 110 and blue 70 ^ 20 = 82. Pictures made with
      // different seeds differ in their pixels, so two panels in the wrong order show as well.
      px[0] = static_cast<uint8_t>(r * 3 + c + seed);
      px[1] = static_cast<uint8_t>(r + c * 5 + 2 * seed);
      px[2] = static_cast<uint8_t>((r * 7) ^ (c + seed));
    }
  return p;
}

// The assertion sits in a helper, so on failure it marks the test as failed but returns from here
// alone; the calling test goes on. The last argument is the length of a row in bytes, width times
// three, as the rows have no padding.
void save(const Image& image, const fs::path& path) {
  ASSERT_TRUE(stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(),
                             image.width * 3));
}

// A page file; 0 x 0, a failure, when it does not read.
Image load(const fs::path& path) {
  // An unreadable page is recorded as a failure without ending the test. The empty image that
  // comes back then fails the caller's size check or first_difference, which looks at the sizes
  // before it touches a pixel.
  photo::Decoded page = vesk::test::read_page(path.string());
  if (!page.error.empty()) {
    ADD_FAILURE() << page.error;
    return {};
  }
  return Image{int(page.image.width), int(page.image.height), std::move(page.image.rgb)};
}

// Returns an empty string for equal pictures, so a test compares the result with "" and a failure
// prints a position instead of megabytes of pixels. Unequal sizes must return before the loop,
// since it reads `got` at positions taken from the size of `want`.
std::string first_difference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height)
    return std::to_string(got.width) + "x" + std::to_string(got.height) + " instead of " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  for (int r = 0; r < want.height; ++r)
    for (int c = 0; c < want.width; ++c)
      if (!std::equal(want.at(r, c), want.at(r, c) + 3, got.at(r, c)))
        return "first difference at row " + std::to_string(r) + ", column " + std::to_string(c);
  return "";
}

// --- pictures written here, in forms stb_image_write has no writer for ----

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  // The bytes are taken as unsigned char because a negative char would be sign-extended and
  // disturb the upper 24 bits of the sum.
  for (unsigned char b : bytes) {
    crc ^= b;
    // The reflected CRC-32 that PNG uses, one bit at a time. 0u - (crc & 1) is all ones when the
    // low bit is set and 0 otherwise, so the polynomial is mixed in just for a set bit without a
    // branch. The type "IEND" with no data comes to 0xAE426082.
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Gives the lowest `bytes` bytes of the value, highest first: 300 in four bytes is 00 00 01 2C.
// Higher bytes that do not fit are dropped silently, so 0x12345 in two bytes becomes 23 45.
std::string big_endian(uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}

// The length counts the data alone, while the checksum covers the type and the data. An empty
// chunk such as IEND is therefore 12 bytes: four of length, four of type and four of checksum.
std::string png_chunk(const std::string& type, const std::string& data) {
  return big_endian(static_cast<uint32_t>(data.size()), 4) + type + data +
         big_endian(crc32(type + data), 4);
}

// A PNG's signature and header chunk, all a size check reads.
std::string png_head(uint32_t width, uint32_t height, int depth, int colour_type) {
  // Thirteen bytes: two sides of four bytes, the depth, the colour type, and three zeros for the
  // compression, the filter method and no interlacing. The zeros are built with a count because a
  // literal of NULs would end at the first one.
  const std::string header = big_endian(width, 4) + big_endian(height, 4) +
                             static_cast<char>(depth) + static_cast<char>(colour_type) +
                             std::string(3, '\0');
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", header);
}

// A PNG of any colour type and bit depth: `samples` are the lines' bytes
// (16-bit samples high byte first), kept in stored deflate blocks.
std::string png_file(uint32_t width, uint32_t height, int depth, int colour_type,
                     const std::string& samples) {
  // The length of a line comes from the samples, so their size must be a multiple of the height,
  // and the height must not be 0. Width, depth and colour type go into the header unchecked and
  // have to agree with the samples.
  const size_t line = samples.size() / height;
  std::string raw;
  // PNG puts a filter byte before each line; 0 means the samples follow as they are, so nothing
  // has to be computed from the neighbouring pixels.
  for (uint32_t r = 0; r < height; ++r) raw += '\0' + samples.substr(r * line, line);
  std::string zlib = "\x78\x01";
  // A stored deflate block has a 16-bit length, hence the steps of 65535 bytes. A line of 1000000
  // RGB pixels is 3000001 bytes with its filter byte and takes 46 blocks, the last of 50926 bytes.
  // The test for at == 0 still writes one empty final block when there is no data.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    // The block's first byte is 1 for the last block and 0 before it; the type bits for a stored
    // block are zero too. The length follows low byte first, then its complement, by which a
    // decoder checks it.
    zlib += static_cast<char>(at + n == raw.size() ? 1 : 0);
    zlib += static_cast<char>(n & 0xFF);
    zlib += static_cast<char>(n >> 8);
    zlib += static_cast<char>(~n & 0xFF);
    zlib += static_cast<char>((~n >> 8) & 0xFF);
    zlib += raw.substr(at, n);
  }
  // Adler-32 over the uncompressed bytes, filter bytes included, as the zlib format ends with it.
  // One sum starts at 1 and the other adds up its running values. The second goes in the high
  // half, and the four bytes are stored high byte first, unlike the block lengths.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  zlib += big_endian(b << 16 | a, 4);
  return png_head(width, height, depth, colour_type) + png_chunk("IDAT", zlib) +
         png_chunk("IEND", "");
}

// The stream is a temporary that ends with this statement, so the file is flushed and closed
// before a command reads it. A file already there is replaced, which lets a test change a picture
// in the middle of a run.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// An EXIF segment's payload with one directory entry, the orientation, in
// either byte order.
std::string exif_payload(int orientation, bool big) {
  // Forms the two bytes low first and swaps them for the big-endian form. The string is built from
  // a list of characters, so a zero byte counts like the others and does not end it.
  auto u16 = [big](uint32_t v) {
    std::string le = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    return big ? std::string{le[1], le[0]} : le;
  };
  auto u32 = [&](uint32_t v) {
    return big ? u16(v >> 16) + u16(v & 0xFFFF) : u16(v & 0xFFFF) + u16(v >> 16);
  };
  // The length 6 keeps the two NULs after "Exif". A TIFF header follows: the byte order mark, 42,
  // and the directory's offset 8, counted from the mark. The one entry has tag 0x0112, type 3 (a
  // 16-bit number), count 1, and its value in the first two of four bytes. The final zero says
  // that no directory follows. In all 32 bytes, of which the offset starts at byte 10.
  return std::string("Exif\0\0", 6) + (big ? "MM" : "II") + u16(42) + u32(8) + u16(1) +
         u16(0x0112) + u16(3) + u32(1) + u16(static_cast<uint32_t>(orientation)) + u16(0) + u32(0);
}

// A JPEG of the picture with an APP1 segment of `app1` right after its start.
std::string jpeg_file(const Image& image, const std::string& app1) {
  std::string jpeg;
  // The writer hands over the file in pieces, so the callback has to append. The context pointer
  // carries the string, as a plain function pointer cannot capture it.
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<char*>(data), size);
      },
      &jpeg, image.width, image.height, 3, image.rgb.data(), 95);
  if (app1.empty()) return jpeg;
  // The first two bytes are the start-of-image marker, and the segment goes straight after them.
  // Its length field counts its own two bytes as well but not the marker: a payload of 32 bytes is
  // announced as 34, 00 22.
  return jpeg.substr(0, 2) + "\xff\xe1" + big_endian(static_cast<uint32_t>(app1.size() + 2), 2) +
         app1 + jpeg.substr(2);
}

// The library writes the rows bottom line first under a positive height. The picture test relies
// on that when it negates the height field and expects the same rows upside down.
std::string bmp_file(const Image& image) {
  std::string bmp;
  stbi_write_bmp_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<char*>(data), size);
      },
      &bmp, image.width, image.height, 3, image.rgb.data());
  return bmp;
}

// `bytes` with `count` bytes from `at` on replaced by `value`, low byte first
// (little) or high byte first.
std::string patched(std::string bytes, size_t at, uint32_t value, int count, bool little) {
  // `bytes` is the function's own copy, so one good file can serve for many damaged ones. With -48
  // as a 32-bit value, little and four bytes, D0 FF FF FF is written. at + count must lie within
  // the string.
  for (int i = 0; i < count; ++i)
    bytes[at + i] = static_cast<char>(value >> 8 * (little ? i : count - 1 - i) & 0xFF);
  return bytes;
}

// The BMP's width and height fields (its header of 40 bytes).
constexpr size_t kBmpWidthAt = 18, kBmpHeightAt = 22;
// The JPEG's lines and pixels a line, after the frame header's marker
// (stb_image_write's baseline frame comes before any entropy-coded byte).
size_t jpeg_lines_at(const std::string& jpeg) {
  // The marker takes two bytes, the segment length two and the sample precision one, which makes
  // 5. The two bytes found there are the lines; the pixels a line are the next two, so callers
  // reach the width at the result plus 2. Both are stored high byte first.
  return jpeg.find("\xff\xc0") + 5;
}

Json parsed(const std::string& text) {
  return Json::parse(text, nullptr, false); // discarded (and failing the test) when not JSON
}

// Gives a test its own directory and puts back the settings that outlive a command. A hook or a
// panel limit set by one test would otherwise act on whichever test runs next in the same process.
class VeskctlTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the X's, so it needs the string's own writable buffer.
    // `dir` is set once the directory exists, since GoogleTest runs TearDown after a failed SetUp
    // too and removes what `dir` names.
    std::string name = (fs::temp_directory_path() / "veskctl-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    veskctl_set_simulation_hook(nullptr);
    // The limit is state of the process, not of one command. Tests that lower it to 0 to force the
    // temporary file rely on this line to bring the default back, also when an assertion ends them
    // early.
    veskctl::set_kept_panel_bytes(veskctl::kKeptPanelBytes);
    fs::remove_all(dir);
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  fs::path dir;
};

// --- list, status, info, counters ------------------------------------------

class VeskctlReadings : public VeskctlTest {};

TEST_F(VeskctlReadings, ListShowsEveryPortAsDiscovered) {
  // Added as 3, 8, 25; discovery puts the tower printer (8) first.
  const std::string p3 = sim::default_path(3, 1), p8 = sim::default_path(8, 2),
                    p25 = sim::default_path(25, 3);
  // The second argument of default_path is the printer's place in the option's list, not its port:
  // model 8 is second in the list but becomes port 0. A bare version such as 02.10 keeps the
  // model's own prefix, giving "LN 02.10".
  Outcome text = veskctl({"--simulate=3:02.10,8,25", "list"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  // The number counts within a kind in port order. Models 8 and 3 share kind 3 and are numbers 1
  // and 2; model 25, of kind 40, starts again at 1.
  EXPECT_EQ(text.out, "port  kind  number  model  firmware      status      device path\n"
                      "0     3     1       8      KA10M01.30    0x00010001  " +
                          p8 +
                          "\n"
                          "1     3     2       3      LN 02.10      0x00010001  " +
                          p3 +
                          "\n"
                          "2     40    1       25     KD500PL01.30  0x00010001  " +
                          p25 + "\n");

  // JSON escapes what a reply may hold: quotes, control and non-ASCII bytes,
  // and the backslashes of every device path.
  auto json_path = [](std::string path) {
    // Doubles the backslashes and leaves the rest alone, which is enough for the device paths
    // here. It is not a general JSON escaper.
    std::string escaped;
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return escaped;
  };
  Outcome json = veskctl({"--simulate=3:LN \"Q\"\x01\xe9 02.10,25", "list", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"ports\":["
                      "{\"port\":0,\"kind\":3,\"number\":1,\"model\":3,"
                      "\"firmware\":\"LN \\\"Q\\\"\\u0001\\u00e9 02.10\",\"status\":\"0x00010001\","
                      "\"path\":\"" +
                          json_path(sim::default_path(3, 1)) +
                          "\"},"
                          "{\"port\":1,\"kind\":40,\"number\":1,\"model\":25,"
                          "\"firmware\":\"KD500PL01.30\",\"status\":\"0x00010001\","
                          "\"path\":\"" +
                          json_path(sim::default_path(25, 2)) + "\"}],\"unlisted\":[]}\n");
}

TEST_F(VeskctlReadings, ListSaysWhyNoPrinterIsThere) {
  // Model 28 is found but has no printer kind: it is never a port, and the
  // ports end where it sorts in, ahead of every printer but the tower's.
  const std::string never =
      "simulated printer 1 (model 28) is never a port: the library has no printer kind for "
      "model 28";
  // The listing on out, the notices on err (-q drops them).
  Outcome alone = veskctl({"--simulate=28", "list"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "no printers found\n");
  EXPECT_EQ(alone.err, "veskctl: note: " + never + "\n");
  EXPECT_EQ(veskctl({"--simulate=28", "-q", "list"}).err, "");
  Outcome json = veskctl({"--simulate=28", "list", "--json"});
  // The JSON library turns a braced list into an object when its elements are pairs that begin
  // with a string, and into an array otherwise. So the outer braces make an object here, and
  // {never} an array of one text.
  EXPECT_EQ(parsed(json.out), Json({{"ports", Json::array()}, {"unlisted", {never}}}));

  // The order after sorting is 8, 28, 3. Model 8 stays port 0, the ports end at 28, and model 3
  // behind it is left out. The notices number the printers by their place in the option, so model
  // 3 is printer 2.
  Outcome hidden = veskctl({"--simulate=28,3,8", "list"});
  std::vector<std::string> lines = lines_of(hidden.out);
  ASSERT_EQ(lines.size(), 2u) << hidden.out;
  // The first 26 characters are the columns port, kind, number and model with their padding.
  // Firmware, status and path are left to the test of the full listing.
  EXPECT_EQ(lines[1].substr(0, 26), "0     3     1       8     "); // the tower printer
  EXPECT_EQ(lines_of(hidden.err),
            (std::vector<std::string>{
                "veskctl: note: " + never,
                "veskctl: note: simulated printer 2 (model 3) is not listed: the ports end at "
                "model 28, which has no printer kind and is numbered before it"}));

  // USB: none on this machine; the notices say what to check.
  Outcome usb = veskctl({"list"});
  // Finding no printer is not a failure: the status stays 0 and the listing on out is complete,
  // while the advice goes to err. This part runs without --simulate and so needs a machine with no
  // such printer attached.
  EXPECT_EQ(usb.status, 0) << usb.err;
  EXPECT_EQ(usb.out, "no printers found\n");
  EXPECT_EQ(usb.err.rfind("veskctl: check that the printer is connected and switched on", 0), 0u)
      << usb.err;
  for (const char* what : {"/dev/usb/lp*", "udev rule"})
    EXPECT_NE(usb.err.find(what), std::string::npos) << what;
}

TEST_F(VeskctlReadings, StatusNamesTheGroupsTheLibraryKnows) {
  struct Case {
    const char* what;
    int model;
    std::function<void()> arrange; // on the printer, before discovery
    int status;
    std::string text;
    Json status_json, duplex_json;
    std::string headline; // the status page's name
  };
  // The result is run later, when the world is built, and by then the argument of this call is
  // gone. So the pointer is captured by value; it points to a string literal, which lasts as long
  // as the program.
  auto status_reply = [](const char* reply) {
    return [reply] { sim::printer(0).replies["PSTATUS"] = sim::reply(reply); };
  };
  // The duplex unit has a query of its own. The key is the frame's start, with the class padded to
  // six characters, hence the two spaces after INFO.
  auto unit_reply = [](const char* reply) {
    return [reply] { sim::printer(0).replies["PINFO  UNIT_STATUS"] = sim::reply(reply); };
  };
  const std::string ready = "status word  0x00010001  group 0x00010000  member 0x0001\n";
  const Json ready_json = {{"word", "0x00010001"}, {"group", "0x00010000"}, {"member", "0x0001"}};
  // The words carry the number in their low half. Device error 5017 gives 0x0011, 17 above 5000,
  // and 5023 gives 0x0017. For a firmware update the step shows as a bit: FU1 sets the lowest bit
  // and is step 1, FU200 sets 0x0010, the fifth bit, and is step 5. A null duplex_json stands for
  // a model that reports no duplex unit.
  const Case cases[] = {
      {"ready", 3, [] {}, 0, ready, ready_json, nullptr, "Idle"},
      {"member bit",
       3,
       status_reply("2100"),
       0,
       "status word  0x00040002  group 0x00040000  member 0x0002\n",
       {{"word", "0x00040002"}, {"group", "0x00040000"}, {"member", "0x0002"}},
       nullptr,
       "Status 2100"},
      {"device error",
       3,
       status_reply("5017"),
       0,
       "status word  0x00200011  device error 5017\n",
       {{"word", "0x00200011"},
        {"group", "0x00200000"},
        {"name", "device error"},
        {"number", 5017}},
       nullptr,
       "Device error 5017"},
      {"firmware update",
       3,
       status_reply("FU200"),
       0,
       "status word  0x00100010  firmware update, step 5\n",
       {{"word", "0x00100010"}, {"group", "0x00100000"}, {"name", "firmware update"}, {"step", 5}},
       nullptr,
       "Firmware update, step 5"},
      {"first firmware update step",
       3,
       status_reply("FU1"),
       0,
       "status word  0x00100001  firmware update, step 1\n",
       {{"word", "0x00100001"}, {"group", "0x00100000"}, {"name", "firmware update"}, {"step", 1}},
       nullptr,
       "Firmware update, step 1"},
      {"no answer",
       3,
       [] {
         // An empty answer is silence, which is not the same as a reply of "0". Discovery meets
         // the same silence, and the printer must still become port 0 for the command to report
         // it.
         sim::printer(0).handlers["PSTATUS"] = [](const sim::Frame&) { return sim::Answer{}; };
       },
       1,
       "status word  0x80000000  failure\n",
       {{"word", "0x80000000"}, {"name", "failure"}},
       nullptr,
       "Status unknown"},
      {"port lost",
       3,
       [] {
         // Discovery asks once; the command's query then times out.
         auto asked = std::make_shared<int>(0);
         // The count is shared because the handler lives on in the simulator after the function
         // that made it has returned. It is created anew each time the hook runs, so the text run
         // and the JSON run both count from zero and both lose the port at the second query.
         sim::printer(0).handlers["PSTATUS"] = [asked](const sim::Frame&) {
           if (++*asked == 2) sim::arm_fault(1, sim::FaultKind::TimeOut, false);
           return sim::reply("0");
         };
       },
       1,
       "status word  0x80000001  port lost\n",
       {{"word", "0x80000001"}, {"name", "port lost"}},
       nullptr,
       "Lost"},
      {"duplex unit error",
       25,
       unit_reply("5023"),
       0,
       ready + "duplex unit  0x00200017  device error 5023\n",
       ready_json,
       {{"word", "0x00200017"},
        {"group", "0x00200000"},
        {"name", "device error"},
        {"number", 5023}},
       "Idle"},
      {"duplex unit unlisted number",
       17,
       unit_reply("12"),
       0,
       ready + "duplex unit  0x00000000  (no listed number)\n",
       ready_json,
       {{"word", "0x00000000"}},
       "Idle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string option = "--simulate=" + std::to_string(c.model);
    // Set directly and not passed to veskctl(), because it has to act on both commands below. The
    // runner clears a hook it was given itself but leaves this one in place until the next case
    // replaces it.
    veskctl_set_simulation_hook(c.arrange);
    Outcome text = veskctl({option, "status"});
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.out, "status       " + c.headline + "\n" + c.text);
    // A failed query still prints its two lines on out; err and the exit status carry the failure.
    // Scripts can thus read the word for a lost port and see a status of 1.
    EXPECT_EQ(text.err, c.status ? "veskctl: port 0: status query failed\n" : "");
    Outcome json = veskctl({option, "status", "--json", "--port", "0"});
    EXPECT_EQ(json.status, c.status);
    EXPECT_EQ(parsed(json.out), Json({{"port", 0},
                                      {"status", c.status_json},
                                      {"duplex", c.duplex_json},
                                      {"headline", c.headline}}));
  }
}

TEST_F(VeskctlReadings, CountersTellUnsupportedFromFailed) {
  // Model 3 has no duplex unit and no counter tables; its A counter stops answering.
  veskctl_set_simulation_hook([] {
    sim::printer(0).handlers["PMNT_RDCOUNTER_A"] = [](const sim::Frame&) { return sim::Answer{}; };
  });
  Outcome text = veskctl({"--simulate=3", "counters"});
  EXPECT_EQ(text.status, 1);
  // A failed reading does not end the command: B, P and M are still asked after A has been silent,
  // and the status becomes 1 for the one failure.
  EXPECT_EQ(text.out, "life                1000\n"
                      "life table 0        unsupported\n"
                      "matte               50\n"
                      "matte table 0       unsupported\n"
                      "duplex              unsupported\n"
                      "A                   failed\n"
                      "B                   200\n"
                      "P                   300\n"
                      "M                   50\n");
  // The nine include the three unsupported readings, but those do not count as failed. A printer
  // that lacks a counter can therefore still give status 0.
  EXPECT_EQ(text.err, "veskctl: port 0: 1 of 9 readings failed\n");
  // Refused counters never reach the printer, and the filter is off again.
  for (const sim::Frame& f : sim::printer(0).received) EXPECT_NE(f.key, "PMNT_RDCOUNTER_DUPLEX");
  EXPECT_EQ(vesk::g_filter_on, 0);

  Outcome json = veskctl({"--simulate=3", "counters", "--json", "--table", "7"});
  // The value is null both for a reading the model lacks and for one that failed, so the two lists
  // at the end are what tells them apart. The key stays life_table whichever table was asked for.
  EXPECT_EQ(parsed(json.out),
            parsed("{\"port\":0,\"counters\":{\"life\":1000,\"life_table\":null,\"matte\":50,"
                   "\"matte_table\":null,\"duplex\":null,\"a\":null,\"b\":200,\"p\":300,"
                   "\"m\":50},\"unsupported\":[\"life_table\",\"matte_table\",\"duplex\"],"
                   "\"failed\":[\"a\"]}"));

  // Without this the silent A counter would be set up in the next world too, and the run on model
  // 25 could not end with status 0.
  veskctl_set_simulation_hook(nullptr);
  Outcome duplex = veskctl({"--simulate=25", "counters", "--json"});
  EXPECT_EQ(duplex.status, 0) << duplex.err;
  EXPECT_EQ(parsed(duplex.out)["counters"]["duplex"], 60) << duplex.out;
}

TEST_F(VeskctlReadings, InfoShowsEveryItem) {
  // Model 1 has no media class query.
  Outcome text = veskctl({"--simulate=1@200", "info"});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "firmware version    LT_01.30\n"
                      "serial number       SIM0001\n"
                      "media number        200\n"
                      "media class         unsupported\n"
                      "print quantity      0\n"
                      "media quantity      400\n"
                      "resolution H        334\n"
                      "resolution V        334\n"
                      "free buffers        1\n"
                      "lot number          SIMLOT00010000000000\n"
                      "colour offset       0\n");
  Outcome json = veskctl({"--simulate=3", "info", "--json"});
  // Types count in this comparison: the media number is the string "310", while the media class
  // and the quantities are numbers. Of the lists at the end both are empty, as model 3 does have
  // the media class query that model 1 lacks.
  EXPECT_EQ(parsed(json.out),
            parsed("{\"port\":0,\"info\":{\"firmware_version\":\"LN 01.30\","
                   "\"serial_number\":\"SIM0001\",\"media\":\"310\",\"media_class\":10,"
                   "\"print_quantity\":0,\"media_quantity\":400,\"resolution_h\":300,"
                   "\"resolution_v\":300,\"free_buffers\":1,"
                   "\"lot_number\":\"SIMLOT00010000000000\",\"colour_offset\":0},"
                   "\"unsupported\":[],\"failed\":[]}"));
}

TEST_F(VeskctlReadings, MediaListsTheSizesAndPrintTakesEitherNumber) {
  Outcome text = veskctl({"--simulate=3", "media"});
  ASSERT_EQ(text.status, 0) << text.err;
  const std::vector<std::string> lines = lines_of(text.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "port 0: 300 x 300 dots per inch; media number 310 loaded (marked *)");
  EXPECT_EQ(lines[1], "  size  panels  pixels       panel lines      inches        mm");
  // Finds a row by how it starts, so the test does not depend on how many sizes come before it.
  // When no row matches, the empty string fails the comparison below with the expected row in the
  // message.
  auto row = [&](const std::string& start) {
    for (const std::string& line : lines)
      if (line.rfind(start, 0) == 0) return line;
    return std::string();
  };
  // Inches are pixels over the resolution: 1844 / 300 = 6.15 and 2436 / 300 = 8.12, or 156 x 206
  // mm. Size 6 has 2498 lines, two panels of 1240 and the 18 between them, so its total is more
  // than the sum of its panel lines.
  EXPECT_EQ(row("*   4"), "*   4   1       1844 x 2436  2436             6.15 x 8.12   156 x 206");
  EXPECT_EQ(row("    6"), "    6   2       1844 x 2498  1240+1240        6.15 x 8.33   156 x 211");
  EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '*'), 2) << text.out; // header and size 4

  const Json json = parsed(veskctl({"--simulate=1", "media", "--json"}).out);
  EXPECT_EQ(json["resolution"], Json({{"across", 334}, {"along", 334}}));
  EXPECT_EQ(json["media_number"], 200);
  ASSERT_FALSE(json["sizes"].empty());
  // This model prints 334 dots per inch, so the same arithmetic gives 1710 / 334 = 5.12 and 1210 /
  // 334 = 3.62 inches. Size 1 is the loaded one because the option list is a bare model 1, whose
  // media number is 200.
  EXPECT_EQ(json["sizes"][0], parsed(R"({"size":1,"panels":1,"width":1710,"lines":1210,
      "panel_lines":[1210],"inches":[5.12,3.62],"mm":[130.0,92.0],"loaded":true})"));
  for (const Json& size : json["sizes"])
    if (size["size"] == 6) {
      EXPECT_EQ(size["panel_lines"], Json({1380, 1380}));
    }

  // The printer's media number stands for the media loaded: size 4, one panel of 2436 lines.
  save(pattern(16, 16, 0), path("small.png"));
  for (const char* media : {"310", "4"}) {
    SCOPED_TRACE(media);
    Outcome run = veskctl({"--simulate=3", "print", "--media", media, path("small.png")});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(sim::pages().size(), 1u);
    EXPECT_EQ(sim::pages()[0].height, 2436u);
  }
}

// --- the simulated world -------------------------------------------------------

class VeskctlSimulation : public VeskctlTest {};

TEST_F(VeskctlSimulation, TheListSetsModelFirmwareAndMedia) {
  struct Printer {
    int model;
    std::string firmware, media; // replies
  };
  // The second option covers the forms an entry can take. Spaces around entries are dropped, a
  // bare version follows the model's prefix ("LN 02.10"), a text with letters replaces the whole
  // firmware reply, and @410 becomes the media reply "MD410". What an entry leaves out keeps the
  // model's default.
  struct Case {
    std::string option;
    std::vector<Printer> printers;
  } cases[] = {
      {"--simulate",
       {{3, "LN 01.30", "MD310"},
        {8, "KA10M01.30", "MD310"},
        {19, "KC30001.30", "MD310"},
        {25, "KD500PL01.30", "MD500"},
        {17, "KA20DBL01.30", "MD310"}}},
      {"--simulate= 3:02.10@410 , 19:KC300 V01.42,1@210",
       {{3, "LN 02.10", "MD410"}, {19, "KC300 V01.42", "MD310"}, {1, "LT_01.30", "MD210"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Outcome run = veskctl({c.option, "list"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(sim::printer_count(), static_cast<int>(c.printers.size()));
    // sim::printer counts in the order of the option's list, not by port. In the default world
    // model 3 is at index 0 here, although discovery puts the tower printer, model 8, first. The
    // replies are compared as they go over the wire.
    for (int i = 0; i < sim::printer_count(); ++i) {
      EXPECT_EQ(sim::printer(i).model, c.printers[i].model);
      EXPECT_EQ(sim::printer(i).replies["PINFO  FVER"].wire,
                sim::reply(c.printers[i].firmware).wire);
      EXPECT_EQ(sim::printer(i).replies["PINFO  MEDIA"].wire, sim::reply(c.printers[i].media).wire);
    }
  }
}

// --- print ---------------------------------------------------------------------

class VeskctlPrint : public VeskctlTest {
protected:
  // Model 3's panels: 1844 pixels in the middle of 1920-pixel lines, 1240
  // lines each, 18 lines between two that the cutter takes out. The page
  // files show the media: the panels' columns, the pieces kCutBand grey rows
  // apart.
  static constexpr int kPanelWidth = 1844, kLeft = 0, kPanelLines = 1240;
  // The band belongs to the page files alone. It takes the place of the 18 lines that the cutter
  // removes, so a file of two panels is 1240 + 8 + 1240 = 2488 rows high.
  static constexpr int kBand = static_cast<int>(sim::kCutBand);

  // The page as it comes out: the first panel at the bottom.
  static Image expected_page(const std::vector<const Image*>& panels) {
    // Builds the page from the bottom up on a grey ground, so the rows that no panel covers are
    // the bands. With two panels the first starts at row 2488 - 1240 = 1248 and the second at row
    // 0, which leaves rows 1240 to 1247 grey. A single panel gives 1240 rows and no band.
    const int n = static_cast<int>(panels.size());
    Image page = filled(kPanelWidth, n * kPanelLines + (n - 1) * kBand, 0x80);
    for (int i = 0; i < n; ++i) {
      const int top = page.height - i * (kPanelLines + kBand) - kPanelLines;
      for (int r = 0; r < kPanelLines; ++r)
        std::copy(panels[i]->at(r, 0), panels[i]->at(r, 0) + kPanelWidth * 3, page.at(top + r, 0));
    }
    return page;
  }

  // Numbers start at 1 for pages and for runs. A run takes a number above those already in the
  // directory, so tests that expect run 1 again remove the directory first.
  std::string page_path(int n, int run = 1) const {
    return path("pages/run" + std::to_string(run) + "-port0-page" + std::to_string(n) + ".png");
  }
};

TEST_F(VeskctlPrint, PicturesOfThePanelSizeFillThePanelsInOrder) {
  const Image a = pattern(kPanelWidth, kPanelLines, 0), b = pattern(kPanelWidth, kPanelLines, 91),
              c = pattern(kPanelWidth, kPanelLines, 177);
  // A portrait picture is turned a quarter clockwise onto the landscape panel.
  const Image tall = pattern(kPanelLines, kPanelWidth, 40);
  // Row r, column col of the turned picture comes from row 1843 - col, column r of the tall one.
  // The top left corner is thus the tall picture's bottom left, which is a quarter turn clockwise;
  // an anticlockwise turn would put its top right there.
  Image turned = filled(kPanelWidth, kPanelLines, 0);
  for (int r = 0; r < kPanelLines; ++r)
    for (int col = 0; col < kPanelWidth; ++col)
      std::copy(tall.at(kPanelWidth - 1 - col, r), tall.at(kPanelWidth - 1 - col, r) + 3,
                turned.at(r, col));
  save(a, path("a.png"));
  save(b, path("b.png"));
  save(c, path("c.png"));
  save(tall, path("tall.png"));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    // The outer list holds pages and the inner ones their panels in printing order. Three copies
    // on media of two panels give {a, a} and {a}: a last page that is not full carries just the
    // panels left over.
    std::vector<std::vector<const Image*>> pages;
  } cases[] = {
      {"one panel", {"--media", "8", path("a.png")}, {{&a}}},
      {"turned", {"--media", "8", path("tall.png")}, {{&turned}}},
      {"two panels, partial last page",
       {"--media", "6", path("a.png"), path("b.png"), path("c.png")},
       {{&a, &b}, {&c}}},
      {"in page layouts",
       {"--media", "6", "--layout", path("a.png"), path("b.png"), path("c.png")},
       {{&a, &b}, {&c}}},
      {"copies", {"--media", "6", "--copies", "3", path("a.png")}, {{&a, &a}, {&a}}},
  };
  // With no room to keep panels in memory, each waits in a temporary file.
  for (size_t kept : {veskctl::kKeptPanelBytes, size_t{0}})
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.what) + (kept ? "" : ", from the temporary file"));
      // With a limit of 0 no panel fits in memory and they all pass through the temporary file.
      // The same pages are expected from both ways, so a fault in writing or reading that file
      // shows as a pixel difference.
      veskctl::set_kept_panel_bytes(kept);
      fs::remove_all(path("pages"));
      std::vector<std::string> args = {"--simulate=3", "--out", path("pages"), "print"};
      args.insert(args.end(), k.args.begin(), k.args.end());
      Outcome run = veskctl(args);
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(sim::pages().size(), k.pages.size());
      std::string written;
      for (size_t i = 0; i < k.pages.size(); ++i) {
        // The text after the assertion is evaluated just when it fails, that is when the list has
        // an entry, so front() is not called on an empty list.
        EXPECT_TRUE(sim::pages()[i].problems.empty()) << sim::pages()[i].problems.front();
        Image page = load(page_path(static_cast<int>(i) + 1));
        EXPECT_EQ(first_difference(page, expected_page(k.pages[i])), "") << "page " << i + 1;
        written += "wrote " + page_path(static_cast<int>(i) + 1) + "\n";
      }
      // The results alone; progress goes to err.
      EXPECT_EQ(run.out, written);
    }
}

// Every panel is made before the first page goes out, kept in memory or in
// a temporary file: pictures removed or changed once printing has begun
// change no page.
TEST_F(VeskctlPrint, PagesComeFromThePicturesAsTheyWereChecked) {
  const Image a = pattern(kPanelWidth, kPanelLines, 0), b = pattern(kPanelWidth, kPanelLines, 91),
              c = pattern(kPanelWidth, kPanelLines, 177);
  // 1844 * 3 * 1240 = 6859680 bytes. With exactly this limit the first panel stays in memory and
  // the next ones go to the file, so one run has to read from both places.
  const size_t panel = size_t{kPanelWidth} * 3 * kPanelLines; // its lines need no padding
  // None kept in memory; the first picture's only.
  for (size_t kept : {size_t{0}, panel}) {
    SCOPED_TRACE(kept ? "one panel in memory" : "every panel in the file");
    save(a, path("a.png"));
    save(b, path("b.png"));
    save(c, path("c.png"));
    veskctl::set_kept_panel_bytes(kept);
    fs::remove_all(path("pages"));
    // As the first page is out, before the second starts.
    veskctl_set_simulation_hook([this] {
      // The sink runs at every page that comes out, so these changes are made again after the
      // second and third. Removing through an error_code keeps a file system error from throwing
      // inside the command.
      sim::set_page_sink([this](sim::PrintedPage&) {
        save(pattern(16, 16, 5), path("a.png"));
        std::error_code ignored;
        fs::remove(path("b.png"), ignored);
        write_file(path("c.png"), "no picture any more");
      });
    });
    Outcome run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "6",
                           "--copies", "2", path("a.png"), path("b.png"), path("c.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("veskctl:"), std::string::npos) << run.err;
    // Shows that the sink did run. Without this check the test would also pass if the pictures had
    // stayed untouched throughout.
    EXPECT_FALSE(fs::exists(path("b.png")));
    // The copies repeat the whole sequence, not the single picture: a, b, c, a, b, c laid two to a
    // page. The second page thus joins the end of the first round with the start of the next.
    const std::vector<std::vector<const Image*>> pages = {{&a, &b}, {&c, &a}, {&b, &c}};
    ASSERT_EQ(sim::pages().size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_EQ(first_difference(load(page_path(static_cast<int>(i) + 1)), expected_page(pages[i])),
                "")
          << "page " << i + 1;
  }
  // The sink captures this fixture and is not tied to one command, so it is taken out before the
  // fixture goes.
  sim::set_page_sink(nullptr);
}

TEST_F(VeskctlPrint, ProgressLinesCountPanelsAndPages) {
  save(pattern(16, 16, 0), path("small.png"));
  Outcome run =
      veskctl({"--simulate=3", "print", "--media", "6", "--copies", "3", path("small.png")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  // Three panels on media of two need two pages. The second is counted as "panel 1/1", by the
  // panels it carries and not by those it has room for, and is marked partial. The pictures are
  // named without their directory, and out stays empty because no page files were asked for.
  EXPECT_EQ(run.err, "page 1/2 panel 1/2: small.png\n"
                     "page 1/2 panel 2/2: small.png\n"
                     "page 1/2 sent\n"
                     "page 2/2 panel 1/1: small.png\n"
                     "page 2/2 sent (partial)\n");
}

TEST_F(VeskctlPrint, FillCropsEvenlyAndFitLetterboxesOnWhite) {
  // As wide as the panel, half as high: blue left, red right of the middle.
  Image wide = filled(kPanelWidth, kPanelLines / 2, 0);
  // Green stays 0 and the two halves meet sharply between columns 921 and 922. Scaling or shifting
  // moves or blurs that edge, which is what the probes look for.
  for (int r = 0; r < wide.height; ++r)
    for (int col = 0; col < wide.width; ++col) {
      uint8_t* px = wide.at(r, col);
      px[0] = col < kPanelWidth / 2 ? 0 : 255;
      px[2] = col < kPanelWidth / 2 ? 255 : 0;
    }
  save(wide, path("wide.png"));
  struct Probe {
    int row, column; // on the page
    uint8_t r, g, b;
  };
  // Filling scales the 620 lines by two, so the width becomes 3688 and 922 columns are cut from
  // either side. The colours still meet at column 922, but blended, so the probes keep 22 columns
  // away. Fitting leaves the scale at 1 and adds (1240 - 620) / 2 = 310 white rows above and
  // below, so there the edges can be checked to the pixel.
  struct Case {
    const char* option;
    std::vector<Probe> probes;
  } cases[] = {
      // Scaled twice: the middle half of the columns covers the panel.
      {"--fill",
       {{0, kLeft, 0, 0, 255},
        {600, kLeft + 900, 0, 0, 255},
        {600, kLeft + 944, 255, 0, 0},
        {1239, kLeft + kPanelWidth - 1, 255, 0, 0}}},
      // Unscaled between two white bands of 310 lines.
      {"--fit",
       {{309, 1000, 255, 255, 255},
        {310, kLeft, 0, 0, 255},
        {600, kLeft + 921, 0, 0, 255},
        {600, kLeft + 922, 255, 0, 0},
        {929, kLeft + kPanelWidth - 1, 255, 0, 0},
        {930, 1000, 255, 255, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    fs::remove_all(path("pages"));
    Outcome run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8",
                           c.option, path("wide.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    Image page = load(page_path(1));
    ASSERT_EQ(page.height, kPanelLines);
    ASSERT_EQ(page.width, kPanelWidth);
    for (const Probe& p : c.probes) {
      const uint8_t* px = page.at(p.row, p.column);
      // Compared as int because a uint8_t would be printed as a character in a failure message.
      EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{p.r, p.g, p.b}))
          << "row " << p.row << ", column " << p.column;
    }
  }
}

// --- pictures as viewers show them ------------------------------------------

// Top left, top right, bottom left, bottom right, as stored.
constexpr uint8_t kQuadrants[4][3] = {{230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {230, 230, 20}};

Image quadrants(int width, int height) {
  Image image = filled(width, height, 0);
  // The index counts twice for the lower half and once for the right one: bottom left is 2, blue,
  // and bottom right is 3, yellow. Four different colours tell the eight ways of turning and
  // mirroring apart.
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      std::copy(kQuadrants[(r >= height / 2) * 2 + (c >= width / 2)],
                kQuadrants[(r >= height / 2) * 2 + (c >= width / 2)] + 3, image.at(r, c));
  return image;
}

// Where a point of the picture as viewers show it lies in the stored one,
// in fractions of the sides, by what each EXIF orientation means.
std::pair<double, double> stored_point(int orientation, double x, double y) {
  // Takes and returns x before y. With orientation 6 the point (0.25, 0.25) at the shown top left
  // lies at (0.25, 0.75) in the stored picture, its bottom left. Orientation 1 falls to the
  // default and changes nothing.
  switch (orientation) {
  case 2:
    return {1 - x, y}; // mirrored left to right
  case 3:
    return {1 - x, 1 - y}; // upside down
  case 4:
    return {x, 1 - y}; // mirrored top to bottom
  case 5:
    return {y, x}; // mirrored along the main diagonal
  case 6:
    return {y, 1 - x}; // shown turned a quarter clockwise
  case 7:
    return {1 - y, 1 - x}; // mirrored along the other diagonal
  case 8:
    return {1 - y, x}; // shown turned a quarter anticlockwise
  default:
    return {x, y};
  }
}

// Works backwards from the panel: for a point on the printed page it finds the place in the stored
// picture that should appear there, and takes that quadrant's colour. The expected values need no
// code that turns pictures.
class VeskctlPictures : public VeskctlPrint {
protected:
  struct Probe {
    int row, column; // on the page
    std::array<int, 3> rgb;
  };

  // The quadrants' middles on a landscape panel for a landscape stored
  // picture shown with `orientation`: a portrait one is turned a quarter
  // clockwise onto the panel.
  static std::vector<Probe> quadrant_probes(int orientation) {
    std::vector<Probe> probes;
    for (double py : {0.25, 0.75})
      for (double px : {0.25, 0.75}) {
        // Orientations 5 to 8 swap the sides, so the landscape file is shown as portrait and gets
        // a further quarter turn for the panel. dx and dy undo that turn first. For orientation 6
        // the panel's top left leads to (0.25, 0.75) as shown and (0.75, 0.75) as stored, the
        // yellow quadrant: two quarter turns make a half turn. For orientation 8 the two cancel
        // out.
        const bool portrait = orientation >= 5;
        const double dx = portrait ? py : px, dy = portrait ? 1 - px : py;
        auto [sx, sy] = stored_point(orientation, dx, dy);
        const uint8_t* q = kQuadrants[(sy >= 0.5) * 2 + (sx >= 0.5)];
        // The probes fall on rows 310 and 930 and columns 461 and 1383, the middles of the
        // quarters. That is far from the edges between the colours, so neither the smoothing of
        // the scaler nor a cropped margin reaches them.
        probes.push_back({static_cast<int>(py * kPanelLines),
                          kLeft + static_cast<int>(px * kPanelWidth),
                          {q[0], q[1], q[2]}});
      }
    return probes;
  }

  static std::vector<Probe> everywhere(std::array<int, 3> rgb) {
    // Two opposite corners and the centre: enough to show that a picture of one colour covers the
    // panel without a white band or a shift.
    return {{0, kLeft, rgb},
            {kPanelLines - 1, kLeft + kPanelWidth - 1, rgb},
            {kPanelLines / 2, kLeft + kPanelWidth / 2, rgb}};
  }
};

TEST_F(VeskctlPictures, EveryPictureAsViewersShowItOrAMessage) {
  const Image small = quadrants(64, 48);
  std::string png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<char*>(data), size);
      },
      &png, small.width, small.height, 3, small.rgb.data(), small.width * 3);

  // Transparent on the left (black underneath); opaque red top right, half
  // transparent black bottom right.
  std::string rgba;
  // Made at the panel's own size, so nothing is scaled and the colours can be checked with no
  // tolerance. The strings are built with their length because they hold NULs. Black with alpha
  // 0x80, 128 of 255, lets 127 of the white through, which is the {127, 127, 127} expected below.
  for (int r = 0; r < kPanelLines; ++r)
    for (int c = 0; c < kPanelWidth; ++c) {
      const bool left = c < kPanelWidth / 2, top = r < kPanelLines / 2;
      rgba += left  ? std::string(4, '\0')
              : top ? std::string("\xc8\x1e\x1e\xff", 4)
                    : std::string("\0\0\0\x80", 4);
    }
  const std::vector<Probe> alpha = {{100, kLeft + 10, {255, 255, 255}},
                                    {1100, kLeft + 900, {255, 255, 255}},
                                    {100, kLeft + 1000, {200, 30, 30}},
                                    {1100, kLeft + 1800, {127, 127, 127}}};

  struct Case {
    std::string what, name, bytes;
    int status;
    std::vector<Probe> probes; // status 0
    // How far a channel may be off, by what the format does to it: 40 for JPEG, whose compression
    // shifts strong colours, 1 or 2 where small pictures are scaled up, 0 where the pixels go
    // through unscaled.
    int tolerance;
    std::string message; // status 1: how the message starts
  };
  std::vector<Case> cases;
  // Even orientations are written high byte first and odd ones low byte first, so both byte orders
  // are read without doubling the cases.
  for (int o = 1; o <= 8; ++o)
    cases.push_back({"EXIF orientation " + std::to_string(o), "exif.jpg",
                     jpeg_file(small, exif_payload(o, o % 2 == 0)), 0, quadrant_probes(o), 40, ""});
  // Shown as 2500 x 3720, it is a little more than twice the 1240 x 1844 of a panel on its side.
  // The orientation has to survive that extra step of shrinking.
  cases.push_back({"EXIF orientation 6, shrunk by boxes first", "large.jpg",
                   jpeg_file(quadrants(3720, 2500), exif_payload(6, false)), 0, quadrant_probes(6),
                   40, ""});
  std::string past_end = exif_payload(6, false);
  // In the little-endian form byte 10 is the low byte of the offset, which becomes 127, while the
  // payload has 26 bytes after "Exif" and its NULs. The picture itself is sound, so it prints as
  // stored and the run succeeds.
  past_end[10] = '\x7f'; // the directory's offset beyond the segment
  cases.push_back({"EXIF directory past its end: as stored", "damaged.jpg",
                   jpeg_file(small, past_end), 0, quadrant_probes(1), 40, ""});
  cases.push_back({"no EXIF", "plain.jpg", jpeg_file(small, ""), 0, quadrant_probes(1), 40, ""});
  cases.push_back({"BMP", "small.bmp", bmp_file(small), 0, quadrant_probes(1), 2, ""});
  // The same rows read top line first: mirrored top to bottom.
  cases.push_back(
      {"BMP stored top line first", "top-first.bmp",
       patched(bmp_file(small), kBmpHeightAt, static_cast<uint32_t>(-small.height), 4, true), 0,
       quadrant_probes(4), 2, ""});
  cases.push_back({"alpha on white", "alpha.png", png_file(kPanelWidth, kPanelLines, 8, 6, rgba), 0,
                   alpha, 0, ""});
  cases.push_back({"grey and alpha", "grey-alpha.png",
                   png_file(1, 1, 8, 4, std::string("\x00\x80", 2)), 0, everywhere({127, 127, 127}),
                   1, ""});
  cases.push_back({"grey", "grey.png", png_file(4, 2, 8, 0, std::string(8, '\xc8')), 0,
                   everywhere({200, 200, 200}), 1, ""});
  std::string wide_samples;
  // Samples of 0x8000, 0x4000 and 0x2000, high byte first, reduce to their high bytes 128, 64 and
  // 32. Read with the bytes the wrong way round they would come out as almost black.
  for (int i = 0; i < 4; ++i) wide_samples += std::string("\x80\x00\x40\x00\x20\x00", 6);
  cases.push_back({"16 bits a sample", "deep.png", png_file(2, 2, 16, 2, wide_samples), 0,
                   everywhere({128, 64, 32}), 1, ""});
  cases.push_back({"1 x 1", "dot.png", png_file(1, 1, 8, 2, "\x0a\xc8\x1e"), 0,
                   everywhere({10, 200, 30}), 1, ""});
  // Half of a valid PNG. Its header still reads, so the failure comes from the decoder. Its reason
  // is left out of the expected text, which ends after the picture's name.
  cases.push_back({"truncated",
                   "short.png",
                   png.substr(0, png.size() / 2),
                   1,
                   {},
                   0,
                   "cannot read picture " + path("short.png") + ": "});
  cases.push_back({"not a picture",
                   "text.png",
                   "not a picture at all",
                   1,
                   {},
                   0,
                   "cannot read picture " + path("text.png") +
                       ": not a picture this build reads (" + photo::formats_read() + ")\n"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("pages"));
    write_file(path(c.name), c.bytes);
    Outcome run =
        veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8", path(c.name)});
    // Ends the test on a wrong status, since the checks below would otherwise look for a page that
    // a failed run did not write.
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.err.rfind("veskctl: " + c.message, 0), 0u) << run.err;
      // Counting the newlines keeps the message to a single line, which comparing its start would
      // not show.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_TRUE(sim::pages().empty());
      continue;
    }
    Image page = load(page_path(1));
    ASSERT_EQ(page.height, kPanelLines);
    for (const Probe& p : c.probes) {
      const uint8_t* px = page.at(p.row, p.column);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(px[k], p.rgb[k], c.tolerance)
            << "row " << p.row << ", column " << p.column << ", channel " << k;
    }
  }
}

// Sizes whose products would overflow before they are bounded, and sizes
// of no picture at all: each refused from its header with one line saying
// why, before the decoder allocates anything.
TEST_F(VeskctlPictures, HostileSizesAreRefusedWithTheirReason) {
  // One good BMP and one good JPEG serve as the base, and the cases change just their size fields.
  // What is refused is then the size and no other damage.
  const Image small = quadrants(64, 48);
  const std::string bmp = bmp_file(small), jpeg = jpeg_file(small, "");
  const size_t lines_at = jpeg_lines_at(jpeg);
  auto empty = [](const std::string& size) {
    return "its header gives " + size + " pixels, and a picture needs at least 1 x 1";
  };
  // The limit is 16384 x 16384 = 268435456 pixels, so one more line of 16384 is refused and the
  // full square passes. 65536 x 65536 is the case that would slip through in 32 bits, where the
  // product wraps to 0.
  auto too_large = [](const std::string& size) {
    return size + " pixels are more than the limit of 268435456 pixels";
  };
  // The reader has one text for both, so a JPEG without width and one without lines are reported
  // alike. The PNG and BMP cases name the two sides.
  const std::string no_lines = "the picture is damaged (Empty JPEG image (DNL not supported))";
  struct Case {
    const char* what;
    std::string name, bytes, message;
  } cases[] = {
      {"PNG past 64 bits at its sides alone", "p.png", png_head(4294967295u, 4294967040u, 8, 2),
       too_large("4294967295 x 4294967040")},
      {"PNG of no width", "p.png", png_head(0, 48, 8, 2), empty("0 x 48")},
      {"PNG of no lines", "p.png", png_head(64, 0, 8, 2), empty("64 x 0")},
      {"BMP of no width", "p.bmp", patched(bmp, kBmpWidthAt, 0, 4, true), empty("0 x 48")},
      {"BMP of no lines", "p.bmp", patched(bmp, kBmpHeightAt, 0, 4, true), empty("64 x 0")},
      {"BMP of a negative width", "p.bmp",
       patched(bmp, kBmpWidthAt, static_cast<uint32_t>(-64), 4, true),
       "the picture is damaged (its header gives a width of -64 pixels)"},
      {"JPEG of no width", "p.jpg", patched(jpeg, lines_at + 2, 0, 2, false), no_lines},
      {"JPEG of no lines", "p.jpg", patched(jpeg, lines_at, 0, 2, false), no_lines},
      {"pixels past 32 bits", "p.png", png_head(65536, 65536, 8, 2), too_large("65536 x 65536")},
      {"bytes past 64 bits", "p.png", png_head(UINT32_MAX, UINT32_MAX, 16, 6),
       too_large("4294967295 x 4294967295")},
      {"one line past the limit", "p.png", png_head(16384, 16385, 8, 2),
       too_large("16384 x 16385")},
      // The size passes; decoding, a line at a time, finds the rest missing.
      {"the most lines within the limit", "p.png", png_head(16384, 16384, 8, 2),
       "the picture is truncated"},
      {"the most lines within the limit at four 16-bit samples", "p.png",
       png_head(16384, 16384, 16, 6), "the picture is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path(c.name), c.bytes);
    Outcome run = veskctl({"--simulate=3", "print", "--media", "8", path(c.name)});
    EXPECT_EQ(run.status, 1);
    // The whole of err is compared, so a second line or a different reason fails. The two cases at
    // the limit consist of signature and header alone, which is why they pass the size check and
    // then end as truncated.
    EXPECT_EQ(run.err, "veskctl: cannot read picture " + path(c.name) + ": " + c.message + "\n");
    EXPECT_TRUE(sim::pages().empty());
  }
}

// A long thin picture is shrunk by boxes in steps before it is resampled:
// --fit lays it on the panel's middle line, --fill covers the panel with
// its middle.
TEST_F(VeskctlPictures, ALongThinPictureMeetsItsPanel) {
  // A million pixels of 200, 30, 30 in a single line. The same samples serve as one row and as one
  // column, because both have three million bytes.
  std::string red;
  for (int i = 0; i < 1000000; ++i) red += "\xc8\x1e\x1e";
  const std::array<int, 3> rgb = {200, 30, 30}, white = {255, 255, 255};
  // Fitted to 1844 columns the picture would be far less than a line high, and it still gets one.
  // That line lies at (1240 - 1) / 2 = 619, with rows 618 and 620 white. The tall picture is
  // turned first and so gives the same page.
  const std::vector<Probe> line = {{kPanelLines / 2 - 1, kLeft, rgb},
                                   {kPanelLines / 2 - 1, kLeft + kPanelWidth - 1, rgb},
                                   {kPanelLines / 2 - 2, kLeft + 900, white},
                                   {kPanelLines / 2, kLeft + 900, white},
                                   {0, kLeft, white}};
  struct Case {
    const char* what;
    std::string bytes, option;
    std::vector<Probe> probes;
  } cases[] = {
      {"wide, fit", png_file(1000000, 1, 8, 2, red), "--fit", line},
      {"tall, fit", png_file(1, 1000000, 8, 2, red), "--fit", line},
      {"wide, fill", png_file(1000000, 1, 8, 2, red), "--fill", everywhere(rgb)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("pages"));
    write_file(path("thin.png"), c.bytes);
    Outcome run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8",
                           c.option, path("thin.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    Image page = load(page_path(1));
    ASSERT_EQ(page.height, kPanelLines);
    for (const Probe& p : c.probes) {
      const uint8_t* px = page.at(p.row, p.column);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(px[k], p.rgb[k], 2)
            << "row " << p.row << ", column " << p.column << ", channel " << k;
    }
  }
}

TEST_F(VeskctlPrint, ADamagedPictureStopsTheRunBeforeAnythingPrints) {
  save(pattern(64, 48, 0), path("a.png"));
  save(pattern(64, 48, 9), path("c.png"));
  std::string png = file_bytes(path("a.png"));
  // The last 40 bytes are the 12 of the end chunk, the data's checksum and the tail of the
  // compressed data. The header and the first lines still decode, so the damage shows only when
  // the picture is read to its end.
  write_file(path("broken.png"), png.substr(0, png.size() - 40));
  Outcome run = veskctl({"--simulate=3", "--out", path("pages"), "print", "--media", "8",
                         path("a.png"), path("broken.png"), path("c.png")});
  EXPECT_EQ(run.status, 1);
  // The broken picture stands between two good ones. Finding no trace of the first shows that the
  // whole list is checked before a page goes out.
  EXPECT_EQ(run.out, ""); // no panel went out, no page file
  EXPECT_EQ(run.err.rfind("veskctl: cannot read picture " + path("broken.png") + ": ", 0), 0u)
      << run.err;
  EXPECT_TRUE(sim::pages().empty());
  // is_empty would throw if the directory were missing, so this also shows that it is made before
  // the pictures are checked.
  EXPECT_TRUE(fs::is_empty(path("pages")));
}

TEST_F(VeskctlPrint, PageFilesNeverOverwriteAndAreListedWhenARunFails) {
  save(pattern(64, 48, 0), path("a.png"));
  save(pattern(64, 48, 50), path("b.png"));
  const std::vector<std::string> two = {"--simulate=3", "--out", path("pages"), "print",
                                        "--media",      "8",     path("a.png"), path("b.png")};
  // Takes the paths from the lines on out, cutting the six characters of "wrote ". The result is
  // both what was written and the order in which it was told.
  auto written = [](const Outcome& run) {
    std::vector<std::string> paths;
    for (const std::string& line : lines_of(run.out))
      if (line.rfind("wrote ", 0) == 0) paths.push_back(line.substr(6));
    return paths;
  };
  Outcome first = veskctl(two);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(written(first), (std::vector<std::string>{page_path(1), page_path(2)}));
  const std::string page1 = file_bytes(page_path(1));

  Outcome second = veskctl(two);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(written(second), (std::vector<std::string>{page_path(1, 2), page_path(2, 2)}));
  // The first run's file is compared with the bytes read before the second run, since names alone
  // would not show that it was written over.
  EXPECT_EQ(file_bytes(page_path(1)), page1);

  // Runs count on from the highest there, whatever the port; the name tells the port.
  write_file(path("pages/run7-port0-page1.png"), "someone else's");
  Outcome port1 = veskctl({"--simulate=3,3", "--out", path("pages"), "print", "--port", "1",
                           "--media", "8", path("a.png")});
  ASSERT_EQ(port1.status, 0) << port1.err;
  EXPECT_EQ(written(port1), (std::vector<std::string>{path("pages/run8-port1-page1.png")}));
  EXPECT_EQ(file_bytes(path("pages/run7-port0-page1.png")), "someone else's");

  // The printer stops answering once the first page has started.
  veskctl_set_simulation_hook([] {
    sim::printer(0).handlers["PCNTRL START"] = [](const sim::Frame&) {
      sim::arm_fault(1, sim::FaultKind::Fail, true);
      return sim::Answer{};
    };
  });
  Outcome failed = veskctl(two);
  EXPECT_EQ(failed.status, 1);
  // The page file is written even though the page may not have printed, and it is listed so that
  // the user can find it. Its run is 9 because the highest number there was 8, from the other
  // port.
  EXPECT_EQ(written(failed), (std::vector<std::string>{page_path(1, 9)}));
  // Found at the status read after the page, before the next picture.
  EXPECT_EQ(lines_of(failed.err).back(),
            "veskctl: port 0: page 1 may not have printed: the printer reports Status unknown");
  EXPECT_EQ(load(page_path(1, 9)).height, kPanelLines);
}

// --- failures and usage ------------------------------------------------------

class VeskctlErrors : public VeskctlTest {};

TEST_F(VeskctlErrors, OneLineMessageAndNonZeroExit) {
  save(pattern(64, 48, 0), path("good.png"));
  std::ofstream(path("text.png")) << "not a picture at all";
  std::string png = file_bytes(path("good.png"));
  std::ofstream(path("short.png"), std::ios::binary) << png.substr(0, png.size() / 2);

  // The table keeps two exit statuses apart: 1 where the command line is sound but the picture or
  // the printer does not allow it, 2 where the command line itself is wrong. Messages that end in
  // a newline are checked to their end, the others by how they start.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message; // the start of the line
  } cases[] = {
      {{"--simulate=3", "print", path("missing.png")},
       1,
       "cannot read picture " + path("missing.png") + ": "},
      {{"--simulate=3", "print", path("good.png"), path("text.png")},
       1,
       "cannot read picture " + path("text.png") + ": "},
      {{"--simulate=3", "print", path("short.png")},
       1,
       "cannot read picture " + path("short.png") + ": "},
      {{"--simulate=3", "print", "--port", "3", path("good.png")},
       1,
       "no printer at port 3 (1 printer found, port 0)"},
      {{"--simulate=3,25", "status", "--port", "-1"},
       1,
       "no printer at port -1 (2 printers found, ports 0 to 1)"},
      {{"--simulate=3", "print", "--media", "15", path("good.png")},
       1,
       "port 0 takes no media size 15 and its media number is 310; veskctl media --port 0 lists "
       "the sizes it takes"},
      {{"--simulate=11", "print", path("good.png")}, 1, "port 0: this printer takes no pictures"},
      {{"--simulate=3", "errorlog"}, 1, "port 0 has no error log\n"},
      {{"--simulate=3", "raw", "PRINTER", "X"},
       2,
       "the class \"PRINTER\" is longer than 6 characters"},
      {{"--simulate=3", "raw", "INFO", "X", "a\\q"}, 2, "payload has an unknown escape \\q"},
      {{"--simulate=x", "list"},
       2,
       "--simulate: \"x\" does not start with a model number from 1 to 28"},
      {{"--simulate=3@ten", "list"}, 2, "--simulate: media \"ten\" of \"3@ten\" is not a number"},
      {{"--out", path("pages"), "list"}, 2, "--out is only taken with --simulate"},
      {{"--simulate", "print"}, 2, "IMAGE is required"},
      {{"--simulate", "print", "--fit", "--fill", path("good.png")},
       2,
       "--fit and --fill cannot be given together"},
      {{"--simulate", "print", "--copies", "0", path("good.png")},
       2,
       "--copies: 0 is not a number of copies from 1 to 10000\n"},
      {{"--simulate", "print", "--copies", "1e9", path("good.png")},
       2,
       "--copies: \"1e9\" is not a number of copies\n"},
      {{"--simulate", "status", "--port", ""}, 2, "--port: \"\" is not a port number"},
      {{"--simulate", "print", "--media", "4x6", path("good.png")},
       2,
       "--media: \"4x6\" is not a media size number"},
      {{"--simulate", "frobnicate"}, 2, "unknown command \"frobnicate\"; the commands are list, "},
      {{"frobnicate", "list"}, 2, "unknown command \"frobnicate\""},
      {{"--simulate"}, 2, "a command is needed: list, status, info, counters, media, print, "},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // Clears what the previous case left in the simulator. The check for pages at the end then
    // speaks for this case, even if the command stops before it builds a world.
    sim::reset();
    Outcome run = veskctl(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind("veskctl: " + c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(sim::pages().empty()); // nothing printed on the way
  }
}

TEST_F(VeskctlErrors, EveryCommandHasHelp) {
  // Every command, and the action words of those that have them (a sample
  // of the settings), each with a help of its own.
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"status"},
      {"info"},
      {"counters"},
      {"media"},
      {"print"},
      {"errorlog"},
      {"raw"},
      {"firmware"},
      {"mode"},
      {"rfid"},
      {"serve"},
      {"colour"},
      {"colour", "write"},
      {"colour", "version"},
      {"colour", "checksum"},
      {"colour", "clear"},
      {"tower"},
      {"tower", "status"},
      {"tower", "get"},
      {"tower", "set", "serial"},
      {"tower", "set", "group-ini"},
      {"tower", "set", "backprint"},
      {"tower", "stop"},
      {"tower", "diag"},
      {"cutter"},
      {"cutter", "show"},
      {"cutter", "full"},
      {"cutter", "design"},
      {"cutter", "crease"},
      {"cutter", "breakpoint"},
      {"settings"},
      {"settings", "get"},
      {"settings", "set", "continuous-panorama"},
      {"settings", "set", "clock"},
      {"settings", "set", "restart"},
  };
  // Takes a copy of the words, as --help is added to them. The usage line is built first and must
  // name the full path: for tower set serial it is "Usage: veskctl tower set serial", which the
  // help of the parent command would not contain.
  for (std::vector<std::string> words : commands) {
    std::string usage = "Usage: veskctl";
    for (const std::string& w : words) usage += " " + w;
    words.push_back("--help");
    Outcome run = veskctl(words);
    EXPECT_EQ(run.status, 0) << usage;
    EXPECT_NE(run.out.find(usage), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // A value's help names its range, from the table that checks it.
  EXPECT_NE(veskctl({"cutter", "mode", "--help"}).out.find("a third value, 0 to 9999"),
            std::string::npos);
  Outcome top = veskctl({"--help"});
  // No printers are simulated for the help and version calls, so these must succeed without
  // finding one. Help goes to out with status 0 and leaves err empty.
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("--simulate[=LIST]"), std::string::npos) << top.out;
  Outcome version = veskctl({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("veskctl ") + veskctl::kVersion + "\n");
}

// --- errorlog ------------------------------------------------------------------

class VeskctlErrorLog : public VeskctlTest {
protected:
  // The hook reads the fields below when a command runs, not here. A test therefore sets `format`,
  // `damaged` or `first_text` first and calls veskctl() after that, and may change them again
  // between two commands.
  void SetUp() override {
    VeskctlTest::SetUp();
    // The length of 8 keeps the NUL. With it come a byte above 127, a newline, a comma and a
    // quote, the bytes that text handling or CSV quoting would change.
    raw = std::string("RAW\0\xff\n,\"", 8);
    veskctl_set_simulation_hook([this] {
      sim::LogSummaryFields summary;
      summary.text1 = "PRN-7";
      std::vector<sim::LogEntryFields> entries(3);
      // Gives each entry a number and a text that follow its place, 500 and "E0" and so on, so an
      // entry that is lost or out of order shows. The first text is then replaced by the one under
      // test.
      for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].e20 = static_cast<uint32_t>(500 + i);
        entries[i].t48 = "E" + std::to_string(i);
      }
      entries[0].t48 = first_text;
      sim::set_error_log(0, format, summary, entries);
      sim::set_raw_error_log(0, raw);
      // Has to come after the log is set, as it changes a record already stored. Record 0 is the
      // summary and the entries start at 1; -1 leaves the log whole.
      if (damaged >= 0) sim::damage_log_record(0, damaged, 100, 0xFF);
    });
  }
  // Every record as the export gives it: what the tool must print.
  static std::vector<std::string> records(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      // Reads through the library from the world that the last command left behind. It must
      // therefore be called after that command and before the next one, which would build a new
      // log.
      std::vector<char> buffer(65536, 0);
      int length = GetErrorLogData(0, static_cast<unsigned>(i), buffer.data(), 65536);
      EXPECT_GT(length, 0) << "record " << i;
      lines.emplace_back(buffer.data(), length > 0 ? length : 0);
    }
    return lines;
  }
  std::string raw;
  int damaged = -1;
  // Goes with the model: 4 for model 25, 3 for model 19. A test that changes the model has to
  // change this too.
  int format = 4;
  std::string first_text = "E0";
};

TEST_F(VeskctlErrorLog, TwoTablesWithHeadersAndJsonWithNamedFields) {
  struct Case {
    const char* option;
    int format;
    const char* summary_header; // how it starts
  } cases[] = {
      {"--simulate=25", 4, "record,text1,text2,text3,text4,slot1_name,slot1_value,"},
      {"--simulate=19:04.20", 3, "record,text1,text2,text3,text4,slot1_name,slot1_value,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    format = c.format;
    Outcome text = veskctl({c.option, "errorlog"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = records(4);
    EXPECT_EQ(lines[1].rfind("1,500,", 0), 0u) << lines[1]; // the entries in order
    EXPECT_EQ(lines[3].rfind("3,502,", 0), 0u) << lines[3];
    const std::vector<std::string> out = lines_of(text.out);
    // Seven lines: a header and the summary, a blank line, a second header and three entries. The
    // entries so begin at index 4, and line i + 3 of the output is record i.
    ASSERT_EQ(out.size(), 7u) << text.out;
    EXPECT_EQ(out[0].rfind(c.summary_header, 0), 0u) << out[0];
    EXPECT_EQ(out[1], lines[0]);
    EXPECT_EQ(out[2], "");
    EXPECT_EQ(out[3].rfind("record,e20,e32,e24,", 0), 0u) << out[3];
    EXPECT_EQ(std::vector<std::string>(out.begin() + 4, out.end()),
              std::vector<std::string>(lines.begin() + 1, lines.end()));
    // A header names every column of its table.
    auto columns = [](const std::string& line) {
      return std::count(line.begin(), line.end(), ',');
    };
    // Counting commas is enough here because no text in these records holds one. The cases with a
    // comma or a quote have a test of their own.
    EXPECT_EQ(columns(out[0]), columns(lines[0]));
    EXPECT_EQ(columns(out[3]), columns(lines[1]));

    // JSON: the header's names, each with its column's value.
    Outcome json = veskctl({c.option, "errorlog", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json log = parsed(json.out);
    ASSERT_TRUE(log.is_object()) << json.out;
    EXPECT_EQ(log["format"], c.format);
    EXPECT_EQ(log["entries"], 3);
    auto expect_record = [](const Json& record, const std::string& header,
                            const std::string& line) {
      std::vector<std::string> names, fields;
      // A comma is added to the line because getline gives nothing for an empty field at the very
      // end: "a," would come out as one field and not two, and the counts would differ.
      std::istringstream h(header), l(line + ",");
      for (std::string name; std::getline(h, name, ',');) names.push_back(name);
      for (std::string field; std::getline(l, field, ',');) fields.push_back(field);
      ASSERT_EQ(names.size(), fields.size());
      ASSERT_EQ(record.size(), names.size()) << record.dump();
      for (size_t i = 0; i < names.size(); ++i) {
        const Json& value = record[names[i]];
        // Text columns must match as they stand. Numbers are compared by value, so the JSON may
        // write one differently from the export.
        if (value.is_string())
          EXPECT_EQ(value, fields[i]) << names[i];
        else
          EXPECT_DOUBLE_EQ(value.get<double>(), std::stod(fields[i])) << names[i];
      }
    };
    expect_record(log["summary"], out[0], lines[0]);
    EXPECT_EQ(log["summary"]["text1"], "PRN-7");
    EXPECT_EQ(log["summary"]["entry_count"], 3);
    ASSERT_EQ(log["records"].size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const Json& record = log["records"][i];
      expect_record(record, out[3], lines[i + 1]);
      EXPECT_EQ(record["record"], i + 1);
      EXPECT_EQ(record["e20"], 500 + i);
      EXPECT_EQ(record["t48"], "E" + std::to_string(i));
    }
  }

  Outcome to_file = veskctl({"--simulate=19:04.20", "errorlog", "--out", path("log.csv")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  // The two commands build the same log, so the file and the output must agree byte for byte.
  // `format` still holds 3 from the last case of the loop, as model 19 needs.
  EXPECT_EQ(file_bytes(path("log.csv")), veskctl({"--simulate=19:04.20", "errorlog"}).out);
}

TEST_F(VeskctlErrorLog, TextsThatBreakTheColumns) {
  // A quote is quoted in the CSV; a comma makes more columns than the
  // table has, so that line stays as the export gave it, and JSON keeps it whole.
  first_text = "E\"0";
  Outcome quoted = veskctl({"--simulate=25", "errorlog"});
  ASSERT_EQ(quoted.status, 0) << quoted.err;
  std::string line = records(2)[1];
  const size_t at = line.find("E\"0");
  ASSERT_NE(at, std::string::npos);
  // The three characters E"0 become "E""0": quotes around the field and the inner one doubled, as
  // CSV asks. The rest of the line stays as the library gave it, and JSON has the text without the
  // doubling.
  EXPECT_EQ(lines_of(quoted.out)[4], line.substr(0, at) + "\"E\"\"0\"" + line.substr(at + 3));
  EXPECT_EQ(parsed(veskctl({"--simulate=25", "errorlog", "--json"}).out)["records"][0]["t48"],
            "E\"0");

  first_text = "E,0";
  Outcome comma = veskctl({"--simulate=25", "errorlog"});
  ASSERT_EQ(comma.status, 0) << comma.err;
  // Read again, because the command before it built a new world with the other text; the line from
  // the first half no longer matches.
  line = records(2)[1];
  EXPECT_EQ(lines_of(comma.out)[4], line);
  Outcome json = veskctl({"--simulate=25", "errorlog", "--json"});
  // With an extra comma the columns can no longer be matched to their names. The record then has
  // just its number and the whole line, and no named field that might hold the wrong value.
  EXPECT_EQ(parsed(json.out)["records"][0], Json({{"record", 1}, {"line", line}}));
}

TEST_F(VeskctlErrorLog, NoLogIsToldFromOneThatFailed) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int damaged;     // the record whose checksum breaks; -1: none
    bool silent_raw; // the raw log gets no answer
    std::string message;
  } cases[] = {
      {"a model without a log", {"--simulate=3", "errorlog"}, -1, false, "port 0 has no error log"},
      {"without a raw log",
       {"--simulate=3", "errorlog", "--raw"},
       -1,
       false,
       "port 0 has no raw error log"},
      {"firmware too old",
       {"--simulate=19", "errorlog"},
       -1,
       false,
       "port 0 has no error log: model 19 keeps one from firmware 04.19 on, this printer has "
       "01.30"},
      {"damaged summary",
       {"--simulate=25", "errorlog"},
       0,
       false,
       "port 0: the error log could not be read"},
      {"raw log unanswered",
       {"--simulate=25", "errorlog", "--raw"},
       -1,
       true,
       "port 0: the raw error log could not be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    damaged = c.damaged;
    // The model without a version runs firmware 01.30, below the 04.19 from which it keeps a log.
    // The simulator is given one all the same, so the refusal comes from the version and not from
    // an empty log.
    format = c.args[0] == "--simulate=19" ? 3 : 4;
    // Replaces the hook of the fixture and sets no raw log. `silent` is copied into the hook,
    // whereas `format` and `damaged` are read through the fixture when it runs.
    veskctl_set_simulation_hook([this, silent = c.silent_raw] {
      sim::LogSummaryFields summary;
      sim::set_error_log(0, format, summary, std::vector<sim::LogEntryFields>(1));
      if (damaged >= 0) sim::damage_log_record(0, damaged, 100, 0xFF);
      if (silent)
        sim::printer(0).handlers["PINFO  ERR_LOG"] = [](const sim::Frame&) {
          return sim::Answer{};
        };
    });
    Outcome run = veskctl(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "veskctl: " + c.message + "\n");
    EXPECT_EQ(vesk::g_filter_on, 0);
  }
}

TEST_F(VeskctlErrorLog, RawLogBytesAsTheyCame) {
  Outcome to_file = veskctl({"--simulate=25", "errorlog", "--raw", "--out", path("log.bin")});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(file_bytes(path("log.bin")), raw);
  Outcome to_out = veskctl({"--simulate=25", "errorlog", "--raw"});
  // The same bytes on out, with no newline added and no quoting, so redirecting the output gives
  // the same file as --out.
  EXPECT_EQ(to_out.out, raw);
}

TEST_F(VeskctlErrorLog, ADamagedRecordFailsTheCommand) {
  damaged = 2;
  Outcome run = veskctl({"--simulate=25", "errorlog"});
  EXPECT_EQ(run.status, 1);
  // The summary and the first entry are sound, but they are not printed either. A damaged record
  // leaves out empty, so a reader cannot take part of the log for the whole.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "veskctl: port 0: error log record 2 could not be read\n");
}

// --- raw -------------------------------------------------------------------------

class VeskctlRaw : public VeskctlTest {};

TEST_F(VeskctlRaw, FramesBuiltFromTheirParts) {
  veskctl_set_simulation_hook(
      [] { sim::printer(0).replies["PINFO  SENSOR"] = sim::reply(std::string("T\x01\\x\0z", 6)); });
  // A frame is ESC, P, the class padded to 6 characters, the name padded to 16 and a length in 8
  // digits, 32 bytes in all. Without a payload the length is left as spaces. The payload follows
  // after its escapes are decoded: CA\r\0 is four bytes, which makes 36. In a printed reply,
  // control bytes become \x01 and the like, and a backslash is doubled so that it cannot be taken
  // for an escape.
  struct Case {
    std::vector<std::string> args;
    std::string frame, out;
  } cases[] = {
      {{"MNT_WT", "COUNTER_CLEAR", "CA\\r\\0"},
       std::string("\x1bPMNT_WTCOUNTER_CLEAR   00000004CA\r\0", 36),
       "sent 36 bytes\n"},
      {{"CNTRL", "START"}, "\x1bPCNTRL START                   ", "sent 32 bytes\n"},
      {{"INFO", "FVER", "--query"}, "\x1bPINFO  FVER                    ", "LN 01.30\n"},
      {{"INFO", "SENSOR", "--query"}, "\x1bPINFO  SENSOR                  ", "T\\x01\\\\x\\x00z\n"},
      {{"INFO", "ECHO", "\\x41\\\\", "--query"}, "\x1bPINFO  ECHO            00000002A\\", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--simulate=3", "raw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = veskctl(args);
    // back() needs at least one frame, so the test stops here if nothing was sent.
    ASSERT_FALSE(sim::writes().empty());
    // Discovery sends frames of its own first, so the command's frame is the last one written. It
    // is compared in full, padding and NULs included.
    EXPECT_EQ(sim::text(sim::writes().back()), c.frame);
    // The frame is checked before the outcome, so a query that gets no answer still shows that it
    // was built and sent correctly.
    if (c.out.empty()) { // the printer does not answer it
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "veskctl: port 0: no reply\n");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, c.out);
    }
  }
}

} // namespace

#endif // VESK_HAVE_VESKCTL
