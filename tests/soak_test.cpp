// The soak: several processes, each with several threads, querying the same
// simulated printers through the real machine-wide lock for a bounded time
// (VESK_SOAK_SECONDS, default 10), while processes are killed at random
// moments, some of them inside the lock, and replaced. Every helper checks
// each transfer against the shared record (tests/soak_child.cpp).
#ifndef _WIN32

#include "soak_shared.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace vesk;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using soak::kProcesses;
constexpr int kThreads = 3;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void pause_ms(int64_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int soak_seconds() {
  const char* text = std::getenv("VESK_SOAK_SECONDS");
  int seconds = text ? std::atoi(text) : 10;
  return seconds >= 3 ? seconds : 3;
}

pid_t spawn(const std::string& shared, const std::string& lock, int slot, int64_t end) {
  std::vector<std::string> args = {
      VESK_SOAK_CHILD,    shared, lock, std::to_string(slot), std::to_string(kThreads),
      std::to_string(end)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Exit status, or -1 when it did not end within wait_ms (it is then killed).
int reap(pid_t pid, int64_t wait_ms) {
  const int64_t give_up = now_ms() + wait_ms;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (now_ms() > give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    pause_ms(5);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Soak, ProcessesAndThreadsShareThePrintersThroughTheMachineLock) {
  const std::string dir =
      (fs::temp_directory_path() / ("veskstat-soak-" + std::to_string(getpid()))).string();
  fs::create_directories(dir);
  const std::string file = dir + "/shared";
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, sizeof(soak::Shared)), 0);
  void* map = mmap(nullptr, sizeof(soak::Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(map, MAP_FAILED);
  soak::Shared& shared = *static_cast<soak::Shared*>(map);
  // A lock of this run's own: other runs on the machine stay out of its figures.
  const std::string lock = "Global\\VESKSOAK" + std::to_string(getpid());

  const int64_t start = now_ms();
  const int64_t end = start + soak_seconds() * 1000;
  pid_t running[kProcesses] = {}; // by slot
  int started = 0;
  auto start_child = [&](int slot) {
    pid_t pid = spawn(file, lock, slot, end);
    ASSERT_GT(pid, 0);
    running[slot] = pid;
    ++started;
  };
  for (int slot = 0; slot < kProcesses; ++slot) start_child(slot);

  // Kill one process about every second until shortly before the end, every
  // other one while it holds the lock, and start another in its place. The
  // rest must go on: exchanges keep being made.
  std::mt19937 random(static_cast<uint32_t>(getpid()));
  int kills = 0, aimed = 0;
  uint64_t killed_calls = 0, killed_wrong = 0; // what the killed processes counted
  std::vector<int64_t> stalls;
  while (now_ms() + 2500 < end) {
    pause_ms(400 + static_cast<int64_t>(random() % 800));
    const int slot = static_cast<int>(random() % kProcesses);
    const pid_t victim = running[slot];
    if (kills % 2 == 1) {
      const int64_t give_up = now_ms() + 500;
      while (soak::tag_pid(shared.holder) != victim && now_ms() < give_up)
        std::this_thread::yield();
      ++aimed;
    }
    kill(victim, SIGKILL);
    waitpid(victim, nullptr, 0);
    ++kills;
    // Its figures are taken before its replacement starts the slot afresh.
    soak::ProcessSlot& s = shared.processes[slot];
    killed_calls += s.calls;
    killed_wrong += s.wrong;
    s.pid = 0;
    s.calls = 0;
    s.wrong = 0;
    s.frames = 0;
    s.violations = 0;
    s.finished = 0;
    const uint64_t before = shared.exchanges;
    const int64_t killed_at = now_ms();
    while (shared.exchanges < before + 10 && now_ms() - killed_at < 5000) pause_ms(1);
    if (shared.exchanges < before + 10) stalls.push_back(killed_at - start);
    start_child(slot);
  }

  int failed = 0, finished = 0;
  for (int slot = 0; slot < kProcesses; ++slot) {
    int status = reap(running[slot], end - now_ms() + 20000);
    EXPECT_EQ(status, 0) << "process " << running[slot] << " in slot " << slot;
    failed += status != 0;
    finished += shared.processes[slot].finished == 1;
  }
  EXPECT_TRUE(stalls.empty()) << "no exchanges for 5 s after the kill at " << stalls.front()
                              << " ms";
  EXPECT_EQ(shared.overlaps, 0u) << shared.first_overlap;

  uint64_t calls = killed_calls, wrong = killed_wrong, frames = 0, survivors_calls = 0;
  for (int slot = 0; slot < kProcesses; ++slot) {
    const soak::ProcessSlot& s = shared.processes[slot];
    calls += s.calls;
    wrong += s.wrong;
    if (s.finished) {
      frames += s.frames;
      survivors_calls += s.calls + s.wrong;
    }
    EXPECT_EQ(s.violations, 0u) << "process " << running[slot];
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(frames, survivors_calls);
  EXPECT_EQ(finished, kProcesses - failed);
  std::printf("soak: %.1f s, %llu exchanges, %d processes of %d threads (%d at a time), %d killed"
              " (%d aimed at the lock holder, %u died inside the lock, %u left a printer"
              " exchange open), %llu queries answered, survivors: %llu frames sent, %llu"
              " answered\n",
              (now_ms() - start) / 1000.0, static_cast<unsigned long long>(shared.exchanges.load()),
              started, kThreads, kProcesses, kills, aimed, shared.inherited.load(),
              shared.taken_over.load(), static_cast<unsigned long long>(calls),
              static_cast<unsigned long long>(frames),
              static_cast<unsigned long long>(survivors_calls));
  munmap(map, sizeof(soak::Shared));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  const std::string tail = lock.substr(lock.rfind('\\') + 1);
  unlink(("/tmp/veskstat-" + tail + ".lock").c_str());
}

} // namespace

#endif
