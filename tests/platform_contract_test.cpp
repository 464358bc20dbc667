// The rules of platform.h, checked against every table of this build: the
// OS's own (POSIX natively, Win32 under Wine) and the simulator. Each table
// comes with a rig that puts a printer at the far end of a device path the
// table can open: a FIFO, a named pipe server, a simulated printer.
#include "platform/platform.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/lock_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using vesk::kIoDone;
using vesk::kIoFailed;
using vesk::kIoTimedOut;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What the device says and what the printer answers: a whole frame, so that
// the simulated printer parses it.
const std::string kRequest = std::string("\x1bPINFO  PQTY") + std::string(12, ' ') + "        ";
const std::string kReply = "00000012PQTY00000150";

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void sleep_for_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string pid_tag() {
#ifdef _WIN32
  return std::to_string(GetCurrentProcessId());
#else
  return std::to_string(getpid());
#endif
}

// Test names, so the tests never touch the lock or listener of a real user.
std::string lock_name(const std::string& what) {
  return "Global\\VESKTEST" + pid_tag() + what;
}

// A transfer or lock wait that never ends would hang the suite; end the run
// instead.
class Watchdog {
public:
  explicit Watchdog(unsigned seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> hold(guard_);
          if (done_cv_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; }))
            return;
          std::fputs("watchdog: the test hung; ending the run\n", stderr);
          std::fflush(stderr);
          std::_Exit(3);
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(guard_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

private:
  std::mutex guard_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// --- rigs --------------------------------------------------------------------

// The printer at the far end of one device path. It takes what the device
// writes and answers each request it took with kReply when the test says so.
struct Peer {
  std::string path;
  int printer = -1; // simulator: the printer's index
  size_t seen = 0;  // simulator: operations already taken
#ifdef _WIN32
  HANDLE server = INVALID_HANDLE_VALUE;
  bool connected = false;
#else
  std::string dir; // holds the FIFO
  int reader = -1, writer = -1;
#endif
};

struct Rig {
  const char* name;
  const vesk::Platform& (*table)();
  bool waits;             // transfers and sleeps take real time
  uint32_t tick_slack_ms; // how far the tick may run behind a real clock
  void (*reset)();        // a fresh world, before and after each test
  // The rules of the table the test broke, as the table saw them.
  std::vector<std::string> (*broken_rules)();
  // A printer at peer.path that answers nothing yet; false when none can be made.
  bool (*make)(Peer&, const std::string& tag);
  std::string (*missing)(const std::string& tag); // a path with no printer
  // What arrived from the device since the last take, waiting up to 5 s for
  // count bytes.
  std::string (*take)(Peer&, size_t count);
  void (*answer)(Peer&); // the printer answers the request it took, now
  void (*end)(Peer&);
  void (*forget_lock)(const std::string& name); // what a lock of the name left behind
};

std::vector<std::string> none_broken() {
  return {};
}
void nothing() {}
void forget_nothing(const std::string&) {}

#ifdef _WIN32

// A named pipe server; the device under test is its client.
namespace pipe_rig {

std::string path_of(const std::string& tag) {
  return "\\\\.\\pipe\\vesktest" + pid_tag() + tag;
}

bool make(Peer& peer, const std::string& tag) {
  peer.path = path_of(tag);
  peer.server = CreateNamedPipeA(peer.path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536,
                                 0, nullptr);
  return peer.server != INVALID_HANDLE_VALUE;
}

std::string missing(const std::string& tag) {
  return path_of(tag + "none");
}

// One transfer at the printer's end; false when it fails or takes over 5 s.
bool server_io(HANDLE server, bool is_read, void* data, DWORD count, DWORD* n) {
  *n = 0;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = is_read ? ReadFile(server, data, count, nullptr, &ov)
                    : WriteFile(server, data, count, nullptr, &ov);
  if (ok || GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(ov.hEvent, 5000) != WAIT_OBJECT_0) CancelIoEx(server, &ov);
    ok = GetOverlappedResult(server, &ov, n, TRUE);
  }
  CloseHandle(ov.hEvent);
  return ok;
}

// The device has opened the pipe by the time the printer first acts.
void connect(Peer& peer) {
  if (peer.connected) return;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  peer.connected = ConnectNamedPipe(peer.server, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
  if (!peer.connected) CancelIoEx(peer.server, &ov);
  CloseHandle(ov.hEvent);
}

std::string take(Peer& peer, size_t count) {
  connect(peer);
  std::string got;
  auto start = Clock::now();
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(peer.server, nullptr, 0, nullptr, &avail, nullptr)) return got;
    if (avail > 0) {
      std::string piece(avail, '\0');
      DWORD n = 0;
      if (!server_io(peer.server, true, piece.data(), avail, &n)) return got;
      got.append(piece, 0, n);
      continue;
    }
    if (got.size() >= count || ms_since(start) >= 5000) return got;
    sleep_for_ms(2);
  }
}

