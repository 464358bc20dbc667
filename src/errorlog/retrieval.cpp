// Error log retrieval: the structured log decoded record by record, the raw
// log, and the duplex unit's log.
#include "veskstat.h"

#include "errorlog/decode.h"
#include "platform/platform.h"
#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/lifetime.h"
#include "transport/ports.h"
#include "transport/transaction.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace vesk {
namespace {

// The structured log's format for the port's printer kind; 0: none.
int log_format(int port) {
  const PortRecord* r = port >= 0 ? port_record(port) : nullptr;
  return r ? kind_row(r->kind).error_log_format : 0;
}

// The one place the structured log's exports set the calling thread's last
// error: a result with an error code sets it, one without leaves it alone.
int report(LogResult result) {
  if (result.error) platform().set_last_error(result.error);
  return result.value;
}

int refuse_parameter() {
  return report({-1, kErrorInvalidParameter});
}

// A 40-byte frame: the header declaring eight payload digits, then them.
int numbered_frame(char* frame, const char* command_class, const char* name, int32_t number) {
  format_header(frame, 'P', command_class, name, 8);
  format_digits8(frame + kHeaderSize, number);
  return kHeaderSize + 8;
}

// The reply as text up to its first zero byte, copied with its terminator
// when it fits `size`; its length, or -1 (buffer untouched).
int copy_text(const char* reply, size_t capacity, char* buffer, unsigned size) {
  size_t length = strnlen(reply, capacity);
  if (length >= size) return -1;
  std::memcpy(buffer, reply, length);
  buffer[length] = 0;
  return static_cast<int>(length);
}

} // namespace

int error_log_count(int port) {
  int format = log_format(port);
  if (!format) return refuse_parameter();
  char frame[kHeaderSize + 8];
  int length = numbered_frame(frame, "INFO  ", "ERR_LOG_C", 0);
  Reply reply;
  if (ask(port, kErrorLogCount, frame, length, reply) < 0) return -1;
  DecodedSummary summary;
  LogResult decoded = decode_summary(reply.text, kLogRecordSize, format, &summary);
  if (decoded.value <= 0) return report({-1, decoded.error});
  return static_cast<int32_t>(summary.entry_count);
}

int error_log_record(int port, unsigned index, char* buffer, unsigned size) {
  if (port < 0 || index > 127 || !buffer || size == 0) return refuse_parameter();
  int format = log_format(port);
  if (!format) return refuse_parameter();
  char frame[kHeaderSize + 8];
  int length = numbered_frame(frame, "INFO  ", "ERR_LOG_C", static_cast<int32_t>(index));
  Reply reply;
  if (ask(port, kErrorLogRecord, frame, length, reply) <= 0) return -1;
  // The decoders read the first 512 bytes of the zero-filled reply buffer,
  // whatever the reply's length.
  if (index == 0) {
    DecodedSummary summary;
    LogResult decoded = decode_summary(reply.text, kLogRecordSize, format, &summary);
    if (decoded.value <= 0) return report(decoded);
    return report(format_summary(buffer, size, format, summary));
  }
  DecodedEntry entry;
  LogResult decoded = decode_entry(reply.text, kLogRecordSize, format, &entry);
  if (decoded.value <= 0) return report(decoded);
  return report(format_entry(buffer, size, format, entry));
}

int raw_error_log(int port, int number, char* buffer) {
  // The log number goes out as "%08d" prints it; one that needs more than
  // eight characters would overrun the payload the header declares.
  if (number < -9999999 || number > 99999999) return -1;
  char frame[kHeaderSize + 9];
  format_header(frame, 'P', "INFO  ", "ERR_LOG", 8);
  std::snprintf(frame + kHeaderSize, 9, "%08d", number);
  const int length = kHeaderSize + 8;
  Reply reply;
  int got = ask(port, kInfoErrLog, frame, length, reply);
  if (got < 0) return -1;
  // The buffer is the caller's promise of 4096 bytes; an empty reply writes nothing.
  if (got > 0 && !buffer) return -1;
  if (got > 0) std::memcpy(buffer, reply.text, static_cast<size_t>(got));
  return got;
}

int duplex_log_status(int port, char* buffer, unsigned size) {
  if (port < 0 || !buffer || size == 0) return -1;
  Reply reply;
  if (ask(port, kInfoDunitLogSts, "INFO  ", "DUNIT_LOG_STS", reply) < 0) return -1;
  return copy_text(reply.text, sizeof reply.text, buffer, size);
}

int duplex_log_data(int port, char* buffer, unsigned size) {
  if (port < 0 || !buffer || size == 0) return -1;
  // 64 KiB of log text and a zero byte the reply can never overwrite, so a
  // reply that fills the whole buffer is still a terminated text.
  constexpr size_t kLogReply = 65536;
  std::vector<char> reply(kLogReply + 1, 0);
  char frame[kHeaderSize];
  format_header(frame, 'P', "INFO  ", "DUNIT_LOG_DATA", -1);
  QueryRequest request{port,        kInfoDunitLogData, frame,
                       kHeaderSize, reply.data(),      static_cast<int32_t>(kLogReply)};
  if (query(request) < 0) return -1;
  return copy_text(reply.data(), reply.size(), buffer, size);
}

} // namespace vesk
