// veskctl's firmware, colour, mode and rfid commands on simulated printers,
// end to end.
#ifdef VESK_HAVE_VESKCTL

#include "sim.h"
#include "veskctl_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets a directory named after itself under the system's temporary directory. Two runs
// of the same test at once would therefore share it, and the first to finish would remove the
// other's files.
class VeskctlMaintenance : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("veskctl-maintenance-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The hook stays installed from one veskctl call to the next until it is replaced, so one left
    // over here would alter the simulated printers of whichever test runs next.
    veskctl_set_simulation_hook(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // A file of `bytes`; its path.
  std::string file(const std::string& name, const Bytes& bytes) {
    std::filesystem::path path = dir_ / name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out. An empty `bytes` writes nothing but still creates the
    // file, as the empty.bin case needs.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::filesystem::path dir_;
};

// The string is built from the iterators, not from a C string, so that NUL padding in the stored
// version survives and can be compared.
std::string text_of_version() {
  const Bytes& v = sim::maintenance(0).version;
  return std::string(v.begin(), v.end());
}

// i * 7 alone would repeat every 256 bytes; the i / 251 term shifts each repeat, so byte 0 is 0
// while byte 256 is 1793 mod 256 = 1. A piece sent twice or out of order therefore shows up in a
// comparison.
Bytes counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return b;
}

TEST_F(VeskctlMaintenance, FirmwareWithProgress) {
  // The size makes two full pieces of 1048576 bytes and a remainder of 402848, so the progress
  // lines cover both a full piece and a short last one.
  const Bytes image = counting(2500000);
  const std::string path = file("firmware.bin", image);
  // Progress on err, the outcome on out; -q keeps err quiet.
  Outcome r = veskctl({"--simulate=25", "firmware", path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "written 1048576 of 2500000 bytes\n"
                   "written 2097152 of 2500000 bytes\n"
                   "written 2500000 of 2500000 bytes\n");
  const std::string outcome = "firmware image of 2500000 bytes sent to port 0\n"
                              "status: 0x00100008 (firmware update, step 4)\n";
  EXPECT_EQ(r.out, outcome);
  EXPECT_TRUE(sim::maintenance(0).firmware == image);
  r = veskctl({"--simulate=25", "-q", "firmware", path});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, outcome);
  // The expected line holds the path exactly as it is, which works as long as the temporary path
  // has no character that JSON must escape, such as a quote or a backslash.
  r = veskctl({"--simulate=25", "firmware", path, "--json"});
  EXPECT_EQ(r.out, R"({"port":0,"duplex":false,"file":")" + path +
                       R"(","bytes":2500000,"result":"sent","status":"0x00100008","step":4})"
                       "\n");

  // The duplex unit's update, with its mode; only from the firmware that takes it.
  const std::string small = file("duplex.bin", counting(1000));
  // The part after the colon is the simulated firmware version. 01.11 is the first that takes the
  // duplex image, and the run with 01.10 below checks the other side of that boundary.
  r = veskctl({"--simulate=17:01.11", "firmware", small, "--duplex", "--mode", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "duplex unit firmware image of 1000 bytes sent to port 0\n"
                   "duplex unit update status: DONE\n");
  // The mode reaches the printer padded to eight digits, so 7 becomes 00000007; that width is also
  // why the nine-digit 100000000 is refused below.
  EXPECT_EQ(sim::maintenance(0).duplex_mode, "00000007");
  EXPECT_TRUE(sim::maintenance(0).duplex_firmware == counting(1000));
  r = veskctl({"--simulate=17:01.10", "firmware", small, "--duplex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veskctl: port 0 (model 17) takes no duplex unit firmware before firmware "
                   "01.11\n");
  // The earlier run stored 1000 bytes here. Finding nothing shows that each run begins with fresh
  // printer state and that the refusal came before any data was sent.
  EXPECT_TRUE(sim::maintenance(0).duplex_firmware.empty());

  // These fail as command lines, with status 2: no file, --mode without --duplex, and a mode of
  // nine digits. A refusal that depends on the printer or on a file's contents gives 1 instead.
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"firmware"},
        {"firmware", small, "--mode", "3"},
        {"firmware", small, "--duplex", "--mode", "100000000"}}) {
    std::vector<std::string> args = wrong;
    args.insert(args.begin(), "--simulate=17");
    EXPECT_EQ(veskctl(args).status, 2) << args[1];
  }
  // The command line itself is well formed and only the file's contents are unusable, hence status
  // 1 and not 2.
  r = veskctl({"--simulate=25", "firmware", file("empty.bin", {})});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is empty"), std::string::npos) << r.err;
}