void answer(Peer& peer) {
  connect(peer);
  DWORD n = 0;
  std::string bytes = kReply;
  server_io(peer.server, false, bytes.data(), static_cast<DWORD>(bytes.size()), &n);
}

void end(Peer& peer) {
  if (peer.server != INVALID_HANDLE_VALUE) CloseHandle(peer.server);
  peer.server = INVALID_HANDLE_VALUE;
}

} // namespace pipe_rig

const Rig kOsRig = {
    .name = "win32",
    .table = vesk::os_platform,
    .waits = true,
    .tick_slack_ms = 20,
    .reset = nothing,
    .broken_rules = none_broken,
    .make = pipe_rig::make,
    .missing = pipe_rig::missing,
    .take = pipe_rig::take,
    .answer = pipe_rig::answer,
    .end = pipe_rig::end,
    .forget_lock = forget_nothing,
};

#else

// A FIFO that the device opens read/write: the printer takes the device's
// bytes out of it through a reader of its own before it puts the answer in.
namespace fifo_rig {

bool make(Peer& peer, const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / "veskstat-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  peer.dir = pattern;
  peer.path = peer.dir + "/" + tag;
  if (mkfifo(peer.path.c_str(), 0600) != 0) return false;
  // The reader first: a writer cannot open a FIFO nobody reads.
  peer.reader = open(peer.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  peer.writer = open(peer.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  return peer.reader >= 0 && peer.writer >= 0;
}

std::string missing(const std::string& tag) {
  return (fs::temp_directory_path() / ("veskstat-test-" + pid_tag() + "-no-" + tag)).string();
}

std::string take(Peer& peer, size_t count) {
  std::string got;
  auto start = Clock::now();
  for (;;) {
    char piece[4096];
    ssize_t n = read(peer.reader, piece, sizeof piece);
    if (n > 0) {
      got.append(piece, static_cast<size_t>(n));
      continue;
    }
    long long left = 5000 - ms_since(start);
    if (got.size() >= count || left <= 0) return got;
    pollfd p{peer.reader, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

void answer(Peer& peer) {
  ssize_t n = write(peer.writer, kReply.data(), kReply.size());
  EXPECT_EQ(n, static_cast<ssize_t>(kReply.size()));
}

void end(Peer& peer) {
  if (peer.reader >= 0) close(peer.reader);
  if (peer.writer >= 0) close(peer.writer);
  peer.reader = peer.writer = -1;
  std::error_code ignored;
  if (!peer.dir.empty()) fs::remove_all(peer.dir, ignored);
}

void forget_lock(const std::string& name) {
  std::string path = vesk::lock_file_path(name.c_str());
  if (!path.empty()) unlink(path.c_str());
}

} // namespace fifo_rig

const Rig kOsRig = {
    .name = "posix",
    .table = vesk::os_platform,
    .waits = true,
    .tick_slack_ms = 0,
    .reset = nothing,
    .broken_rules = none_broken,
    .make = fifo_rig::make,
    .missing = fifo_rig::missing,
    .take = fifo_rig::take,
    .answer = fifo_rig::answer,
    .end = fifo_rig::end,
    .forget_lock = fifo_rig::forget_lock,
};

#endif

// A simulated printer that keeps its answer back until told: it is silent
// from each take to the next answer. It queues the answer as it parses the
// request, so nothing can arrive later than that.
namespace sim_rig {

const char* const kRequestKey = "PINFO  PQTY";

std::vector<std::string> broken_rules() {
  std::vector<std::string> broken = vesk::sim::violations();
  if (vesk::sim::lock_held()) broken.push_back("the lock is still held");
  return broken;
}

bool make(Peer& peer, const std::string&) {
  peer.printer = vesk::sim::add_printer(4);
  vesk::sim::Printer& p = vesk::sim::printer(peer.printer);
  p.replies[kRequestKey] = vesk::sim::raw(kReply);
  peer.path = p.path;
  peer.seen = vesk::sim::ops().size();
  return true;
}

std::string missing(const std::string& tag) {
  return "\\\\?\\usb#vid_7a31&pid_0003#NOSUCH" + tag;
}

std::string take(Peer& peer, size_t) {
  const std::vector<vesk::sim::Op>& ops = vesk::sim::ops();
  std::string got;
  for (size_t i = peer.seen; i < ops.size(); ++i)
    if (ops[i].kind == vesk::sim::OpKind::Write && ops[i].printer == peer.printer &&
        ops[i].result == kIoDone)
      got += vesk::sim::text(ops[i].bytes);
  peer.seen = ops.size();
  vesk::sim::printer(peer.printer).silent = true;
  return got;
}

void answer(Peer& peer) {
  vesk::sim::printer(peer.printer).silent = false;
}

void end(Peer&) {}

} // namespace sim_rig

const Rig kSimRig = {
    .name = "simulator",
    .table = vesk::sim::table,
    .waits = false,
    .tick_slack_ms = 0,
    .reset = vesk::sim::reset,
    .broken_rules = sim_rig::broken_rules,
    .make = sim_rig::make,
    .missing = sim_rig::missing,
    .take = sim_rig::take,
    .answer = sim_rig::answer,
    .end = sim_rig::end,
    .forget_lock = forget_nothing,
};

std::string rig_name(const testing::TestParamInfo<Rig>& info) {
  return info.param.name;
}

void PrintTo(const Rig& rig, std::ostream* out) {
  *out << rig.name;
}

// --- fixture -----------------------------------------------------------------

class PlatformContract : public testing::TestWithParam<Rig> {
protected:
  void SetUp() override { rig().reset(); }
  void TearDown() override {
    for (Peer& peer : peers_) rig().end(peer);
    std::vector<std::string> broken = rig().broken_rules();
    EXPECT_TRUE(broken.empty()) << broken.front();
    rig().reset();
  }

  const Rig& rig() const { return GetParam(); }
  const vesk::Platform& table() const { return rig().table(); }

  // A new printer at the far end of its own path.
  Peer* printer() {
    peers_.emplace_back();
    Peer& peer = peers_.back();
    bool made = rig().make(peer, "printer" + std::to_string(peers_.size()));
    EXPECT_TRUE(made) << "no printer could be made";
    return made ? &peer : nullptr;
  }

  // Reads until count bytes have come or a read does not succeed.
  std::string collect(vesk::Device* dev, size_t count) {
    std::string got(count, '\0');
    size_t done = 0;
    while (done < count) {
      uint32_t moved = 0;
      int r = table().read_device(dev, got.data() + done, static_cast<uint32_t>(count - done), 2000,
                                  &moved);
      done += moved;
      if (r != kIoDone || moved == 0) break;
    }
    got.resize(done);
    return got;
  }

  Watchdog dog_{60};
  std::deque<Peer> peers_;
};

// The table's lock held for a scope, as the library holds it around every
// exchange with a device.
class Held {
public:
  Held(const Rig& rig, const std::string& what)
      : rig_(rig), name_(lock_name(what)), lock_(rig.table().create_lock(name_.c_str())) {
    EXPECT_NE(lock_, nullptr);
    if (lock_) rig.table().wait_lock(lock_);
  }
  ~Held() {
    if (!lock_) return;
    rig_.table().release_lock(lock_);
    rig_.table().close_lock(lock_);
    rig_.forget_lock(name_);
  }

private:
  const Rig& rig_;
  std::string name_;
  vesk::LockHandle* lock_;
};

// --- devices -----------------------------------------------------------------

TEST_P(PlatformContract, MissingPathsDoNotOpen) {
  std::string missing = rig().missing("gone");
  for (bool overlapped : {true, false}) {
    SCOPED_TRACE(overlapped ? "timed" : "blocking");
    EXPECT_EQ(table().open_device(missing.c_str(), overlapped), nullptr);
    EXPECT_EQ(table().open_device(nullptr, overlapped), nullptr);
  }
}

struct Mode {
  bool overlapped;
  uint32_t timeout_ms;
};

// The pairings the library uses: no limit on a blocking handle, a limit on a
// timed one.
const Mode kModes[] = {{false, 0}, {true, 500}};

TEST_P(PlatformContract, WritesAndReadsMoveTheBytes) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.overlapped ? "timed" : "blocking");
    Peer* peer = printer();
    ASSERT_NE(peer, nullptr);
    Held held(rig(), "io");
    vesk::Device* dev = table().open_device(peer->path.c_str(), m.overlapped);
    ASSERT_NE(dev, nullptr);
    uint32_t moved = 0;
    EXPECT_EQ(table().write_device(dev, kRequest.data(), kRequest.size(), m.timeout_ms, &moved),
              kIoDone);
    EXPECT_EQ(moved, kRequest.size());
    EXPECT_EQ(rig().take(*peer, kRequest.size()), kRequest);

    rig().answer(*peer);
    std::string back(kReply.size(), '\0');
    moved = 0;
    EXPECT_EQ(table().read_device(dev, back.data(), back.size(), m.timeout_ms, &moved), kIoDone);
    EXPECT_EQ(moved, kReply.size());
    EXPECT_EQ(back, kReply);
    table().close_device(dev);
  }
}

TEST_P(PlatformContract, ATimedReadWithNothingToReadTimesOutAndNeverTouchesTheBufferAfter) {
  Peer* peer = printer();
  ASSERT_NE(peer, nullptr);
  Held held(rig(), "io");
  vesk::Device* dev = table().open_device(peer->path.c_str(), true);
  ASSERT_NE(dev, nullptr);
  constexpr uint32_t kLimit = 100;
  constexpr unsigned char kPattern = 0xA5;
  unsigned char buffer[32];
  std::memset(buffer, kPattern, sizeof buffer);
  const std::string untouched(sizeof buffer, static_cast<char>(kPattern));
  auto contents = [&] { return std::string(reinterpret_cast<char*>(buffer), sizeof buffer); };

  auto times_out = [&](const char* what) {
    SCOPED_TRACE(what);
    uint32_t moved = 12345;
    auto start = Clock::now();
    EXPECT_EQ(table().read_device(dev, buffer, kReply.size(), kLimit, &moved), kIoTimedOut);
    long long elapsed = ms_since(start);
    EXPECT_EQ(moved, 0u);
    if (rig().waits) {
      EXPECT_GE(elapsed + rig().tick_slack_ms, kLimit);
    }
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(table().read_device(dev, buffer, kReply.size(), kLimit, nullptr), kIoTimedOut)
        << "without a count pointer";
    EXPECT_EQ(contents(), untouched);
  };
  times_out("nothing asked");
  ASSERT_EQ(table().write_device(dev, kRequest.data(), kRequest.size(), kLimit, nullptr), kIoDone);
  EXPECT_EQ(rig().take(*peer, kRequest.size()), kRequest);
  times_out("asked, no answer yet");

  // An answer that comes late must not land in the abandoned buffer, nor be
  // lost to the reads that were given up.
  rig().answer(*peer);
  if (rig().waits) sleep_for_ms(50);
  EXPECT_EQ(contents(), untouched);
  EXPECT_EQ(collect(dev, kReply.size()), kReply);
  table().close_device(dev);
}

TEST_P(PlatformContract, EmptyTransfersAreDoneAtOnceAndMoveNothing) {
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.overlapped ? "timed" : "blocking");
    Peer* peer = printer();
    ASSERT_NE(peer, nullptr);
    Held held(rig(), "io");
    vesk::Device* dev = table().open_device(peer->path.c_str(), m.overlapped);
    ASSERT_NE(dev, nullptr);
    // A limit far beyond any pause of a loaded machine: an empty transfer
    // that waited for it would be plain.
    const uint32_t limit = m.overlapped ? 4000 : 0;
    uint32_t moved = 99;
    auto start = Clock::now();
    EXPECT_EQ(table().read_device(dev, nullptr, 0, limit, &moved), kIoDone);
    EXPECT_EQ(moved, 0u);
    moved = 99;
    EXPECT_EQ(table().write_device(dev, nullptr, 0, limit, &moved), kIoDone);
    EXPECT_EQ(moved, 0u);
    EXPECT_LT(ms_since(start), 2000);
    EXPECT_EQ(rig().take(*peer, 0), "") << "an empty write reached the printer";

    // With an answer waiting, an empty read takes none of it.
    EXPECT_EQ(table().write_device(dev, kRequest.data(), kRequest.size(), limit, nullptr), kIoDone);
    EXPECT_EQ(rig().take(*peer, kRequest.size()), kRequest);
    rig().answer(*peer);
    char back[32] = {};
    moved = 99;
    EXPECT_EQ(table().read_device(dev, back, 0, limit, &moved), kIoDone);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(table().read_device(dev, back, kReply.size(), limit, nullptr), kIoDone);
    EXPECT_EQ(std::string(back), kReply);
    table().close_device(dev);
  }
}

