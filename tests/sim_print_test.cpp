// The printer's side of printing: pages assembled from what the library
// writes, the checks on them, and the pictures they turn back into.
#include "page_image.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vesk;
using namespace vesk::sim;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

const Platform& os() {
  return table();
}

// Big enough for the library's write pattern (an eighth of a plane is more
// than 256 bytes).
constexpr uint32_t kWidth = 64, kHeight = 40, kPlaneSize = kWidth * kHeight;
// The length field of a plane frame counts this header as well as the plane, so the default page
// gives 1088 + 2560 = 3648. The same number goes into the header itself as the offset of the
// plane.
constexpr size_t kHeaderSize = 1088;

// Holds the simulator's lock for a scope, since transfers outside it are recorded as violations
// and TearDown() fails on those. The member initialiser runs before the constructor body, so the
// handle exists by the time it is waited on. Opening needs no lock, which is why callers can open
// first.
struct Held {
  LockHandle* lock = os().create_lock("sim-print-test");
  Held() { os().wait_lock(lock); }
  ~Held() { os().release_lock(lock); }
};

// The handle is opened overlapped, and an untimed transfer on such a handle is a violation. That
// is why put() and take() pass a limit of 500 rather than 0.
Device* open_printer(int index) {
  return os().open_device(printer(index).path.c_str(), true);
}

// A failed assertion returns from this helper, not from the test that called it, so the test goes
// on and may show follow-on failures such as a missing page.
void put(Device* d, const void* bytes, size_t count) {
  uint32_t moved = 0;
  ASSERT_EQ(os().write_device(d, bytes, static_cast<uint32_t>(count), 500, &moved), kIoDone);
}

// The count comes from the string's size and not from a terminator, so payloads made of zero bytes
// go out whole.
void put(Device* d, const std::string& bytes) {
  put(d, bytes.data(), bytes.size());
}

// The result code is dropped. A read that delivers nothing leaves the count at 0 and gives an
// empty string, which then fails the caller's comparison.
std::string take(Device* d) {
  std::string buffer(256, '\0');
  uint32_t moved = 0;
  os().read_device(d, buffer.data(), static_cast<uint32_t>(buffer.size()), 500, &moved);
  buffer.resize(moved);
  return buffer;
}

// Pads with zeros to the width of the length field: 3648 becomes "00003648". Eight is a minimum
// width, so a value above 99999999 would come out longer than the field.
std::string digits8(size_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08zu", value);
  return text;
}

