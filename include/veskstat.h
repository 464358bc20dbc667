/** @file veskstat.h
 * @brief Status and control of USB dye-sublimation photo printers.
 *
 * Every function names a printer by its port number, an index into the
 * table that GetPrinterPortNum() builds. The pages @ref threads,
 * @ref failures and @ref lasterror below say what holds for every
 * function; each function says what it adds. */

/** @page threads Threads
 *
 * Every function may be called from any thread at any time.
 *
 * - Calls on different ports run at the same time, and so do calls on one
 *   port that only read (status, information, counters, logs).
 * - Calls that change a port's page (SetMediaSize(), SetResolution(),
 *   SetRewindMode(), GetRewindMode(), StartPageLayout(), SendImageData(),
 *   PrintImageData(), EndPageLayout()) take turns on that port.
 * - GetPrinterPortNum() waits for the calls in progress, and the others wait
 *   for it: a port number is valid from one GetPrinterPortNum() to the next.
 *   StopPrint() and SetMiniLabBreakPrint() let it in while they wait.
 * - Every exchange with a printer runs under one machine-wide lock, so
 *   processes and threads never interleave frames on a printer. A print job
 *   holds it for the whole page.
 * - SetPrinterFilter() and the tower's diagnostic mode are one for the whole
 *   process.
 *
 * An application that races its own calls (two threads composing one
 * port's page, say) gets them in some order; never a memory error. */

/** @page failures Failures
 *
 * No function throws, aborts or keeps a pointer it was given: buffers are
 * the caller's, read or written during the call only. Each function's
 * failure value is in its description: most often -1 for reads and 0 for
 * settings; 0x80000000 for status words. A call fails, before any traffic,
 * when:
 *
 * - the port is not one GetPrinterPortNum() registered (0 to its count
 *   minus 1), or an argument is outside the range its description gives;
 * - the printer filter is on and the port's model or firmware does not take
 *   the command. It is off until SetPrinterFilter(1), and each
 *   GetPrinterPortNum() leaves it off;
 *
 * and after traffic began, when the machine-wide lock or the device cannot
 * be had, or a transfer fails. A transfer that times out (SetUSBTimeout())
 * loses the port: every later call on it fails, and GetStatus() returns
 * 0x80000001, until GetPrinterPortNum() runs again. */

/** @page lasterror The last error
 *
 * The library sets the calling thread's last error only where a function's
 * description has a *Last error* paragraph (the structured error log's
 * GetNumOfErrorLogData() and GetErrorLogData()), and only on the failures
 * named there; every other call leaves it as it was, and no call clears it.
 * The values are Windows error codes:
 *
 * | Value | Meaning |
 * |---:|---|
 * | 87 | an argument or port the function refuses |
 * | 13 | the printer's data fails its check or has an unknown layout |
 * | 2123 | the caller's buffer is too small for the text |
 *
 * On Windows, read it with `GetLastError()`; a failed exchange in any
 * function also leaves there the code of the system call that failed. On
 * other systems the library keeps it per thread and `errno` is not set:
 * read it with VeskGetLastError() and its text with VeskGetErrorText(). */
#ifndef VESKSTAT_H
#define VESKSTAT_H

#ifdef _WIN32
#define VESK_CALL __stdcall
#if defined(VESK_BUILDING)
#define VESK_API
#else
#define VESK_API __declspec(dllimport)
#endif
#else
/** The calling convention of every function: __stdcall on Windows, the
 * platform's own elsewhere. */
#define VESK_CALL
/** Marks a function the library exports: imported from veskstat64.dll on
 * Windows, default visibility elsewhere. */
