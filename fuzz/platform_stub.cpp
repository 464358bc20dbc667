// The one platform service the fuzzed code uses: the last-error value, kept
// where the targets can check it.
#include "platform/platform.h"

namespace vesk {

uint32_t fuzz_last_error = 0;

namespace {
void set_last_error(uint32_t code) {
  fuzz_last_error = code;
}
uint32_t get_last_error() {
  return fuzz_last_error;
}
} // namespace

const Platform& platform() {
  static const Platform table = {.set_last_error = set_last_error,
                                 .get_last_error = get_last_error};
  return table;
}

} // namespace vesk
