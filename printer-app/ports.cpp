// The vesk: device scheme. A printer is named by its serial number, since
// port numbers change with every discovery; a device opens to the port that
// has the serial now.
#include "app.h"

#include "transport/models.h"
#include "veskstat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vesk_app {
namespace {

// The most ports the library keeps.
constexpr int kMostPorts = 127;
// Longer serials than any printer's are not taken as names.
constexpr size_t kLongestSerial = 32;

// Discovery takes it alone; every use of a port number shares it.
std::shared_mutex ports_in_use;
std::vector<Found> last_found; // under ports_in_use

bool serial_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
         c == '_' || c == '-';
}

// The reply's text as a serial, or empty when it cannot name a device.
std::string as_serial(const char* text) {
  const size_t length = strnlen(text, kLongestSerial + 1);
  if (length == 0 || length > kLongestSerial) return {};
  for (size_t i = 0; i < length; ++i)
    if (!serial_character(text[i])) return {};
  return std::string(text, length);
}

// The model row whose device path pattern and firmware prefix the port
// shows; 0 when none does.
int model_of(int port, int kind) {
  char path[260] = {};
  if (GetRegisterName(port, path, sizeof path) < 0) return 0;
  // GetFirmwVersion does not bound its copy: this holds any reply text.
  std::vector<char> firmware(4097, 0);
  if (GetFirmwVersion(port, firmware.data()) < 0) return 0;
  for (const vesk::ModelRow& row : vesk::kModels)
    if (row.kind == kind && std::strstr(path, row.pattern) &&
        std::strncmp(firmware.data(), row.prefix, static_cast<size_t>(row.length)) == 0)
      return row.id;
  return 0;
}

std::vector<Found> discover_locked() {
  char list[2 * kMostPorts] = {};
  const int ports = std::clamp(GetPrinterPortNum(list, sizeof list), 0, kMostPorts);
  std::vector<Found> found;
  for (int port = 0; port < ports; ++port) {
    std::vector<char> text(4097, 0); // GetSerialNo does not bound its copy either
    if (GetSerialNo(port, text.data()) < 0) continue;
    Found f;
    f.serial = as_serial(text.data());
    if (f.serial.empty()) continue;
    f.port = port;
    f.kind = static_cast<unsigned char>(list[2 * port]);
    f.model = model_of(port, f.kind);
    found.push_back(f);
  }
  return found;
}

const Found* find_serial(const std::vector<Found>& found, const std::string& serial) {
  for (const Found& f : found)
    if (f.serial == serial) return &f;
  return nullptr;
}

std::string device_id(const Found& found) {
  return "MFG:veskstat;MDL:" + model_name(found) + ";CMD:" + kPanelFormat + ";SN:" + found.serial +
         ";";
}

// --- the scheme's callbacks: failures as return values, never thrown -------

bool list_devices(pappl_device_cb_t cb, void* data, pappl_deverror_cb_t, void*) {
  for (const Found& f : discover()) {
    const std::string uri = std::string(kScheme) + "://" + f.serial;
    const std::string info = model_name(f) + " " + f.serial;
    if (cb(info.c_str(), uri.c_str(), device_id(f).c_str(), data)) return true;
  }
  return false;
}

// The device keeps its serial; each job holds the port for its run.
bool open_device(pappl_device_t* device, const char* device_uri, const char*) {
  const std::string serial = uri_serial(device_uri);
  PortHold hold;
  if (serial.empty() || !hold_port(serial, &hold)) {
    papplDeviceError(device, "No printer with serial number %s is attached.",
                     serial.empty() ? device_uri : serial.c_str());
    return false;
  }
  papplDeviceSetData(device, new std::string(serial));
  return true;
}

void close_device(pappl_device_t* device) {
  delete static_cast<std::string*>(papplDeviceGetData(device));
  papplDeviceSetData(device, nullptr);
}

// Pictures go to the printer through the library, never as bytes.
ssize_t read_device(pappl_device_t*, void*, size_t) {
  return -1;
}

ssize_t write_device(pappl_device_t*, const void*, size_t bytes) {
  return static_cast<ssize_t>(bytes);
}

pappl_preason_t device_status(pappl_device_t* device) {
  const std::string* serial = static_cast<const std::string*>(papplDeviceGetData(device));
  PortHold hold;
  return serial && hold_port(*serial, &hold) ? PAPPL_PREASON_NONE : PAPPL_PREASON_OFFLINE;
}

int device_supplies(pappl_device_t*, int, pappl_supply_t*) {
  return 0;
}

char* device_id_of(pappl_device_t* device, char* buffer, size_t size) {
  const std::string* serial = static_cast<const std::string*>(papplDeviceGetData(device));
  PortHold hold;
  if (!serial || size == 0 || !hold_port(*serial, &hold)) return nullptr;
  std::snprintf(buffer, size, "%s", device_id(hold.found).c_str());
  return buffer;
}

} // namespace

std::vector<Found> discover() {
  std::unique_lock<std::shared_mutex> alone(ports_in_use);
  last_found = discover_locked();
  return last_found;
}

std::string model_name(const Found& found) {
  return found.model ? "Model " + std::to_string(found.model)
                     : "Kind " + std::to_string(found.kind);
}

std::string uri_serial(const char* uri) {
  const std::string prefix = std::string(kScheme) + "://";
  if (!uri || std::strncmp(uri, prefix.c_str(), prefix.size()) != 0) return {};
  return as_serial(uri + prefix.size());
}

bool hold_port(const std::string& serial, PortHold* hold) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) discover();
    std::shared_lock<std::shared_mutex> shared(ports_in_use);
    if (const Found* f = find_serial(last_found, serial)) {
      hold->found = *f;
      hold->lock = std::move(shared);
      return true;
    }
  }
  return false;
}

Peek try_hold_port(const std::string& serial, PortHold* hold) {
  {
    std::shared_lock<std::shared_mutex> shared(ports_in_use, std::try_to_lock);
    if (!shared.owns_lock()) return Peek::busy;
    if (const Found* f = find_serial(last_found, serial)) {
      hold->found = *f;
      hold->lock = std::move(shared);
      return Peek::held;
    }
  }
  // Discovery again only when no job holds a port; otherwise the last
  // discovery's word stands.
  std::unique_lock<std::shared_mutex> alone(ports_in_use, std::try_to_lock);
  if (!alone.owns_lock()) return Peek::missing;
  last_found = discover_locked();
  const Found* f = find_serial(last_found, serial);
  if (!f) return Peek::missing;
  hold->found = *f;
  alone.unlock();
  // Between the two locks another discovery may have renumbered the ports.
  std::shared_lock<std::shared_mutex> shared(ports_in_use, std::try_to_lock);
  if (!shared.owns_lock()) return Peek::busy;
  if (!(f = find_serial(last_found, serial))) return Peek::missing;
  hold->found = *f;
  hold->lock = std::move(shared);
  return Peek::held;
}

void add_scheme() {
  papplDeviceAddScheme2(kScheme, PAPPL_DEVTYPE_CUSTOM_LOCAL, list_devices, open_device,
                        close_device, read_device, write_device, device_status, device_supplies,
                        device_id_of);
}

} // namespace vesk_app
