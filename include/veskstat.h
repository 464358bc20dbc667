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

/* --- Older names (each calls the current function named, with the same
 * arguments and result; they write no trace text of their own) --- */

VESK_API int VESK_CALL LgGetVersion(int port, char* text);    /* GetFirmwVersion */
VESK_API int VESK_CALL LgGetSensorInfo(int port, char* text); /* GetSensorInfo */
VESK_API int VESK_CALL LgGetStatus(int port);                 /* GetStatus */
VESK_API int VESK_CALL LgGetMedia(int port, char* text);      /* GetMedia */
VESK_API int VESK_CALL LgGetPQTY(int port);                   /* GetPQTY */
VESK_API int VESK_CALL LgGetCounterL(int port);               /* GetCounterL */
VESK_API int VESK_CALL LgGetCounterA(int port);               /* GetCounterA */
VESK_API int VESK_CALL LgGetCounterB(int port);               /* GetCounterB */
VESK_API int VESK_CALL LgSetClearCounterA(int port);          /* SetClearCounterA */
VESK_API int VESK_CALL LgSetClearCounterB(int port);          /* SetClearCounterB */
VESK_API int VESK_CALL LgGetResolutionH(int port);            /* GetResolutionH */
VESK_API int VESK_CALL LgGetResolutionV(int port);            /* GetResolutionV */
VESK_API int VESK_CALL LgGetFreeBuffer(int port);             /* GetFreeBuffer */
VESK_API int VESK_CALL LgGetMediaLotNo(int port, char* text); /* GetMediaLotNo */
VESK_API int VESK_CALL LgGetMediaCounter(int port);           /* GetMediaCounter */
VESK_API int VESK_CALL LgGetMediaColorOffset(int port);       /* GetMediaColorOffset */
VESK_API int VESK_CALL LgGetSerialNo(int port, char* text);   /* GetSerialNo */
VESK_API int VESK_CALL LgSetFirmwDataWrite(int port, const unsigned char* data,
                                           int length); /* SetFirmwDataWrite */
VESK_API int VESK_CALL LgSetColorDataWrite(int port, const unsigned char* data,
                                           int length); /* SetColorDataWrite */
VESK_API int VESK_CALL LgSetColorDataVersion(int port, const unsigned char* version,
                                             unsigned length);        /* SetColorDataVersion */
VESK_API int VESK_CALL LgGetColorDataVersion(int port, char* reply);  /* GetColorDataVersion */
VESK_API int VESK_CALL LgSetColorDataClear(int port);                 /* SetColorDataClear */
VESK_API int VESK_CALL LgGetColorDataChecksum(int port, char* reply); /* GetColorDataChecksum */
VESK_API int VESK_CALL LgSetCutterMode(int port, int mode);           /* SetCutterMode */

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

/* --- Firmware update, colour and gamma tables, print modes ---
 * Setters return 1 when sent, else 0; a length or value outside 0 to
 * 99,999,999 is 0 with nothing sent. Text replies go to a buffer of 4096
 * bytes: a reply text that does not fit it with its terminator is -1 and
 * the buffer stays as it was, as it does on any failure. */

/* Puts the printer in firmware update mode. */
VESK_API int VESK_CALL SetFirmwUpdateMode(int port);
/* The same function as SetFirmwUpdateMode under its older name. */
VESK_API int VESK_CALL LgSetFirmwUpdateMode(int port);
/* Sends a firmware image of `length` bytes (written from `data` as it is). */
VESK_API int VESK_CALL SetFirmwDataWrite(int port, const unsigned char* data, int length);
/* Copies the duplex unit's update status text; returns its length minus one, or -1. */
VESK_API int VESK_CALL GetDunitUpdateStatus(int port, char* reply);
/* Puts the duplex unit in firmware update mode; `mode` is sent as eight digits. */
VESK_API int VESK_CALL SetDunitFirmwUpdateMode(int port, int mode);
/* Sends a firmware image of `length` bytes to the duplex unit. */
VESK_API int VESK_CALL SetDunitFirmwDataWrite(int port, const unsigned char* data, int length);

/* Writes a colour table of `length` bytes; a printer that refuses the table
 * command gets the older form, and the printer filter is then off for the
 * whole process until SetPrinterFilter(1). */
VESK_API int VESK_CALL SetColorDataWrite(int port, const unsigned char* data, int length);
/* Writes the temporary colour table. */
VESK_API int VESK_CALL SetColorDataWriteTmp(int port, const unsigned char* data, int length);
/* Labels the colour table with a version of at most 32 bytes (zero-padded to 16 or 32). */
VESK_API int VESK_CALL SetColorDataVersion(int port, const unsigned char* version, unsigned length);
/* Labels the temporary table with a version of at most 256 bytes. */
VESK_API int VESK_CALL SetColorDataVersionTmp(int port, const unsigned char* version,
                                              unsigned length);
