// What only the Win32 table does, against the real system (Wine here): named
// pipes stand in for printers, a helper process for the other library users
// on the machine. The rules every table keeps are in
// platform_contract_test.cpp.
#ifdef _WIN32

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using vesk::kIoDone;
using vesk::kIoFailed;
using vesk::kIoTimedOut;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const vesk::Platform& os() {
  return vesk::os_platform();
}

std::string pid_tag() {
  return std::to_string(GetCurrentProcessId());
}

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void sleep_for_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The table measures limits with the system tick, which may run up to a
// tick (about 16 ms) behind this clock.
constexpr long long kTickSlack = 20;

// Helper processes still running; the watchdog ends them with the run.
std::mutex children_guard;
std::vector<HANDLE> live_children;

// A transfer or lock wait that never ends would hang the suite; end the run
// instead, and the helpers with it.
class Watchdog {
public:
  explicit Watchdog(unsigned seconds) : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, seconds] {
      if (WaitForSingleObject(done_, seconds * 1000) != WAIT_TIMEOUT) return;
      std::fputs("watchdog: the test hung; ending the run\n", stderr);
      std::fflush(stderr);
      {
        std::lock_guard<std::mutex> hold(children_guard);
        for (HANDLE child : live_children) TerminateProcess(child, 9);
      }
      TerminateProcess(GetCurrentProcess(), 3);
    });
  }
  ~Watchdog() {
    SetEvent(done_);
    thread_.join();
    CloseHandle(done_);
  }

private:
  HANDLE done_;
  std::thread thread_;
};

// --- devices -----------------------------------------------------------------

// A pipe server is a printer that answers only what the test writes into it;
// the device under test is its client.
class WinDevice : public ::testing::Test {
protected:
  void TearDown() override { reset(); }

  // Closes the device and ends the printer.
  void reset() {
    if (dev_) os().close_device(dev_);
    dev_ = nullptr;
    close_server();
  }

  // Starts the printer and opens the device on it.
  void open(const std::string& what, bool overlapped, DWORD buffer = 65536) {
    std::string path = "\\\\.\\pipe\\vesktest" + pid_tag() + what;
    server_ = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, buffer, buffer,
                               0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
    dev_ = os().open_device(path.c_str(), overlapped);
    ASSERT_NE(dev_, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL connected = ConnectNamedPipe(server_, &ov) || GetLastError() == ERROR_PIPE_CONNECTED;
    CloseHandle(ov.hEvent);
    ASSERT_TRUE(connected);
  }

  void close_server() {
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
  }

  // One transfer at the printer's end; false when it fails or takes over 5 s.
  bool server_io(bool is_read, void* data, DWORD count, DWORD* n) {
    *n = 0;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = is_read ? ReadFile(server_, data, count, nullptr, &ov)
                      : WriteFile(server_, data, count, nullptr, &ov);
    if (ok || GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(ov.hEvent, 5000) != WAIT_OBJECT_0) CancelIoEx(server_, &ov);
      ok = GetOverlappedResult(server_, &ov, n, TRUE);
    }
    CloseHandle(ov.hEvent);
    return ok;
  }

  void put(const std::string& bytes) {
    DWORD n = 0;
    for (size_t done = 0; done < bytes.size(); done += n) {
      std::string rest = bytes.substr(done);
      ASSERT_TRUE(server_io(false, rest.data(), static_cast<DWORD>(rest.size()), &n));
    }
  }

  // What the printer received, up to count bytes.
  std::string get(size_t count) {
    std::string got(count, '\0');
    DWORD n = 0;
    size_t done = 0;
    for (; done < count; done += n)
      if (!server_io(true, got.data() + done, static_cast<DWORD>(count - done), &n) || n == 0)
        break;
    got.resize(done);
    return got;
  }

  // Bytes waiting for the printer.
  DWORD waiting_at_server() {
    DWORD avail = 0;
    return PeekNamedPipe(server_, nullptr, 0, nullptr, &avail, nullptr) ? avail : 0;
  }

  // Reads until count bytes have come (a read returns what one completion
  // delivered) or a read does not succeed.
  std::string collect(size_t count) {
    std::string got(count, '\0');
    size_t done = 0;
    while (done < count) {
      uint32_t moved = 0;
      int r = os().read_device(dev_, got.data() + done, static_cast<uint32_t>(count - done), 2000,
                               &moved);
      done += moved;
      if (r != kIoDone || moved == 0) break;
    }
    got.resize(done);
    return got;
  }

  Watchdog dog_{60};
  HANDLE server_ = INVALID_HANDLE_VALUE;
  vesk::Device* dev_ = nullptr;
};

