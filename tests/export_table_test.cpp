// Checks every row of the export list gets by being a row: its trace text
// first (or none), refusal by the filter with no traffic, its failure value
// on a lost port and through the fault sweep.
#include "export_names.h"
#include "sim_fixture.h"
#include "transport/capabilities.h"
#include "transport/export_table.h"
#include "transport/ports.h"

#include <cstring>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// Arguments every export of a parameter list is called with: buffers big
// enough for any reply, small valid numbers, a well-formed raw frame.
char g_text[65537 + 16];
char g_list[256];
int g_reply_length;
const char g_frame[] = "\x1bPINFO  FVER                    ";
unsigned char g_picture[4 * 4 * 3];

#define VESK_TEST_ARGS_port port
#define VESK_TEST_ARGS_port_text port, g_text
#define VESK_TEST_ARGS_port_int port, 1
#define VESK_TEST_ARGS_port_uint port, 1u
#define VESK_TEST_ARGS_value 1
#define VESK_TEST_ARGS_list_size g_list, static_cast<int>(sizeof g_list)
#define VESK_TEST_ARGS_port_buffer_size port, g_text, 4097u
#define VESK_TEST_ARGS_port_int_buffer port, 1, g_text
#define VESK_TEST_ARGS_port_uint_buffer_size port, 1u, g_text, 4097u
#define VESK_TEST_ARGS_port_data_length port, g_frame, 32
#define VESK_TEST_ARGS_raw_query port, g_frame, 32, g_text, 4096
#define VESK_TEST_ARGS_raw_query_length port, g_frame, 32, g_text, 4096, &g_reply_length
#define VESK_TEST_ARGS_image port, g_picture, 0, 0, 4, 4

struct Caller {
  const char* name;
  int (*call)(int port);
};

