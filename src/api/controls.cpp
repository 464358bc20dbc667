// Basic print controls: one send each, no reply.
#include "veskstat.h"

#include "api/exchange.h"
#include "transport/lifetime.h"

using namespace vesk;

namespace {

constexpr const char* kControl = "CNTRL ";

int control(int port, int command_id, const char* name) {
  char frame[kHeaderSize];
  int length = format_header(frame, 'P', kControl, name, -1);
  return tell(port, command_id, frame, length);
}

} // namespace

extern "C" {

VESK_API int VESK_CALL CancelPrint(int port) {
  trace("CancelPrint");
  return control(port, 55, "CANCEL");
}

VESK_API int VESK_CALL SetCancelDuplexPrint(int port) {
  trace("SetCancelDuplexPrint");
  return control(port, 104, "DUPLEX_CANCEL");
}

VESK_API int VESK_CALL InitializePrinter(int port) {
  trace("InitializePrinter");
  return control(port, 56, "PRINTER_RESET");
}

// Every value is sent as the printer has always received it, negative or
// beyond eight digits included.
VESK_API int VESK_CALL CutPaper(int port, int value) {
  trace("CutPaper");
  return tell_digits(port, 57, kControl, "CUT_PAPER", value);
}

VESK_API int VESK_CALL SetPQTY(int port, int quantity) {
  trace("SetPQTY");
  return tell_digits(port, 8, kControl, "QTY", quantity);
}

} // extern "C"
