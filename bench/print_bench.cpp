// Time of a page from its first SendImageData to the last byte handed to a
// printer whose writes cost nothing, against two floors on buffers already
// touched: the memset of the page's 3-byte pixels and two memcpy of them
// (a staging buffer split into planes), and the least any implementation
// needs, one memset of the three planes. Also the memory a port holds for
// its pages, from before the media is chosen.
#include "exports/library.h"
#include "veskstat.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// --- a printer that answers at once and takes any data for free --------

const char* g_path = nullptr;
// Filled by answer() when a query is written and drained by read_device(); g_reply_at marks how
// much has been read.
std::string g_reply; // pending answer bytes
size_t g_reply_at = 0;
// Bytes the library holds through alloc() and their high-water mark. Only the requested sizes
// count, not the Block header.
size_t g_live = 0, g_peak = 0;

// Header in front of each allocation: free_block() is given only the data pointer and steps back
// by the offset of data to find the size to subtract.
struct Block {
  size_t bytes;
  alignas(64) unsigned char data[1];
};

// Frames a reply as eight decimal digits of length and then the payload, so "FPB1" becomes
// "00000004FPB1". It replaces any reply not yet read.
void answer(const std::string& payload) {
  char length[9];
  std::snprintf(length, sizeof length, "%08zu", payload.size());
  g_reply = std::string(length, 8) + payload;
  g_reply_at = 0;
}

// Reports exactly one printer, the path discover() has put in g_path, so the page case under test
// is port 0.
bool enumerate(void* ctx, void (*found)(void*, const char*)) {
  found(ctx, g_path);
  return true;
}
// The handle is a non-null marker and is not dereferenced by the functions here.
vesk::Device* open_device(const char* path, bool) {
  return std::strcmp(path, g_path) == 0 ? reinterpret_cast<vesk::Device*>(1) : nullptr;
}
// Claims every byte as moved without copying any, so the measured time is the library's own work.
int write_device(vesk::Device*, const void* data, uint32_t count, uint32_t, uint32_t* moved) {
  *moved = count;
  const char* f = static_cast<const char*>(data);
  // Only a 32-byte write that starts with ESC (27) is looked at as a command.
  if (count != 32 || f[0] != 27) return vesk::kIoDone; // plane data and payloads: free
  // The 23 bytes after ESC hold the command's name padded with blanks. For a name of blanks only,
  // find_last_not_of gives npos, which plus 1 wraps to 0 and leaves an empty key.
  std::string key(f + 1, 23);
  key.erase(key.find_last_not_of(' ') + 1);
  if (key == "PINFO  FVER") answer(std::string(f + 1, 0) + "FIRMWARE");
  if (key == "PSTATUS") answer("0");
  if (key == "PINFO  MEDIA") answer("MD310");
  if (key == "PINFO  RESOLUTION_V") answer("RV300");
  if (key == "PINFO  FREE_PBUFFER") answer("FPB1");
  return vesk::kIoDone;
}
// Gives at most what is left of the reply, so a reader may take the length and the payload in
// separate calls. Once drained it still reports success, with 0 bytes moved.
int read_device(vesk::Device*, void* data, uint32_t count, uint32_t, uint32_t* moved) {
  uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, g_reply.size() - g_reply_at));
  std::memcpy(data, g_reply.data() + g_reply_at, n);
  g_reply_at += n;
  *moved = n;
  return vesk::kIoDone;
}
void close_device(vesk::Device*) {}
vesk::LockHandle* lock(const char*) {
  return reinterpret_cast<vesk::LockHandle*>(1);
}
void lock_op(vesk::LockHandle*) {}
vesk::TraceHandle* no_trace(const char*, const char*) {
  return nullptr;
}
void write_trace(vesk::TraceHandle*, const char*, uint32_t) {}
void close_trace(vesk::TraceHandle*) {}
uint32_t g_last_error = 0;
void set_error(uint32_t e) {
  g_last_error = e;
}
uint32_t get_error() {
  return g_last_error;
}
// Time stands still for the library and sleep_ms() returns at once, so no waiting enters the
// figures.
uint32_t tick() {
  return 0;
}
void sleep_ms(uint32_t) {}
// Memory comes back zeroed, and a failed allocation leaves the counters as they were.
void* alloc(size_t bytes) {
  Block* b = static_cast<Block*>(std::calloc(1, offsetof(Block, data) + bytes));
  if (!b) return nullptr;
  b->bytes = bytes;
  g_live += bytes;
  g_peak = std::max(g_peak, g_live);
  return b->data;
}
void free_block(void* p) {
  if (!p) return;
  Block* b = reinterpret_cast<Block*>(static_cast<unsigned char*>(p) - offsetof(Block, data));
  g_live -= b->bytes;
  std::free(b);
}