const Caller kCallers[] = {
#define VESK_EXPORT(ordinal, name, trace, signature, ...)                                          \
  {#name, []([[maybe_unused]] int port) { return name(VESK_TEST_ARGS_##signature); }},
#define VESK_SHARED(ordinal, name, signature, target)                                              \
  {#name, []([[maybe_unused]] int port) { return name(VESK_TEST_ARGS_##signature); }},
#include "transport/export_list.h"
#undef VESK_EXPORT
#undef VESK_SHARED
};
static_assert(sizeof kCallers / sizeof kCallers[0] == kExportCount);

// Exports that only change the port's own settings, which a lost port
// keeps until the next discovery.
bool port_settings_only(const ExportRow& row) {
  for (const char* name :
       {"SetMediaSize", "StartPageLayout", "SetResolution", "SetRewindMode", "GetRewindMode"})
    if (std::strcmp(row.name, name) == 0) return true;
  return false;
}

// Exports with more than one exchange, whose later exchanges can still
// succeed after a fault: the sweep checks only the invariants for them.
bool several_exchanges(const ExportRow& row) {
  return std::strcmp(row.name, "SendImageData") == 0 ||
         std::strcmp(row.name, "GetPrinterPortNum") == 0;
}

int failure_value(const ExportRow& row, bool lost) {
  switch (row.failure) {
  case Failure::zero:
    return 0;
  case Failure::minus1:
    return -1;
  case Failure::status:
    return static_cast<int>(lost ? 0x80000001u : 0x80000000u);
  case Failure::none:
    break;
  }
  return 0;
}

// A model whose printers support the command (with the firmware that needs),
// or one whose printers do not; 0 when there is none.
int model_with(Command command, bool supported, int* version) {
  for (int model = 1; model <= kModelCount; ++model) {
    int32_t v = command == kNoCommand ? 1 : command_value(kCommands[command], model);
    if ((v != 0) == supported) {
      *version = v;
      return model;
    }
  }
  return 0;
}

// The row's printer on port 0, answering with the simulator's defaults.
void printer_for(const ExportRow& row, bool supported = true) {
  int version = 0;
  int model = model_with(row.command, supported, &version);
  ASSERT_NE(model, 0) << row.name;
  std::string firmware = sim::default_firmware(model);
  // A threshold version in the firmware reply's "NN.NN" notation.
  if (version > 1) firmware.replace(firmware.size() - 5, 5, "99.99");
  sim::add_printer(model, firmware);
}

class ExportTable : public SimTest {};

TEST_F(ExportTable, HeaderAndListNameTheSameExports) {
  EXPECT_EQ(header_names(VESK_HEADER), listed_names());
}

TEST_F(ExportTable, EveryExportWritesItsTraceTextFirst) {
  sim::trace_listener(true);
  for (int i = 0; i < kExportCount; ++i) {
    const ExportRow& row = kExports[i];
    sim::reset();
    sim::trace_listener(true);
    printer_for(row);
    start();
    SetUSBTimeout(0, 10);
    sim::clear_traces();
    kCallers[i].call(0);
    const ExportRow* target = row.target ? export_row(row.target) : nullptr;
    const char* expected = target ? target->trace : row.trace;
    const std::vector<std::string>& traces = sim::traces();
    if (expected) {
      ASSERT_FALSE(traces.empty()) << row.name;
      EXPECT_EQ(traces[0], expected) << row.name;
    } else if (!traces.empty()) {
      // A transfer record first, never a text of its own.
      const std::string& t = traces[0];
      EXPECT_TRUE(t.rfind("WRITE(", 0) == 0 || t.rfind("READ (", 0) == 0) << row.name << ": " << t;
    }
  }
}

TEST_F(ExportTable, TheFilterRefusesUnsupportedCommandsWithoutTraffic) {
  int checked = 0;
  for (int i = 0; i < kExportCount; ++i) {
    const ExportRow& row = kExports[i];
    int version = 0;
    if (row.command == kNoCommand || row.failure == Failure::none ||
        !model_with(row.command, false, &version))
      continue;
    sim::reset();
    printer_for(row, false);
    start();
    SetPrinterFilter(1);
    int waits = sim::lock_waits();
    EXPECT_EQ(kCallers[i].call(0), failure_value(row, false)) << row.name;
    EXPECT_TRUE(sim::ops().empty()) << row.name;
    EXPECT_EQ(sim::lock_waits(), waits) << row.name;
    SetPrinterFilter(0);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(ExportTable, ALostPortGivesTheFailureValueWithoutTraffic) {
  for (int i = 0; i < kExportCount; ++i) {
    const ExportRow& row = kExports[i];
    if (row.failure == Failure::none || port_settings_only(row)) continue;
    sim::reset();
    printer_for(row);
    start();
    // What a time-out leaves behind.
    std::memset(g_ports[0].path, 0, sizeof g_ports[0].path);
    g_ports[0].timeout_ms = kPortLost;
    EXPECT_EQ(kCallers[i].call(0), failure_value(row, true)) << row.name;
    for (const sim::Op& op : sim::ops())
      EXPECT_EQ(op.printer, -1) << row.name << " reached the printer";
  }
}

TEST_F(ExportTable, EveryExportThroughTheFaultSweep) {
  for (int i = 0; i < kExportCount; ++i) {
    const ExportRow& row = kExports[i];
    SCOPED_TRACE(row.name);
    auto setup = [&] {
      sim::reset();
      printer_for(row);
      start();
      SetUSBTimeout(0, 10);
    };
    fault_sweep(
        setup, [&] { return kCallers[i].call(0); },
        [&](const SweepRun& run) {
          if (row.failure == Failure::none || several_exchanges(row)) return;
          int at = faulted_op(run.nth);
          ASSERT_GE(at, 0);
          EXPECT_EQ(transfers_after(at), 0);
          // A device that does not open is a failure; a transfer that times
          // out loses the port.
          bool timed_out = run.kind == sim::FaultKind::TimeOut &&
                           sim::ops()[static_cast<size_t>(at)].kind != sim::OpKind::Open;
          EXPECT_EQ(run.result, failure_value(row, timed_out));
          EXPECT_EQ(g_ports[0].timeout_ms == kPortLost, timed_out);
        });
  }
}

} // namespace
} // namespace vesk::test