/* Copies the colour table's version text; returns its length, or -1. */
VESK_API int VESK_CALL GetColorDataVersion(int port, char* reply);
/* Copies the colour table's checksum text; returns its length minus one, or -1. */
VESK_API int VESK_CALL GetColorDataChecksum(int port, char* reply);
/* The version of table `table_type` (0: 300, 1: 600, 2: 610, 3: 620, 4: 310,
 * others 300); its length, or -1. */
VESK_API int VESK_CALL GetColorDataVersionRes(int port, char* reply, int table_type);
/* The checksum of table `table_type`; its length minus one, or -1. */
VESK_API int VESK_CALL GetColorDataChecksumRes(int port, char* reply, int table_type);
/* The version of sub-table `sub_number` (0 to 9999, else -1) of table
 * `table_type`; its length, or -1. */
VESK_API int VESK_CALL GetColorDataVersionResEX(int port, char* reply, int table_type,
                                                int sub_number);
/* The checksum of sub-table `sub_number` of table `table_type`; its length
 * minus one, or -1. */
VESK_API int VESK_CALL GetColorDataChecksumResEX(int port, char* reply, int table_type,
                                                 int sub_number);
/* The media id set number, or -1 (also for a reply without one). */
VESK_API int VESK_CALL GetMediaIdSetInfo(int port);
/* Clears the colour tables. */
VESK_API int VESK_CALL SetColorDataClear(int port);
/* Writes a gamma table of at most 4064 bytes. */
VESK_API int VESK_CALL SetGammaTable(int port, const unsigned char* data, int length);
/* Copies the gamma table's checksum text; returns its length minus one, or -1. */
VESK_API int VESK_CALL GetGammaTableChecksum(int port, char* reply);
/* Clears the further data table. */
VESK_API int VESK_CALL SetDataTableClear(int port);

/* Sets the cutter mode for the following prints. */
VESK_API int VESK_CALL SetCutterMode(int port, int mode);
/* Sets the retention mode. */
VESK_API int VESK_CALL SetRetentionMode(int port, int mode);
/* Sets the overcoat finish. */
VESK_API int VESK_CALL SetOvercoatFinish(int port, int mode);
/* Sets the retry control. */
VESK_API int VESK_CALL SetRetryControl(int port, int mode);
/* Copies the media class from the media's RFID tag; returns its length
 * minus one (0 for an empty text), or -1. */
VESK_API int VESK_CALL GetRfidMediaClass(int port, char* reply);
/* Copies reserved RFID data item `number` (0 to 99,999,999, else -1); as
 * GetRfidMediaClass. */
VESK_API int VESK_CALL GetRfidReserveData(int port, char* reply, int number);
/* The media's initial print count (0 when the reply holds none), or -1. */
VESK_API int VESK_CALL GetInitialMediaCount(int port);

/* --- Mini-lab tower (models 7 to 10; values are sent as eight digits, 0 to
 * 99,999,999, unchecked; settings return 1 when sent, else 0) --- */

/* The tower's status word: one group bit and one detail bit, 0 for code 0;
 * 0x80000000 on failure or for a code the tower's table lacks. */
VESK_API int VESK_CALL GetMiniLabTowerStatus(int port);
/* The tower's group number (0 when the reply holds none), or -1. */
VESK_API int VESK_CALL GetMiniLabGroupNo(int port);
/* The tower's serial number (0 when the reply holds none), or -1. */
VESK_API int VESK_CALL GetMiniLabSerialNo(int port);
/* The printer's address in the tower (0 when the reply holds none), or -1. */
VESK_API int VESK_CALL GetMiniLabPrinterAdd(int port);
/* The power voltage, or -1 (also when the reply holds no number). */
VESK_API int VESK_CALL GetMiniLabPowerVolt(int port);
/* The current limit, or -1 (also when the reply holds no number). */
VESK_API int VESK_CALL GetMiniLabECurrentMax(int port);
/* The P current, or -1 (also when the reply holds no number). */
VESK_API int VESK_CALL GetMiniLabECurrentP(int port);
/* The T current, or -1 (also when the reply holds no number). */
VESK_API int VESK_CALL GetMiniLabECurrentT(int port);
/* The SRTR_MAXSENS value, or -1 (also when the reply holds no number). */
VESK_API int VESK_CALL GetMiniLabSrtSensor(int port);
/* Sets the tower's group number. */
VESK_API int VESK_CALL SetMiniLabGroupNo(int port, int value);
/* Sets the tower's serial number; a nonzero `final` sends it as final. */
VESK_API int VESK_CALL SetMiniLabSerialNo(int port, int value, int final);
/* Initialises the group numbers: header, `first` (with bit 16 set when
 * `flag` is 1) and `second`, in three sends; 1 when all three went out. */
