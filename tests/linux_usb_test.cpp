// USB printers on Linux through the POSIX table's own code: the interfaces
// usblp has bound, their paths and the model rows those match, opens,
// transfers, time-outs, hot plug and access. Enumeration runs on a sysfs tree
// of the test's own. The end-to-end cases run as root in a private mount
// namespace: each printer's /dev/usb/lpN is a pseudo-terminal in raw mode
// bind-mounted where the node is expected, its sysfs entry names the
// terminal's device number, and a thread serves the far end with a
// simulated printer. Nothing but the roots tells the library apart from a
// machine with printers plugged in.
#ifdef __linux__

#include "platform/platform.h"
#include "platform/posix/usb_printers.h"
#include "sim.h"
#include "transport/ports.h"
#include "veskstat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace sim = vesk::sim;
using Clock = std::chrono::steady_clock;
using vesk::kIoDone;
using vesk::kIoTimedOut;

constexpr char kPrinterClass[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr int kStatusFailed = static_cast<int>(0x80000000u);
constexpr int kStatusPortLost = static_cast<int>(0x80000001u);

std::string interface_path(const std::string& ids, const std::string& id) {
  return "\\\\?\\usb#" + ids + "#" + id + "#" + kPrinterClass;
}

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The model rows whose pattern the path holds, as discovery tries them.
std::vector<int> rows_matching(const std::string& path) {
  std::vector<int> rows;
  for (const vesk::ModelRow& row : vesk::kModels)
    if (path.find(row.pattern) != std::string::npos) rows.push_back(row.id);
  return rows;
}

std::vector<std::string> enumerated() {
  std::vector<std::string> paths;
  auto found = [](void* ctx, const char* path) {
    static_cast<std::vector<std::string>*>(ctx)->push_back(path);
  };
  EXPECT_TRUE(vesk::os_platform().enumerate_printers(&paths, found));
  return paths;
}

std::string register_name(int port) {
  char name[260] = {};
  return GetRegisterName(port, name, sizeof name) >= 0 ? name : "";
}

// A call that never ends would hang the suite; end the run instead.
class Watchdog {
public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> hold(guard_);
          if (done_cv_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; }))
            return;
          std::fputs("watchdog: the test hung; ending the run\n", stderr);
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

// --- the sysfs tree ----------------------------------------------------------

struct UsbDevice {
  std::string name; // "1-2.1": bus 1, ports 2.1
  std::string vid = "7a31", pid = "0003";
  std::optional<std::string> serial; // none: no serial attribute
  std::optional<int> interfaces = 1; // bNumInterfaces
};

// <root>/sys and <root>/dev laid out as the kernel and udev lay them out for
// usblp's interfaces.
class SysTree {
public:
  explicit SysTree(const std::string& root) : root_(root) {
    fs::create_directories(driver_dir());
    fs::create_directories(sys() + "/bus/usb/devices");
    fs::create_directories(sys() + "/module/usblp");
    fs::create_directories(dev() + "/usb");
    for (const char* file : {"bind", "unbind", "uevent", "new_id", "remove_id"})
      put(driver_dir() + "/" + file, "");
    fs::create_directory_symlink(sys() + "/module/usblp", driver_dir() + "/module");
  }
  std::string sys() const { return root_ + "/sys"; }
  std::string dev() const { return root_ + "/dev"; }
  std::string driver_dir() const { return sys() + "/bus/usb/drivers/usblp"; }
  std::string node(int lp) const { return dev() + "/usb/lp" + std::to_string(lp); }

  void add_device(const UsbDevice& d) {
    std::string dir = device_dir(d.name);
    fs::create_directories(dir);
    put(dir + "/idVendor", d.vid + "\n");
    put(dir + "/idProduct", d.pid + "\n");
    if (d.serial) put(dir + "/serial", *d.serial + "\n");
    if (d.interfaces) put(dir + "/bNumInterfaces", " " + std::to_string(*d.interfaces) + "\n");
    put(dir + "/devpath", d.name.substr(d.name.find('-') + 1) + "\n");
    fs::create_directory_symlink(dir, sys() + "/bus/usb/devices/" + d.name);
  }

