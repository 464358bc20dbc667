// The tool's own procedures, shared by its source files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veskctl {

inline constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// What --version shows.
inline constexpr const char* kVersion = "0.1.0";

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
  std::vector<SimulatedPrinter> printers; // with --simulate, in the order given
  std::string page_directory;             // simulated pages are written here; empty: nowhere
  int ports = 0;                          // what discovery reported
  std::vector<uint8_t> port_list;         // two bytes per port: kind, number within the kind
};

// Installs the OS table or a fresh simulated world and discovers. false with
// a message on a bad --simulate list or page directory.
bool open_world(Session& session, bool simulate, const std::string& printer_list,
                std::string* error);

// Prints "veskctl: <message>" on err; returns kExitFailed.
int fail(const Session& session, const std::string& message);
// false (with the message printed) when no printer has this port number.
bool check_port(const Session& session, int port);
// Why each simulated printer that is no port is missing, one line each.
std::vector<std::string> unlisted_printers(const Session& session);
size_t simulated_page_count(const Session& session);

// --- page files (pages.cpp) ------------------------------------------------

// Writes the pages the simulator took from index `first` on (those the
// printer started) to the page directory as run<R>-port<P>-page<N>.png, R
// one more than any run already there; a file is never overwritten. Adds the
// paths to `written`; false with a message when a file cannot be written.
bool write_pages(const Session& session, size_t first, int port, std::vector<std::string>* written,
                 std::string* error);

// --- the library's internal state the exports do not show (core.cpp) ------

int model_id(int port);
// Models without a printer kind are found but never become ports.
bool model_has_kind(int model);
// The filter's verdict on a command for the port (the filter must be on).
bool refused(int port, int command_id);
// The firmware version (major * 100 + minor) from which the port's model
// takes the command; 0 when it never does.
int firmware_needed(int port, int command_id);
int firmware_version(int port);
// The structured error log's format for the port (3 or 4); 0: none.
int error_log_format(int port);

// The printer filter on for as long as it lives.
struct FilterOn {
  FilterOn();
  ~FilterOn();
  FilterOn(const FilterOn&) = delete;
  FilterOn& operator=(const FilterOn&) = delete;
};

// Panels of the port's media as a picture must fill them.
struct PanelGeometry {
  int panels = 0;     // 0: no printable media
  int width = 0;      // pixels of a panel's line
  int lines[3] = {};  // lines of each panel
  int line_width = 0; // pixels of the printer's line
};
// false when the port's printer takes no pictures at all.
bool panel_geometry(int port, int reported_resolution, PanelGeometry* geometry);

// A media size the port's printer takes, at the port's resolution.
struct MediaSize {
  int size = 0;   // the media size number SetMediaSize takes
  int panels = 0; // 1 to 3
  int width = 0;  // pixels of the page's lines
  int lines = 0;  // lines of the page
  int panel_lines[3] = {};
  bool loaded = false; // the media discovery found in the printer
};
// Every size in the port's table, by number; empty when the printer takes
// no pictures.
std::vector<MediaSize> media_sizes(int port, int reported_resolution);
// The port's vertical resolution as its layout table uses it.
int layout_resolution(int port, int reported_resolution);

// --- commands ---------------------------------------------------------------

struct ReadOptions {
  int port = 0;
  bool json = false;
  unsigned table = 0; // counters: index of the life and matte tables
};

struct PrintOptions {
  int port = 0;
  std::vector<std::string> pictures;
  int media = -1; // a media size number or the printer's media number; -1: the port's media
  bool fit = false;
  int copies = 1;
  bool layout = false;
};

// The most copies --copies takes.
inline constexpr int kMostCopies = 10000;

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
int run_media(Session& session, const ReadOptions& options);

// The panels print keeps ready while the run is checked, at most this many
// bytes of them; pictures beyond it are decoded again when their panel comes.
inline constexpr size_t kKeptPanelBytes = size_t{512} << 20;
void set_kept_panel_bytes(size_t bytes);

// --- text (text.cpp) ---------------------------------------------------------

void put(std::FILE* file, const std::string& text);
std::string hex32(uint32_t value);
// Printable ASCII as it stands, "\\" for a backslash, "\xNN" for other bytes.
std::string escaped(std::string_view bytes);
// The reverse for a command line payload: \\ \r \n \t \0 \xNN; false with a
// message on a bad escape.
bool unescape(std::string_view text, std::string* bytes, std::string* error);

// --- pictures (picture.cpp, header.cpp) -------------------------------------

// What a picture file's first bytes tell.
struct PictureHeader {
  enum class Format { Unknown, Png, Jpeg, Bmp } format = Format::Unknown;
  int64_t width = 0, height = 0; // 0: not known
  int orientation = 1;           // EXIF, 1 to 8; 1 when the picture has none
};
PictureHeader read_header(const std::string& path);
// The orientation an APP1 segment's payload (after its length) gives; 0
// when it is no EXIF segment or holds no valid orientation.
int exif_orientation(const uint8_t* payload, size_t size);

// The most memory a decoded picture may take.
inline constexpr int64_t kMostPictureBytes = int64_t{1} << 30;

struct FreePixels {
  void operator()(uint8_t* pixels) const;
};

// A decoded picture as its file stores it: top line first, three bytes a
// pixel (red, green, blue), transparent areas laid on white.
struct Picture {
  int width = 0, height = 0;
  int orientation = 1; // EXIF: how viewers turn it to show it
  std::unique_ptr<uint8_t[], FreePixels> pixels;
};

// false with a message saying what is wrong when the file is not a picture
// the tool reads, is damaged or too large.
bool load_picture(const std::string& path, Picture* picture, std::string* error);
// A width x height panel as SendImageData takes it (bottom line first, blue,
// green, red, lines padded to 4 bytes): the picture as viewers show it,
// turned a quarter when that fits the panel better, scaled to cover the
// panel with the overhang cropped evenly or, with `fit`, to lie inside it on
// white. false when memory ran out.
bool panel_rows(const Picture& picture, int width, int height, bool fit,
                std::vector<uint8_t>* rows);

// --- the terminal (terminal.cpp) --------------------------------------------

bool is_terminal(std::FILE* file);

} // namespace veskctl
