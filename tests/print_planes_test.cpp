// The colour planes a port keeps between pages: reused for pages of one
// size, replaced when the size changes, given back at discovery, and never
// showing what an earlier page left in them.
#include "print/page.h"
#include "sim_fixture.h"

#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace vesk::test {
namespace {

// A bottom-up BGR picture of one colour, rows padded to 4 bytes.
std::vector<uint8_t> picture(int width, int height, uint8_t colour) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), colour);
  for (size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<uint8_t>(colour + i % 5);
  return bytes;
}

// Larger than every panel of these layouts: it covers each region whole.
constexpr int kBigWidth = 2600, kBigHeight = 1400, kSmall = 8;

struct Layout {
  int media_size;
  int panels;       // of a whole page
  int small_panels; // of the page drawn over a big one; fewer print as a partial page
  uint32_t lines;   // page lines of the whole page
};

struct Printer {
  int model;
  Layout sizes[2];
};

// Kind 3: a one-panel and a two-panel page with a prefilled gap; kind 8: a
// white page whose partial page goes out whole (the job fills what no panel
// reached) and a one-panel page.
constexpr Printer kPrinters[] = {
    {3, {{8, 1, 1, 1240}, {6, 2, 2, 2498}}},
    {17, {{137, 2, 1, 2502}, {8, 1, 1, 1240}}},
};

// The page of small pictures, printed at `x` on port `port`; true when it went out.
bool print_small(int port, const Layout& l, uint8_t colour, int x = 0) {
  std::vector<uint8_t> p = picture(kSmall, kSmall, colour);
  for (int i = 0; i < l.small_panels; ++i)
    if (SendImageData(port, p.data(), x, 3, kSmall, kSmall) != 1) return false;
  return l.small_panels == l.panels || PrintImageData(port) == 1;
}

bool print_big(int port, const Layout& l, uint8_t colour) {
  std::vector<uint8_t> p = picture(kBigWidth, kBigHeight, colour);
  for (int i = 0; i < l.panels; ++i)
    if (SendImageData(port, p.data(), 0, 0, kBigWidth, kBigHeight) != 1) return false;
  return true;
}

using Planes = std::vector<uint8_t>;
Planes planes_of(const sim::PrintedPage& page) {
  Planes all = page.y;
  all.insert(all.end(), page.m.begin(), page.m.end());
  all.insert(all.end(), page.c.begin(), page.c.end());
  return all;
}

class PagePlanes : public SimTest {};

TEST_F(PagePlanes, FollowThePageSizeAndAreGivenBack) {
  for (const Printer& printer : kPrinters) {
    SCOPED_TRACE(testing::Message() << "model " << printer.model);
    sim::reset();
    sim::add_printer(printer.model);
    load();
    ASSERT_EQ(discover(), 1);
    const int base = sim::live_blocks();

    // Each small page on planes nothing was drawn in: what it must be.
    Planes expected[2];
    for (int s = 0; s < 2; ++s) {
      ASSERT_EQ(discover(), 1);
      ASSERT_EQ(SetMediaSize(0, printer.sizes[s].media_size), 1);
      ASSERT_TRUE(print_small(0, printer.sizes[s], 0x33));
      expected[s] = planes_of(sim::pages().back());
    }

    for (int round = 0; round < 4; ++round) {
      const Layout& l = printer.sizes[round % 2];
      SCOPED_TRACE(testing::Message() << "round " << round << ", media size " << l.media_size);
      ASSERT_EQ(SetMediaSize(0, l.media_size), 1);
      // Taken when the media is chosen: the one block of the page's planes.
      EXPECT_EQ(sim::live_blocks(), base + 1);
      const size_t plane_bytes = g_pages[0].plane_bytes;
      const uint8_t* planes = g_pages[0].planes;
      ASSERT_NE(planes, nullptr);

      ASSERT_TRUE(print_big(0, l, static_cast<uint8_t>(0x10 + round)));
      ASSERT_TRUE(print_small(0, l, 0x33));
      const sim::PrintedPage& page = sim::pages().back();
      EXPECT_TRUE(page.problems.empty()) << page.problems.front();
      EXPECT_EQ(page.height * page.width, plane_bytes);
      EXPECT_EQ(page.height, l.lines);
      // Nothing of the big page shows through.
      EXPECT_TRUE(planes_of(page) == expected[round % 2]);
      EXPECT_EQ(g_pages[0].planes, planes);
      EXPECT_EQ(sim::live_blocks(), base + 1);
    }

    // A change of media mid-page leaves the page its planes; the next page
    // takes the new size.
    const int many = printer.sizes[0].panels > 1 ? 0 : 1;
    const Layout &from = printer.sizes[many], &to = printer.sizes[1 - many];
    ASSERT_EQ(SetMediaSize(0, from.media_size), 1);
    const size_t from_bytes = g_pages[0].plane_bytes;
    std::vector<uint8_t> p = picture(kSmall, kSmall, 0x44);
    ASSERT_EQ(SendImageData(0, p.data(), 0, 0, kSmall, kSmall), 1);
    ASSERT_EQ(SetMediaSize(0, to.media_size), 1);
    EXPECT_EQ(g_pages[0].plane_bytes, from_bytes);
    ASSERT_EQ(PrintImageData(0), 1);
    EXPECT_EQ(sim::live_blocks(), base + 1);
    ASSERT_TRUE(print_small(0, to, 0x33));
    EXPECT_TRUE(planes_of(sim::pages().back()) == expected[1 - many]);
    EXPECT_EQ(sim::live_blocks(), base + 1);

    // Planes that cannot be had refuse the first picture and keep nothing.
    release_pages();
    EXPECT_EQ(sim::live_blocks(), base);
    sim::fail_alloc(1);
    EXPECT_EQ(SendImageData(0, p.data(), 0, 0, kSmall, kSmall), 0);
    EXPECT_EQ(g_ports[0].panel_counter, 0);
    EXPECT_FALSE(g_pages[0].open);
    EXPECT_EQ(sim::live_blocks(), base);
    sim::fail_alloc(0);
    ASSERT_TRUE(print_small(0, to, 0x33));
    EXPECT_TRUE(planes_of(sim::pages().back()) == expected[1 - many]);

    // Discovery gives them back.
    ASSERT_EQ(discover(), 1);
    EXPECT_EQ(sim::live_blocks(), base);
    EXPECT_EQ(g_pages[0].planes, nullptr);
  }
}