VESK_API int VESK_CALL SetMiniLabGroupNoIni(int port, int first, int second, int flag);
/* Sets the output destination. */
VESK_API int VESK_CALL SetMiniLabOutputDest(int port, int value);
/* Sets the printer's address in the tower; 1 when sent, else -1. */
VESK_API int VESK_CALL SetMiniLabPrinterAdd(int port, int value);
/* Sets the power voltage. */
VESK_API int VESK_CALL SetMiniLabPowerVolt(int port, int value);
/* Sets the current limit. */
VESK_API int VESK_CALL SetMiniLabECurrentMax(int port, int value);
/* Sets the SRTR_MAXSENS value. */
VESK_API int VESK_CALL SetMiniLabSrtSensor(int port, int value);
/* Loads the back-print text (at most 83 characters; a longer or null text
 * is 0 with nothing sent); `length` is sent too, limited to 0 to 82. */
VESK_API int VESK_CALL SetMiniLabBackprintData(int port, const char* text, int length);
/* Stops printing, then reads the printer's status every 100 ms while it is
 * busy (no time limit); 1 when the printer ends idle, else 0. */
VESK_API int VESK_CALL StopPrint(int port);
/* Breaks printing off, then waits as StopPrint does; 1 or 0. */
VESK_API int VESK_CALL SetMiniLabBreakPrint(int port);
/* Sets the shoot restart value. */
VESK_API int VESK_CALL SetMiniLabShootRestart(int port, int value);

/* Tower diagnostics. One diagnostic mode for the whole process, on any
 * port, until SetMiniLabEndDiagMode or GetPrinterPortNum; without it the
 * others return 0 (-1 for the status texts) and send nothing. */

/* Puts the tower into diagnostic mode; 1 or 0. */
VESK_API int VESK_CALL SetMiniLabStartDiagMode(int port);
/* Takes the tower out of diagnostic mode (which ends here even when the
 * send fails); 1 when sent, else 0. */
VESK_API int VESK_CALL SetMiniLabEndDiagMode(int port);
/* Moves one part, by the tower's names: 1 SHMOTA, 2 SHMOTB, 3 BPMOT, 4 BELT,
 * 5 FAN_A, 6 FAN_B, 7 SOL; any other code sends nothing and returns 1 when
 * the port can be opened. */
VESK_API int VESK_CALL SetMiniLabMotorOp(int port, int code);
/* Copies the tower's sensor status text (`text` holds 4097 bytes); returns
 * its length, or -1. */
VESK_API int VESK_CALL GetMiniLabSensorInfo(int port, char* text);
/* Copies the tower's motor status text (`text` holds 4097 bytes); returns
 * its length, or -1. */
VESK_API int VESK_CALL GetMiniLabMotorStatus(int port, char* text);

/* --- Duplex unit, cutters and paper path, maintenance settings ---
 * Setters return 1 when sent, else 0; an argument they refuse is 0 with
 * nothing sent. Number reads return the value, or -1. */

/* Stops the duplex printer at a status word as GetStatus or GetDunitStatus
 * report it; a word with no printer code is sent as 5000. */
VESK_API int VESK_CALL SetDuplexBreakPoint(int port, int status);
/* Sets the duplex unit's cut-paper value (0 to 99,999,999, sent as eight
 * characters). */
VESK_API int VESK_CALL SetCutPaper(int port, int value);
/* Copies the cut-paper reply from its fifth character (`text` holds 4097
 * bytes); returns the whole reply's length minus one, or -1. */
VESK_API int VESK_CALL GetCutPaper(int port, char* text);
/* Copies the duplex unit's firmware version (`text` holds 4097 bytes);
 * returns its length minus one, or -1. */
VESK_API int VESK_CALL GetVersionDuplex(int port, char* text);

/* Sets up the full cutter's four cut positions (each 0 or 20 to 999). */
VESK_API int VESK_CALL SetFullCutterSetUp(int port, int cut1, int cut2, int cut3, int cut4);
/* Sets up the full cutter: `count` (1 to 6) cut positions, each 0 or 20 to
 * 999, from cut1 on as int arguments, and the end value (0 or 12 to 22).
 * Printers of kind 30 take six positions, the others four: a fifth or sixth
 * position other than 0 is refused there. */
