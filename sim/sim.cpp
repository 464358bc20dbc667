/*
 * Plays the printers, their wire and the operating system services behind the library's platform
 * table, all out of one in-memory World. A write appends bytes to its handle's input; parse_frames
 * cuts whole frames off it and shows each to the print side, then answer_frame queues the reply in
 * the handle's output, where a later read fetches it. Opens, writes, reads and closes are logged
 * as Ops, and misuse of a handle or of the lock becomes a violation text while the run goes on.
 * Printers are added after reset(), which drops them all, and install() hands the table to the
 * library. Time is a counter, so a simulated sleep takes no real time.
 */
#include "sim.h"

#include "exports/library.h"
#include "transport/capabilities.h"
#include "transport/models.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vesk::sim {

namespace {

constexpr uint8_t kEsc = 27;
constexpr size_t kHeaderSize = 32;

// One open (or closed) handle. Closed handles stay in the table so a stale
// handle is still recognised as closed; the handle is a number never given
// out twice, so one forgotten (forget_closed_devices) is still an unknown
// handle and never another device.
struct SimDevice {
  int printer = -1;
  // Fixed at open; transfer_device holds the time limit of each later transfer against it.
  bool overlapped = false;
  bool closed = false;
  std::vector<uint8_t> in; // bytes written, not yet a whole frame
  std::deque<uint8_t> out; // answers waiting to be read
};

// Only the address of the one instance matters: it serves as a lock handle that is not null, and
// nothing reads the member.
struct SimLock {
  int unused = 0;
};
struct SimTrace {
  int unused = 0;
};

// What reset() restores by assigning a fresh World, so the initializers here are the state a run
// starts from. A value that has to survive a reset must live outside this struct, as live and
// last_handle do.
struct World {
  std::deque<Printer> printers; // deque: printer() references survive add_printer
  std::unordered_map<uintptr_t, SimDevice> devices; // by handle
  bool enumeration_fails = false;

  // Grows with each device operation until clear_ops() or reset(); a push may move the elements,
  // so an Op& does not outlast the next record().
  std::vector<Op> ops;
  std::vector<std::string> violations;

  int fault_nth = 0; // 0: none armed
  FaultKind fault_kind = FaultKind::Fail;
  bool fault_persist = false;
  // Opens, writes and reads since the fault was last armed or cleared; closes are not counted.
  int ops_counted = 0;
  bool fired = false;

  bool lock_create_fails = false;
  bool lock_open_fails = false;
  int lock_waits = 0;
  int lock_releases = 0;
  // How often the owner has taken the lock without releasing it; 0 means free.
  int lock_depth = 0;
  // Means something only while lock_depth is above 0.
  std::thread::id lock_owner;

  bool listener = false;
  std::vector<std::string> traces;

  uint32_t clock = 0;
  uint32_t last_error = 0;