TEST_P(PlatformContract, EnumerationWalksTheInterfacesPresent) {
  std::vector<std::string> paths;
  auto found = [](void* ctx, const char* path) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(path ? path : "");
  };
  EXPECT_TRUE(table().enumerate_printers(&paths, found));
  for (const std::string& p : paths) EXPECT_FALSE(p.empty());
}

// --- lock, trace, last error, clock, memory ------------------------------------

TEST_P(PlatformContract, EveryHandleOfTheNameNestsItsWaits) {
  std::string name = lock_name("nest");
  vesk::LockHandle* created = table().create_lock(name.c_str());
  vesk::LockHandle* created_again = table().create_lock(name.c_str());
  vesk::LockHandle* opened = table().open_lock(name.c_str());
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created_again, nullptr);
  ASSERT_NE(opened, nullptr);
  for (vesk::LockHandle* h : {created, opened, created_again, created}) table().wait_lock(h);
  for (vesk::LockHandle* h : {opened, created, created_again, created}) table().release_lock(h);
  for (vesk::LockHandle* h : {created, created_again, opened}) table().close_lock(h);
  rig().forget_lock(name);
}

TEST_P(PlatformContract, NoListenerNoTraceChannel) {
  std::string tail = "VeskTest" + pid_tag() + "none";
  std::string probe = "\\\\.\\mailslot\\" + tail, target = "\\\\*\\mailslot\\" + tail;
  EXPECT_EQ(table().open_trace(probe.c_str(), target.c_str()), nullptr);
}

