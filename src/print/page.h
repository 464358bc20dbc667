// The page being composed on each port: its staging buffer and the layout it
// was started with.
#pragma once

#include "print/media.h"
#include "transport/ports.h"

#include <cstddef>
#include <cstdint>

namespace vesk {

// A page keeps the layout row, line width and media code of its first
// panel until it is printed, so a media or resolution change on the port
// applies from the next page on and never resizes a page in progress.
struct Page {
  uint8_t* pixels; // line width x page lines pixels of 3 bytes; line 0 is the bottom
  size_t bytes;
  LayoutRow row;
  int32_t line_width;
  int32_t media_code;
};

extern Page g_pages[kPortTableSize];

// Drops the port's staging buffer (the panel counter is the caller's).
void release_page(int port);
// Every port's, and the kept blocks: at discovery and unload.
void release_pages();

// Page-sized blocks (staging buffers and planes). A printed page's blocks
// are kept for the next page of the same size, so that a run of pages
// reuses memory already mapped instead of faulting in ~77 MB per page.
// Their contents are not zero: every user writes every byte first.
void* take_block(size_t bytes);
void give_back(void* block, size_t bytes);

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
// inverted (255 - value) when `invert`.
void split_planes(const uint8_t* pixels, size_t count, uint8_t* first, uint8_t* second,
                  uint8_t* third, bool invert);
// The same without processor-specific instructions.
void split_planes_portable(const uint8_t* pixels, size_t count, uint8_t* first, uint8_t* second,
                           uint8_t* third, bool invert);

// Pages of these printers and media are white, with prefill only in the
// gap after panel 1, and go out whole even when partly composed.
bool white_page(int32_t kind, int32_t media_code);

// Draws one picture into a panel region (see SendImageData). `row_offset`
// is the first picture row in memory that counts.
void compose_panel(const uint8_t* source, size_t row_offset, uint8_t* region, int32_t width,
                   int32_t height, int32_t print_width, int32_t panel_lines, int32_t x, int32_t y,
                   int32_t line_width);

// The print job: 1 when the page was sent, 0 otherwise.
int print_job(int port);

} // namespace vesk