TEST_F(WinDevice, ATimedReadEndsWithOneCompletionAndLeavesTheRest) {
  struct Case {
    const char* what;
    std::string waiting; // bytes from the printer before the read
    int result;
    uint32_t moved;
  };
  // A read ends with what one completion delivers, unlike the POSIX table,
  // which collects the count.
  const Case cases[] = {
      {"part of the length field", "0000", kIoDone, 4},
      {"more than asked for", "00000012PQTY", kIoDone, 8},
  };
  constexpr uint32_t kCount = 8;
  constexpr uint32_t kLimit = 100;
  constexpr unsigned char kPattern = 0xA5;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open("reply" + std::to_string(index++), true));
    if (!c.waiting.empty()) put(c.waiting);
    sleep_for_ms(10);

    unsigned char buffer[16];
    std::memset(buffer, kPattern, sizeof buffer);
    uint32_t moved = 12345;
    auto start = Clock::now();
    int result = os().read_device(dev_, buffer, kCount, kLimit, &moved);
    long long elapsed = ms_since(start);

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(moved, c.moved);
    EXPECT_LT(elapsed, 2000);
    std::string expected = c.waiting.substr(0, c.moved);
    expected.append(sizeof buffer - expected.size(), static_cast<char>(kPattern));
    auto contents = [&] { return std::string(reinterpret_cast<char*>(buffer), sizeof buffer); };
    EXPECT_EQ(contents(), expected);

    // A reply that turns up late must not land in the abandoned buffer, and
    // must not be lost to a read that was given up either.
    put("LATEREPLY");
    sleep_for_ms(50);
    EXPECT_EQ(contents(), expected);
    std::string rest = c.waiting.substr(c.moved) + "LATEREPLY";
    EXPECT_EQ(collect(rest.size()), rest);
    reset();
  }
}

TEST_F(WinDevice, TimedWriteToAFullPrinterTimesOut) {
  ASSERT_NO_FATAL_FAILURE(open("full", true, 4096));
  std::vector<char> plane(4 << 20, 'Y'); // far more than the pipe holds
  uint32_t moved = 0;
  constexpr uint32_t kLimit = 100;
  auto start = Clock::now();
  EXPECT_EQ(os().write_device(dev_, plane.data(), plane.size(), kLimit, &moved), kIoTimedOut);
  long long elapsed = ms_since(start);
  EXPECT_GE(elapsed + kTickSlack, kLimit);
  EXPECT_LT(elapsed, 2000);
  EXPECT_LT(moved, plane.size());
  // The given-up write is gone: the printer gets what it reported moving
  // and nothing more, and then what follows.
  std::string moved_part = get(waiting_at_server());
  EXPECT_EQ(moved_part.size(), moved);
  EXPECT_EQ(moved_part.find_first_not_of('Y'), std::string::npos);
  EXPECT_EQ(os().write_device(dev_, "PING", 4, 1000, nullptr), kIoDone);
  EXPECT_EQ(get(4), "PING");
}

TEST_F(WinDevice, AVanishedPrinterFailsTransfers) {
  struct Case {
    const char* what;
    bool is_read;
    bool overlapped;
    uint32_t timeout_ms;
    int close_after_ms; // -1: before the transfer starts
  };
  const Case cases[] = {
      {"timed write, gone before", false, true, 500, -1},
      {"timed read, gone before", true, true, 500, -1},
      {"blocking write, gone before", false, false, 0, -1},
      {"blocking read, gone before", true, false, 0, -1},
      {"timed read, gone while waiting", true, true, 5000, 50},
      {"unlimited read on a timed device, gone while waiting", true, true, 0, 50},
      {"blocking read, gone while waiting", true, false, 0, 50},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open("gone" + std::to_string(index++), c.overlapped));
    if (c.close_after_ms < 0) close_server();
    std::thread closer([&] {
      if (c.close_after_ms < 0) return;
      sleep_for_ms(c.close_after_ms);
      close_server();
    });
    char buffer[8] = {};
    uint32_t moved = 99;
    auto start = Clock::now();
    int result = c.is_read ? os().read_device(dev_, buffer, sizeof buffer, c.timeout_ms, &moved)
                           : os().write_device(dev_, "PING", 4, c.timeout_ms, &moved);
    long long elapsed = ms_since(start);
    closer.join();
    EXPECT_EQ(result, kIoFailed);
    EXPECT_EQ(moved, 0u);
    EXPECT_LT(elapsed, 2000);
    reset();
  }
}