TEST_P(PlatformContract, LastErrorReadsBackWhatWasSet) {
  for (uint32_t code : {87u, 13u, 0u}) {
    table().set_last_error(code);
    EXPECT_EQ(table().get_last_error(), code);
  }
}

TEST_P(PlatformContract, SleepAdvancesTheTickInMilliseconds) {
  uint32_t before = table().tick_ms();
  table().sleep_ms(50);
  uint32_t passed = table().tick_ms() - before;
  EXPECT_GE(passed + rig().tick_slack_ms, 50u);
  EXPECT_LT(passed, 1000u);
}

TEST_P(PlatformContract, BlocksAreZeroFilledAndEmptyOnesExist) {
  struct Case {
    size_t bytes;
    size_t step; // bytes checked: every step-th and the last
  };
  // The largest is a staging buffer.
  const Case cases[] = {{4096, 1}, {58u << 20, 4093}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto* block = static_cast<unsigned char*>(table().alloc_zeroed(c.bytes));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < c.bytes; i += c.step) ASSERT_EQ(block[i], 0) << "byte " << i;
    EXPECT_EQ(block[c.bytes - 1], 0);
    table().free_block(block);
  }
  void* empty = table().alloc_zeroed(0);
  void* other = table().alloc_zeroed(0);
  EXPECT_NE(empty, nullptr);
  EXPECT_NE(empty, other);
  table().free_block(empty);
  table().free_block(other);
  table().free_block(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Tables, PlatformContract, testing::Values(kOsRig, kSimRig), rig_name);

