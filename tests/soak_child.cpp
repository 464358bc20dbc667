// Helper process of the soak test: one of several users of the same printers
// on the machine. Its printers are simulated, its machine-wide lock is the
// OS's own under a name of the test's, and every transfer is checked against
// the shared record: no other thread may be inside the lock, nor in another
// exchange with the printer.
//
//   vesk_soak_child <shared file> <lock name> <slot> <threads> <end>
//     <end>: steady-clock milliseconds at which the threads stop.
// Exit status 0 when every answer was the printer's own and every frame
// sent was answered; the figures go to the process's slot.
#include "platform/platform.h"
#include "sim.h"
#include "soak_shared.h"
#include "veskstat.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace vesk;
using Clock = std::chrono::steady_clock;

soak::Shared* shared = nullptr;
soak::ProcessSlot* slot = nullptr;
int32_t my_pid = 0;
LockHandle* os_lock = nullptr;
LockHandle* sim_lock = nullptr;
std::string paths[soak::kPrinters];
std::string firmware[soak::kPrinters];

std::atomic<uint32_t> next_thread{1};
thread_local uint32_t thread_number = 0;
thread_local int depth = 0;        // this thread's holds of the lock
thread_local uint32_t claimed = 0; // printers this hold has exchanged with

uint64_t me() {
  if (thread_number == 0) thread_number = next_thread++;
  return soak::tag(my_pid, thread_number);
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

std::string who(uint64_t tag) {
  return "process " + std::to_string(soak::tag_pid(tag)) + " thread " +
         std::to_string(tag & 0xFFFF);
}

void overlap(const std::string& what) {
  if (shared->overlaps++ == 0)
    std::snprintf(shared->first_overlap, sizeof shared->first_overlap, "%s", what.c_str());
}

// Gone, or a zombie. A process just killed may still be on its way out
// when its lock is passed on, so it gets a moment.
bool dead(int32_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    size_t name_end = text.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= text.size()) return true;
    char state = text[name_end + 2];
    if (state == 'Z' || state == 'X') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// --- the table: the simulator's devices, the OS's lock -------------------

struct SoakDevice {
  Device* inner;
  int printer;
};

SoakDevice* unwrap(Device* d) {
  return reinterpret_cast<SoakDevice*>(d);
}

void check_transfer(int printer) {
  const uint64_t self = me();
  const uint64_t holder = shared->holder.load();
  if (holder != self)
    overlap("a transfer by " + who(self) + " while " + who(holder) + " held the lock");
  if (printer < 0) return;
  uint64_t seen = 0;
  if (!shared->owner[printer].compare_exchange_strong(seen, self) && seen != self) {
    if (soak::tag_pid(seen) != my_pid && dead(soak::tag_pid(seen))) {
      ++shared->taken_over;
      shared->owner[printer].compare_exchange_strong(seen, self);
    } else {
      overlap("printer " + std::to_string(printer) + ": a transfer by " + who(self) +
              " inside the exchange of " + who(seen));
    }
  }
  claimed |= 1u << printer;
}

Device* open_device(const char* path, bool overlapped) {
  Device* inner = sim::table().open_device(path, overlapped);
  if (!inner) return nullptr;
  int printer = -1;
  for (int i = 0; i < soak::kPrinters; ++i)
    if (path && paths[i] == path) printer = i;
  return reinterpret_cast<Device*>(new SoakDevice{inner, printer});
}

int write_device(Device* d, const void* data, uint32_t count, uint32_t timeout_ms,
                 uint32_t* moved) {
  check_transfer(unwrap(d)->printer);
  return sim::table().write_device(unwrap(d)->inner, data, count, timeout_ms, moved);
}

int read_device(Device* d, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved) {
  check_transfer(unwrap(d)->printer);
  return sim::table().read_device(unwrap(d)->inner, data, count, timeout_ms, moved);
}

void close_device(Device* d) {
  sim::table().close_device(unwrap(d)->inner);
  delete unwrap(d);
}

// The library's one lock handle stands for both locks: the OS's between
// processes and threads, the simulator's so that it sees its rules kept.
int token = 0;

LockHandle* get_lock(const char*) {
  return reinterpret_cast<LockHandle*>(&token);
}

void close_lock(LockHandle*) {}

void wait_lock(LockHandle*) {
  if (depth++ == 0) {
    os_platform().wait_lock(os_lock);
    const uint64_t self = me();
    const uint64_t before = shared->holder.exchange(self);
    if (before != 0) {
      if (soak::tag_pid(before) != my_pid && dead(soak::tag_pid(before)))
        ++shared->inherited;
      else
        overlap("the lock granted to " + who(self) + " while " + who(before) + " held it");
    }
    claimed = 0;
  }
  sim::table().wait_lock(sim_lock);
}

void release_lock(LockHandle*) {
  sim::table().release_lock(sim_lock);
  if (depth == 0 || --depth != 0) return;
  uint64_t self = me();
  for (int p = 0; p < soak::kPrinters; ++p) {
    uint64_t mine = self;
    if (claimed & (1u << p)) shared->owner[p].compare_exchange_strong(mine, 0);
  }
  if (claimed) ++shared->exchanges;
  claimed = 0;
  if (!shared->holder.compare_exchange_strong(self, 0))
    overlap("the lock released by " + who(me()) + " while " + who(self) + " was inside");
  os_platform().release_lock(os_lock);
}

Platform soak_table() {
  Platform t = sim::table();
  t.open_device = open_device;
  t.write_device = write_device;
  t.read_device = read_device;
  t.close_device = close_device;
  t.create_lock = get_lock;
  t.open_lock = get_lock;
  t.wait_lock = wait_lock;
  t.release_lock = release_lock;
  t.close_lock = close_lock;
  return t;
}

// --- the printers and what they answer ----------------------------------

int32_t pqty(int printer) {
  return 1000 + printer;
}
int32_t mqty(int printer) {
  return 2000 + printer;
}

// Frames received and rules broken so far, added up across fresh worlds.
uint64_t frames = 0;
uint32_t violations = 0;

// The paths and firmware texts are noted once, before the threads read them;
// a fresh world must give the printers the same ones.
void add_printers(bool first) {
  for (int i = 0; i < soak::kPrinters; ++i) {
    int index = sim::add_printer(soak::kPrinterModels[i]);
    sim::Printer& p = sim::printer(index);
    p.replies["PINFO  PQTY"] = sim::reply("PQTY" + std::to_string(pqty(i)));
    p.replies["PINFO  MQTY"] = sim::reply("MQTY" + std::to_string(mqty(i)));
    if (first) {
      paths[i] = p.path;
      firmware[i] = sim::default_firmware(soak::kPrinterModels[i]);
    } else if (paths[i] != p.path) {
      std::fprintf(stderr, "soak child %d: printer %d came back as %s\n", my_pid, i,
                   p.path.c_str());
      ++violations;
    }
  }
}

// The simulator keeps every operation and every handle ever opened; a fresh
// world now and then keeps a long run's memory small.
// The lock is held, so no exchange of this process is under way.
void fresh_world() {
  wait_lock(nullptr);
  for (int i = 0; i < sim::printer_count(); ++i) frames += sim::printer(i).received.size();
  for (const std::string& v : sim::violations()) {
    if (violations++ == 0) std::fprintf(stderr, "soak child %d: %s\n", my_pid, v.c_str());
  }
  sim::reset(); // drops the simulator's hold with everything else
  add_printers(false);
  sim::table().wait_lock(sim_lock);
  release_lock(nullptr);
}

int port_printer[soak::kPrinters];

void work(uint32_t seed, bool refreshes, int64_t end) {
  std::mt19937 random(seed);
  uint64_t calls = 0;
  char text[4097];
  while (now_ms() < end) {
    const int port = static_cast<int>(random() % soak::kPrinters);
    const int printer = port_printer[port];
    bool right = false;
    switch (random() % 3) {
    case 0:
      right = GetPQTY(port) == pqty(printer);
      break;
    case 1:
      right = GetMediaCounter(port) == mqty(printer);
      break;
    default:
      right = GetFirmwVersion(port, text) >= 0 && firmware[printer] == text;
      break;
    }
    ++(right ? slot->calls : slot->wrong);
    if (refreshes && ++calls % 2000 == 0) fresh_world();
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 3;
  void* map = mmap(nullptr, sizeof(soak::Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return 3;
  shared = static_cast<soak::Shared*>(map);
  const int index = std::atoi(argv[3]);
  const int threads = std::atoi(argv[4]);
  const int64_t end = std::atoll(argv[5]);
  if (index < 0 || index >= soak::kProcesses || threads < 1) return 2;
  slot = &shared->processes[index];
  my_pid = static_cast<int32_t>(getpid());
  slot->pid = my_pid;

  os_lock = os_platform().create_lock(argv[2]);
  sim_lock = sim::table().create_lock("soak");
  if (!os_lock) return 4;
  sim::reset();
  add_printers(true);
  static const Platform table = soak_table();
  use_platform(&table);
  if (GetPrinterPortNum(nullptr, 0) != soak::kPrinters) return 5;
  for (int port = 0; port < soak::kPrinters; ++port) {
    char path[260] = {};
    GetRegisterName(port, path, sizeof path);
    port_printer[port] = -1;
    for (int i = 0; i < soak::kPrinters; ++i)
      if (paths[i] == path) port_printer[port] = i;
    if (port_printer[port] < 0) return 5;
  }
  fresh_world();
  frames = 0; // discovery's frames are not the threads'

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back(work, static_cast<uint32_t>(my_pid) * 131u + static_cast<uint32_t>(t),
                         t == 0, end);
  for (std::thread& t : workers) t.join();
  fresh_world();

  slot->frames = frames;
  slot->violations = violations;
  slot->finished = 1;
  const bool matched = frames == slot->calls + slot->wrong;
  if (!matched)
    std::fprintf(stderr, "soak child %d: %llu frames sent, %llu queries made\n", my_pid,
                 static_cast<unsigned long long>(frames),
                 static_cast<unsigned long long>(slot->calls + slot->wrong));
  return slot->wrong == 0 && violations == 0 && matched ? 0 : 1;
}
