// serve's gate on any bytes a client sends, in pieces of any size: the head
// found piece by piece is the one found at once, it lies inside what was
// sent and ends with its empty line, and its facts are read without fault.
// The UTF-8 check is held against the JSON library's, which refuses what is
// not UTF-8.
#include "http_head.h"
#include "fuzz_check.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

using namespace veskctl;

// Byte 0: the size of the pieces (1 to 256); byte 1: small bounds when odd;
// the rest is what the client sends.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = data[0] + 1u;
  HttpLimits limits;
  if (data[1] & 1) {
    limits.line_bytes = 40;
    limits.header_bytes = 30;
    limits.headers = 4;
    limits.head_bytes = 120;
  }
  const std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);

  HeadScan whole;
  scan_head(sent, limits, &whole);
  HeadScan pieces;
  for (size_t end = 0; end < sent.size() && pieces.verdict == HeadVerdict::kIncomplete;) {
    end = std::min(sent.size(), end + piece);
    scan_head(sent.substr(0, end), limits, &pieces);
  }
  FUZZ_REQUIRE(pieces.verdict == whole.verdict);
  if (whole.verdict == HeadVerdict::kComplete) {
    FUZZ_REQUIRE(pieces.length == whole.length);
    FUZZ_REQUIRE(whole.length >= 2 && whole.length <= sent.size());
    FUZZ_REQUIRE(whole.length <= limits.head_bytes + 1);
    const std::string_view head = sent.substr(0, whole.length);
    FUZZ_REQUIRE(head.substr(head.size() - 2) == "\r\n");
    const HeadFacts facts = head_facts(head);
    FUZZ_REQUIRE(facts.method.size() <= head.size() && facts.path.size() <= head.size());
    FUZZ_REQUIRE(facts.after >= -1);
  }

  bool json_accepts = true;
  try {
    (void)nlohmann::json(std::string(sent)).dump();
  } catch (const nlohmann::json::exception&) {
    json_accepts = false;
  }
  FUZZ_REQUIRE(valid_utf8(sent) == json_accepts);
  return 0;
}
