// veskctl's manners as a shell user meets them: exit statuses and the
// stream each kind of output goes to, plain messages, printer texts never
// raw on the terminal, the status page's names, -v's decoded exchanges and
// the shell completions against the tool's own commands.
#ifdef VESK_HAVE_VESKCTL

#include "sim.h"
#include "test_files.h"
#include "veskctl_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// What a user should never read: CLI11's own wording.
constexpr const char* kLibraryWording[] = {"required but received",
                                           "not in range",
                                           "Needs:",
                                           "Excludes:",
                                           "The following argument",
                                           "REQUIRED",
                                           "0.100000",
                                           ":INT",
                                           ":{",
                                           "SUBCOMMAND",
                                           "not in {"};

// Returns the first phrase found, or an empty string when there is none. Callers compare the
// result with "", so a failing test prints the phrase that leaked.
std::string leaked_wording(const std::string& text) {
  for (const char* words : kLibraryWording)
    if (text.find(words) != std::string::npos) return words;
  return "";
}

// Each test works in a fresh directory with a unique name, so several test processes can run at
// the same time without meeting each other's files.
class VeskctlManners : public ::testing::Test {
protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "veskctl-manners-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why it gets the string's own writable
    // buffer. `dir` is assigned only after it succeeds.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
  }
  void TearDown() override {
    veskctl_set_simulation_hook(nullptr);
    fs::remove_all(dir);
  }
  fs::path dir;
};

