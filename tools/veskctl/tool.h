// The tool's own procedures, shared by its source files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace veskctl {

inline constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// --- the world a command runs in (world.cpp) -------------------------------

// One printer of a --simulate list: MODEL[:FIRMWARE][@MEDIA].
struct SimulatedPrinter {
  int model = 0;
  std::string firmware; // the whole firmware reply; empty: the simulator's default
  int media = -1;       // the printer's media reply number; -1: the simulator's default
};

// The models --simulate sets up when it is given no list.
inline constexpr const char* kDefaultSimulation = "3,8,19,25,17";

// false with a message when the list does not parse.
bool parse_simulation(const std::string& printer_list, std::vector<SimulatedPrinter>* printers,
                      std::string* error);

struct Session {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
  bool simulated = false;
  std::string page_directory;     // simulated pages are written here; empty: nowhere
  int ports = 0;                  // what discovery reported
  std::vector<uint8_t> port_list; // two bytes per port: kind, number within the kind
};

// Installs the OS table or a fresh simulated world and discovers. false with
// a message on a bad --simulate list or page directory.
bool open_world(Session& session, bool simulate, const std::string& printer_list,
                std::string* error);

// Prints "veskctl: <message>" on err; returns kExitFailed.
int fail(const Session& session, const std::string& message);
// false (with the message printed) when no printer has this port number.
bool check_port(const Session& session, int port);
// The pages the simulator wrote for the printed pages at index `first` and
// after of its page record, in order.
std::vector<std::string> written_pages(const Session& session, size_t first);
size_t simulated_page_count(const Session& session);

// --- the library's internal state the exports do not show (core.cpp) ------

int model_id(int port);
// The filter's verdict on a command for the port (the filter must be on).
bool refused(int port, int command_id);

// Panels of the port's media as a picture must fill them.
struct PanelGeometry {
  int panels = 0;     // 0: no printable media
  int width = 0;      // pixels of a panel's line
  int lines[3] = {};  // lines of each panel
  int line_width = 0; // pixels of the printer's line
};
// false when the port's printer takes no pictures at all.
bool panel_geometry(int port, int reported_resolution, PanelGeometry* geometry);

// --- commands ---------------------------------------------------------------

struct ReadOptions {
  int port = 0;
  bool json = false;
  unsigned table = 0; // counters: index of the life and matte tables
};

struct PrintOptions {
  int port = 0;
  std::vector<std::string> pictures;
  int media = -1; // -1: keep the port's media
  bool fit = false;
  int copies = 1;
  bool layout = false;
};

struct ErrorLogOptions {
  int port = 0;
  bool json = false;
  bool raw = false;
  std::string file; // empty: stdout
};

struct RawOptions {
  int port = 0;
  std::string command_class, name, payload;
  bool has_payload = false;
  bool query = false;
};

int run_list(Session& session, bool json);
int run_status(Session& session, const ReadOptions& options);
int run_info(Session& session, const ReadOptions& options);
int run_counters(Session& session, const ReadOptions& options);
int run_print(Session& session, const PrintOptions& options);
int run_errorlog(Session& session, const ErrorLogOptions& options);
int run_raw(Session& session, const RawOptions& options);

// --- text (text.cpp) ---------------------------------------------------------

void put(std::FILE* file, const std::string& text);
// A JSON string literal; bytes beyond ASCII are taken as Latin-1, so any
// reply makes well-formed JSON.
std::string json_string(std::string_view text);
std::string hex32(uint32_t value);
// Printable ASCII as it stands, "\\" for a backslash, "\xNN" for other bytes.
std::string escaped(std::string_view bytes);
// The reverse for a command line payload: \\ \r \n \t \0 \xNN; false with a
// message on a bad escape.
bool unescape(std::string_view text, std::string* bytes, std::string* error);

// --- pictures (picture.cpp) --------------------------------------------------

// Top line first, three bytes per pixel: red, green, blue.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// false with the decoder's reason when the file is not a picture it reads.
bool picture_readable(const std::string& path, std::string* error);
bool load_picture(const std::string& path, Picture* picture, std::string* error);
// Turned a quarter clockwise.
Picture turned(const Picture& picture);
// Scaled to cover width x height, the overhang cropped evenly; or, with
// `fit`, scaled to lie inside it on white. false when memory ran out.
bool scaled(const Picture& picture, int width, int height, bool fit, Picture* result);
// Bottom line first, blue, green, red, lines padded to 4 bytes.
std::vector<uint8_t> device_rows(const Picture& picture);

// --- the terminal (terminal.cpp) --------------------------------------------

bool is_terminal(std::FILE* file);

} // namespace veskctl
