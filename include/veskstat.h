/* veskstat: status and control of USB dye-sublimation photo printers.
 * Every function names a printer by its port number, an index into the
 * table that GetPrinterPortNum builds.
 *
 * Threads: every function may be called from any thread at any time.
 * - Calls on different ports run at the same time, and so do calls on one
 *   port that only read (status, information, counters, logs).
 * - Calls that change a port's page (media, resolution, rewind mode, page
 *   layout, pictures, printing) take turns on that port.
 * - GetPrinterPortNum waits for the calls in progress, and the others wait
 *   for it: a port number is valid from one GetPrinterPortNum to the next.
 * - Every exchange with a printer runs under one machine-wide lock, so
 *   processes and threads never interleave frames on a printer.
 * An application that races its own calls (two threads composing one
 * port's page, say) gets them in some order; never a memory error. */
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
#define VESK_CALL
#define VESK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- Discovery and port information --- */

/* Finds the attached printers, fills `list` with two bytes per port (kind,
 * number within the kind; at most `size` bytes) and returns the port count. */
VESK_API int VESK_CALL GetPrinterPortNum(char* list, int size);
/* Copies the port's device path with its terminator; returns its length or -1. */
VESK_API int VESK_CALL GetRegisterName(int port, char* buffer, unsigned size);
/* Sets the port's transfer time-out: 0 blocks, else 10 to 120 seconds; 1 or 0. */
VESK_API int VESK_CALL SetUSBTimeout(int port, unsigned seconds);

/* --- Printer filter and raw commands --- */

/* Turns the printer filter on (1) or off (any other value); returns the new state. */
VESK_API int VESK_CALL SetPrinterFilter(int on);
/* Sends a whole frame the caller built; 1 when it was written, else 0. */
VESK_API int VESK_CALL SetCommand(int port, const char* data, int length);
/* The same function as SetCommand under its older name. */
VESK_API int VESK_CALL LgSetCommand(int port, const char* data, int length);
/* Sends a frame and reads the reply; 1 and the length in *reply_length, else 0. */
VESK_API int VESK_CALL LgGetCommand(int port, const char* frame, int length, char* reply,
                                    int capacity, int* reply_length);
/* Sends a frame and reads the reply into `reply`; returns its length or -1. */
VESK_API int VESK_CALL GetCommandEX(int port, const char* frame, int length, char* reply,
                                    int capacity);
/* The same function as GetCommandEX under its older name. */
VESK_API int VESK_CALL LgGetCommandEX(int port, const char* frame, int length, char* reply,
                                      int capacity);

/* --- Status --- */

/* The printer's status word: group bit and member; 0x80000000 on failure,
 * 0x80000001 when the port has been lost. */
VESK_API int VESK_CALL GetStatus(int port);
/* The duplex unit's status word; 0 for a number the unit does not list. */
VESK_API int VESK_CALL GetDunitStatus(int port);

/* --- Information queries (text buffers must hold 4097 bytes) --- */

/* Copies the firmware version text; returns its length minus one, or -1. */
VESK_API int VESK_CALL GetFirmwVersion(int port, char* text);
/* Copies the sensor readings text; returns its length minus one, or -1. */
VESK_API int VESK_CALL GetSensorInfo(int port, char* text);
/* Copies the loaded media text (without its first two characters); returns
 * the whole reply's length minus one, or -1. */
VESK_API int VESK_CALL GetMedia(int port, char* text);
/* The media class: 10, 1 or 0; -1 on failure. */
VESK_API int VESK_CALL GetMediaClass(int port);
/* The print quantity, or -1. */
VESK_API int VESK_CALL GetPQTY(int port);
/* The horizontal head resolution, or -1. */
VESK_API int VESK_CALL GetResolutionH(int port);
/* The vertical head resolution, or -1. */
VESK_API int VESK_CALL GetResolutionV(int port);
/* The number of free page buffers, or -1. */
VESK_API int VESK_CALL GetFreeBuffer(int port);
/* Copies the media lot number text; returns 20, or -1. */
VESK_API int VESK_CALL GetMediaLotNo(int port, char* text);
/* The media colour offset from reply bytes 2 to 5, or -1. */
VESK_API int VESK_CALL GetMediaColorOffset(int port);
/* The remaining media quantity, or -1. */
VESK_API int VESK_CALL GetMediaCounter(int port);
/* Copies the serial number text; returns its length minus one, or -1. */
VESK_API int VESK_CALL GetSerialNo(int port, char* text);

/* --- Counters (reads return the count, or -1) --- */

