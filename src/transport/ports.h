// The port table and discovery.
#pragma once

#include "platform/platform.h"
#include "transport/models.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace vesk {

inline constexpr int kPortTableSize = 128;
inline constexpr int kMaxPrinters = 127;
inline constexpr int kPathSize = 260;
inline constexpr int kPortListSize = 256;
inline constexpr uint32_t kDiscoveryTimeoutMs = 10000;

struct PortRecord {
  int32_t port_index;
  int32_t sort_key; // nonzero in a used record
  int32_t tower_flag;
  int32_t ordinal;
  char path[kPathSize];
  int32_t model_id;
  int32_t firmware_version; // major*100 + minor
  int32_t kind;
  int32_t resolution;
  int32_t media_code;
  int32_t layout_port; // -1: no page layout open
  int32_t panel_counter;
  int32_t timeout_ms; // 0: blocking, -1: port lost
  int32_t rewind_mode;
};

inline constexpr int32_t kPortLost = -1;

// Threads. Every export runs inside one ExportScope: shared with the other
// exports, exclusive for discovery, so the port table never changes under a
// call. Between discoveries a record's identity is fixed; what changes is
// its time-out (atomic, below), its path (cleared on loss under the path
// lock) and its page state (under the port's mutex).
class ExportScope {
public:
  explicit ExportScope(bool exclusive);
  ~ExportScope();
  ExportScope(const ExportScope&) = delete;
  ExportScope& operator=(const ExportScope&) = delete;

private:
  bool held_;
  bool exclusive_;
};

// Inside an export's own waits (the tower's status polls), the port table
// is let go so that a discovery can run meanwhile; the export's port number
// then means whatever the new table says, as for any caller. Only the
// outermost shared scope yields; nothing else may be held across it.
class ExportScopeYield {
public:
  ExportScopeYield();
  ~ExportScopeYield();
  ExportScopeYield(const ExportScopeYield&) = delete;
  ExportScopeYield& operator=(const ExportScopeYield&) = delete;

private:
  bool yielded_;
};

// The page state of a port (media, resolution, layout, panels, staging):
// held by the exports that read or change it, across their print job.
std::recursive_mutex& port_mutex(int port);

inline int32_t port_timeout(const PortRecord& r) {
  return std::atomic_ref<const int32_t>(r.timeout_ms).load(std::memory_order_relaxed);
}
inline void set_port_timeout(PortRecord& r, int32_t ms) {
  std::atomic_ref<int32_t>(r.timeout_ms).store(ms, std::memory_order_relaxed);
}
// A lost port's path is cleared while readers outside the machine-wide lock
// may copy it; both go through the path lock.
void clear_port_path(PortRecord& r);
// The path with its terminator into `out` when it fits `capacity`; its
// length, or -1 (nothing written) when it is empty or does not fit.
int copy_port_path(const PortRecord& r, char* out, size_t capacity);

extern PortRecord g_ports[kPortTableSize];
extern uint8_t g_port_list[kPortListSize];
// Tower diagnostic mode; every discovery ends it.
extern int32_t g_tower_diag_flag;

// The record of a port number inside the table, else null.
PortRecord* port_record(int port);

// Ports numbered from 0 until the first whose printer has no kind: the
// count GetPrinterPortNum reports.
int registered_ports();

// What the layer above does at the two points of a discovery only it knows:
// just before the old table goes (whatever belongs to its ports goes with
// it), and for each new record once the table and its capabilities are in
// place, the filter still on.
struct DiscoverySteps {
  void (*before_rebuild)();
  void (*for_each_record)(int port);
};

// Discovery: 1 when the table was rebuilt, 0 when the printer set could not
// be had (the table is then left as it was and no step runs). The exports'
// discover() gives the steps.
int discover_ports(const DiscoverySteps& steps);

// Frame out, eight-digit length and payload back, on an open device: the
// payload length, -1 on failure, -2 on time-out. A declared length that is
// negative or larger than `capacity` is a failure and nothing is read.
int exchange(Device* device, const char* frame, int32_t length, char* reply, int32_t capacity,
             uint32_t timeout_ms);

// Discovery's exchange on a device it holds open: takes the lock around
// `exchange` with 10 s limits; `reply` is a zeroed 64-byte buffer used as
// text, so at most 63 bytes of payload are accepted.
inline constexpr int kDiscoveryReplySize = 64;
int query_on_handle(Device* device, const char* frame, int32_t length, char* reply);

} // namespace vesk