// Lowest byte first: 3648 is 0x0E40 and is stored as 40 0E 00 00. The caller must leave room for
// four bytes from `at` on.
void put_le32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Builds the well-formed header that the damage cases start from. Byte 2 holds the total (3648 for
// the default plane), byte 10 the plane offset, bytes 18 and 22 the width and height. The rest
// must stay zero, because a stray non-zero byte is reported as a problem.
Bytes plane_header(uint32_t plane_size, uint32_t width, uint32_t height) {
  Bytes h(kHeaderSize, 0);
  h[0] = 'B';
  h[1] = 'M';
  put_le32(h, 2, plane_size + kHeaderSize);
  put_le32(h, 10, kHeaderSize);
  put_le32(h, 18, width);
  put_le32(h, 22, height);
  return h;
}

// Distinct in every plane, line and column, so a swap or a flip shows.
Bytes pattern(int plane, uint32_t width = kWidth, uint32_t height = kHeight) {
  Bytes p(width * height);
  // The sum is cut to a byte and so wraps: the last byte of plane 2 is 170 + 39 * 7 + 63 * 3 + 1 =
  // 633, kept as 121.
  for (uint32_t line = 0; line < height; ++line)
    for (uint32_t x = 0; x < width; ++x)
      p[line * width + x] = static_cast<uint8_t>(plane * 85 + line * 7 + x * 3 + 1);
  return p;
}

// Indexed by plane number, 0 to 2 for Y, M and C, the same numbers pattern() takes. Each string is
// the ESC and the key padded with spaces to 24 bytes, with the length field left for a separate
// write.
const char* const kPlaneFrames[3] = {"\x1bPIMAGE YPLANE          ", "\x1bPIMAGE MPLANE          ",
                                     "\x1bPIMAGE CPLANE          "};

// One plane frame written the way the library writes it: the 24 header
// bytes, the length field, the plane header, then the plane in nine pieces.
void send_plane(Device* d, int index, const Bytes& header, const Bytes& plane) {
  put(d, kPlaneFrames[index], 24);
  put(d, digits8(header.size() + plane.size()));
  put(d, header.data(), header.size());
  // With 2560 plane bytes an eighth is 320: seven writes of 320 make 2240, then come 64 and
  // finally 256. With 2568 bytes an eighth is 321 and the writes are seven of 321, then 65 and
  // 256.
  const size_t eighth = plane.size() / 8;
  for (int piece = 0; piece < 7; ++piece) put(d, plane.data() + piece * eighth, eighth);
  // The subtraction is unsigned, so a plane whose eighth is below 256 bytes would turn this count
  // into a huge number. Planes passed in here must hold at least 2048 bytes.
  put(d, plane.data() + 7 * eighth, eighth - 256);
  put(d, plane.data() + 8 * eighth - 256, plane.size() - (8 * eighth - 256));
}

void send_plane(Device* d, int index) {
  send_plane(d, index, plane_header(kPlaneSize, kWidth, kHeight), pattern(index));
}

void send_start(Device* d) {
  put(d, "\x1bPCNTRL START                   ");
}

// The length field is fixed at 8, so the value must be exactly eight characters. A shorter one
// would make the simulator take the first bytes of the next frame as payload.
void send_multicut(Device* d, const std::string& value) {
  put(d, std::string("\x1bPIMAGE MULTICUT        00000008") + value);
}

// What the library does for one page on its own open device: asks for a
// free page buffer, then sends the planes and the start frame.
void send_page(int index) {
  Device* d = open_printer(index);
  Held held;
  put(d, "\x1bPINFO  FREE_PBUFFER            ");
  // The answer has its own length field in front: eight digits saying 4, then the four characters
  // FPB1, which stand for one free buffer.
  EXPECT_EQ(take(d), "00000004FPB1");
  for (int plane = 0; plane < 3; ++plane) send_plane(d, plane);
  send_start(d);
  os().close_device(d);
}

// Multicut commands go out each on an open of their own.
void send_multicuts(int index, const Strings& values) {
  // The lock object lives inside the loop body, so each value is sent under its own wait and
  // release, after which the next open starts afresh.
  for (const std::string& value : values) {
    Device* d = open_printer(index);
    Held held;
    send_multicut(d, value);
    os().close_device(d);
  }
}

// The running test's name is part of the file name, which keeps tests of different names off each
// other's files. It can be called only while a test is running, since otherwise there is no
// current test to ask.
std::string temp_path(const std::string& name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return testing::TempDir() + "sim-print-" + info->name() + "-" + name;
}

class SimPrintTest : public testing::Test {
protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    // The check has to come before reset(), which clears the violations. The message calls front()
    // on a list that is normally empty; that works because the streamed part is evaluated only
    // when the expectation fails.
    EXPECT_TRUE(violations().empty()) << violations().front();
    reset();
  }
};

// --- pages ---------------------------------------------------------------------

using SimPrintPages = SimPrintTest;

