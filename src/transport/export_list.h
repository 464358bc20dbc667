// Every export of the library, one row each, in ordinal order:
//
//   VESK_EXPORT(ordinal, name, trace text, signature, command, failure, shape, shape's facts...)
//   VESK_SHARED(ordinal, name, signature, target)
//
// trace text: what the export writes to the trace channel first, or
//   VESK_NO_TRACE. signature: a parameter list of export_table.h. command:
//   the capability row the filter checks first (kNoCommand: no traffic).
//   failure: what a refused, failed or lost exchange returns (none, zero,
//   minus1, status: 0x80000000 and 0x80000001 when the port is lost).
// Shapes, with their facts:
//   number(class, name, prefix)    query; "<prefix>%ld" of the reply, or -1
//   text(class, name, skip, result) query; reply text copied; result minus1 or twenty
//   indexed(class, name, prefix)   number with a four-digit index as payload
//   control(class, name)           payload-less send; 1 or 0
//   digits8(class, name)           send of eight digits of the value; 1 or 0
//   clear(letters)                 counter clear of the two letters; 1 or 0
//   own(function)                  vesk::function(arguments) after the trace
//   discover(function)             as own, with no other export running meanwhile
//   forward(target)                a separate entry point calling target
// VESK_SHARED names one entry point under a second name.
//
// Expanded by export_bodies.cpp (the functions), export_table.h (the rows
// tests and tools read) and export_emit.txt (the .def and the version
// script, at build time). No include guard.
// clang-format off
VESK_SHARED(27, LgSetCommand, port_data_length, SetCommand)
VESK_EXPORT(28, LgGetCommand, VESK_NO_TRACE, raw_query_length, kRawCommand, zero, own, raw_query_length)
VESK_SHARED(29, LgGetCommandEX, raw_query, GetCommandEX)
VESK_EXPORT(32, GetFirmwVersion, "GetFirmwVersion", port_text, kInfoFver, minus1, text, "INFO  ", "FVER", 0, minus1)
VESK_EXPORT(33, GetSensorInfo, "GetSensorInfo", port_text, kInfoSensor, minus1, text, "INFO  ", "SENSOR", 0, minus1)
VESK_EXPORT(34, GetStatus, "GetStatus", port, kStatus, status, own, printer_status)
VESK_EXPORT(35, GetMedia, "GetMedia", port_text, kInfoMedia, minus1, text, "INFO  ", "MEDIA", 2, minus1)
VESK_EXPORT(36, GetPQTY, "GetPQTY", port, kInfoPqty, minus1, number, "INFO  ", "PQTY", "PQTY")
VESK_EXPORT(37, GetCounterL, "GetCounterL", port, kMntRdCounterLife, minus1, number, "MNT_RD", "COUNTER_LIFE", "CL")
VESK_EXPORT(38, GetCounterA, "GetCounterA", port, kMntRdCounterA, minus1, number, "MNT_RD", "COUNTER_A", "CA")
VESK_EXPORT(39, GetCounterB, "GetCounterB", port, kMntRdCounterB, minus1, number, "MNT_RD", "COUNTER_B", "CB")
VESK_EXPORT(40, SetClearCounterA, "SetClearCounterA", port, kClearCounterA, zero, clear, "CA")
VESK_EXPORT(41, SetClearCounterB, "SetClearCounterB", port, kClearCounterB, zero, clear, "CB")
VESK_EXPORT(42, GetResolutionH, "GetResolutionH", port, kInfoResolutionH, minus1, number, "INFO  ", "RESOLUTION_H", "RH")
VESK_EXPORT(43, GetResolutionV, "GetResolutionV", port, kInfoResolutionV, minus1, number, "INFO  ", "RESOLUTION_V", "RV")
VESK_EXPORT(44, GetFreeBuffer, "GetFreeBuffer", port, kInfoFreePBuffer, minus1, number, "INFO  ", "FREE_PBUFFER", "FPB")
VESK_EXPORT(45, GetMediaLotNo, "GetMediaLotNo", port_text, kInfoMlot, minus1, text, "INFO  ", "MLOT", 0, twenty)
VESK_EXPORT(46, GetMediaCounter, "GetMediaCounter", port, kInfoMqty, minus1, number, "INFO  ", "MQTY", "MQTY")
VESK_EXPORT(47, GetMediaColorOffset, "GetMediaColorOffset", port, kInfoMcolor, minus1, own, media_colour_offset)
VESK_EXPORT(50, GetSerialNo, "GetSerialNo", port_text, kInfoSerialNumber, minus1, text, "INFO  ", "SERIAL_NUMBER", 0, minus1)
VESK_EXPORT(58, CancelPrint, "CancelPrint", port, kCntrlCancel, zero, control, "CNTRL ", "CANCEL")
VESK_EXPORT(59, InitializePrinter, "InitializePrinter", port, kCntrlPrinterReset, zero, control, "CNTRL ", "PRINTER_RESET")
VESK_EXPORT(60, CutPaper, "CutPaper", port_int, kCntrlCutPaper, zero, digits8, "CNTRL ", "CUT_PAPER")
VESK_EXPORT(61, GetMediaClass, "GetMediaClass", port, kInfoMediaClass, minus1, own, media_class)
VESK_EXPORT(69, GetCounterP, "GetCounterP", port, kMntRdCounterP, minus1, number, "MNT_RD", "COUNTER_P", "CP")
VESK_EXPORT(70, SetCounterP, "SetCounterP", port_int, kMntWtCounterPSet, zero, own, set_counter_p)
VESK_EXPORT(81, GetPrinterPortNum, VESK_NO_TRACE, list_size, kNoCommand, none, discover, printer_port_num)
VESK_EXPORT(82, SetPQTY, "SetPQTY", port_int, kCntrlQty, zero, digits8, "CNTRL ", "QTY")
VESK_EXPORT(83, SetMediaSize, VESK_NO_TRACE, port_int, kNoCommand, zero, own, set_media_size)
VESK_EXPORT(84, SendImageData, "SendImageData", image, kInfoFreePBuffer, zero, own, send_image_data)
VESK_EXPORT(85, PrintImageData, "PrintImageData", port, kNoCommand, zero, own, print_image_data)
VESK_EXPORT(86, StartPageLayout, VESK_NO_TRACE, port, kNoCommand, zero, own, start_page_layout)
VESK_EXPORT(87, EndPageLayout, "EndPageLayout", port, kNoCommand, zero, own, end_page_layout)
VESK_EXPORT(88, SetResolution, VESK_NO_TRACE, port_int, kSetResolution, zero, own, set_resolution)
VESK_EXPORT(91, SetCommand, VESK_NO_TRACE, port_data_length, kRawCommand, zero, own, raw_send)
VESK_EXPORT(92, GetCommandEX, VESK_NO_TRACE, raw_query, kRawCommand, minus1, own, raw_query)
VESK_EXPORT(128, GetCounterMatte, "GetCounterMatte", port, kMntRdCounterMatte, minus1, number, "MNT_RD", "COUNTER_MATTE", "CMAT")
VESK_EXPORT(129, GetCounterM, "GetCounterM", port, kMntRdCounterM, minus1, number, "MNT_RD", "COUNTER_M", "CM")
VESK_EXPORT(130, SetClearCounterM, "SetClearCounterM", port, kClearCounterM, zero, clear, "CM")
VESK_EXPORT(132, SetUSBTimeout, VESK_NO_TRACE, port_uint, kNoCommand, zero, own, set_usb_timeout)
VESK_EXPORT(133, SetPrinterFilter, VESK_NO_TRACE, value, kNoCommand, none, own, set_printer_filter)
VESK_EXPORT(143, GetDunitStatus, "GetStatus", port, kInfoUnitStatus, status, own, duplex_status)
VESK_EXPORT(146, GetCounterDuplex, "GetCounterDuplex", port, kMntRdCounterDuplex, minus1, number, "MNT_RD", "COUNTER_DUPLEX", "CDUP")
VESK_EXPORT(147, SetCancelDuplexPrint, "SetCancelDuplexPrint", port, kCntrlDuplexCancel, zero, control, "CNTRL ", "DUPLEX_CANCEL")
VESK_EXPORT(157, SetRewindMode, VESK_NO_TRACE, port_int, kSetRewindMode, minus1, own, set_rewind_mode)
VESK_EXPORT(158, GetRewindMode, VESK_NO_TRACE, port, kGetRewindMode, minus1, own, get_rewind_mode)
VESK_EXPORT(161, DunitErrorLogCreateReq, "DunitErrorLogCreateReq", port_uint, kCntrlDunitLogStart, zero, own, duplex_log_request)
VESK_EXPORT(162, GetDunitErrorLogDataLength, "GetDunitErrorLogDataLength", port, kInfoDunitLogLength, minus1, own, duplex_log_length)
VESK_EXPORT(163, GetDunitErrorLogData, "GetDunitErrorLogData", port_buffer_size, kInfoDunitLogData, minus1, own, duplex_log_data)
VESK_EXPORT(164, GetDunitErrorLogStatus, "GetDunitErrorLogStatus", port_buffer_size, kInfoDunitLogSts, minus1, own, duplex_log_status)
VESK_EXPORT(175, GetPrinterErrorLog, "GetPrinterErrorLog", port_int_buffer, kInfoErrLog, minus1, own, raw_error_log)
VESK_EXPORT(183, GetCounterLifeEX, "GetCounterLifeEX", port_uint, kCounterLifeEx, minus1, indexed, "MNT_RD", "COUNTER_LIFE", "CL")
VESK_EXPORT(184, GetCounterMatteEX, "GetCounterMatteEX", port_uint, kCounterMatteEx, minus1, indexed, "MNT_RD", "COUNTER_MATTE", "CMAT")
VESK_EXPORT(186, GetRegisterName, VESK_NO_TRACE, port_buffer_size, kNoCommand, minus1, own, register_name)
VESK_EXPORT(187, GetNumOfErrorLogData, "GetNumOfErrorLogData", port, kErrorLogCount, minus1, own, error_log_count)
VESK_EXPORT(188, GetErrorLogData, "GetErrorLogData", port_uint_buffer_size, kErrorLogRecord, minus1, own, error_log_record)
// clang-format on
