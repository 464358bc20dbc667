// The threads contract of the header: discovery while other threads call,
// settings changed while exchanges run, and an application racing its own
// page on one port. Meant for ThreadSanitizer and AddressSanitizer, which
// the test command runs the suite under; natively it checks the results.
#include "sim_fixture.h"
#include "transport/ports.h"

#include <atomic>
#include <thread>
#include <vector>

namespace vesk::test {
namespace {

class ThreadContract : public SimTest {
protected:
  void printers(int n) {
    for (int i = 0; i < n; ++i) {
      int p = sim::add_printer(3);
      sim::printer(p).replies["PINFO  FREE_PBUFFER"] = sim::reply("FPB1");
      sim::printer(p).replies["PINFO  RESOLUTION_V"] = sim::reply("RV300");
      sim::printer(p).replies["PINFO  PQTY"] = sim::reply("PQTY7");
    }
    start(n);
  }
  template <typename Body> static void threads(int n, Body body) {
    std::vector<std::thread> all;
    for (int i = 0; i < n; ++i) all.emplace_back(body, i);
    for (std::thread& t : all) t.join();
  }
};

TEST_F(ThreadContract, DiscoveryWhileOtherThreadsQueryAndSet) {
  printers(4);
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::thread discovery([&] {
    // Rounds go on until the other threads have been at work meanwhile;
    // yielding between them, as under valgrind a thread that takes the
    // lock again at once may keep the others from ever running.
    for (int round = 0; round < 30 || answered < 200; ++round) {
      EXPECT_EQ(GetPrinterPortNum(nullptr, 0), 4);
      std::this_thread::yield();
    }
    done = true;
  });
  threads(4, [&](int port) {
    char path[260];
    while (!done) {
      // Between two discoveries the port is the same printer throughout.
      if (GetStatus(port) != static_cast<int>(0x80000000u)) ++answered;
      EXPECT_GT(GetRegisterName(port, path, sizeof path), 0);
      SetUSBTimeout(port, 10);
      SetPrinterFilter(port % 2);
      GetPQTY(port);
    }
  });
  discovery.join();
  SetPrinterFilter(0);
  EXPECT_GT(answered.load(), 0);
}

TEST_F(ThreadContract, TimeOutChangedWhileAnotherThreadPrints) {
  printers(1);
  EXPECT_EQ(SetMediaSize(0, 8), 1);
  std::vector<uint8_t> picture(8 * 3 * 8, 0x40);
  std::atomic<bool> done{false};
  std::thread printing([&] {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SendImageData(0, picture.data(), 0, 0, 8, 8), 1);
    done = true;
  });
  // Yielding: under valgrind a thread that takes the lock again at once may
  // keep the printing one from ever running.
  while (!done) {
    EXPECT_EQ(SetUSBTimeout(0, 10 + static_cast<unsigned>(sim::now() % 100)), 1);
    GetStatus(0);
    std::this_thread::yield();
  }
  printing.join();
  // What the application set survives the prints.
  EXPECT_EQ(SetUSBTimeout(0, 20), 1);
  EXPECT_EQ(g_ports[0].timeout_ms, 20000);
  EXPECT_EQ(sim::pages().size(), 5u);
  for (const sim::PrintedPage& page : sim::pages()) EXPECT_TRUE(page.started);
}

TEST_F(ThreadContract, TwoThreadsRacingOnePortsPageNeverBreakIt) {
  printers(1);
  EXPECT_EQ(SetMediaSize(0, 8), 1);
  std::vector<uint8_t> picture(8 * 3 * 8, 0x80);
  threads(4, [&](int i) {
    for (int k = 0; k < 6; ++k) {
      if (i == 3) {
        SetMediaSize(0, k % 2 ? 8 : 9);
        PrintImageData(0);
      } else {
        SendImageData(0, picture.data(), 0, 0, 8, 8);
      }
    }
  });
  // Every page that went out is whole.
  for (const sim::PrintedPage& page : sim::pages())
    if (page.started) {
      EXPECT_TRUE(page.problems.empty()) << page.problems[0];
    }
}

} // namespace
} // namespace vesk::test
