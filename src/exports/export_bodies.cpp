// Every export's entry point, expanded from the export list: the trace text
// first, then the row's shape or its own function.
#include "veskstat.h"

#include "exports/export_table.h"
#include "exports/shapes.h"
#include "print/page.h"
#include "transport/capabilities.h"
#include "transport/exchange.h"
#include "transport/lifetime.h"
#include "transport/ports.h"
#include "units/units.h"

#include <cstdarg>
#include <cstddef>

namespace vesk {

// Not constexpr, and never defined: a head that does not fit a header fails
// the build at the row that states it.
void head_longer_than_a_header();

namespace {

inline void trace_export(const char* text) {
  if (text) trace(text);
}

consteval const char* checked_head(const char* head) {
  size_t length = 0;
  while (head[length]) ++length;
  if (length == 0 || length > kHeadSize) head_longer_than_a_header();
  return head;
}

// A send's 1, or the row's failure value for its 0.
constexpr int sent_or(int sent, Failure failure) {
  return sent == 1 ? 1 : failure == Failure::minus1 ? -1 : 0;
}

constexpr bool same_text(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
// SendImageData's ask for free buffers is traced as the row of GetFreeBuffer.
static_assert(same_text(export_row("GetFreeBuffer")->trace, kFreeBufferTrace));

} // namespace
} // namespace vesk

using namespace vesk;

#define VESK_ENTRY(name, trace_text, signature, exclusive, body)                                   \
  extern "C" VESK_API int VESK_CALL name(VESK_PARAMS_##signature) {                                \
    ExportScope scope(exclusive);                                                                  \
    trace_export(trace_text);                                                                      \
    return body;                                                                                   \
  }
#define VESK_EXPORT(ordinal, name, trace_text, signature, command, failure, shape, ...)            \
  VESK_ENTRY(name, trace_text, signature, false,                                                   \
             VESK_BODY_##shape(command, failure, signature __VA_OPT__(, ) __VA_ARGS__))
#define VESK_DISCOVER(ordinal, name, trace_text, signature, command, failure, function)            \
  VESK_ENTRY(name, trace_text, signature, true, vesk::function(VESK_ARGS_##signature))
// The library's own state, read outside any export's scope.
#define VESK_NATIVE(ordinal, name, trace_text, signature, command, failure, result, function)      \
  extern "C" VESK_API result VESK_CALL name(VESK_PARAMS_##signature) {                             \
    return vesk::function(VESK_ARGS_##signature);                                                  \
  }
// Written by hand below: a C variadic function has no arguments to pass on.
#define VESK_VARIADIC(...)
#define VESK_SHARED(ordinal, name, signature, target)                                              \
  extern "C" VESK_API int VESK_CALL name(VESK_PARAMS_##signature) __attribute__((alias(#target)));

// The row's own head when it states one, else its command row's label.
#define VESK_FIRST_(first, ...) first
#define VESK_HEAD(command, ...)                                                                    \
  checked_head(VESK_FIRST_(__VA_ARGS__ __VA_OPT__(, ) command_head(command)))

#define VESK_BODY_number(command, failure, signature, prefix, ...)                                 \
  number_query(port, command, VESK_HEAD(command, __VA_ARGS__), prefix)
#define VESK_BODY_text(command, failure, signature, skip, result, ...)                             \
  text_query(port, command, VESK_HEAD(command, __VA_ARGS__), text, skip, TextResult::result)
#define VESK_BODY_clipped(command, failure, signature, most, ...)                                  \
  clipped_text(port, command, VESK_HEAD(command, __VA_ARGS__), text, most)
#define VESK_BODY_indexed(command, failure, signature, prefix, ...)                                \
  indexed_query(port, command, VESK_HEAD(command, __VA_ARGS__), prefix, value)
#define VESK_BODY_value8(command, failure, signature, fallback, ...)                               \
  value8_query(port, command, VESK_HEAD(command, __VA_ARGS__), fallback)
#define VESK_BODY_replied(command, failure, signature, tail, result, ...)                          \
  reply_text(port, command, VESK_HEAD(command, __VA_ARGS__), tail, text, ReplyResult::result)
#define VESK_BODY_control(command, failure, signature, ...)                                        \
  control_send(port, command, VESK_HEAD(command, __VA_ARGS__))
#define VESK_BODY_sent(command, failure, signature, tail, ...)                                     \
  send_frame(port, command, VESK_HEAD(command, __VA_ARGS__), tail)
#define VESK_BODY_digits8(command, failure, signature, ...)                                        \
  sent_or(tell_digits(port, command, VESK_HEAD(command, __VA_ARGS__), value), Failure::failure)
#define VESK_BODY_setting(command, failure, signature, ...)                                        \
  send_setting(port, command, VESK_HEAD(command, __VA_ARGS__), value)
#define VESK_BODY_field(command, failure, signature, width, most, ...)                             \
  send_field(port, command, VESK_HEAD(command, __VA_ARGS__), width, most, value)
#define VESK_BODY_mode(command, failure, signature, ...)                                           \
  send_mode(port, command, VESK_HEAD(command, __VA_ARGS__), value)
#define VESK_BODY_upload(command, failure, signature, ...)                                         \
  send_upload(port, command, VESK_HEAD(command, __VA_ARGS__), data, length)
#define VESK_BODY_table_version(command, failure, signature, limit, ...)                           \
  send_version(port, command, VESK_HEAD(command, __VA_ARGS__), limit, data, length)
#define VESK_BODY_clear(command, failure, signature, letters)                                      \
  counter_clear(port, command, VESK_HEAD(command), letters)
#define VESK_BODY_halt(command, failure, signature, ...)                                           \
  halt_and_wait(port, command, VESK_HEAD(command, __VA_ARGS__))
#define VESK_BODY_diagnosed(command, failure, signature, ...)                                      \
  diagnostic_text(port, command, VESK_HEAD(command, __VA_ARGS__), text)
#define VESK_BODY_own(command, failure, signature, function) vesk::function(VESK_ARGS_##signature)
#define VESK_BODY_forward(command, failure, signature, target) target(VESK_ARGS_##signature)

#include "exports/export_list.h"

// A C variadic function, so the export list cannot generate its entry point:
// it is written here, with the row's trace text and command.
extern "C" VESK_API int VESK_CALL SetFullCutterSetUpEX(VESK_PARAMS_cutters) {
  static constexpr const ExportRow* kRow = export_row("SetFullCutterSetUpEX");
  static_assert(kRow->command == kFullCutterSetEx); // and the row is there
  ExportScope scope(false);
  trace_export(kRow->trace);
  if (count < 1 || count > kMostCuts) return 0;
  int cuts[kMostCuts] = {cut1};
  va_list more;
  va_start(more, cut1);
  for (int i = 1; i < count; ++i) cuts[i] = va_arg(more, int);
  va_end(more);
  return set_full_cutter_ex(port, count, end, cuts);
}
