// The simulator's side of the drop-in library: printer lists, fault texts,
// and listed printers that answer every query their model takes.
#include "export_calls.h"
#include "exports/export_table.h"
#include "sim_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

// One printer list and what parsing it must give. An empty vector of printers doubles as the mark
// of a refusal, so a good list has to name at least one.
struct ListCase {
  const char* list;
  std::vector<sim::ListedPrinter> printers; // empty: the list is refused
  const char* error;                        // a part of the reason
};

TEST(DropinList, ParsesModelsFirmwareAndMediaAndRefusesTheRest) {
  const std::vector<sim::ListedPrinter> defaults = {{3, "LN 01.30"},
                                                    {8, "KA10M01.30"},
                                                    {19, "KC30001.30"},
                                                    {25, "KD500PL01.30"},
                                                    {17, "KA20DBL01.30"}};
  // An entry is a model, then optionally a colon with firmware and an @ with media. Firmware given
  // as a bare version goes behind the model's own name, so 19:04.20 becomes "KC30004.20 " with its
  // trailing blank kept, while "LN 02.00" is taken whole. A missing or empty firmware gives
  // version 01.30.
  const ListCase cases[] = {
      {"", defaults, ""},
      {" \t", defaults, ""},
      {"7", {{7, "LNM 01.30"}}, ""},
      {" 19:04.20 @ 310 ,2", {{19, "KC30004.20 ", 310}, {2, "LR_01.30"}}, ""},
      {"3:LN 02.00", {{3, "LN 02.00"}}, ""},
      {"3:@310", {{3, "LN 01.30", 310}}, ""},
      {"28", {{28, "USB 01.30"}}, ""},
      {"0", {}, "\"0\" does not start with a model number from 1 to 28"},
      {"29", {}, "\"29\" does not start"},
      {"3,,8", {}, "\"\" does not start"},
      {"3,", {}, "\"\" does not start"},
      {"x3", {}, "\"x3\" does not start"},
      {"3@", {}, "media \"\" of \"3@\" is not a number"},
      {"3@31x", {}, "media \"31x\" of \"3@31x\""},
      {"3@1234567890", {}, "is not a number"},
      {"1234567890", {}, "does not start"},
  };
  for (const ListCase& c : cases) {
    // The entry put in beforehand must be gone afterwards: a good list replaces it and a refused
    // one leaves the vector empty.
    std::vector<sim::ListedPrinter> printers = {{1, "x", 1}};
    std::string error;
    bool ok = sim::parse_list(c.list, &printers, &error);
    EXPECT_EQ(ok, !c.printers.empty()) << c.list;
    // Stops the test on a wrong count, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(printers.size(), c.printers.size()) << c.list;
    for (size_t i = 0; i < printers.size(); ++i) {
      EXPECT_EQ(printers[i].model, c.printers[i].model) << c.list;
      EXPECT_EQ(printers[i].firmware, c.printers[i].firmware) << c.list;
      EXPECT_EQ(printers[i].media, c.printers[i].media) << c.list;
    }
    if (!ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.list << ": " << error;
    }
  }
}

struct FaultCase {
  const char* text;
  bool ok;
  // The number after the @ of a fail or time-out; 0 means the text names neither, and the kind is
  // then not compared.
  int nth;
  sim::FaultKind kind;
  bool persist;
  // Status texts by printer index, counted from 0 while the text counts from 1: "status=0@2" is
  // stored under 1. A status without an @ is stored under -1.
  std::map<int, std::string> status;
  const char* error;
};

