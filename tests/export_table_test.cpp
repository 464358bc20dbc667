// Checks every row of the export list gets by being a row: its trace text
// first (or none), refusal by the filter with no traffic, its failure value
// on a lost port and through the fault sweep.
#include "export_calls.h"
#include "export_names.h"
#include "exports/export_table.h"
#include "sim_fixture.h"
#include "transport/capabilities.h"
#include "transport/ports.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

using Args = ExportArgs;

// The sweep below changes the fields the parameter lists share; the values
// some lists take in a place of their own follow them.
ExportArgs followed(ExportArgs a) {
  a.list_length = a.length;
  a.bytes_length = static_cast<unsigned>(a.length);
  a.spacing = a.length;
  a.end = a.y;
  a.letter = static_cast<char>(a.number);
  a.string = a.data;
  a.creases = reinterpret_cast<const unsigned short*>(a.bytes);
  return a;
}

int call_on(int i, int port) {
  Args a;
  a.port = port;
  return kExportCalls[i](followed(a));
}

// Whether the row, or the export a forwarding row calls, is one of `names`.
bool one_of(const ExportRow& row, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::strcmp(row.name, name) == 0 || (row.target && std::strcmp(row.target, name) == 0))
      return true;
  return false;
}

// Exports that only change the port's own settings, which a lost port
// keeps until the next discovery.
bool port_settings_only(const ExportRow& row) {
  return one_of(
      row, {"SetMediaSize", "StartPageLayout", "SetResolution", "SetRewindMode", "GetRewindMode"});
}

// Exports with more than one exchange, whose later exchanges can still
// succeed after a fault: the sweep checks only the invariants for them.
bool several_exchanges(const ExportRow& row) {
  return one_of(row, {"SendImageData", "GetPrinterPortNum", "SetColorDataWrite", "StopPrint",
                      "SetMiniLabBreakPrint"});
}

// The export that, refused, switches the filter off and sends its second
// command form; its own tests cover the refusal.
bool falls_back(const ExportRow& row) {
  return one_of(row, {"SetColorDataWrite"});
}

