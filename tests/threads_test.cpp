// Several threads at once: each printing on its own port, and the simulator
// taking device operations from all of them. Run under AddressSanitizer and
// ThreadSanitizer by the test command, where a shared block or a race shows.
#include "sim_fixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {
namespace {

constexpr int kPorts = 8;

// Runs body(i) on one thread per port, all started before any is joined.
template <typename Body> void on_every_port(Body body) {
  std::vector<std::thread> threads;
  for (int i = 0; i < kPorts; ++i) threads.emplace_back(body, i);
  for (std::thread& t : threads) t.join();
}

// One panel of a bottom-up BGR picture, rows padded to 4 bytes, in the
// port's own colour.
std::vector<uint8_t> picture(int width, int height, int port) {
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(port * 29 + i % 3);
  return bytes;
}

// The simulator as a loaded machine's memory: a free that takes its time
// after the memory is gone (a block still reachable from process-wide state
// stays reachable long enough to be used), and when `refuse_every` is set,
// every such allocation refused, so that the library drops the blocks it
// keeps to make room.
std::atomic<int> refuse_every{0}, allocations{0};

void* tight_alloc(size_t bytes) {
  int every = refuse_every;
  if (every > 0 && ++allocations % every == 0) return nullptr;
  return sim::table().alloc_zeroed(bytes);
}

void slow_free(void* block) {
  sim::table().free_block(block);
  std::this_thread::sleep_for(std::chrono::microseconds(500));
}

const Platform& loaded_machine() {
  static const Platform table = [] {
    Platform t = sim::table();
    t.alloc_zeroed = tight_alloc;
    t.free_block = slow_free;
    return t;
  }();
  return table;
}

class Threads : public SimTest {
protected:
  void TearDown() override {
    SimTest::TearDown();
    refuse_every = 0;
    sim::install();
  }
  // kPorts printers of model 3 (kind 3) on media size 21: one panel of
  // 1064 x 756 pixels on 1920-pixel lines, so every page is the same size
  // and every port's blocks fit every other port.
  void printers(const char* free_buffers) {
    for (int i = 0; i < kPorts; ++i) {
      sim::add_printer(3);
      sim::printer(i).replies["PINFO  FREE_PBUFFER"] = sim::reply(free_buffers);
    }
    use_platform(&loaded_machine());
    ASSERT_EQ(discover(), kPorts);
    for (int port = 0; port < kPorts; ++port) ASSERT_EQ(SetMediaSize(port, 21), 1);
  }
  // Each port draws its picture at its own place of the panel.
  static int send(int port, const std::vector<uint8_t>& picture) {
    return SendImageData(port, picture.data(), 40 * port, 10, kWidth, kHeight);
  }
  static constexpr int kWidth = 64, kHeight = 48;
};

// The printer has no free buffer ("FPB-1"), so every job fails after its
// planes are taken: each page gives back its staging buffer and three planes
// while the other ports take theirs from the same blocks kept. Short of
// memory, a port's take drops every block kept while another's job takes
// its planes from them.
TEST_F(Threads, EightPortsComposeAtOnceWhileTheirJobsGiveBlocksBack) {
  struct Case {
    const char* what;
    int refuse_every;
  };
  for (const Case c : {Case{"plenty of memory", 0}, Case{"every fourth block refused", 4}}) {
    SCOPED_TRACE(c.what);
    sim::reset();
    refuse_every = c.refuse_every;
    allocations = 0;
    printers("FPB-1");
    constexpr int kRounds = 12;
    std::atomic<int> composed{0};
    on_every_port([&](int port) {
      std::vector<uint8_t> p = picture(kWidth, kHeight, port);
      for (int round = 0; round < kRounds; ++round) composed += send(port, p);
    });
    // A refused block refuses the picture; nothing else may.
    if (c.refuse_every == 0) {
      EXPECT_EQ(composed, kPorts * kRounds);
    }
    EXPECT_GT(composed, 0);
    EXPECT_TRUE(sim::pages().empty());
    EXPECT_TRUE(sim::violations().empty()) << sim::violations().front();
    for (const sim::Op& op : sim::ops())
      EXPECT_TRUE(op.lock_held || op.kind == sim::OpKind::Open || op.kind == sim::OpKind::Close);
    // Rediscovery (which needs memory of its own) frees every block kept,
    // each exactly once.
    refuse_every = 0;
    EXPECT_EQ(discover(), kPorts);
    EXPECT_EQ(sim::live_blocks(), 0);
  }
}

// Pages that do print come out on every printer exactly as the same page
// printed alone: no port ever draws into or sends from another's block.
TEST_F(Threads, EightPortsPrintTheirOwnPagesAtOnce) {
  printers("FPB1");
  std::vector<std::vector<uint8_t>> pictures;
  for (int port = 0; port < kPorts; ++port) pictures.push_back(picture(kWidth, kHeight, port));
  // One page per port alone first: the page each printer must get.
  for (int port = 0; port < kPorts; ++port) ASSERT_EQ(send(port, pictures[port]), 1);
  std::vector<sim::PrintedPage> alone = sim::pages();
  ASSERT_EQ(alone.size(), size_t{kPorts});
  sim::clear_ops();

  constexpr int kRounds = 2;
  on_every_port([&](int port) {
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(send(port, pictures[port]), 1);
  });
  const std::vector<sim::PrintedPage>& pages = sim::pages();
  ASSERT_EQ(pages.size(), size_t{kPorts} * (1 + kRounds));
  for (size_t i = kPorts; i < pages.size(); ++i) {
    const sim::PrintedPage& page = pages[i];
    const sim::PrintedPage& expected = alone[static_cast<size_t>(page.printer)];
    SCOPED_TRACE("page " + std::to_string(i) + " of printer " + std::to_string(page.printer));
    EXPECT_TRUE(page.problems.empty()) << page.problems.front();
    EXPECT_TRUE(page.started);
    EXPECT_EQ(page.width, 1920u);
    EXPECT_EQ(page.height, 756u);
    EXPECT_TRUE(page.y == expected.y && page.m == expected.m && page.c == expected.c);
  }
  EXPECT_EQ(discover(), kPorts);
  EXPECT_EQ(sim::live_blocks(), 0);
}

// The simulator on its own: threads exchanging frames with their own
// printers through its table. Its lock keeps other threads out and counts
// only for the thread that holds it; every answer reaches its own asker.
TEST(SimThreads, ExchangesFromManyThreadsStayWholeAndLocked) {
  sim::reset();
  for (int i = 0; i < kPorts; ++i) {
    sim::add_printer(3);
    sim::printer(i).replies["PINFO  PQTY"] = sim::reply("PQTY" + std::to_string(100 + i));
  }
  const Platform& os = sim::table();
  LockHandle* lock = os.create_lock("threads");
  constexpr int kRounds = 200;
  std::string key = "PINFO  PQTY";
  key.resize(23, ' ');
  const std::string query = esc_frame(key) + "        "; // no payload
  std::atomic<int> inside{0}, overlaps{0}, wrong{0};
  on_every_port([&](int i) {
    const std::string want = sim::reply("PQTY" + std::to_string(100 + i)).wire;
    for (int round = 0; round < kRounds; ++round) {
      Device* d = os.open_device(sim::printer(i).path.c_str(), true);
      os.wait_lock(lock);
      if (inside++ != 0) ++overlaps;
      uint32_t moved = 0;
      os.write_device(d, query.data(), static_cast<uint32_t>(query.size()), 100, &moved);
      std::string got(want.size(), '\0');
      os.read_device(d, got.data(), static_cast<uint32_t>(got.size()), 100, &moved);
      if (got != want) ++wrong;
      --inside;
      os.release_lock(lock);
      os.close_device(d);
    }
  });
  os.close_lock(lock);
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(sim::violations().empty()) << sim::violations().front();
  EXPECT_EQ(sim::ops().size(), size_t{kPorts} * kRounds * 4);
  for (int i = 0; i < kPorts; ++i) EXPECT_EQ(sim::printer(i).received.size(), size_t{kRounds});
  EXPECT_EQ(sim::lock_waits(), kPorts * kRounds);
  EXPECT_FALSE(sim::lock_held());

  // A transfer by a thread while another holds the lock is outside it.
  Device* d = os.open_device(sim::printer(0).path.c_str(), true);
  os.wait_lock(lock);
  std::thread([&] {
    uint32_t moved = 0;
    os.write_device(d, query.data(), static_cast<uint32_t>(query.size()), 100, &moved);
  }).join();
  os.release_lock(lock);
  os.close_device(d);
  ASSERT_EQ(sim::violations().size(), 1u);
  EXPECT_EQ(sim::violations()[0], "write outside the lock (printer 0)");
  sim::reset();
}

} // namespace
} // namespace vesk::test