// --- what only the OS tables promise ---------------------------------------------

// Threads, real waits and the OS tables' tolerance of null handles: the
// simulator keeps one last-error value, has no clock of its own and reports
// null handles, limits that do not match the handle and stray releases as
// broken rules.
class OsPlatformContract : public PlatformContract {};

TEST_P(OsPlatformContract, OtherLimitsAndLateAnswersStillMoveTheBytes) {
  struct Case {
    bool overlapped;
    uint32_t timeout_ms;
    int answer_after_ms;
  };
  // A blocking handle ignores the limit; a timed handle given 0 waits
  // without limit.
  const Case cases[] = {
      {false, 500, 0}, {false, 0, 50}, {false, 500, 50},
      {true, 0, 0},    {true, 0, 50},  {true, 500, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "overlapped " << c.overlapped << ", " << c.timeout_ms
                                    << " ms, answer after " << c.answer_after_ms << " ms");
    Peer* peer = printer();
    ASSERT_NE(peer, nullptr);
    vesk::Device* dev = table().open_device(peer->path.c_str(), c.overlapped);
    ASSERT_NE(dev, nullptr);
    uint32_t moved = 0;
    EXPECT_EQ(table().write_device(dev, kRequest.data(), kRequest.size(), c.timeout_ms, &moved),
              kIoDone);
    EXPECT_EQ(moved, kRequest.size());
    EXPECT_EQ(rig().take(*peer, kRequest.size()), kRequest);

    std::thread answering([&] {
      sleep_for_ms(c.answer_after_ms);
      rig().answer(*peer);
    });
    std::string back(kReply.size(), '\0');
    moved = 0;
    EXPECT_EQ(table().read_device(dev, back.data(), back.size(), c.timeout_ms, &moved), kIoDone);
    answering.join();
    EXPECT_EQ(moved, kReply.size());
    EXPECT_EQ(back, kReply);
    table().close_device(dev);
  }
}