  // usblp binds the device's interface and names its node lp<lp>; with_node
  // false: the interface is still being set up.
  void bind(const std::string& device, int interface, int lp, dev_t rdev, bool with_node = true) {
    std::string name = device + ":1." + std::to_string(interface);
    std::string dir = device_dir(device) + "/" + name;
    fs::create_directories(dir);
    put(dir + "/bInterfaceClass", "07\n");
    if (with_node) number_node(device, interface, lp, rdev);
    fs::create_directory_symlink(dir, driver_dir() + "/" + name);
  }

  // The device number sysfs gives the interface's node.
  void number_node(const std::string& device, int interface, int lp, dev_t rdev) {
    std::string misc = device_dir(device) + "/" + device + ":1." + std::to_string(interface) +
                       "/usbmisc/lp" + std::to_string(lp);
    fs::create_directories(misc);
    put(misc + "/dev", std::to_string(major(rdev)) + ":" + std::to_string(minor(rdev)) + "\n");
  }

  // The device and every interface of it go, as at an unplug.
  void remove_device(const std::string& device) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(driver_dir()))
      if (entry.path().filename().string().rfind(device + ":", 0) == 0)
        fs::remove(entry.path(), ignored);
    fs::remove(sys() + "/bus/usb/devices/" + device, ignored);
    fs::remove_all(device_dir(device), ignored);
  }

private:
  std::string device_dir(const std::string& device) const {
    return sys() + "/devices/usb" + device.substr(0, device.find('-')) + "/" + device;
  }
  static void put(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  std::string root_;
};

// --- enumeration (no privileges needed) ---------------------------------------

class UsbEnumeration : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veskstat-usb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    tree_.emplace(dir_);
    vesk::posix_set_roots(tree_->sys().c_str(), tree_->dev().c_str());
  }
  void TearDown() override {
    vesk::posix_set_roots(nullptr, nullptr);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::string dir_;
  std::optional<SysTree> tree_;
};

TEST_F(UsbEnumeration, SerialsNameTheInterfaceOrGiveWayToThePortPath) {
  const std::string port = "port&1-4";
  struct Case {
    const char* what;
    std::optional<std::string> serial;
    std::string id;
    std::vector<int> rows;
  };
  const std::vector<int> kPid3 = {3, 4, 7, 8};
  const Case cases[] = {
      {"plain, lower-cased as Windows does", "AB12cd", "ab12cd", kPid3},
      {"the tower printer's serial", "0001", "0001", {3, 4, 7, 8, 11}},
      {"a lab unit's serial", "LNH0042", "lnh0042", {3, 4, 7, 8, 12}},
      {"every character kept", "Az09._-", "az09._-", kPid3},
      {"the longest kept", std::string(126, 'S'), std::string(126, 's'), kPid3},
      {"none", std::nullopt, port, kPid3},
      {"empty", "", port, kPid3},
      {"a '#' faking the tower's row", "0001#x", port, kPid3},
      {"a '#' faking the lab unit's row", "X#LNH", port, kPid3},
      {"a '&' as in the port form", "port&1-9", port, kPid3},
      {"a backslash", "AB\\12", port, kPid3},
      {"a slash", "AB/12", port, kPid3},
      {"braces", "{28d78fad}", port, kPid3},
      {"a space", "AB 12", port, kPid3},
      {"a control character", "AB\t12", port, kPid3},
      {"non-ASCII",
       "\xc3\xa9"
       "12",
       port, kPid3},
      {"one too long", std::string(127, 'S'), port, kPid3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree_->add_device({.name = "1-4", .serial = c.serial});
    tree_->bind("1-4", 0, 0, makedev(180, 0));
    std::vector<std::string> paths = enumerated();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0], interface_path("vid_7a31&pid_0003", c.id));
    EXPECT_EQ(rows_matching(paths[0]), c.rows);
    EXPECT_LT(paths[0].size(), static_cast<size_t>(vesk::kPathSize));
    tree_->remove_device("1-4");
  }
}