/* The life counter. */
VESK_API int VESK_CALL GetCounterL(int port);
/* The life counter of table `index` (0 to 9999). */
VESK_API int VESK_CALL GetCounterLifeEX(int port, unsigned index);
/* The duplex counter. */
VESK_API int VESK_CALL GetCounterDuplex(int port);
/* The matte counter. */
VESK_API int VESK_CALL GetCounterMatte(int port);
/* The matte counter of table `index` (0 to 9999). */
VESK_API int VESK_CALL GetCounterMatteEX(int port, unsigned index);
/* The A counter. */
VESK_API int VESK_CALL GetCounterA(int port);
/* The B counter. */
VESK_API int VESK_CALL GetCounterB(int port);
/* The P counter. */
VESK_API int VESK_CALL GetCounterP(int port);
/* The M counter. */
VESK_API int VESK_CALL GetCounterM(int port);
/* Clears the A counter; 1 or 0. */
VESK_API int VESK_CALL SetClearCounterA(int port);
/* Clears the B counter; 1 or 0. */
VESK_API int VESK_CALL SetClearCounterB(int port);
/* Clears the M counter; 1 or 0. */
VESK_API int VESK_CALL SetClearCounterM(int port);
/* Presets the P counter (negative values as 0); 1 or 0. */
VESK_API int VESK_CALL SetCounterP(int port, int value);

/* --- Basic print controls (1 when sent, else 0) --- */

/* Cancels the print in progress. */
VESK_API int VESK_CALL CancelPrint(int port);
/* Cancels the duplex print in progress. */
VESK_API int VESK_CALL SetCancelDuplexPrint(int port);
/* Resets the printer. */
VESK_API int VESK_CALL InitializePrinter(int port);
/* Cuts the paper; `value` is sent as eight characters. */
VESK_API int VESK_CALL CutPaper(int port, int value);
/* Sets the print quantity; sent as eight characters. */
VESK_API int VESK_CALL SetPQTY(int port, int quantity);

/* --- Media and page layout (no printer traffic) --- */

/* Chooses the media by media size number (0 to 399); 1 when the printer
 * can print it, else 0. */
VESK_API int VESK_CALL SetMediaSize(int port, int media_size);
/* Sets the vertical resolution the layout is chosen for; 1, or 0 when refused. */
VESK_API int VESK_CALL SetResolution(int port, int resolution);
/* Sets the rewind mode (0 or 1); 1, or -1 when refused. */
VESK_API int VESK_CALL SetRewindMode(int port, int mode);
/* The rewind mode, or -1 when refused. */
VESK_API int VESK_CALL GetRewindMode(int port);
/* Opens a page layout: completed pages wait for EndPageLayout; 1 or 0. */
VESK_API int VESK_CALL StartPageLayout(int port);

/* --- Image data and print job --- */

/* Composes a bottom-up 24-bit picture (blue, green, red; rows padded to 4
 * bytes) at x, y as the next panel of the page; prints a completed page.
 * 1 when composed, else 0. */
VESK_API int VESK_CALL SendImageData(int port, const unsigned char* data, int x, int y, int width,
                                     int height);
/* Prints the page composed so far (not while a page layout is open); 1 or 0. */
VESK_API int VESK_CALL PrintImageData(int port);
/* Prints the page of the open layout and closes it; 1, or 0 (layout stays open). */
VESK_API int VESK_CALL EndPageLayout(int port);

/* --- Error logs --- */

/* Entries in the structured error log, or -1 (last error 87 or 13). */
VESK_API int VESK_CALL GetNumOfErrorLogData(int port);
/* Record `index` (0: summary) of the structured log as one comma-separated
 * line of at most `size` bytes; its length, or -1/0 (last error 87, 13 or 2123). */
VESK_API int VESK_CALL GetErrorLogData(int port, unsigned index, char* buffer, unsigned size);
/* The raw error log reply copied into `buffer` (room for 4096 bytes); its length or -1. */
VESK_API int VESK_CALL GetPrinterErrorLog(int port, int number, char* buffer);
/* Asks the duplex unit to prepare its log (mode 0 to 2); 1 or 0. */
VESK_API int VESK_CALL DunitErrorLogCreateReq(int port, unsigned mode);
/* The duplex unit's log status text; its length or -1. */
VESK_API int VESK_CALL GetDunitErrorLogStatus(int port, char* buffer, unsigned size);
/* The length of the duplex unit's log, or -1. */
VESK_API int VESK_CALL GetDunitErrorLogDataLength(int port);
/* The duplex unit's log text; its length or -1. */
VESK_API int VESK_CALL GetDunitErrorLogData(int port, char* buffer, unsigned size);

#ifdef __cplusplus
}
#endif

#endif /* VESKSTAT_H */
