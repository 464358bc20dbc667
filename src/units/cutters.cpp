// The full cutter, cut mode, paper feed, half cutter and crease line; the
// slitter and the creaser and slitter units are rows of the export list.
// Every setting checks its arguments before anything goes out and sends its
// whole payload inside one frame.
#include "transport/commands.h"
#include "transport/exchange.h"
#include "transport/ports.h"
#include "units/units.h"

#include <cstdio>

namespace vesk {
namespace {

constexpr int kMostCreases = 99;

// A cut position: 0 (no cut) or 20 to 999.
constexpr bool cut_position(int cut) {
  return cut == 0 || (cut >= 20 && cut <= 999);
}

// The end value of the extended set-up: 0 or 12 to 22.
constexpr bool cut_end(int end) {
  return end == 0 || (end >= 12 && end <= 22);
}

constexpr bool crease_position(unsigned position) {
  return position == 0 || (position >= 100 && position <= 2948);
}

// Appends to a frame being built; false when it would not fit.
bool append(char* frame, size_t size, int* length, const char* format, int value) {
  int n = std::snprintf(frame + *length, size - static_cast<size_t>(*length), format, value);
  if (n < 0 || static_cast<size_t>(*length + n) >= size) return false;
  *length += n;
  return true;
}

// The extended set-up sends four cut positions, or six and two zero bytes
// after the carriage return on the kinds whose row says six.
constexpr int kFewestCuts = 4;
static_assert([] {
  for (const KindRow& k : kKinds)
    if (k.cutters != kFewestCuts && k.cutters != kMostCuts) return false;
  return true;
}());

} // namespace

// A fifth or sixth cut a printer cannot make is refused rather than
// dropped, so that 1 always means every cut asked for was sent.
int set_full_cutter_ex(int port, int count, int end, const int (&cuts)[kMostCuts]) {
  if (!cut_end(end)) return 0;
  for (int i = 0; i < count; ++i)
    if (!cut_position(cuts[i])) return 0;
  const PortRecord* record = port_record(port);
  const int fields = record ? kind_row(record->kind).cutters : kFewestCuts;
  const bool six = fields == kMostCuts;
  for (int i = fields; i < count; ++i)
    if (cuts[i] != 0) return 0;
  const int payload = six ? 24 : 16;
  char frame[kHeaderSize + 24 + 1];
  int length = format_frame(frame, sizeof frame, "%cPCNTRL FULL_CUTTER_SET %08d", kEsc, payload);
  if (length < 0) return 0;
  for (int i = 0; i < fields; ++i)
    if (!append(frame, sizeof frame, &length, "%03d", cuts[i])) return 0;
  if (!append(frame, sizeof frame, &length, "%03d", end)) return 0;
  // The buffer holds the longest payload's carriage return and zero bytes.
  frame[length++] = 13;
  if (six) {
    frame[length++] = 0;
    frame[length++] = 0;
  }
  return send_whole(port, kFullCutterSetEx, frame, length);
}

int set_full_cutter(int port, int cut1, int cut2, int cut3, int cut4) {
  for (int cut : {cut1, cut2, cut3, cut4})
    if (!cut_position(cut)) return 0;
  char frame[kHeaderSize + 16 + 1];
  return send_whole(port, kFullCutterSet, frame,
                    format_frame(frame, sizeof frame,
                                 "%cPCNTRL FULL_CUTTER_SET 00000016%03d%03d%03d%03d%03d%c", kEsc,
                                 cut1, cut2, cut3, cut4, 0, 13));
}

int set_cut_control(int port, int first, int second, int third) {
  if (port < 0) return 0;
  // The fields' widths are the frame's declared length: a wider value would
  // make the printer misread this frame and the ones after it.
  const uint32_t a = static_cast<uint32_t>(first), b = static_cast<uint32_t>(second),
                 c = static_cast<uint32_t>(third);
  if (a > 99999 || b > 999 || c > 9999) return 0;
  char frame[kHeaderSize + 12 + 1];
  return send_whole(port, kCntrlCutMode, frame,
                    format_frame(frame, sizeof frame,
                                 "%cPCNTRL CUT_MODE        00000012%03lu%04lu%05lu", kEsc,
                                 static_cast<unsigned long>(b), static_cast<unsigned long>(c),
                                 static_cast<unsigned long>(a)));
}

int set_paper_feed(int port, int first, int second, int third) {
  if (port < 0) return 0;
  const uint32_t a = static_cast<uint32_t>(first), b = static_cast<uint32_t>(second),
                 c = static_cast<uint32_t>(third);
  if (a > 999 || b > 999 || c > 9) return 0;
  char frame[kHeaderSize + 8 + 1];
  return send_whole(port, kCntrlPaperFeed, frame,
                    format_frame(frame, sizeof frame,
                                 "%cPCNTRL PAPER_FEED      00000008%03lu%03lu%01lu%c", kEsc,
                                 static_cast<unsigned long>(a), static_cast<unsigned long>(b),
                                 static_cast<unsigned long>(c), 13));
}

int cut_control_status(int port, int* first, int* second, int* third) {
  if (!first || !second || !third) return 0;
  Reply reply;
  if (ask(port, kInfoCutMode, "INFO  ", "CUT_MODE", reply) < 0) return 0;
  // The reply holds the fields where the setting sends them: second (3
  // characters), third (4), first (5). The buffer is zeroed beyond the
  // text, so a short reply leaves the later fields empty.
  uint32_t a = 0, b = 0, c = 0;
  scan_unsigned(reply.text, 3, &b);
  scan_unsigned(reply.text + 3, 4, &c);
  scan_unsigned(reply.text + 7, 5, &a);
  *first = static_cast<int>(a);
  *second = static_cast<int>(b);
  *third = static_cast<int>(c);
  return 1;
}

int halfcut_design_info(int port, char selector) {
  char frame[kHeaderSize + 4 + 1];
  int length = format_frame(frame, sizeof frame, "%cPINFO  MEDIA_HALFCUT   %08d%c%c%c%c", kEsc, 4,
                            selector, 13, 0, 0);
  if (length < 0) return -1;
  Reply reply;
  if (ask(port, kInfoMediaHalfcut, frame, length, reply) < 0) return -1;
  return scan_int32(reply.text);
}

int set_halfcut_position(int port, int pos1, int pos2) {
  if (port < 0) return 0;
  // Each is sent 12 higher in four digits.
  for (int pos : {pos1, pos2})
    if (pos < -12 || pos > 9987) return 0;
  char frame[kHeaderSize + 8 + 1];
  return send_whole(port, kCntrlHalfcutPosAdj, frame,
                    format_frame(frame, sizeof frame, "%cPCNTRL HALFCUT_POS_ADJ %08d%04d%04d", kEsc,
                                 8, pos1 + 12, pos2 + 12));
}

int set_crease_line(int port, unsigned short count, unsigned short second, unsigned short third,
                    const unsigned short* positions) {
  if (count > kMostCreases || second > 99 || third < 10 || third > 100) return 0;
  if (count > 0 && !positions) return 0;
  for (int i = 0; i < count; ++i)
    if (!crease_position(positions[i])) return 0;
  char frame[kHeaderSize + 8 + 4 * kMostCreases + 1];
  int length = format_frame(frame, sizeof frame, "%cPCNTRL CREASE_LINE     %08d%02d%01d%02d%03d",
                            kEsc, 4 * count + 8, count, 2, second, third);
  if (length < 0) return 0;
  for (int i = 0; i < count; ++i)
    if (!append(frame, sizeof frame, &length, "%04d", positions[i])) return 0;
  return send_whole(port, kCntrlCreaseLine, frame, length);
}

} // namespace vesk
