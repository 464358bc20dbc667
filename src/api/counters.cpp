// The P counter preset; the other counters are rows of the export list.
#include "transport/commands.h"
#include "transport/exchange.h"

namespace vesk {

int set_counter_p(int port, int value) {
  return tell_digits(port, kMntWtCounterPSet, "MNT_WT", "COUNTERP_SET", value < 0 ? 0 : value);
}

} // namespace vesk
