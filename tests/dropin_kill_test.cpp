// The drop-in library's page files when its application is killed: the
// application of the drop-in tests, run against the simulated library, is
// stopped inside the writing of a page and killed there, at a later page and
// a later moment of the write each round; then one more runs to its end in
// the same folder.
#ifndef _WIN32

#include "dropin_picture.h"
#include "page_image.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The application printing `pages` pages of printer SIM0001 into the folder,
// its output discarded.
pid_t start_app(const fs::path& folder, int pages) {
  std::vector<std::string> env = {"VESKSTAT_SIMULATE=3", "VESKSTAT_SIMULATE_FAULT=",
                                  "VESKSTAT_SIMULATE_OUT=" + folder.string()};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VESKSTAT_SIMULATE", 17) != 0) env.emplace_back(*e);
  std::vector<std::string> args = {VESK_DROPIN_APP, std::to_string(pages)};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The name of a file in the folder (a canonical path) that the process
// has open, or "".
std::string open_in(const fs::path& folder, pid_t pid) {
  std::error_code failed;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const fs::directory_entry& entry : fs::directory_iterator(fds, failed)) {
    const fs::path file = fs::read_symlink(entry.path(), failed);
    if (!failed && file.parent_path() == folder) return file.filename().string();
  }
  return "";
}

// "" when the file is the whole page the application prints.
std::string page_problem(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
  if (bytes.size() < 12 || bytes.compare(bytes.size() - 12, 12, kEnd, 12) != 0)
    return "no end chunk in its " + std::to_string(bytes.size()) + " bytes";
  const photo::Decoded page = vesk::test::decode_page(
      photo::open_memory(path.filename().string(), {bytes.begin(), bytes.end()}));
  if (!page.error.empty()) return page.error;
  const int width = static_cast<int>(page.image.width);
  const int height = static_cast<int>(page.image.height);
  const std::uint8_t* rgb = page.image.rgb.data();
  std::string problem;
  if (width != DROPIN_PAGE_WIDTH || height != DROPIN_PICTURE_HEIGHT)
    problem = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  for (int row = 0; problem.empty() && row < height; ++row)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        if (rgb[(static_cast<size_t>(row) * width + x) * 3 + c] != dropin_page(row, x, c))
          problem = "pixel " + std::to_string(x) + "," + std::to_string(row) + " differs";
  return problem;
}

TEST(DropinKill, AKilledApplicationLeavesWholePagesAndOnlyItsTemporaryFile) {
  if (!fs::is_directory("/proc/self/fd")) GTEST_SKIP() << "no /proc to see open files in";
  // Of this process alone: runs of other builds may share the temporary folder.
  fs::path folder = fs::path(testing::TempDir()) / ("dropin-kill-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  folder = fs::canonical(folder);

  // Round r lets r pages be written and stops the application r * 30 ms
  // into the next one's write (at once after a write it missed); a stop
  // that finds the file closed lets it go on to the next.
  constexpr int kRounds = 4;
  std::map<pid_t, int> killed; // process: whole pages it wrote
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t pid = start_app(folder, 100);
    ASSERT_GT(pid, 0);
    std::string seen, inside;
    int writes = 0, status = 0;
    bool missed = false;
    while (inside.empty() && waitpid(pid, &status, WNOHANG) == 0) {
      const std::string name = open_in(folder, pid);
      if (name.empty() || name == seen) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      seen = name;
      if (writes++ < round) continue;
      if (!missed) std::this_thread::sleep_for(std::chrono::milliseconds(30 * round));
      kill(pid, SIGSTOP);
      waitpid(pid, &status, WUNTRACED);
      if (open_in(folder, pid) == name) {
        inside = name;
      } else {
        missed = true;
        kill(pid, SIGCONT);
      }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_FALSE(inside.empty()) << "the application ended before it was stopped in a write";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Page n's file: pages 1 to n - 1 were written.
    const int page = std::atoi(inside.c_str() + inside.rfind("page") + 4);
    EXPECT_GT(page, round);
    killed[pid] = page - 1;
  }

  const pid_t last = start_app(folder, 2);
  ASSERT_GT(last, 0);
  int status = 0;
  ASSERT_EQ(waitpid(last, &status, 0), last);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Whole pages, and one temporary file of each killed process.
  const std::regex page_name("pid([0-9]+)-SIM0001-page[0-9]+\\.png");
  const std::regex temporary_name("\\.pid([0-9]+)-SIM0001-page[0-9]+\\.png\\.tmp");
  std::map<pid_t, int> pages, temporaries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::smatch parts;
    if (std::regex_match(name, parts, page_name)) {
      ++pages[std::stoi(parts[1])];
      EXPECT_EQ(page_problem(entry.path()), "") << name;
    } else if (std::regex_match(name, parts, temporary_name)) {
      ++temporaries[std::stoi(parts[1])];
    } else {
      ADD_FAILURE() << name << " is neither a page nor a temporary file";
    }
  }
  for (const auto& [pid, whole] : killed) {
    // Killed with the file open: before the page could get its name.
    SCOPED_TRACE("killed process " + std::to_string(pid));
    EXPECT_EQ(pages[pid], whole);
    EXPECT_EQ(temporaries[pid], 1);
  }
  EXPECT_EQ(pages[last], 2);
  EXPECT_EQ(temporaries.count(last), 0u);
  fs::remove_all(folder);
}

} // namespace

#endif