TEST_F(UsbEnumeration, InterfacesComeInPortOrderEachUnderAPathOfItsOwn) {
  // Plugged in out of port order, so the node numbers run otherwise.
  tree_->add_device({.name = "1-10", .serial = "S10"});
  tree_->bind("1-10", 0, 0, makedev(180, 0));
  tree_->add_device({.name = "2-1", .vid = "7A32", .pid = "8B01", .serial = "S21"});
  tree_->bind("2-1", 0, 1, makedev(180, 1));
  tree_->add_device({.name = "1-2", .serial = "S2"});
  tree_->bind("1-2", 0, 2, makedev(180, 2));
  tree_->add_device({.name = "1-2.1", .serial = std::nullopt});
  tree_->bind("1-2.1", 0, 3, makedev(180, 3));
  // One serial on two devices, and two that differ only in case.
  tree_->add_device({.name = "3-1", .serial = "TWIN"});
  tree_->bind("3-1", 0, 4, makedev(180, 4));
  tree_->add_device({.name = "3-2", .serial = "TWIN"});
  tree_->bind("3-2", 0, 5, makedev(180, 5));
  tree_->add_device({.name = "3-3", .serial = "Case"});
  tree_->bind("3-3", 0, 6, makedev(180, 6));
  tree_->add_device({.name = "3-4", .serial = "CASE"});
  tree_->bind("3-4", 0, 7, makedev(180, 7));
  // A device of several interfaces, and one with two printer interfaces.
  tree_->add_device({.name = "4-1", .serial = "C1", .interfaces = 2});
  tree_->bind("4-1", 1, 8, makedev(180, 8));
  tree_->add_device({.name = "4-2", .serial = "C2", .interfaces = std::nullopt});
  tree_->bind("4-2", 1, 10, makedev(180, 10));
  tree_->bind("4-2", 0, 9, makedev(180, 9));
  // Not whole printer interfaces: no node yet, a damaged vendor id, no
  // device entry.
  tree_->add_device({.name = "5-1", .serial = "NONODE"});
  tree_->bind("5-1", 0, 11, makedev(180, 11), false);
  tree_->add_device({.name = "5-2", .vid = "7a3", .serial = "BADVID"});
  tree_->bind("5-2", 0, 12, makedev(180, 12));
  tree_->add_device({.name = "5-3", .serial = "NODEVICE"});
  tree_->bind("5-3", 0, 13, makedev(180, 13));
  fs::remove(tree_->sys() + "/bus/usb/devices/5-3");

  const std::string p3 = "vid_7a31&pid_0003";
  const std::vector<std::string> expected = {
      interface_path(p3, "s2"),
      interface_path(p3, "port&1-2.1"),
      interface_path(p3, "s10"),
      interface_path("vid_7a32&pid_8b01", "s21"),
      interface_path(p3, "port&3-1"),
      interface_path(p3, "port&3-2"),
      interface_path(p3, "port&3-3"),
      interface_path(p3, "port&3-4"),
      interface_path(p3 + "&mi_01", "c1"),
      interface_path(p3 + "&mi_00", "c2"),
      interface_path(p3 + "&mi_01", "c2"),
  };
  EXPECT_EQ(enumerated(), expected);
  EXPECT_EQ(enumerated(), expected) << "a second walk";
  // Composite devices match no model row, as on Windows.
  EXPECT_TRUE(rows_matching(expected[8]).empty());
}

TEST_F(UsbEnumeration, NoPrinterDriverNoPrinters) {
  fs::remove_all(tree_->driver_dir());
  EXPECT_TRUE(enumerated().empty());
  vesk::posix_set_roots((dir_ + "/none").c_str(), (dir_ + "/none").c_str());
  EXPECT_TRUE(enumerated().empty());
}

// --- end to end, in a private mount namespace ----------------------------------