  int alloc_fail_nth = 0;
  int alloc_calls = 0;
};

World world;
// Outlives reset(): blocks the library still holds are still live.
int live = 0;
// Outlives reset() too: handles the library still holds stay stale.
uintptr_t last_handle = 0;
SimLock the_lock;
SimTrace the_trace;

// Every entry of the table runs under `guard`, so threads of the library
// may call it at once: one device operation at a time, each whole, like
// the one wire a printer has. Recursive because frame handlers run under it
// and may call back into the simulator.
std::recursive_mutex guard;
using Guard = std::unique_lock<std::recursive_mutex>;
// The simulated machine-wide lock keeps other threads waiting as the real
// one does; its owner may take it again.
std::condition_variable_any lock_freed;

// Held by the calling thread: what a device operation is checked against.
bool held() {
  // The depth is tested as well as the owner, so a free lock counts as held by nobody whatever
  // lock_owner says.
  return world.lock_depth > 0 && world.lock_owner == std::this_thread::get_id();
}

// Only notes the broken rule; whether the operation still goes ahead is up to the caller.
void violation(const std::string& message) {
  world.violations.push_back(message);
}

std::string who(int printer) {
  return "printer " + std::to_string(printer);
}

SimDevice* find_device(Device* handle) {
  auto d = world.devices.find(reinterpret_cast<uintptr_t>(handle));
  return d == world.devices.end() ? nullptr : &d->second;
}

// Counts one device operation; true when the armed fault hits it.
bool fault_hits() {
  ++world.ops_counted;
  if (world.fault_nth <= 0) return false;
  // With fault_nth 3, operation 3 alone is hit; with fault_persist, operations 3, 4, 5 and so on
  // are.
  bool hit = world.ops_counted == world.fault_nth ||
             (world.fault_persist && world.ops_counted > world.fault_nth);
  if (hit) world.fired = true;
  return hit;
}

int fault_result() {
  return world.fault_kind == FaultKind::TimeOut ? kIoTimedOut : kIoFailed;
}

// The reference returned is good only until the next record(), since ops is a vector. The lock
// state is taken here, at the moment of the operation.
Op& record(OpKind kind, int printer) {
  Op op;
  op.kind = kind;
  op.printer = printer;
  op.lock_held = held();
  world.ops.push_back(std::move(op));
  return world.ops.back();
}

// Checks common to reads and writes; null when the handle is unusable.
SimDevice* transfer_device(Device* handle, const char* what, uint32_t timeout_ms) {
  SimDevice* d = find_device(handle);
  int printer = d ? d->printer : -1;
  if (!d)
    violation(std::string(what) + " on an unknown device handle");
  else if (d->closed)
    violation(std::string(what) + " on a closed device (" + who(printer) + ")");
  // Checked for unusable handles too, so one bad call can leave two violations.
  if (!held()) violation(std::string(what) + " outside the lock (" + who(printer) + ")");
  if (d && !d->closed) {
    if (!d->overlapped && timeout_ms != 0)
      violation(std::string(what) + " with a " + std::to_string(timeout_ms) +
                " ms limit on a blocking handle (" + who(printer) + ")");
    if (d->overlapped && timeout_ms == 0)
      violation(std::string(what) + " without a limit on an overlapped handle (" + who(printer) +
                ")");
  }
  // Only an unknown or closed handle stops the transfer. A missing lock or a limit of the wrong
  // kind is noted above, and the transfer still goes through.
  return d && !d->closed ? d : nullptr;
}

bool printer_present(int index) {
  // The lower bound matters: an open whose path matched nothing carries index -1.
  return index >= 0 && index < static_cast<int>(world.printers.size()) &&
         world.printers[index].present;
}

void answer_frame(SimDevice* d, const Frame& frame) {
  Answer answer;
  {
    Printer& p = world.printers[d->printer];
    auto h = p.handlers.find(frame.key);
    // Tested before the handlers and replies, so a printer that takes no pages says FPB0 even
    // where a test has set its own answer for this query.
    if (frame.key == "PINFO  FREE_PBUFFER" && !takes_pages(d->printer, nullptr)) {
      // A printer that is not idle has no buffer for a page.
      answer = reply("FPB0");
    } else if (h != p.handlers.end()) {
      // A copy: the handler may replace itself or add printers while it runs.
      Handler handler = h->second;
      // Runs with guard held by this thread; the recursive mutex is what lets the handler call the
      // simulator again.
      answer = handler(frame);
    } else {
      auto r = p.replies.find(frame.key);
      if (r != p.replies.end()) answer = r->second;
    }
  }
  // With no handler and no reply for the key, answer stays false and nothing is queued, so a read
  // finds only what earlier frames left.
  if (answer.answer) d->out.insert(d->out.end(), answer.wire.begin(), answer.wire.end());
}

// Takes every whole frame off the front of the input stream.
void parse_frames(SimDevice* d) {
  // Works on the handle's own buffer, so a frame may arrive split over several writes. Two writes
  // of 20 and 16 bytes make one frame of 36: the first leaves 20 bytes waiting, the second
  // completes the 32-byte header and a payload of 4.
  std::vector<uint8_t>& in = d->in;
  for (;;) {
    if (in.empty()) return;
    if (in[0] != kEsc) {
      // Bytes ahead of the next ESC belong to no frame and are dropped. Without any ESC, find
      // returns the end, the buffer empties and the next round returns.
      auto next = std::find(in.begin(), in.end(), kEsc);
      in.erase(in.begin(), next);
      continue;
    }
    if (in.size() < kHeaderSize) return;
    size_t length = 0;
    bool digits = true;
    // Header bytes 24 to 31 are the payload length in decimal: "00000004" gives 4. Eight digits
    // stay below 100,000,000, so the sum cannot overflow.
    for (size_t i = 24; i < 32; ++i) {
      if (in[i] < '0' || in[i] > '9')
        digits = false;
      else
        length = length * 10 + (in[i] - '0');
    }
    // A length field with anything but digits makes the frame a bare header; the bytes after it
    // are then scanned as new input.
    if (!digits) length = 0;
    if (in.size() < kHeaderSize + length) return;
    Frame frame;
    frame.printer = d->printer;
    frame.key.assign(in.begin() + 1, in.begin() + 24);
    while (!frame.key.empty() && frame.key.back() == ' ') frame.key.pop_back();
    frame.length.assign(in.begin() + 24, in.begin() + 32);
    frame.payload.assign(in.begin() + kHeaderSize, in.begin() + kHeaderSize + length);
    // The frame leaves the buffer before it is handled, so a handler that writes to the same
    // device does not meet it again.
    in.erase(in.begin(), in.begin() + kHeaderSize + length);
    // Recorded and shown to the print side before it is answered, so a handler already finds this
    // frame in received.
    world.printers[d->printer].received.push_back(frame);
    detail::print_frame(frame, world.printers[d->printer].model, d);
    answer_frame(d, frame);
  }
}

// --- the table ------------------------------------------------------------

bool enumerate_printers(void* ctx, void (*found)(void* ctx, const char* path)) {
  // The paths are copied under guard and reported after it is released, so the callback does not
  // hold up other threads and does not depend on the printer list staying unchanged.
  std::vector<std::string> paths;
  {
    Guard hold(guard);
    if (world.enumeration_fails) return false;
    for (const Printer& p : world.printers)
      if (p.present) paths.push_back(p.path);
  }
  for (const std::string& path : paths) found(ctx, path.c_str());
  return true;
}

Device* open_device(const char* path, bool overlapped) {
  Guard hold(guard);
  std::string asked = path ? path : "";
  int index = -1;
  if (!asked.empty())
    for (size_t i = 0; i < world.printers.size(); ++i)
      if (world.printers[i].present && world.printers[i].path == asked) {
        index = static_cast<int>(i);
        break;
      }
  Op& op = record(OpKind::Open, index);
  op.path = asked;
  op.overlapped = overlapped;
  op.result = 0;
  // Tested after the operation is recorded and before the path's outcome matters, so opens that
  // would fail anyway count towards the armed fault too.
  if (fault_hits()) return nullptr;
  if (index < 0 || world.printers[index].fail_open) return nullptr;
  // Counted up before use, so the first handle is 1 and null is left to mean failure. The number
  // is only cast to a pointer and looked up, never dereferenced.
  const uintptr_t handle = ++last_handle;
  SimDevice& d = world.devices[handle];
  d.printer = index;
  d.overlapped = overlapped;
  world.ops.back().result = 1;
  return reinterpret_cast<Device*>(handle);
}

int write_device(Device* handle, const void* data, uint32_t count, uint32_t timeout_ms,
                 uint32_t* moved) {
  Guard hold(guard);
  if (moved) *moved = 0;
  SimDevice* d = transfer_device(handle, "write", timeout_ms);
  Op& op = record(OpKind::Write, d ? d->printer : -1);
  op.count = count;
  op.timeout_ms = timeout_ms;
  if (data && count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    op.bytes.assign(bytes, bytes + count);
  }
  // An index stays right when ops reallocates, where the reference op would dangle.
  size_t at = world.ops.size() - 1; // parsing may run handlers that record more
  int result = kIoFailed;
  if (fault_hits())
    result = fault_result();
  else if (d && printer_present(d->printer))
    result = kIoDone;
  // Stored before the frames are parsed, so a handler that looks at ops sees this write with its
  // outcome.
  world.ops[at].result = result;
  if (result != kIoDone) return result;
  if (moved) *moved = count;
  if (count) {
    d->in.insert(d->in.end(), world.ops[at].bytes.begin(), world.ops[at].bytes.end());
    parse_frames(d);
  }
  return kIoDone;
}

int read_device(Device* handle, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved) {
  Guard hold(guard);
  if (moved) *moved = 0;
  SimDevice* d = transfer_device(handle, "read", timeout_ms);
  Op& op = record(OpKind::Read, d ? d->printer : -1);
  op.count = count;
  op.timeout_ms = timeout_ms;
  if (fault_hits()) return op.result = fault_result();
  if (!d || !printer_present(d->printer)) return op.result = kIoFailed;
  if (count == 0) return op.result = kIoDone;
  // A silent printer's answers stay queued in out; they can be read once silent is cleared, unless
  // the device is closed first.
  if (d->out.empty() || world.printers[d->printer].silent)
    // A blocking read with nothing coming would never return.
    return op.result = timeout_ms > 0 ? kIoTimedOut : kIoFailed;
  // A short read is a success: asking for 8 bytes with 3 queued delivers 3, and moved says so.
  size_t n = std::min<size_t>(count, d->out.size());
  op.bytes.assign(d->out.begin(), d->out.begin() + n);
  d->out.erase(d->out.begin(), d->out.begin() + n);
  std::memcpy(data, op.bytes.data(), n);
  if (moved) *moved = static_cast<uint32_t>(n);
  return op.result = kIoDone;
}

void close_device(Device* handle) {
  Guard hold(guard);
  SimDevice* d = find_device(handle);
  record(OpKind::Close, d ? d->printer : -1);
  if (!d) {
    violation("close of an unknown device handle");
    return;
  }
  if (d->closed) {
    violation("close of a closed device (" + who(d->printer) + ")");
    return;
  }
  // The entry stays so that a later use is reported as closed, not unknown; only its buffers are
  // emptied.
  d->closed = true;
  d->in.clear();
  d->out.clear();
  detail::keep_state();
}

LockHandle* create_lock(const char*) {
  Guard hold(guard);
  // The name is ignored: create_lock and open_lock give the same object, so all users share one
  // lock.
  return world.lock_create_fails ? nullptr : reinterpret_cast<LockHandle*>(&the_lock);
}

LockHandle* open_lock(const char*) {
  Guard hold(guard);
  return world.lock_open_fails ? nullptr : reinterpret_cast<LockHandle*>(&the_lock);
}

void wait_lock(LockHandle*) {
  Guard hold(guard);
  ++world.lock_waits;
  if (!held()) {
    // The wait lets go of guard, without which the owner could not get into release_lock. It
    // unlocks one level only, so a thread must not come here to wait with guard already held.
    lock_freed.wait(hold, [] { return world.lock_depth == 0; });
    world.lock_owner = std::this_thread::get_id();
  }
  // A second wait by the owner raises the depth to 2, and it then takes two releases to free the
  // lock.
  ++world.lock_depth;
}

void release_lock(LockHandle*) {
  Guard hold(guard);
  ++world.lock_releases;
  if (!held()) {
    violation("release of a lock that is not held");
    return;
  }
  // Waiters are woken only at the outermost release; each tests the depth again, so one gets the
  // lock and the others go on waiting.
  if (--world.lock_depth == 0) {
    world.lock_owner = std::thread::id();
    lock_freed.notify_all();
  }
}

void close_lock(LockHandle*) {}

TraceHandle* open_trace(const char*, const char*) {
  Guard hold(guard);
  // Null tells the library that nobody listens; otherwise the shared instance is just a handle
  // that is not null.
  return world.listener ? reinterpret_cast<TraceHandle*>(&the_trace) : nullptr;
}

void write_trace(TraceHandle*, const char* text, uint32_t length) {
  Guard hold(guard);
  world.traces.emplace_back(text, length);
}

void close_trace(TraceHandle*) {}

// One value for the whole simulated machine, not one per thread.
void set_last_error_slot(uint32_t code) {
  Guard hold(guard);
  world.last_error = code;
}
uint32_t get_last_error_slot() {
  Guard hold(guard);
  return world.last_error;
}
uint32_t tick_ms() {
  Guard hold(guard);
  return world.clock;
}
void sleep_ms(uint32_t ms) {
  Guard hold(guard);
  // Moves the clock that tick_ms reads, so time-outs measured with it pass at once.
  world.clock += ms;
}

void* alloc_zeroed(size_t bytes) {
  Guard hold(guard);
  ++world.alloc_calls;
  // The count goes on past the failure, so exactly one call fails until fail_alloc arms it again.
  if (world.alloc_fail_nth > 0 && world.alloc_calls == world.alloc_fail_nth) return nullptr;
  // At least one byte is asked for, because calloc may return null for a size of zero, which would
  // look like a failure.
  void* block = std::calloc(1, bytes ? bytes : 1);
  if (block) ++live;
  return block;
}

void free_block(void* block) {
  // Returning first keeps a null block from lowering live, which counts real allocations only.
  if (!block) return;
  Guard hold(guard);
  std::free(block);
  --live;
}

// Designated initializers have to follow the order in which Platform declares its members.
constexpr Platform kTable = {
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
    .set_last_error = set_last_error_slot,
    .get_last_error = get_last_error_slot,
    .tick_ms = tick_ms,
    .sleep_ms = sleep_ms,
    .alloc_zeroed = alloc_zeroed,
    .free_block = free_block,
};

// The loaded media as the printer reports it; the library reads the number
// after the first two characters.
const char* default_media(int model) {
  switch (model) {
  case 1:
  case 2:
    return "MD200";
  case 25:
    return "MD500";
  case 27:
    return "MD150";
  default:
    return "MD310";
  }
}

} // namespace

