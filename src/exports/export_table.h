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
#define VESK_PARAMS_port_bytes_length int port, const unsigned char *data, int length
#define VESK_ARGS_port_bytes_length port, data, length
#define VESK_PARAMS_port_bytes_ulength int port, const unsigned char *data, unsigned length
#define VESK_ARGS_port_bytes_ulength port, data, length
#define VESK_PARAMS_port_text_int int port, char *text, int value
#define VESK_ARGS_port_text_int port, text, value
#define VESK_PARAMS_port_text_int_int int port, char *text, int value, int index
#define VESK_ARGS_port_text_int_int port, text, value, index
#define VESK_PARAMS_port_int_int int port, int value, int option
#define VESK_ARGS_port_int_int port, value, option
#define VESK_PARAMS_port_int_int_int int port, int first, int second, int option
#define VESK_ARGS_port_int_int_int port, first, second, option
#define VESK_PARAMS_port_int_int_int_int int port, int first, int second, int third, int fourth
#define VESK_ARGS_port_int_int_int_int port, first, second, third, fourth
#define VESK_PARAMS_port_uint_uint int port, unsigned first, unsigned second
#define VESK_ARGS_port_uint_uint port, first, second
#define VESK_PARAMS_port_ushort int port, unsigned short value
#define VESK_ARGS_port_ushort port, value
#define VESK_PARAMS_port_char int port, char value
#define VESK_ARGS_port_char port, value
#define VESK_PARAMS_port_string int port, const char *text
#define VESK_ARGS_port_string port, text
#define VESK_PARAMS_port_out3 int port, int *first, int *second, int *third
#define VESK_ARGS_port_out3 port, first, second, third
#define VESK_PARAMS_crease_line                                                                    \
  int port, unsigned short count, unsigned short second, unsigned short third,                     \
      const unsigned short *positions
#define VESK_ARGS_crease_line port, count, second, third, positions
// The native rows' lists: none, and a last-error value.
#define VESK_PARAMS_nothing void
#define VESK_ARGS_nothing
#define VESK_PARAMS_error unsigned error
#define VESK_ARGS_error error
// A C variadic list: its rows are of kind VARIADIC, whose entry point is
// written by hand (no arguments to pass on).
#define VESK_PARAMS_cutters int port, int count, int end, int cut1, ...

#define VESK_NO_TRACE nullptr

namespace vesk {

// What an export returns when its exchange is refused, fails or its port
// is lost.
enum class Failure {
  none,     // the export has no port
  zero,     // 0
  minus1,   // -1
  status,   // 0x80000000, and 0x80000001 once the port is lost
  high_bit, // 0x80000000, the port lost or not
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
  {ordinal, #name, trace, command, Failure::failure, #shape, nullptr},
#define VESK_FORWARD(ordinal, name, trace, signature, command, failure, target)                    \
  {ordinal, #name, trace, command, Failure::failure, "forward", #target},
#define VESK_SHARED(ordinal, name, signature, target)                                              \
  {ordinal, #name, nullptr, kNoCommand, Failure::none, "shared", #target},
#include "exports/export_list.h"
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

// The functions of the rows of kind OWN, DISCOVER and NATIVE, each defined in its
// subsystem (or transport, or this folder), for this layer only: the layers
// below never include the list. A definition whose parameters differ from
// the row's is another function, and the library's link (no undefined
// symbol) fails on the row's; where the defining layer's own header also
// declares it, the exports' sources see both and a different return type
// fails their compile.
namespace vesk {
#define VESK_OWN(ordinal, name, trace, signature, command, failure, function)                      \
  int function(VESK_PARAMS_##signature);
#define VESK_DISCOVER(ordinal, name, trace, signature, command, failure, function)                 \
  int function(VESK_PARAMS_##signature);
#define VESK_NATIVE(ordinal, name, trace, signature, command, failure, result, function)           \
  result function(VESK_PARAMS_##signature);
#include "exports/export_list.h"
} // namespace vesk