TEST(DropinList, ParsesFaultsAndRefusesTheRest) {
  using K = sim::FaultKind;
  const FaultCase cases[] = {
      {"", true, 0, K::Fail, false, {}, ""},
      {"time-out@40", true, 40, K::TimeOut, false, {}, ""},
      {" fail@12+ ", true, 12, K::Fail, true, {}, ""},
      {"status=1100", true, 0, K::Fail, false, {{-1, "1100"}}, ""},
      {"status=1100,status=0@2,time-out@3+",
       true,
       3,
       K::TimeOut,
       true,
       {{-1, "1100"}, {1, "0"}},
       ""},
      {"fail@0", false, 0, K::Fail, false, {}, "\"fail@0\""},
      {"fail@", false, 0, K::Fail, false, {}, "\"fail@\""},
      {"fail@1x", false, 0, K::Fail, false, {}, "\"fail@1x\""},
      {"timeout@4", false, 0, K::Fail, false, {}, "\"timeout@4\""},
      {"fail@1,time-out@2", false, 0, K::Fail, false, {}, "one fail or time-out"},
      {"status=", false, 0, K::Fail, false, {}, "\"status=\""},
      {"status=FU1", false, 0, K::Fail, false, {}, "\"status=FU1\""},
      {"status=1@3", false, 0, K::Fail, false, {}, "no printer 3"},
      {"status=1@0", false, 0, K::Fail, false, {}, "no printer 0"},
      {"status=1@2,status=5@2", false, 0, K::Fail, false, {}, "twice"},
      {"status=1100,", false, 0, K::Fail, false, {}, "\"\""},
  };
  for (const FaultCase& c : cases) {
    sim::Faults faults;
    // A value no case expects, so a text without a fail or time-out must reset it to 0.
    faults.nth = 99;
    std::string error;
    // Two printers are given, which is why @3 is refused as well as @0.
    bool ok = sim::parse_faults(c.text, 2, &faults, &error);
    EXPECT_EQ(ok, c.ok) << c.text << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
      continue;
    }
    EXPECT_EQ(faults.nth, c.nth) << c.text;
    if (c.nth) {
      EXPECT_EQ(faults.kind, c.kind) << c.text;
    }
    EXPECT_EQ(faults.persist, c.persist) << c.text;
    EXPECT_EQ(faults.status, c.status) << c.text;
  }
}

// Values every simulated printer takes, in each export's parameter list.
int call_export(int i) {
  ExportArgs a;
  a.list_length = 256;
  a.bytes_length = 8;
  a.spacing = 10;
  a.end = 20;
  a.letter = 'A';
  a.string = "20240102030405";
  // The same index selects the call here and the name and failure kind in kExports, so both tables
  // must keep one order.
  return kExportCalls[i](a);
}

// The return value that stands for failure, by the kind listed in the export's row. The status and
// high-bit kinds share 0x80000000, the lowest int. For none the 0 has no meaning, and the caller
// leaves that kind out.
int failure_value(Failure failure) {
  switch (failure) {
  case Failure::zero:
    return 0;
  case Failure::minus1:
    return -1;
  case Failure::status:
  case Failure::high_bit:
    return static_cast<int>(0x80000000u);
  case Failure::none:
    break;
  }
  return 0;
}

class DropinPrinters : public SimTest {};

// Every export on every model, with firmware old and new: each frame the
// library sends a query for gets an answer, and an export that reached its
// printer does not report failure.
TEST_F(DropinPrinters, EveryModelAnswersEveryQueryItTakes) {
  for (int model = 1; model <= 27; ++model)
    for (const char* version : {"", "09.99"}) {
      sim::reset();
      std::vector<sim::ListedPrinter> listed;
      std::string error;
      // Builds "5" or "5:09.99" for model 5; without the colon the parser fills in its default
      // firmware.
      ASSERT_TRUE(sim::parse_list(std::to_string(model) + (*version ? ":" : "") + version, &listed,
                                  &error));
      sim::add_listed_printer(listed[0]);
      start();
      for (int i = 0; i < kExportCount; ++i) {
        const ExportRow& row = kExports[i];
        // This export runs discovery, which would register the printer anew in the middle of the
        // run.
        if (!std::strcmp(row.name, "GetPrinterPortNum")) continue;
        size_t before = sim::ops().size();
        int result = call_export(i);
        // Undo what would change the later calls: a refused colour table
        // turns the filter off, a firmware update changes the status.
        SetPrinterFilter(1);
        sim::printer(0).replies["PSTATUS"] = sim::reply("0");
        const auto& ops = sim::ops();
        // An export that refuses the model without any device operation may return its failure
        // value; the result is judged only when operations were added.
        bool reached = ops.size() > before;
        // Looks at the operations of this call alone. A read that did not complete means the
        // simulated printer had no answer for the frame sent.
        for (size_t at = before; at < ops.size(); ++at)
          EXPECT_FALSE(ops[at].kind == sim::OpKind::Read && ops[at].result != kIoDone)
              << "model " << model << " firmware " << listed[0].firmware << ": " << row.name
              << " got no answer";
        // A picture needs the media SetMediaSize(0, 1) chose, which not every
        // model takes; its exchanges are checked above all the same.
        bool depends = !std::strcmp(row.name, "SendImageData");
        if (reached && row.failure != Failure::none && !depends) {
          EXPECT_NE(result, failure_value(row.failure))
              << "model " << model << " firmware " << listed[0].firmware << ": " << row.name;
        }
      }
      // The message is built only when the check fails, so front() is not called on an empty list.
      EXPECT_TRUE(sim::violations().empty()) << sim::violations().front();
    }
}

} // namespace
} // namespace vesk::test
