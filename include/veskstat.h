/* veskstat: status and control of USB dye-sublimation photo printers.
 * Every function names a printer by its port number, an index into the
 * table that GetPrinterPortNum builds. */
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

#ifdef __cplusplus
}
#endif

#endif /* VESKSTAT_H */