TEST_F(VeskctlMaintenance, ColourTables) {
  const std::string table = file("table.bin", counting(3000));
  // Model 1 takes the table under the older command form.
  Outcome r = veskctl({"--simulate=1", "colour", "write", table});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "colour table of 3000 bytes written to port 0 (older command form)\n");
  EXPECT_EQ(sim::maintenance(0).colour_form, "CTRLD_UPDATE");
  r = veskctl({"--simulate=3", "colour", "write", table});
  EXPECT_EQ(r.out, "colour table of 3000 bytes written to port 0\n");
  // The form recorded by the simulation is what tells the two commands apart; the table's bytes
  // alone would look the same under either.
  EXPECT_EQ(sim::maintenance(0).colour_form, "CTRLD_UPDATE_LR");
  EXPECT_TRUE(sim::maintenance(0).colour_table == counting(3000));

  r = veskctl({"--simulate=2", "colour", "write", table, "--temporary"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The temporary table has its own field in the simulation, so this would fail if the option were
  // ignored and the table went to colour_table.
  EXPECT_TRUE(sim::maintenance(0).tmp_table == counting(3000));
  r = veskctl({"--simulate=3", "colour", "write", table, "--temporary"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veskctl: port 0 (model 3) takes no temporary colour table\n");
  r = veskctl({"--simulate=25", "colour", "write", table, "--gamma"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sim::maintenance(0).gamma == counting(3000));
  // The 3000 bytes above were accepted as gamma data and 4065 are too many. The size is known only
  // from the file, so the status is 1.
  r = veskctl({"--simulate=25", "colour", "write", file("big.bin", counting(4065)), "--gamma"});
  EXPECT_EQ(r.status, 1);

  r = veskctl({"--simulate=25", "colour", "version", "CT 2.00"});
  EXPECT_EQ(r.out, "version \"CT 2.00\" written to port 0\n");
  // The seven characters are padded with nine NULs to 16 bytes. The padding is added as a counted
  // string because a literal would end at its first NUL.
  EXPECT_EQ(text_of_version(), std::string("CT 2.00") + std::string(9, '\0'));
  // The hook fills the simulated printer before the command reads it. The two trailing zero bytes
  // must not reach the output, which is just V9 and a newline.
  veskctl_set_simulation_hook([] { sim::maintenance(0).version = {'V', '9', 0, 0}; });
  r = veskctl({"--simulate=25", "colour", "version"});
  EXPECT_EQ(r.out, "V9\n");
  veskctl_set_simulation_hook(nullptr);
  EXPECT_EQ(veskctl({"--simulate=25", "colour", "version", std::string(33, 'v')}).status, 2);
  // The accepted length depends on the target: 33 characters are refused for the ordinary version
  // above, while the temporary table's version takes 256.
  r = veskctl({"--simulate=2", "colour", "version", std::string(256, 'v'), "--temporary"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sim::maintenance(0).tmp_version.size(), 256u);

  EXPECT_EQ(veskctl({"--simulate=25", "colour", "version", "--table", "620"}).out,
            "LRD620 01.00\n");
  EXPECT_EQ(veskctl({"--simulate=25", "colour", "checksum", "--table", "610", "--sub", "3"}).out,
            "4958 #0003\n");
  EXPECT_EQ(veskctl({"--simulate=25", "colour", "checksum"}).out, "0000\n");
  veskctl_set_simulation_hook([] { sim::maintenance(0).gamma = {1, 2}; });
  // The expected 0003 is 1 + 2, the two gamma bytes set by the hook, written as four digits.
  EXPECT_EQ(veskctl({"--simulate=25", "colour", "checksum", "--gamma"}).out, "0003\n");
  veskctl_set_simulation_hook(nullptr);
  r = veskctl({"--simulate=3", "colour", "version", "--table", "300"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "veskctl: port 0 (model 3) takes no such version query\n");

  r = veskctl({"--simulate=25", "colour", "clear"});
  EXPECT_EQ(r.out, "colour tables cleared on port 0\n");
  EXPECT_EQ(sim::maintenance(0).colour_clears, 1);
  r = veskctl({"--simulate=25", "colour", "clear", "--data-table"});
  EXPECT_EQ(r.out, "data table cleared on port 0\n");
  // The two clears are counted separately, so this shows that --data-table reached the other
  // command and not merely that something was cleared.
  EXPECT_EQ(sim::maintenance(0).data_table_resets, 1);
}

TEST_F(VeskctlMaintenance, ColourCommandLinesThatDoNotFit) {
  // The file really exists, so the write case below that combines --gamma with --temporary can
  // only fail because of its options.
  const std::string table = file("table.bin", counting(10));
  for (const std::vector<std::string>& wrong : {
           std::vector<std::string>{"colour", "write"},
           {"colour", "paint"},
           {"colour", "checksum", "extra"},
           {"colour", "clear", "--gamma"},
           {"colour", "checksum", "--temporary"},
           {"colour", "version", "--temporary"},
           {"colour", "version", "V1", "--table", "300"},
           {"colour", "checksum", "--gamma", "--table", "300"},
           {"colour", "checksum", "--table", "301"},
           {"colour", "checksum", "--sub", "3"},
           {"colour", "checksum", "--table", "300", "--sub", "10000"},
           {"colour", "write", table, "--gamma", "--temporary"},
           {"colour", "version", "--data-table"},
       }) {
    std::vector<std::string> args = wrong;
    args.insert(args.begin(), "--simulate=25");
    Outcome r = veskctl(args);
    // After the insertion args[2] is the action word, which every case has. The case with a bare
    // "write" ends there, so args[3] is read only when present.
    EXPECT_EQ(r.status, 2) << args[2] << " " << (args.size() > 3 ? args[3] : "");
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(VeskctlMaintenance, ModesAndRfid) {
  Outcome r = veskctl({"--simulate=25", "mode", "cutter", "1"});
  EXPECT_EQ(r.out, "cutter mode 1 set on port 0\n");
  EXPECT_EQ(sim::maintenance(0).modes.at("CUTTER"), "00000001");
  r = veskctl({"--simulate=8:00.31", "mode", "overcoat", "99999999"});
  EXPECT_EQ(r.status, 0) << r.err;
  // 99999999 is the largest value of eight digits and passes unchanged; 100000000 is refused
  // further down. Firmware 00.31 is likewise the first accepted, with 00.30 tested next.
  EXPECT_EQ(sim::maintenance(0).modes.at("OVERCOAT"), "99999999");
  r = veskctl({"--simulate=8:00.30", "mode", "overcoat", "1"});
  EXPECT_EQ(r.err, "veskctl: port 0 (model 8) takes no overcoat finish before firmware 00.31\n");
  // An empty map shows that the command was held back, not sent and then reported as refused.
  EXPECT_TRUE(sim::maintenance(0).modes.empty());
  r = veskctl({"--simulate=5", "mode", "retention", "1"});
  EXPECT_EQ(r.err, "veskctl: port 0 (model 5) takes no retention mode\n");
  EXPECT_EQ(veskctl({"--simulate=25", "mode", "retry", "2"}).status, 0);
  // The command line's word and the printer's differ here: the retry mode is recorded under
  // BUFFCNTRL.
  EXPECT_EQ(sim::maintenance(0).modes.at("BUFFCNTRL"), "00000002");
  for (const char* wrong : {"speed", "-1", "100000000"}) {
    std::vector<std::string> args = {"--simulate=25", "mode"};
    // Only "speed" is a wrong mode name and needs a valid value after it. The other two are wrong
    // values, so they follow the valid name cutter.
    if (wrong[0] == 's')
      args.insert(args.end(), {wrong, "1"});
    else
      args.insert(args.end(), {"cutter", wrong});
    EXPECT_EQ(veskctl(args).status, 2) << wrong;
  }

  // Only item 2 is given a text. Item 9 is left alone and comes back with the simulation's own
  // default, so the output shows that each number reads its own entry.
  veskctl_set_simulation_hook([] { sim::maintenance(0).rfid_reserve[2] = "LOT 7"; });
  r = veskctl({"--simulate=25", "rfid", "--item", "2", "--item", "9"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "media class         RFID01\n"
                   "initial count       700\n"
                   "reserve data 2      LOT 7\n"
                   "reserve data 9      RSV00000009\n");
  // Items the model does not support are null and listed under "unsupported", while "failed" stays
  // empty and the status stays 0. A reading that fails gives 1, as the last case shows.
  r = veskctl({"--simulate=3", "rfid", "--json", "--item", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"port\":0,\"media_class\":null,\"initial_count\":null,\"reserve_data\":{"
                   "\"1\":null},\"unsupported\":[\"media_class\",\"initial_count\",\"1\"],"
                   "\"failed\":[]}\n");
  // A printer that does not answer fails the reading, not the whole command line.
  veskctl_set_simulation_hook(
      [] { sim::printer(0).replies["PINFO  MQTY_DEFAULT"] = sim::raw(""); });
  r = veskctl({"--simulate=25", "rfid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("initial count       failed"), std::string::npos) << r.out;
}

} // namespace
} // namespace vesk::test

#endif // VESK_HAVE_VESKCTL
