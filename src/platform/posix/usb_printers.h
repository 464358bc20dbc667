// The USB printer interfaces of the POSIX table: the interfaces the kernel's
// printer driver (usblp) has bound, each named by the interface path the
// model table matches, "\\?\usb#vid_7a31&pid_0003#<serial>#{28d78fad-...}".
// Internal to the build: the table, the tests and the command-line tool call
// it; the shared library exports none of it.
#pragma once

namespace vesk {

// The roots the interfaces are looked up under: `sys` stands for /sys,
// `dev` for /dev (null or empty: the system's own). Tests point them at a
// tree of their own; the library never calls it and reads no configuration.
void posix_set_roots(const char* sys, const char* dev);

// One printer interface present, after an attempt to open it as the table
// would (for reading and writing, time-limited) and to close it again.
struct PrinterAccess {
  const char* path; // the interface path, as enumerate_printers reports it
  const char* node; // its character device, "/dev/usb/lp0"
  int error;        // 0: it opened; else the errno of the refusal (EACCES, EBUSY...)
};

// Calls seen(ctx, access) for every printer interface present, in
// enumeration order; the pointers are valid only during the call. false:
// the set cannot be had. Lets a tool tell "no printer" from "a printer this
// user may not open".
bool posix_check_printers(void* ctx, void (*seen)(void* ctx, const PrinterAccess& access));

// --- for the POSIX table ------------------------------------------------------

// The enumerate_printers slot.
bool usb_enumerate(void* ctx, void (*found)(void* ctx, const char* path));

// true for a path of the interface form ("\\?\..."): such a path names a
// printer interface, never a file.
bool usb_is_interface_path(const char* path);

// Looks the interface up again and opens its character device with `flags`
// (open(2) flags); the descriptor, or -1 with errno set (ENOENT: no such
// interface is present any more).
int usb_open(const char* path, int flags);

} // namespace vesk