// Ports printing at once, each switching between its two sizes page after
// page: every page comes out as it does alone, and each port holds exactly
// the planes of its last size until discovery.
TEST_F(PagePlanes, SeveralPortsPrintingAtOnceKeepOnlyTheirOwnSize) {
  constexpr int kPorts = 4, kRounds = 6;
  const Printer& printer = kPrinters[0];
  for (int i = 0; i < kPorts; ++i) sim::add_printer(printer.model);
  load();
  ASSERT_EQ(discover(), kPorts);
  const int base = sim::live_blocks();
  auto layout = [&](int port, int round) -> const Layout& {
    return printer.sizes[(port + round) % 2];
  };
  auto colour = [](int port) { return static_cast<uint8_t>(0x20 + port); };

  // Each port's pages alone, on fresh planes.
  std::map<std::pair<int, int>, Planes> alone;
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(discover(), kPorts);
    for (int port = 0; port < kPorts; ++port) {
      ASSERT_EQ(SetMediaSize(port, printer.sizes[s].media_size), 1);
      ASSERT_TRUE(print_small(port, printer.sizes[s], colour(port), 10 * port));
      alone[{sim::pages().back().printer, printer.sizes[s].media_size}] =
          planes_of(sim::pages().back());
    }
  }
  ASSERT_EQ(discover(), kPorts);
  const size_t before = sim::pages().size();

  std::vector<std::thread> threads;
  std::vector<int> printed(kPorts, 0);
  for (int port = 0; port < kPorts; ++port)
    threads.emplace_back([&, port] {
      for (int round = 0; round < kRounds; ++round) {
        const Layout& l = layout(port, round);
        if (SetMediaSize(port, l.media_size) != 1) return;
        // Every other page over a big one of the same size.
        if (round % 2 == 1 && !print_big(port, l, 0x10)) return;
        if (!print_small(port, l, colour(port), 10 * port)) return;
        ++printed[static_cast<size_t>(port)];
      }
    });
  for (std::thread& t : threads) t.join();
  for (int port = 0; port < kPorts; ++port) EXPECT_EQ(printed[static_cast<size_t>(port)], kRounds);

  const std::vector<sim::PrintedPage>& pages = sim::pages();
  std::vector<int> small_pages(kPorts, 0);
  for (size_t i = before; i < pages.size(); ++i) {
    const sim::PrintedPage& page = pages[i];
    SCOPED_TRACE(testing::Message() << "page " << i << " of printer " << page.printer);
    EXPECT_TRUE(page.problems.empty()) << page.problems.front();
    EXPECT_TRUE(page.started);
    // Big pages are every other page of a port; the rest must be as alone.
    const Planes got = planes_of(page);
    bool as_alone = false;
    for (const Layout& l : printer.sizes)
      as_alone = as_alone || got == alone[{page.printer, l.media_size}];
    if (as_alone) ++small_pages[static_cast<size_t>(page.printer)];
  }
  for (int p = 0; p < kPorts; ++p) EXPECT_EQ(small_pages[static_cast<size_t>(p)], kRounds) << p;
  for (int port = 0; port < kPorts; ++port) {
    const Layout& last = layout(port, kRounds - 1);
    EXPECT_EQ(g_pages[port].plane_bytes, size_t{1920} * last.lines) << port;
  }
  EXPECT_EQ(sim::live_blocks(), base + kPorts);
  ASSERT_EQ(discover(), kPorts);
  EXPECT_EQ(sim::live_blocks(), base);
}

} // namespace
} // namespace vesk::test
