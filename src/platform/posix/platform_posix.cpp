// The POSIX (Linux) table: devices are file descriptors (the printers' are
// the usblp character devices, see usb_printers.h), the machine-wide lock is
// a lock file (see lock_files.h), the trace channel is an abstract-namespace
// datagram socket.
#include "platform/platform.h"
#include "platform/posix/lock_files.h"
#include "platform/posix/usb_printers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesk {

struct Device {
  int fd;
  bool timed; // opened non-blocking: time limits apply
  bool usb;   // a printer interface's character device, not a file
};

namespace {

// One per lock file path in this process. Every handle of the path shares it,
// because flock cannot tell apart the threads of one open file description:
// the in-process owner and depth give the thread exclusion and recursion of
// a platform mutex, and the kernel lock is taken only on the 0 -> 1 step.
struct LockFile {
  std::string path;
  int fd = -1;
  int handles = 0;
  std::mutex guard;
  std::condition_variable freed;
  std::thread::id owner;
  unsigned depth = 0;
  LockFile* next = nullptr;
};

// Never destroyed: a library unload may run during static destruction.
std::mutex registry_guard;
LockFile* registry = nullptr;

} // namespace

struct LockHandle {
  LockFile* file;
};

struct TraceHandle {
  int fd;
};

namespace {

thread_local uint32_t last_error = 0;

uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Milliseconds left before the deadline, rounded up so that poll never
// returns early with time still left; -1 when it has passed.
int remaining_ms(uint64_t deadline_ns) {
  uint64_t now = monotonic_ns();
  if (now >= deadline_ns) return -1;
  uint64_t ms = (deadline_ns - now + 999999u) / 1000000u;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// Waits for the fd to become ready; 1 ready, 0 time limit ran out, -1 failed.
// A negative wait_ms waits without limit.
int wait_ready(int fd, short events, int wait_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = poll(&p, 1, wait_ms);
    if (n > 0) return (p.revents & POLLNVAL) ? -1 : 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
    // An interrupted wait with a limit goes back to the caller, which
    // retries the transfer and recomputes the remaining time.
    if (wait_ms >= 0) return 1;
  }
}

// Waits until the device can move bytes again: without limit for a plain
// transfer, up to the deadline for a timed one.
int await_device(const Device* dev, short events, bool timed, uint64_t deadline_ns) {
  if (!timed) return wait_ready(dev->fd, events, -1);
  int wait = remaining_ms(deadline_ns);
  return wait < 0 ? 0 : wait_ready(dev->fd, events, wait);
}

bool would_block(int err) {
  return err == EAGAIN || err == EWOULDBLOCK;
}

// The printer behind a USB device went away: usblp then fails transfers
// with ENODEV and polls as hung up; a device that hangs up without an error
// code (a terminal does) is gone as well.
bool unplugged(const Device* dev, int err) {
  if (!dev->usb) return false;
  if (err == ENODEV) return true;
  pollfd p{dev->fd, 0, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// What a transfer that lost its printer gives: the time-out a Windows
// transfer would run into (the port is then lost), or on a handle that
// cannot time out a failure.
int unplugged_result(bool timed) {
  return timed ? kIoTimedOut : kIoFailed;
}

// usblp takes a non-blocking write before the printer has taken it, and a
// close cancels whatever it still holds: a timed write is done only once
// the driver is ready for more (its last block delivered).
int drain(const Device* dev, bool timed, uint64_t deadline_ns) {
  for (;;) {
    pollfd p{dev->fd, POLLOUT, 0};
    int n = poll(&p, 1, timed ? std::max(remaining_ms(deadline_ns), 0) : -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kIoFailed;
    if (n == 0) return kIoTimedOut;
    if (p.revents & POLLHUP) return unplugged_result(timed);
    if (p.revents & (POLLERR | POLLNVAL)) return kIoFailed;
    return kIoDone;
  }
}

bool enumerate_printers(void* ctx, void (*found)(void*, const char*)) {
  return usb_enumerate(ctx, found);
}

// An interface path is looked up again among the printers present; any
// other path is opened as it stands (FIFOs and files in the tests), as
// Windows opens whatever the path names.
Device* open_device(const char* path, bool overlapped) {
  if (!path) return nullptr;
  int flags = O_RDWR | O_NOCTTY | O_CLOEXEC | (overlapped ? O_NONBLOCK : 0);
  bool usb = usb_is_interface_path(path);
  int fd = usb ? usb_open(path, flags) : open(path, flags);
  if (fd < 0) return nullptr;
  Device* dev = new (std::nothrow) Device{fd, overlapped, usb};
  if (!dev) close(fd);
  return dev;
}

// Transfers are synchronous: when a time limit runs out no read is in flight,
// so nothing writes into the caller's buffer after kIoTimedOut returns.
int write_device(Device* dev, const void* data, uint32_t count, uint32_t timeout_ms,
                 uint32_t* moved) {
  if (moved) *moved = 0;
  if (!dev) return kIoFailed;
  uint32_t done = 0;
  int result = kIoDone;
  // A blocking device cannot be timed, as a non-overlapped handle cannot.
  bool timed = dev->timed && timeout_ms != 0;
  uint64_t deadline = timed ? monotonic_ns() + uint64_t{timeout_ms} * 1000000u : 0;
  const char* bytes = static_cast<const char*>(data);
  while (done < count) {
    ssize_t n = write(dev->fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || !would_block(errno)) {
      result = unplugged(dev, n == 0 ? 0 : errno) ? unplugged_result(timed) : kIoFailed;
      break;
    }
    int ready = await_device(dev, POLLOUT, timed, deadline);
    if (ready <= 0) {
      result = ready == 0 ? kIoTimedOut : kIoFailed;
      break;
    }
  }
  if (result == kIoDone && dev->usb && dev->timed && count > 0)
    result = drain(dev, timed, deadline);
  if (moved) *moved = done;
  return result;
}

// Replies come as an exact length field and then an exact payload, possibly
// in several pieces, so a timed read collects count bytes (or up to the end
// of the stream). A plain blocking read is one read call, as the platform's
// own blocking read is.
int read_device(Device* dev, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved) {
  if (moved) *moved = 0;
  if (!dev) return kIoFailed;
  uint32_t done = 0;
  int result = kIoDone;
  bool timed = dev->timed && timeout_ms != 0;
  uint64_t deadline = timed ? monotonic_ns() + uint64_t{timeout_ms} * 1000000u : 0;
  char* bytes = static_cast<char*>(data);
  while (done < count) {
    ssize_t n = read(dev->fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<uint32_t>(n);
      if (!timed) break;
      continue;
    }
    if (n == 0) { // end of stream, or the printer hung up
      if (unplugged(dev, 0)) result = unplugged_result(timed);
      break;
    }
    if (errno == EINTR) continue;
    if (!would_block(errno)) {
      result = unplugged(dev, errno) ? unplugged_result(timed) : kIoFailed;
      break;
    }
    int ready = await_device(dev, POLLIN, timed, deadline);
    if (ready <= 0) {
      result = ready == 0 ? kIoTimedOut : kIoFailed;
      break;
    }
  }
  if (moved) *moved = done;
  return result;
}

void close_device(Device* dev) {
  if (!dev) return;
  close(dev->fd);
  delete dev;
}

// The part of a platform object name ("Global\\VESKMUTX") after its last
// backslash.
std::string name_tail(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

// The trace channel the process opened last, while it is open: the lock
// code tells its listener why it refused a file, since the library's caller
// sees only a failed call.
std::mutex report_guard;
TraceHandle* report_trace = nullptr;

void write_trace(TraceHandle* handle, const char* text, uint32_t length);

void report(const std::string& text) {
  std::lock_guard<std::mutex> hold(report_guard);
  if (report_trace) write_trace(report_trace, text.data(), static_cast<uint32_t>(text.size()));
}

// The package's folder, made at boot for the printers' group and shared by
// every user of the machine. Without it each user has a folder of their own:
// in the session's runtime folder, or else in /tmp under the user's id.
constexpr const char* kSharedLockDir = "/run/veskstat";
constexpr const char* kRuntimeLockDir = "veskstat";
constexpr const char* kTmpLockDirPrefix = "/tmp/veskstat-";
constexpr size_t kMaxRuntimeDirLength = 512; // the environment's value is anyone's
constexpr const char* kLockFileSuffix = ".lock";
// Every user who may enter the folder may wait on the lock: flock needs no
// write access, so the files are opened for reading only.
constexpr mode_t kLockFileMode = 0644;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What a folder or file of the lock must be. Anyone else who owns it or may
// write it could take the lock's name first, swap the file under the other
// users or make them wait for ever.
struct Rule {
  const char* noun; // in the report
  mode_t type;
  const char* wrong_type;
  bool root_may_own; // besides the caller
  mode_t unwritable; // the write bits it may not have
  bool one_name;     // no hard link to another file
};
// The package's folder belongs to root, is shared by the printers' group
// and opened by every user. One that every user may write is refused even
// when sticky: anyone could make the lock's file first.
constexpr Rule kSharedFolder = {"folder", S_IFDIR, "is not a folder", true, S_IWOTH, false};
// A user's own folder is written by nobody else.
constexpr Rule kOwnFolder = {"folder", S_IFDIR, "is not a folder", false, S_IWGRP | S_IWOTH, false};
constexpr Rule kLockFile = {"file", S_IFREG, "is not a regular file", true, S_IWOTH, true};

// Why the folder or file open as fd breaks the rule; empty when it keeps it.
std::string refusal(int fd, const Rule& rule) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::string("cannot be examined (") + std::strerror(errno) + ")";
  if ((st.st_mode & S_IFMT) != rule.type) return std::string(rule.wrong_type) + "; refusing it";
  if (st.st_uid != geteuid() && !(rule.root_may_own && st.st_uid == 0))
    return "is not ours (owner " + std::to_string(st.st_uid) + "); refusing it";
  mode_t writable = st.st_mode & rule.unwritable;
  if (writable & S_IWOTH) return "is writable by every user; refusing it";
  if (writable & S_IWGRP) return "is writable by its group; refusing it";
  if (rule.one_name && st.st_nlink != 1) return "has other names (hard links); refusing it";
  return {};
}

// fd, or -1 after reporting why the open failed or why its result breaks
// the rule (and closing it).
int checked(int fd, const std::string& path, const Rule& rule) {
  std::string why;
  if (fd < 0) {
    // O_NOFOLLOW refuses a link as ELOOP, or with O_DIRECTORY as ENOTDIR;
    // the second look only tells which it was.
    int err = errno;
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      why = "is a symbolic link; refusing it";
    else if (err == ENOTDIR)
      why = std::string(rule.wrong_type) + "; refusing it";
    else
      why = std::string("cannot be opened (") + std::strerror(err) + ")";
  } else {
    why = refusal(fd, rule);
    if (why.empty()) return fd;
    close(fd);
  }
  report(std::string("veskstat: lock ") + rule.noun + " " + path + " " + why);
  return -1;
}

// The session's runtime folder when the environment names one that is the
// caller's alone; -1 (unreported) for anything else.
int open_runtime_dir(std::string* path) {
  const char* value = secure_getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return -1;
  size_t length = strnlen(value, kMaxRuntimeDirLength + 1);
  if (length > kMaxRuntimeDirLength) return -1;
  while (length > 1 && value[length - 1] == '/') --length;
  *path = std::string(value, length);
  int fd = open(path->c_str(), kDirFlags);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The folder of the lock files, open, and its path in *path; -1 after a
// report when it is refused. A shared folder that is there but wrong is an
// error, not a reason to fall back: the users would no longer share a lock.
int open_lock_dir(std::string* path) {
  int fd = open(kSharedLockDir, kDirFlags);
  if (fd >= 0 || errno != ENOENT) {
    *path = kSharedLockDir;
    return checked(fd, *path, kSharedFolder);
  }
  int base = open_runtime_dir(path);
  if (base >= 0) {
    mkdirat(base, kRuntimeLockDir, 0700); // or it is there already
    fd = openat(base, kRuntimeLockDir, kDirFlags);
    int err = errno;
    close(base);
    errno = err;
    *path += std::string("/") + kRuntimeLockDir;
  } else {
    *path = kTmpLockDirPrefix + std::to_string(geteuid());
    mkdir(path->c_str(), 0700); // or it is there already, perhaps planted
    fd = open(path->c_str(), kDirFlags);
  }
  return checked(fd, *path, kOwnFolder);
}

// The file name of a lock name; empty when the name's tail is empty,
// path-like or too long.
std::string lock_file_name(const char* name) {
  if (!name) return {};
  std::string tail = name_tail(name);
  if (tail.empty() || tail.find('/') != std::string::npos ||
      tail.size() > NAME_MAX - std::strlen(kLockFileSuffix))
    return {};
  return tail + kLockFileSuffix;
}

// Opens (or creates) the lock file in the folder without following a link
// anyone planted. The plain open comes first because fs.protected_regular
// refuses O_CREAT opens of another user's file in a sticky folder even when
// it exists. O_NONBLOCK keeps a planted FIFO from stalling the open.
int open_lock_file(int dir, const std::string& file, const std::string& path, bool create) {
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = openat(dir, file.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return -1; // not made yet: nothing to report
      fd = openat(dir, file.c_str(), flags | O_CREAT | O_EXCL, kLockFileMode);
      if (fd < 0 && errno == EEXIST) continue; // another process just made it
      // Every user must be able to open it, whatever our umask.
      if (fd >= 0) fchmod(fd, kLockFileMode);
    }
    return checked(fd, path, kLockFile);
  }
  report("veskstat: lock file " + path + " keeps vanishing; refusing it");
  return -1;
}

// The registry's entry for the path, opened when it has none; null when the
// file cannot be had. Runs with the registry guard held.
LockFile* find_lock_file(int dir, const std::string& file, const std::string& path, bool create) {
  LockFile* entry = registry;
  while (entry && entry->path != path) entry = entry->next;
  if (entry) return entry;
  int fd = open_lock_file(dir, file, path, create);
  if (fd < 0) return nullptr;
  entry = new (std::nothrow) LockFile;
  if (!entry) {
    close(fd);
    return nullptr;
  }
  entry->path = path;
  entry->fd = fd;
  entry->next = registry;
  registry = entry;
  return entry;
}

LockHandle* get_lock(const char* name, bool create) {
  std::string file = lock_file_name(name);
  if (file.empty()) return nullptr;
  std::string dir_path;
  int dir = open_lock_dir(&dir_path);
  if (dir < 0) return nullptr;
  LockHandle* handle = new (std::nothrow) LockHandle{nullptr};
  if (handle) {
    std::lock_guard<std::mutex> hold(registry_guard);
    handle->file = find_lock_file(dir, file, dir_path + "/" + file, create);
    if (handle->file) ++handle->file->handles;
  }
  close(dir);
  if (handle && !handle->file) {
    delete handle;
    handle = nullptr;
  }
  return handle;
}

LockHandle* create_lock(const char* name) {
  return get_lock(name, true);
}
LockHandle* open_lock(const char* name) {
  return get_lock(name, false);
}

void wait_lock(LockHandle* handle) {
  if (!handle) return;
  LockFile* file = handle->file;
  std::unique_lock<std::mutex> hold(file->guard);
  std::thread::id me = std::this_thread::get_id();
  if (file->depth != 0 && file->owner == me) {
    ++file->depth;
    return;
  }
  file->freed.wait(hold, [file] { return file->depth == 0; });
  file->owner = me;
  file->depth = 1;
  hold.unlock();
  // A holder that died has had its lock dropped by the kernel, so the
  // abandoned case needs nothing of its own. Other threads wait on depth.
  while (flock(file->fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void release_lock(LockHandle* handle) {
  if (!handle) return;
  LockFile* file = handle->file;
  std::lock_guard<std::mutex> hold(file->guard);
  if (file->depth == 0 || file->owner != std::this_thread::get_id()) return;
  if (--file->depth != 0) return;
  // Unlock before another thread can take the 0 -> 1 step: its flock on the
  // same open file would succeed at once and then be undone by ours.
  flock(file->fd, LOCK_UN);
  file->owner = std::thread::id();
  file->freed.notify_one();
}

void close_lock(LockHandle* handle) {
  if (!handle) return;
  LockFile* file = handle->file;
  delete handle;
  std::lock_guard<std::mutex> hold(registry_guard);
  if (--file->handles != 0) return;
  LockFile** link = &registry;
  while (*link != file) link = &(*link)->next;
  *link = file->next;
  close(file->fd); // drops the kernel lock if it is still held
  delete file;
}

// Abstract-namespace address of the name's tail: no file, no permissions,
// gone with its listener.
bool trace_address(const char* name, sockaddr_un* addr, socklen_t* length) {
  if (!name) return false;
  std::string tail = name_tail(name);
  if (tail.empty() || tail.size() > sizeof addr->sun_path - 1) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path + 1, tail.data(), tail.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + tail.size());
  return true;
}

int connect_trace(const char* name) {
  sockaddr_un addr;
  socklen_t length = 0;
  if (!trace_address(name, &addr, &length)) return -1;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TraceHandle* open_trace(const char* probe_name, const char* write_name) {
  int probe = connect_trace(probe_name);
  if (probe < 0) return nullptr; // no listener
  close(probe);
  int fd = connect_trace(write_name);
  if (fd < 0) return nullptr;
  TraceHandle* handle = new (std::nothrow) TraceHandle{fd};
  if (!handle) {
    close(fd);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(report_guard);
  report_trace = handle;
  return handle;
}

// A slow or vanished listener must never stall or kill the caller.
void write_trace(TraceHandle* handle, const char* text, uint32_t length) {
  if (!handle) return;
  ssize_t ignored = send(handle->fd, text, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)ignored;
}

void close_trace(TraceHandle* handle) {
  if (!handle) return;
  {
    std::lock_guard<std::mutex> hold(report_guard);
    if (report_trace == handle) report_trace = nullptr;
  }
  close(handle->fd);
  delete handle;
}

void set_last_error(uint32_t code) {
  last_error = code;
}
uint32_t get_last_error() {
  return last_error;
}

uint32_t tick_ms() {
  return static_cast<uint32_t>(monotonic_ns() / 1000000u);
}

void sleep_ms(uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void* alloc_zeroed(size_t bytes) {
  return std::calloc(bytes ? bytes : 1, 1);
}
void free_block(void* block) {
  std::free(block);
}

constexpr Platform posix_table = {
    .enumerate_printers = enumerate_printers,
    .open_device = open_device,
    .write_device = write_device,
    .read_device = read_device,
    .close_device = close_device,
    .create_lock = create_lock,
    .open_lock = open_lock,
    .wait_lock = wait_lock,
    .release_lock = release_lock,
    .close_lock = close_lock,
    .open_trace = open_trace,
    .write_trace = write_trace,
    .close_trace = close_trace,
    .set_last_error = set_last_error,
    .get_last_error = get_last_error,
    .tick_ms = tick_ms,
    .sleep_ms = sleep_ms,
    .alloc_zeroed = alloc_zeroed,
    .free_block = free_block,
};

} // namespace

const Platform& os_platform() {
  return posix_table;
}

std::string lock_file_path(const char* name) {
  std::string file = lock_file_name(name);
  if (file.empty()) return {};
  std::string dir_path;
  int dir = open_lock_dir(&dir_path);
  if (dir < 0) return {};
  close(dir);
  return dir_path + "/" + file;
}

} // namespace vesk
