// The operating system as the library sees it: one table of plain function
// pointers. Nothing outside src/platform includes an OS header; tests and
// tools install their own table with use_platform().
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

struct Device;
struct LockHandle;
struct TraceHandle;

// Results of a timed transfer; 258 is the wait-timeout code the library
// reports to its callers.
constexpr int kIoFailed = 0, kIoDone = 1, kIoTimedOut = 258;

struct Platform {
  // false: the set of printer interfaces cannot be had. Paths are delivered
  // in enumeration order.
  bool (*enumerate_printers)(void* ctx, void (*found)(void* ctx, const char* path));
  // null: cannot be opened. overlapped selects timed (non-blocking) transfers.
  Device* (*open_device)(const char* path, bool overlapped);
  // A time limit of 0 is a plain blocking transfer. moved receives the bytes
  // the operation reported (0 when it failed before moving any). After
  // kIoTimedOut returns, nothing is ever written into data again.
  int (*write_device)(Device*, const void* data, uint32_t count, uint32_t timeout_ms,
                      uint32_t* moved);
  int (*read_device)(Device*, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved);
  void (*close_device)(Device*);
  LockHandle* (*create_lock)(const char* name); // create or open; every user may wait and release
  LockHandle* (*open_lock)(const char* name);
  void (*wait_lock)(LockHandle*); // no time limit; an abandoned lock counts as acquired
  void (*release_lock)(LockHandle*);
  void (*close_lock)(LockHandle*);
  TraceHandle* (*open_trace)(const char* probe_name, const char* write_name); // null: no listener
  void (*write_trace)(TraceHandle*, const char* text, uint32_t length);
  void (*close_trace)(TraceHandle*);
  void (*set_last_error)(uint32_t code);
  uint32_t (*get_last_error)();
  uint32_t (*tick_ms)();
  void (*sleep_ms)(uint32_t ms);
  void* (*alloc_zeroed)(size_t bytes);
  void (*free_block)(void* block);
};

// The table in force.
const Platform& platform();

// The OS's own table for this build (POSIX or Win32).
const Platform& os_platform();

// Installs another table (null: the OS's own) and reruns the library's unload
// and load under it.
void use_platform(const Platform* table);

} // namespace vesk
