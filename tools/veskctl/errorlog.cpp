// The errorlog command: the structured log as comma-separated lines (the
// summary, then every entry), or the raw log's bytes.
#include "tool.h"

#include "veskstat.h"

#include <cerrno>
#include <cstring>

namespace veskctl {
namespace {

constexpr unsigned kLineCapacity = 65536;
constexpr int kRawCapacity = 4096;

// One record's line without the line ending it may carry.
bool record_line(int port, unsigned index, std::string* line) {
  std::vector<char> buffer(kLineCapacity, 0);
  int length = GetErrorLogData(port, index, buffer.data(), kLineCapacity);
  if (length <= 0) return false;
  line->assign(buffer.data(), static_cast<size_t>(length));
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return true;
}

} // namespace

int run_errorlog(Session& session, const ErrorLogOptions& options) {
  const int port = options.port;
  const std::string where = "port " + std::to_string(port);
  if (!check_port(session, port)) return kExitFailed;

  std::string out;
  if (options.raw) {
    std::vector<char> buffer(kRawCapacity, 0);
    int length = GetPrinterErrorLog(port, 0, buffer.data());
    if (length < 0) return fail(session, where + ": the raw error log could not be read");
    out.assign(buffer.data(), static_cast<size_t>(length));
  } else {
    int entries = GetNumOfErrorLogData(port);
    if (entries < 0) return fail(session, where + ": the error log could not be read");
    std::vector<std::string> lines;
    for (unsigned index = 0; index <= static_cast<unsigned>(entries); ++index) {
      std::string line;
      if (!record_line(port, index, &line))
        return fail(session,
                    where + ": error log record " + std::to_string(index) + " could not be read");
      lines.push_back(line);
    }
    if (options.json) {
      out = "{\"port\":" + std::to_string(port) + ",\"entries\":" + std::to_string(entries) +
            ",\"summary\":" + json_string(lines[0]) + ",\"records\":[";
      for (size_t i = 1; i < lines.size(); ++i) out += (i > 1 ? "," : "") + json_string(lines[i]);
      out += "]}\n";
    } else {
      for (const std::string& line : lines) out += line + "\n";
    }
  }

  if (options.file.empty()) {
    put(session.out, out);
    return kExitOk;
  }
  std::FILE* file = std::fopen(options.file.c_str(), "wb");
  if (!file) return fail(session, "cannot write " + options.file + ": " + std::strerror(errno));
  bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0) written = false;
  if (!written) return fail(session, "cannot write " + options.file);
  return kExitOk;
}

} // namespace veskctl