TEST_P(OsPlatformContract, NullHandlesAndNamesAreRefusedOrIgnored) {
  char buffer[8] = {};
  uint32_t moved = 99;
  EXPECT_EQ(table().read_device(nullptr, buffer, 3, 20, &moved), kIoFailed);
  EXPECT_EQ(moved, 0u);
  moved = 99;
  EXPECT_EQ(table().write_device(nullptr, buffer, 3, 20, &moved), kIoFailed);
  EXPECT_EQ(moved, 0u);
  table().close_device(nullptr);

  EXPECT_EQ(table().create_lock(nullptr), nullptr);
  EXPECT_EQ(table().open_lock(nullptr), nullptr);
  table().wait_lock(nullptr);
  table().release_lock(nullptr);
  table().close_lock(nullptr);

  EXPECT_EQ(table().open_trace(nullptr, nullptr), nullptr);
  table().write_trace(nullptr, "x", 1);
  table().close_trace(nullptr);
}

// Takes the lock on a thread of its own, through a handle of its own, and
// lets it go at once.
class Waiter {
public:
  Waiter(const vesk::Platform& table, const std::string& name)
      : thread_([this, os = &table, name] {
          vesk::LockHandle* lock = os->open_lock(name.c_str());
          if (!lock) return;
          os->wait_lock(lock);
          acquired_ = true;
          os->release_lock(lock);
          os->close_lock(lock);
        }) {}
  ~Waiter() { thread_.join(); }
  // true when the waiter had the lock within wait_ms.
  bool acquired_within(int wait_ms) {
    auto start = Clock::now();
    while (!acquired_ && ms_since(start) < wait_ms) sleep_for_ms(2);
    return acquired_;
  }

private:
  std::atomic<bool> acquired_{false};
  std::thread thread_;
};

