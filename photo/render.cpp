// A picture onto a panel as it is decoded: each row, as it comes, is
// averaged into boxes (area shrinking by whole factors, exact and cheap),
// then resampled across by a Lanczos filter; the vertical pass keeps only
// the few lines its filter spans, and writes each finished line straight
// into the panel, turned as the picture is shown. All of it in linear light,
// on a thread of its own beside the decoder.
#include "codec.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <numbers>
#include <thread>

namespace photo {
namespace {

// Where a pixel of the view (the picture as the panel shows it) lies in the
// stored picture: with `swap` the stored x runs along the view's y; a
// flipped stored axis runs backwards.
struct Turn {
  bool swap = false, flip_x = false, flip_y = false;
};

// EXIF orientations 1 to 8: from what viewers show to what is stored.
constexpr Turn kExifTurns[9] = {
    {},
    {false, false, false}, // as stored
    {false, true, false},  // mirrored left to right
    {false, true, true},   // half a turn
    {false, false, true},  // mirrored top to bottom
    {true, false, false},  // mirrored along the main diagonal
    {true, false, true},   // stored a quarter turn anticlockwise
    {true, true, true},    // mirrored along the other diagonal
    {true, true, false},   // stored a quarter turn clockwise
};
// What viewers show, turned a quarter clockwise.
constexpr Turn kQuarterTurn = {true, false, true};

// A turn as the matrix of stored = M * view, offsets aside.
struct Matrix {
  int a, b, c, d;
};
constexpr Matrix matrix(Turn t) {
  const int x = t.flip_x ? -1 : 1, y = t.flip_y ? -1 : 1;
  return t.swap ? Matrix{0, x, y, 0} : Matrix{x, 0, 0, y};
}
// `inner` takes the view to an intermediate picture, `outer` that to the stored one.
constexpr Turn compose(Turn outer, Turn inner) {
  const Matrix o = matrix(outer), i = matrix(inner);
  const Matrix m{o.a * i.a + o.b * i.c, o.a * i.b + o.b * i.d, o.c * i.a + o.d * i.c,
                 o.c * i.b + o.d * i.d};
  return {m.a == 0, m.a + m.b < 0, m.c + m.d < 0};
}
static_assert(compose(kExifTurns[1], kQuarterTurn).swap &&
              !compose(kExifTurns[6], kQuarterTurn).swap);

// Sides and offsets in pixels; fractions where a crop lands between pixels.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The Lanczos window's half width, in output pixels.
constexpr double kLobes = 3;

double lanczos(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1;
  if (x >= kLobes) return 0;
  const double px = std::numbers::pi * x;
  return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}

// For each output pixel, the source pixels of its sum and their weights.
struct Taps {
  std::vector<int> first;
  int count = 0; // the same for every output pixel: shorter sums padded with 0
  std::vector<float> weights;
};

// `out` pixels from the `in` source pixels starting at `start` (a fraction
// of a pixel, where a crop begins) and spanning `span` of them.
// The source pixels one output pixel's sum spans.
int tap_window(double span, int out) {
  return static_cast<int>(std::ceil(kLobes * std::max(span / out, 1.0))) * 2 + 1;
}

// What taps_for() allocates.
std::uint64_t tap_bytes(int in, double span, int out) {
  const auto count = static_cast<std::uint64_t>(std::min(tap_window(span, out), in));
  return static_cast<std::uint64_t>(out) * (count * sizeof(float) + sizeof(int));
}

Taps taps_for(int in, double start, double span, int out) {
  const double scale = span / out;
  const double stretch = std::max(scale, 1.0);
  const double reach = kLobes * stretch;
  // The filter's window; a source narrower than it is summed whole.
  const int window = tap_window(span, out);
  Taps t;
  if (span == out && start == 0 && in == out) { // the same size: each pixel as it is
    t.count = 1;
    t.first.resize(static_cast<std::size_t>(out));
    for (int j = 0; j < out; ++j) t.first[j] = j;
    t.weights.assign(static_cast<std::size_t>(out), 1.0f);
    return t;
  }
  t.count = std::min(window, in);
  t.first.resize(static_cast<std::size_t>(out));
  t.weights.assign(static_cast<std::size_t>(out) * t.count, 0.0f);
  for (int j = 0; j < out; ++j) {
    const double centre = start + (j + 0.5) * scale - 0.5;
    const int first = static_cast<int>(std::floor(centre - reach)) + 1;
    t.first[j] = std::clamp(first, 0, in - t.count);
    float* w = &t.weights[static_cast<std::size_t>(j) * t.count];
    double total = 0;
    for (int k = 0; k < window; ++k) {
      // Past an edge the edge pixel stands in: its weight goes to it.
      const int src = std::clamp(first + k, 0, in - 1);
      const double v = lanczos((first + k - centre) / stretch);
      w[src - t.first[j]] += static_cast<float>(v);
      total += v;
    }
    if (total != 0)
      for (int k = 0; k < t.count; ++k) w[k] = static_cast<float>(w[k] / total);
  }
  return t;
}

const std::array<float, 256>& linear_of_byte() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const double c = i / 255.0;
      t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return t;
  }();
  return table;
}

