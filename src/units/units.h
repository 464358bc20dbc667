// Finishing units and maintenance settings: what the duplex unit, cutter and
// settings exports share. Their frames carry the whole payload, formatted
// from the frame as stored in one step and sent as one buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

// One send of a formatted frame as the only buffer; 1 when it went out,
// else 0 (also for a frame that did not format, length -1).
int send_whole(int port, int command_id, const char* frame, int length);

// The "%u" reading of an unsigned field: white space skipped, then at most
// `width` characters (0: no limit) of an optional plus sign and decimal
// digits. A minus sign makes no number of an unsigned field; a number beyond
// 32 bits saturates. false, and 0, when there are no digits.
bool scan_unsigned(const char* text, size_t width, uint32_t* value);

// The most cut positions the extended full cutter set-up takes.
inline constexpr int kMostCuts = 6;
// SetFullCutterSetUpEX once its cuts are collected (the first `count` of
// `cuts`), in the frame of the port's kind; 1 or 0.
int set_full_cutter_ex(int port, int count, int end, const int (&cuts)[kMostCuts]);

} // namespace vesk