Answer reply(const std::string& payload) {
  char length[16];
  // Zero-padded to the eight digits the wire format has: reply("FPB1") puts "00000004FPB1" on the
  // wire.
  std::snprintf(length, sizeof length, "%08zu", payload.size());
  return Answer{true, std::string(length) + payload};
}

Answer raw(const std::string& wire) {
  return Answer{true, wire};
}

// --- world ------------------------------------------------------------------

void reset() {
  Guard hold(guard);
  // Drops the printers and all handles, so references from printer() end here and a handle from
  // before is unknown from now on.
  world = World{};
  detail::reset_printing();
  detail::reset_error_logs();
  detail::reset_maintenance();
  detail::reset_towers();
  detail::reset_unit_settings();
  detail::reset_state_file();
  // The fresh World has a lock depth of 0, so threads still waiting for the old lock must be woken
  // to see it.
  lock_freed.notify_all();
}

void install() {
  use_platform(&table());
}

const Platform& table() {
  return kTable;
}

int add_printer(int model) {
  return add_printer(model, default_firmware(model));
}

int add_printer(int model, const std::string& firmware) {
  int index = static_cast<int>(world.printers.size());
  Printer p;
  p.model = model;
  // Serials start at 1 while indexes start at 0: the first printer, index 0, is SIM0001.
  p.path = default_path(model, index + 1);
  p.replies["PINFO  FVER"] = reply(firmware);
  p.replies["PSTATUS"] = reply("0");
  const ModelRow* row = model_row(model);
  if (row && row->tower == TowerProbe::AskAddress) p.replies["PLNMINFADDRESS"] = reply("01");
  // What the media step at discovery and a print job ask before the page.
  p.replies["PINFO  RESOLUTION_V"] = reply("RV" + std::to_string(model_kind(model).resolution));
  p.replies["PINFO  MEDIA"] = reply(default_media(model));
  p.replies["PINFO  FREE_PBUFFER"] = reply("FPB1");
  world.printers.push_back(std::move(p));
  // These take the index, which names a printer only after the push above.
  detail::add_maintenance(index);
  detail::add_tower(index);
  detail::add_unit_settings(index);
  return index;
}