constexpr int kLinearSteps = 65535;

// Made from the 255 linear values halfway between neighbouring bytes, so
// each entry is the nearest byte without a power per entry.
const std::vector<std::uint8_t>& byte_of_linear() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> t(kLinearSteps + 1);
    int byte = 0;
    double next = 0; // the linear value from which `byte + 1` is nearer
    const auto halfway = [](int b) {
      const double c = (b + 0.5) / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    next = halfway(0);
    for (int i = 0; i <= kLinearSteps; ++i) {
      const double l = static_cast<double>(i) / kLinearSteps;
      while (byte < 255 && l >= next) next = ++byte < 255 ? halfway(byte) : 2.0;
      t[i] = static_cast<std::uint8_t>(byte);
    }
    return t;
  }();
  return table;
}

std::uint8_t to_byte(const std::uint8_t* table, float linear) {
  const float v = std::clamp(linear, 0.0f, 1.0f);
  return table[static_cast<std::size_t>(v * kLinearSteps + 0.5f)];
}

// Everything the rows meet on their way to the panel.
struct Job {
  const Picture* picture = nullptr;
  // The panel.
  std::uint32_t width = 0, height = 0;
  Layout layout;
  std::vector<std::uint8_t>* panel = nullptr;
  Turn turn;
  int inner_x = 0, inner_y = 0;   // where the picture lies on the panel
  int target_w = 0, target_h = 0; // its size there, at the stored orientation
  Rect crop;                      // in stored pixels, before the decoder's scaling
  // Set at begin(): the decoded rows' box grid.
  int box_x0 = 0, box_y0 = 0, kx = 1, ky = 1, boxed_w = 0, boxed_h = 0;
  std::uint32_t decoded_w = 0, y = 0;
  std::vector<double> sums; // one boxed line in the making
  std::vector<float> boxed; // the finished one, four floats a pixel
  Taps across, down;
  // The lines the vertical filter spans, across-filtered: line i at i % ring.
  std::vector<float> ring;
  std::vector<float> line; // the vertical filter's sums, padded as the ring's lines
  int ring_lines = 0, lines_in = 0, next_out = 0;
};

// Four floats as one vector: GCC's and Clang's own extension, on every target.
typedef float Four __attribute__((vector_size(16)));

// to[i] += w * from[i] in fours: both are padded to a multiple of four.
void add_scaled(float* to, const float* from, float w, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4) {
    Four a, b;
    std::memcpy(&a, to + i, sizeof a);
    std::memcpy(&b, from + i, sizeof b);
    a += w * b;
    std::memcpy(to + i, &a, sizeof a);
  }
}

