// The export table as data (names, ordinals, trace texts, command ids and
// failure values) and the parameter lists the rows name.
#pragma once

#include "transport/commands.h"

#include <cstdint>

// Parameter lists of the export rows, with the argument names the bodies
// pass on.
#define VESK_PARAMS_port int port
#define VESK_ARGS_port port
#define VESK_PARAMS_port_text int port, char *text
#define VESK_ARGS_port_text port, text
#define VESK_PARAMS_port_int int port, int value
#define VESK_ARGS_port_int port, value
#define VESK_PARAMS_port_uint int port, unsigned value
#define VESK_ARGS_port_uint port, value
#define VESK_PARAMS_value int value
#define VESK_ARGS_value value
#define VESK_PARAMS_list_size char *list, int size
#define VESK_ARGS_list_size list, size
#define VESK_PARAMS_port_buffer_size int port, char *buffer, unsigned size
#define VESK_ARGS_port_buffer_size port, buffer, size
#define VESK_PARAMS_port_int_buffer int port, int value, char *buffer
#define VESK_ARGS_port_int_buffer port, value, buffer
#define VESK_PARAMS_port_uint_buffer_size int port, unsigned value, char *buffer, unsigned size
#define VESK_ARGS_port_uint_buffer_size port, value, buffer, size
#define VESK_PARAMS_port_data_length int port, const char *data, int length
#define VESK_ARGS_port_data_length port, data, length
#define VESK_PARAMS_raw_query int port, const char *frame, int length, char *reply, int capacity
#define VESK_ARGS_raw_query port, frame, length, reply, capacity
#define VESK_PARAMS_raw_query_length                                                               \
  int port, const char *frame, int length, char *reply, int capacity, int *reply_length
#define VESK_ARGS_raw_query_length port, frame, length, reply, capacity, reply_length
#define VESK_PARAMS_image int port, const unsigned char *data, int x, int y, int width, int height
#define VESK_ARGS_image port, data, x, y, width, height

#define VESK_NO_TRACE nullptr

namespace vesk {

// What an export returns when its exchange is refused, fails or its port
// is lost.
enum class Failure {
  none,   // the export has no port
  zero,   // 0
  minus1, // -1
  status, // 0x80000000, and 0x80000001 once the port is lost
};

struct ExportRow {
  int32_t ordinal;
  const char* name;
  const char* trace; // null: the export writes no trace text
  Command command;   // kNoCommand: the export sends nothing
  Failure failure;
  const char* shape;
  const char* target; // the entry point a shared name or a forwarding alias leads to
};

inline constexpr ExportRow kExports[] = {
#define VESK_EXPORT(ordinal, name, trace, signature, command, failure, shape, ...)                 \
  {ordinal, #name, trace, command, Failure::failure, #shape, VESK_TARGET_##shape(__VA_ARGS__)},
#define VESK_SHARED(ordinal, name, signature, target)                                              \
  {ordinal, #name, nullptr, kNoCommand, Failure::none, "shared", #target},
#define VESK_TARGET_number(...) nullptr
#define VESK_TARGET_text(...) nullptr
#define VESK_TARGET_indexed(...) nullptr
#define VESK_TARGET_control(...) nullptr
#define VESK_TARGET_digits8(...) nullptr
#define VESK_TARGET_clear(...) nullptr
#define VESK_TARGET_own(...) nullptr
#define VESK_TARGET_discover(...) nullptr
#define VESK_TARGET_forward(target) #target
#include "transport/export_list.h"
#undef VESK_EXPORT
#undef VESK_SHARED
};

inline constexpr int kExportCount = sizeof kExports / sizeof kExports[0];

// The row of a name, or null.
constexpr const ExportRow* export_row(const char* name) {
  for (const ExportRow& row : kExports) {
    const char *a = row.name, *b = name;
    while (*a && *a == *b) ++a, ++b;
    if (*a == *b) return &row;
  }
  return nullptr;
}

constexpr bool ordinals_ascending() {
  for (int i = 1; i < kExportCount; ++i)
    if (kExports[i].ordinal <= kExports[i - 1].ordinal) return false;
  return true;
}
static_assert(ordinals_ascending(), "export rows go in ordinal order, each ordinal once");

} // namespace vesk

// The functions of the rows of shape own, each defined in its subsystem.
namespace vesk {
#define VESK_EXPORT(ordinal, name, trace, signature, command, failure, shape, ...)                 \
  VESK_DECLARE_##shape(signature, __VA_ARGS__)
#define VESK_SHARED(...)
#define VESK_DECLARE_own(signature, function) int function(VESK_PARAMS_##signature);
#define VESK_DECLARE_discover(signature, function) int function(VESK_PARAMS_##signature);
#define VESK_DECLARE_number(...)
#define VESK_DECLARE_text(...)
#define VESK_DECLARE_indexed(...)
#define VESK_DECLARE_control(...)
#define VESK_DECLARE_digits8(...)
#define VESK_DECLARE_clear(...)
#define VESK_DECLARE_forward(...)
#include "transport/export_list.h"
#undef VESK_EXPORT
#undef VESK_SHARED
} // namespace vesk