Printer& printer(int index) {
  assert(index >= 0 && index < static_cast<int>(world.printers.size()));
  return world.printers[index];
}

bool detail::model_takes(int model, int command_id) {
  for (const CommandRow& row : kCommands)
    if (row.id == command_id) return command_value(row, model) != 0;
  return false;
}

int printer_count() {
  return static_cast<int>(world.printers.size());
}

std::string default_path(int model, int serial) {
  const ModelRow* row = model_row(model);
  char tail[64];
  std::snprintf(tail, sizeof tail, "SIM%04d#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", serial);
  // A model without a row gets an empty pattern, so the path is still well formed but names no
  // model.
  return std::string("\\\\?\\usb#") + (row ? row->pattern : "") + tail;
}

std::string default_firmware(int model) {
  const ModelRow* row = model_row(model);
  return std::string(row ? row->prefix : "") + "01.30";
}

void fail_enumeration(bool on) {
  world.enumeration_fails = on;
}

// --- record -----------------------------------------------------------------

const std::vector<Op>& ops() {
  return world.ops;
}

void clear_ops() {
  // Leaves ops_counted alone, so an armed fault still strikes at the same operation.
  world.ops.clear();
}

void forget_closed_devices() {
  Guard hold(guard);
  // Open handles stay usable, and as last_handle is untouched the numbers removed here are not
  // given out again.
  std::erase_if(world.devices, [](const auto& d) { return d.second.closed; });
}