void emit(Job& job, int j) {
  const int tw = job.target_w;
  std::vector<float>& sums = job.line;
  std::fill(sums.begin(), sums.end(), 0.0f);
  const float* w = &job.down.weights[static_cast<std::size_t>(j) * job.down.count];
  const std::size_t n = static_cast<std::size_t>(tw) * 3;
  for (int k = 0; k < job.down.count; ++k) {
    if (w[k] == 0) continue;
    const int src = job.down.first[j] + k;
    add_scaled(sums.data(), &job.ring[static_cast<std::size_t>(src % job.ring_lines) * n], w[k], n);
  }
  const std::vector<float>& line = sums;
  // Stored (u, j) of the target block to its place on the panel.
  const Turn t = job.turn;
  const int th = job.target_h;
  const std::size_t line_bytes = job.layout.line_bytes;
  const std::uint8_t* bytes = byte_of_linear().data();
  for (int u = 0; u < tw; ++u) {
    const int su = t.flip_x ? tw - 1 - u : u, sv = t.flip_y ? th - 1 - j : j;
    const int vx = t.swap ? sv : su, vy = t.swap ? su : sv;
    const std::size_t px = static_cast<std::size_t>(job.inner_x + vx);
    const std::size_t py = static_cast<std::size_t>(job.inner_y + vy);
    const std::size_t row = job.layout.bottom_up ? job.height - 1 - py : py;
    std::uint8_t* out = job.panel->data() + row * line_bytes + px * 3;
    const float* c = &line[static_cast<std::size_t>(u) * 3];
    out[job.layout.bgr ? 2 : 0] = to_byte(bytes, c[0]);
    out[1] = to_byte(bytes, c[1]);
    out[job.layout.bgr ? 0 : 2] = to_byte(bytes, c[2]);
  }
}

// One boxed line in: filtered across into the ring, then every output line
// whose span it completes goes out.
void boxed_line(Job& job) {
  const int tw = job.target_w;
  float* to = &job.ring[static_cast<std::size_t>(job.lines_in % job.ring_lines) * tw * 3];
  for (int u = 0; u < tw; ++u) {
    const float* w = &job.across.weights[static_cast<std::size_t>(u) * job.across.count];
    const float* from = &job.boxed[static_cast<std::size_t>(job.across.first[u]) * 4];
    // Four lanes a pixel, the last unused: one vector operation a tap.
    float sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < job.across.count; ++k, from += 4)
      for (int c = 0; c < 4; ++c) sum[c] += w[k] * from[c];
    to[u * 3] = sum[0];
    to[u * 3 + 1] = sum[1];
    to[u * 3 + 2] = sum[2];
  }
  ++job.lines_in;
  while (job.next_out < job.target_h &&
         std::min(job.down.first[job.next_out] + job.down.count, job.boxed_h) <= job.lines_in)
    emit(job, job.next_out++);
}

bool set_up(Job& job, std::uint32_t w, std::uint32_t h, std::string* error) {
  const Facts& f = job.picture->facts;
  if (w == 0 || h == 0) {
    *error = codec::damaged(job.picture->name, "no pixels");
    return false;
  }
  // The crop at the decoded size, then whole boxes covering it; the filter
  // takes the crop's own edges, in boxes, fractions and all.
  const double sx = static_cast<double>(w) / f.width, sy = static_cast<double>(h) / f.height;
  const Rect c{job.crop.x * sx, job.crop.y * sy, job.crop.w * sx, job.crop.h * sy};
  struct Side {
    int x0 = 0, k = 1, boxes = 1;
    double start = 0, span = 1;
  };
  const auto side = [](double from, double span, std::uint32_t most, int target) {
    Side s;
    const double first = std::clamp(from, 0.0, most - 1.0);
    const double end = std::clamp(from + span, first + 1e-6, static_cast<double>(most));
    s.x0 = static_cast<int>(std::floor(first));
    s.k = std::clamp(static_cast<int>((end - first) / target), 1, static_cast<int>(most) - s.x0);
    s.boxes = std::clamp(static_cast<int>(std::ceil((end - s.x0) / s.k)), 1,
                         (static_cast<int>(most) - s.x0) / s.k);
    s.start = (first - s.x0) / s.k;
    s.span = (end - first) / s.k;
    return s;
  };
  const Side across = side(c.x, c.w, w, job.target_w), down = side(c.y, c.h, h, job.target_h);
  job.box_x0 = across.x0;
  job.kx = across.k;
  job.boxed_w = across.boxes;
  job.box_y0 = down.x0;
  job.ky = down.k;
  job.boxed_h = down.boxes;
  job.decoded_w = w;
  // Every buffer from here on is a few lines of the panel or of the picture,
  // and the filters' weights: counted before any is made.
  const std::uint64_t weights = tap_bytes(job.boxed_w, across.span, job.target_w) +
                                tap_bytes(job.boxed_h, down.span, job.target_h);
  const std::uint64_t lines =
      static_cast<std::uint64_t>(std::min(tap_window(down.span, job.target_h) + 1, job.boxed_h));
  const std::uint64_t held =
      weights + std::uint64_t{static_cast<std::uint32_t>(job.boxed_w)} * 3 * 12 +
      std::uint64_t{static_cast<std::uint32_t>(job.target_w)} * 3 * 4 * (lines + 1);
  *error = codec::check_buffer(*job.picture, held);
  if (!error->empty()) return false;
  job.across = taps_for(job.boxed_w, across.start, across.span, job.target_w);
  job.down = taps_for(job.boxed_h, down.start, down.span, job.target_h);
  job.ring_lines = std::min(job.down.count + 1, job.boxed_h);
  job.sums.assign(static_cast<std::size_t>(job.boxed_w) * 3, 0.0);
  job.boxed.assign(static_cast<std::size_t>(job.boxed_w) * 4, 0.0f);
  // Four floats of slack: the vertical filter reads its last line in fours.
  job.ring.assign(static_cast<std::size_t>(job.target_w) * 3 * job.ring_lines + 4, 0.0f);
  job.line.assign(static_cast<std::size_t>(job.target_w) * 3 + 4, 0.0f);
  return true;
}

