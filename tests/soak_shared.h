// The soak test's shared record: a file the test and every helper process
// it starts map, so that what one process does on a printer is seen by all.
// The file starts as zeros, which is every field's starting value.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::soak {

inline constexpr int kPrinters = 4;
// Helpers running at a time, each in its own slot; a killed one's
// replacement takes its slot over.
inline constexpr int kProcesses = 4;
inline constexpr int kPrinterModels[kPrinters] = {3, 19, 24, 27};

// A thread anywhere on the machine: process id above, thread number below.
inline uint64_t tag(int32_t pid, uint32_t thread) {
  return static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 16 | (thread & 0xFFFF);
}
inline int32_t tag_pid(uint64_t tag) {
  return static_cast<int32_t>(tag >> 16);
}

// Written by the helper itself; calls and wrong as it goes, the rest when
// it ends on its own.
struct ProcessSlot {
  std::atomic<int32_t> pid;
  std::atomic<uint64_t> calls;      // queries answered with the printer's own value
  std::atomic<uint64_t> wrong;      // failed or answered with anything else
  std::atomic<uint64_t> frames;     // frames its simulated printers received
  std::atomic<uint32_t> violations; // broken device rules the simulator saw
  std::atomic<int32_t> finished;    // 1: the figures above are final
};

struct Shared {
  std::atomic<uint64_t> holder;           // thread inside the machine-wide lock, 0 none
  std::atomic<uint64_t> owner[kPrinters]; // thread whose exchange a printer is in, 0 none
  std::atomic<uint64_t> exchanges;        // lock holds that moved bytes, every process
  std::atomic<uint32_t> overlaps;         // a second thread in the lock or on a printer
  std::atomic<uint32_t> inherited;        // lock granted after its holder was killed in it
  std::atomic<uint32_t> taken_over;       // printer exchanges a killed holder left open
  char first_overlap[256];                // what the first overlap was
  ProcessSlot processes[kProcesses];
};

static_assert(std::atomic<uint64_t>::is_always_lock_free &&
                  std::atomic<int32_t>::is_always_lock_free,
              "shared between processes, the atomics must not hide a lock");

} // namespace vesk::soak
