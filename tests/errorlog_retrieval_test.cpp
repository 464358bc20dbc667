// Error log retrieval: the structured log record by record, the raw log and
// the duplex unit's log, against the simulated printers.
#include "sim_fixture.h"
#include "transport/ports.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// Planted as the last error before a call, so a refusal that leaves the error alone can be told
// from one that sets it. It differs from the codes expected below: 13, 87 and 2123.
constexpr uint32_t kUntouched = 0xDEAD;

// Each test sets up one simulated printer and then calls the exports on port 0. The helpers below
// return the simulator's printer index, build numbered log entries and fetch one record as a
// string.
class ErrorLog : public SimTest {
protected:
  // The last error is planted after the setup, so whatever the setup left there is overwritten.
  // The returned index is for the sim:: calls; the exports take the port number instead.
  int printer(int model, const char* firmware = nullptr) {
    int p = one_printer(model, firmware);
    platform().set_last_error(kUntouched);
    return p;
  }
  // Entry i carries 100 + i, which makes each record recognisable in its text. As the log's record
  // 0 is the summary, entries(3) shows up as records 1 to 3 with the values 100, 101 and 102. n
  // must not be negative, since it becomes a size_t.
  static std::vector<sim::LogEntryFields> entries(int n) {
    std::vector<sim::LogEntryFields> e(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) e[static_cast<size_t>(i)].e20 = static_cast<uint32_t>(100 + i);
    return e;
  }
  // Failure (-1) and a damaged record (0) both come back as an empty string, so tests that care
  // which it was call the export directly.
  static std::string text_of(int index, unsigned size = 4096) {
    std::vector<char> buffer(size + 1, 0);
    int n = GetErrorLogData(0, static_cast<unsigned>(index), buffer.data(), size);
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(ErrorLog, ArgumentsAndPrintersWithoutALogAreRefusedBeforeAnyTraffic) {
  struct Case {
    int model;
    std::function<int()> call;
    int result;
    // kUntouched here means the call must fail without setting a last error, as the duplex unit's
    // exports do; the structured log's exports report 87.
    uint32_t error;
  } cases[] = {
      {25,
       [] {
         char b[100];
         return GetErrorLogData(0, 128, b, 100);
       },
       -1, 87},
      {25, [] { return GetErrorLogData(0, 0, nullptr, 100); }, -1, 87},
      {25,
       [] {
         char b[1];
         return GetErrorLogData(0, 0, b, 0);
       },
       -1, 87},
      {25,
       [] {
         char b[100];
         return GetErrorLogData(-1, 0, b, 100);
       },
       -1, 87},
      {25,
       [] {
         char b[100];
         return GetErrorLogData(128, 0, b, 100);
       },
       -1, 87},
      {25, [] { return GetNumOfErrorLogData(-1); }, -1, 87},
      {25, [] { return GetNumOfErrorLogData(200); }, -1, 87},
      {24, [] { return GetNumOfErrorLogData(0); }, -1, 87}, // kind 30 keeps no structured log
      {24,
       [] {
         char b[100];
         return GetErrorLogData(0, 1, b, 100);
       },
       -1, 87},
      {17, [] { return DunitErrorLogCreateReq(0, 3); }, 0, kUntouched},
      {17, [] { return DunitErrorLogCreateReq(-1, 0); }, 0, kUntouched},
      {17,
       [] {
         char b[8];
         return GetDunitErrorLogStatus(0, b, 0);
       },
       -1, kUntouched},
      {17, [] { return GetDunitErrorLogStatus(0, nullptr, 8); }, -1, kUntouched},
      {17, [] { return GetDunitErrorLogDataLength(-1); }, -1, kUntouched},
      {17, [] { return GetDunitErrorLogData(0, nullptr, 8); }, -1, kUntouched},
      {17,
       [] {
         char b[8];
         return GetDunitErrorLogData(-3, b, 8);
       },
       -1, kUntouched},
  };
  for (const Case& c : cases) {
    sim::reset();
    printer(c.model);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(platform().get_last_error(), c.error);
    // The setup must leave the operation log empty too, or this would count its traffic as the
    // call's.
    EXPECT_TRUE(sim::ops().empty());
  }
  // Model 20 has a log format, but the filter does not let its query through.
  sim::reset();
  printer(20);
  // The filter goes on once the printer is registered, so the refusal below comes from the query
  // and not from the setup.
  SetPrinterFilter(1);
  EXPECT_EQ(GetNumOfErrorLogData(0), -1);
  EXPECT_EQ(platform().get_last_error(), kUntouched);
  EXPECT_TRUE(sim::ops().empty());
}

TEST_F(ErrorLog, FramesCarryTheRecordNumber) {
  struct Case {
    std::function<int()> call;
    // A 24-character command is followed by an eight-digit payload length and then the payload,
    // itself always eight characters here: record 5 gives "00000008" and "00000005". Record -5
    // keeps that width because the sign takes one place, "-0000005". Queries without a payload
    // have blanks where the length would be.
    std::string frame;
  } cases[] = {
      {[] { return GetNumOfErrorLogData(0); }, "\x1bPINFO  ERR_LOG_C       0000000800000000"},
      {[] {
         char b[64];
         return GetErrorLogData(0, 0, b, 64);
       },
       "\x1bPINFO  ERR_LOG_C       0000000800000000"},
      {[] {
         char b[64];
         return GetErrorLogData(0, 5, b, 64);
       },
       "\x1bPINFO  ERR_LOG_C       0000000800000005"},
      {[] {
         char b[4096];
         return GetPrinterErrorLog(0, 42, b);
       },
       "\x1bPINFO  ERR_LOG         0000000800000042"},
      {[] {
         char b[4096];
         return GetPrinterErrorLog(0, -5, b);
       },
       "\x1bPINFO  ERR_LOG         00000008-0000005"},
      {[] { return DunitErrorLogCreateReq(0, 2); }, "\x1bPCNTRL DUNIT_LOG_START 0000000800000002"},
      {[] {
         char b[64];
         return GetDunitErrorLogStatus(0, b, 64);
       },
       "\x1bPINFO  DUNIT_LOG_STS           "},
      {[] { return GetDunitErrorLogDataLength(0); }, "\x1bPINFO  DUNIT_LOG_LENGTH        "},
      {[] {
         char b[64];
         return GetDunitErrorLogData(0, b, 64);
       },
       "\x1bPINFO  DUNIT_LOG_DATA          "},
  };
  printer(25);
  for (const Case& c : cases) {
    sim::clear_ops();
    // The result is ignored, as only the frame sent matters here.
    c.call();
    // An ASSERT, because the next line indexes the first write and would read past an empty list.
    ASSERT_FALSE(sim::writes().empty());
    EXPECT_EQ(sim::text(sim::writes()[0]), c.frame);
    EXPECT_EQ(sim::writes().size(), 1u);
  }
}

TEST_F(ErrorLog, StructuredLogRecordByRecord) {
  int p = printer(25); // log format 4
  sim::set_error_log(p, 4, sim::LogSummaryFields{}, entries(3));
  EXPECT_EQ(GetNumOfErrorLogData(0), 3);
  std::string summary = text_of(0);
  EXPECT_FALSE(summary.empty());
  for (int i = 1; i <= 3; ++i) {
    std::string line = text_of(i);
    // Record 1 holds entry 0, whose value is 100, hence 99 + i.
    EXPECT_NE(line.find(std::to_string(99 + i)), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }

  // Exactly `size` bytes: copied whole, no terminator after it.
  const unsigned n = static_cast<unsigned>(summary.size());
  // One byte more than the size passed on, so the last '#' shows whether the export wrote beyond
  // it.
  std::vector<char> buffer(n + 1, '#');
  EXPECT_EQ(GetErrorLogData(0, 0, buffer.data(), n), static_cast<int>(n));
  EXPECT_EQ(std::string(buffer.data(), n), summary);
  EXPECT_EQ(buffer[n], '#');
  // One byte short: -1, 2123, the buffer zero-filled.
  std::fill(buffer.begin(), buffer.end(), '#');
  EXPECT_EQ(GetErrorLogData(0, 0, buffer.data(), n - 1), -1);
  EXPECT_EQ(platform().get_last_error(), 2123u);
  // The zero fill covers just the n - 1 bytes the caller declared; the '#' after them has to
  // survive.
  EXPECT_EQ(std::string(buffer.data(), n - 1), std::string(n - 1, '\0'));
  EXPECT_EQ(buffer[n - 1], '#');
}

TEST_F(ErrorLog, DamagedAndForeignRecords) {
  struct Case {
    int model; // 19: log format 3, 25: log format 4
    std::function<void(int printer)> arrange;
    // The count comes from record 0 alone: damage to record 1 still gives 2, while damage to
    // record 0 gives -1 and leaves record 1 readable.
    int count;   // GetNumOfErrorLogData
    int record0; // GetErrorLogData(0)
    // Text lengths are folded to 1, so the values mean text (1), a record that fails its check (0)
    // and a failed call (-1).
    int record1; // GetErrorLogData(1)
    uint32_t error;
  } cases[] = {
      // An empty reply: format 4's all-zero summary is valid, format 3's header is not.
      {25, [](int p) { sim::set_log_record_bytes(p, 0, ""); }, 0, -1, 1, kUntouched},
      {19, [](int p) { sim::set_log_record_bytes(p, 0, ""); }, -1, -1, 1, 13},
      {25, [](int p) { sim::damage_log_record(p, 0, 100, 0x01); }, -1, 0, 1, 13},
      {25, [](int p) { sim::damage_log_record(p, 1, 300, 0x80); }, 2, 1, 0, 13},
      {19, [](int p) { sim::set_log_record_bytes(p, 1, std::string(512, '\0')); }, 2, 1, -1, 13},
      {19, [](int p) { sim::damage_log_record(p, 1, 20, 0x10); }, 2, 1, 0, 13},
  };
  for (const Case& c : cases) {
    sim::reset();
    int p = printer(c.model);
    sim::set_error_log(p, c.model == 25 ? 4 : 3, sim::LogSummaryFields{}, entries(2));
    // Runs after the whole log is in place, since it replaces or damages a single record of it.
    c.arrange(p);
    SCOPED_TRACE(testing::Message() << "model " << c.model);
    EXPECT_EQ(GetNumOfErrorLogData(0), c.count);
    char b[4096];
    int r0 = GetErrorLogData(0, 0, b, sizeof b);
    EXPECT_EQ(r0 > 0 ? 1 : r0, c.record0);
    int r1 = GetErrorLogData(0, 1, b, sizeof b);
    EXPECT_EQ(r1 > 0 ? 1 : r1, c.record1);
    if (c.error != kUntouched) {
      // Read after all three calls, so a later success must not clear an earlier error: with
      // format 4's summary damaged, record 1 is read without trouble and 13 still stands.
      EXPECT_EQ(platform().get_last_error(), c.error);
    }
  }
}

TEST_F(ErrorLog, RawLogIsCopiedByteForByte) {
  int p = printer(25);
  // The explicit length keeps the text from ending at the embedded zero. The characters written
  // out number 11; the twelfth is the literal's own terminator, so the log ends in a zero byte
  // that must be copied as well.
  const std::string raw("LOG\0\x01\xff tail", 12);
  sim::set_raw_error_log(p, raw);
  char buffer[4096];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetPrinterErrorLog(0, 0, buffer), 12);
  EXPECT_EQ(std::string(buffer, 12), raw);
  EXPECT_EQ(buffer[12], '#');
  sim::set_raw_error_log(p, "");
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(GetPrinterErrorLog(0, 0, buffer), 0);
  EXPECT_EQ(buffer[0], '#');
  // A null buffer is accepted as long as there is nothing to copy; one byte of log, below, makes
  // it a failure.
  EXPECT_EQ(GetPrinterErrorLog(0, 0, nullptr), 0);
  sim::set_raw_error_log(p, "x");
  EXPECT_EQ(GetPrinterErrorLog(0, 0, nullptr), -1);
  EXPECT_EQ(GetPrinterErrorLog(5, 0, buffer), -1);
  // A number "%08d" cannot print in eight characters is not sent.
  sim::clear_ops();
  // Both need nine characters: nine digits here, a sign and eight digits in the next call. The
  // widest numbers that fit are 99999999 and -9999999.
  EXPECT_EQ(GetPrinterErrorLog(0, 100000000, buffer), -1);
  EXPECT_EQ(GetPrinterErrorLog(0, -10000000, buffer), -1);
  EXPECT_TRUE(sim::ops().empty());
  SetPrinterFilter(1);
  sim::reset();
  printer(3); // no raw log command
  SetPrinterFilter(1);
  EXPECT_EQ(GetPrinterErrorLog(0, 0, buffer), -1);
  EXPECT_TRUE(sim::ops().empty());
}

TEST_F(ErrorLog, DuplexUnitLogSequence) {
  int p = printer(17, "KA20DBL 01.30");
  // The first status is answered until a log is requested, the second afterwards; the last
  // argument is the log's text.
  sim::set_duplex_log(p, "BUSY", "READY", "line 1\nline 2");
  char status[16];
  EXPECT_EQ(GetDunitErrorLogStatus(0, status, sizeof status), 4);
  EXPECT_STREQ(status, "BUSY");
  EXPECT_EQ(DunitErrorLogCreateReq(0, 2), 1);
  EXPECT_EQ(sim::duplex_log_modes(p), std::vector<int>{2});
  std::memset(status, '#', sizeof status);
  EXPECT_EQ(GetDunitErrorLogStatus(0, status, 5), -1); // no room for the terminator
  // Unlike GetErrorLogData, which zero-fills a buffer that is too small, this export leaves it as
  // it was.
  EXPECT_EQ(status[0], '#');
  // "READY" needs six bytes with its terminator, but the result counts only the five characters.
  EXPECT_EQ(GetDunitErrorLogStatus(0, status, 6), 5);
  EXPECT_EQ(std::string(status, 6), std::string("READY\0", 6));
  EXPECT_EQ(GetDunitErrorLogDataLength(0), 13);
  char data[64];
  EXPECT_EQ(GetDunitErrorLogData(0, data, sizeof data), 13);
  EXPECT_STREQ(data, "line 1\nline 2");

  struct Length {
    const char* reply;
    // Leading blanks are skipped, a reply without digits counts as 0, a minus sign is kept, and a
    // number too large for an int stops at 2147483647.
    int result;
  } lengths[] = {{"  1234", 1234}, {"", 0}, {"abc", 0}, {"-7", -7}, {"99999999999", 2147483647}};
  for (const Length& l : lengths) {
    // The handler is removed so that the fixed reply set on the next line is the one that answers.
    sim::printer(p).handlers.erase("PINFO  DUNIT_LOG_LENGTH");
    sim::printer(p).replies["PINFO  DUNIT_LOG_LENGTH"] = sim::reply(l.reply);
    EXPECT_EQ(GetDunitErrorLogDataLength(0), l.result) << l.reply;
  }

  // A reply that fills the whole 64 KiB reply buffer is kept whole.
  sim::set_duplex_log(p, "", "", std::string(65536, 'D'));
  // 65536 bytes of log plus the terminator. With a capacity of 65536 the same reply is refused
  // below.
  std::vector<char> big(65537, '#');
  EXPECT_EQ(GetDunitErrorLogData(0, big.data(), 65537), 65536);
  EXPECT_EQ(big[65536], '\0');
  EXPECT_EQ(GetDunitErrorLogData(0, big.data(), 65536), -1);
  sim::set_duplex_log(p, "", "", std::string(65537, 'D'));
  EXPECT_EQ(GetDunitErrorLogData(0, big.data(), 65537), -1); // does not fit the reply buffer
}

TEST_F(ErrorLog, EveryExportTracesItsNameFirst) {
  sim::trace_listener(true);
  printer(25);
  char b[64];
  // Most of these calls carry arguments that get refused, such as port -1, record 999 or a null
  // buffer, which shows that the name is traced before the arguments are checked.
  struct Case {
    const char* name;
    std::function<int()> call;
  } cases[] = {
      {"GetNumOfErrorLogData", [] { return GetNumOfErrorLogData(-1); }},
      {"GetErrorLogData", [&] { return GetErrorLogData(0, 999, b, 64); }},
      {"GetPrinterErrorLog", [&] { return GetPrinterErrorLog(0, 0, b); }},
      {"DunitErrorLogCreateReq", [] { return DunitErrorLogCreateReq(0, 9); }},
      {"GetDunitErrorLogStatus", [] { return GetDunitErrorLogStatus(0, nullptr, 0); }},
      {"GetDunitErrorLogDataLength", [] { return GetDunitErrorLogDataLength(-1); }},
      {"GetDunitErrorLogData", [] { return GetDunitErrorLogData(0, nullptr, 0); }},
  };
  for (const Case& c : cases) {
    // Drops the traces of the setup and of the previous case, so the first one left belongs to
    // this call.
    sim::clear_traces();
    c.call();
    ASSERT_FALSE(sim::traces().empty()) << c.name;
    EXPECT_EQ(sim::traces()[0], c.name);
  }
}

TEST_F(ErrorLog, FaultSweepOfEveryExport) {
  char b[4096];
  struct Case {
    const char* name;
    std::function<int()> call;
    // DunitErrorLogCreateReq reports failure as 0, the others as -1.
    int failure;
  } cases[] = {
      {"GetNumOfErrorLogData", [] { return GetNumOfErrorLogData(0); }, -1},
      {"GetErrorLogData", [&] { return GetErrorLogData(0, 1, b, sizeof b); }, -1},
      {"GetPrinterErrorLog", [&] { return GetPrinterErrorLog(0, 0, b); }, -1},
      {"DunitErrorLogCreateReq", [] { return DunitErrorLogCreateReq(0, 1); }, 0},
      {"GetDunitErrorLogStatus", [&] { return GetDunitErrorLogStatus(0, b, sizeof b); }, -1},
      {"GetDunitErrorLogDataLength", [] { return GetDunitErrorLogDataLength(0); }, -1},
      {"GetDunitErrorLogData", [&] { return GetDunitErrorLogData(0, b, sizeof b); }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fault_sweep(
        [] {
          // Rebuilt from nothing for every run, because a time-out marks the port lost and would
          // spoil the runs after it. Discovery comes before SetUSBTimeout, which needs port 0 to
          // exist.
          sim::reset();
          int p = sim::add_printer(25);
          sim::set_error_log(p, 4, sim::LogSummaryFields{}, {sim::LogEntryFields{}});
          sim::set_raw_error_log(p, "raw");
          sim::set_duplex_log(p, "S", "S", "data");
          sim::install();
          GetPrinterPortNum(nullptr, 0);
          SetUSBTimeout(0, 10);
        },
        c.call,
        [&](const SweepRun& run) {
          int at = faulted_op(run.nth);
          // A negative index means no operation was faulted. The ASSERT leaves only this lambda,
          // so the sweep goes on with its next run.
          ASSERT_GE(at, 0);
          EXPECT_EQ(transfers_after(at), 0);
          // A time-out loses the port only during a transfer; on opening the device it is an
          // ordinary failure.
          bool timed_out =
              run.kind == sim::FaultKind::TimeOut && sim::ops()[at].kind != sim::OpKind::Open;
          EXPECT_EQ(run.result, c.failure);
          // Compares both ways: the port must be lost after a transfer's time-out and must stay
          // usable after any other fault.
          EXPECT_EQ(g_ports[0].timeout_ms == kPortLost, timed_out);
        });
  }
}

} // namespace
} // namespace vesk::test