VESK_API int VESK_CALL SetFullCutterSetUpEX(int port, int count, int end, int cut1, ...);
/* Sets the cut mode: first 0 to 99999, second 0 to 999, third 0 to 9999. */
VESK_API int VESK_CALL SetCutControl(int port, int first, int second, int third);
/* The cut mode into the three outputs (written only on success); 1, or 0. */
VESK_API int VESK_CALL GetCutControlStatus(int port, int* first, int* second, int* third);
/* Sets the paper feed: first and second 0 to 999, third 0 to 9. */
VESK_API int VESK_CALL SetPaperFeed(int port, int first, int second, int third);
/* Adjusts the half-cut print positions (each -12 to 9987). */
VESK_API int VESK_CALL SetHalfcutPrintPos(int port, int pos1, int pos2);
/* The half-cut design value of the media for a selector character, or -1. */
VESK_API int VESK_CALL GetHalfcutDesignInfo(int port, char selector);
/* Sets the crease line: `count` (at most 99) positions read from
 * `positions`, each 0 or 100 to 2948; second at most 99, third 10 to 100. */
VESK_API int VESK_CALL SetCreaseLine(int port, unsigned short count, unsigned short second,
                                     unsigned short third, const unsigned short* positions);
/* Sets the slitter shift (0 to 9999). */
VESK_API int VESK_CALL SetSlitterCtrl(int port, unsigned short value);
/* Sets the creaser unit's mode (0 or 1). */
VESK_API int VESK_CALL SetCreaserUnitDisable(int port, int mode);
/* The creaser unit's mode, or -1. */
VESK_API int VESK_CALL GetCreaserUnitDisable(int port);
/* Sets the slitter unit's mode (0 or 1). */
VESK_API int VESK_CALL SetSlitterUnitDisable(int port, int mode);
/* The slitter unit's mode, or -1. */
VESK_API int VESK_CALL GetSlitterUnitDisable(int port);

/* Sets the standby time (0 to 99). */
VESK_API int VESK_CALL SetStandbyTime(int port, unsigned value);
/* The standby time, or -1. */
VESK_API int VESK_CALL GetStandbyTime(int port);
/* Sets the end keep mode (0 or 1). */
VESK_API int VESK_CALL SetEndKeepMode(int port, int mode);
/* The end keep mode, or -1. */
VESK_API int VESK_CALL GetEndKeepMode(int port);
/* Sets the USB serial-number setting (0 or 1). */
VESK_API int VESK_CALL SetUSBSerialEnable(int port, int mode);
/* The USB serial-number setting, or -1. */
VESK_API int VESK_CALL GetUSBSerialEnable(int port);
/* Sets continuous panorama printing (each value 0 to 9999). */
VESK_API int VESK_CALL SetContPanorama(int port, unsigned first, unsigned second);
/* What panorama printing the printer takes: 0, 1, 0x20, 0x100 or 0x10000;
 * -1 on failure or an answer it does not list. */
VESK_API int VESK_CALL GetPanoramaPrintable(int port);
/* Sets the print speed: 1 to 3, any other value the default. */
VESK_API int VESK_CALL SetPrintSpeed(int port, int speed);
/* Sets the decurl control (0 to 99). */
VESK_API int VESK_CALL SetDecurlCtrl(int port, unsigned short value);
/* Sets band-unevenness prevention (0 or 1). */
VESK_API int VESK_CALL SetPreventBandUnevenness(int port, int mode);
/* Sets the ribbon change-after mode (0 or 1). */
VESK_API int VESK_CALL SetRibbonChangeAfterMode(int port, int mode);
/* The ribbon change-after mode, or -1. */
VESK_API int VESK_CALL GetRibbonChangeAfterMode(int port);
/* Sets the printer's clock from the first 14 characters of `time`, in the
 * printer's own notation (a shorter text is refused). */
VESK_API int VESK_CALL SetSysTime(int port, const char* time);
/* Restarts the printer. */
VESK_API int VESK_CALL SetPrinterRestart(int port);
/* The remaining media quantity the printer reports, or -1. */
VESK_API int VESK_CALL GetMediaCounterH(int port);
/* The media count offset, or -1. */
VESK_API int VESK_CALL GetMediaCountOffset(int port);
/* The extension status bits, or 0x80000000 on failure. */
VESK_API int VESK_CALL GetExtensionStatus(int port);
/* Copies at most 10 characters of the media extension code and a
 * terminator (`text` holds 11 bytes); returns the characters copied, or -1. */
VESK_API int VESK_CALL GetMediaExtensionCode(int port, char* text);
/* Copies at most 8 characters of the supported media and a terminator
 * (`text` holds 9 bytes); returns the characters copied, or -1. */
VESK_API int VESK_CALL GetSupportedMediaInfo(int port, char* text);

#ifdef __cplusplus
}
#endif

#endif /* VESKSTAT_H */