#define VESK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** @addtogroup older Older names
 * Each calls the current function named, with the same arguments and
 * result; they write no trace text of their own. New code calls the
 * current names.
 * @{ */

/** Older name of GetFirmwVersion(). @copydetails GetFirmwVersion */
VESK_API int VESK_CALL LgGetVersion(int port, char* text); /* GetFirmwVersion */
/** Older name of GetSensorInfo(). @copydetails GetSensorInfo */
VESK_API int VESK_CALL LgGetSensorInfo(int port, char* text); /* GetSensorInfo */
/** Older name of GetStatus(). @copydetails GetStatus */
VESK_API int VESK_CALL LgGetStatus(int port); /* GetStatus */
/** Older name of GetMedia(). @copydetails GetMedia */
VESK_API int VESK_CALL LgGetMedia(int port, char* text); /* GetMedia */
/** Older name of GetPQTY(). @copydetails GetPQTY */
VESK_API int VESK_CALL LgGetPQTY(int port); /* GetPQTY */
/** Older name of GetCounterL(). @copydetails GetCounterL */
VESK_API int VESK_CALL LgGetCounterL(int port); /* GetCounterL */
/** Older name of GetCounterA(). @copydetails GetCounterA */
VESK_API int VESK_CALL LgGetCounterA(int port); /* GetCounterA */
/** Older name of GetCounterB(). @copydetails GetCounterB */
VESK_API int VESK_CALL LgGetCounterB(int port); /* GetCounterB */
/** Older name of SetClearCounterA(). @copydetails SetClearCounterA */
VESK_API int VESK_CALL LgSetClearCounterA(int port); /* SetClearCounterA */
/** Older name of SetClearCounterB(). @copydetails SetClearCounterB */
VESK_API int VESK_CALL LgSetClearCounterB(int port); /* SetClearCounterB */
/** Older name of GetResolutionH(). @copydetails GetResolutionH */
VESK_API int VESK_CALL LgGetResolutionH(int port); /* GetResolutionH */
/** Older name of GetResolutionV(). @copydetails GetResolutionV */
VESK_API int VESK_CALL LgGetResolutionV(int port); /* GetResolutionV */
/** Older name of GetFreeBuffer(). @copydetails GetFreeBuffer */
VESK_API int VESK_CALL LgGetFreeBuffer(int port); /* GetFreeBuffer */
/** Older name of GetMediaLotNo(). @copydetails GetMediaLotNo */
VESK_API int VESK_CALL LgGetMediaLotNo(int port, char* text); /* GetMediaLotNo */
/** Older name of GetMediaCounter(). @copydetails GetMediaCounter */
VESK_API int VESK_CALL LgGetMediaCounter(int port); /* GetMediaCounter */
/** Older name of GetMediaColorOffset(). @copydetails GetMediaColorOffset */
VESK_API int VESK_CALL LgGetMediaColorOffset(int port); /* GetMediaColorOffset */
/** Older name of GetSerialNo(). @copydetails GetSerialNo */
VESK_API int VESK_CALL LgGetSerialNo(int port, char* text); /* GetSerialNo */
/** Older name of SetFirmwDataWrite(). @copydetails SetFirmwDataWrite */
VESK_API int VESK_CALL LgSetFirmwDataWrite(int port, const unsigned char* data,
                                           int length); /* SetFirmwDataWrite */
/** Older name of SetColorDataWrite(). @copydetails SetColorDataWrite */
VESK_API int VESK_CALL LgSetColorDataWrite(int port, const unsigned char* data,
                                           int length); /* SetColorDataWrite */
/** Older name of SetColorDataVersion(). @copydetails SetColorDataVersion */
VESK_API int VESK_CALL LgSetColorDataVersion(int port, const unsigned char* version,
                                             unsigned length); /* SetColorDataVersion */
/** Older name of GetColorDataVersion(). @copydetails GetColorDataVersion */
VESK_API int VESK_CALL LgGetColorDataVersion(int port, char* reply); /* GetColorDataVersion */
/** Older name of SetColorDataClear(). @copydetails SetColorDataClear */
VESK_API int VESK_CALL LgSetColorDataClear(int port); /* SetColorDataClear */
/** Older name of GetColorDataChecksum(). @copydetails GetColorDataChecksum */
VESK_API int VESK_CALL LgGetColorDataChecksum(int port, char* reply); /* GetColorDataChecksum */
/** Older name of SetCutterMode(). @copydetails SetCutterMode */
VESK_API int VESK_CALL LgSetCutterMode(int port, int mode); /* SetCutterMode */

/** @} */

/** @addtogroup discovery Discovery and port information
 * Finding the printers, and what the library keeps about each port.
 * @{ */

/** Finds the attached printers and numbers them as ports.
 *
 * Rebuilds the port table: every port number, page in progress, page
 * layout and tower diagnostic mode from before is dropped, and the printer
 * filter is off afterwards (see SetPrinterFilter()). Ports are
 * numbered from 0; the list gives two bytes per port in port order: the
 * printer kind and the printer's number within its kind.
 * @param list Receives the two-byte entries, at most @p size bytes (at
 *   most 256) and only the entries there are; may be null to count only.
 *   Owned by the caller.
 * @param size Bytes of @p list; 0 or less writes nothing.
 * @return The number of ports (0 to 127). A failed enumeration leaves the
 *   table as it was and returns its count; this function has no failure
 *   value.
 * @par Threads
 * Waits for every call in progress to end, and every other call waits for
 * it: ports are valid from one GetPrinterPortNum() to the next.
 * \nolasterror */
VESK_API int VESK_CALL GetPrinterPortNum(char* list, int size);
/** Copies the port's device path with its terminator.
 * @param port Port number.
 * @param buffer Receives the path; owned by the caller.
 * @param size Bytes of @p buffer; the path and its terminator must fit
 *   (paths are shorter than 260 bytes).
 * @return The path's length without terminator, or -1 for an unknown
 *   port, a null @p buffer or a @p size too small (@p buffer then untouched).
 *   No printer traffic.
 * \exchangecall */
VESK_API int VESK_CALL GetRegisterName(int port, char* buffer, unsigned size);
/** Sets the port's transfer time-out.
 *
 * A transfer that times out loses the port: every later call on it fails
 * (GetStatus() returns 0x80000001) until GetPrinterPortNum() runs again.
 * SendImageData() and its print job always use blocking transfers.
 * @param port Port number.
 * @param seconds 0 for blocking transfers without limit, else 10 to 120
 *   seconds.
 * @return 1 when set; 0 for an unknown port, a lost port or a value
 *   outside those. No printer traffic.
 * \exchangecall */
VESK_API int VESK_CALL SetUSBTimeout(int port, unsigned seconds);

/** @} */

/** @addtogroup raw Printer filter and raw commands
 * The printer filter refuses, before any traffic, a command the port's
 * model and firmware do not take (see @ref failures). Raw commands send
 * frames the caller built and pass through the filter's raw-command row.
 * @{ */

/** Turns the printer filter on or off for the whole process.
 * @param on 1 turns it on; any other value turns it off.
 * @return The new state: 1 or 0. No printer traffic.
 * @par Threads
 * Process-wide; calls in progress on other threads see the change from
 * their next command on.
 * \nolasterror */
VESK_API int VESK_CALL SetPrinterFilter(int on);
/** Sends a whole frame the caller built.
 * @param port Port number.
 * @param data The frame; owned by the caller, read only during the call.
 * @param length Bytes of @p data (more than 0).
 * @return 1 when the frame was written, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCommand(int port, const char* data, int length);
/** Older name of SetCommand(): the same function. @copydetails SetCommand */
VESK_API int VESK_CALL LgSetCommand(int port, const char* data, int length);
/** Sends a frame and reads the reply.
 * @param port Port number.
 * @param frame The frame; owned by the caller.
 * @param length Bytes of @p frame.
 * @param reply Receives the reply's bytes after its eight-digit length
 *   field, no terminator added; owned by the caller.
 * @param capacity Bytes of @p reply; a longer reply fails the call.
 * @param reply_length Receives the reply's length (0 on failure); may be
 *   null.
 * @return 1 when a reply of at least one byte was read, else 0.
 * \exchangecall */
VESK_API int VESK_CALL LgGetCommand(int port, const char* frame, int length, char* reply,
                                    int capacity, int* reply_length);
/** Sends a frame and reads the reply into @p reply.
 * @param port Port number.
 * @param frame The frame; owned by the caller.
 * @param length Bytes of @p frame.
 * @param reply Receives the reply's bytes after its eight-digit length
 *   field, no terminator added; owned by the caller.
 * @param capacity Bytes of @p reply; a longer reply fails the call.
 * @return The reply's length (0 for none), or -1 when refused or failed.
 * \exchangecall */
VESK_API int VESK_CALL GetCommandEX(int port, const char* frame, int length, char* reply,
                                    int capacity);
/** Older name of GetCommandEX(): the same function. @copydetails GetCommandEX */
VESK_API int VESK_CALL LgGetCommandEX(int port, const char* frame, int length, char* reply,
                                      int capacity);

/** @} */

/** @addtogroup status Status
 * Status words: a group bit and a member; see @ref statuswords for every
 * word and the printer's number behind it.
 * @{ */

/** The printer's status word.
 * @param port Port number.
 * @return The status word: one group bit (0x00010000 to 0x00400000) and a
 *   member bit, or for group 0x00200000 a device error number minus 5000.
 *   0x80000000 (-2147483648) on failure or for a status number no table
 *   lists; 0x80000001 (-2147483647) when the port has been lost by a
 *   time-out, on this and every later call until GetPrinterPortNum().
 * \exchangecall */
VESK_API int VESK_CALL GetStatus(int port);
/** The duplex unit's status word.
 * @param port Port number.
 * @return 0x00200000 plus the unit's error number minus 5000 for a number
 *   the unit lists (see @ref statuswords); 0 for any other number;
 *   0x80000000 on failure, 0x80000001 when the port has been lost.
 * \exchangecall */
VESK_API int VESK_CALL GetDunitStatus(int port);

/** @} */

/** @addtogroup info Information queries
 * Text buffers must hold 4097 bytes: the reply text (at most 4096 bytes)
 * and its terminator are copied unbounded. A null text buffer is -1
 * before any exchange. Number queries read the number after their reply's
 * prefix: 0 when the reply holds none.
 * @{ */

/** Copies the firmware version text.
 * @param port Port number.
 * @param text Receives the reply text and its terminator; the caller's
 *   buffer of 4097 bytes.
 * @return The text's length minus one (so -1 for an empty text as well),
 *   or -1 on failure (@p text untouched).
 * \exchangecall */
VESK_API int VESK_CALL GetFirmwVersion(int port, char* text);
/** Copies the sensor readings text.
 * @param port Port number.
 * @param text Receives the reply text and its terminator; the caller's
 *   buffer of 4097 bytes.
 * @return The text's length minus one, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetSensorInfo(int port, char* text);
/** Copies the loaded media text, without its first two characters.
 * @param port Port number.
 * @param text Receives the text from the reply's third character on, and
 *   its terminator; the caller's buffer of 4097 bytes.
 * @return The whole reply's length minus one, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetMedia(int port, char* text);
/** The media class.
 * @param port Port number.
 * @return 10 for the printer's classes 1 and 2, 1 for class 129, 0 for any
 *   other; -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetMediaClass(int port);
/** The print quantity.
 * @param port Port number.
 * @return The quantity, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetPQTY(int port);
/** The horizontal head resolution.
 * @param port Port number.
 * @return Dots per inch, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetResolutionH(int port);
/** The vertical head resolution.
 * @param port Port number.
 * @return Lines per inch, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetResolutionV(int port);
/** The number of free page buffers.
 * @param port Port number.
 * @return The count, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetFreeBuffer(int port);
/** Copies the media lot number text.
 * @param port Port number.
 * @param text Receives the reply text and its terminator; the caller's
 *   buffer of 4097 bytes.
 * @return 20 (whatever the text's length), or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetMediaLotNo(int port, char* text);
/** The media colour offset.
 * @param port Port number.
 * @return Reply bytes 2 to 5 as signed bytes, most significant first, or
 *   -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetMediaColorOffset(int port);
/** The remaining media quantity.
 * @param port Port number.
 * @return Prints left, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetMediaCounter(int port);
/** Copies the serial number text.
 * @param port Port number.
 * @param text Receives the reply text and its terminator; the caller's
 *   buffer of 4097 bytes.
 * @return The text's length minus one, or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetSerialNo(int port, char* text);

/** @} */

/** @addtogroup counters Counters
 * Reads return the count (0 when the reply holds none), or -1 on failure;
 * clears and presets return 1 when sent, else 0.
 * @{ */

/** The life counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterL(int port);
/** The life counter of one table.
 * @param port Port number.
 * @param index The table, 0 to 9999 (else -1 with no exchange).
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterLifeEX(int port, unsigned index);
/** The duplex counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterDuplex(int port);
/** The matte counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterMatte(int port);
/** The matte counter of one table.
 * @param port Port number.
 * @param index The table, 0 to 9999 (else -1 with no exchange).
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterMatteEX(int port, unsigned index);
/** The A counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterA(int port);
/** The B counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterB(int port);
/** The P counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterP(int port);
/** The M counter.
 * @param port Port number.
 * @return The count, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCounterM(int port);
/** Clears the A counter.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetClearCounterA(int port);
/** Clears the B counter.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetClearCounterB(int port);
/** Clears the M counter.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetClearCounterM(int port);
/** Presets the P counter.
 * @param port Port number.
 * @param value The count, 0 to 99,999,999 (negative values as 0).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCounterP(int port, int value);

/** @} */

/** @addtogroup controls Basic print controls
 * Each returns 1 when sent, else 0.
 * @{ */

/** Cancels the print in progress.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL CancelPrint(int port);
/** Cancels the duplex print in progress.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCancelDuplexPrint(int port);
/** Resets the printer.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL InitializePrinter(int port);
/** Cuts the paper.
 * @param port Port number.
 * @param value Sent as eight digits: 0 to 99,999,999 (others are not
 *   checked and go out as other characters).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL CutPaper(int port, int value);
/** Sets the print quantity.
 * @param port Port number.
 * @param quantity Sent as eight digits: 0 to 99,999,999 (not checked).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetPQTY(int port, int quantity);

/** @} */

/** @addtogroup page Media and page layout
 * The port's page settings; no printer traffic. See @ref media for the
 * media sizes of each printer kind and their panels. A change applies from
 * the next page on: a page in progress keeps the layout of its first
 * panel.
 * @{ */

/** Chooses the media by its media size number.
 *
 * The number stands for a media code; the port keeps the code, or 0 (no
 * media: SendImageData() then fails) when the printer's kind has no such
 * media.
 * @param port Port number.
 * @param media_size Media size number, 0 to 399 (see @ref media).
 * @return 1 when the printer's kind can print it; 0 when it cannot (the
 *   port's media is then none), and 0 with nothing changed for a number
 *   outside 0 to 399, an unknown port or a kind without layouts.
 * \pagecall */
VESK_API int VESK_CALL SetMediaSize(int port, int media_size);
/** Sets the vertical resolution the port's layout is chosen for.
 *
 * Kinds 1 and 2 follow the printer's own resolution instead: their
 * setting is replaced by GetResolutionV()'s answer at each picture.
 * @param port Port number.
 * @param resolution Lines per inch: 300 chooses the base tables, any
 *   other value the double-resolution tables (see @ref media).
 * @return 1; 0 for a port number outside 0 to 126, or when the printer
 *   filter is on and refuses (also for a port no printer has).
 * \pagecall */
VESK_API int VESK_CALL SetResolution(int port, int resolution);
/** Sets the port's rewind mode, which the print job sends with a page.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1; -1 for another mode, a port number outside 0 to 126, or when
 *   the printer filter is on and refuses (also for a port no printer has).
 * \pagecall */
VESK_API int VESK_CALL SetRewindMode(int port, int mode);
/** The port's rewind mode.
 * @param port Port number.
 * @return 0 or 1; -1 for a port number outside 0 to 126, or when the
 *   printer filter is on and refuses (also for a port no printer has).
 * \pagecall */
VESK_API int VESK_CALL GetRewindMode(int port);
/** Opens a page layout: a completed page waits for EndPageLayout().
 *
 * While it is open, the picture that completes a page does not print it,
 * PrintImageData() refuses, and a further picture overwrites the page from
 * panel 1 on.
 * @param port Port number.
 * @return 1, or 0 for a port GetPrinterPortNum() did not list.
 * \pagecall */
VESK_API int VESK_CALL StartPageLayout(int port);

/** @} */

/** @addtogroup image Image data and print job
 * A page is one to three panels (see @ref media); each SendImageData()
 * composes the next panel, and the one that completes the page prints it.
 * See @ref coordinates for where a picture lands.
 * @{ */

/** Composes a picture as the next panel of the port's page.
 *
 * The picture is a bottom-up 24-bit bitmap: the first row in memory is the
 * picture's bottom row, each pixel blue, green, red, each row padded to a
 * multiple of 4 bytes. Bytes are copied unchanged; the panel is white
 * (0xFF) wherever the picture does not cover it, and what lies off the
 * panel is cut (see @ref coordinates). The first picture of a page sets
 * the page's layout from the port's media and resolution. Before
 * composing, the call asks the printer for a free page buffer until it has
 * one (for up to 10 minutes), then asks its vertical resolution. Its
 * exchanges, and the print job it starts, use blocking transfers whatever
 * SetUSBTimeout() set.
 * @param port Port number.
 * @param data The pixels: @p height rows of (3 x @p width rounded up to a
 *   multiple of 4) bytes; owned by the caller, read only during the call.
 * @param x The picture's left edge, in pixels from the panel's left edge;
 *   negative cuts columns off the picture's left.
 * @param y Lines from the panel's top edge to the picture's top row;
 *   negative cuts rows off the picture's top.
 * @param width Picture width in pixels (more than 0).
 * @param height Picture height in pixels (more than 0).
 * @return 1 when the picture was composed (whatever the print job it may
 *   have started gave); 0 when nothing was composed: an unknown port, null
 *   @p data, a width or height of 0 or less, another port's layout open
 *   on this one, a failed resolution query, a kind or media without a
 *   layout, or no memory for the page. The page so far is kept on 0.
 * \pagecall */
VESK_API int VESK_CALL SendImageData(int port, const unsigned char* data, int x, int y, int width,
                                     int height);
/** Prints the page composed so far, also a partial one.
 * @param port Port number.
 * @return 1 when the page was sent; 0 while a page layout is open, for a
 *   port GetPrinterPortNum() did not list, with no page or when the job
 *   failed.
 * \pagecall */
VESK_API int VESK_CALL PrintImageData(int port);
/** Prints the page of the open page layout and closes the layout.
 * @param port Port number.
 * @return 1 when printed and closed; 0 without an open layout, or when the
 *   job failed (the layout then stays open).
 * \pagecall */
VESK_API int VESK_CALL EndPageLayout(int port);

/** @} */

/** @addtogroup errorlog Error logs
 * The structured log is decoded record by record; the raw log and the
 * duplex unit's log come as the printer sends them. The structured log's
 * functions are the ones that set the last error (see @ref lasterror).
 * @{ */

/** The number of entries in the structured error log.
 * @param port Port number.
 * @return The entry count from the summary record, or -1.
 * @par Last error
 * 87 for a port whose kind has no structured log (also an unknown port);
 * 13 for a summary record that fails its check or has an unknown layout.
 * A failed exchange returns -1 and leaves the last error as it was.
 * \exchangethreads */
VESK_API int VESK_CALL GetNumOfErrorLogData(int port);
/** One record of the structured error log as a comma-separated line.
 * @param port Port number.
 * @param index Record 0 is the summary, 1 and up the entries; at most 127.
 * @param buffer Receives the line; zeroed first, then the text, with a
 *   terminator only when the text is shorter than @p size. Owned by the
 *   caller.
 * @param size Bytes of @p buffer (more than 0).
 * @return The line's length; 0 for a record that fails its checksum (the
 *   buffer untouched); -1 on failure.
 * @par Last error
 * 87 for an @p index above 127, a null @p buffer, a @p size of 0, an
 * unknown port or a kind without a structured log; 13 for a record that
 * fails its checksum (result 0) or has an unknown layout (-1); 2123 when
 * the line is longer than @p size (-1, buffer zeroed). A failed exchange
 * returns -1 and leaves the last error as it was.
 * \exchangethreads */
VESK_API int VESK_CALL GetErrorLogData(int port, unsigned index, char* buffer, unsigned size);
/** Copies the raw error log reply.
 * @param port Port number.
 * @param number The log number, sent as eight characters ("%08d"):
 *   -9,999,999 to 99,999,999, else -1 with no exchange.
 * @param buffer Receives the reply bytes as they came, no terminator
 *   added; the caller's buffer of 4096 bytes. May be null only when the
 *   reply is empty.
 * @return The reply's length (0: nothing written), or -1 on failure.
 * \exchangecall */
VESK_API int VESK_CALL GetPrinterErrorLog(int port, int number, char* buffer);
/** Asks the duplex unit to prepare its log.
 * @param port Port number.
 * @param mode 0 to 2 (else 0 with no exchange).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL DunitErrorLogCreateReq(int port, unsigned mode);
/** Copies the duplex unit's log status text.
 * @param port Port number.
 * @param buffer Receives the text and its terminator; owned by the caller.
 * @param size Bytes of @p buffer; a text that does not fit with its
 *   terminator is -1 (@p buffer untouched).
 * @return The text's length, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetDunitErrorLogStatus(int port, char* buffer, unsigned size);
/** The length of the duplex unit's log.
 * @param port Port number.
 * @return Bytes of log text, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetDunitErrorLogDataLength(int port);
/** Copies the duplex unit's log text (at most 64 KiB).
 * @param port Port number.
 * @param buffer Receives the text and its terminator; owned by the caller.
 * @param size Bytes of @p buffer; a text that does not fit with its
 *   terminator is -1 (@p buffer untouched).
 * @return The text's length, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetDunitErrorLogData(int port, char* buffer, unsigned size);

/** @} */

/** @addtogroup maintenance Firmware update, colour and gamma tables, print modes
 * Setters return 1 when sent, else 0; a length or value outside 0 to
 * 99,999,999 is 0 with nothing sent. Text replies go to a buffer of 4096
 * bytes: a reply text that does not fit it with its terminator is -1 and
 * the buffer stays as it was, as it does on any failure. A null text
 * buffer is -1 before any exchange.
 * @{ */

/** Puts the printer in firmware update mode.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetFirmwUpdateMode(int port);
/** Older name of SetFirmwUpdateMode(): the same function.
 * @copydetails SetFirmwUpdateMode */
VESK_API int VESK_CALL LgSetFirmwUpdateMode(int port);
/** Sends a firmware image, written from @p data as it is.
 * @param port Port number.
 * @param data The image; owned by the caller, read only during the call.
 *   May be null when @p length is 0.
 * @param length Bytes of @p data, 0 to 99,999,999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetFirmwDataWrite(int port, const unsigned char* data, int length);
/** Copies the duplex unit's update status text.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @return The text's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetDunitUpdateStatus(int port, char* reply);
/** Puts the duplex unit in firmware update mode.
 * @param port Port number.
 * @param mode Sent as eight digits, 0 to 99,999,999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetDunitFirmwUpdateMode(int port, int mode);
/** Sends a firmware image to the duplex unit.
 * @param port Port number.
 * @param data The image; owned by the caller. May be null when @p length
 *   is 0.
 * @param length Bytes of @p data, 0 to 99,999,999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetDunitFirmwDataWrite(int port, const unsigned char* data, int length);

/** Writes a colour table.
 *
 * A printer that refuses the table command gets the older form, and the
 * printer filter is then off for the whole process until
 * SetPrinterFilter(1).
 * @param port Port number.
 * @param data The table; owned by the caller. May be null when @p length
 *   is 0.
 * @param length Bytes of @p data, 0 to 99,999,999.
 * @return 1 when sent in either form, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetColorDataWrite(int port, const unsigned char* data, int length);
/** Writes the temporary colour table.
 * @param port Port number.
 * @param data The table; owned by the caller. May be null when @p length
 *   is 0.
 * @param length Bytes of @p data, 0 to 99,999,999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetColorDataWriteTmp(int port, const unsigned char* data, int length);
/** Labels the colour table with a version, zero-padded to a multiple of 16
 * bytes.
 * @param port Port number.
 * @param version The version bytes; owned by the caller.
 * @param length Bytes of @p version, at most 32 (else 0, nothing sent).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetColorDataVersion(int port, const unsigned char* version, unsigned length);
/** Labels the temporary colour table with a version, zero-padded to a
 * multiple of 16 bytes.
 * @param port Port number.
 * @param version The version bytes; owned by the caller.
 * @param length Bytes of @p version, at most 256 (else 0, nothing sent).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetColorDataVersionTmp(int port, const unsigned char* version,
                                              unsigned length);
/** Copies the colour table's version text.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @return The text's length, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetColorDataVersion(int port, char* reply);
/** Copies the colour table's checksum text.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @return The text's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetColorDataChecksum(int port, char* reply);
/** Copies the version text of one resolution's colour table.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @param table_type 0: table 300, 1: 600, 2: 610, 3: 620, 4: 310; any
 *   other: 300.
 * @return The text's length, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetColorDataVersionRes(int port, char* reply, int table_type);
/** Copies the checksum text of one resolution's colour table.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @param table_type As for GetColorDataVersionRes().
 * @return The text's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetColorDataChecksumRes(int port, char* reply, int table_type);
/** Copies the version text of a sub-table of one resolution's table.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @param table_type As for GetColorDataVersionRes().
 * @param sub_number The sub-table, 0 to 9999 (else -1 with no exchange).
 * @return The text's length, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetColorDataVersionResEX(int port, char* reply, int table_type,
                                                int sub_number);
/** Copies the checksum text of a sub-table of one resolution's table.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @param table_type As for GetColorDataVersionRes().
 * @param sub_number The sub-table, 0 to 9999 (else -1 with no exchange).
 * @return The text's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetColorDataChecksumResEX(int port, char* reply, int table_type,
                                                 int sub_number);
/** The media id set number.
 * @param port Port number.
 * @return The number, or -1 (also for a reply without one).
 * \exchangecall */
VESK_API int VESK_CALL GetMediaIdSetInfo(int port);
/** Clears the colour tables.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetColorDataClear(int port);
/** Writes a gamma table, in one write with its header.
 * @param port Port number.
 * @param data The table; owned by the caller. May be null when @p length
 *   is 0.
 * @param length Bytes of @p data, 0 to 4064 (else 0, nothing sent).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetGammaTable(int port, const unsigned char* data, int length);
/** Copies the gamma table's checksum text.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @return The text's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetGammaTableChecksum(int port, char* reply);
/** Clears the further data table.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetDataTableClear(int port);

/** Sets the cutter mode for the following prints.
 * @param port Port number.
 * @param mode 0 to 99,999,999, as the printer defines it.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCutterMode(int port, int mode);
/** Sets the retention mode.
 * @param port Port number.
 * @param mode 0 to 99,999,999, as the printer defines it.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetRetentionMode(int port, int mode);
/** Sets the overcoat finish.
 * @param port Port number.
 * @param mode 0 to 99,999,999, as the printer defines it.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetOvercoatFinish(int port, int mode);
/** Sets the retry control.
 * @param port Port number.
 * @param mode 0 to 99,999,999, as the printer defines it.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetRetryControl(int port, int mode);
/** Copies the media class from the media's RFID tag.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @return The text's length minus one (0 for an empty text), or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetRfidMediaClass(int port, char* reply);
/** Copies a reserved RFID data item.
 * @param port Port number.
 * @param reply Receives the text and its terminator; the caller's buffer
 *   of 4096 bytes.
 * @param number The item, 0 to 99,999,999 (else -1 with no exchange).
 * @return The text's length minus one (0 for an empty text), or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetRfidReserveData(int port, char* reply, int number);
/** The media's initial print count.
 * @param port Port number.
 * @return The count (0 when the reply holds none), or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetInitialMediaCount(int port);

/** @} */

/** @addtogroup tower Mini-lab tower
 * For printers in a tower (models 7 to 10). Values are sent as eight
 * digits, 0 to 99,999,999, unchecked; settings return 1 when sent, else 0.
 *
 * Tower diagnostics: one diagnostic mode for the whole process, on any
 * port, until SetMiniLabEndDiagMode() or GetPrinterPortNum(); without it
 * the diagnostic functions return 0 (-1 for the status texts) and send
 * nothing.
 * @{ */

/** The tower's status word: one group bit and one detail bit.
 * @param port Port number.
 * @return The word (see @ref statuswords); 0 for the tower's code 0;
 *   0x80000000 on failure or for a code the tower's table lacks.
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabTowerStatus(int port);
/** The tower's group number.
 * @param port Port number.
 * @return The number (0 when the reply holds none), or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabGroupNo(int port);
/** The tower's serial number.
 * @param port Port number.
 * @return The number (0 when the reply holds none), or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabSerialNo(int port);
/** The printer's address in the tower.
 * @param port Port number.
 * @return The address (0 when the reply holds none), or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabPrinterAdd(int port);
/** The power voltage.
 * @param port Port number.
 * @return The value, or -1 (also when the reply holds no number).
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabPowerVolt(int port);
/** The current limit.
 * @param port Port number.
 * @return The value, or -1 (also when the reply holds no number).
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabECurrentMax(int port);
/** The P current.
 * @param port Port number.
 * @return The value, or -1 (also when the reply holds no number).
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabECurrentP(int port);
/** The T current.
 * @param port Port number.
 * @return The value, or -1 (also when the reply holds no number).
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabECurrentT(int port);
/** The SRTR_MAXSENS value.
 * @param port Port number.
 * @return The value, or -1 (also when the reply holds no number).
 * \exchangecall */
VESK_API int VESK_CALL GetMiniLabSrtSensor(int port);
/** Sets the tower's group number.
 * @param port Port number.
 * @param value The number, sent as eight digits.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabGroupNo(int port, int value);
/** Sets the tower's serial number.
 * @param port Port number.
 * @param value The number, sent as eight digits.
 * @param final Nonzero sends it as the final serial number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabSerialNo(int port, int value, int final);
/** Initialises the group numbers in three sends: a header, @p first, then
 * @p second.
 * @param port Port number.
 * @param first The first group number (eight digits).
 * @param second The second group number (eight digits).
 * @param flag 1 sets bit 16 of @p first.
 * @return 1 when all three went out, else 0 (at the first that failed).
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabGroupNoIni(int port, int first, int second, int flag);
/** Sets the output destination.
 * @param port Port number.
 * @param value The destination, sent as eight digits.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabOutputDest(int port, int value);
/** Sets the printer's address in the tower.
 * @param port Port number.
 * @param value The address, sent as eight digits.
 * @return 1 when sent, else -1.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabPrinterAdd(int port, int value);
/** Sets the power voltage.
 * @param port Port number.
 * @param value The voltage, sent as eight digits.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabPowerVolt(int port, int value);
/** Sets the current limit.
 * @param port Port number.
 * @param value The limit, sent as eight digits.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabECurrentMax(int port, int value);
/** Sets the SRTR_MAXSENS value.
 * @param port Port number.
 * @param value The value, sent as eight digits.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabSrtSensor(int port, int value);
/** Loads the back-print text.
 *
 * The 84-byte payload carries @p length as eight digits (limited to 0 to
 * 82), and the text with its terminator is written over it from the first
 * byte on: only a text shorter than seven characters leaves some of those
 * digits.
 * @param port Port number.
 * @param text The text, at most 83 characters (a longer or null text is 0
 *   with nothing sent); owned by the caller.
 * @param length The length value to send.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabBackprintData(int port, const char* text, int length);
/** Stops printing, then reads the printer's status every 100 ms while it
 * is busy, with no time limit.
 * @param port Port number.
 * @return 1 when the printer ends idle, else 0.
 * @par Threads
 * Holds no lock while it waits: GetPrinterPortNum() may run meanwhile.
 * \nolasterror */
VESK_API int VESK_CALL StopPrint(int port);
/** Breaks printing off, then waits as StopPrint() does.
 * @param port Port number.
 * @return 1 when the printer ends idle, else 0.
 * @par Threads
 * As StopPrint().
 * \nolasterror */
VESK_API int VESK_CALL SetMiniLabBreakPrint(int port);
/** Sets the shoot restart value.
 * @param port Port number.
 * @param value The value, sent as eight digits.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetMiniLabShootRestart(int port, int value);

/* Tower diagnostics. One diagnostic mode for the whole process, on any
 * port, until SetMiniLabEndDiagMode or GetPrinterPortNum; without it the
 * others return 0 (-1 for the status texts) and send nothing. */

/** Puts the tower into diagnostic mode.
 * @param port Port number.
 * @return 1 when sent (the mode is then on for the process), else 0.
 * \diagcall */
VESK_API int VESK_CALL SetMiniLabStartDiagMode(int port);
/** Takes the tower out of diagnostic mode; the mode ends here even when
 * the send fails.
 * @param port Port number.
 * @return 1 when sent; 0 outside the mode (nothing sent) or when the send
 *   failed.
 * \diagcall */
VESK_API int VESK_CALL SetMiniLabEndDiagMode(int port);
/** Moves one part of the tower.
 * @param port Port number.
 * @param code By the tower's names: 1 SHMOTA, 2 SHMOTB, 3 BPMOT, 4 BELT,
 *   5 FAN_A, 6 FAN_B, 7 SOL; any other code sends nothing and returns 1
 *   when the port can be opened.
 * @return 1 when sent, else 0 (also outside the diagnostic mode).
 * \diagcall */
VESK_API int VESK_CALL SetMiniLabMotorOp(int port, int code);
/** Copies the tower's sensor status text.
 * @param port Port number.
 * @param text Receives the text and its terminator; the caller's buffer of
 *   4097 bytes.
 * @return The text's length, or -1 (also outside the diagnostic mode).
 * \diagcall */
VESK_API int VESK_CALL GetMiniLabSensorInfo(int port, char* text);
/** Copies the tower's motor status text.
 * @param port Port number.
 * @param text Receives the text and its terminator; the caller's buffer of
 *   4097 bytes.
 * @return The text's length, or -1 (also outside the diagnostic mode).
 * \diagcall */
VESK_API int VESK_CALL GetMiniLabMotorStatus(int port, char* text);

/** @} */

/** @addtogroup units Duplex unit, cutters and paper path, maintenance settings
 * Setters return 1 when sent, else 0; an argument they refuse is 0 with
 * nothing sent. Number reads return the value (0 when the reply holds
 * none), or -1. Text buffers of 4097 bytes as in @ref info.
 * @{ */

/** Stops the duplex printer at a status word.
 * @param port Port number.
 * @param status A word as GetStatus() or GetDunitStatus() report it; a
 *   word with no printer code is sent as 5000.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetDuplexBreakPoint(int port, int status);
/** Sets the duplex unit's cut-paper value.
 * @param port Port number.
 * @param value 0 to 99,999,999, sent as eight characters (not checked).
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCutPaper(int port, int value);
/** Copies the cut-paper reply from its fifth character on.
 * @param port Port number.
 * @param text Receives the text and its terminator; the caller's buffer of
 *   4097 bytes.
 * @return The whole reply's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCutPaper(int port, char* text);
/** Copies the duplex unit's firmware version.
 * @param port Port number.
 * @param text Receives the text and its terminator; the caller's buffer of
 *   4097 bytes.
 * @return The text's length minus one, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetVersionDuplex(int port, char* text);

/** Sets up the full cutter's four cut positions.
 * @param port Port number.
 * @param cut1 First cut position: 0 (no cut) or 20 to 999.
 * @param cut2 Second cut position, as @p cut1.
 * @param cut3 Third cut position, as @p cut1.
 * @param cut4 Fourth cut position, as @p cut1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetFullCutterSetUp(int port, int cut1, int cut2, int cut3, int cut4);
/** Sets up the full cutter with up to six cut positions and an end value.
 *
 * Printers of kind 30 take six positions, the others four: a fifth or
 * sixth position other than 0 is refused there, so 1 always means every
 * cut asked for was sent.
 * @param port Port number.
 * @param count Cut positions passed, 1 to 6, from @p cut1 on as int
 *   arguments.
 * @param end The end value: 0 or 12 to 22.
 * @param cut1 The first cut position: 0 or 20 to 999; the others follow
 *   it, each as @p cut1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetFullCutterSetUpEX(int port, int count, int end, int cut1, ...);
/** Sets the cut mode.
 * @param port Port number.
 * @param first 0 to 99999.
 * @param second 0 to 999.
 * @param third 0 to 9999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCutControl(int port, int first, int second, int third);
/** Reads the cut mode.
 * @param port Port number.
 * @param first Receives the first value (as SetCutControl() takes it).
 * @param second Receives the second value.
 * @param third Receives the third value.
 * @return 1, with the three written; 0 on failure or a null output, with
 *   none written.
 * \exchangecall */
VESK_API int VESK_CALL GetCutControlStatus(int port, int* first, int* second, int* third);
/** Sets the paper feed.
 * @param port Port number.
 * @param first 0 to 999.
 * @param second 0 to 999.
 * @param third 0 to 9.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetPaperFeed(int port, int first, int second, int third);
/** Adjusts the half-cut print positions.
 * @param port Port number.
 * @param pos1 First position, -12 to 9987.
 * @param pos2 Second position, -12 to 9987.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetHalfcutPrintPos(int port, int pos1, int pos2);
/** The half-cut design value of the loaded media.
 * @param port Port number.
 * @param selector The selector character the printer defines.
 * @return The value, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetHalfcutDesignInfo(int port, char selector);
/** Sets the crease line.
 * @param port Port number.
 * @param count Positions in @p positions, at most 99.
 * @param second At most 99.
 * @param third 10 to 100.
 * @param positions @p count positions, each 0 or 100 to 2948; owned by the
 *   caller, may be null when @p count is 0.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCreaseLine(int port, unsigned short count, unsigned short second,
                                     unsigned short third, const unsigned short* positions);
/** Sets the slitter shift.
 * @param port Port number.
 * @param value 0 to 9999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetSlitterCtrl(int port, unsigned short value);
/** Sets the creaser unit's mode.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetCreaserUnitDisable(int port, int mode);
/** The creaser unit's mode.
 * @param port Port number.
 * @return The mode, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetCreaserUnitDisable(int port);
/** Sets the slitter unit's mode.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetSlitterUnitDisable(int port, int mode);
/** The slitter unit's mode.
 * @param port Port number.
 * @return The mode, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetSlitterUnitDisable(int port);

/** Sets the standby time.
 * @param port Port number.
 * @param value 0 to 99.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetStandbyTime(int port, unsigned value);
/** The standby time.
 * @param port Port number.
 * @return The value, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetStandbyTime(int port);
/** Sets the end keep mode.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetEndKeepMode(int port, int mode);
/** The end keep mode.
 * @param port Port number.
 * @return The mode, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetEndKeepMode(int port);
/** Sets the USB serial-number setting.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetUSBSerialEnable(int port, int mode);
/** The USB serial-number setting.
 * @param port Port number.
 * @return The setting, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetUSBSerialEnable(int port);
/** Sets continuous panorama printing.
 * @param port Port number.
 * @param first 0 to 9999.
 * @param second 0 to 9999.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetContPanorama(int port, unsigned first, unsigned second);
/** What panorama printing the printer takes.
 * @param port Port number.
 * @return 0, 1, 0x20, 0x100 or 0x10000; -1 on failure or an answer it does
 *   not list.
 * \exchangecall */
VESK_API int VESK_CALL GetPanoramaPrintable(int port);
/** Sets the print speed.
 * @param port Port number.
 * @param speed 1 to 3; any other value the printer's default.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetPrintSpeed(int port, int speed);
/** Sets the decurl control.
 * @param port Port number.
 * @param value 0 to 99.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetDecurlCtrl(int port, unsigned short value);
/** Sets band-unevenness prevention.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetPreventBandUnevenness(int port, int mode);
/** Sets the ribbon change-after mode.
 * @param port Port number.
 * @param mode 0 or 1.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetRibbonChangeAfterMode(int port, int mode);
/** The ribbon change-after mode.
 * @param port Port number.
 * @return The mode, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetRibbonChangeAfterMode(int port);
/** Sets the printer's clock.
 * @param port Port number.
 * @param time At least 14 characters in the printer's own notation; the
 *   first 14 are sent as they are (a shorter or null text is refused).
 *   Owned by the caller.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetSysTime(int port, const char* time);
/** Restarts the printer.
 * @param port Port number.
 * @return 1 when sent, else 0.
 * \exchangecall */
VESK_API int VESK_CALL SetPrinterRestart(int port);
/** The remaining media quantity the printer reports.
 * @param port Port number.
 * @return The quantity, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetMediaCounterH(int port);
/** The media count offset.
 * @param port Port number.
 * @return The offset, or -1.
 * \exchangecall */
VESK_API int VESK_CALL GetMediaCountOffset(int port);
/** The extension status bits.
 * @param port Port number.
 * @return The bits (0 when the reply holds no number), or 0x80000000 on
 *   failure.
 * \exchangecall */
VESK_API int VESK_CALL GetExtensionStatus(int port);
/** Copies at most 10 characters of the media extension code and a
 * terminator.
 * @param port Port number.
 * @param text Receives them; the caller's buffer of 11 bytes.
 * @return The characters copied, or -1 (also for a null @p text).
 * \exchangecall */
VESK_API int VESK_CALL GetMediaExtensionCode(int port, char* text);
/** Copies at most 8 characters of the supported media and a terminator.
 * @param port Port number.
 * @param text Receives them; the caller's buffer of 9 bytes.
 * @return The characters copied, or -1 (also for a null @p text).
 * \exchangecall */
VESK_API int VESK_CALL GetSupportedMediaInfo(int port, char* text);

/** @} */

#ifndef _WIN32
/* --- The native libraries' own: errors (on Windows, GetLastError reads the
 * same values) --- */

/**
 * \brief The calling thread's last error, as the library last set it.
 *
 * Only the exports whose description names a last error set it, on their
 * failures; every other call leaves it as it was, and the library never
 * reports through errno. Each thread has its own value; a thread the library
 * never set one for reads 0. Any thread, any time, no printer traffic.
 * \return The value, for VeskGetErrorText.
 */
VESK_API unsigned VESK_CALL VeskGetLastError(void);

/**
 * \brief A plain-words text for a value of VeskGetLastError.
 * \param error The value.
 * \return Static text, never null and never to be freed; "unknown error" for
 *         a value the library never sets.
 */
VESK_API const char* VESK_CALL VeskGetErrorText(unsigned error);
#endif

#ifdef __cplusplus
}
#endif

#endif /* VESKSTAT_H */
