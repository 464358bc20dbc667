// Every export's entry point, expanded from the export list: the trace text
// first, then the row's shape or its own function.
#include "veskstat.h"

#include "maintenance/frames.h"
#include "tower/tower.h"
#include "transport/export_table.h"
#include "transport/lifetime.h"
#include "transport/ports.h"
#include "transport/shapes.h"

#include <string_view>

namespace vesk {
namespace {

inline void trace_export(const char* text) {
  if (text) trace(text);
}

} // namespace
} // namespace vesk

using namespace vesk;

// Rows of shape variadic have their entry point written by hand in their
// subsystem (a C variadic function has no arguments to pass on): the probe
// gives 1 for them and 0 for every other shape.
#define VESK_SECOND_(first, second, ...) second
#define VESK_SECOND(...) VESK_SECOND_(__VA_ARGS__)
#define VESK_BY_HAND_variadic ~, 1
// For variadic the paste names a macro, so the list becomes ~, 1, 0, ~ and its second item is 1.
// For number it leaves the plain word VESK_BY_HAND_number, followed by 0, ~, and the second item
// is 0.
#define VESK_BY_HAND(shape) VESK_SECOND(VESK_BY_HAND_##shape, 0, ~)
#define VESK_JOIN_(a, b) a##b
// The extra level lets the probe become 0 or 1 before ## joins it; a direct paste would glue on
// the probe's name.
#define VESK_JOIN(a, b) VESK_JOIN_(a, b)

// The failure column is dropped here and only feeds the table: the function called by the body
// decides what a failed export returns, so the two must be changed together.
#define VESK_EXPORT(ordinal, name, trace_text, signature, command, failure, shape, ...)            \
  VESK_JOIN(VESK_ENTRY_, VESK_BY_HAND(shape))                                                      \
  (name, trace_text, signature, command, shape, __VA_ARGS__)
#define VESK_ENTRY_1(...)
// The scope is a local taken before the trace, so it covers the whole body and ends when the
// export returns.
#define VESK_ENTRY_0(name, trace_text, signature, command, shape, ...)                             \
  extern "C" VESK_API int VESK_CALL name(VESK_PARAMS_##signature) {                                \
    ExportScope scope(std::string_view(#shape) == "discover");                                     \
    trace_export(trace_text);                                                                      \
    return VESK_BODY_##shape(command, signature, __VA_ARGS__);                                     \
  }
// A second symbol for the same code, so it shares the target's scope and trace. The target must be
// defined in this file, but may come later, as SetCommand (91) does for LgSetCommand (27).
#define VESK_SHARED(ordinal, name, signature, target)                                              \
  extern "C" VESK_API int VESK_CALL name(VESK_PARAMS_##signature) __attribute__((alias(#target)));

// The bodies take port, value or text straight from the entry point's parameters, so a row's
// signature must declare the names its shape uses: indexed needs value, which port_uint supplies.
#define VESK_BODY_number(command, signature, command_class, frame_name, prefix)                    \
  number_query(port, command, command_class, frame_name, prefix)
#define VESK_BODY_text(command, signature, command_class, frame_name, skip, result)                \
  text_query(port, command, command_class, frame_name, text, skip, TextResult::result)
#define VESK_BODY_indexed(command, signature, command_class, frame_name, prefix)                   \
  indexed_query(port, command, command_class, frame_name, prefix, value)
#define VESK_BODY_control(command, signature, command_class, frame_name)                           \
  control_send(port, command, command_class, frame_name)
#define VESK_BODY_digits8(command, signature, command_class, frame_name)                           \
  tell_digits(port, command, command_class, frame_name, value)
#define VESK_BODY_clear(command, signature, letters) counter_clear(port, command, letters)
#define VESK_BODY_own(command, signature, function) vesk::function(VESK_ARGS_##signature)
#define VESK_BODY_discover(command, signature, function) vesk::function(VESK_ARGS_##signature)
// Unlike a shared name, this calls the target as a function, so the target's own scope and trace
// run inside this export's.
#define VESK_BODY_forward(command, signature, target) target(VESK_ARGS_##signature)
#define VESK_BODY_sent(command, signature, tmpl) send_frame(port, command, tmpl)
#define VESK_BODY_replied(command, signature, tmpl, result)                                        \
  reply_text(port, command, tmpl, text, ReplyResult::result)
#define VESK_BODY_upload(command, signature, tmpl) send_upload(port, command, tmpl, data, length)
#define VESK_BODY_setting(command, signature, tmpl) send_setting(port, command, tmpl, value)
#define VESK_BODY_value8(command, signature, command_class, frame_name, fallback)                  \
  value8_query(port, command, command_class, frame_name, fallback)

#include "transport/export_list.h"
