/*
 * Finds the attached printers, gives each a port, and holds the locks that guard the port table.
 * Discovery gathers the device paths, probes each one against the model rows, sorts what it found
 * by key, and only then replaces g_ports and g_port_list. ExportScope keeps the table steady while
 * a call uses it, whereas the device lock covers a single exchange with a printer. discover_ports
 * takes no scope itself, so the exclusive one must be held by its caller.
 */
#include "transport/ports.h"
#include "transport/transaction.h"

#include "transport/capabilities.h"
#include "transport/frame.h"
#include "transport/lifetime.h"
#include "transport/transfer.h"

#include <condition_variable>
#include <cstring>

namespace vesk {

PortRecord g_ports[kPortTableSize];

namespace {

// Shared by the exports, exclusive for discovery. A waiting discovery holds
// new callers back, so threads calling without pause cannot starve it (as
// a reader-preferring lock would).
class TableLock {
public:
  void lock_shared() {
    std::unique_lock<std::mutex> hold(m_);
    turn_.wait(hold, [this] { return !writing_ && writers_waiting_ == 0; });
    ++readers_;
  }
  void unlock_shared() {
    std::lock_guard<std::mutex> hold(m_);
    // Readers and writers wait on the same condition, so all are woken and each tests its own
    // predicate again.
    if (--readers_ == 0) turn_.notify_all();
  }
  void lock() {
    std::unique_lock<std::mutex> hold(m_);
    // Counted before the wait, since this count is what holds new readers back.
    ++writers_waiting_;
    turn_.wait(hold, [this] { return !writing_ && readers_ == 0; });
    --writers_waiting_;
    writing_ = true;
  }
  void unlock() {
    std::lock_guard<std::mutex> hold(m_);
    writing_ = false;
    turn_.notify_all();
  }

private:
  std::mutex m_;
  std::condition_variable turn_;
  int readers_ = 0;
  int writers_waiting_ = 0;
  bool writing_ = false;
};

TableLock table_lock;
std::recursive_mutex port_mutexes[kPortTableSize];
// Guards the path bytes, so that copy_port_path cannot see a path half cleared by clear_port_path.
std::mutex path_lock;
// Exports call exports (the media step, SendImageData's queries): only the
// outermost takes the table lock.
thread_local int scope_depth = 0;
thread_local bool scope_exclusive = false;
} // namespace

// An inner scope takes no lock and its `exclusive` has no effect. A thread that needs the table
// exclusively must ask for that in its outermost scope.
ExportScope::ExportScope(bool exclusive) : held_(scope_depth == 0), exclusive_(exclusive) {
  if (held_) {
    scope_exclusive = exclusive_;
    if (exclusive_)
      table_lock.lock();
    else
      table_lock.lock_shared();
  }
  ++scope_depth;
}

ExportScope::~ExportScope() {
  --scope_depth;
  if (held_) {
    if (exclusive_)
      table_lock.unlock();
    else
      table_lock.unlock_shared();
  }
}

// Lets discovery in during a long wait, but only from an outermost shared scope, because with
// deeper nesting an outer caller still relies on the table. The depth stays 1 meanwhile, so a
// scope opened inside the yield takes no lock. The table may have been rebuilt by the end, so
// anything read from a record before must be read again.
ExportScopeYield::ExportScopeYield() : yielded_(scope_depth == 1 && !scope_exclusive) {
  if (yielded_) table_lock.unlock_shared();
}

ExportScopeYield::~ExportScopeYield() {
  if (yielded_) table_lock.lock_shared();
}

std::recursive_mutex& port_mutex(int port) {
  // Ports out of range share the last mutex, so the reference is valid for any number.
  return port_mutexes[port >= 0 && port < kPortTableSize ? port : kPortTableSize - 1];
}

void clear_port_path(PortRecord& r) {
  std::lock_guard<std::mutex> hold(path_lock);
  std::memset(r.path, 0, sizeof r.path);
}

int copy_port_path(const PortRecord& r, char* out, size_t capacity) {
  std::lock_guard<std::mutex> hold(path_lock);
  size_t length = strnlen(r.path, kPathSize);
  if (length == 0 || length >= static_cast<size_t>(kPathSize) || capacity < length + 1) return -1;
  std::memcpy(out, r.path, length + 1);
  return static_cast<int>(length);
}
uint8_t g_port_list[kPortListSize];
int32_t g_tower_diag_flag = 0;

PortRecord* port_record(int port) {
  if (port < 0 || port >= kPortTableSize) return nullptr;
  return &g_ports[port];
}

int registered_ports() {
  int count = 0;
  while (count < kPortTableSize && g_ports[count].kind != 0) ++count;
  return count;
}

// Writes the frame, then reads eight decimal digits giving the reply's length, then that many
// bytes: "00000012" is followed by a read of 12. Returns that length, kTimedOut or kFailed. It
// takes no lock, so the caller must hold the device lock throughout, or another process could come
// between the write and the reads.
int exchange(Device* device, const char* frame, int32_t length, char* reply, int32_t capacity,
             uint32_t timeout_ms) {
  if (length < 0) return kFailed;
  int r = timed_write(device, frame, static_cast<uint32_t>(length), timeout_ms);
  if (r == kIoTimedOut) return kTimedOut;
  if (r == 0) return kFailed;
  char field[9] = {};
  r = timed_read(device, field, 8, timeout_ms);
  if (r == kIoTimedOut) return kTimedOut;
  if (r == 0) return kFailed;
  int64_t declared = 0;
  scan_decimal(field, 8, &declared);
  // Checked before the read, so a printer cannot overrun the reply buffer.
  if (declared < 0 || declared > capacity) return kFailed;
  r = timed_read(device, reply, static_cast<uint32_t>(declared), timeout_ms);
  if (r == kIoTimedOut) return kTimedOut;
  if (r == 0) return kFailed;
  return static_cast<int>(declared);
}

int query_on_handle(Device* device, const char* frame, int32_t length, char* reply) {
  if (!lock_acquire()) return kFailed;
  // One byte less than the buffer is offered, so a buffer zeroed by the caller stays terminated
  // for the string functions.
  int result = exchange(device, frame, length, reply, kDiscoveryReplySize - 1, kDiscoveryTimeoutMs);
  lock_release();
  return result;
}

namespace {

struct Found {
  PortRecord records[kMaxPrinters];
  int count;
  uint8_t counters[kCounterCount];
};

// Two characters read as a decimal number, the way the version digits are.
int32_t two_digit_value(const char* reply, int from, int end) {
  char digits[3] = {};
  int n = 0;
  // Positions outside the reply are skipped: with the dot at index 1, only the character at index
  // 0 is read.
  for (int i = from; i < from + 2; ++i)
    if (i >= 0 && i < end) digits[n++] = reply[i];
  int64_t value = 0;
  scan_decimal(digits, static_cast<size_t>(n), &value);
  return static_cast<int32_t>(value);
}

void accept(Found& found, const char* path, const ModelRow& model, int32_t version, int32_t tower) {
  PortRecord& r = found.records[found.count++];
  std::memset(&r, 0, sizeof r);
  // Fits because collect_path drops any path that would not.
  std::strcpy(r.path, path);
  r.model_id = model.id;
  r.firmware_version = version;
  r.tower_flag = tower;
  r.layout_port = -1;
  if (model.counter >= 0) {
    r.kind = model.kind;
    // Models that share a counter share one run of ordinals, which starts at 1. A model without a
    // counter keeps kind 0.
    r.ordinal = found.counters[model.counter]++;
  }
  r.resolution = kind_row(r.kind).resolution;
}

// Tries the model rows on one interface; registers at most one printer.
void probe_interface(Found& found, const char* path) {
  // The last row whose query was answered. It is the fallback when the printer replies but no row
  // accepts the reply.
  const ModelRow* candidate = nullptr;
  int32_t candidate_version = 0;
  for (const ModelRow& row : kModels) {
    if (!std::strstr(path, row.pattern)) continue;
    Device* device = platform().open_device(path, true);
    if (!device) continue;
    if (row.fixed_version) {
      platform().close_device(device);
      accept(found, path, row, row.fixed_version, 0);
      return;
    }
    char frame[64] = {};
    int length = format_frame(frame, sizeof frame, "%cPINFO  FVER                    ", kEsc);
    char reply[kDiscoveryReplySize] = {};
    if (!lock_acquire()) {
      platform().close_device(device);
      return;
    }
    int got = exchange(device, frame, length, reply, kDiscoveryReplySize - 1, kDiscoveryTimeoutMs);
    lock_release();
    // No answer gives up the interface altogether, even if an earlier row had become the
    // candidate.
    if (got <= 0) {
      platform().close_device(device);
      return;
    }
    candidate = &row;
    candidate_version = 0;
    if (std::strncmp(reply, row.prefix, static_cast<size_t>(row.length)) != 0) {
      platform().close_device(device);
      continue;
    }
    // "LN 02.15" has its dot at index 5, so the version is 2 * 100 + 15 = 215.
    const char* dot = std::strchr(reply, '.');
    int end = static_cast<int>(std::strlen(reply));
    if (dot) {
      int at = static_cast<int>(dot - reply);
      candidate_version =
          two_digit_value(reply, at - 2, end) * 100 + two_digit_value(reply, at + 1, end);
    }
    // With "HC" after the dot, model 19 is passed over and model 21, which has the same pattern
    // and prefix, takes the printer.
    if (row.later_model_mark && std::strstr(dot ? dot + 1 : reply, row.later_model_mark)) {
      platform().close_device(device);
      continue;
    }
    int32_t tower = 0;
    if (row.tower == TowerProbe::AskAddress) {
      char address[64] = {};
      int n = format_frame(address, sizeof address, "%cPLNMINFADDRESS                 ", kEsc);
      char answer[kDiscoveryReplySize] = {};
      // Any reply counts as a tower; its content is not looked at.
      if (query_on_handle(device, address, n, answer) > 0) tower = 1;
    } else if (row.tower == TowerProbe::Always) {
      tower = 1;
    }
    platform().close_device(device);
    accept(found, path, row, candidate_version, tower);
    return;
  }
  if (candidate) accept(found, path, *candidate, candidate_version, 0);
}

struct Paths {
  char (*items)[kPathSize];
  int count;
  int capacity;
  bool overflow;
};

void collect_path(void* ctx, const char* path) {
  Paths& paths = *static_cast<Paths*>(ctx);
  size_t n = std::strlen(path);
  // A path that does not fit the record whole cannot name the device again.
  if (n == 0 || n >= kPathSize) return;
  if (paths.count == paths.capacity) {
    paths.overflow = true;
    return;
  }
  std::memcpy(paths.items[paths.count++], path, n + 1);
}

int32_t sort_key(const PortRecord& r) {
  // Tower printers sort first: kind 3 with ordinal 2 gives 1000 + 300 + 2 = 1302 with a tower and
  // 999999302 without. The key is never 0, which the rebuild needs to recognise a free slot.
  int32_t key = r.tower_flag ? r.tower_flag * 1000 : 999999000;
  if (kind_row(r.kind).sorted_by_kind) key += r.kind * 100;
  return key + r.ordinal;
}

} // namespace

int discover_ports(const DiscoverySteps& steps) {
  Found* found = static_cast<Found*>(platform().alloc_zeroed(sizeof(Found)));
  if (!found) return 0;
  for (uint8_t& c : found->counters) c = 1;

  // Interfaces beyond what the table can take are never looked at, so the
  // list is bounded; the whole set is had before any device is touched.
  constexpr int kPathCapacity = 1024;
  Paths paths{static_cast<char(*)[kPathSize]>(
                  platform().alloc_zeroed(sizeof(char[kPathSize]) * kPathCapacity)),
              0, kPathCapacity, false};
  // Up to here a failure leaves the old table and list untouched.
  if (!paths.items || !platform().enumerate_printers(&paths, collect_path)) {
    platform().free_block(paths.items);
    platform().free_block(found);
    return 0;
  }
  g_tower_diag_flag = 0;
  // Stays on until the last per-port step and is then switched off, so an earlier
  // SetPrinterFilter(1) does not outlast a completed discovery.
  g_filter_on = 1;

  for (int i = 0; i < paths.count && found->count < kMaxPrinters; ++i)
    probe_interface(*found, paths.items[i]);
  platform().free_block(paths.items);

  int n = found->count;
  for (int i = 0; i < n; ++i) found->records[i].sort_key = sort_key(found->records[i]);

  // Runs while the old records are still in place, as the next line erases them.
  steps.before_rebuild();
  std::memset(g_ports, 0, sizeof g_ports);
  std::memset(g_port_list, 0xFF, sizeof g_port_list);
  for (int i = 0; i < n; ++i) {
    // The rank is the number of smaller keys, and equal keys move on to the next free slot in the
    // order found. Keys 1302, 999999301, 1302 land in slots 0, 2 and 1.
    int rank = 0;
    for (int j = 0; j < n; ++j)
      if (found->records[j].sort_key < found->records[i].sort_key) ++rank;
    while (g_ports[rank].sort_key != 0) ++rank;
    g_ports[rank] = found->records[i];
    g_ports[rank].port_index = rank;
  }

  for (int p = 0; p < n; ++p) {
    const PortRecord& r = g_ports[p];
    int32_t number = r.ordinal;
    // After every printer counted by `numbered_after`, whose count is final.
    const int8_t after = model_row(r.model_id)->numbered_after;
    // Counters start at 1, so the count is one less. With two printers on counter 2, a model 3
    // printer with ordinal 1 is numbered 3.
    if (after >= 0) number += found->counters[after] - 1;
    g_port_list[2 * p] = static_cast<uint8_t>(r.kind);
    g_port_list[2 * p + 1] = static_cast<uint8_t>(number);
  }
  platform().free_block(found);

  build_capability_flags();
  for (int p = 0; p < n; ++p) steps.for_each_record(p);
  g_filter_on = 0;
  return 1;
}

} // namespace vesk