void take_row(Job& job, const std::uint8_t* rgb) {
  const int y = static_cast<int>(job.y++);
  const int first = job.box_y0, end = job.box_y0 + job.boxed_h * job.ky;
  if (y < first || y >= end || job.next_out >= job.target_h) return;
  const auto& linear = linear_of_byte();
  const std::uint8_t* p = rgb + static_cast<std::size_t>(job.box_x0) * 3;
  float* b = job.boxed.data();
  if (job.kx == 1 && job.ky == 1) {
    for (int i = 0; i < job.boxed_w; ++i, p += 3, b += 4)
      for (int c = 0; c < 3; ++c) b[c] = linear[p[c]];
    boxed_line(job);
    return;
  }
  double* s = job.sums.data();
  for (int i = 0; i < job.boxed_w; ++i, s += 3)
    for (int t = 0; t < job.kx; ++t, p += 3) {
      s[0] += linear[p[0]];
      s[1] += linear[p[1]];
      s[2] += linear[p[2]];
    }
  if ((y - first) % job.ky != job.ky - 1) return;
  const double area = static_cast<double>(job.kx) * job.ky;
  for (std::size_t i = 0; i < job.sums.size(); ++i) {
    b[i / 3 * 4 + i % 3] = static_cast<float>(job.sums[i] / area);
    job.sums[i] = 0;
  }
  boxed_line(job);
}

// The decoder on the caller's thread, the filters on one of their own:
// rows go across in batches through a few slots, so neither waits long and
// the memory between them stays a few dozen lines.
constexpr std::size_t kBatch = 16, kSlots = 4;

struct Pipe {
  Job job;
  std::size_t line = 0;      // bytes of a decoded row
  std::uint32_t rows_in = 0; // rows the decoder has given
  std::array<std::vector<std::uint8_t>, kSlots> slots;
  std::array<std::size_t, kSlots> counts{};
  std::size_t filling = 0; // the slot the decoder writes
  std::thread worker;
  std::mutex lock;
  std::condition_variable changed;
  std::size_t full = 0, first_full = 0; // slots waiting, the oldest of them
  bool done = false;
  ~Pipe(); // the worker ended, however render() is left
};

