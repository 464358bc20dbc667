// The photo library on any bytes, the whole way a print takes: the header
// read and bounded, then the picture decoded onto a small panel. Every
// refusal is one line that starts with the name; what is accepted keeps
// within the limits and fills exactly the panel's bytes. The limits are
// small so that no header can ask for more than the fuzzer's memory.
#include "photo.h"
#include "fuzz_check.h"

#include <string>
#include <vector>

namespace {

constexpr photo::Limits kLimits{std::uint64_t{1} << 22, std::uint64_t{1} << 26};
constexpr std::uint32_t kWidth = 64, kHeight = 48;
const std::string kName = "fuzzed.jpg";

void require_message(const std::string& error) {
  FUZZ_REQUIRE(error.rfind(kName + ": ", 0) == 0);
  FUZZ_REQUIRE(error.size() > kName.size() + 2);
  FUZZ_REQUIRE(error.find('\n') == std::string::npos);
}

} // namespace

// The input is the file. Its size's parity picks the panel: even, a fill
// panel as RGB rows; odd, a fit panel in the printer's own layout (blue
// first, bottom line first, lines padded).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const photo::Opened opened =
      photo::open_memory(kName, std::vector<std::uint8_t>(data, data + size), kLimits);
  if (!opened.error.empty()) {
    require_message(opened.error);
    return 0;
  }
  const photo::Facts& f = opened.picture.facts;
  FUZZ_REQUIRE(f.width > 0 && f.height > 0);
  FUZZ_REQUIRE(std::uint64_t{f.width} * f.height <= kLimits.max_pixels);
  FUZZ_REQUIRE(f.orientation >= 1 && f.orientation <= 8);

  const bool printer = size & 1;
  photo::Layout layout;
  if (printer) layout = {true, true, kWidth * 3 + 8};
  const photo::Rendered r =
      photo::render(opened.picture, kWidth, kHeight,
                    printer ? photo::Scaling::fit : photo::Scaling::fill, layout);
  if (r.error.empty()) {
    const std::size_t line = printer ? layout.line_bytes : kWidth * 3;
    FUZZ_REQUIRE(r.bytes.size() == line * kHeight);
  } else {
    require_message(r.error);
    FUZZ_REQUIRE(r.bytes.empty());
  }
  return 0;
}
