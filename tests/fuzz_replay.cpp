// The fuzzers' kept corpora, replayed as ordinary tests in every build (the
// sanitizers', valgrind's and Wine's too): each kept input goes through the
// fuzz target's own checks, which abort on a finding.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Each target's entry point, renamed when it is built into this program.
extern "C" int vesk_fuzz_log_summary(const uint8_t* data, size_t size);
extern "C" int vesk_fuzz_log_entry(const uint8_t* data, size_t size);
extern "C" int vesk_fuzz_reply_scan(const uint8_t* data, size_t size);
#ifdef VESK_FUZZ_HTTP_HEAD
extern "C" int vesk_fuzz_http_head(const uint8_t* data, size_t size);
#endif
#ifdef VESK_FUZZ_PHOTO
extern "C" int vesk_fuzz_photo(const uint8_t* data, size_t size);
#endif

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"log_summary", vesk_fuzz_log_summary},
    {"log_entry", vesk_fuzz_log_entry},
    {"reply_scan", vesk_fuzz_reply_scan},
#ifdef VESK_FUZZ_HTTP_HEAD
    {"http_head", vesk_fuzz_http_head},
#endif
#ifdef VESK_FUZZ_PHOTO
    {"photo", vesk_fuzz_photo},
#endif
};

class FuzzCorpus : public testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryKeptInputPassesTheTargetsChecks) {
  const fs::path folder = fs::path(VESK_FUZZ_CORPUS) / GetParam().name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  int replayed = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // A copy of exactly its size, so that a read past the end is seen.
    std::vector<uint8_t> exact(bytes);
    EXPECT_EQ(GetParam().run(exact.data(), exact.size()), 0);
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no kept inputs in " << folder;
}

INSTANTIATE_TEST_SUITE_P(Kept, FuzzCorpus, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
