// What only the POSIX table does, against the real kernel: FIFOs and files
// stand in for printers, a helper process for the other library users on the
// machine. The rules every table keeps are in platform_contract_test.cpp.
#ifndef _WIN32

#include "platform/platform.h"
#include "platform/posix/lock_files.h"
#include "trace_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Exercises the platform table through os() against the real kernel, in three groups: timed device
// reads and writes on FIFOs and files, the file-backed lock shared between processes, and trace
// messages received on a local datagram socket. The device tests share a fixture that supplies a
// watchdog and a scratch folder, while the lock and trace tests build names from the process id so
// parallel runs stay apart. Lock tests start a helper program for the second process and learn its
// state from its exit code, a shared record file or a pipe. The refusal test also uses the trace
// channel, reading there why a lock file was turned down.
extern char** environ;

namespace {

using vesk::kIoDone;
using vesk::kIoTimedOut;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const vesk::Platform& os() {
  return vesk::os_platform();
}

std::string pid_tag() {
  return std::to_string(getpid());
}

// The steady clock ignores changes to the system time. The cast truncates, so 49.9 ms counts as 49
// and a check for at least 50 means 50 full milliseconds passed.
long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Scratch folder that lives as long as the object; its destructor removes everything the test left
// inside.
class TempDir {
public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "veskstat-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable string.
    // On failure the path stays empty, and the destructor then removes nothing.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// A transfer or lock wait that never ends would hang the suite; end the run
// instead.
struct Watchdog {
  // SIGALRM is left at its default action, which ends the process. A process has only one alarm,
  // so a second Watchdog would replace the first one's deadline, and destroying either cancels it.
  explicit Watchdog(unsigned seconds) { alarm(seconds); }
  ~Watchdog() { alarm(0); }
};

// --- devices -----------------------------------------------------------------

// A FIFO opened read/write by the device is a printer that answers only what
// the test writes into it through a second descriptor.
class PosixDevice : public ::testing::Test {
protected:
  // Uses EXPECT because gtest's ASSERT macros return without a value and so don't compile in a
  // function that returns a string.
  std::string make_fifo(const std::string& name) {
    std::string path = dir_.file(name);
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // The device holds the FIFO open for reading, so this never blocks.
  static int open_writer(const std::string& fifo) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody has it open for reading,
    // so the device must be opened first.
    return open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  }
  static void put(int fd, const std::string& bytes) {
    // A failed ASSERT here leaves only put(), not the test that called it. A short write counts as
    // a failure too.
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Declared before dir_, so it is destroyed after it and the alarm still covers the removal of
  // the folder.
  Watchdog dog_{30};
  TempDir dir_;
};

// Each case queues bytes first and then asks for 8 with a 50 ms limit. With "0000" waiting, the
// read must report a timeout and 4 bytes moved; with "00000012PQTY" it must finish with 8 and
// leave "PQTY" in the FIFO.
TEST_F(PosixDevice, TimedReadCollectsTheCountOrTimesOutAndNeverTouchesTheBufferAfter) {
  struct Case {
    const char* what;
    std::string waiting; // bytes in the FIFO before the read
    int result;
    uint32_t moved;
  };
  const Case cases[] = {
      {"part of the length field", "0000", kIoTimedOut, 4},
      {"the whole length field", "00000012", kIoDone, 8},
      {"more than asked for", "00000012PQTY", kIoDone, 8},
  };
  constexpr uint32_t kCount = 8;
  constexpr unsigned char kPattern = 0xA5;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new FIFO for each case, so bytes left unread by one case cannot feed the next.
    std::string fifo = make_fifo("reply" + std::to_string(index++));
    vesk::Device* dev = os().open_device(fifo.c_str(), true);
    ASSERT_NE(dev, nullptr);
    int writer = open_writer(fifo);
    ASSERT_GE(writer, 0);
    if (!c.waiting.empty()) put(writer, c.waiting);

    unsigned char buffer[16];
    // The buffer is larger than the request and filled with a pattern, so a write past the
    // requested count shows up as well as one past the bytes moved.
    std::memset(buffer, kPattern, sizeof buffer);
    // A value no case expects, so the check on moved fails if the call leaves it unset.
    uint32_t moved = 12345;
    auto start = Clock::now();
    int result = os().read_device(dev, buffer, kCount, 50, &moved);
    long long elapsed = ms_since(start);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(moved, c.moved);
    if (c.result == kIoTimedOut) {
      EXPECT_GE(elapsed, 50);
    }
    EXPECT_LT(elapsed, 2000);
    // The received bytes followed by untouched pattern: for "0000" that is 4 characters and 12
    // pattern bytes, 16 in all.
    std::string expected = c.waiting.substr(0, c.moved);
    expected.append(sizeof buffer - expected.size(), static_cast<char>(kPattern));
    auto contents = [&] { return std::string(reinterpret_cast<char*>(buffer), sizeof buffer); };
    EXPECT_EQ(contents(), expected);

    // A reply that turns up late must not land in the abandoned buffer.
    put(writer, "LATEREPLY");
    // Gives a read still pending in the background time to complete before the buffer is compared
    // again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(contents(), expected);

    close(writer);
    os().close_device(dev);
  }
}

// The second half arrives 30 ms after the first, well inside the 2000 ms limit. A read that
// returned on the first available bytes would report 4 instead of 8.
TEST_F(PosixDevice, TimedReadWaitsForAReplyInPieces) {
  std::string fifo = make_fifo("pieces");
  vesk::Device* dev = os().open_device(fifo.c_str(), true);
  ASSERT_NE(dev, nullptr);
  int writer = open_writer(fifo);
  ASSERT_GE(writer, 0);
  std::thread printer([&] {
    put(writer, "0000");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    put(writer, "0012");
  });
  // One byte more than the read asks for, zeroed, so the result is a terminated string for
  // EXPECT_STREQ.
  char buffer[9] = {};
  uint32_t moved = 0;
  EXPECT_EQ(os().read_device(dev, buffer, 8, 2000, &moved), kIoDone);
  // Joined before the checks; the thread uses the local writer descriptor, which is closed further
  // down.
  printer.join();
  EXPECT_EQ(moved, 8u);
  EXPECT_STREQ(buffer, "00000012");
  close(writer);
  os().close_device(dev);
}

// A regular file of 3 bytes reaches its end before the 8 requested. That counts as done with 3
// moved, and the 500 ms bound shows the call didn't sit out its 1000 ms limit.
TEST_F(PosixDevice, EndOfStreamEndsATimedRead) {
  std::string path = dir_.file("short");
  std::ofstream(path) << "abc";
  vesk::Device* dev = os().open_device(path.c_str(), true);
  ASSERT_NE(dev, nullptr);
  char buffer[8] = {};
  uint32_t moved = 0;
  auto start = Clock::now();
  EXPECT_EQ(os().read_device(dev, buffer, 8, 1000, &moved), kIoDone);
  EXPECT_LT(ms_since(start), 500);
  EXPECT_EQ(moved, 3u);
  EXPECT_STREQ(buffer, "abc");
  os().close_device(dev);
}

// The device itself holds the FIFO's read end, so writes fill the pipe instead of failing for want
// of a reader. Nothing drains it, so the transfer stalls partway and moved must lie strictly
// between 0 and 1048576.
TEST_F(PosixDevice, TimedWriteToAFullDeviceTimesOutAfterMovingWhatFitted) {
  std::string fifo = make_fifo("full");
  vesk::Device* dev = os().open_device(fifo.c_str(), true);
  ASSERT_NE(dev, nullptr);
  std::vector<char> plane(1 << 20, 'Y'); // far more than a pipe holds
  uint32_t moved = 0;
  auto start = Clock::now();
  EXPECT_EQ(os().write_device(dev, plane.data(), plane.size(), 50, &moved), kIoTimedOut);
  EXPECT_GE(ms_since(start), 50);
  EXPECT_GT(moved, 0u);
  EXPECT_LT(moved, plane.size());
  os().close_device(dev);
}

// --- the machine-wide lock ---------------------------------------------------

// A test name, so the tests never touch the lock of a real library user.
std::string lock_name(const std::string& what) {
  // The process id keeps test runs going on at the same time from sharing a lock.
  return "Global\\VESKTEST" + pid_tag() + what;
}
std::string lock_path(const std::string& what) {
  return vesk::lock_file_path(lock_name(what).c_str());
}

// A trace listener on the abstract socket of the tail: a trace channel the
// table opens to it gets the lock code's reports. fd -1: it cannot be had.
struct TraceListener {
  explicit TraceListener(const std::string& tail) : fd(listen_trace(tail)) {}
  ~TraceListener() {
    if (fd >= 0) close(fd);
  }
  // The next message, or "(none)".
  std::string next() const {
    char got[512];
    // MSG_DONTWAIT makes an empty queue an immediate "(none)" rather than a hang. This suffices
    // because a local datagram is already queued at the receiver when the send returns.
    ssize_t n = fd < 0 ? -1 : recv(fd, got, sizeof got, MSG_DONTWAIT);
    return n < 0 ? "(none)" : std::string(got, n);
  }
  int fd;
};

// Runs the helper with its stdout on `out` (or inherited when -1).
pid_t spawn_child(const std::vector<std::string>& args, int out = -1) {
  // The pointers refer to the strings in args, which outlive the spawn call. The list must end in
  // a null pointer, and args[0] is used as the program's path with no PATH search.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on descriptor 1 doesn't inherit close-on-exec, so the helper keeps its stdout
  // while the original pipe descriptors close when it starts.
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Returns -1 if the wait fails or a signal ended the child, so a crashed helper never passes for
// exit code 0.
int exit_status(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both helpers append to one file, each section giving an S line and an E line with the helper's
// tag. Two helpers times 150 rounds times 2 lines makes 600, and an "SL" followed by anything but
// "EL" means the other process got in between.
TEST(PosixLock, TwoProcessesNeverInterleaveTheirCriticalSections) {
  Watchdog dog(60);
  TempDir dir;
  std::string records = dir.file("records");
  std::string name = lock_name("procs");
  const std::string rounds = "150";
  pid_t left = spawn_child({VESK_LOCK_CHILD, "records", name, records, "L", rounds});
  pid_t right = spawn_child({VESK_LOCK_CHILD, "records", name, records, "R", rounds});
  ASSERT_GT(left, 0);
  ASSERT_GT(right, 0);
  EXPECT_EQ(exit_status(left), 0);
  EXPECT_EQ(exit_status(right), 0);
  // Removed only after both helpers have been waited for; unlinking earlier could let one lock the
  // old file and the other a new one.
  unlink(lock_path("procs").c_str());

  std::ifstream in(records);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u * std::stoul(rounds));
  std::map<std::string, unsigned> sections;
  for (size_t i = 0; i + 1 < lines.size(); i += 2) {
    ASSERT_EQ(lines[i][0], 'S') << "line " << i;
    ASSERT_EQ(lines[i + 1], "E" + lines[i].substr(1)) << "line " << i + 1;
    ++sections[lines[i].substr(1)];
  }
  EXPECT_EQ(sections["L"], std::stoul(rounds));
  EXPECT_EQ(sections["R"], std::stoul(rounds));
}

// true when the helper reported on `fd` that it holds the lock within wait_ms.
bool reports_holding(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  char said = 0;
  // False on a timeout, and also when the helper dies without reporting: the closed pipe wakes
  // poll, but read then returns 0. That end of file can only appear once this process has closed
  // its own write end.
  return poll(&p, 1, wait_ms) == 1 && read(fd, &said, 1) == 1 && said == 'H';
}

// The lock passes from this process to another on release, and from a
// holder killed while holding to the next waiter.
TEST(PosixLock, PassesBetweenProcessesAndSurvivesAKilledHolder) {
  Watchdog dog(30);
  std::string name = lock_name("killed");
  vesk::LockHandle* lock = os().create_lock(name.c_str());
  ASSERT_NE(lock, nullptr);
  // Taken before the helper starts, so the helper has to wait and its silence during the first 100
  // ms means something.
  os().wait_lock(lock);
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  pid_t holder = spawn_child({VESK_LOCK_CHILD, "hold", name}, pipe_fds[1]);
  close(pipe_fds[1]);
  ASSERT_GT(holder, 0);
  EXPECT_FALSE(reports_holding(pipe_fds[0], 100)) << "granted while this process held it";
  os().release_lock(lock);
  bool holds = reports_holding(pipe_fds[0], 5000);
  close(pipe_fds[0]);
  // The ASSERT below leaves the test at once, so a helper that never reported is killed first.
  if (!holds) kill(holder, SIGKILL);
  ASSERT_TRUE(holds) << "not granted after release";

  std::atomic<bool> acquired{false};
  std::thread next([&] {
    os().wait_lock(lock);
    acquired = true;
    os().release_lock(lock);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired) << "granted while another process held it";

  kill(holder, SIGKILL);
  // Reaping the helper confirms it is gone, and with it the descriptors it held, before the time
  // allowed for the grant starts.
  waitpid(holder, nullptr, 0);
  auto start = Clock::now();
  while (!acquired && ms_since(start) < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(acquired) << "abandoned lock not granted";
  // If the lock is never granted this join blocks, and the watchdog's alarm then ends the run.
  next.join();
  os().close_lock(lock);
  unlink(lock_path("killed").c_str());
}

// What the caller itself could plant; other users' plants and the lock's
// folders are in lock_planting.sh.
TEST(PosixLock, PlantedFilesAreRefusedWithAReasonAndNeverFollowed) {
  TempDir dir;
  std::string target = dir.file("victim");
  std::string tail = "VeskTest" + pid_tag() + "plant";
  TraceListener listener(tail);
  ASSERT_GE(listener.fd, 0);
  std::string trace_name = "\\\\*\\mailslot\\" + tail;
  vesk::TraceHandle* trace = os().open_trace(trace_name.c_str(), trace_name.c_str());
  ASSERT_NE(trace, nullptr);
  using Plant = int (*)(const std::string& path, const std::string& target);
  struct Case {
    const char* what;
    bool victim_exists;
    Plant plant;
    const char* why; // the report's end
  };
  const Plant link_to = [](const std::string& p, const std::string& t) {
    return symlink(t.c_str(), p.c_str());
  };
  const Case cases[] = {
      {"link to a missing file", false, link_to, "is a symbolic link; refusing it"},
      {"link to an existing file", true, link_to, "is a symbolic link; refusing it"},
      {"hard link", false, // to a file beside it: a link cannot leave the file system
       [](const std::string& p, const std::string&) {
         // Linking to a file of its own gives the planted path a link count of two, which is what
         // the refusal is about.
         std::ofstream(p + "-other") << "precious";
         return link((p + "-other").c_str(), p.c_str());
       },
       "has other names (hard links); refusing it"},
      {"FIFO", false,
       [](const std::string& p, const std::string&) { return mkfifo(p.c_str(), 0666); },
       "is not a regular file; refusing it"},
      {"directory", false,
       [](const std::string& p, const std::string&) { return mkdir(p.c_str(), 0777); },
       "is not a regular file; refusing it"},
      {"file every user may write", false,
       [](const std::string& p, const std::string&) {
         int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         // The umask trims the mode given to open, so fchmod sets 0666 exactly.
         int made = fd >= 0 ? fchmod(fd, 0666) : -1;
         if (fd >= 0) close(fd);
         return made;
       },
       "is writable by every user; refusing it"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string what = "planted" + std::to_string(index++);
    std::string path = lock_path(what);
    ASSERT_FALSE(path.empty());
    std::string name = lock_name(what);
    if (c.victim_exists) {
      std::ofstream(target) << "precious";
      // Sets the mode explicitly so the later comparison with 0600 doesn't depend on the umask.
      chmod(target.c_str(), 0600);
    }
    ASSERT_EQ(c.plant(path, target), 0);
    EXPECT_EQ(os().create_lock(name.c_str()), nullptr);
    EXPECT_EQ(os().open_lock(name.c_str()), nullptr);
    for (const char* call : {"create", "open"})
      EXPECT_EQ(listener.next(), "veskstat: lock file " + path + " " + c.why) << call;

    struct stat st {};
    if (c.victim_exists) {
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      std::stringstream contents;
      contents << std::ifstream(target).rdbuf();
      EXPECT_EQ(contents.str(), "precious");
    } else {
      // Creating a file through a dangling link would bring the target into being, so its absence
      // shows the link was not followed.
      EXPECT_NE(lstat(target.c_str(), &st), 0) << "the link was followed";
    }
    std::error_code ignored;
    // Removes a link itself rather than its target, and an empty directory as well, so one call
    // clears any of the plants.
    fs::remove(path, ignored);
    fs::remove(path + "-other", ignored);
    fs::remove(target, ignored);
  }
  os().close_trace(trace);
  // A closed trace channel gets nothing more.
  std::string what = "planted-late";
  // The refusal must still happen without a trace channel. "(none)" also shows that the cases
  // above left no extra reports queued.
  ASSERT_EQ(symlink(target.c_str(), lock_path(what).c_str()), 0);
  EXPECT_EQ(os().create_lock(lock_name(what).c_str()), nullptr);
  EXPECT_EQ(listener.next(), "(none)");
  unlink(lock_path(what).c_str());
}

TEST(PosixLock, CreatedFileIsOpenToEveryUserAndOpenNeverCreates) {
  std::string name = lock_name("mode");
  std::string path = lock_path("mode");
  EXPECT_EQ(os().open_lock(name.c_str()), nullptr);
  struct stat st {};
  EXPECT_NE(lstat(path.c_str(), &st), 0);

  // A mask of 077 would cut a requested 0644 down to 0600, so the check below passes only if the
  // mode is set regardless of the mask. The mask belongs to the whole process and is restored
  // before any ASSERT can leave the test.
  mode_t old_mask = umask(077);
  vesk::LockHandle* lock = os().create_lock(name.c_str());
  umask(old_mask);
  ASSERT_NE(lock, nullptr);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  vesk::LockHandle* again = os().open_lock(name.c_str());
  EXPECT_NE(again, nullptr);
  if (again) os().close_lock(again);
  os().close_lock(lock);
  unlink(path.c_str());
}

// Without the package's folder the lock files are the caller's own: in the
// runtime folder the environment names, when that is the caller's alone,
// else in /tmp under the user's id.
TEST(PosixLock, OwnFolderIsTheRuntimeFolderOnlyWhenThatIsPrivate) {
  struct stat st {};
  if (lstat("/run/veskstat", &st) == 0) GTEST_SKIP() << "the package's lock folder is in use here";
  TempDir dir;
  std::string runtime = dir.file("runtime"), shared = dir.file("shared"), link = dir.file("link");
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // A separate chmod because the umask could have removed the group and other bits from mkdir's
  // mode.
  ASSERT_EQ(chmod(shared.c_str(), 0755), 0);
  ASSERT_EQ(symlink(runtime.c_str(), link.c_str()), 0);
  const std::string tmp = "/tmp/veskstat-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    std::optional<std::string> value; // none: unset
    std::string folder;
  };
  const Case cases[] = {
      {"unset", std::nullopt, tmp},
      {"private", runtime, runtime + "/veskstat"},
      {"private, with a trailing slash", runtime + "/", runtime + "/veskstat"},
      {"relative", "runtime", tmp},
      {"others may enter it", shared, tmp},
      {"a link", link, tmp},
      {"missing", "/nonexistent/veskstat-test", tmp},
      {"too long", "/" + std::string(600, 'a'), tmp},
  };
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the pointer from getenv may no longer be valid after setenv or unsetenv.
  std::string kept = saved ? saved : "";
  std::string name = lock_name("place");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.value)
      setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    // The file name keeps the part after "Global\" and gains ".lock"; only the folder varies with
    // the environment.
    EXPECT_EQ(vesk::lock_file_path(name.c_str()),
              c.folder + "/VESKTEST" + pid_tag() + "place.lock");
    // lstat doesn't follow links, so the folder must be a real directory, already present once the
    // path has been returned, and closed to group and others.
    ASSERT_EQ(lstat(c.folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  if (saved)
    setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

// --- the trace channel -------------------------------------------------------

TEST(PosixTrace, ListenerGetsEachMessageAsOneDatagram) {
  std::string tail = "VeskTest" + pid_tag();
  int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Linux's abstract namespace is marked by a leading zero byte, which the zeroed structure
  // already supplies, so the name starts at index 1.
  std::memcpy(addr.sun_path + 1, tail.data(), tail.size());
  // Every byte within the length is part of an abstract name, so it must stop right after the
  // tail; counting the rest of sun_path would bind a different name.
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + tail.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), length), 0);

  std::string probe = "\\\\.\\mailslot\\" + tail, target = "\\\\*\\mailslot\\" + tail;
  vesk::TraceHandle* trace = os().open_trace(probe.c_str(), target.c_str());
  ASSERT_NE(trace, nullptr);
  const std::string first = "GetPQTY";
  // The explicit 20 keeps the embedded zero byte and the "x" after it, which a plain C string
  // would drop.
  const std::string second("READ (000008byte) \0x", 20);
  os().write_trace(trace, first.data(), first.size());
  // The buffer runs on past the given size, so the message must end by its length, neither at the
  // zero byte nor at the end of the data.
  os().write_trace(trace, (second + "not sent").data(), second.size());
  os().close_trace(trace);

  for (const std::string& expected : {first, second}) {
    char got[256];
    // Datagrams already queued survive the closing of the sender, so they can be read after
    // close_trace without waiting.
    ssize_t n = recv(listener, got, sizeof got, MSG_DONTWAIT);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(got, n), expected);
  }
  char extra;
  EXPECT_LT(recv(listener, &extra, 1, MSG_DONTWAIT), 0) << "more than two datagrams";
  close(listener);
}

} // namespace

#endif // _WIN32
