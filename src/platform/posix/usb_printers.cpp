// USB printer interfaces from sysfs. Every interface the usblp driver has
// bound is a link in <sys>/bus/usb/drivers/usblp named after it
// ("1-1.2:1.0": bus 1, ports 1.2, configuration 1, interface 0); its
// character device is named in its usbmisc directory (lp0, with the device
// number in lp0/dev) and lives at <dev>/usb/lp0; the USB device's
// attributes (idVendor, idProduct, serial, bNumInterfaces) are in
// <sys>/bus/usb/devices/1-1.2.
//
// The path of an interface is made as Windows makes its printer interface
// paths, lower-case throughout:
//   \\?\usb#vid_7a31&pid_0003#<id>#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}
// with "&mi_NN" after the product id on a device of several interfaces.
// <id> is the device's serial number when it is usable: 1 to 126 of
// [A-Za-z0-9._-]. Anything else (none, empty, too long, or a character such
// as '#', '&', '\', a space or a non-ASCII byte) gives the port form
// "port&1-1.2" instead, so a serial can neither end the segment early and
// fake a model row ("0001#...") nor collide with a port form, which always
// holds '&'. Two devices that would get one path (the same serial) both
// take the port form. Paths are then unique, and every open looks the path
// up again: a printer that went away no longer has it.
#include "platform/posix/usb_printers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr char kInterfacePrefix[] = "\\\\?\\";
constexpr char kPrinterClass[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
constexpr size_t kMaxSerial = 126; // characters of a USB string descriptor
constexpr size_t kMaxAttribute = 512;
// usblp lets one opener in at a time; another program's exchange is waited
// out for this long before the open fails with EBUSY.
constexpr int kBusyWaitMs = 2000;
constexpr int kBusyStepMs = 10;

std::mutex roots_guard;
std::string sys_root = "/sys";
std::string dev_root = "/dev";

struct Roots {
  std::string sys, dev;
};

Roots roots() {
  std::lock_guard<std::mutex> hold(roots_guard);
  return {sys_root, dev_root};
}

struct Interface {
  // Where it sits: bus, port numbers from the root hub, interface number.
  std::vector<unsigned> place;
  std::string device; // sysfs name of the USB device, "1-1.2"
  unsigned number = 0;
  std::string vid, pid; // four lower-case hex digits each
  std::string serial;   // as read, "" when there is none
  bool composite = false;
  std::string node; // <dev>/usb/lpN
  dev_t rdev = 0;
  std::string path;
};

// An attribute file's text without its final newline; false when it cannot
// be read or is longer than any attribute we use.
bool read_attribute(const std::string& file, std::string& text) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[kMaxAttribute + 1];
  size_t got = 0;
  for (;;) {
    ssize_t n = read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (got == sizeof buffer) break;
  }
  close(fd);
  if (got > kMaxAttribute) return false;
  text.assign(buffer, got);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return true;
}