// Filled by position, so the entries must keep the order of the members of vesk::Platform. The one
// lock stub fills two slots and lock_op three.
const vesk::Platform kFreePrinter = {
    enumerate, open_device, write_device, read_device, close_device, lock,        lock,
    lock_op,   lock_op,     lock_op,      no_trace,    write_trace,  close_trace, set_error,
    get_error, tick,        sleep_ms,     alloc,       free_block,
};

// --- the two pages ------------------------------------------------------

struct PageCase {
  // The staging_bytes value sizes the floors' buffers and stands for the three planes in the
  // memory figures; the other numbers drive the library calls.
  const char* name;
  const char* path;
  int media_size, resolution, panels, print_width, panel_lines;
  size_t staging_bytes;
};

// The floor's page is larger than the picture sent: 2560 x 7536 x 3 is 57,876,480 bytes, while the
// panels add up to 2448 x 7416 pixels.
const PageCase kLargest = {
    "largest page (2560 x 7536, three panels)",
    "\\\\?\\usb#vid_7a31&pid_0004#BENCH#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
    44,
    600,
    3,
    2448,
    2472,
    size_t{2560} * 7536 * 3};
const PageCase k4x6 = {"4x6 page (1920 x 1240, one panel)",
                       "\\\\?\\usb#vid_7a31&pid_0003#BENCH#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}",
                       8,
                       300,
                       1,
                       1844,
                       1240,
                       size_t{1920} * 1240 * 3};

std::vector<unsigned char> picture(int width, int height) {
  // Rounds each row up to a multiple of 4 bytes: a width of 5 gives 15 bytes and a stride of 16.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<unsigned char> p(stride * height);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i * 31 + 7);
  return p;
}

// Discovery gives back whatever an earlier layout's port held.
void discover(const PageCase& c) {
  // Must be set before discovery, since enumerate() and open_device() both read it.
  g_path = c.path;
  vesk::use_platform(&kFreePrinter);
  GetPrinterPortNum(nullptr, 0);
}

void choose(const PageCase& c) {
  SetMediaSize(0, c.media_size);
  SetResolution(0, c.resolution);
}

