// The drop-in library's simulator: printers, faults and the page folder
// from the environment, and a table that keeps a long-running application's
// record of operations short.
#include "sim.h"

#include "exports/library.h"
#include "transport/lifetime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <stdio.h> // renameat2
#include <unistd.h>
#endif

namespace vesk::sim {

namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// 1 to 9 decimal digits; -1 otherwise.
long number_of(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

struct Dropin {
  DropinHost host;
  std::string folder;           // empty: pages are not written
  bool raw_planes = false;      // VESKSTAT_SIMULATE_RAW=1: pages as the planes came
  std::map<int, int> last_page; // by printer: the number of its last page file
  bool write_reported = false;
  // Device operations one at a time with the trimming of their record.
  std::mutex devices;
};

// Made at first use, so that it exists whatever order the objects of the
// library are constructed in.
Dropin& dropin() {
  static Dropin d;
  return d;
}

Platform dropin_table{};

void report(const std::string& text) {
  const std::string line = "veskstat: " + text;
  trace(line.c_str());
  if (dropin().host.messages) {
    std::fprintf(dropin().host.messages, "%s\n", line.c_str());
    std::fflush(dropin().host.messages);
  }
}

// What a printer that runs for days must not keep: every operation's bytes,
// every frame received and every closed handle.
void trim_record() {
  clear_ops();
  forget_closed_devices();
  for (int i = 0; i < printer_count(); ++i) printer(i).received.clear();
}

Device* open_device(const char* path, bool overlapped) {
  std::lock_guard<std::mutex> hold(dropin().devices);
  return table().open_device(path, overlapped);
}

int write_device(Device* device, const void* data, uint32_t count, uint32_t timeout_ms,
                 uint32_t* moved) {
  std::lock_guard<std::mutex> hold(dropin().devices);
  return table().write_device(device, data, count, timeout_ms, moved);
}

int read_device(Device* device, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved) {
  std::lock_guard<std::mutex> hold(dropin().devices);
  return table().read_device(device, data, count, timeout_ms, moved);
}

void close_device(Device* device) {
  std::lock_guard<std::mutex> hold(dropin().devices);
  table().close_device(device);
  trim_record();
}

// On the disk before it gets its name, so that a name never shows an empty
// file, whatever happens after.
bool flush_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0) return false;
#ifdef _WIN32
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// The page as pid<id>-SIM<nnnn>-page<n>.png in a name no file has yet;
// the reason when it cannot be written. It is written whole under a
// temporary name first, "." + that name + ".tmp", which no page file has,
// so a page file is whole or absent even when the process is killed; a
// temporary file left by a killed process stays as it is (its name says
// whose it was) and its name counts as taken.
bool write_page_file(const PrintedPage& page, std::string* reason) {
  Dropin& d = dropin();
  namespace fs = std::filesystem;
  std::error_code failed;
  fs::create_directories(fs::path(d.folder), failed);
  if (failed) {
    *reason = "cannot make the folder " + d.folder + ": " + failed.message();
    return false;
  }
  const size_t pixels = size_t{page.width} * page.height;
  if (pixels == 0 || page.y.size() != pixels || page.m.size() != pixels ||
      page.c.size() != pixels) {
    *reason = "the page has no picture";
    return false;
  }
  char stem[48];
  std::snprintf(stem, sizeof stem, "pid%lu-SIM%04d-page",
                static_cast<unsigned long>(d.host.process_id), page.printer + 1);
  int& n = d.last_page[page.printer];
  std::string temporary; // empty until the page is in it
  for (;;) {
    if (n == INT_MAX) {
      *reason = "no page number left for " + std::string(stem);
      break;
    }
    const std::string name = stem + std::to_string(++n) + ".png";
    const std::string path = (fs::path(d.folder) / name).string();
    if (temporary.empty()) {
      const std::string writing = (fs::path(d.folder) / ("." + name + ".tmp")).string();
      std::FILE* file = d.host.create_new(writing.c_str());
      if (!file && errno == EEXIST) continue;
      if (!file) {
        *reason = "cannot write " + path + ": " + std::strerror(errno);
        return false;
      }
      bool ok = write_page_png(page, d.raw_planes, file) && flush_to_disk(file);
      if (std::fclose(file) != 0) ok = false;
      temporary = writing;
      if (!ok) {
        *reason = "cannot write " + path;
        break;
      }
    }
    if (name_new(temporary, path)) {
#ifndef _WIN32
      // Named: a failure here leaves a second name of the whole page.
      fs::remove(fs::path(temporary), failed);
#endif
      return true;
    }
    if (errno != EEXIST) {
      *reason = "cannot give " + temporary + " the name " + path + ": " + std::strerror(errno);
      break;
    }
  }
  if (!temporary.empty()) fs::remove(fs::path(temporary), failed); // no half page left behind
  return false;
}

void take_page(PrintedPage& page) {
  Dropin& d = dropin();
  std::string reason;
  if (!d.folder.empty() && !write_page_file(page, &reason) && !d.write_reported) {
    d.write_reported = true;
    const char* rest = "; the print went on, later failures are not reported";
    report("VESKSTAT_SIMULATE_OUT: " + reason + rest);
  }
  // The picture is in its file: a long run keeps no planes.
  std::vector<uint8_t>().swap(page.y);
  std::vector<uint8_t>().swap(page.m);
  std::vector<uint8_t>().swap(page.c);
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

} // namespace

bool name_new(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  // An existing name may be refused with EACCES.
  const int error = errno;
  std::error_code ignored;
  errno = std::filesystem::exists(to, ignored) ? EEXIST : error;
  return false;
#else
  if (link(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return false;
  // A file system without hard links (a FAT stick): a move that refuses an
  // existing name, or, where even that is missing, a look before the move.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  std::error_code ignored;
  if (std::filesystem::exists(to, ignored)) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool parse_faults(const std::string& text, int printers, Faults* faults, std::string* error) {
  *faults = Faults{};
  if (trimmed(text).empty()) return true;
  const char* kForms = " is not one of fail@N, time-out@N (N from 1; N+ for that operation and "
                       "every later one) and status=S[@P]";
  size_t from = 0;
  for (;;) {
    size_t comma = text.find(',', from);
    const std::string item =
        trimmed(text.substr(from, comma == std::string::npos ? comma : comma - from));
    const std::string quoted = "\"" + item + "\"";
    bool fail = item.rfind("fail@", 0) == 0, time_out = item.rfind("time-out@", 0) == 0;
    if (fail || time_out) {
      std::string n = item.substr(item.find('@') + 1);
      bool persist = !n.empty() && n.back() == '+';
      if (persist) n.pop_back();
      long nth = number_of(n);
      if (nth < 1) {
        *error = quoted + kForms;
        return false;
      }
      if (faults->nth) {
        *error = quoted + ": one fail or time-out at most";
        return false;
      }
      faults->nth = static_cast<int>(nth);
      faults->kind = fail ? FaultKind::Fail : FaultKind::TimeOut;
      faults->persist = persist;
    } else if (item.rfind("status=", 0) == 0) {
      std::string status = item.substr(7);
      int index = -1;
      size_t at = status.find('@');
      if (at != std::string::npos) {
        long p = number_of(status.substr(at + 1));
        if (p < 1 || p > printers) {
          *error = quoted + ": there is no printer " + status.substr(at + 1) + " (" +
                   std::to_string(printers) + " listed)";
          return false;
        }
        index = static_cast<int>(p - 1);
        status.resize(at);
      }
      if (number_of(status) < 0) {
        *error = quoted + kForms;
        return false;
      }
      if (!faults->status.emplace(index, status).second) {
        *error =
            quoted + ": the status of " +
            (index < 0 ? std::string("every printer") : "printer " + std::to_string(index + 1)) +
            " is given twice";
        return false;
      }
    } else {
      *error = quoted + kForms;
      return false;
    }
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

void arm_faults(const Faults& faults) {
  if (faults.nth) arm_fault(faults.nth, faults.kind, faults.persist);
  // The one for every printer first: a printer's own wins.
  for (const auto& [index, status] : faults.status)
    for (int i = 0; i < printer_count(); ++i)
      if (index == i || index < 0) printer(i).replies["PSTATUS"] = reply(status);
}

void dropin_load(const DropinHost& host) {
  Dropin& d = dropin();
  d.host = host;
  d.folder.clear();
  d.raw_planes = false;
  d.last_page.clear();
  d.write_reported = false;
  Platform& t = dropin_table;
  t = table();
  t.open_device = open_device;
  t.write_device = write_device;
  t.read_device = read_device;
  t.close_device = close_device;
  // What the application sees of the library stays the OS's.
  t.open_trace = host.os->open_trace;
  t.write_trace = host.os->write_trace;
  t.close_trace = host.os->close_trace;
  t.set_last_error = host.os->set_last_error;
  t.get_last_error = host.os->get_last_error;

  const std::string list = variable("VESKSTAT_SIMULATE");
  const std::string fault_text = variable("VESKSTAT_SIMULATE_FAULT");
  std::vector<ListedPrinter> printers;
  Faults faults;
  std::string error, problem;
  if (!parse_list(list, &printers, &error))
    problem = "VESKSTAT_SIMULATE=\"" + list + "\": " + error;
  else if (!parse_faults(fault_text, static_cast<int>(printers.size()), &faults, &error))
    problem = "VESKSTAT_SIMULATE_FAULT=\"" + fault_text + "\": " + error;
  if (problem.empty()) {
    for (const ListedPrinter& p : printers) add_listed_printer(p);
    const std::string state = variable("VESKSTAT_SIMULATE_STATE");
    if (!trimmed(state).empty() && !use_state_file(state, &error, [](const std::string& why) {
          report("VESKSTAT_SIMULATE_STATE: " + why);
        })) {
      problem = "VESKSTAT_SIMULATE_STATE=\"" + state + "\": " + error;
      reset();
    }
  }
  if (problem.empty()) {
    arm_faults(faults);
    const std::string folder = variable("VESKSTAT_SIMULATE_OUT");
    d.folder = trimmed(folder).empty() ? "" : folder;
    d.raw_planes = trimmed(variable("VESKSTAT_SIMULATE_RAW")) == "1";
  }
  set_page_sink(take_page);
  use_platform(&dropin_table);
  if (!problem.empty()) report(problem + "; no simulated printers");
}

} // namespace vesk::sim