TEST_F(SimPrintPages, AssemblesEachPageFromTheLibrarysWritePattern) {
  add_printer(4);
  add_printer(1);
  send_page(1);
  send_page(0);
  send_page(1);

  const std::vector<PrintedPage>& got = pages();
  ASSERT_EQ(got.size(), 3u);
  // The pages went to printers 1, 0 and 1, in that order. Printer 0 was added as model 4 and
  // printer 1 as model 1, which gives the models 1, 4, 1.
  const int expected_printer[] = {1, 0, 1}, expected_model[] = {1, 4, 1};
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const PrintedPage& page = got[i];
    EXPECT_EQ(page.printer, expected_printer[i]);
    EXPECT_EQ(page.model, expected_model[i]);
    EXPECT_TRUE(page.multicut.empty());
    EXPECT_EQ(page.width, kWidth);
    EXPECT_EQ(page.height, kHeight);
    // The planes are compared with the bytes as sent, for model 1 too: its inversion is undone in
    // page_pixels() and not in the recorded page.
    EXPECT_EQ(page.y, pattern(0));
    EXPECT_EQ(page.m, pattern(1));
    EXPECT_EQ(page.c, pattern(2));
    EXPECT_EQ(page.problems, Strings{});
    EXPECT_TRUE(page.started);
  }
  reset();
  EXPECT_TRUE(pages().empty());
}

// The first plane creates the page, and later frames fill in the same entry: the count is already
// 1 after Y alone, and `started` changes only when the start frame arrives. Code that looks at
// pages() must therefore expect unfinished ones.
TEST_F(SimPrintPages, PageIsRecordedBeforeItsStartFrame) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  send_plane(d, 0);
  ASSERT_EQ(pages().size(), 1u);
  EXPECT_EQ(pages()[0].y, pattern(0));
  EXPECT_TRUE(pages()[0].m.empty());
  EXPECT_FALSE(pages()[0].started);
  send_plane(d, 1);
  send_plane(d, 2);
  EXPECT_FALSE(pages()[0].started);
  send_start(d);
  EXPECT_TRUE(pages()[0].started);
  EXPECT_EQ(pages()[0].problems, Strings{});
}

// Multicut values wait per printer until that printer's next page, which takes them all. Printer
// 0's first page gets two values, its second the one sent in between and its third none, while
// printer 1's value waits through all of that for its own page.
TEST_F(SimPrintPages, MulticutPayloadsBelongToTheNextPageRaw) {
  add_printer(8);
  add_printer(8);
  // Values the library cannot write as eight digits arrive as they are.
  send_multicuts(0, {"00000022", "0000-001"});
  send_multicuts(1, {"00000013"});
  send_page(0);
  send_multicuts(0, {"00000408"});
  send_page(0);
  send_page(0);
  send_page(1);

  ASSERT_EQ(pages().size(), 4u);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(pages()[0].multicut, (Strings{"00000022", "0000-001"}));
  EXPECT_EQ(pages()[1].multicut, (Strings{"00000408"}));
  EXPECT_EQ(pages()[2].multicut, Strings{});
  EXPECT_EQ(pages()[3].multicut, (Strings{"00000013"})) << "another printer's page";
  for (const PrintedPage& page : pages()) EXPECT_EQ(page.problems, Strings{});
}

// --- problems --------------------------------------------------------------------

using SimPrintProblems = SimPrintTest;

// `damage` may change the header, the plane or both just before sending. `expected` lists the
// problems of the whole page in the order they are found, so damage to one plane can also bring
// messages about the others.
struct DamageCase {
  const char* name;
  int plane; // the plane sent damaged
  std::function<void(Bytes& header, Bytes& plane)> damage;
  Strings expected;
};

