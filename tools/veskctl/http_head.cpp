/*
 * Finds the end of an HTTP request head as its bytes arrive, then picks out the few facts a small
 * server needs. The scan keeps its place and verdict in a HeadScan between calls, so it can stop
 * at the end of one read and go on with the next. Once it reports a complete head, that stretch of
 * bytes is what the fact reader is meant to take apart. The UTF-8 check stands apart from both and
 * keeps no state.
 */
#include "http_head.h"

#include <algorithm>
#include <cctype>

namespace veskctl {

// Pass the whole buffer from its first byte on every call, not just the new part: pos and
// line_start are offsets into it. Once a verdict other than incomplete is set, further calls
// change nothing.
void scan_head(std::string_view in, const HttpLimits& limits, HeadScan* scan) {
  // Every bound is checked at every byte, so the verdict does not depend on
  // how the bytes were split into reads.
  auto over = [scan](HeadVerdict verdict) { scan->verdict = verdict; };
  for (; scan->verdict == HeadVerdict::kIncomplete && scan->pos < in.size(); ++scan->pos) {
    const size_t length = scan->pos + 1 - scan->line_start; // of the line so far
    const bool first = scan->lines == 0;
    if (first ? length > limits.line_bytes : length > limits.header_bytes) {
      over(first ? HeadVerdict::kLineTooLong : HeadVerdict::kHeadersTooLarge);
    } else if (scan->pos + 1 > limits.head_bytes) {
      over(first ? HeadVerdict::kLineTooLong : HeadVerdict::kHeadersTooLarge);
    } else if (in[scan->pos] == '\n') {
      // Only a line of exactly "\r\n" after the request line ends the head. For "GET /
      // HTTP/1.1\r\n\r\n" the first line takes 16 bytes and the length becomes 18, the empty line
      // included.
      if (!first && length == 2 && in[scan->line_start] == '\r') {
        scan->verdict = HeadVerdict::kComplete;
        scan->length = scan->pos + 1;
        return;
      }
      // At the end of header n, lines is n, as it counts the request line too. With a limit of 2,
      // the third header is the first to go over.
      if (scan->lines > limits.headers) over(HeadVerdict::kHeadersTooLarge);
      ++scan->lines;
      scan->line_start = scan->pos + 1;
    }
  }
}

namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values, which a plain char can have, hence the
           // casts.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is dropped only at the end, where splitting at '\n' leaves it.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// "?after=ROUND": the page asks for the reading after the one it shows.
int64_t after_of(std::string_view query) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.rfind("after=", 0) == 0) {
      // The first "after=" decides, even when malformed. Eighteen digits always fit an int64_t, so
      // the sum below cannot overflow.
      const std::string_view digits = pair.substr(6);
      if (digits.empty() || digits.size() > 18 ||
          digits.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
      int64_t value = 0;
      for (char c : digits) value = value * 10 + (c - '0');
      return value;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return -1;
}

} // namespace

// "GET /s?after=7 HTTP/1.1" gives the method GET, the path /s and after 7. Without a space there
// is only a method, and the other fields keep their defaults.
HeadFacts head_facts(std::string_view head) {
  HeadFacts facts;
  const size_t line_end = head.find('\n');
  const std::string_view line = trimmed(head.substr(0, line_end));
  const size_t space = line.find(' ');
  facts.method = line.substr(0, space);
  if (space != std::string_view::npos) {
    std::string_view target = line.substr(space + 1);
    target = target.substr(0, target.find(' '));
    const size_t question = target.find('?');
    facts.path = target.substr(0, question);
    if (question != std::string_view::npos) facts.after = after_of(target.substr(question + 1));
  }
  // Without a line end there are no headers, and starting at head.size() skips the loop.
  for (size_t from = line_end == std::string_view::npos ? head.size() : line_end + 1;
       from < head.size();) {
    size_t end = head.find('\n', from);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view header = head.substr(from, end - from);
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view name = header.substr(0, colon);
      const std::string_view value = trimmed(header.substr(colon + 1));
      // Any Transfer-Encoding means a body, and so does a Content-Length with a character other
      // than 0; "0", "00" and an empty value do not.
      if (same_name(name, "transfer-encoding") ||
          (same_name(name, "content-length") && value.find_first_not_of('0') != value.npos))
        facts.body = true;
    }
    from = end + 1;
  }
  return facts;
}

// Decodes each sequence to its code point, since well-formed bytes alone can still spell a
// forbidden value.
bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    uint32_t point = 0, least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      more = 1, point = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2, point = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3, point = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The sequence needs more + 1 bytes, so a text cut off inside one is refused before the reads
    // below pass its end.
    if (text.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    // least refuses overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes
    // must reach. Surrogates and values above 0x10FFFF are refused too.
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += more + 1;
  }
  return true;
}

} // namespace veskctl