// The calling thread's effective capabilities without some, for a scope:
// root that may not override file permissions or a terminal's exclusive
// mode, as an ordinary user may not.
class WithoutCapabilities {
public:
  explicit WithoutCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    if (syscall(SYS_capget, &header, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    for (int c : capabilities) lowered[c / 32].effective &= ~(1u << (c % 32));
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    dropped_ = syscall(SYS_capset, &header, lowered) == 0;
  }
  ~WithoutCapabilities() {
    if (!dropped_) return;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, saved_);
  }
  bool dropped() const { return dropped_; }

private:
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

// One printer on the wire: the pseudo-terminal standing in for its device
// and the simulated printer behind it.
struct Wire {
  int sim = -1;
  std::string device; // sysfs name of the USB device
  std::string node;
  std::string path; // the interface path the library should report
  int master = -1;  // the printer's end
  int keeper = -1;  // the device end, held open so the printer's end never sees it closed
  vesk::Device* far = nullptr; // the simulator's handle on the printer
  bool hang_up = false;        // unplug instead of answering the frame being taken
};

class LinuxUsb : public ::testing::Test {
protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "USB printer end-to-end tests need root (mounts in a private mount "
                      "namespace); run them as root, as CI does";
    saved_ns_ = open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(saved_ns_, 0) << std::strerror(errno);
    // The namespace must be one this thread can leave again (a root mapped
    // in a user namespace may enter but not leave): tried before anything
    // is mounted.
    const char* failed = nullptr;
    if (unshare(CLONE_NEWNS) != 0)
      failed = "unshare";
    else if (setns(saved_ns_, CLONE_NEWNS) != 0)
      failed = "setns";
    else if (unshare(CLONE_NEWNS) != 0)
      failed = "unshare";
    if (failed) {
      int error = errno;
      close(saved_ns_);
      saved_ns_ = -1;
      GTEST_SKIP() << "no private mount namespace to enter and leave here (" << failed << ": "
                   << std::strerror(error) << "); the USB printer end-to-end tests need one";
    }
    in_namespace_ = true;
    // Nothing mounted here may reach the machine's own mounts.
    ASSERT_EQ(mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    std::string pattern = (fs::temp_directory_path() / "veskstat-usb-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ASSERT_EQ(mount("veskstat-usb", dir_.c_str(), "tmpfs", 0, "mode=0755"), 0)
        << std::strerror(errno);
    tree_.emplace(dir_);
    vesk::posix_set_roots(tree_->sys().c_str(), tree_->dev().c_str());

    sim::reset();
    vesk::use_platform(nullptr);
    sim_lock_ = sim::table().create_lock("Global\\VESKMUTX");
    ASSERT_EQ(pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
    server_ = std::thread([this] { serve(); });
  }

  void TearDown() override {
    if (server_.joinable()) {
      {
        std::lock_guard<std::mutex> hold(guard_);
        stopping_ = true;
      }
      wake();
      server_.join();
    }
    for (Wire& w : wires_) {
      std::lock_guard<std::mutex> hold(guard_);
      unplug_locked(w);
    }
    for (int fd : wake_)
      if (fd >= 0) close(fd);
    if (in_namespace_) {
      vesk::posix_set_roots(nullptr, nullptr);
      // No port of this test's printers outlives it.
      char list[256] = {};
      GetPrinterPortNum(list, sizeof list);
      sim::reset();
      EXPECT_EQ(setns(saved_ns_, CLONE_NEWNS), 0) << std::strerror(errno);
    }
    if (saved_ns_ >= 0) close(saved_ns_);
    if (!dir_.empty()) rmdir(dir_.c_str()); // the tmpfs was only ever mounted in the namespace
  }

  // A simulated printer of the model plugged into the USB port `device`,
  // its node /dev/usb/lp<lp>.
  Wire& plug(int model, const std::optional<std::string>& serial, const std::string& device,
             int lp) {
    std::lock_guard<std::mutex> hold(guard_);
    Wire& w = wires_.emplace_back();
    w.sim = sim::add_printer(model);
    sim::printer(w.sim).replies["PINFO  PQTY"] = sim::reply("PQTY" + std::to_string(150 + w.sim));
    std::string sim_path = sim::printer(w.sim).path;
    size_t at = sim_path.find("vid_");
    std::string vid = sim_path.substr(at + 4, 4), pid = sim_path.substr(at + 13, 4);

    w.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(w.master, 0);
    char name[64] = {};
    EXPECT_EQ(grantpt(w.master), 0);
    EXPECT_EQ(unlockpt(w.master), 0);
    EXPECT_EQ(ptsname_r(w.master, name, sizeof name), 0);
    fcntl(w.master, F_SETFL, O_NONBLOCK);
    w.keeper = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(w.keeper, 0);
    termios raw{};
    EXPECT_EQ(tcgetattr(w.keeper, &raw), 0);
    cfmakeraw(&raw);
    EXPECT_EQ(tcsetattr(w.keeper, TCSANOW, &raw), 0);
    struct stat st {};
    EXPECT_EQ(fstat(w.keeper, &st), 0);

    w.device = device;
    w.node = tree_->node(lp);
    std::ofstream(w.node).close();
    EXPECT_EQ(mount(name, w.node.c_str(), "none", MS_BIND, nullptr), 0) << std::strerror(errno);
    tree_->add_device({.name = device, .vid = vid, .pid = pid, .serial = serial});
    tree_->bind(device, 0, lp, st.st_rdev);
    // The serials used here are plain, or carry a '#' that gives the port form.
    bool named = serial && serial->find('#') == std::string::npos;
    w.path =
        interface_path("vid_" + vid + "&pid_" + pid, named ? lower(*serial) : "port&" + device);
    w.far = sim::table().open_device(sim_path.c_str(), true);
    EXPECT_NE(w.far, nullptr);
    wake();
    return w;
  }

  // The printer goes: its sysfs entries and node, then its far end, which
  // hangs the device end up as usblp does at a disconnect.
  void unplug(Wire& w) {
    std::lock_guard<std::mutex> hold(guard_);
    unplug_locked(w);
  }

  // At the next frame with this key the printer is unplugged instead of
  // answering.
  void unplug_at(Wire& w, const std::string& key) {
    std::lock_guard<std::mutex> hold(guard_);
    sim::printer(w.sim).handlers[key] = [&w](const sim::Frame&) {
      w.hang_up = true;
      return sim::Answer{};
    };
  }

  // Runs f on the simulator with the server kept out.
  template <class F> void with_sim(F f) {
    std::lock_guard<std::mutex> hold(guard_);
    f();
  }

  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  Watchdog dog_{90};
  std::optional<SysTree> tree_;
  std::deque<Wire> wires_;

private:
  void wake() {
    char byte = 1;
    ssize_t ignored = write(wake_[1], &byte, 1);
    (void)ignored;
  }

  void unplug_locked(Wire& w) {
    if (w.master < 0) return;
    tree_->remove_device(w.device);
    umount2(w.node.c_str(), MNT_DETACH);
    unlink(w.node.c_str());
    close(w.master);
    close(w.keeper);
    w.master = w.keeper = -1;
    sim::table().close_device(w.far);
    w.far = nullptr;
  }

  // What the device wrote goes to the simulated printer; what it answers
  // goes back.
  void take(Wire& w) {
    char bytes[65536];
    ssize_t n = read(w.master, bytes, sizeof bytes);
    if (n <= 0) return;
    std::string answer;
    sim::table().wait_lock(sim_lock_);
    sim::table().write_device(w.far, bytes, static_cast<uint32_t>(n), 1000, nullptr);
    for (;;) {
      uint32_t moved = 0;
      if (sim::table().read_device(w.far, bytes, sizeof bytes, 1000, &moved) != kIoDone ||
          moved == 0)
        break;
      answer.append(bytes, moved);
    }
    sim::table().release_lock(sim_lock_);
    if (w.hang_up) {
      unplug_locked(w);
      return;
    }
    for (size_t done = 0; done < answer.size();) {
      ssize_t put = write(w.master, answer.data() + done, answer.size() - done);
      if (put > 0) {
        done += static_cast<size_t>(put);
      } else if (errno == EAGAIN) {
        pollfd p{w.master, POLLOUT, 0};
        poll(&p, 1, 1000);
      } else {
        break;
      }
    }
  }

  void serve() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      std::vector<Wire*> wires{nullptr};
      {
        std::lock_guard<std::mutex> hold(guard_);
        if (stopping_) return;
        for (Wire& w : wires_)
          if (w.master >= 0) {
            fds.push_back({w.master, POLLIN, 0});
            wires.push_back(&w);
          }
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      char drained[64];
      while (read(wake_[0], drained, sizeof drained) > 0) {
      }
      std::lock_guard<std::mutex> hold(guard_);
      for (size_t i = 1; i < fds.size(); ++i)
        // The wire may have been unplugged (and its descriptor reused) since.
        if ((fds[i].revents & POLLIN) && wires[i]->master == fds[i].fd) take(*wires[i]);
    }
  }

  int saved_ns_ = -1;
  bool in_namespace_ = false;
  std::string dir_;
  vesk::LockHandle* sim_lock_ = nullptr;
  int wake_[2] = {-1, -1};
  std::mutex guard_; // the simulator and the wires, between the test and the server
  bool stopping_ = false;
  std::thread server_;
};

int discover() {
  char list[256] = {};
  return GetPrinterPortNum(list, sizeof list);
}

// The port whose device path is this one, else -1.
int port_of(const std::string& path) {
  for (int port = 0; port < vesk::registered_ports(); ++port)
    if (register_name(port) == path) return port;
  return -1;
}

TEST_F(LinuxUsb, FindsThePrintersAndTalksToThemThroughTheirDevices) {
  Wire& ka = plug(4, "KA10X0042", "1-4", 0);
  Wire& kc = plug(19, std::nullopt, "1-2", 1);
  EXPECT_EQ(enumerated(), (std::vector<std::string>{kc.path, ka.path}));

  ASSERT_EQ(discover(), 2);
  struct Expect {
    const Wire& wire;
    int model;
  };
  for (const Expect& e : {Expect{ka, 4}, Expect{kc, 19}}) {
    SCOPED_TRACE(e.wire.path);
    int port = port_of(e.wire.path);
    ASSERT_GE(port, 0);
    EXPECT_EQ(vesk::port_record(port)->model_id, e.model);
    char text[4097] = {};
    EXPECT_GE(GetFirmwVersion(port, text), 0);
    EXPECT_EQ(std::string(text), sim::default_firmware(e.model));
    EXPECT_EQ(GetPQTY(port), 150 + e.wire.sim);
    EXPECT_EQ(GetStatus(port) & kStatusFailed, 0);
    bool asked = false;
    with_sim([&] {
      for (const sim::Frame& f : sim::printer(e.wire.sim).received)
        if (f.key == "PINFO  PQTY") asked = true;
    });
    EXPECT_TRUE(asked) << "the query never reached the printer";
  }
}

TEST_F(LinuxUsb, SerialsPickTheModelRowsAsOnWindows) {
  // Three printers with the same firmware reply; only the path tells them
  // apart. A '#' in a serial must not make it the tower printer.
  struct Case {
    int model;
    const char* serial;
    int found_as;
  };
  const Case cases[] = {{11, "0001", 11}, {12, "LNH0042", 12}, {11, "0001#LNH", 8}};
  std::vector<const Wire*> wires;
  for (const Case& c : cases) {
    int lp = static_cast<int>(wires.size());
    wires.push_back(&plug(c.model, c.serial, "1-" + std::to_string(lp + 1), lp));
  }
  ASSERT_EQ(discover(), 3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].serial);
    int port = port_of(wires[i]->path);
    ASSERT_GE(port, 0);
    EXPECT_EQ(vesk::port_record(port)->model_id, cases[i].found_as);
  }
  EXPECT_EQ(wires[2]->path, interface_path("vid_7a31&pid_0003", "port&1-3"));
}