int failure_value(const ExportRow& row, bool lost) {
  switch (row.failure) {
  case Failure::zero:
    return 0;
  case Failure::minus1:
    return -1;
  case Failure::status:
    return static_cast<int>(lost ? 0x80000001u : 0x80000000u);
  case Failure::high_bit:
    return static_cast<int>(0x80000000u);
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
  // Model 28 never becomes a port: what only it takes (the tower's
  // diagnostics) runs on a tower printer, the filter being off.
  if (supported && model == 28) model = 7, version = 1;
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
    call_on(i, 0);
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

// An older name passes its arguments on and returns its target's result:
// the same frames, the same traces (the target's text once), the same value.
TEST_F(ExportTable, OlderNamesBehaveAsTheirTargets) {
  int checked = 0;
  for (int i = 0; i < kExportCount; ++i) {
    const ExportRow& row = kExports[i];
    if (!row.target || std::strcmp(row.shape, "forward") != 0) continue;
    int target = static_cast<int>(export_row(row.target) - kExports);
    struct Seen {
      int result;
      std::vector<std::string> traces, writes;
    } seen[2];
    for (int k = 0; k < 2; ++k) {
      sim::reset();
      sim::trace_listener(true);
      printer_for(row);
      start();
      seen[k].result = call_on(k == 0 ? i : target, 0);
      seen[k].traces = sim::traces();
      for (const auto& w : sim::writes()) seen[k].writes.push_back(sim::text(w));
    }
    EXPECT_EQ(seen[0].result, seen[1].result) << row.name;
    EXPECT_EQ(seen[0].traces, seen[1].traces) << row.name;
    EXPECT_EQ(seen[0].writes, seen[1].writes) << row.name;
    ++checked;
  }
  EXPECT_EQ(checked, 24);
}

TEST_F(ExportTable, TheFilterRefusesUnsupportedCommandsWithoutTraffic) {
  int checked = 0;
  for (int i = 0; i < kExportCount; ++i) {
    const ExportRow& row = kExports[i];
    int version = 0;
    if (row.command == kNoCommand || row.failure == Failure::none || falls_back(row) ||
        !model_with(row.command, false, &version))
      continue;
    sim::reset();
    printer_for(row, false);
    start();
    SetPrinterFilter(1);
    int waits = sim::lock_waits();
    EXPECT_EQ(call_on(i, 0), failure_value(row, false)) << row.name;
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
    EXPECT_EQ(call_on(i, 0), failure_value(row, true)) << row.name;
    for (const sim::Op& op : sim::ops())
      EXPECT_EQ(op.printer, -1) << row.name << " reached the printer";
  }
}

TEST_F(ExportTable, EveryExportThroughTheFaultSweep) {
  long runs = 0;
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
        setup, [&] { return call_on(i, 0); },
        [&](const SweepRun& run) {
          ++runs;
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
  std::printf("fault sweep: %ld faulted calls of %d exports\n", runs, kExportCount);
}

// Bad arguments, one field at a time, and replies longer than any buffer
// an export reads them into: every call returns, and leaves no lock held,
// no device touched outside the lock and the port table as it was.
std::vector<Args> bad_inputs() {
  std::vector<Args> all;
  auto with = [&](auto change) {
    Args a;
    change(a);
    all.push_back(a);
  };
  for (int port : {-1, 1, 127, 128, INT_MIN, INT_MAX}) with([=](Args& a) { a.port = port; });
  for (int n : {-1, 0, 2, 3, 9, 14, 15, 83, 84, 127, 128, 9999, 10000, 99999999, 100000000, INT_MAX,
                INT_MIN})
    with([=](Args& a) { a.number = n; });
  for (unsigned n : {0u, 2u, 3u, 127u, 128u, 9999u, 10000u, 0x80000000u, UINT_MAX})
    with([=](Args& a) { a.count = n; });
  // Lengths never claim more than the caller's buffer holds: that lie no
  // library can survive.
  for (int n : {-1, 0, 1, 31, 33, INT_MIN}) with([=](Args& a) { a.length = n; });
  for (int n : {-1, 0, 1, INT_MIN}) with([=](Args& a) { a.capacity = n; });
  for (unsigned n : {0u, 1u, 2u, 11u}) with([=](Args& a) { a.size = n; });
  with([](Args& a) { a.text = nullptr; });
  with([](Args& a) { a.data = nullptr; });
  with([](Args& a) { a.bytes = nullptr; });
  with([](Args& a) { a.reply_length = nullptr; });
  for (int n : {INT_MIN, -5, 5000, INT_MAX}) {
    with([=](Args& a) { a.x = n; });
    with([=](Args& a) { a.y = n; });
  }
  for (int n : {0, -1, INT_MIN}) {
    with([=](Args& a) { a.width = n; });
    with([=](Args& a) { a.height = n; });
  }
  return all;
}

struct Identity {
  std::string path;
  int32_t model, kind, firmware, sort_key;
  bool operator==(const Identity&) const = default;
};

std::vector<Identity> identities() {
  std::vector<Identity> out;
  for (int p = 0; p < registered_ports(); ++p) {
    const PortRecord& r = g_ports[p];
    out.push_back({r.path, r.model_id, r.kind, r.firmware_version, r.sort_key});
  }
  return out;
}

TEST_F(ExportTable, BadArgumentsAndOverlongRepliesKeepTheInvariants) {
  const std::vector<Args> inputs = bad_inputs();
  // Every labelled command answered with a reply that fills or overflows
  // the 4096-byte reply buffers, or with a short one.
  const std::string replies[] = {std::string(4096, '7'), std::string(5000, 'x'), "", "FU"};
  long calls = 0;
  for (const std::string& payload : replies) {
    sim::reset();
    for (int model : {25, 17, 19, 8, 27}) {
      std::string firmware = sim::default_firmware(model);
      sim::add_printer(model, firmware.replace(firmware.size() - 5, 5, "99.99"));
    }
    start(5);
    for (int p = 0; p < sim::printer_count(); ++p) {
      for (const CommandRow& c : kCommands)
        if (c.label[0] && c.id != kInfoFver) sim::printer(p).replies[c.label] = sim::reply(payload);
      sim::printer(p).replies["PSTATUS"] = sim::reply(payload);
    }
    const std::vector<Identity> before = identities();
    for (int i = 0; i < kExportCount; ++i) {
      if (std::strcmp(kExports[i].name, "GetPrinterPortNum") == 0) continue;
      for (const Args& a : inputs) {
        kExportCalls[i](followed(a));
        ++calls;
        ASSERT_FALSE(sim::lock_held()) << kExports[i].name;
        ASSERT_EQ(sim::lock_waits(), sim::lock_releases()) << kExports[i].name;
        ASSERT_TRUE(sim::violations().empty()) << kExports[i].name << ": " << sim::violations()[0];
      }
      ASSERT_EQ(identities(), before) << kExports[i].name;
      sim::clear_ops();
    }
  }
  std::printf("bad-input sweep: %ld calls of %d exports\n", calls, kExportCount);
}

} // namespace
} // namespace vesk::test
