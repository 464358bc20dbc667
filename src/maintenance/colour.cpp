// Colour and gamma tables: the table write with its second command form,
// the per-table queries and the gamma table. The plain sends, reply texts
// and version texts are rows of the export list.
#include "maintenance/frames.h"
#include "transport/capabilities.h"
#include "transport/commands.h"
#include "transport/exchange.h"

#include <cstring>

namespace vesk {
namespace {

// The printer's table number of a table type; unknown types ask for 300.
int table_number(int table_type) {
  switch (table_type) {
  case 1:
    return 600;
  case 2:
    return 610;
  case 3:
    return 620;
  case 4:
    return 310;
  default:
    return 300;
  }
}

} // namespace

int colour_table_write(int port, const unsigned char* data, int length) {
  if (length < 0 || length > kMostDigits8 || (length > 0 && !data)) return 0;
  if (send_upload(port, kTblWtCtrldUpdateLr, command_head(kTblWtCtrldUpdateLr), data, length))
    return 1;
  // Printers without the first form take the table under the older one,
  // which the filter may refuse as well: it stays off for the whole process
  // until SetPrinterFilter(1).
  set_printer_filter(0);
  return send_upload(port, kTblWtCtrldUpdate, command_head(kTblWtCtrldUpdate), data, length);
}

int colour_version_res(int port, char* text, int table_type) {
  char frame[kHeaderSize + 1];
  int length = format_frame(frame, sizeof frame, "%cPTBL_RDLRD%03d_Version  00000000", kEsc,
                            table_number(table_type));
  return ask_text(port, kColourVersionRes, frame, length, text, ReplyResult::length);
}

int colour_checksum_res(int port, char* text, int table_type) {
  char frame[kHeaderSize + 1];
  int length = format_frame(frame, sizeof frame, "%cPTBL_RDLRD%03d_Checksum 00000000", kEsc,
                            table_number(table_type));
  return ask_text(port, kColourChecksumRes, frame, length, text, ReplyResult::minus1);
}

// The sub-table number is the four-digit payload the header declares; a
// longer one would overrun it.
int colour_version_res_ex(int port, char* text, int table_type, int sub_number) {
  if (sub_number < 0 || sub_number > 9999) return -1;
  char frame[kHeaderSize + 5];
  int length = format_frame(frame, sizeof frame, "%cPTBL_RDLRD%03d_Version  00000004%04d", kEsc,
                            table_number(table_type), sub_number);
  return ask_text(port, kColourVersionResEx, frame, length, text, ReplyResult::length);
}

int colour_checksum_res_ex(int port, char* text, int table_type, int sub_number) {
  if (sub_number < 0 || sub_number > 9999) return -1;
  char frame[kHeaderSize + 5];
  int length = format_frame(frame, sizeof frame, "%cPTBL_RDLRD%03d_Checksum 00000004%04d", kEsc,
                            table_number(table_type), sub_number);
  return ask_text(port, kColourChecksumResEx, frame, length, text, ReplyResult::minus1);
}

int media_id_set(int port) {
  char frame[kHeaderSize + 1];
  int length = format_frame(frame, sizeof frame, "%cPMNT_RDMEDIA_ID_SET    00000000", kEsc);
  Reply reply;
  if (ask(port, kMntRdMediaIdSet, frame, length, reply) < 0) return -1;
  int64_t value = 0;
  if (!scan_prefixed(reply.text, std::strlen(reply.text), "MDID", &value)) return -1;
  return scan_int32(reply.text, "MDID");
}

int gamma_table_write(int port, const unsigned char* data, int length) {
  if (port < 0) return 0;
  // Header and table share one request buffer and go out as one write.
  if (length < 0 || length > kRequestSize - kHeaderSize || (length > 0 && !data)) return 0;
  char frame[kRequestSize + 1];
  int header_length =
      format_frame(frame, kHeaderSize + 1, "%cPTBL_WTCTRLD_GAMMA16   %08d", kEsc, length);
  if (header_length != kHeaderSize) return 0;
  if (length > 0) std::memcpy(frame + kHeaderSize, data, static_cast<size_t>(length));
  return tell(port, kTblWtCtrldGamma16, frame, kHeaderSize + length);
}

} // namespace vesk
