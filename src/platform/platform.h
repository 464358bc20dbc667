// The operating system as the library sees it: one table of plain function
// pointers. Nothing outside src/platform includes an OS header; tests and
// tools install their own table with use_platform() (exports/library.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

struct Device;
struct LockHandle;
struct TraceHandle;

// Results of a transfer; 258 is the wait-timeout code the library reports
// to its callers.
constexpr int kIoFailed = 0, kIoDone = 1, kIoTimedOut = 258;

// Every slot must be filled. The rules below are what the library relies on
// and what tests/platform_contract_test.cpp checks against the POSIX table,
// the Win32 table and the simulator. The OS tables may be called from any
// thread.
struct Platform {
  // Calls found(ctx, path) once for every printer interface present, in
  // enumeration order, before it returns; path is valid only during that
  // call. found must not be null; ctx is passed through untouched.
  // true: the set was walked, an empty set included. false: the set cannot
  // be had; paths delivered before the failure stay delivered.
  // Needs no lock.
  bool (*enumerate_printers)(void* ctx, void (*found)(void* ctx, const char* path));

  // A new handle on the device at path, for reading and writing, shared
  // with other openers. overlapped true gives a timed handle, whose
  // transfers honour their time limit; false a blocking one. null: path is
  // null or cannot be opened (missing, refused, gone). Every handle is
  // closed with close_device exactly once. Needs no lock. The POSIX table
  // looks a printer interface path up again at every open and waits up to
  // 2 s for another opener of the printer (its driver lets one in at a time).
  Device* (*open_device)(const char* path, bool overlapped);

  // Moves count bytes from data to the device. The handle is one that
  // open_device gave and close_device has not ended; transfers run with the
  // machine-wide lock held and one at a time per handle. The simulator
  // reports a transfer outside the lock, on a closed or foreign handle, or a
  // time limit that does not match the handle's kind; the OS tables fail a
  // null handle (kIoFailed, moved 0).
  //
  // A timed transfer on a POSIX printer that went away (unplugged) times out
  // at once, so the port is lost as after any time-out.
  //
  // timeout_ms: 0 exactly on a blocking handle, nonzero on a timed one. A
  // limit of 0 waits without limit; the OS tables also wait without limit
  // on a timed handle given 0, and ignore a limit on a blocking handle.
  // count 0: kIoDone at once with moved 0, nothing reaches the device, and
  // data may then be null.
  //
  // kIoDone: the device took the bytes. kIoFailed: it did not; no retry.
  // kIoTimedOut (timed handle, nonzero limit only): the limit ran out. In
  // every case nothing of the transfer is still pending when it returns:
  // data is never read again and may be released at once, and the handle may
  // be used again or closed. moved, when not null, is set to the bytes the
  // transfer reported moving: the bytes before a failure or time-out, 0 for
  // one that failed at once. Callers rely on the result alone.
  int (*write_device)(Device*, const void* data, uint32_t count, uint32_t timeout_ms,
                      uint32_t* moved);

  // Moves up to count bytes from the device into data, under the rules of
  // write_device. kIoDone: moved bytes arrived, possibly fewer than count:
  // Win32 ends a read with what one completion delivered, POSIX a blocking
  // read with what one read delivered and a timed one once count bytes or
  // the end of the stream came, the simulator hands over what is queued.
  // A blocking read with nothing coming waits for ever; the simulator cannot
  // wait and fails it. kIoTimedOut: moved bytes arrived (0 when none) and
  // nothing else is ever written into data; bytes that arrive later are
  // left for the next read. count 0 takes nothing.
  int (*read_device)(Device*, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved);

  // Ends the handle; no transfer of it is pending by then. null is ignored
  // by the OS tables (the simulator reports it, and a second close).
  void (*close_device)(Device*);

  // The machine-wide lock of the name ("Global\VESKMUTX"; POSIX uses the
  // part after the last backslash and refuses an empty or path-like one):
  // create_lock creates it or opens the existing one, open_lock only opens an
  // existing one (the simulator's one lock always exists). Every user of
  // the machine may wait on it and release it. null: the lock cannot be had
  // (the OS tables also refuse a null name). Every handle is closed with
  // close_lock, after every wait through it has been released. POSIX
  // (posix/lock_files.h): every user shares it where the package made its
  // folder, else it is the calling user's own; a lock file or folder that
  // another user could have planted is refused, with one message saying
  // why on the trace channel the process opened last, while that is open.
  LockHandle* (*create_lock)(const char* name);
  LockHandle* (*open_lock)(const char* name);

  // Waits without limit until the calling thread holds the lock; never
  // fails. Every handle of the name is the same lock: it excludes every
  // other thread of this and every other process. Recursive: a thread that
  // holds it, through any handle of the name, takes it again at once and
  // releases once per wait. A lock whose holder died counts as acquired.
  // null is ignored by the OS tables.
  void (*wait_lock)(LockHandle*);
  // One release per wait; the lock is free again at the holding thread's
  // last release. A release by a thread that does not hold it changes
  // nothing; the simulator reports it. null is ignored by the OS tables.
  void (*release_lock)(LockHandle*);
  // Ends the handle. null is ignored by the OS tables.
  void (*close_lock)(LockHandle*);

  // The trace channel. probe_name is opened only to learn whether a
  // listener runs on this machine and closed again; the messages go to
  // write_name (POSIX: the abstract datagram socket of each name's part after
  // the last backslash; Win32: mailslots). null: no listener, or the write
  // name cannot be opened (the OS tables also refuse a null name). Asked once
  // at load; a listener that starts later is never seen.
  TraceHandle* (*open_trace)(const char* probe_name, const char* write_name);
  // Sends length bytes of text as one message; text needs no terminator and
  // may hold zero bytes. Never blocks and never fails visibly: a slow or
  // vanished listener loses the message. null is ignored by the OS tables.
  void (*write_trace)(TraceHandle*, const char* text, uint32_t length);
  void (*close_trace)(TraceHandle*); // null is ignored by the OS tables

  // The calling thread's last-error value; a thread that never set it reads
  // 0. On Win32 it is the system's own value, which other system calls
  // change: set it last, read it first. The simulator keeps one value.
  void (*set_last_error)(uint32_t code);
  uint32_t (*get_last_error)();

  // Milliseconds from an arbitrary start, wrapping at 2^32: compare by
  // unsigned difference. Win32 counts in steps of the system tick (up to
  // about 16 ms); the simulator's clock moves only by sleep_ms and
  // sim::advance.
  uint32_t (*tick_ms)();
  // Returns once ms milliseconds have passed (as far as the tick can
  // tell); the simulator advances its clock by ms at once.
  void (*sleep_ms)(uint32_t ms);

  // A zero-filled block of at least bytes bytes, a distinct block for 0
  // too; null when memory is short. Win32 uses global memory blocks.
  void* (*alloc_zeroed)(size_t bytes);
  // Frees a block of alloc_zeroed of the same table; null is ignored.
  void (*free_block)(void* block);
};

// The table in force.
const Platform& platform();

// The OS's own table for this build (POSIX or Win32).
const Platform& os_platform();

// Records the table in force from now on (null: the OS's own). Only the
// library's reload (use_platform) calls it, between its unload and its load.
void install_platform(const Platform* table);

} // namespace vesk
