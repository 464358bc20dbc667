// The own functions of the native libraries' error exports: the platform
// table's last error of the calling thread, and its text.
#include "exports/error_texts.h"
#include "exports/export_table.h"
#include "platform/platform.h"

namespace vesk {

unsigned last_error() {
  return platform().get_last_error();
}

const char* error_text(unsigned error) {
  return error_text_of(error);
}

} // namespace vesk