// Every process that names the transfer event shares it; whatever another
// does with it must neither end a transfer early nor keep it waiting.
TEST_F(WinDevice, AnotherHolderOfTheEventNameNeitherEndsNorStallsATransfer) {
  enum class Holder { kSignaller, kThief, kOtherKind };
  struct Case {
    const char* what;
    Holder holder;
    bool reply; // the printer answers after 50 ms
  };
  const Case cases[] = {
      {"signalled by another, silent printer", Holder::kSignaller, false},
      {"signalled by another, printer answers", Holder::kSignaller, true},
      {"signals taken by another, printer answers", Holder::kThief, true},
      {"signals taken by another, silent printer", Holder::kThief, false},
      {"name held by a mutex", Holder::kOtherKind, true},
  };
  const std::string reply = "00000012";
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(open("olp" + std::to_string(index++), true));
    HANDLE name = c.holder == Holder::kOtherKind ? CreateMutexA(nullptr, FALSE, "olp")
                                                 : CreateEventA(nullptr, FALSE, FALSE, "olp");
    ASSERT_NE(name, nullptr) << "another test process holds the name as another kind";
    std::atomic<bool> stop{false};
    std::thread holder([&] {
      while (!stop) {
        if (c.holder == Holder::kSignaller) {
          SetEvent(name);
          sleep_for_ms(2);
        } else if (c.holder == Holder::kThief) {
          WaitForSingleObject(name, 1);
        } else {
          return;
        }
      }
    });
    std::thread printer([&] {
      if (!c.reply) return;
      sleep_for_ms(50);
      put(reply);
    });

    const uint32_t limit = c.reply ? 3000 : 300;
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t moved = 99;
    auto start = Clock::now();
    int result = os().read_device(dev_, buffer, sizeof buffer, limit, &moved);
    long long elapsed = ms_since(start);
    printer.join();
    stop = true;
    holder.join();
    CloseHandle(name);

    std::string got(buffer, sizeof buffer);
    if (c.reply) {
      EXPECT_EQ(result, kIoDone);
      EXPECT_EQ(moved, reply.size());
      EXPECT_EQ(got, reply);
      EXPECT_LT(elapsed, 1000) << "the completion was missed";
    } else {
      EXPECT_EQ(result, kIoTimedOut);
      EXPECT_EQ(moved, 0u);
      EXPECT_EQ(got, std::string(sizeof buffer, '#'));
      EXPECT_GE(elapsed + kTickSlack, limit);
    }
    reset();
  }
}

// --- the machine-wide lock ---------------------------------------------------

// A test name, so the tests never touch the lock of a real library user.
std::string lock_name(const std::string& what) {
  return "Global\\VESKTEST" + pid_tag() + what;
}

// Paths CMake hands over for Wine are POSIX paths; Wine sees / as Z:.
std::string windows_path(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  return path;
}

// A helper process, ended if still running when the test lets it go.
class Child {
public:
  // stdout on `out` (inherited) when given.
  explicit Child(const std::vector<std::string>& args, HANDLE out = nullptr) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "\"" : " \"") + a + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (out) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = out;
      si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    std::lock_guard<std::mutex> hold(children_guard);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, out != nullptr, 0, nullptr, nullptr,
                        &si, &pi))
      return;
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    live_children.push_back(process_);
  }
  ~Child() {
    if (!process_) return;
    kill();
    std::lock_guard<std::mutex> hold(children_guard);
    std::erase(live_children, process_);
    CloseHandle(process_);
  }
  bool started() const { return process_ != nullptr; }
  // Its exit code, or -1 when still running after wait_ms.
  int exit_code(DWORD wait_ms) {
    DWORD code = 0;
    if (WaitForSingleObject(process_, wait_ms) != WAIT_OBJECT_0) return -1;
    return GetExitCodeProcess(process_, &code) ? static_cast<int>(code) : -1;
  }
  void kill() {
    TerminateProcess(process_, 9);
    WaitForSingleObject(process_, 5000);
  }

private:
  HANDLE process_ = nullptr;
};

std::string lock_child() {
  return windows_path(VESK_LOCK_CHILD);
}

TEST(WinLock, DescriptorLetsEveryoneWaitAndReleaseAndNothingElse) {
  std::string name = lock_name("descriptor");
  vesk::LockHandle* lock = os().create_lock(name.c_str());
  ASSERT_NE(lock, nullptr);
  // The creator owns the mutex and so may always read its descriptor.
  HANDLE raw = OpenMutexA(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(raw, nullptr) << "error " << GetLastError();
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = GetSecurityInfo(raw, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                 &dacl, nullptr, &descriptor);
  CloseHandle(raw);
  os().close_lock(lock);
  if (status == ERROR_CALL_NOT_IMPLEMENTED || status == ERROR_NOT_SUPPORTED)
    GTEST_SKIP() << "this system cannot report an object's access list (error " << status << ")";
  ASSERT_EQ(status, static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "no access list: every right is open to everyone";

  PSID world = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidA("S-1-1-0", &world));
  EXPECT_EQ(dacl->AceCount, 1);
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &entry));
    auto* header = static_cast<ACE_HEADER*>(entry);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), world)) << "entry " << i;
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(SYNCHRONIZE | MUTEX_MODIFY_STATE)) << "entry " << i;
  }
  LocalFree(world);
  LocalFree(descriptor);
}

