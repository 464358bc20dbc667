// Every export of the library, one row each, in ordinal order.
//
// A call flows down the layers: the entry point (export_bodies.cpp makes
// one per row) writes the row's trace text, then runs its shape's helper
// (shapes.h) with the row's facts, or its own function in a subsystem; that
// formats the frame and hands it to a transaction (transport/transaction.h),
// which refuses what the filter says the port's printer lacks (the row's
// command), takes the machine-wide lock, opens the port's device and writes
// and reads through the platform table.
// Adding an export is a row here and its declaration in include/veskstat.h;
// a row of kind OWN also needs its function in a subsystem, and a new
// parameter list one line in export_table.h and one in tests/export_calls.h.
// Then `cmake --build <dir> --target abi-update` records the new name.
//
// Every row starts with: ordinal, name, trace text (what the export writes
// to the trace channel first, or VESK_NO_TRACE), signature (a parameter list
// of export_table.h), command (the capability row the filter checks first;
// kNoCommand: no traffic) and failure (what a refused, failed or lost
// exchange returns: none, zero, minus1, status: 0x80000000 and 0x80000001
// when the port is lost, high_bit: 0x80000000 either way). Then the facts
// of its kind:
//   NUMBER(prefix)            query; "<prefix>%ld" of the reply, or -1
//   TEXT(skip, result)        query; reply text copied; result minus1 or twenty
//   CLIPPED(most)             query; at most `most` characters of the reply
//                             text copied; their count, or -1
//   INDEXED(prefix)           number with a four-digit index as payload
//   VALUE8(fallback)          query; "%8ld" of the reply, fallback when it has
//                             no number, or -1
//   REPLIED(tail, result)     query of the head and tail; reply text copied
//                             (4096 bytes at most); result length, minus1 or
//                             floor0
//   CONTROL()                 payload-less send; 1 or 0
//   SENT(tail)                send of the head and tail; 1 or 0
//   DIGITS8()                 send of eight digits of the value; 1, or the
//                             failure value
//   SETTING()                 the same for a value of 0 to 99,999,999 (else 0,
//                             no traffic); 1 or 0
//   FIELD(width, most)        the value of 0 to `most` as `width` digits in the
//                             frame (else 0, no traffic); 1 or 0
//   MODE()                    a mode of 0 or 1 as two digits, CR and NUL (else
//                             0, no traffic); 1 or 0
//   UPLOAD()                  the head, eight digits of length, the caller's
//                             bytes; 1 or 0
//   TABLE_VERSION(limit)      a table's version text of at most `limit` bytes,
//                             padded to a multiple of 16; 1 or 0
//   CLEAR(letters)            counter clear of the two letters; 1 or 0
//   HALT()                    control, then the status polled while busy; 1
//                             when idle after, else 0
//   DIAGNOSED()               in the tower's diagnostic mode only: query, the
//                             reply text copied whole; its length, or -1
//   OWN(function)             vesk::function(arguments) after the trace
//   DISCOVER(function)        as OWN, with no other export running meanwhile
//   FORWARD(target)           a separate entry point calling target
//   VARIADIC()                a C variadic function: export_bodies.cpp has its
//                             entry point by hand, with the row's trace text
//                             first
//   NATIVE(result, function)  vesk::function(arguments), of type `result`, in
//                             the native libraries only (on Windows the
//                             system's own call does its work): no trace, no
//                             traffic, no ordinal of the DLL (they number
//                             from 1001), trace and command VESK_NO_TRACE and
//                             kNoCommand, failure none
//   VESK_SHARED(ordinal, name, signature, target): one entry point under a
//                             second name
// A frame starts with a head: unit, class padded to six, name, as the
// command row labels it. A row whose frame has another head states it last.
// A tail is what follows the head, padded to 24 bytes, as stored.
//
// Each kind's macro defaults to VESK_EXPORT(ordinal, name, trace, signature,
// command, failure, shape, facts...), VESK_EXPORT and VESK_SHARED to nothing:
// an expansion defines the macros of the rows it wants. Expanded by
// export_bodies.cpp (the functions), export_table.h (the rows tests and
// tools read, the OWN functions' declarations) and export_emit.txt (the .def
// and the version script, at build time). No include guard; every macro is
// undefined at the end.
// clang-format off
#ifndef VESK_NUMBER
#define VESK_NUMBER(ordinal, name, trace, signature, command, failure, prefix, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, number, prefix __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_TEXT
#define VESK_TEXT(ordinal, name, trace, signature, command, failure, skip, result, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, text, skip, result __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_CLIPPED
#define VESK_CLIPPED(ordinal, name, trace, signature, command, failure, most, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, clipped, most __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_INDEXED
#define VESK_INDEXED(ordinal, name, trace, signature, command, failure, prefix, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, indexed, prefix __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_VALUE8
#define VESK_VALUE8(ordinal, name, trace, signature, command, failure, fallback, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, value8, fallback __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_REPLIED
#define VESK_REPLIED(ordinal, name, trace, signature, command, failure, tail, result, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, replied, tail, result __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_CONTROL
#define VESK_CONTROL(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, control __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_SENT
#define VESK_SENT(ordinal, name, trace, signature, command, failure, tail, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, sent, tail __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_DIGITS8
#define VESK_DIGITS8(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, digits8 __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_SETTING
#define VESK_SETTING(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, setting __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_FIELD
#define VESK_FIELD(ordinal, name, trace, signature, command, failure, width, most, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, field, width, most __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_MODE
#define VESK_MODE(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, mode __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_UPLOAD
#define VESK_UPLOAD(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, upload __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_TABLE_VERSION
#define VESK_TABLE_VERSION(ordinal, name, trace, signature, command, failure, limit, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, table_version, limit __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_CLEAR
#define VESK_CLEAR(ordinal, name, trace, signature, command, failure, letters) VESK_EXPORT(ordinal, name, trace, signature, command, failure, clear, letters)
#endif
#ifndef VESK_HALT
#define VESK_HALT(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, halt __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_DIAGNOSED
#define VESK_DIAGNOSED(ordinal, name, trace, signature, command, failure, ...) VESK_EXPORT(ordinal, name, trace, signature, command, failure, diagnosed __VA_OPT__(,) __VA_ARGS__)
#endif
#ifndef VESK_OWN
#define VESK_OWN(ordinal, name, trace, signature, command, failure, function) VESK_EXPORT(ordinal, name, trace, signature, command, failure, own, function)
#endif
#ifndef VESK_DISCOVER
#define VESK_DISCOVER(ordinal, name, trace, signature, command, failure, function) VESK_EXPORT(ordinal, name, trace, signature, command, failure, discover, function)
#endif
#ifndef VESK_FORWARD
#define VESK_FORWARD(ordinal, name, trace, signature, command, failure, target) VESK_EXPORT(ordinal, name, trace, signature, command, failure, forward, target)
#endif
#ifndef VESK_VARIADIC
#define VESK_VARIADIC(ordinal, name, trace, signature, command, failure) VESK_EXPORT(ordinal, name, trace, signature, command, failure, variadic)
#endif
// Left out of a Windows build unless the expansion wants every platform's
// rows (VESK_EVERY_PLATFORM: the export files).
#if defined(_WIN32) && !defined(VESK_EVERY_PLATFORM)
#undef VESK_NATIVE
#define VESK_NATIVE(ordinal, name, trace, signature, command, failure, result, function)
#endif
#ifndef VESK_NATIVE
#define VESK_NATIVE(ordinal, name, trace, signature, command, failure, result, function) VESK_EXPORT(ordinal, name, trace, signature, command, failure, native, result, function)
#endif
#ifndef VESK_EXPORT
#define VESK_EXPORT(ordinal, name, trace, signature, command, failure, shape, ...)
#endif
#ifndef VESK_SHARED
#define VESK_SHARED(ordinal, name, signature, target)
#endif