void filter_rows(Pipe& pipe) {
  for (;;) {
    std::unique_lock<std::mutex> held(pipe.lock);
    pipe.changed.wait(held, [&] { return pipe.full > 0 || pipe.done; });
    if (pipe.full == 0) return;
    const std::size_t slot = pipe.first_full;
    held.unlock();
    const std::uint8_t* rows = pipe.slots[slot].data();
    for (std::size_t i = 0; i < pipe.counts[slot]; ++i) take_row(pipe.job, rows + i * pipe.line);
    held.lock();
    pipe.first_full = (slot + 1) % kSlots;
    --pipe.full;
    pipe.changed.notify_all();
  }
}

bool begin(void* self, std::uint32_t w, std::uint32_t h, std::string* error) {
  Pipe& pipe = *static_cast<Pipe*>(self);
  if (!set_up(pipe.job, w, h, error)) return false;
  pipe.line = std::size_t{w} * 3;
  *error = codec::check_buffer(*pipe.job.picture, std::uint64_t{pipe.line} * kBatch * kSlots);
  if (!error->empty()) return false;
  for (auto& slot : pipe.slots) slot.resize(pipe.line * kBatch);
  pipe.worker = std::thread(filter_rows, std::ref(pipe));
  return true;
}

// Hands the slot being filled to the filters, waiting while all are full.
void send(Pipe& pipe) {
  if (pipe.counts[pipe.filling] == 0) return;
  std::unique_lock<std::mutex> held(pipe.lock);
  ++pipe.full;
  pipe.changed.notify_all();
  pipe.changed.wait(held, [&] { return pipe.full < kSlots; });
  pipe.filling = (pipe.filling + 1) % kSlots;
  pipe.counts[pipe.filling] = 0;
}

void row(void* self, const std::uint8_t* rgb) {
  Pipe& pipe = *static_cast<Pipe*>(self);
  const Job& job = pipe.job; // its box grid is fixed before the worker starts
  const std::uint32_t y = pipe.rows_in++;
  const auto first = static_cast<std::uint32_t>(job.box_y0);
  const auto end = first + static_cast<std::uint32_t>(job.boxed_h * job.ky);
  // Rows outside the boxes still count, as lines the filters skip.
  std::size_t& count = pipe.counts[pipe.filling];
  if (y >= first && y < end)
    std::memcpy(pipe.slots[pipe.filling].data() + count * pipe.line, rgb, pipe.line);
  else if (y >= end)
    return;
  ++count;
  if (count == kBatch) send(pipe);
}

Pipe::~Pipe() {
  if (!worker.joinable()) return;
  {
    std::lock_guard<std::mutex> held(lock);
    done = true;
  }
  changed.notify_all();
  worker.join();
}

// The rest to the filters, and the worker ended.
void finish(Pipe& pipe) {
  if (!pipe.worker.joinable()) return;
  send(pipe);
  {
    std::lock_guard<std::mutex> held(pipe.lock);
    pipe.done = true;
  }
  pipe.changed.notify_all();
  pipe.worker.join();
}

// At least 1, and an int whatever the proportions.
int rounded(double value) {
  if (!(value < INT_MAX)) return INT_MAX;
  const int n = static_cast<int>(value + 0.5);
  return n < 1 ? 1 : n;
}

const codec::Codec* codec_of(Format format) {
  for (std::size_t i = 0; i < codec::kCodecCount; ++i)
    if (codec::kCodecs[i]->format == format) return codec::kCodecs[i];
  return nullptr;
}