TEST_F(VeskctlManners, ExitStatusAndStreamsOfEveryKindOfCommandLine) {
  const std::string missing = (dir / "missing.bin").string();
  // The expected text is asked of the system at run time, since the wording for a missing file
  // differs between platforms.
  const std::string no_such = std::strerror(ENOENT);
  // Text only requires that something was printed; JsonLine also requires that it parses and takes
  // exactly one line.
  enum Out { Nothing, Text, JsonLine };
  struct Case {
    std::vector<std::string> args;
    int status;
    Out out;
    std::string message; // in the one line on err; empty: err stays empty
  } cases[] = {
      // Results on out, nothing on err.
      {{"--simulate=3", "status"}, 0, Text, ""},
      {{"--simulate=3", "list", "--json"}, 0, JsonLine, ""},
      {{"--simulate=3", "raw", "INFO", "FVER", "--query", "--json"}, 0, JsonLine, ""},
      {{"--simulate=3", "raw", "INFO", "FVER", "--json"}, 0, JsonLine, ""},
      {{"--simulate=3", "mode", "cutter", "1", "--json"}, 0, JsonLine, ""},
      {{"--simulate=3", "colour", "version", "--json"}, 0, JsonLine, ""},
      {{"--simulate=3", "colour", "clear", "--json"}, 0, JsonLine, ""},
      {{"--simulate=19:01.33", "cutter", "mode", "1", "2", "3", "--json"}, 0, JsonLine, ""},
      {{"--simulate=8", "tower", "set", "group", "3", "--json"}, 0, JsonLine, ""},
      {{"--help"}, 0, Text, ""},
      {{"--simulate=3", "-q", "status"}, 0, Text, ""},
      // Usage errors: 2, one line on err, nothing on out.
      {{"--simulate=3", "--bogus", "list"}, 2, Nothing, "unknown option --bogus"},
      {{"--simulate=3", "list", "--bogus"}, 2, Nothing, "unknown option --bogus"},
      {{"--simulate", "3", "list"}, 2, Nothing, "--simulate=3"},
      {{"--simulate=3", "status", "extra"}, 2, Nothing, "unexpected argument \"extra\""},
      {{"--simulate=3", "status", "--port", "0", "--port", "0"}, 2, Nothing, "--port is given"},
      {{"--simulate=3", "status", "--port"}, 2, Nothing, "--port needs a value"},
      {{"--simulate=3", "counters", "--table", "10000"}, 2, Nothing, "(0 to 9999)"},
      {{"--simulate=3", "serve", "--interval", "0"}, 2, Nothing, "0.1 to 3600"},
      {{"--simulate=3", "mode", "speed", "1"}, 2, Nothing, "cutter, retention, overcoat or retry"},
      {{"--simulate=3", "raw", "TOOLONG", "X"}, 2, Nothing, "longer than 6 characters"},
      {{"--simulate=3", "raw", "INFO", "X", "a\\q"}, 2, Nothing, "unknown escape \\q"},
      {{"--simulate=3", "firmware", "--mode", "1", missing},
       2,
       Nothing,
       "only taken with --duplex"},
      {{"--simulate=3", "-q", "-v", "list"}, 2, Nothing, "cannot be given together"},
      {{"--simulate=x", "list"}, 2, Nothing, "--simulate: "},
      {{"--out", dir.string(), "list"}, 2, Nothing, "--out"},
      {{"--simulate=3", "settings"}, 2, Nothing, "settings takes get or set"},
      {{"--simulate=3", "frobnicate"}, 2, Nothing, "unknown command \"frobnicate\""},
      {{"--simulate=3"}, 2, Nothing, "a command is needed"},
      // A printer or a file failed: 1.
      {{"--simulate=3", "status", "--port", "4"}, 1, Nothing, "no printer at port 4"},
      {{"--simulate=3", "firmware", missing}, 1, Nothing, missing + ": " + no_such},
      {{"--simulate=3", "colour", "write", missing}, 1, Nothing, missing + ": " + no_such},
      {{"--simulate=3", "settings", "set", "standby-time", "5"}, 1, Nothing, "does not take"},
      {{"--simulate=3", "errorlog"}, 1, Nothing, "has no error log"},
      {{"--simulate=25", "errorlog", "--out", (dir / "none" / "log.csv").string()},
       1,
       Nothing,
       no_such},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The joined command line goes into the trace, because every case fails at the same source
    // lines and could not be told apart otherwise.
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    Outcome run = veskctl(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // This checks both directions: results must appear when expected, and a failed command must
    // leave standard output empty so that a pipe receives no partial result.
    EXPECT_EQ(run.out.empty(), c.out == Nothing) << run.out;
    if (c.out == JsonLine) {
      // The third argument turns exceptions off, so malformed output becomes a discarded value and
      // fails this one check without ending the loop over the cases.
      EXPECT_FALSE(Json::parse(run.out, nullptr, false).is_discarded()) << run.out;
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    }
    if (c.message.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      // rfind with position 0 can match only at the start, so this demands the prefix there and
      // does not search the rest of the text.
      EXPECT_EQ(run.err.rfind("veskctl: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      // A single newline means a single line: a usage text or a second message after the first
      // would raise the count.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(leaked_wording(run.err), "") << run.err;
  }
}

// Every command path the tool has, from its help: "" (the tool), "colour",
// "colour write", ...
struct HelpSections {
  // Only the direct subcommands, by their last word, such as "write" for "colour". command_tree()
  // joins them into full paths.
  std::vector<std::string> commands;
  std::set<std::string> options; // each name an option goes by, --help left out
  std::string text;
};

// Runs the tool with the words of `path` and --help, then reads the printed layout. An empty path
// leaves --help alone and gives the tool's own help. A change to the headings or the indentation
// of the help needs a change here too.
HelpSections help_of(const std::string& path) {
  std::vector<std::string> args;
  std::istringstream words(path);
  for (std::string w; words >> w;) args.push_back(w);
  args.push_back("--help");
  HelpSections help;
  help.text = veskctl(args).out;
  std::istringstream lines(help.text);
  std::string section;
  for (std::string line; std::getline(lines, line);) {
    // A line that starts without a space is a heading and stays the current section until the next
    // one.
    if (!line.empty() && line[0] != ' ') section = line;
    // Entries are indented by exactly two spaces. Deeper lines are wrapped descriptions and would
    // otherwise be taken for names.
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ') continue;
    // The name ends at the first double space after the indentation, so "  list  Shows printers"
    // gives "list". With no double space the rest of the line is taken.
    const std::string name = line.substr(2, line.find("  ", 2) - 2);
    if (section == "Commands:") help.commands.push_back(name);
    if (section != "Options:" && section != "Global options:") continue;
    std::istringstream names(name);
    // One entry can hold several names: "-q, --quiet" is split at the comma, and then the leading
    // space and whatever follows the name are cut off.
    for (std::string n; std::getline(names, n, ',');) {
      n = n.substr(n.find_first_not_of(' '));
      n = n.substr(0, n.find(' '));
      // An option with an optional value is recorded twice: "--simulate[=X]" adds "--simulate="
      // here and the bare "--simulate" below.
      if (const size_t bracket = n.find("[="); bracket != std::string::npos) {
        n = n.substr(0, bracket);
        help.options.insert(n + "=");
      }
      if (n != "-h" && n != "--help") help.options.insert(n);
    }
  }
  return help;
}

// Walks all commands with a list of paths still to visit, starting from the tool itself. Each
// visit runs the tool once for its help and adds the subcommands found; a command without any adds
// nothing, which ends the walk.
std::map<std::string, HelpSections> command_tree() {
  std::map<std::string, HelpSections> tree;
  std::vector<std::string> paths = {""};
  while (!paths.empty()) {
    // Copied, not referenced, because the next line removes the element.
    const std::string path = paths.back();
    paths.pop_back();
    tree[path] = help_of(path);
    for (const std::string& c : tree[path].commands)
      paths.push_back(path.empty() ? c : path + " " + c);
  }
  return tree;
}

TEST_F(VeskctlManners, HelpReadsAsPlainText) {
  for (const auto& [path, help] : command_tree()) {
    SCOPED_TRACE(path);
    EXPECT_NE(help.text.find("Usage: veskctl"), std::string::npos) << help.text;
    EXPECT_EQ(leaked_wording(help.text), "") << help.text;
    std::istringstream lines(help.text);
    // At most 79 bytes a line, so that the help does not wrap on a terminal 80 columns wide.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST_F(VeskctlManners, PrinterTextsAreShownEscaped) {
  // A printer whose replies would clear the screen, set the title or move
  // the cursor.
  const std::string evil = "\x1b[2J\x1b]0;owned\x07\r";
  auto arrange = [&] {
    sim::Printer& p = sim::printer(0);
    p.replies["PINFO  SERIAL_NUMBER"] = sim::reply(evil);
    p.replies["PINFO  MLOT"] = sim::reply("LOT" + evil);
    // The usual firmware version stays in front of the control characters, so the reply still
    // begins as a normal one does.
    p.replies["PINFO  FVER"] = sim::reply(sim::default_firmware(p.model) + evil);
    sim::LogEntryFields entry;
    entry.t48 = "E" + evil;
    sim::LogSummaryFields summary;
    summary.text1 = evil;
    sim::set_error_log(0, 4, summary, {entry});
  };
  const std::vector<std::vector<std::string>> commands = {
      {"--simulate=25", "list"},       {"--simulate=25", "info"},
      {"--simulate=25", "errorlog"},   {"--simulate=25", "raw", "INFO", "SERIAL_NUMBER", "--query"},
      {"--simulate=25", "-v", "info"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.back());
    Outcome run = veskctl(args, arrange);
    // The error log's fields are short: its texts are cut.
    EXPECT_NE(run.out.find("\\x1B[2J"), std::string::npos) << run.out;
    // Both streams are searched, since -v prints the printer's replies on standard error as well.
    for (const std::string* text : {&run.out, &run.err})
      EXPECT_EQ(text->find_first_of("\x1b\x07\r"), std::string::npos) << *text;
  }
  // JSON keeps the text whole: its own escapes.
  Outcome json = veskctl({"--simulate=25", "info", "--json"}, arrange);
  // Parsing undoes JSON's escapes, so equality with the original text proves that nothing was lost
  // or escaped a second time.
  EXPECT_EQ(Json::parse(json.out)["info"]["serial_number"], evil);
}

TEST_F(VeskctlManners, StatusIsNamedAsTheStatusPageNamesIt) {
  struct Case {
    std::string reply, headline;
  } cases[] = {{"0", "Idle"}, {"1", "Busy"}, {"5017", "Device error 5017"}};
  for (const Case& c : cases) {
    auto arrange = [&] { sim::printer(0).replies["PSTATUS"] = sim::reply(c.reply); };
    Outcome text = veskctl({"--simulate=3", "status"}, arrange);
    // Only the first line is compared, including the padding after its label, so the remaining
    // status lines are free to change.
    EXPECT_EQ(text.out.substr(0, text.out.find('\n')), "status       " + c.headline);
    Outcome json = veskctl({"--simulate=3", "status", "--json"}, arrange);
    EXPECT_EQ(Json::parse(json.out)["headline"], c.headline);
  }
}

TEST_F(VeskctlManners, VerboseShowsEachExchangeDecodedOnStandardError) {
  Outcome quiet = veskctl({"--simulate=3", "raw", "INFO", "FVER", "--query"});
  Outcome verbose = veskctl({"--simulate=3", "-v", "raw", "INFO", "FVER", "--query"});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out, quiet.out); // results stay on out, the same
  EXPECT_NE(verbose.err.find("  -> INFO FVER, no payload\n"), std::string::npos) << verbose.err;
  // The plain run's output without its final newline is the reply itself, and the trace must show
  // that same text in quotes after the arrow.
  EXPECT_NE(verbose.err.find("  <- \"" + quiet.out.substr(0, quiet.out.size() - 1) + "\""),
            std::string::npos)
      << verbose.err;
  Outcome payload = veskctl({"--simulate=3", "--verbose", "raw", "INFO", "X", "abc"});
  EXPECT_NE(payload.err.find("  -> INFO X, payload of 3 bytes\n"), std::string::npos)
      << payload.err;
  // A status read names the export the trace saw.
  EXPECT_NE(veskctl({"--simulate=3", "-v", "status"}).err.find("GetStatus\n  -> STATUS"),
            std::string::npos);
}

// One shell's lists: the words after each command path, the options of each.
struct Lists {
  std::map<std::string, std::string> words, options;
};

// Goes from this source file up to the project's root and down again, so the completion scripts
// are read from the source tree. __FILE__ must therefore be a path that is valid where the test
// runs.
fs::path completion_dir() {
  return fs::path(__FILE__).parent_path().parent_path() / "tools" / "veskctl" / "completion";
}

// `[key]="words"` lines of the two arrays (bash and zsh), or
// `__veskctl_words 'key' 'words'` lines (fish).
Lists lists_of(const std::string& text) {
  Lists lists;
  // Stays null until an array's opening line is seen, so bracketed lines before the first array
  // are ignored.
  std::map<std::string, std::string>* into = nullptr;
  std::istringstream lines(text);
  static const std::regex entry(R"re(\s*\[(.+)\]="(.*)")re"),
      fish(R"re(__veskctl_(words|options) '(.+)' '(.*)')re");
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("_veskctl_words=(") != std::string::npos) into = &lists.words;
    if (line.find("_veskctl_options=(") != std::string::npos) into = &lists.options;
    // The array seen last receives the entry. Its closing parenthesis needs no handling, because
    // lines of other shapes do not match the pattern. For a key given twice the later line wins.
    if (into && std::regex_match(line, m, entry)) (*into)[m[1]] = m[2];
    // A fish line names its own list, so it needs no opening line. The whole line has to match,
    // which leaves out the functions' definitions and other uses of those names.
    if (std::regex_match(line, m, fish))
      (m[1] == "words" ? lists.words : lists.options)[m[2]] = m[3];
  }
  return lists;
}

// Makes a comparison ignore order and repeated words.
std::set<std::string> word_set(const std::string& words) {
  std::istringstream in(words);
  std::set<std::string> set;
  for (std::string w; in >> w;) set.insert(w);
  return set;
}

// The names the tool lists in the message for a wrong one: "(a, b or c)".
std::vector<std::string> named_in_message(const std::string& message) {
  // The last pair of parentheses is used, in case the message has others before it. "(a, b or c)"
  // yields "a, b or c", the loop turns that into "a, b, c", and the split gives three names.
  const size_t open = message.rfind('('), close = message.rfind(')');
  std::string list = message.substr(open + 1, close - open - 1);
  for (size_t at; (at = list.find(" or ")) != std::string::npos;) list.replace(at, 4, ", ");
  std::vector<std::string> names;
  std::istringstream in(list);
  for (std::string n; std::getline(in, n, ',');)
    names.push_back(n.substr(n.find_first_not_of(' ')));
  return names;
}

TEST_F(VeskctlManners, CompletionsLoadAndKnowEveryCommand) {
  const fs::path bash = completion_dir() / "veskctl.bash";
  // A fresh bash loads the script and prints what it registered. Standard error is joined to the
  // output, so a syntax error in the script shows up in the comparison below.
  FILE* shell = popen(
      ("bash -c 'source \"" + bash.string() + "\" && complete -p veskctl' 2>&1").c_str(), "r");
  ASSERT_NE(shell, nullptr);
  // Zeroed, so that it is a valid empty string for the comparison even if the shell prints
  // nothing.
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, shell) != nullptr;
  // pclose waits for the shell and returns its exit status; because of the && it is 0 only if both
  // the loading and the lookup succeeded.
  EXPECT_EQ(pclose(shell), 0);
  EXPECT_TRUE(read);
  EXPECT_EQ(std::string(line), "complete -F _veskctl veskctl\n");

  // The tool's own commands, action words and options, from its help, and
  // the choices a positional takes, from its message for a wrong one.
  const Lists bash_lists = lists_of(file_text(bash));
  std::map<std::string, std::string> words, options;
  for (const auto& [path, help] : command_tree()) {
    // The tool itself has an empty path in the tree but goes by its name in the completion
    // scripts.
    const std::string key = path.empty() ? "veskctl" : path;
    std::string joined, names;
    for (const std::string& c : help.commands) joined += (joined.empty() ? "" : " ") + c;
    for (const std::string& o : help.options) names += (names.empty() ? "" : " ") + o;
    // Commands without subcommands get no entry at all, so an empty list in a script would count
    // as a difference.
    if (!joined.empty()) words[key] = joined;
    if (!names.empty()) options[key] = names;
  }
  options["veskctl"] += " --help"; // the tool's help leaves it out of every list
  // "x_" is no valid name anywhere, so each command answers with a message that lists the accepted
  // ones. Those lists are kept under "mode", "tower get" and "settings get".
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"mode", "x_", "1"},
                                                {"tower", "get", "x_"},
                                                {"settings", "get", "x_"}}) {
    std::vector<std::string> args = {"--simulate=8"};
    args.insert(args.end(), wrong.begin(), wrong.end());
    std::string joined;
    for (const std::string& n : named_in_message(veskctl(args).err))
      joined += (joined.empty() ? "" : " ") + n;
    words[wrong[0] == "mode" ? "mode" : wrong[0] + " get"] = joined;
  }
  // Words are compared as strings, so the script must list commands and choices in the tool's own
  // order; the options below may be in any order.
  EXPECT_EQ(bash_lists.words, words);
  // Equal sizes, together with the lookup of each path below, rule out extra entries in the
  // script. A path missing from it makes at() throw.
  ASSERT_EQ(bash_lists.options.size(), options.size());
  for (const auto& [path, names] : options) {
    SCOPED_TRACE(path);
    EXPECT_EQ(word_set(bash_lists.options.at(path)), word_set(names));
  }
  // zsh's and fish's lists are bash's.
  for (const char* other : {"_veskctl", "veskctl.fish"}) {
    SCOPED_TRACE(other);
    const Lists lists = lists_of(file_text(completion_dir() / other));
    EXPECT_EQ(lists.words, bash_lists.words);
    // Between the shells even the order of the options must agree, because here the lists are
    // compared as plain strings.
    EXPECT_EQ(lists.options, bash_lists.options);
  }
}

} // namespace
} // namespace vesk::test

#endif // VESK_HAVE_VESKCTL
