// The last-error values the library sets, each with the text the native
// libraries' VeskGetErrorText gives it.
#pragma once

#include "errorlog/decode.h"

#include <cstdint>

namespace vesk {

struct ErrorText {
  uint32_t error;
  const char* text;
};

// 0 is no value the library sets, but what a thread reads before any.
inline constexpr ErrorText kErrorTexts[] = {
    {0, "no error"},
    {kErrorInvalidData, "the printer's error log record cannot be read"},
    {kErrorInvalidParameter,
     "invalid parameter: no such port or record, a missing buffer, or a printer without that log"},
    {kErrorBufTooSmall, "the buffer is too small for the text"},
};

inline constexpr const char* kUnknownErrorText = "unknown error";

constexpr const char* error_text_of(uint32_t error) {
  for (const ErrorText& row : kErrorTexts)
    if (row.error == error) return row.text;
  return kUnknownErrorText;
}

} // namespace vesk
