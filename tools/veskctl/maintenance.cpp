// The maintenance commands' common parts (maintenance.h).
#include "maintenance.h"

#include "exports/library.h"
#include "transport/transaction.h"

#include <fstream>

namespace veskctl::maintenance {

std::string where(int port) {
  return "port " + std::to_string(port);
}

bool read_file(const std::string& path, size_t most, std::vector<unsigned char>* bytes,
               std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size <= 0) {
    *error = path + " is empty";
    return false;
  }
  if (static_cast<uint64_t>(size) > most) {
    *error = path + " holds " + std::to_string(size) + " bytes; at most " + std::to_string(most) +
             " go in one write";
    return false;
  }
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

std::string not_taken(int port, int command_id, const std::string& what) {
  const int needed = firmware_needed(port, command_id);
  std::string text =
      where(port) + " (model " + std::to_string(model_id(port)) + ") takes no " + what;
  if (needed > 1) {
    char version[16];
    std::snprintf(version, sizeof version, "%02d.%02d", needed / 100 % 100, needed % 100);
    text += " before firmware " + std::string(version);
  }
  return text;
}

bool takes(int port, int command_id) {
  FilterOn filter;
  return !refused(port, command_id);
}

namespace {

Meter* metering = nullptr;

void draw(Meter& m) {
  if (m.bar) {
    constexpr size_t kWidth = 30;
    const size_t filled = m.done * kWidth / m.total;
    std::fprintf(m.out, "\r[%s%s] %zu/%zu bytes", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), m.done, m.total);
    std::fflush(m.out);
    m.drawn = true;
  } else {
    std::fprintf(m.out, "written %zu of %zu bytes\n", m.done, m.total);
  }
}

int metered_write(vesk::Device* device, const void* data, uint32_t count, uint32_t timeout_ms,
                  uint32_t* moved) {
  Meter& m = *metering;
  const int result = m.inner->write_device(device, data, count, timeout_ms, moved);
  const auto at = reinterpret_cast<uintptr_t>(data);
  if (result == vesk::kIoDone && count > 0 && at >= m.begin && at - m.begin < m.total) {
    m.done += count;
    draw(m);
  }
  return result;
}

} // namespace

MeteredWrites::MeteredWrites(std::FILE* out, const std::vector<unsigned char>& image) {
  if (image.size() <= vesk::kPieceSize) return;
  meter_.inner = &vesk::platform();
  meter_.table = *meter_.inner;
  meter_.table.write_device = metered_write;
  meter_.out = out;
  meter_.bar = is_terminal(out);
  meter_.begin = reinterpret_cast<uintptr_t>(image.data());
  meter_.total = image.size();
  metering = &meter_;
  vesk::use_platform(&meter_.table);
}

MeteredWrites::~MeteredWrites() {
  if (!meter_.inner) return;
  if (meter_.drawn) std::fputc('\n', meter_.out);
  vesk::use_platform(meter_.inner);
  metering = nullptr;
}

} // namespace veskctl::maintenance