TEST_P(OsPlatformContract, AWaitingThreadGetsTheLockAtTheHoldersLastRelease) {
  std::string name = lock_name("handoff");
  EXPECT_EQ(table().open_lock(name.c_str()), nullptr) << "opened a lock nobody created";
  vesk::LockHandle* created = table().create_lock(name.c_str());
  vesk::LockHandle* created_again = table().create_lock(name.c_str());
  vesk::LockHandle* opened = table().open_lock(name.c_str());
  struct Case {
    const char* what;
    vesk::LockHandle* handle;
  };
  const Case cases[] = {{"created", created}, {"created again", created_again}, {"opened", opened}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.handle, nullptr);
    ASSERT_TRUE(Waiter(table(), name).acquired_within(5000)) << "not free to begin with";
    table().wait_lock(c.handle);
    table().wait_lock(c.handle);
    Waiter waiter(table(), name);
    // A release from a thread that does not hold the lock changes nothing.
    std::thread([&] { table().release_lock(c.handle); }).join();
    EXPECT_FALSE(waiter.acquired_within(100)) << "granted while held";
    table().release_lock(c.handle);
    EXPECT_FALSE(waiter.acquired_within(100)) << "granted at the first of two releases";
    table().release_lock(c.handle);
    EXPECT_TRUE(waiter.acquired_within(5000)) << "not granted at the last release";
  }
  for (const Case& c : cases) table().close_lock(c.handle);
  rig().forget_lock(name);
}

TEST_P(OsPlatformContract, ThreadsExcludeEachOtherAndOwnersRecurse) {
  for (bool shared_handle : {true, false}) {
    SCOPED_TRACE(shared_handle ? "one handle for both threads" : "a handle per thread");
    std::string name = lock_name("threads");
    vesk::LockHandle* first = table().create_lock(name.c_str());
    vesk::LockHandle* second = shared_handle ? first : table().open_lock(name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    constexpr int kRounds = 200;
    int counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    auto work = [&](vesk::LockHandle* lock) {
      for (int i = 0; i < kRounds; ++i) {
        table().wait_lock(lock);
        table().wait_lock(lock);
        // Still held once: the other thread must stay out.
        table().release_lock(lock);
        if (inside.fetch_add(1) != 0) overlapped = true;
        int seen = counter;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        counter = seen + 1;
        inside.fetch_sub(1);
        table().release_lock(lock);
      }
    };
    std::thread a(work, first), b(work, second);
    a.join();
    b.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 2 * kRounds);
    if (!shared_handle) table().close_lock(second);
    table().close_lock(first);
    rig().forget_lock(name);
  }
}

// Between setting and reading, each thread makes no call that could touch
// its own value: the hand-over is by spinning on atomics.
TEST_P(OsPlatformContract, LastErrorBelongsToEachThread) {
  std::atomic<int> step{0};
  // Yielding: under valgrind a thread spinning on its own may keep the
  // other from ever running.
  auto await_step = [&](int n) {
    while (step.load() < n) std::this_thread::yield();
  };
  uint32_t fresh = 1, own = 0;
  std::thread other([&] {
    await_step(1);
    fresh = table().get_last_error();
    table().set_last_error(13);
    step = 2;
    await_step(3);
    own = table().get_last_error();
  });
  table().set_last_error(87);
  step = 1;
  await_step(2);
  uint32_t mine = table().get_last_error();
  step = 3;
  other.join();
  EXPECT_EQ(fresh, 0u);
  EXPECT_EQ(own, 13u);
  EXPECT_EQ(mine, 87u);
}

INSTANTIATE_TEST_SUITE_P(Tables, OsPlatformContract, testing::Values(kOsRig), rig_name);

} // namespace
