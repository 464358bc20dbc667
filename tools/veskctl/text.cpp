// Text the commands print: JSON, hexadecimal words, escaped bytes.
#include "json.h"
#include "tool.h"

#include <cstdio>

namespace veskctl {

void put(std::FILE* file, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), file);
}

// At least one space always follows the text, so columns never run together: with width 5 "abc"
// gets two spaces, and "abcdef" still gets one.
std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Reads each byte as one Latin-1 character, so any input gives the valid UTF-8 that dumping needs.
// Byte 0xE9 becomes 0xC3 0xA9; text already in UTF-8 has each byte above 0x7F encoded again.
Json json_text(std::string_view bytes) {
  std::string utf8;
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      utf8 += ch;
    } else {
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

void put_json(std::FILE* file, const Json& value) {
  put(file, value.dump(-1, ' ', true) + "\n");
}

int usage_error(const Session& session, const std::string& message) {
  std::fprintf(session.err, "veskctl: %s\n", message.c_str());
  return kExitUsage;
}

void put_done(std::FILE* file, bool json, const std::string& line, const Json& fields) {
  if (json)
    put_json(file, fields);
  else
    put(file, line);
}

std::string hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

namespace {

// Every byte outside printable ASCII as \xNN; with `backslashes`, a
// backslash doubled, so that the text reads back exactly.
std::string shown(std::string_view bytes, bool backslashes) {
  std::string out;
  for (char ch : bytes) {
    // Where char is signed, byte 0xE9 would be negative and print as FFFFFFE9, too long for the
    // buffer below.
    const auto c = static_cast<unsigned char>(ch);
    if (backslashes && c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    }
  }
  return out;
}

} // namespace

std::string escaped(std::string_view bytes) {
  return shown(bytes, true);
}

// Backslashes stay single, so a literal \x41 in the text looks the same as an escaped byte; use
// escaped where the output must read back.
std::string printable(std::string_view text) {
  return shown(text, false);
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

// On failure bytes keeps what was decoded before the bad escape; on success error is left
// untouched.
bool unescape(std::string_view text, std::string* bytes, std::string* error) {
  bytes->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *bytes += text[i];
      continue;
    }
    if (++i == text.size()) {
      *error = "payload ends in a lone backslash";
      return false;
    }
    switch (text[i]) {
    case '\\':
      *bytes += '\\';
      break;
    case 'r':
      *bytes += '\r';
      break;
    case 'n':
      *bytes += '\n';
      break;
    case 't':
      *bytes += '\t';
      break;
    // Takes no further digits: \012 gives a zero byte followed by "12".
    case '0':
      *bytes += '\0';
      break;
    case 'x': {
      // The bounds are tested before each digit is read, so a text ending in \x or \x1 is refused.
      // \x1B gives 1 * 16 + 11 = 27.
      int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        *error = "payload has \\x without two hexadecimal digits";
        return false;
      }
      *bytes += static_cast<char>(high * 16 + low);
      i += 2;
      break;
    }
    default:
      *error = std::string("payload has an unknown escape \\") + text[i];
      return false;
    }
  }
  return true;
}

} // namespace veskctl