// Digits into a number; false when there are none or something else.
bool parse_number(const std::string& text, size_t from, size_t to, unsigned& value) {
  if (from >= to || to - from > 9) return false;
  value = 0;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

// "1-1.2:1.0" into its device name and place; false for any other name
// (the driver directory also holds bind, unbind, module...).
bool parse_interface_name(const std::string& name, Interface& out) {
  size_t colon = name.find(':');
  size_t dash = name.find('-');
  if (colon == std::string::npos || dash == std::string::npos || dash > colon) return false;
  out.place.clear();
  unsigned value = 0;
  if (!parse_number(name, 0, dash, value)) return false;
  out.place.push_back(value);
  for (size_t from = dash + 1;;) {
    size_t dot = name.find('.', from);
    size_t end = dot == std::string::npos || dot > colon ? colon : dot;
    if (!parse_number(name, from, end, value)) return false;
    out.place.push_back(value);
    if (end == colon) break;
    from = end + 1;
  }
  size_t dot = name.find('.', colon);
  unsigned configuration = 0;
  if (dot == std::string::npos || !parse_number(name, colon + 1, dot, configuration) ||
      !parse_number(name, dot + 1, name.size(), out.number))
    return false;
  out.place.push_back(out.number);
  out.device = name.substr(0, colon);
  return true;
}

bool hex_id(const std::string& text, std::string& out) {
  if (text.size() != 4) return false;
  out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool usable_serial(const std::string& serial) {
  if (serial.empty() || serial.size() > kMaxSerial) return false;
  for (char c : serial) {
    bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string make_path(const Interface& i, bool by_port) {
  char mi[8] = {};
  if (i.composite) std::snprintf(mi, sizeof mi, "&mi_%02x", i.number & 0xffu);
  std::string id = !by_port && usable_serial(i.serial) ? lower(i.serial) : "port&" + i.device;
  return std::string(kInterfacePrefix) + "usb#vid_" + i.vid + "&pid_" + i.pid + mi + "#" + id +
         "#" + kPrinterClass;
}

// The character device named in the interface's usbmisc directory.
bool find_node(const std::string& interface_dir, const std::string& dev, Interface& out) {
  std::string misc = interface_dir + "/usbmisc";
  DIR* dir = opendir(misc.c_str());
  if (!dir) return false;
  std::string name;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    unsigned minor_number = 0;
    if (candidate.size() > 2 && candidate.compare(0, 2, "lp") == 0 &&
        parse_number(candidate, 2, candidate.size(), minor_number)) {
      name = candidate;
      break;
    }
  }
  closedir(dir);
  std::string numbers;
  if (name.empty() || !read_attribute(misc + "/" + name + "/dev", numbers)) return false;
  size_t colon = numbers.find(':');
  unsigned major_number = 0, minor_number = 0;
  if (colon == std::string::npos || !parse_number(numbers, 0, colon, major_number) ||
      !parse_number(numbers, colon + 1, numbers.size(), minor_number))
    return false;
  out.rdev = makedev(major_number, minor_number);
  out.node = dev + "/usb/" + name;
  return true;
}

// One bound interface; false when it is not a whole printer interface (one
// that is coming or going lacks some of its entries).
bool read_interface(const Roots& r, const std::string& driver_dir, const std::string& name,
                    Interface& out) {
  if (!parse_interface_name(name, out)) return false;
  if (!find_node(driver_dir + "/" + name, r.dev, out)) return false;
  std::string device_dir = r.sys + "/bus/usb/devices/" + out.device;
  std::string vid, pid;
  if (!read_attribute(device_dir + "/idVendor", vid) || !hex_id(vid, out.vid) ||
      !read_attribute(device_dir + "/idProduct", pid) || !hex_id(pid, out.pid))
    return false;
  if (!read_attribute(device_dir + "/serial", out.serial)) out.serial.clear();
  std::string count;
  unsigned interfaces = 1;
  if (read_attribute(device_dir + "/bNumInterfaces", count)) {
    size_t first = count.find_first_not_of(' ');
    if (first == std::string::npos || !parse_number(count, first, count.size(), interfaces))
      interfaces = 1;
  }
  out.composite = interfaces > 1;
  return true;
}

// Every printer interface present, ordered by where it is plugged in, each
// with its path. false: the set cannot be had.
bool scan(std::vector<Interface>& found) {
  found.clear();
  Roots r = roots();
  std::string driver_dir = r.sys + "/bus/usb/drivers/usblp";
  DIR* dir = opendir(driver_dir.c_str());
  // No driver loaded (or no USB at all): no printer interface is bound.
  if (!dir) return errno == ENOENT || errno == ENOTDIR;
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  bool walked = errno == 0;
  closedir(dir);
  if (!walked) return false;

  for (const std::string& name : names) {
    Interface i;
    if (read_interface(r, driver_dir, name, i)) found.push_back(std::move(i));
  }
  std::sort(found.begin(), found.end(),
            [](const Interface& a, const Interface& b) { return a.place < b.place; });
  // Two printer interfaces of one device are told apart by number, as
  // Windows does for every device of several interfaces.
  for (size_t a = 0; a < found.size(); ++a)
    for (size_t b = a + 1; b < found.size(); ++b)
      if (found[a].device == found[b].device) found[a].composite = found[b].composite = true;
  for (Interface& i : found) i.path = make_path(i, false);
  std::vector<bool> clash(found.size(), false);
  for (size_t a = 0; a < found.size(); ++a)
    for (size_t b = a + 1; b < found.size(); ++b)
      if (found[a].path == found[b].path) clash[a] = clash[b] = true;
  for (size_t a = 0; a < found.size(); ++a)
    if (clash[a]) found[a].path = make_path(found[a], true);
  return true;
}

void sleep_step() {
  timespec step{0, kBusyStepMs * 1000000L};
  while (nanosleep(&step, &step) != 0 && errno == EINTR) {
  }
}

// Opens the interface's node, and only when it is the character device
// sysfs names: a stale or planted node is refused.
int open_node(const Interface& i, int flags) {
  struct stat st {};
  if (stat(i.node.c_str(), &st) != 0) return -1;
  if (!S_ISCHR(st.st_mode) || st.st_rdev != i.rdev) {
    errno = ENODEV;
    return -1;
  }
  int fd = open(i.node.c_str(), flags);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != i.rdev) {
    close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

// Looks the path up and opens it, waiting out another opener for a while.
int open_interface(const char* path, int flags, std::string* node) {
  std::vector<Interface> found;
  for (int waited = 0;; waited += kBusyStepMs) {
    if (!scan(found)) {
      errno = ENODEV;
      return -1;
    }
    auto it = std::find_if(found.begin(), found.end(),
                           [path](const Interface& i) { return i.path == path; });
    if (it == found.end()) {
      errno = ENOENT;
      return -1;
    }
    if (node) *node = it->node;
    int fd = open_node(*it, flags);
    if (fd >= 0 || errno != EBUSY || waited >= kBusyWaitMs) return fd;
    sleep_step();
  }
}

} // namespace

void posix_set_roots(const char* sys, const char* dev) {
  std::lock_guard<std::mutex> hold(roots_guard);
  sys_root = sys && *sys ? sys : "/sys";
  dev_root = dev && *dev ? dev : "/dev";
}

bool usb_enumerate(void* ctx, void (*found)(void* ctx, const char* path)) {
  std::vector<Interface> interfaces;
  if (!scan(interfaces)) return false;
  for (const Interface& i : interfaces) found(ctx, i.path.c_str());
  return true;
}

bool usb_is_interface_path(const char* path) {
  return path && std::strncmp(path, kInterfacePrefix, sizeof kInterfacePrefix - 1) == 0;
}

int usb_open(const char* path, int flags) {
  return open_interface(path, flags, nullptr);
}

bool posix_check_printers(void* ctx, void (*seen)(void* ctx, const PrinterAccess& access)) {
  std::vector<Interface> interfaces;
  if (!scan(interfaces)) return false;
  for (const Interface& i : interfaces) {
    std::string node = i.node;
    int fd = open_interface(i.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, &node);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    seen(ctx, PrinterAccess{i.path.c_str(), node.c_str(), error});
  }
  return true;
}

} // namespace vesk