TEST_F(LinuxUsb, TimedTransfersRunOutAndLeaveNothingBehind) {
  Wire& w = plug(4, "T1", "1-1", 0);
  const vesk::Platform& os = vesk::os_platform();
  const std::string request = std::string("\x1bPINFO  PQTY") + std::string(20, ' ');
  const std::string reply = "00000007PQTY150";

  // A printer that keeps its answer back: the read runs out, and the
  // answer that comes late is left for the next read, not put in the
  // abandoned buffer.
  with_sim([&] {
    sim::printer(w.sim).handlers["PINFO  PQTY"] = [](const sim::Frame&) { return sim::Answer{}; };
  });
  vesk::Device* dev = os.open_device(w.path.c_str(), true);
  ASSERT_NE(dev, nullptr);
  uint32_t moved = 0;
  EXPECT_EQ(os.write_device(dev, request.data(), request.size(), 500, &moved), kIoDone);
  EXPECT_EQ(moved, request.size());
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  auto start = Clock::now();
  moved = 99;
  EXPECT_EQ(os.read_device(dev, buffer, 8, 100, &moved), kIoTimedOut);
  EXPECT_GE(ms_since(start), 100);
  EXPECT_EQ(moved, 0u);
  with_sim([&] { ASSERT_EQ(write(w.master, reply.data(), reply.size()), 15); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'));
  EXPECT_EQ(os.read_device(dev, buffer, 15, 1000, &moved), kIoDone);
  EXPECT_EQ(std::string(buffer, moved), reply);
  os.close_device(dev);

  // A blocking handle on the same printer, which answers at once.
  with_sim([&] { sim::printer(w.sim).handlers.erase("PINFO  PQTY"); });
  dev = os.open_device(w.path.c_str(), false);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(os.write_device(dev, request.data(), request.size(), 0, nullptr), kIoDone);
  const std::string answer = sim::reply("PQTY" + std::to_string(150 + w.sim)).wire;
  std::string got;
  while (got.size() < answer.size()) {
    uint32_t want = static_cast<uint32_t>(answer.size() - got.size());
    ASSERT_EQ(os.read_device(dev, buffer, want, 0, &moved), kIoDone);
    got.append(buffer, moved);
  }
  EXPECT_EQ(got, answer);
  os.close_device(dev);

  // A node that is not the device sysfs names (stale, or planted) is refused.
  struct stat st {};
  ASSERT_EQ(fstat(w.keeper, &st), 0);
  tree_->number_node(w.device, 0, 0, makedev(major(st.st_rdev), minor(st.st_rdev) + 1));
  EXPECT_EQ(os.open_device(w.path.c_str(), true), nullptr);
  tree_->number_node(w.device, 0, 0, st.st_rdev);
  dev = os.open_device(w.path.c_str(), true);
  EXPECT_NE(dev, nullptr);
  os.close_device(dev);

  // The interface form names printers only, never files.
  for (const std::string& path : {interface_path("vid_7a31&pid_0003", "nosuch"), "\\\\?\\" + w.node,
                                  "\\\\?\\usb#" + w.node}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(os.open_device(path.c_str(), true), nullptr);
    EXPECT_EQ(os.open_device(path.c_str(), false), nullptr);
  }
}

TEST_F(LinuxUsb, UnpluggedPrintersFailAndNewOnesAppearAtTheNextDiscovery) {
  Wire& a = plug(4, "A1", "1-1", 0);
  ASSERT_EQ(discover(), 1);
  ASSERT_EQ(register_name(0), a.path);
  ASSERT_EQ(GetPQTY(0), 150 + a.sim);

  unplug(a);
  EXPECT_EQ(GetPQTY(0), -1);
  EXPECT_EQ(GetStatus(0), kStatusFailed);
  EXPECT_EQ(register_name(0), a.path) << "a failed open does not lose the port";

  // Another printer at the same USB port with the same node is not the
  // one the port names, and is no port until the next discovery.
  Wire& b = plug(19, "B2", "1-1", 0);
  EXPECT_EQ(GetStatus(0), kStatusFailed);
  size_t reached = 1;
  with_sim([&] { reached = sim::printer(b.sim).received.size(); });
  EXPECT_EQ(reached, 0u);
  EXPECT_EQ(GetStatus(1), kStatusFailed);

  // The same printer back at another port is the same interface.
  Wire& back = plug(4, "A1", "1-3", 1);
  EXPECT_EQ(back.path, a.path);
  EXPECT_EQ(GetPQTY(0), 150 + back.sim);

  ASSERT_EQ(discover(), 2);
  EXPECT_GE(port_of(b.path), 0);
  EXPECT_GE(port_of(back.path), 0);
}

TEST_F(LinuxUsb, APrinterUnpluggedDuringACallFailsAndATimedPortIsLost) {
  struct Case {
    const char* what;
    unsigned timeout_s;
    int status_after;
    bool path_kept;
  };
  const Case cases[] = {
      {"timed port: lost, as at a time-out", 10, kStatusPortLost, false},
      {"blocking port: failed", 0, kStatusFailed, true},
  };
  int lp = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wire& w = plug(4, "U" + std::to_string(lp), "1-1", lp);
    ++lp;
    ASSERT_EQ(discover(), 1);
    ASSERT_EQ(SetUSBTimeout(0, c.timeout_s), 1);
    unplug_at(w, "PINFO  PQTY");
    auto start = Clock::now();
    EXPECT_EQ(GetPQTY(0), -1);
    EXPECT_LT(ms_since(start), 3000) << "the call waited for a printer that had gone";
    EXPECT_EQ(GetStatus(0), c.status_after);
    EXPECT_EQ(register_name(0) == w.path, c.path_kept);
    EXPECT_EQ(discover(), 0);
  }
}

TEST_F(LinuxUsb, AnotherOpenerIsWaitedOutForAWhile) {
  Wire& w = plug(4, "E1", "1-1", 0);
  ASSERT_EQ(discover(), 1);
  // usblp lets one opener in at a time; an exclusive terminal refuses
  // other opens (EBUSY) as usblp does, to a caller that may not override
  // it.
  ASSERT_EQ(ioctl(w.keeper, TIOCEXCL), 0);
  WithoutCapabilities user({CAP_SYS_ADMIN});
  ASSERT_TRUE(user.dropped());
  {
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ioctl(w.keeper, TIOCNXCL);
    });
    auto start = Clock::now();
    EXPECT_EQ(GetPQTY(0), 150 + w.sim);
    EXPECT_GE(ms_since(start), 250);
    other.join();
  }
  ASSERT_EQ(ioctl(w.keeper, TIOCEXCL), 0);
  auto start = Clock::now();
  EXPECT_EQ(GetPQTY(0), -1);
  long long waited = ms_since(start);
  EXPECT_GE(waited, 1900);
  EXPECT_LT(waited, 5000);
  EXPECT_EQ(register_name(0), w.path) << "a busy printer is not lost";
  ioctl(w.keeper, TIOCNXCL);
}

