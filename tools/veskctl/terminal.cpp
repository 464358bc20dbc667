// The two questions the tool asks the OS itself: is this output a terminal
// (a progress bar), or a file or pipe (plain lines)? And may bytes go to it
// unchanged (a raw error log on standard output)? And, for -v, the library's
// trace channel turned to standard error, each exchange decoded.
#include "exports/library.h"
#include "platform/platform.h"
#include "tool.h"
#include "veskstat.h"

#include <cstdlib>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace veskctl {

bool is_terminal(std::FILE* file) {
  int fd = fileno(file);
  return fd >= 0 && isatty(fd) == 1;
}

void binary_output(std::FILE* file) {
#ifdef _WIN32
  std::fflush(file);
  const int fd = _fileno(file);
  if (fd >= 0) _setmode(fd, _O_BINARY);
#else
  (void)file; // POSIX streams never change the bytes
#endif
}

namespace {

// A command frame's header: ESC, the unit, the class (6), the name (16), the
// payload's length (8 digits, or spaces without payload).
constexpr size_t kClassAt = 2, kNameAt = 8, kLengthAt = 24, kHeaderSize = 32;

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The bytes of a transfer record's dump: "WRITE(000032byte) [....]  1B 50 ..".
bool transfer_record(std::string_view text, bool* write, size_t* moved, std::string* bytes) {
  const bool is_write = text.starts_with("WRITE(");
  if (!is_write && !text.starts_with("READ (")) return false;
  const size_t unit = text.find("byte)");
  if (unit == std::string_view::npos || unit <= 6 || unit > 16) return false;
  size_t count = 0;
  for (char c : text.substr(6, unit - 6)) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + static_cast<size_t>(c - '0');
  }
  const size_t dump = text.find("]  ");
  bytes->clear();
  if (dump != std::string_view::npos) {
    for (size_t i = dump + 3; i + 1 < text.size(); i += 3) {
      char pair[3] = {text[i], text[i + 1], 0};
      char* end = nullptr;
      const long value = std::strtol(pair, &end, 16);
      if (end != pair + 2) break;
      *bytes += static_cast<char>(value);
    }
  }
  *write = is_write;
  *moved = count;
  return true;
}

} // namespace

std::string decoded_trace(std::string_view text) {
  bool write = false;
  size_t moved = 0;
  std::string bytes;
  if (!transfer_record(text, &write, &moved, &bytes)) return escaped(text) + "\n";
  const std::string count = " (" + std::to_string(moved) + (moved == 1 ? " byte)" : " bytes)");
  if (!write) {
    const bool whole = bytes.size() >= moved;
    return "  <- \"" + escaped(bytes) + (whole ? "\"" : "\"...") + count + "\n";
  }
  // A frame's header, whole or without its length (some commands send it
  // apart); the trace holds the first 32 bytes of a write, never a payload.
  if (moved >= kLengthAt && bytes.size() >= kLengthAt && bytes[0] == '\x1b') {
    const std::string_view header(bytes);
    const std::string name = trimmed(header.substr(kNameAt, 16));
    std::string line = "  -> " + escaped(trimmed(header.substr(kClassAt, 6))) +
                       (name.empty() ? "" : " " + escaped(name));
    if (moved >= kHeaderSize && bytes.size() >= kHeaderSize) {
      const std::string length = trimmed(header.substr(kLengthAt, 8));
      const size_t digits = length.find_first_not_of('0');
      line += length.empty()
                  ? ", no payload"
                  : ", payload of " +
                        escaped(digits == std::string::npos ? "0" : length.substr(digits)) +
                        " bytes";
    }
    return line + "\n";
  }
  if (moved > kHeaderSize) return "  -> " + std::to_string(moved) + " bytes of data\n";
  return "  -> \"" + escaped(bytes) + "\"" + count + "\n";
}

struct Tracing {
  const vesk::Platform* inner = nullptr;
  vesk::Platform table{};
  std::FILE* err = nullptr;
  vesk::TraceHandle* inner_handle = nullptr; // a listener's, which still gets every message
};

namespace {

Tracing* tracing = nullptr;
char trace_token; // the handle the library holds: ours, never dereferenced

vesk::TraceHandle* traced_open(const char* probe_name, const char* write_name) {
  tracing->inner_handle = tracing->inner->open_trace(probe_name, write_name);
  return reinterpret_cast<vesk::TraceHandle*>(&trace_token);
}

void traced_write(vesk::TraceHandle*, const char* text, uint32_t length) {
  if (tracing->inner_handle) tracing->inner->write_trace(tracing->inner_handle, text, length);
  put(tracing->err, decoded_trace(std::string_view(text, length)));
}

void traced_close(vesk::TraceHandle*) {
  if (tracing->inner_handle) tracing->inner->close_trace(tracing->inner_handle);
  tracing->inner_handle = nullptr;
}

} // namespace

TracedExchanges::TracedExchanges(Session& session) : state_(std::make_unique<Tracing>()) {
  state_->inner = &vesk::platform();
  state_->table = *state_->inner;
  state_->table.open_trace = traced_open;
  state_->table.write_trace = traced_write;
  state_->table.close_trace = traced_close;
  state_->err = session.err;
  tracing = state_.get();
  vesk::use_platform(&state_->table);
  // Discovery again, so that its exchanges show too.
  session.port_list.assign(256, 0);
  session.ports = GetPrinterPortNum(reinterpret_cast<char*>(session.port_list.data()),
                                    static_cast<int>(session.port_list.size()));
}

TracedExchanges::~TracedExchanges() {
  vesk::use_platform(state_->inner);
  tracing = nullptr;
}

} // namespace veskctl