Rendered render_panel(const Picture& picture, std::uint32_t width, std::uint32_t height,
                      Scaling scaling, const Layout& layout) {
  Rendered r;
  const Facts& f = picture.facts;
  const codec::Codec* c = codec_of(f.format);
  if (!c || f.width == 0 || f.height == 0) {
    r.error = codec::fail(picture.name, "not a picture this build reads (" + formats_read() + ")");
    return r;
  }
  Layout l = layout;
  const std::uint64_t least_line = std::uint64_t{width} * 3;
  if (l.line_bytes == 0) l.line_bytes = least_line;
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX / 4 ||
      l.line_bytes < least_line) {
    r.error = codec::fail(picture.name, "a panel of " + std::to_string(width) + " x " +
                                            std::to_string(height) + " pixels cannot be made");
    return r;
  }
  // Compared by division: a caller's line length times the lines may not fit.
  if (l.line_bytes > picture.limits.max_bytes / height) {
    r.error = codec::check_buffer(picture, UINT64_MAX);
    return r;
  }
  if (!r.error.empty()) return r;

  const Turn shown = kExifTurns[f.orientation >= 1 && f.orientation <= 8 ? f.orientation : 1];
  const std::int64_t shown_w = shown.swap ? f.height : f.width;
  const std::int64_t shown_h = shown.swap ? f.width : f.height;
  // Landscape pictures on landscape panels, portrait on portrait.
  const bool quarter =
      (shown_w > shown_h && width < height) || (shown_w < shown_h && width > height);
  const Turn t = quarter ? compose(shown, kQuarterTurn) : shown;
  // The view's size: the picture as it lies on the panel.
  const std::int64_t w = t.swap ? f.height : f.width;
  const std::int64_t h = t.swap ? f.width : f.height;
  const std::int64_t pw = width, ph = height;
  const bool wider = w * ph > h * pw; // than the panel's proportions
  Rect crop{0, 0, static_cast<double>(w), static_cast<double>(h)};
  int inner_x = 0, inner_y = 0, inner_w = static_cast<int>(width),
      inner_h = static_cast<int>(height);
  if (scaling == Scaling::fill) {
    // The middle part of the panel's proportions, scaled to cover it.
    crop.w = wider ? static_cast<double>(h) * pw / ph : static_cast<double>(w);
    crop.h = wider ? static_cast<double>(h) : static_cast<double>(w) * ph / pw;
    crop.x = (static_cast<double>(w) - crop.w) / 2;
    crop.y = (static_cast<double>(h) - crop.h) / 2;
  } else {
    inner_w = std::min(wider ? inner_w : rounded(static_cast<double>(w) * ph / h), inner_w);
    inner_h = std::min(wider ? rounded(static_cast<double>(h) * pw / w) : inner_h, inner_h);
    inner_x = (static_cast<int>(width) - inner_w) / 2;
    inner_y = (static_cast<int>(height) - inner_h) / 2;
  }
  // From here on at the stored picture's orientation.
  Rect from = t.swap ? Rect{crop.y, crop.x, crop.h, crop.w} : crop;
  if (t.flip_x) from.x = f.width - from.x - from.w;
  if (t.flip_y) from.y = f.height - from.y - from.h;

  Pipe pipe;
  Job& job = pipe.job;
  job.picture = &picture;
  job.width = width;
  job.height = height;
  job.layout = l;
  job.panel = &r.bytes;
  job.turn = t;
  job.inner_x = inner_x;
  job.inner_y = inner_y;
  job.target_w = t.swap ? inner_h : inner_w;
  job.target_h = t.swap ? inner_w : inner_h;
  job.crop = from;
  // Paper white; the lines' padding stays zero.
  r.bytes.assign(l.line_bytes * height, 0);
  for (std::uint32_t y = 0; y < height; ++y)
    std::memset(r.bytes.data() + y * l.line_bytes, 0xff, least_line);
  linear_of_byte(); // the tables are made before any row needs them
  byte_of_linear();

  // The decoder may stop at the smallest scale whose crop still covers the target.
  const auto least = [](int target, double span, std::uint32_t side) {
    return static_cast<std::uint32_t>(
        std::min<double>(side, std::ceil(target * static_cast<double>(side) / span)));
  };
  codec::Sink sink{&pipe, begin, row};
  r.error = c->rows(picture, least(job.target_w, from.w, f.width),
                    least(job.target_h, from.h, f.height), sink);
  finish(pipe);
  if (r.error.empty() && job.next_out < job.target_h) r.error = codec::truncated(picture.name);
  if (!r.error.empty()) r.bytes.clear();
  return r;
}

} // namespace

Rendered render(const Picture& picture, std::uint32_t width, std::uint32_t height, Scaling scaling,
                const Layout& layout) {
  try {
    return render_panel(picture, width, height, scaling, layout);
  } catch (const std::bad_alloc&) { // a buffer within the limits, but not in memory now
    return {{}, codec::too_much_memory(picture.name)};
  }
}

} // namespace photo