TEST(WinLock, TwoProcessesNeverInterleaveTheirCriticalSections) {
  Watchdog dog(120);
  fs::path dir = fs::temp_directory_path() / ("veskstat-test-" + pid_tag());
  fs::create_directories(dir);
  std::string records = (dir / "records").string();
  std::string name = lock_name("procs");
  const std::string rounds = "100";
  {
    Child left({lock_child(), "records", name, records, "L", rounds});
    Child right({lock_child(), "records", name, records, "R", rounds});
    ASSERT_TRUE(left.started());
    ASSERT_TRUE(right.started());
    EXPECT_EQ(left.exit_code(90000), 0);
    EXPECT_EQ(right.exit_code(90000), 0);
  }
  std::ifstream in(records);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back(); // the helper writes text
    lines.push_back(line);
  }
  in.close();
  std::error_code ignored;
  fs::remove_all(dir, ignored);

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

// true when the helper reported on `pipe` that it holds the lock within
// wait_ms.
bool reports_holding(HANDLE pipe, int wait_ms) {
  auto start = Clock::now();
  for (;;) {
    DWORD avail = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr)) return false;
    if (avail > 0) break;
    if (ms_since(start) >= wait_ms) return false;
    sleep_for_ms(5);
  }
  char said = 0;
  DWORD n = 0;
  return ReadFile(pipe, &said, 1, &n, nullptr) && n == 1 && said == 'H';
}

// The lock passes from this process to another on release, and from a
// holder killed while holding to the next waiter.
TEST(WinLock, PassesBetweenProcessesAndSurvivesAKilledHolder) {
  Watchdog dog(60);
  std::string name = lock_name("killed");
  vesk::LockHandle* lock = os().create_lock(name.c_str());
  ASSERT_NE(lock, nullptr);
  os().wait_lock(lock);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE from_child = nullptr, to_test = nullptr;
  ASSERT_TRUE(CreatePipe(&from_child, &to_test, &inherit, 0));
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  Child holder({lock_child(), "hold", name}, to_test);
  CloseHandle(to_test);
  ASSERT_TRUE(holder.started());
  EXPECT_FALSE(reports_holding(from_child, 300)) << "granted while this process held it";
  os().release_lock(lock);
  bool holds = reports_holding(from_child, 10000);
  CloseHandle(from_child);
  ASSERT_TRUE(holds) << "not granted after release";

  std::atomic<bool> acquired{false};
  std::thread next([&] {
    os().wait_lock(lock);
    acquired = true;
    os().release_lock(lock);
  });
  sleep_for_ms(200);
  EXPECT_FALSE(acquired) << "granted while another process held it";

  holder.kill();
  auto start = Clock::now();
  while (!acquired && ms_since(start) < 5000) sleep_for_ms(5);
  EXPECT_TRUE(acquired) << "abandoned lock not granted";
  next.join();
  os().close_lock(lock);
}

// --- the trace channel -------------------------------------------------------

// Tracing goes on only when the probe name opens, and then writes to the
// write name. The listener's mailslot is local: Wine cannot open the domain
// form of the name, so the real write name is not tried here.
TEST(WinTrace, ProbeDecidesAndEachWriteArrivesAsOneMessage) {
  std::string slot = "\\\\.\\mailslot\\VeskTest" + pid_tag();
  std::string missing = slot + "none";
  HANDLE listener = CreateMailslotA(slot.c_str(), 0, 0, nullptr);
  ASSERT_NE(listener, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    const std::string& probe;
    const std::string& write;
    bool opens;
  };
  const Case cases[] = {
      {"listener, write name elsewhere", slot, missing, false},
      {"write name alone", missing, slot, false},
      {"listener", slot, slot, true},
  };
  const std::string first = "GetPQTY";
  const std::string second("READ (000008byte) \0x", 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vesk::TraceHandle* trace = os().open_trace(c.probe.c_str(), c.write.c_str());
    EXPECT_EQ(trace != nullptr, c.opens);
    if (!trace) continue;
    os().write_trace(trace, first.data(), first.size());
    os().write_trace(trace, (second + "not sent").data(), second.size());
    os().close_trace(trace);
    for (const std::string& expected : {first, second}) {
      char got[256];
      DWORD n = 0;
      ASSERT_TRUE(ReadFile(listener, got, sizeof got, &n, nullptr));
      EXPECT_EQ(std::string(got, n), expected);
    }
  }
  DWORD next = 0, count = 0;
  ASSERT_TRUE(GetMailslotInfo(listener, nullptr, &next, &count, nullptr));
  EXPECT_EQ(count, 0u) << "more than two messages";
  CloseHandle(listener);

  EXPECT_EQ(os().open_trace(slot.c_str(), slot.c_str()), nullptr) << "listener gone";
}

} // namespace

#endif // _WIN32
