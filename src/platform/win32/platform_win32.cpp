// The Win32 table: devices are printer-class interface handles found through
// SetupAPI, the machine-wide lock is a named mutex every user may take, the
// trace channel is a mailslot.
#include "platform/platform.h"

#include <new>

#include <windows.h>

#include <sddl.h>
#include <setupapi.h>

namespace vesk {

struct Device {
  HANDLE handle;
  bool overlapped; // opened for timed transfers
};

struct LockHandle {
  HANDLE mutex;
};

struct TraceHandle {
  HANDLE slot;
};

namespace {

// The device interface class of USB printers.
const GUID kPrinterInterfaces = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// Rights every user gets on the lock: wait on it and release it.
constexpr DWORD kLockRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;
// The same as a descriptor: one entry, the world, those two rights only.
constexpr char kLockDescriptor[] = "D:(A;;0x100001;;;WD)";

// The longest wait between looks at a pending transfer. The transfer event
// is named, so every process that names it shares it: a signal may be
// another's, and ours may be taken by another's waiter. Completion is judged
// by the transfer's own record, and no wait on the event is ever long.
constexpr DWORD kWaitSlice = 10;

bool enumerate_printers(void* ctx, void (*found)(void* ctx, const char* path)) {
  HDEVINFO set = SetupDiGetClassDevsA(&kPrinterInterfaces, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  // The walk ends at the first interface that cannot be had; past the last
  // one that is ERROR_NO_MORE_ITEMS.
  for (DWORD index = 0;
       SetupDiEnumDeviceInterfaces(set, nullptr, &kPrinterInterfaces, index, &iface); ++index) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
    bool fits = size >= sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    auto* detail =
        fits ? static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(GlobalAlloc(GPTR, size)) : nullptr;
    if (fits && !detail) continue; // no memory for this one; the others may still fit
    if (detail) detail->cbSize = sizeof *detail;
    if (!detail || !SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr)) {
      // A path that cannot be read makes the whole set unknown.
      if (detail) GlobalFree(detail);
      SetupDiDestroyDeviceInfoList(set);
      return false;
    }
    if (found) found(ctx, detail->DevicePath);
    GlobalFree(detail);
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

Device* open_device(const char* path, bool overlapped) {
  if (!path) return nullptr;
  DWORD flags =
      overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
  HANDLE handle =
      CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  Device* dev = new (std::nothrow) Device{handle, overlapped};
  if (!dev) CloseHandle(handle);
  return dev;
}

// The kernel fills in the record while we look at it.
bool completed(const OVERLAPPED& ov) {
  return static_cast<const volatile ULONG_PTR&>(ov.Internal) != STATUS_PENDING;
}

// Waits until the transfer behind `ov` has completed or, when `limited`,
// until timeout_ms have passed since `start`. true: completed.
bool await_transfer(const OVERLAPPED& ov, bool limited, DWORD start, DWORD timeout_ms) {
  for (;;) {
    if (completed(ov)) return true;
    DWORD wait = kWaitSlice;
    if (limited) {
      DWORD passed = GetTickCount() - start;
      if (passed >= timeout_ms) return false;
      if (timeout_ms - passed < wait) wait = timeout_ms - passed;
    }
    // A signal that is not ours (the transfer still pending) comes back at
    // once; the sleep keeps a name left signalled by another from spinning.
    if (WaitForSingleObject(ov.hEvent, wait) == WAIT_OBJECT_0 && !completed(ov)) Sleep(1);
  }
}

// kIoDone or kIoFailed from the completed transfer, with its byte count. A
// read that filled the buffer with more waiting (ERROR_MORE_DATA) is done;
// every other failure is a failure, whatever it moved.
int transfer_result(HANDLE handle, OVERLAPPED& ov, bool is_read, uint32_t* moved) {
  DWORD n = 0;
  BOOL ok = GetOverlappedResult(handle, &ov, &n, TRUE);
  if (moved) *moved = n;
  return ok || (is_read && GetLastError() == ERROR_MORE_DATA) ? kIoDone : kIoFailed;
}

// An empty transfer is done at once without reaching the device: nothing
// moves either way, and a zero-length request on a printer interface only
// risks a wait for nothing.
int transfer(Device* dev, bool is_read, void* data, uint32_t count, uint32_t timeout_ms,
             uint32_t* moved) {
  if (moved) *moved = 0;
  if (!dev) return kIoFailed;
  if (count == 0) return kIoDone;
  HANDLE handle = dev->handle;

  if (!dev->overlapped) {
    // A handle opened without overlapped cannot be timed.
    DWORD n = 0;
    BOOL ok = is_read ? ReadFile(handle, data, count, &n, nullptr)
                      : WriteFile(handle, data, count, &n, nullptr);
    if (moved) *moved = n;
    return ok || (is_read && GetLastError() == ERROR_MORE_DATA) ? kIoDone : kIoFailed;
  }

  // An overlapped handle needs a record even for a transfer without limit:
  // without one the call may report completion before the transfer ends.
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, "olp");
  // The name may be held by an object of another kind; the transfer must
  // not depend on that.
  if (!ov.hEvent) ov.hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!ov.hEvent) return kIoFailed;

