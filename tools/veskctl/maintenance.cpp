// The maintenance commands' common parts (maintenance.h).
#include "maintenance.h"

#include "exports/library.h"
#include "transport/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace veskctl::maintenance {

namespace {
constexpr size_t kReadStep = size_t{1} << 20; // the first read's buffer; it doubles from there
} // namespace

std::string where(int port) {
  return "port " + std::to_string(port);
}

// On false, error says why and bytes may still hold the oversized buffer or a partial read, so
// callers must not use it.
bool read_file(const std::string& path, size_t most, std::vector<unsigned char>* bytes,
               std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // One byte past the bound tells a file that is too large without reading it all.
  bytes->assign(most + 1 > kReadStep ? kReadStep : most + 1, 0);
  size_t got = 0;
  // A short read means the end or an error; a full buffer means there may be more. With most = 10
  // the buffer is 11 bytes: a 3-byte file stops at 3, a 12-byte one at 11, which is over the
  // bound.
  for (;;) {
    got += std::fread(bytes->data() + got, 1, bytes->size() - got, file);
    if (got < bytes->size() || got > most) break;
    // The buffer really grows here: one already at most + 1 bytes and full has left the loop
    // above.
    bytes->resize(std::min(bytes->size() * 2, most + 1));
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int why = errno;
  std::fclose(file);
  // Checked before the empty case, so a read that fails on its first byte isn't reported as an
  // empty file.
  if (failed) {
    *error = "cannot read " + path + ": " + std::strerror(why);
    return false;
  }
  if (got == 0) {
    *error = path + " is empty";
    return false;
  }
  if (got > most) {
    *error =
        path + " holds more than " + std::to_string(most) + " bytes, the most that go in one write";
    return false;
  }
  bytes->resize(got);
  return true;
}

std::string not_taken(int port, int command_id, const std::string& what) {
  const int needed = firmware_needed(port, command_id);
  std::string text =
      where(port) + " (model " + std::to_string(model_id(port)) + ") takes no " + what;
  if (needed > 1) {
    char version[16];
    // Two digits each side of the point: 123 becomes "01.23".
    std::snprintf(version, sizeof version, "%02d.%02d", needed / 100 % 100, needed % 100);
    text += " before firmware " + std::string(version);
  }
  return text;
}

// The verdict is worked out while the filter object lives; its destructor runs after the return
// value is made.
bool takes(int port, int command_id) {
  FilterOn filter;
  return !refused(port, command_id);
}

namespace {

// The write function gets no context argument, so it finds its meter here. There is room for one
// meter at a time.
Meter* metering = nullptr;

void draw(Meter& m) {
  if (m.bar) {
    constexpr size_t kWidth = 30;
    // Whole cells only: 1 MiB of 4 MiB fills 7 of 30. The total can't be 0, as the constructor
    // passes over small images.
    const size_t filled = m.done * kWidth / m.total;
    std::fprintf(m.out, "\r[%s%s] %zu/%zu bytes", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), m.done, m.total);
    std::fflush(m.out);
    m.drawn = true;
  } else {
    std::fprintf(m.out, "written %zu of %zu bytes\n", m.done, m.total);
  }
}

// Stands in for the platform's write and hands on its result unchanged. Only finished writes that
// start inside the image count, so commands sent from other buffers don't move the bar. Testing at
// >= begin first keeps the unsigned subtraction from wrapping.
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

// Returning early leaves inner null, which tells the destructor that nothing was installed.
// Otherwise the image must not move or be reallocated while the meter lives, because writes are
// recognised by address.
MeteredWrites::MeteredWrites(std::FILE* out, const std::vector<unsigned char>& image) {
  if (!out || image.size() <= vesk::kPieceSize) return; // -q, or nothing to show
  meter_.inner = &vesk::platform();
  meter_.table = *meter_.inner;
  meter_.table.write_device = metered_write;
  meter_.out = out;
  meter_.bar = is_terminal(out);
  meter_.begin = reinterpret_cast<uintptr_t>(image.data());
  meter_.total = image.size();
  metering = &meter_;
  // Installed last, once metering and the table are filled in, as a write may arrive from here on.
  vesk::use_platform(&meter_.table);
}

// Ends the bar's line, then puts the former table back before metering is cleared, so the wrapper
// is out of use when its pointer goes.
MeteredWrites::~MeteredWrites() {
  if (!meter_.inner) return;
  if (meter_.drawn) std::fputc('\n', meter_.out);
  vesk::use_platform(meter_.inner);
  metering = nullptr;
}

} // namespace veskctl::maintenance