std::vector<std::vector<uint8_t>> writes() {
  std::vector<std::vector<uint8_t>> out;
  for (const Op& op : world.ops)
    if (op.kind == OpKind::Write && op.result == kIoDone) out.push_back(op.bytes);
  return out;
}

std::string text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

const std::vector<std::string>& violations() {
  return world.violations;
}

// --- faults -----------------------------------------------------------------

void arm_fault(int nth, FaultKind kind, bool persist) {
  world.fault_nth = nth;
  world.fault_kind = kind;
  world.fault_persist = persist;
  // Counting starts anew, so arm_fault(1, ...) hits the very next open, write or read.
  world.ops_counted = 0;
  world.fired = false;
}

void clear_fault() {
  // An nth of 0 disarms the fault, and the count and the fired flag start over with it.
  arm_fault(0, FaultKind::Fail, false);
}

int device_ops_counted() {
  return world.ops_counted;
}

bool fault_fired() {
  return world.fired;
}

// --- lock, trace, clock, last error, memory --------------------------------

void fail_lock(bool create_fails, bool open_fails) {
  world.lock_create_fails = create_fails;
  world.lock_open_fails = open_fails;
}

int lock_waits() {
  return world.lock_waits;
}
int lock_releases() {
  return world.lock_releases;
}
bool lock_held() {
  Guard hold(guard);
  return world.lock_depth > 0;
}

void trace_listener(bool present) {
  world.listener = present;
}
const std::vector<std::string>& traces() {
  return world.traces;
}
void clear_traces() {
  world.traces.clear();
}

uint32_t now() {
  return world.clock;
}
void advance(uint32_t ms) {
  world.clock += ms;
}
uint32_t last_error() {
  return world.last_error;
}

void fail_alloc(int nth) {
  world.alloc_fail_nth = nth;
  // Restarting the count makes nth relative to this call: fail_alloc(1) fails the next allocation.
  world.alloc_calls = 0;
}

int live_blocks() {
  Guard hold(guard);
  return live;
}

} // namespace vesk::sim