  DWORD start = GetTickCount();
  BOOL issued = is_read ? ReadFile(handle, data, count, nullptr, &ov)
                        : WriteFile(handle, data, count, nullptr, &ov);
  DWORD error = issued ? ERROR_SUCCESS : GetLastError();
  int result = kIoFailed;
  // Any other failure at once moved nothing and left no transfer behind.
  if (issued || error == ERROR_IO_PENDING || (is_read && error == ERROR_MORE_DATA)) {
    if (await_transfer(ov, timeout_ms != 0, start, timeout_ms)) {
      result = transfer_result(handle, ov, is_read, moved);
    } else {
      // Out of time. The transfer is cancelled and waited for, so nothing
      // lands in the caller's buffer once this returns. One that completed
      // on its own in the meantime is reported as completed.
      CancelIoEx(handle, &ov);
      await_transfer(ov, false, 0, 0);
      result = transfer_result(handle, ov, is_read, moved);
      if (result == kIoFailed && GetLastError() == ERROR_OPERATION_ABORTED) result = kIoTimedOut;
    }
    error = GetLastError();
  }
  // A signal left on the shared name would wake another transfer for nothing.
  ResetEvent(ov.hEvent);
  CloseHandle(ov.hEvent);
  SetLastError(error);
  return result;
}

int write_device(Device* dev, const void* data, uint32_t count, uint32_t timeout_ms,
                 uint32_t* moved) {
  return transfer(dev, false, const_cast<void*>(data), count, timeout_ms, moved);
}

int read_device(Device* dev, void* data, uint32_t count, uint32_t timeout_ms, uint32_t* moved) {
  return transfer(dev, true, data, count, timeout_ms, moved);
}

void close_device(Device* dev) {
  if (!dev) return;
  CloseHandle(dev->handle);
  delete dev;
}

LockHandle* wrap_lock(HANDLE mutex) {
  if (!mutex) return nullptr;
  LockHandle* handle = new (std::nothrow) LockHandle{mutex};
  if (!handle) CloseHandle(mutex);
  return handle;
}

LockHandle* open_lock(const char* name) {
  if (!name) return nullptr;
  return wrap_lock(OpenMutexA(kLockRights, FALSE, name));
}

LockHandle* create_lock(const char* name) {
  if (!name) return nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kLockDescriptor, SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES sa{sizeof sa, descriptor, TRUE};
  HANDLE mutex = CreateMutexA(&sa, FALSE, name);
  DWORD error = mutex ? ERROR_SUCCESS : GetLastError();
  LocalFree(descriptor);
  // An existing lock is opened asking for every right, which its own
  // descriptor refuses; take it with the two rights it grants instead.
  if (!mutex && error == ERROR_ACCESS_DENIED) return open_lock(name);
  return wrap_lock(mutex);
}

// An abandoned mutex is acquired all the same, so the result needs no look.
void wait_lock(LockHandle* handle) {
  if (handle) WaitForSingleObject(handle->mutex, INFINITE);
}

void release_lock(LockHandle* handle) {
  if (handle) ReleaseMutex(handle->mutex);
}

void close_lock(LockHandle* handle) {
  if (!handle) return;
  CloseHandle(handle->mutex);
  delete handle;
}

HANDLE open_slot(const char* name) {
  return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The probe is the local mailslot: it exists only while a listener runs.
TraceHandle* open_trace(const char* probe_name, const char* write_name) {
  if (!probe_name || !write_name) return nullptr;
  HANDLE probe = open_slot(probe_name);
  if (probe == INVALID_HANDLE_VALUE) return nullptr;
  CloseHandle(probe);
  HANDLE slot = open_slot(write_name);
  if (slot == INVALID_HANDLE_VALUE) return nullptr;
  TraceHandle* handle = new (std::nothrow) TraceHandle{slot};
  if (!handle) CloseHandle(slot);
  return handle;
}

// Each write is one mailslot message; a listener that went away is no
// concern of the caller's.
void write_trace(TraceHandle* handle, const char* text, uint32_t length) {
  if (!handle) return;
  DWORD written = 0;
  WriteFile(handle->slot, text, length, &written, nullptr);
}

void close_trace(TraceHandle* handle) {
  if (!handle) return;
  CloseHandle(handle->slot);
  delete handle;
}

void set_last_error(uint32_t code) {
  SetLastError(code);
}
uint32_t get_last_error() {
  return GetLastError();
}

uint32_t tick_ms() {
  return GetTickCount();
}
void sleep_ms(uint32_t ms) {
  Sleep(ms);
}

// Global memory blocks, as the staging buffers have always been.
void* alloc_zeroed(size_t bytes) {
  return GlobalAlloc(GPTR, bytes ? bytes : 1);
}
void free_block(void* block) {
  if (block) GlobalFree(block);
}

constexpr Platform win32_table = {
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
    .set_last_error = set_last_error,
    .get_last_error = get_last_error,
    .tick_ms = tick_ms,
    .sleep_ms = sleep_ms,
    .alloc_zeroed = alloc_zeroed,
    .free_block = free_block,
};

} // namespace

const Platform& os_platform() {
  return win32_table;
}

} // namespace vesk
