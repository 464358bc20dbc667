// Shared test scaffolding: a fresh simulated world per test and the fault
// sweep every export is run through.
#pragma once

#include "sim.h"
#include "veskstat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

inline std::string esc_frame(const std::string& header_without_esc) {
  return std::string(1, '\x1b') + header_without_esc;
}

// The world starts empty; printers are added, then load() installs the
// simulator (load probes the trace listener and creates the lock).
class SimTest : public ::testing::Test {
protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override {
    EXPECT_TRUE(sim::violations().empty()) << sim::violations().front();
    EXPECT_FALSE(sim::lock_held());
    EXPECT_EQ(sim::lock_waits(), sim::lock_releases());
  }
  static void load() { sim::install(); }
  static int discover() {
    char list[256] = {};
    return GetPrinterPortNum(list, sizeof list);
  }
  // The printers added so far installed and discovered (`ports` of them),
  // with the record of operations and traces cleared.
  static void start(int ports = 1) {
    load();
    EXPECT_EQ(discover(), ports);
    sim::clear_ops();
    sim::clear_traces();
  }
  // One printer of `model` discovered on port 0; its simulator index.
  static int one_printer(int model, const char* firmware = nullptr) {
    int p = firmware ? sim::add_printer(model, firmware) : sim::add_printer(model);
    start();
    return p;
  }
  static std::vector<sim::OpKind> op_kinds() {
    std::vector<sim::OpKind> kinds;
    for (const sim::Op& op : sim::ops()) kinds.push_back(op.kind);
    return kinds;
  }
};

struct SweepRun {
  int nth;
  sim::FaultKind kind;
  bool persist;
  int result;
};

// Index in ops() of the operation the armed fault hit (closes are not
// counted by the fault), or -1.
inline int faulted_op(int nth) {
  int counted = 0;
  const auto& ops = sim::ops();
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == sim::OpKind::Close) continue;
    if (++counted == nth) return static_cast<int>(i);
  }
  return -1;
}

// Device operations other than closes recorded after index `at`.
inline int transfers_after(int at) {
  int n = 0;
  const auto& ops = sim::ops();
  for (size_t i = static_cast<size_t>(at) + 1; i < ops.size(); ++i)
    if (ops[i].kind != sim::OpKind::Close) ++n;
  return n;
}

// Runs `call` with a fault at its device operation 1, 2, 3 ... until the call
// no longer reaches the fault; once failing, once timing out, each once and
// persisting. `setup` rebuilds the world before every run; `check` sees each
// run after the lock invariants have been checked.
inline void fault_sweep(const std::function<void()>& setup, const std::function<int()>& call,
                        const std::function<void(const SweepRun&)>& check) {
  for (sim::FaultKind kind : {sim::FaultKind::Fail, sim::FaultKind::TimeOut}) {
    for (bool persist : {false, true}) {
      for (int nth = 1; nth < 10000; ++nth) {
        setup();
        sim::clear_ops();
        int waits = sim::lock_waits(), releases = sim::lock_releases();
        sim::arm_fault(nth, kind, persist);
        int result = call();
        bool fired = sim::fault_fired();
        sim::clear_fault();
        if (!fired) break;
        SCOPED_TRACE(::testing::Message()
                     << "fault at operation " << nth
                     << (kind == sim::FaultKind::Fail ? " failing" : " timing out")
                     << (persist ? ", persisting" : ", once"));
        EXPECT_FALSE(sim::lock_held());
        EXPECT_EQ(sim::lock_waits() - waits, sim::lock_releases() - releases);
        EXPECT_TRUE(sim::violations().empty()) << sim::violations().front();
        check({nth, kind, persist, result});
      }
    }
  }
}

} // namespace vesk::test
