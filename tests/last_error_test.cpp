// The native libraries' last error as an application reads it: the value a
// failed call set, each thread's own, and a text for every value the
// library sets. The simulator runs with the OS's thread-local slots, as the
// drop-in library has them.
#ifndef _WIN32
#include "exports/error_texts.h"
#include "exports/library.h"
#include "sim_fixture.h"

#include <climits>
#include <set>
#include <thread>

namespace vesk::test {
namespace {

constexpr unsigned kUntouched = 0xDEAD;

class LastError : public SimTest {
protected:
  // A printer of model 25 (log format 4) with a log of one entry on port 0.
  void SetUp() override {
    SimTest::SetUp();
    int p = sim::add_printer(25);
    sim::set_error_log(p, 4, sim::LogSummaryFields{}, {sim::LogEntryFields{}});
    static Platform table;
    table = sim::table();
    table.set_last_error = os_platform().set_last_error;
    table.get_last_error = os_platform().get_last_error;
    use_platform(&table);
    EXPECT_EQ(discover(), 1);
  }
};

int too_small() {
  char byte = 0;
  return GetErrorLogData(0, 0, &byte, 1);
}

struct Failing {
  const char* what;
  int (*call)();
  unsigned error;
};

// One failure for each value the library sets; the last spoils the log.
const Failing kFailures[] = {
    {"no such port", [] { return GetNumOfErrorLogData(-1); }, kErrorInvalidParameter},
    {"a one-byte buffer", too_small, kErrorBufTooSmall},
    {"an unreadable summary record",
     [] {
       sim::damage_log_record(0, 0, 100, 0x01);
       return GetNumOfErrorLogData(0);
     },
     kErrorInvalidData},
};

TEST_F(LastError, AFailedCallSetsItsValueAndTheTextNamesIt) {
  for (const Failing& f : kFailures) {
    SCOPED_TRACE(f.what);
    platform().set_last_error(kUntouched);
    EXPECT_EQ(f.call(), -1);
    EXPECT_EQ(VeskGetLastError(), f.error);
    EXPECT_STRNE(VeskGetErrorText(f.error), kUnknownErrorText);
    EXPECT_STREQ(VeskGetErrorText(f.error), error_text_of(f.error));
  }
}

TEST_F(LastError, TheTextsAreExactlyTheValuesSetAndNoneForOthers) {
  std::set<unsigned> set, texts;
  for (const Failing& f : kFailures) set.insert(f.error);
  for (const ErrorText& row : kErrorTexts)
    if (row.error != 0) texts.insert(row.error);
  EXPECT_EQ(set, texts);
  EXPECT_STREQ(VeskGetErrorText(0), "no error");
  for (unsigned other : {1u, 86u, 88u, 0xDEADu, UINT_MAX}) {
    ASSERT_NE(VeskGetErrorText(other), nullptr);
    EXPECT_STREQ(VeskGetErrorText(other), kUnknownErrorText) << other;
  }
}

TEST_F(LastError, EachThreadReadsItsOwn) {
  EXPECT_EQ(GetNumOfErrorLogData(-1), -1);
  unsigned fresh = kUntouched, own = kUntouched;
  std::thread other([&] {
    fresh = VeskGetLastError();
    too_small();
    own = VeskGetLastError();
  });
  other.join();
  EXPECT_EQ(fresh, 0u);
  EXPECT_EQ(own, kErrorBufTooSmall);
  EXPECT_EQ(VeskGetLastError(), kErrorInvalidParameter);
}

} // namespace
} // namespace vesk::test
#endif