VESK_FORWARD(2, LgGetVersion, VESK_NO_TRACE, port_text, kInfoFver, minus1, GetFirmwVersion)
VESK_FORWARD(3, LgGetSensorInfo, VESK_NO_TRACE, port_text, kInfoSensor, minus1, GetSensorInfo)
VESK_FORWARD(4, LgGetStatus, VESK_NO_TRACE, port, kStatus, status, GetStatus)
VESK_FORWARD(5, LgGetMedia, VESK_NO_TRACE, port_text, kInfoMedia, minus1, GetMedia)
VESK_FORWARD(6, LgGetPQTY, VESK_NO_TRACE, port, kInfoPqty, minus1, GetPQTY)
VESK_FORWARD(7, LgGetCounterL, VESK_NO_TRACE, port, kMntRdCounterLife, minus1, GetCounterL)
VESK_FORWARD(8, LgGetCounterA, VESK_NO_TRACE, port, kMntRdCounterA, minus1, GetCounterA)
VESK_FORWARD(9, LgGetCounterB, VESK_NO_TRACE, port, kMntRdCounterB, minus1, GetCounterB)
VESK_FORWARD(10, LgSetClearCounterA, VESK_NO_TRACE, port, kClearCounterA, zero, SetClearCounterA)
VESK_FORWARD(11, LgSetClearCounterB, VESK_NO_TRACE, port, kClearCounterB, zero, SetClearCounterB)
VESK_FORWARD(12, LgGetResolutionH, VESK_NO_TRACE, port, kInfoResolutionH, minus1, GetResolutionH)
VESK_FORWARD(13, LgGetResolutionV, VESK_NO_TRACE, port, kInfoResolutionV, minus1, GetResolutionV)
VESK_FORWARD(14, LgGetFreeBuffer, VESK_NO_TRACE, port, kInfoFreePBuffer, minus1, GetFreeBuffer)
VESK_FORWARD(15, LgGetMediaLotNo, VESK_NO_TRACE, port_text, kInfoMlot, minus1, GetMediaLotNo)
VESK_FORWARD(16, LgGetMediaCounter, VESK_NO_TRACE, port, kInfoMqty, minus1, GetMediaCounter)
VESK_FORWARD(17, LgGetMediaColorOffset, VESK_NO_TRACE, port, kInfoMcolor, minus1, GetMediaColorOffset)
VESK_SHARED(18, LgSetFirmwUpdateMode, port, SetFirmwUpdateMode)
VESK_FORWARD(19, LgSetFirmwDataWrite, VESK_NO_TRACE, port_bytes_length, kFwUpdFlashProgram, zero, SetFirmwDataWrite)
VESK_FORWARD(20, LgGetSerialNo, VESK_NO_TRACE, port_text, kInfoSerialNumber, minus1, GetSerialNo)
VESK_FORWARD(21, LgSetColorDataWrite, VESK_NO_TRACE, port_bytes_length, kTblWtCtrldUpdateLr, zero, SetColorDataWrite)
VESK_FORWARD(22, LgSetColorDataVersion, VESK_NO_TRACE, port_bytes_ulength, kTblWtVersion, zero, SetColorDataVersion)
VESK_FORWARD(23, LgGetColorDataVersion, VESK_NO_TRACE, port_text, kTblRdVersion, minus1, GetColorDataVersion)
VESK_FORWARD(24, LgSetColorDataClear, VESK_NO_TRACE, port, kTblCl, zero, SetColorDataClear)
VESK_FORWARD(25, LgGetColorDataChecksum, VESK_NO_TRACE, port_text, kMntRdCtrldChksum, minus1, GetColorDataChecksum)
VESK_FORWARD(26, LgSetCutterMode, VESK_NO_TRACE, port_int, kCntrlCutter, zero, SetCutterMode)
VESK_SHARED(27, LgSetCommand, port_data_length, SetCommand)
VESK_OWN(28, LgGetCommand, VESK_NO_TRACE, raw_query_length, kRawCommand, zero, raw_query_length)
VESK_SHARED(29, LgGetCommandEX, raw_query, GetCommandEX)
VESK_TEXT(32, GetFirmwVersion, "GetFirmwVersion", port_text, kInfoFver, minus1, 0, minus1)
VESK_TEXT(33, GetSensorInfo, "GetSensorInfo", port_text, kInfoSensor, minus1, 0, minus1)
VESK_OWN(34, GetStatus, "GetStatus", port, kStatus, status, printer_status)
VESK_TEXT(35, GetMedia, "GetMedia", port_text, kInfoMedia, minus1, 2, minus1)
VESK_NUMBER(36, GetPQTY, "GetPQTY", port, kInfoPqty, minus1, "PQTY")
VESK_NUMBER(37, GetCounterL, "GetCounterL", port, kMntRdCounterLife, minus1, "CL")
VESK_NUMBER(38, GetCounterA, "GetCounterA", port, kMntRdCounterA, minus1, "CA")
VESK_NUMBER(39, GetCounterB, "GetCounterB", port, kMntRdCounterB, minus1, "CB")
VESK_CLEAR(40, SetClearCounterA, "SetClearCounterA", port, kClearCounterA, zero, "CA")
VESK_CLEAR(41, SetClearCounterB, "SetClearCounterB", port, kClearCounterB, zero, "CB")
VESK_NUMBER(42, GetResolutionH, "GetResolutionH", port, kInfoResolutionH, minus1, "RH")
VESK_NUMBER(43, GetResolutionV, "GetResolutionV", port, kInfoResolutionV, minus1, "RV")
VESK_NUMBER(44, GetFreeBuffer, "GetFreeBuffer", port, kInfoFreePBuffer, minus1, "FPB")
VESK_TEXT(45, GetMediaLotNo, "GetMediaLotNo", port_text, kInfoMlot, minus1, 0, twenty)
VESK_NUMBER(46, GetMediaCounter, "GetMediaCounter", port, kInfoMqty, minus1, "MQTY")
VESK_OWN(47, GetMediaColorOffset, "GetMediaColorOffset", port, kInfoMcolor, minus1, media_colour_offset)
VESK_SENT(48, SetFirmwUpdateMode, VESK_NO_TRACE, port, kFwUpdFlashRewrite, zero, "        ")
VESK_UPLOAD(49, SetFirmwDataWrite, VESK_NO_TRACE, port_bytes_length, kFwUpdFlashProgram, zero)
VESK_TEXT(50, GetSerialNo, "GetSerialNo", port_text, kInfoSerialNumber, minus1, 0, minus1)
VESK_OWN(51, SetColorDataWrite, "SetColorDataWrite", port_bytes_length, kTblWtCtrldUpdateLr, zero, colour_table_write)
VESK_TABLE_VERSION(52, SetColorDataVersion, "SetColorDataVersion", port_bytes_ulength, kTblWtVersion, zero, 32)
VESK_REPLIED(53, GetColorDataVersion, "GetColorDataVersion", port_text, kTblRdVersion, minus1, "00000000", length)
VESK_SENT(54, SetColorDataClear, "SetColorDataClear", port, kTblCl, zero, "00000000")
VESK_REPLIED(55, GetColorDataChecksum, "GetColorDataChecksum", port_text, kMntRdCtrldChksum, minus1, "00000000", minus1)
VESK_SETTING(56, SetCutterMode, "SetCutterMode", port_int, kCntrlCutter, zero)
VESK_OWN(57, GetMediaIdSetInfo, "GetMediaIdSetInfo", port, kMntRdMediaIdSet, minus1, media_id_set)
VESK_CONTROL(58, CancelPrint, "CancelPrint", port, kCntrlCancel, zero)
VESK_CONTROL(59, InitializePrinter, "InitializePrinter", port, kCntrlPrinterReset, zero)
VESK_DIGITS8(60, CutPaper, "CutPaper", port_int, kCntrlCutPaper, zero)
VESK_OWN(61, GetMediaClass, "GetMediaClass", port, kInfoMediaClass, minus1, media_class)
VESK_SETTING(62, SetRetentionMode, "SetRetentionMode", port_int, kCntrlRetention, zero)
VESK_SETTING(63, SetOvercoatFinish, "Set Overcoat Finish", port_int, kCntrlOvercoat, zero)
VESK_HALT(66, StopPrint, VESK_NO_TRACE, port, kLnmctlStop, zero)
VESK_UPLOAD(67, SetColorDataWriteTmp, "SetColorDataWrite", port_bytes_length, kTblWtCtrldUpdtmpLr, zero)
VESK_TABLE_VERSION(68, SetColorDataVersionTmp, "SetColorDataVersion", port_bytes_ulength, kTblWtVersionTmp, zero, 256)
VESK_NUMBER(69, GetCounterP, "GetCounterP", port, kMntRdCounterP, minus1, "CP")
VESK_OWN(70, SetCounterP, "SetCounterP", port_int, kMntWtCounterPSet, zero, set_counter_p)
VESK_REPLIED(71, GetDunitUpdateStatus, "GetDunitUpdateStatus", port_text, kInfoDunitUpdSts, minus1, "        ", minus1)
VESK_SETTING(72, SetDunitFirmwUpdateMode, VESK_NO_TRACE, port_int, kFwUpdDunitRewrite, zero)
VESK_UPLOAD(73, SetDunitFirmwDataWrite, VESK_NO_TRACE, port_bytes_length, kFwUpdDunitProgram, zero)
VESK_DISCOVER(81, GetPrinterPortNum, VESK_NO_TRACE, list_size, kNoCommand, none, printer_port_num)
VESK_DIGITS8(82, SetPQTY, "SetPQTY", port_int, kCntrlQty, zero)
VESK_OWN(83, SetMediaSize, VESK_NO_TRACE, port_int, kNoCommand, zero, set_media_size)
VESK_OWN(84, SendImageData, "SendImageData", image, kInfoFreePBuffer, zero, send_image_data)
VESK_OWN(85, PrintImageData, "PrintImageData", port, kNoCommand, zero, print_image_data)
VESK_OWN(86, StartPageLayout, VESK_NO_TRACE, port, kNoCommand, zero, start_page_layout)
VESK_OWN(87, EndPageLayout, "EndPageLayout", port, kNoCommand, zero, end_page_layout)
VESK_OWN(88, SetResolution, VESK_NO_TRACE, port_int, kSetResolution, zero, set_resolution)
VESK_OWN(91, SetCommand, VESK_NO_TRACE, port_data_length, kRawCommand, zero, raw_send)
VESK_OWN(92, GetCommandEX, VESK_NO_TRACE, raw_query, kRawCommand, minus1, raw_query)
VESK_OWN(100, GetMiniLabTowerStatus, "Tower  Status", port, kLnminfStatus, high_bit, tower_status)
VESK_DIGITS8(101, SetMiniLabGroupNo, "SetMiniLab GroupNo", port_int, kLnmctlGroup, zero)
VESK_OWN(102, SetMiniLabSerialNo, "SetMiniLab SerialNo", port_int_int, kLnmctlSerial, zero, set_tower_serial)
VESK_OWN(103, SetMiniLabBackprintData, VESK_NO_TRACE, port_data_length, kLnmctlBackprint, zero, set_backprint_text)
VESK_HALT(104, SetMiniLabBreakPrint, VESK_NO_TRACE, port, kLnmctlBreak, zero)
VESK_DIGITS8(105, SetMiniLabOutputDest, VESK_NO_TRACE, port_int, kLnmctlOutputDest, zero)
VESK_DIGITS8(106, SetMiniLabPrinterAdd, VESK_NO_TRACE, port_int, kLnmctlAddress, minus1)
VESK_VALUE8(107, GetMiniLabPrinterAdd, VESK_NO_TRACE, port, kLnminfAddress, minus1, 0, "PLNMINFADDRESS")
VESK_OWN(108, SetMiniLabGroupNoIni, VESK_NO_TRACE, port_int_int_int, kLnmctlGroupIni, zero, set_tower_group_ini)
VESK_DIGITS8(109, SetMiniLabPowerVolt, VESK_NO_TRACE, port_int, kLnmctlVolt, zero)
VESK_DIGITS8(110, SetMiniLabECurrentMax, VESK_NO_TRACE, port_int, kLnmctlCurrent, zero)
VESK_DIGITS8(111, SetMiniLabSrtSensor, VESK_NO_TRACE, port_int, kLnmctlSrtrMaxsens, zero)
VESK_VALUE8(112, GetMiniLabPowerVolt, VESK_NO_TRACE, port, kLnminfVolt, minus1, -1)
VESK_VALUE8(113, GetMiniLabECurrentMax, VESK_NO_TRACE, port, kLnminfCurrent, minus1, -1)
VESK_VALUE8(114, GetMiniLabGroupNo, VESK_NO_TRACE, port, kLnminfGroup, minus1, 0)
VESK_VALUE8(115, GetMiniLabSerialNo, VESK_NO_TRACE, port, kLnminfSerial, minus1, 0)
VESK_VALUE8(116, GetMiniLabSrtSensor, VESK_NO_TRACE, port, kLnminfSrtrMaxsens, minus1, -1)
VESK_VALUE8(120, GetMiniLabECurrentP, VESK_NO_TRACE, port, kLnminfCurrentP, minus1, -1)
VESK_VALUE8(121, GetMiniLabECurrentT, VESK_NO_TRACE, port, kLnminfCurrentT, minus1, -1)
VESK_OWN(122, SetMiniLabStartDiagMode, VESK_NO_TRACE, port, kTowerDiagStart, zero, start_tower_diagnostics)
VESK_OWN(123, SetMiniLabEndDiagMode, VESK_NO_TRACE, port, kTowerDiagEnd, zero, end_tower_diagnostics)
VESK_OWN(124, SetMiniLabMotorOp, VESK_NO_TRACE, port_int, kTowerMotorOp, zero, tower_motor_operation)
VESK_DIAGNOSED(125, GetMiniLabSensorInfo, VESK_NO_TRACE, port_text, kTowerSensorStatus, minus1)
VESK_DIAGNOSED(126, GetMiniLabMotorStatus, VESK_NO_TRACE, port_text, kTowerMotorStatus, minus1)
VESK_DIGITS8(127, SetMiniLabShootRestart, VESK_NO_TRACE, port_int, kLnmctlShootRestart, zero)
VESK_NUMBER(128, GetCounterMatte, "GetCounterMatte", port, kMntRdCounterMatte, minus1, "CMAT")
VESK_NUMBER(129, GetCounterM, "GetCounterM", port, kMntRdCounterM, minus1, "CM")
VESK_CLEAR(130, SetClearCounterM, "SetClearCounterM", port, kClearCounterM, zero, "CM")
VESK_SETTING(131, SetRetryControl, "Set Retry Control", port_int, kCntrlBuffcntrl, zero)
VESK_OWN(132, SetUSBTimeout, VESK_NO_TRACE, port_uint, kNoCommand, zero, set_usb_timeout)
VESK_OWN(133, SetPrinterFilter, VESK_NO_TRACE, value, kNoCommand, none, set_printer_filter)
VESK_OWN(134, GetColorDataVersionRes, "GetColorDataVersion_R", port_text_int, kColourVersionRes, minus1, colour_version_res)
VESK_OWN(135, GetColorDataChecksumRes, "GetColorDataChecksum_R", port_text_int, kColourChecksumRes, minus1, colour_checksum_res)
VESK_REPLIED(139, GetRfidMediaClass, "GetRfidMediaClass", port_text, kInfoMediaClassRfid, minus1, "        ", floor0)
VESK_OWN(140, GetRfidReserveData, "GetRfidReserveData", port_text_int, kInfoRfidResvData, minus1, rfid_reserve_data)
VESK_NUMBER(141, GetInitialMediaCount, "GetInitialMediaCount", port, kInfoMqtyDefault, minus1, "MDEF")
VESK_OWN(142, SetDuplexBreakPoint, VESK_NO_TRACE, port_int, kMntWtDuplexBpEcode, zero, set_duplex_break_point)
VESK_OWN(143, GetDunitStatus, "GetStatus", port, kInfoUnitStatus, status, duplex_status)
VESK_TEXT(144, GetCutPaper, "GetCutPaper", port_text, kInfoUnitCutPaper, minus1, 4, minus1)
VESK_DIGITS8(145, SetCutPaper, "SetCutPaper", port_int, kMntWtUnitCutPaper, zero)
VESK_NUMBER(146, GetCounterDuplex, "GetCounterDuplex", port, kMntRdCounterDuplex, minus1, "CDUP")
VESK_CONTROL(147, SetCancelDuplexPrint, "SetCancelDuplexPrint", port, kCntrlDuplexCancel, zero)
VESK_TEXT(148, GetVersionDuplex, "GetVersionDuplex", port_text, kInfoUnitFver, minus1, 0, minus1)
VESK_OWN(149, SetFullCutterSetUp, "SetFullCutterSetup", port_int_int_int_int, kFullCutterSet, zero, set_full_cutter)
VESK_FIELD(150, SetStandbyTime, "SetStnadbyTime", port_uint, kMntWtStandbyTime, zero, 4, 99)
VESK_NUMBER(151, GetStandbyTime, "GetStnadbyTime", port, kMntRdStandbyTime, minus1, "")
VESK_MODE(152, SetEndKeepMode, "SetEndKeepMode", port_int, kMntWtEndKeepMode, zero)
VESK_NUMBER(153, GetEndKeepMode, "GetEndKeepMode", port, kMntRdEndKeepMode, minus1, "")
VESK_NUMBER(154, GetMediaCounterH, "GetMediaCounterH", port, kInfoRqty, minus1, "RQTY")
VESK_MODE(155, SetUSBSerialEnable, "SetUSBSerialEnable", port_int, kMntWtUsbIseriSet, zero)
VESK_NUMBER(156, GetUSBSerialEnable, "GetUSBSerialEnable", port, kMntRdUsbIseriSet, minus1, "")
VESK_OWN(157, SetRewindMode, VESK_NO_TRACE, port_int, kSetRewindMode, minus1, set_rewind_mode)
VESK_OWN(158, GetRewindMode, VESK_NO_TRACE, port, kGetRewindMode, minus1, get_rewind_mode)
VESK_VARIADIC(159, SetFullCutterSetUpEX, "SetFullCutterSetupEX", cutters, kFullCutterSetEx, zero)
VESK_OWN(160, GetPanoramaPrintable, "GetPanoramaPrintable", port, kInfoPanoramaPrint, minus1, panorama_printable)
VESK_FIELD(161, DunitErrorLogCreateReq, "DunitErrorLogCreateReq", port_uint, kCntrlDunitLogStart, zero, 8, 2)
VESK_NUMBER(162, GetDunitErrorLogDataLength, "GetDunitErrorLogDataLength", port, kInfoDunitLogLength, minus1, "")
VESK_OWN(163, GetDunitErrorLogData, "GetDunitErrorLogData", port_buffer_size, kInfoDunitLogData, minus1, duplex_log_data)
VESK_OWN(164, GetDunitErrorLogStatus, "GetDunitErrorLogStatus", port_buffer_size, kInfoDunitLogSts, minus1, duplex_log_status)
VESK_NUMBER(165, GetMediaCountOffset, "GetMediaCountOffset", port, kInfoMediaOffset, minus1, "MOFS")
VESK_OWN(166, SetContPanorama, "SetContPanorama", port_uint_uint, kCntrlContPanorama, zero, set_continuous_panorama)
VESK_OWN(167, SetPrintSpeed, "SetPrintSpeed", port_int, kCntrlPrintspeed, zero, set_print_speed)
VESK_OWN(168, GetColorDataVersionResEX, "GetColorDataVersionResEX", port_text_int_int, kColourVersionResEx, minus1, colour_version_res_ex)
VESK_OWN(169, GetColorDataChecksumResEX, "GetColorDataChecksumResEX", port_text_int_int, kColourChecksumResEx, minus1, colour_checksum_res_ex)
VESK_CLIPPED(170, GetMediaExtensionCode, "GetMediaExtensionCode", port_text, kInfoMediaExtCode, minus1, 10)
VESK_OWN(171, SetCutControl, "SetCutControl", port_int_int_int, kCntrlCutMode, zero, set_cut_control)
VESK_OWN(172, SetPaperFeed, "SetPaperFeed", port_int_int_int, kCntrlPaperFeed, zero, set_paper_feed)
VESK_OWN(173, GetCutControlStatus, "GetCutControlStatus", port_out3, kInfoCutMode, zero, cut_control_status)
VESK_OWN(174, SetSysTime, "SetSysTime", port_string, kCntrlSetSysTime, zero, set_system_time)
VESK_OWN(175, GetPrinterErrorLog, "GetPrinterErrorLog", port_int_buffer, kInfoErrLog, minus1, raw_error_log)
VESK_OWN(176, SetGammaTable, "SetGammaTable", port_bytes_length, kTblWtCtrldGamma16, zero, gamma_table_write)
VESK_REPLIED(177, GetGammaTableChecksum, "GetGammaTableChecksum", port_text, kTblRdCtrldGamma16, minus1, "        ", minus1)
VESK_SENT(178, SetDataTableClear, "SetDataTableClear", port, kTblWtCtrldLreReset, zero, "          ")
VESK_OWN(179, GetExtensionStatus, "GetExtensionStatus", port, kInfoExtensionStatus, high_bit, extension_status)
VESK_OWN(180, GetHalfcutDesignInfo, "GetHalfcutDesignInfo", port_char, kInfoMediaHalfcut, minus1, halfcut_design_info)
VESK_OWN(181, SetHalfcutPrintPos, "SetHalfcutPrintPos", port_int_int, kCntrlHalfcutPosAdj, zero, set_halfcut_position)
VESK_OWN(182, SetDecurlCtrl, "SetDecurlCtrl", port_ushort, kCntrlDecurl, zero, set_decurl)
VESK_INDEXED(183, GetCounterLifeEX, "GetCounterLifeEX", port_uint, kCounterLifeEx, minus1, "CL")
VESK_INDEXED(184, GetCounterMatteEX, "GetCounterMatteEX", port_uint, kCounterMatteEx, minus1, "CMAT")
VESK_CLIPPED(185, GetSupportedMediaInfo, "GetSupportedMediaInfo", port_text, kMntRdSupportedMedia, minus1, 8)
VESK_OWN(186, GetRegisterName, VESK_NO_TRACE, port_buffer_size, kNoCommand, minus1, register_name)
VESK_OWN(187, GetNumOfErrorLogData, "GetNumOfErrorLogData", port, kErrorLogCount, minus1, error_log_count)
VESK_OWN(188, GetErrorLogData, "GetErrorLogData", port_uint_buffer_size, kErrorLogRecord, minus1, error_log_record)
VESK_OWN(189, SetCreaseLine, "SetCreaseLine", crease_line, kCntrlCreaseLine, zero, set_crease_line)
VESK_FIELD(190, SetSlitterCtrl, "SetSlitterCtrl", port_ushort, kCntrlSlitterShiftVl, zero, 4, 9999)
VESK_MODE(191, SetCreaserUnitDisable, "SetCreaserUnitDisable", port_int, kMntWtCreaserModeSet, zero)
VESK_NUMBER(192, GetCreaserUnitDisable, "GetCreaserUnitDisable", port, kMntRdCreaserModeSet, minus1, "")
VESK_MODE(193, SetSlitterUnitDisable, "SetSlitterUnitDisable", port_int, kMntWtSlitterModeSet, zero)
VESK_NUMBER(194, GetSlitterUnitDisable, "GetSlitterUnitDisable", port, kMntRdSlitterModeSet, minus1, "")
VESK_MODE(195, SetPreventBandUnevenness, "SetPreventBandUnevenness", port_int, kCntrlAntiUnevenness, zero)
VESK_MODE(196, SetRibbonChangeAfterMode, "SetRibbonChangeAfterMode", port_int, kMntWtRibbonChgMode, zero, "PMNT_WTRIBBON_CHG_MODE")
VESK_NUMBER(197, GetRibbonChangeAfterMode, "GetRibbonChangeAfterMode", port, kMntRdRibbonChgMode, minus1, "", "PMNT_RDRIBBON_CHG_MODE")
VESK_CONTROL(198, SetPrinterRestart, "SetPrinterRestart", port, kCntrlRestart, zero)
VESK_NATIVE(1001, VeskGetLastError, VESK_NO_TRACE, nothing, kNoCommand, none, unsigned, last_error)
VESK_NATIVE(1002, VeskGetErrorText, VESK_NO_TRACE, error, kNoCommand, none, const char*, error_text)

#undef VESK_NUMBER
#undef VESK_TEXT
#undef VESK_CLIPPED
#undef VESK_INDEXED
#undef VESK_VALUE8
#undef VESK_REPLIED
#undef VESK_CONTROL
#undef VESK_SENT
#undef VESK_DIGITS8
#undef VESK_SETTING
#undef VESK_FIELD
#undef VESK_MODE
#undef VESK_UPLOAD
#undef VESK_TABLE_VERSION
#undef VESK_CLEAR
#undef VESK_HALT
#undef VESK_DIAGNOSED
#undef VESK_OWN
#undef VESK_DISCOVER
#undef VESK_FORWARD
#undef VESK_VARIADIC
#undef VESK_NATIVE
#undef VESK_EXPORT
#undef VESK_SHARED
// clang-format on