// Sends the same picture once per panel. No other call ends the page, so the clock stops when the
// last panel's SendImageData returns.
double print_page(const PageCase& c, const std::vector<unsigned char>& pic) {
  auto start = Clock::now();
  for (int i = 0; i < c.panels; ++i)
    SendImageData(0, pic.data(), 0, 0, c.print_width, c.panel_lines);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Filling the vectors first touches their memory, so page faults stay out of the timing. The best
// of five rounds is kept, and DoNotOptimize stops the compiler from dropping writes that nothing
// reads.
template <class Pass> double best_of(size_t bytes, Pass pass) {
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2), c(bytes, 3);
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    auto start = Clock::now();
    pass(a.data(), b.data(), c.data());
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(c.data());
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// A staging buffer filled, then copied twice.
double staged_floor_ms(size_t bytes) {
  // Writes three times the page's bytes, about 21.4 MB for the 4x6 page.
  return best_of(bytes, [bytes](unsigned char* a, unsigned char* b, unsigned char* c) {
    std::memset(a, 0x7F, bytes);
    std::memcpy(b, a, bytes);
    std::memcpy(c, b, bytes);
  });
}

// The three planes written once.
double planes_floor_ms(size_t bytes) {
  return best_of(bytes, [bytes](unsigned char* a, unsigned char*, unsigned char*) {
    std::memset(a, 0x7F, bytes);
  });
}

// Measures one layout from discovery to its pages, then prints it against both floors.
void report(const PageCase& c) {
  std::vector<unsigned char> pic = picture(c.print_width, c.panel_lines);
  discover(c);
  // Read after discovery has released the earlier port's memory and before the media is chosen, so
  // what choose() allocates counts towards the page.
  const size_t before = g_live;
  g_peak = g_live;
  auto chosen = Clock::now();
  choose(c);
  double setup_ms = std::chrono::duration<double, std::milli>(Clock::now() - chosen).count();
  double first = print_page(c, pic);
  double later = 1e9;
  // The best of eight further pages, to set apart what only the first page pays, such as touching
  // fresh memory.
  for (int i = 0; i < 8; ++i) later = std::min(later, print_page(c, pic));
  const size_t peak = g_peak - before, held = g_live - before;
  double staged = staged_floor_ms(c.staging_bytes), planes = planes_floor_ms(c.staging_bytes);
  std::printf("%s\n  first page %.2f ms, later pages %.2f ms (media and resolution chosen in "
              "%.2f ms)\n",
              c.name, first, later, setup_ms);
  std::printf("  floors: staged %.2f ms, three planes once %.2f ms\n", staged, planes);
  std::printf("  ratio to staged floor: first %.2f, later %.2f; to planes floor: first %.2f, "
              "later %.2f\n",
              first / staged, later / staged, first / planes, later / planes);
  std::printf("  memory: peak added %.1f MB, held between pages %.1f MB (three planes %.1f MB, "
              "%.3f MB beyond them)\n",
              peak / 1e6, held / 1e6, c.staging_bytes / 1e6,
              (static_cast<double>(peak) - static_cast<double>(c.staging_bytes)) / 1e6);
}

// Discovery and setup stay outside the timed loop. Throughput is counted in staging_bytes, as in
// the floors, so the rates compare directly.
void BM_Page(benchmark::State& state, const PageCase* c) {
  std::vector<unsigned char> pic = picture(c->print_width, c->panel_lines);
  discover(*c);
  choose(*c);
  for (auto _ : state) print_page(*c, pic);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->staging_bytes));
}

// The same work as staged_floor_ms(), but timed by the benchmark library over many iterations
// instead of as a best of five.
void BM_Floor(benchmark::State& state, const PageCase* c) {
  size_t bytes = c->staging_bytes;
  std::vector<unsigned char> a(bytes, 1), b(bytes, 2), d(bytes, 3);
  for (auto _ : state) {
    std::memset(a.data(), 0x7F, bytes);
    std::memcpy(b.data(), a.data(), bytes);
    std::memcpy(d.data(), b.data(), bytes);
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_PlanesFloor(benchmark::State& state, const PageCase* c) {
  size_t bytes = c->staging_bytes;
  std::vector<unsigned char> a(bytes, 1);
  for (auto _ : state) {
    std::memset(a.data(), 0x7F, bytes);
    benchmark::DoNotOptimize(a.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// These register during static initialisation, before main runs; nothing is timed until
// RunSpecifiedBenchmarks().
BENCHMARK_CAPTURE(BM_Page, largest, &kLargest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, largest, &kLargest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanesFloor, largest, &kLargest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Page, four_by_six, &k4x6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, four_by_six, &k4x6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanesFloor, four_by_six, &k4x6)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // The first page of a process is measured before anything else touches
  // the allocator's memory; the second layout's discovery gives the first's
  // planes back.
  report(kLargest);
  report(k4x6);
  // Comes after both reports, so the library's flags, such as a filter, affect only the registered
  // benchmarks.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