TEST_F(SimPrintProblems, DamagedPlaneHeadersAreReported) {
  auto field = [](size_t at, uint32_t value) {
    // The inner lambda copies `at` and `value`; it is called long after field() has returned, when
    // references to its parameters would dangle.
    return [=](Bytes& h, Bytes&) { put_le32(h, at, value); };
  };
  const DamageCase cases[] = {
      {"well formed", 0, [](Bytes&, Bytes&) {}, {}},
      {"magic",
       1,
       [](Bytes& h, Bytes&) { h[1] = 'X'; },
       {"M plane: header does not start with \"BM\""}},
      {"total size",
       0,
       field(2, kPlaneSize + kHeaderSize - 1),
       {"Y plane: total size at byte 2 is 3647, not 3648"}},
      {"reserved at 6", 2, field(6, 1), {"C plane: reserved field at byte 6 is 1, not 0"}},
      {"plane offset", 1, field(10, 54), {"M plane: plane offset at byte 10 is 54, not 1088"}},
      {"reserved at 14",
       0,
       field(14, 0x01000000),
       {"Y plane: reserved field at byte 14 is 16777216, not 0"}},
      {"stray byte after the fields",
       2,
       [](Bytes& h, Bytes&) { h[26] = 9; },
       {"C plane: header byte 26 is 9, not 0"}},
      {"last header byte",
       0,
       [](Bytes& h, Bytes&) { h[1087] = 1; },
       {"Y plane: header byte 1087 is 1, not 0"}},
      {"width",
       2,
       field(18, kWidth - 1),
       {"C plane: width 63 x height 40 does not match the 2560 plane bytes",
        "C plane: 63 x 40 differs from the page's 64 x 40"}},
      {"height of the first plane sets the page",
       0,
       field(22, kHeight + 1),
       {"Y plane: width 64 x height 41 does not match the 2560 plane bytes",
        "M plane: 64 x 40 differs from the page's 64 x 41",
        "C plane: 64 x 40 differs from the page's 64 x 41"}},
      {"same size, other shape",
       1,
       [](Bytes& h, Bytes&) {
         // 32 x 80 is still 2560 bytes, so the header agrees with its own plane and just the
         // comparison with the page's size complains.
         put_le32(h, 18, kWidth / 2);
         put_le32(h, 22, kHeight * 2);
       },
       {"M plane: 32 x 80 differs from the page's 64 x 40"}},
      {"more plane bytes than the header says",
       2,
       [](Bytes& h, Bytes& p) {
         // The plane grows to 2568 bytes and the total in the header follows to 3656. That keeps
         // the total-size check quiet and leaves the mismatch with 64 x 40 as the one problem.
         p.resize(p.size() + 8, 0);
         put_le32(h, 2, static_cast<uint32_t>(p.size() + kHeaderSize));
       },
       {"C plane: width 64 x height 40 does not match the 2568 plane bytes"}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    Device* d = open_printer(0);
    Held held;
    for (int plane = 0; plane < 3; ++plane) {
      Bytes header = plane_header(kPlaneSize, kWidth, kHeight), bytes = pattern(plane);
      if (plane == c.plane) c.damage(header, bytes);
      send_plane(d, plane, header, bytes);
    }
    send_start(d);
    ASSERT_EQ(pages().size(), 1u);
    EXPECT_EQ(pages()[0].problems, c.expected);
    EXPECT_TRUE(pages()[0].started);
    // The damage is applied a second time, to a fresh pattern, to work out what the plane should
    // look like. The header is there because the function needs one. In most cases the plane comes
    // out unchanged; in the last it is eight zero bytes longer.
    Bytes expected_plane = pattern(c.plane), unused = plane_header(kPlaneSize, kWidth, kHeight);
    c.damage(unused, expected_plane);
    const PrintedPage& page = pages()[0];
    const Bytes& kept = c.plane == 0 ? page.y : c.plane == 1 ? page.m : page.c;
    EXPECT_EQ(kept, expected_plane) << "the plane is kept as it came";
  }
}

TEST_F(SimPrintProblems, PlaneFrameTooShortForItsHeader) {
  add_printer(4);
  Device* d = open_printer(0);
  Held held;
  send_plane(d, 0);
  send_plane(d, 1);
  // This short C plane is not kept, yet it moves the sequence on to the start frame. The next C
  // plane is therefore out of order but not "received twice", and the start frame still finds a
  // plane missing.
  put(d, std::string(kPlaneFrames[2]) + "00000100" + std::string(100, '\0'));
  put(d, std::string(kPlaneFrames[2]) + "        ");
  send_start(d);
  ASSERT_EQ(pages().size(), 1u);
  EXPECT_EQ(pages()[0].problems,
            (Strings{"C plane: frame of 100 bytes has no room for the 1088-byte header",
                     "C plane out of order, expected the start frame",
                     "C plane: length field \"        \" is not eight digits",
                     "C plane: frame of 0 bytes has no room for the 1088-byte header",
                     "start frame without the three planes"}));
}

struct OrderCase {
  const char* name;
  // Y, M, C: planes; S: start; K: a multicut; o: the other handle from here on
  const char* frames;
  std::vector<std::pair<bool, Strings>> expected; // per page: started, problems
};

// After an unexpected plane the printer expects whatever follows the plane that came, not the one
// it missed. In "YCMS" the C arrives where M was due, so the start frame is due next, and the M
// that follows is reported against that.
TEST_F(SimPrintProblems, FramesOutOfOrderAreReportedOnTheirPage) {
  const OrderCase cases[] = {
      {"in order", "YMCS", {{true, {}}}},
      {"start alone is the plain control", "S", {}},
      {"start after a finished page", "YMCSS", {{true, {}}}},
      {"start too early", "YMS", {{true, {"start frame without the three planes"}}}},
      {"M and C swapped",
       "YCMS",
       {{true,
         {"C plane out of order, expected the M plane",
          "M plane out of order, expected the start frame"}}}},
      {"plane twice",
       "YMMCS",
       {{true, {"M plane out of order, expected the C plane", "M plane: received twice"}}}},
      {"no Y plane",
       "MCS",
       {{true, {"M plane before the Y plane", "start frame without the three planes"}}}},
      {"page abandoned for the next",
       "YMYMCS",
       {{false, {"a new page began before the start frame"}}, {true, {}}}},
      {"multicut inside a page",
       "YMKCSYMCS",
       {{true, {"multicut \"00000022\" inside the page"}}, {true, {}}}},
      {"handle changed inside a page",
       "YMoCS",
       {{true, {"C plane on another handle", "start frame on another handle"}}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    // Both handles are opened up front on the same printer, so that 'o' can switch in the middle
    // of a page without adding an open there.
    Device* handles[2] = {open_printer(0), open_printer(0)};
    Device* d = handles[0];
    Held held;
    for (const char* f = c.frames; *f; ++f) {
      switch (*f) {
      case 'Y':
        send_plane(d, 0);
        break;
      case 'M':
        send_plane(d, 1);
        break;
      case 'C':
        send_plane(d, 2);
        break;
      case 'S':
        send_start(d);
        break;
      case 'K':
        send_multicut(d, "00000022");
        break;
      case 'o':
        d = handles[1];
        break;
      }
    }
    ASSERT_EQ(pages().size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(pages()[i].started, c.expected[i].first);
      EXPECT_EQ(pages()[i].problems, c.expected[i].second);
      EXPECT_EQ(pages()[i].width, kWidth);
      EXPECT_EQ(pages()[i].height, kHeight);
    }
    if (std::string(c.frames) == "YMKCSYMCS") {
      EXPECT_EQ(pages()[1].multicut, Strings{"00000022"}) << "kept for the next page";
    }
  }
}

// --- pictures -------------------------------------------------------------------------

using SimPrintPictures = SimPrintTest;

// The size and the planes agree here, four bytes each for 2 x 2. The picture cases change one
// thing at a time from this page.
PrintedPage two_by_two(int model) {
  PrintedPage page;
  page.model = model;
  page.width = 2;
  page.height = 2;
  page.y = {1, 2, 3, 4};     // line 0 (the bottom): 1, 2
  page.m = {11, 12, 13, 14}; // the caller's green
  page.c = {21, 22, 23, 24}; // the caller's red
  return page;
}

struct PixelCase {
  const char* name;
  std::function<PrintedPage()> page;
  Bytes expected; // top line first, R G B
};

TEST_F(SimPrintPictures, PixelsUndoTheSplitTheLineOrderAndModelOneInversion) {
  const PixelCase cases[] = {
      {"model 4", [] { return two_by_two(4); }, {23, 13, 3, 24, 14, 4, 21, 11, 1, 22, 12, 2}},
      {"model 2 is not inverted",
       [] { return two_by_two(2); },
       {23, 13, 3, 24, 14, 4, 21, 11, 1, 22, 12, 2}},
      {"model 1 is inverted",
       [] { return two_by_two(1); },
       {232, 242, 252, 231, 241, 251, 234, 244, 254, 233, 243, 253}},
      {"one line is not flipped",
       [] {
         // Four by one still needs four bytes per plane, so the planes fit, and with a single line
         // there is nothing to turn over.
         PrintedPage p = two_by_two(4);
         p.width = 4;
         p.height = 1;
         return p;
       },
       {21, 11, 1, 22, 12, 2, 23, 13, 3, 24, 14, 4}},
      {"a plane missing",
       [] {
         PrintedPage p = two_by_two(4);
         p.m.clear();
         return p;
       },
       {}},
      {"a plane short",
       [] {
         PrintedPage p = two_by_two(4);
         p.c.pop_back();
         return p;
       },
       {}},
      {"no size", [] { return PrintedPage{}; }, {}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_pixels(c.page()), c.expected);
  }
}

TEST_F(SimPrintPictures, PngReadsBackAsThePixels) {
  add_printer(1);
  send_page(0);
  ASSERT_EQ(pages().size(), 1u);
  const std::string path = temp_path("page.png");
  ASSERT_TRUE(write_png(pages()[0], path));
  const photo::Opened opened = photo::open(path);
  // The file goes before any assertion that could end the test early, so a failure leaves nothing
  // behind. Decoding works from the opened object.
  std::remove(path.c_str());
  EXPECT_EQ(opened.picture.facts.channels, 3u); // RGB, no alpha
  const photo::Decoded png = vesk::test::decode_page(opened);
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.image.width, kWidth);
  EXPECT_EQ(png.image.height, kHeight);
  ASSERT_EQ(png.image.rgb.size(), kPlaneSize * 3);
  EXPECT_EQ(png.image.rgb, page_pixels(pages()[0]));
  // Top left is the first pixel of the last line, inverted for model 1.
  const size_t top = (kHeight - 1) * kWidth;
  // Index 39 * 64 = 2496 starts the last line. Plane 2 holds 170 + 273 + 1 = 444 there, kept as
  // 188, so red must be 67; plane 0 holds 18, so blue must be 237.
  EXPECT_EQ(png.image.rgb[0], 255 - pattern(2)[top]);
  EXPECT_EQ(png.image.rgb[2], 255 - pattern(0)[top]);
}

TEST_F(SimPrintPictures, PngNotWritten) {
  add_printer(4);
  send_page(0);
  EXPECT_FALSE(write_png(PrintedPage{}, temp_path("empty.png")));
  EXPECT_FALSE(std::filesystem::exists(temp_path("empty.png")));
  EXPECT_FALSE(write_png(pages()[0], temp_path("no-such-directory/page.png")));
}

TEST_F(SimPrintPictures, PageDirectoryGetsEveryStartedPage) {
  namespace fs = std::filesystem;
  const fs::path dir = temp_path("pages");
  // Leftovers of an earlier run would show up in the directory listing below and spoil the list of
  // names.
  fs::remove_all(dir);
  ASSERT_TRUE(fs::create_directories(dir));
  add_printer(4);
  add_printer(27);
  set_page_directory(dir.string());
  send_page(0);
  send_page(1);
  send_page(0);
  {
    Device* d = open_printer(1);
    Held held;
    send_plane(d, 0); // never started: not written
  }
  Strings names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
    const photo::Decoded png = vesk::test::read_page(entry.path().string());
    EXPECT_EQ(png.error, "") << names.back();
    EXPECT_EQ(png.image.width, kWidth) << names.back();
    // One page can stand for all of them: the same pattern was sent each time, and models 4 and 27
    // both leave the values uninverted.
    EXPECT_EQ(png.image.rgb, page_pixels(pages()[0])) << names.back();
  }
  // A directory iterator promises no order, so the names are sorted before comparing. They carry
  // the printer's index and then a count that runs separately for each printer.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Strings{"page-0-1.png", "page-0-2.png", "page-1-1.png"}));
  for (const PrintedPage& page : pages()) EXPECT_EQ(page.problems, Strings{});

  // With the directory gone, writing the picture fails, and the failure becomes a problem on the
  // page. It is the fifth page because the one that never started is recorded too.
  fs::remove_all(dir);
  send_page(0);
  ASSERT_EQ(pages().size(), 5u);
  ASSERT_EQ(pages()[4].problems.size(), 1u);
  EXPECT_EQ(pages()[4].problems[0].rfind("could not write ", 0), 0u) << pages()[4].problems[0];

  reset();
  add_printer(4);
  send_page(0);
  EXPECT_FALSE(fs::exists(dir)) << "reset forgets the directory";
  EXPECT_EQ(pages()[0].problems, Strings{});
}

// --- answers ---------------------------------------------------------------------------

using SimPrintAnswers = SimPrintTest;

std::string ask(int index, const std::string& frame) {
  Device* d = open_printer(index);
  Held held;
  put(d, frame);
  std::string answer = take(d);
  os().close_device(d);
  return answer;
}

// Strips the length field, so "00000004FPB0" becomes "FPB0". An answer shorter than the field is
// returned as it is, since substr(8) on it would throw.
std::string free_buffers(int index) {
  std::string answer = ask(index, "\x1bPINFO  FREE_PBUFFER            ");
  return answer.size() >= 8 ? answer.substr(8) : answer;
}

struct FreeBufferCase {
  const char* name;
  std::function<void()> setup; // on printer 0
  Strings expected;
};

// Each question uses up one number of the sequence and the last number repeats: {0, 0, 2} answers
// 0, 0, 2, 2, 2. This lets a test make the library wait a known number of rounds.
TEST_F(SimPrintAnswers, FreeBuffersFollowTheSetSequence) {
  const FreeBufferCase cases[] = {
      {"default", [] {}, {"FPB1", "FPB1", "FPB1"}},
      {"waits, then one",
       [] {
         set_free_buffers(0, {0, 0, 2});
       },
       {"FPB0", "FPB0", "FPB2", "FPB2", "FPB2"}},
      {"always none", [] { set_free_buffers(0, {0}); }, {"FPB0", "FPB0", "FPB0"}},
      {"set again starts over",
       [] {
         set_free_buffers(0, {0, 0});
         // Uses up one answer of the first sequence, so that the second is seen to begin at its
         // own first number and not at the position already reached.
         free_buffers(0);
         set_free_buffers(0, {0, 4});
       },
       {"FPB0", "FPB4", "FPB4"}},
      {"empty restores the default",
       [] {
         set_free_buffers(0, {0});
         set_free_buffers(0, {});
       },
       {"FPB1", "FPB1"}},
  };
  for (const FreeBufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    add_printer(4);
    add_printer(4);
    c.setup();
    Strings got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      got.push_back(free_buffers(0));
      EXPECT_EQ(free_buffers(1), "FPB1") << "the other printer keeps its own";
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(SimPrintAnswers, MediaAndResolutionByModel) {
  // Both answers are five characters behind their length field. Each model gets a fresh simulator,
  // so it is printer 0 every time.
  const struct {
    int model;
    const char* resolution;
    const char* media;
  } cases[] = {
      {1, "00000005RV334", "00000005MD200"},  {2, "00000005RV334", "00000005MD200"},
      {3, "00000005RV300", "00000005MD310"},  {24, "00000005RV300", "00000005MD310"},
      {25, "00000005RV300", "00000005MD500"}, {26, "00000005RV300", "00000005MD310"},
      {27, "00000005RV300", "00000005MD150"}, {28, "00000005RV300", "00000005MD310"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    reset();
    add_printer(c.model);
    EXPECT_EQ(ask(0, "\x1bPINFO  RESOLUTION_V            "), c.resolution);
    EXPECT_EQ(ask(0, "\x1bPINFO  MEDIA                   "), c.media);
  }
}

} // namespace