TEST_F(LinuxUsb, PrintersThisUserMayNotOpenAreToldApart) {
  Wire& open_to_all = plug(4, "OK1", "1-1", 0);
  Wire& refused = plug(19, "NO2", "1-2", 1);
  ASSERT_EQ(fchown(refused.keeper, 4242, 4242), 0);
  ASSERT_EQ(fchmod(refused.keeper, 0600), 0);
  WithoutCapabilities user({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
  ASSERT_TRUE(user.dropped());

  struct Seen {
    std::string path, node;
    int error;
  };
  std::vector<Seen> seen;
  auto note = [](void* ctx, const vesk::PrinterAccess& access) {
    static_cast<std::vector<Seen>*>(ctx)->push_back({access.path, access.node, access.error});
  };
  ASSERT_TRUE(vesk::posix_check_printers(&seen, note));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, open_to_all.path);
  EXPECT_EQ(seen[0].node, open_to_all.node);
  EXPECT_EQ(seen[0].error, 0);
  EXPECT_EQ(seen[1].path, refused.path);
  EXPECT_EQ(seen[1].node, refused.node);
  EXPECT_EQ(seen[1].error, EACCES);

  // Discovery passes over the printer it cannot open.
  ASSERT_EQ(discover(), 1);
  EXPECT_EQ(register_name(0), open_to_all.path);
}

} // namespace

#endif
