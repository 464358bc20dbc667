// Calling any export by its row: the arguments of every parameter list of
// the export list, field by field, and one caller per row. The export table's
// tests sweep the fields with bad values; the drop-in's tests call with
// values a simulated printer takes. A new parameter list is one line here.
#pragma once

#include "exports/export_table.h"
#include "veskstat.h"

namespace vesk::test {

// Buffers big enough for any reply, a well-formed raw frame, and a picture of
// zero bytes (for the crease exports, zero crease positions: none).
inline char g_export_text[65537 + 16];
inline int g_export_out;
inline const char g_export_frame[] = "\x1bPINFO  FVER                    ";
inline const unsigned char g_export_picture[64] = {};
inline const unsigned short g_export_creases[4] = {};

struct ExportArgs {
  int port = 0;
  int number = 1;
  unsigned count = 1;
  char* text = g_export_text;
  const char* data = g_export_frame;
  const unsigned char* bytes = g_export_picture;
  int length = 32; // of data or bytes
  int capacity = 4096;
  unsigned size = 4097;
  int* reply_length = &g_export_out;
  int x = 0, y = 0, width = 4, height = 4;
  // Values one parameter list takes in a place of its own.
  int list_length = 32;       // GetPrinterPortNum's list
  unsigned bytes_length = 32; // an unsigned length of bytes
  int spacing = 32;           // a crease line's third value: 10 to 100
  int end = 0;                // a cutter's end, a range's ends
  char letter = 1;
  const char* string = g_export_frame;
  const unsigned short* creases = g_export_creases;
};

// clang-format off
#define VESK_CALL_ARGS_port a.port
#define VESK_CALL_ARGS_port_text a.port, a.text
#define VESK_CALL_ARGS_port_int a.port, a.number
#define VESK_CALL_ARGS_port_uint a.port, a.count
#define VESK_CALL_ARGS_value a.number
#define VESK_CALL_ARGS_list_size a.text, a.list_length
#define VESK_CALL_ARGS_port_buffer_size a.port, a.text, a.size
#define VESK_CALL_ARGS_port_int_buffer a.port, a.number, a.text
#define VESK_CALL_ARGS_port_uint_buffer_size a.port, a.count, a.text, a.size
#define VESK_CALL_ARGS_port_data_length a.port, a.data, a.length
#define VESK_CALL_ARGS_raw_query a.port, a.data, a.length, a.text, a.capacity
#define VESK_CALL_ARGS_raw_query_length a.port, a.data, a.length, a.text, a.capacity, a.reply_length
#define VESK_CALL_ARGS_image a.port, a.bytes, a.x, a.y, a.width, a.height
#define VESK_CALL_ARGS_port_bytes_length a.port, a.bytes, a.length
#define VESK_CALL_ARGS_port_bytes_ulength a.port, a.bytes, a.bytes_length
#define VESK_CALL_ARGS_port_text_int a.port, a.text, a.number
#define VESK_CALL_ARGS_port_text_int_int a.port, a.text, a.number, static_cast<int>(a.count)
#define VESK_CALL_ARGS_port_int_int a.port, a.number, static_cast<int>(a.count)
#define VESK_CALL_ARGS_port_int_int_int a.port, a.number, a.number, static_cast<int>(a.count)
#define VESK_CALL_ARGS_port_int_int_int_int a.port, a.x, a.end, a.x, a.end
#define VESK_CALL_ARGS_port_uint_uint a.port, a.count, a.count
#define VESK_CALL_ARGS_port_ushort a.port, static_cast<unsigned short>(a.count)
#define VESK_CALL_ARGS_port_char a.port, a.letter
#define VESK_CALL_ARGS_port_string a.port, a.string
#define VESK_CALL_ARGS_port_out3 a.port, a.reply_length, a.reply_length, a.reply_length
#define VESK_CALL_ARGS_crease_line a.port, static_cast<unsigned short>(a.count), \
  static_cast<unsigned short>(a.x), static_cast<unsigned short>(a.spacing), a.creases
#define VESK_CALL_ARGS_nothing
#define VESK_CALL_ARGS_error a.count
// Count, end, then six cuts whatever the count, so no count reads beyond them.
#define VESK_CALL_ARGS_cutters a.port, a.number, a.x, a.end, a.y, a.y, a.y, a.y, a.y
// clang-format on

using ExportCall = int (*)(const ExportArgs& a);

// By the rows' order: kExportCalls[i] calls kExports[i].
inline constexpr ExportCall kExportCalls[] = {
#define VESK_EXPORT(ordinal, name, trace, signature, ...)                                          \
  [](const ExportArgs& a) { return name(VESK_CALL_ARGS_##signature); },
#define VESK_SHARED(ordinal, name, signature, target)                                              \
  [](const ExportArgs& a) { return name(VESK_CALL_ARGS_##signature); },
// Called for what the sweeps check of every export; their results are no
// port's, and their own tests read them.
#define VESK_NATIVE(ordinal, name, trace, signature, ...)                                          \
  []([[maybe_unused]] const ExportArgs& a) { return name(VESK_CALL_ARGS_##signature) ? 1 : 0; },
#include "exports/export_list.h"
};
static_assert(sizeof kExportCalls / sizeof kExportCalls[0] == kExportCount);

} // namespace vesk::test
