// The RFID reserve data query; the mode setters, the media class and the
// initial media count are rows of the export list.
#include "maintenance/frames.h"
#include "transport/commands.h"

namespace vesk {

int rfid_reserve_data(int port, char* text, int number) {
  // The number is the eight-digit payload the header declares.
  if (number < 0 || number > kMostDigits8) return -1;
  char digits[9] = {};
  format_digits8(digits, number);
  char frame[kHeaderSize + 9];
  int length =
      format_frame(frame, sizeof frame, "%cPINFO  RFID_RESV_DATA  00000008%s", kEsc, digits);
  return ask_text(port, kInfoRfidResvData, frame, length, text, ReplyResult::floor0);
}

} // namespace vesk
