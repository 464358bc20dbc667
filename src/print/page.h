// The page being composed on each port, straight into its three colour
// planes, and the layout it was started with.
#pragma once

#include "print/media.h"
#include "transport/ports.h"

#include <cstddef>
#include <cstdint>

namespace vesk {

// A page keeps the layout row, line width and media code of its first
// panel until it is printed, so a media or resolution change on the port
// applies from the next page on and never resizes a page in progress.
//
// The planes stay with the port after the page is printed: the next page
// of the same size reuses memory already mapped instead of faulting in
// ~58 MB. They are given back when the port needs another size and at
// discovery. Guarded by the port's mutex.
struct Page {
  uint8_t* planes; // Y, M and C, plane_bytes apart; line 0 (the bottom) first
  size_t plane_bytes;
  bool open; // a page is being composed in the planes
  LayoutRow row;
  int32_t line_width;
  int32_t media_code;
  // Lines from here on still hold whatever the last page left: the prefill
  // is written as composing or the job reaches them, so each byte once.
  int32_t filled_lines;
  uint8_t prefill; // as stored: kind 1's planes hold every byte inverted
  uint8_t white;
  uint8_t mask; // 0xFF for inverted planes
  bool white_page;
};

extern Page g_pages[kPortTableSize];

// Ends the port's page (the panel counter is the caller's); its planes stay.
void release_page(int port);
// Every port's pages and planes: at discovery and unload.
void release_pages();
// Planes for the port's current media and resolution, taken and touched
// now so that the first page after choosing them does not fault them in.
// Nothing changes while a page is in progress; a failure is left for the
// page to meet.
void ready_planes(int port);
// Writes the prefill into the page's lines from its filled lines to `end`.
void fill_page(Page& page, int32_t end);

// The longest a print waits for the printer to free a page buffer: a real
// queue frees one within minutes; a printer that never does must not hold
// this process (or, during a job, every process on the machine) forever.
inline constexpr uint32_t kFreeBufferWaitMs = 10 * 60 * 1000;
// The job waits with the machine-wide lock held, every other process's
// printers waiting too: a page that cannot go out within two minutes (a
// printer mid-page frees a buffer well within that) fails instead.
inline constexpr uint32_t kJobFreeBufferWaitMs = 2 * 60 * 1000;
// Between two asks: a printer frees a buffer only when a page is done,
// seconds away, so asking 20 times a second loses nothing and stops a
// busy loop from flooding the printer and the trace channel.
inline constexpr uint32_t kFreeBufferPauseMs = 50;

// The free page buffers of a "FPB<n>" reply; -1 for any other reply, which
// no printer gives while it works.
int free_buffers_in(const char* reply);
// SendImageData's ask, traced as GetFreeBuffer is (the exports check the
// row's text is this one): the count, or -1 when the query failed or the
// reply is no count.
inline constexpr const char* kFreeBufferTrace = "GetFreeBuffer";
int free_buffer_count(int port);

// Splits 3-byte pixels into their first, second and third bytes, each byte
// xored with `mask` (0xFF inverts).
void split_planes(const uint8_t* pixels, size_t count, uint8_t* first, uint8_t* second,
                  uint8_t* third, uint8_t mask);
// Each way split_planes may take, for the tests to hold them against each
// other: false when this processor or build has no such way.
enum class SplitWay : uint8_t { words, unpacks, shuffles };
bool split_planes_by(SplitWay way, const uint8_t* pixels, size_t count, uint8_t* first,
                     uint8_t* second, uint8_t* third, uint8_t mask);

// Pages of these printers and media are white, with prefill only in the
// gap after panel 1, and go out whole even when partly composed.
bool white_page(int32_t kind, int32_t media_code);

// Draws one picture into a panel region (see SendImageData): `region` is
// the region's first line in each of the three planes, lines `line_width`
// bytes apart. Every byte of the region is written, white (0xFF ^ mask)
// outside the picture. `row_offset` is the first picture row in memory
// that counts.
void compose_panel(const uint8_t* source, size_t row_offset, uint8_t* const region[3],
                   int32_t width, int32_t height, int32_t print_width, int32_t panel_lines,
                   int32_t x, int32_t y, int32_t line_width, uint8_t mask);

// The print job: 1 when the page was sent, 0 otherwise.
int print_job(int port);

} // namespace vesk
