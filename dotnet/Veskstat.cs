// The .NET binding: the library's exports as they are (Native), and a layer
// over them with exceptions, enums and a page-layout object. Builds with Mono's
// mcs and any C# compiler; no unsafe code.
//
// The library is found by the Windows module name, "veskstat64": Windows and
// Wine load veskstat64.dll from the application's folder or the search path.
// On Linux, Veskstat.dll.config beside Veskstat.dll maps that name to the
// shipped library's soname, libveskstat.so.0 (Mono's dllmap), so that
// LD_LIBRARY_PATH at the simulator's folder swaps in the simulated library
// as it does for C programs. An application that compiles this file into its
// own assembly ships the same map as <application>.exe.config.
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.Runtime.InteropServices;
using System.Text;

namespace Veskstat {

// The exports under their current names (the older Lg names reach the same
// functions), with the header's types: text outputs are byte buffers of the
// sizes the header gives, zero-terminated by the library. Winapi is
// __stdcall on Windows and the C convention elsewhere.
public static class Native {
  public const string Module = "veskstat64";

  // Text buffers of the information queries ("must hold 4097 bytes").
  public const int TextSize = 4097;
  // Reply buffers of the error log, colour and firmware queries.
  public const int ReplySize = 4096;

  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetPrinterPortNum([Out] byte[] list, int size);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetRegisterName(int port, [Out] byte[] buffer, uint size);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetUSBTimeout(int port, uint seconds);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetPrinterFilter(int on);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCommand(int port, byte[] data, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCommandEX(int port, byte[] frame, int length, [Out] byte[] reply,
                                        int capacity);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetStatus(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetDunitStatus(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetFirmwVersion(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetSensorInfo(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMedia(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaClass(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetPQTY(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetResolutionH(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetResolutionV(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetFreeBuffer(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaLotNo(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaColorOffset(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaCounter(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetSerialNo(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterL(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterLifeEX(int port, uint index);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterDuplex(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterMatte(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterMatteEX(int port, uint index);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterA(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterB(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterP(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCounterM(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetClearCounterA(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetClearCounterB(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetClearCounterM(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCounterP(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int CancelPrint(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCancelDuplexPrint(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int InitializePrinter(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int CutPaper(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetPQTY(int port, int quantity);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMediaSize(int port, int media_size);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetResolution(int port, int resolution);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetRewindMode(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetRewindMode(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int StartPageLayout(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SendImageData(int port, byte[] data, int x, int y, int width,
                                         int height);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int PrintImageData(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int EndPageLayout(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetNumOfErrorLogData(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetErrorLogData(int port, uint index, [Out] byte[] buffer, uint size);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetPrinterErrorLog(int port, int number, [Out] byte[] buffer);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int DunitErrorLogCreateReq(int port, uint mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetDunitErrorLogStatus(int port, [Out] byte[] buffer, uint size);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetDunitErrorLogDataLength(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetDunitErrorLogData(int port, [Out] byte[] buffer, uint size);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetFirmwUpdateMode(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetFirmwDataWrite(int port, byte[] data, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetDunitUpdateStatus(int port, [Out] byte[] reply);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetDunitFirmwUpdateMode(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetDunitFirmwDataWrite(int port, byte[] data, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetColorDataWrite(int port, byte[] data, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetColorDataWriteTmp(int port, byte[] data, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetColorDataVersion(int port, byte[] version, uint length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetColorDataVersionTmp(int port, byte[] version, uint length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetColorDataVersion(int port, [Out] byte[] reply);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetColorDataChecksum(int port, [Out] byte[] reply);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetColorDataVersionRes(int port, [Out] byte[] reply, int table_type);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetColorDataChecksumRes(int port, [Out] byte[] reply, int table_type);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetColorDataVersionResEX(int port, [Out] byte[] reply, int table_type,
                                                    int sub_number);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetColorDataChecksumResEX(int port, [Out] byte[] reply, int table_type,
                                                     int sub_number);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaIdSetInfo(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetColorDataClear(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetGammaTable(int port, byte[] data, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetGammaTableChecksum(int port, [Out] byte[] reply);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetDataTableClear(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCutterMode(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetRetentionMode(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetOvercoatFinish(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetRetryControl(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetRfidMediaClass(int port, [Out] byte[] reply);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetRfidReserveData(int port, [Out] byte[] reply, int number);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetInitialMediaCount(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabTowerStatus(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabGroupNo(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabSerialNo(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabPrinterAdd(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabPowerVolt(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabECurrentMax(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabECurrentP(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabECurrentT(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabSrtSensor(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabGroupNo(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabSerialNo(int port, int value, int final);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabGroupNoIni(int port, int first, int second, int flag);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabOutputDest(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabPrinterAdd(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabPowerVolt(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabECurrentMax(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabSrtSensor(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabBackprintData(int port, byte[] text, int length);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int StopPrint(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabBreakPrint(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabShootRestart(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabStartDiagMode(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabEndDiagMode(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetMiniLabMotorOp(int port, int code);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabSensorInfo(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMiniLabMotorStatus(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetDuplexBreakPoint(int port, int status);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCutPaper(int port, int value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCutPaper(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetVersionDuplex(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetFullCutterSetUp(int port, int cut1, int cut2, int cut3, int cut4);
  [DllImport(Module, CallingConvention = CallingConvention.Cdecl, SetLastError = true)]
  public static extern int SetFullCutterSetUpEX(int port, int count, int end, int cut1, int cut2,
                                                int cut3, int cut4, int cut5, int cut6);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCutControl(int port, int first, int second, int third);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCutControlStatus(int port, out int first, out int second,
                                               out int third);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetPaperFeed(int port, int first, int second, int third);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetHalfcutPrintPos(int port, int pos1, int pos2);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetHalfcutDesignInfo(int port, byte selector);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCreaseLine(int port, ushort count, ushort second, ushort third,
                                         ushort[] positions);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetSlitterCtrl(int port, ushort value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetCreaserUnitDisable(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetCreaserUnitDisable(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetSlitterUnitDisable(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetSlitterUnitDisable(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetStandbyTime(int port, uint value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetStandbyTime(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetEndKeepMode(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetEndKeepMode(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetUSBSerialEnable(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetUSBSerialEnable(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetContPanorama(int port, uint first, uint second);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetPanoramaPrintable(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetPrintSpeed(int port, int speed);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetDecurlCtrl(int port, ushort value);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetPreventBandUnevenness(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetRibbonChangeAfterMode(int port, int mode);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetRibbonChangeAfterMode(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetSysTime(int port, byte[] time);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int SetPrinterRestart(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaCounterH(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaCountOffset(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetExtensionStatus(int port);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetMediaExtensionCode(int port, [Out] byte[] text);
  [DllImport(Module, CallingConvention = CallingConvention.Winapi, SetLastError = true)]
  public static extern int GetSupportedMediaInfo(int port, [Out] byte[] text);

  // Linux only (Windows: Marshal.GetLastWin32Error).
  [DllImport(Module, CallingConvention = CallingConvention.Winapi)]
  public static extern uint VeskGetLastError();
  // Static text: an IntPtr, so the marshaller never frees it.
  [DllImport(Module, CallingConvention = CallingConvention.Winapi)]
  public static extern IntPtr VeskGetErrorText(uint error);
}

// The group bit of a status word (bits 16 to 22); the member is bits 0 to 15.
public enum StatusGroup : uint {
  None = 0,
  // Idle (member 0x0001), busy (0x0002) and the other states of status 0
  // to 900, 1100 and 1200.
  State = 0x00010000,
  // Status 1000 to 1600 and 6000.
  Status1000 = 0x00020000,
  // Status 2000 to 2900.
  Status2000 = 0x00040000,
  // Status 3000.
  Status3000 = 0x00080000,
  // The printer is updating its firmware: one bit per step.
  FirmwareUpdate = 0x00100000,
  // A device error: the member is its number minus 5000.
  DeviceError = 0x00200000,
  // Status 6010 to 6070.
  Status6000 = 0x00400000,
}

// A status word of GetStatus or GetDunitStatus.
public struct PrinterStatus {
  public const uint IdleWord = 0x00010001, BusyWord = 0x00010002;
  // Failed: the query failed, or the printer reported a number the library
  // does not list. PortLost: a time-out lost the port until FindPrinters.
  public const uint FailedWord = 0x80000000, PortLostWord = 0x80000001;

  public readonly uint Word;
  public PrinterStatus(int word) { Word = unchecked((uint)word); }

  public StatusGroup Group {
    get { return Failed ? StatusGroup.None : (StatusGroup)(Word & 0x007F0000u); }
  }
  public int Member {
    get { return (int)(Word & 0xFFFFu); }
  }
  public bool Failed {
    get { return (Word & 0x80000000u) != 0; }
  }
  public bool PortLost {
    get { return Word == PortLostWord; }
  }
  public bool Idle {
    get { return Word == IdleWord; }
  }
  public bool Busy {
    get { return Word == BusyWord; }
  }
  // The device error number (5000 and up), or 0.
  public int DeviceError {
    get { return Group == StatusGroup.DeviceError ? 5000 + Member : 0; }
  }
  public override string ToString() { return "0x" + Word.ToString("X8"); }
}

// Media size numbers for SetMediaSize (0 to 399; any other number of the
// range casts to this type). These are the sizes that printers of layout
// groups B and C (kinds 3 to 8, 20 to 22, 30, 90 and 91) share; the
// reference lists every printer kind's.
public enum MediaSize {
  None = 0,
  Size3_5x5 = 1,         // one 1548 x 1088 panel
  Size5x7 = 2,           // one 1548 x 2138 panel
  Size4x6 = 3,           // one 1844 x 1240 panel
  Size6x8 = 4,           // one 1844 x 2436 panel
  Size6x9 = 5,           // one 1844 x 2740 panel
  TwoSize4x6On6x8 = 6,   // two 1844 x 1240 panels
  TwoSize3_5x5On5x7 = 7, // two 1548 x 1088 panels
  Size4x6Variant = 8,    // as Size4x6 on the page; the printer takes it as a variant
}

// A failed call: the export, its failure value and the calling thread's
// last error right after it. A call that sets none leaves an earlier
// call's: the header names the exports that set it.
public class VeskstatException : Exception {
  public readonly string Function;
  public readonly long Result;
  public readonly uint LastError;

  public VeskstatException(string function, long result, uint lastError)
      : base(function + " failed with " + result + " (last error " + lastError + ": " +
             Library.ErrorText(lastError) + ")") {
    Function = function;
    Result = result;
    LastError = lastError;
  }
}

public static class Library {
  static readonly bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;
  static readonly Encoding latin1 = Encoding.GetEncoding(28591);

  // The calling thread's last error as the library left it: right after a
  // failed call, the one that call set.
  public static uint LastError() {
    return windows ? unchecked((uint)Marshal.GetLastWin32Error()) : Native.VeskGetLastError();
  }

  public static string ErrorText(uint error) {
    if (windows) return new Win32Exception(unchecked((int)error)).Message;
    return Marshal.PtrToStringAnsi(Native.VeskGetErrorText(error));
  }

  // The failure of `function` with `result`, read before anything else runs
  // on this thread.
  internal static VeskstatException Failure(string function, long result) {
    return new VeskstatException(function, result, LastError());
  }

  internal static string Text(byte[] buffer) {
    int length = Array.IndexOf(buffer, (byte)0);
    return latin1.GetString(buffer, 0, length < 0 ? buffer.Length : length);
  }

  // Finds the attached printers. Every Printer from an earlier call stands
  // for a port number that is no longer valid.
  public static Printer[] FindPrinters() {
    // Two bytes a port, and port numbers run to 127.
    byte[] list = new byte[256];
    int count = Native.GetPrinterPortNum(list, list.Length);
    if (count < 0) throw Failure("GetPrinterPortNum", count);
    count = Math.Min(count, list.Length / 2);
    Printer[] printers = new Printer[count];
    for (int port = 0; port < count; ++port)
      printers[port] = new Printer(port, list[2 * port], list[2 * port + 1]);
    return printers;
  }
}

// One port of the last FindPrinters.
public sealed class Printer {
  public readonly int Port;
  public readonly int Kind;   // the printer kind
  public readonly int Number; // its number among the printers of its kind

  internal Printer(int port, int kind, int number) {
    Port = port;
    Kind = kind;
    Number = number;
  }

  // The status word; a failed query is the word 0x80000000 (or 0x80000001
  // for a lost port), not an exception, as the printer may report an
  // unlisted number the same way.
  public PrinterStatus Status {
    get { return new PrinterStatus(Native.GetStatus(Port)); }
  }
  public PrinterStatus DuplexStatus {
    get { return new PrinterStatus(Native.GetDunitStatus(Port)); }
  }

  delegate int TextQuery(int port, byte[] text);

  static string Query(string function, TextQuery query, int port) {
    byte[] text = new byte[Native.TextSize];
    int result = query(port, text);
    if (result < 0) throw Library.Failure(function, result);
    return Library.Text(text);
  }

  static int Checked(string function, int result) {
    if (result < 0) throw Library.Failure(function, result);
    return result;
  }

  static void Sent(string function, int result) {
    if (result != 1) throw Library.Failure(function, result);
  }

  public string FirmwareVersion {
    get { return Query("GetFirmwVersion", Native.GetFirmwVersion, Port); }
  }
  public string SerialNumber {
    get { return Query("GetSerialNo", Native.GetSerialNo, Port); }
  }
  // The loaded media's text (its number, as the printer reports it).
  public string Media {
    get { return Query("GetMedia", Native.GetMedia, Port); }
  }
  public string SensorInfo {
    get { return Query("GetSensorInfo", Native.GetSensorInfo, Port); }
  }
  public int MediaCounter {
    get { return Checked("GetMediaCounter", Native.GetMediaCounter(Port)); }
  }
  public int FreeBuffers {
    get { return Checked("GetFreeBuffer", Native.GetFreeBuffer(Port)); }
  }
  public int LifeCounter {
    get { return Checked("GetCounterL", Native.GetCounterL(Port)); }
  }

  public string DevicePath {
    get {
      byte[] path = new byte[Native.TextSize];
      Checked("GetRegisterName", Native.GetRegisterName(Port, path, (uint)path.Length));
      return Library.Text(path);
    }
  }

  // Entries of the structured error log (printers that keep one).
  public int ErrorLogCount {
    get { return Checked("GetNumOfErrorLogData", Native.GetNumOfErrorLogData(Port)); }
  }

  // Record `index` of the structured log (0: the summary) as one line.
  public string ErrorLogRecord(int index) {
    if (index < 0) throw new ArgumentOutOfRangeException("index");
    byte[] line = new byte[Native.ReplySize];
    int result = Native.GetErrorLogData(Port, (uint)index, line, (uint)line.Length);
    if (result <= 0) throw Library.Failure("GetErrorLogData", result);
    return Library.Text(line);
  }

  public void SetMediaSize(MediaSize size) {
    Sent("SetMediaSize", Native.SetMediaSize(Port, (int)size));
  }

  public void SetResolution(int linesPerInch) {
    Sent("SetResolution", Native.SetResolution(Port, linesPerInch));
  }

  // Opens a page layout: the panels sent through it print together at
  // Print().
  public PageLayout StartPageLayout() {
    Sent("StartPageLayout", Native.StartPageLayout(Port));
    return new PageLayout(this);
  }

  // Composes a picture as the next panel of the page outside a layout; a
  // completed page prints.
  public void SendImage(Picture picture, int x, int y) {
    Sent("SendImageData",
         Native.SendImageData(Port, picture.Bytes, x, y, picture.Width, picture.Height));
  }

  // Prints the page composed so far (not while a layout is open).
  public void PrintImage() { Sent("PrintImageData", Native.PrintImageData(Port)); }

  public void CancelPrint() { Sent("CancelPrint", Native.CancelPrint(Port)); }
}

// A picture as SendImageData takes it: rows bottom-up, pixels blue, green,
// red, each row padded to a multiple of 4 bytes.
public sealed class Picture {
  public readonly int Width, Height;
  public readonly byte[] Bytes;

  public static int Stride(int width) { return (width * 3 + 3) & ~3; }

  // The library reads Stride(width) x height bytes from `bytes`: they must
  // be there.
  public Picture(byte[] bytes, int width, int height) {
    if (bytes == null) throw new ArgumentNullException("bytes");
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF / 3 - 1)
      throw new ArgumentOutOfRangeException("width and height must be positive");
    if ((long)Stride(width) * height > bytes.Length)
      throw new ArgumentException("fewer bytes than the picture's rows");
    Bytes = bytes;
    Width = width;
    Height = height;
  }

  // From rows top-down of red, green and blue, unpadded: most image
  // libraries' layout.
  public static Picture FromTopDownRgb(byte[] rgb, int width, int height) {
    if (rgb == null) throw new ArgumentNullException("rgb");
    if (width <= 0 || height <= 0 || (long)width * height * 3 > rgb.Length)
      throw new ArgumentException("fewer bytes than width x height x 3");
    // Row offsets below stay in int range.
    if (((long)width * 3 + 3) * height > int.MaxValue)
      throw new ArgumentException("a picture of more than 2 GiB");
    int stride = Stride(width);
    byte[] bytes = new byte[stride * height];
    for (int row = 0; row < height; ++row) {
      int from = row * width * 3, to = (height - 1 - row) * stride;
      for (int column = 0; column < width; ++column, from += 3, to += 3) {
        bytes[to] = rgb[from + 2];
        bytes[to + 1] = rgb[from + 1];
        bytes[to + 2] = rgb[from];
      }
    }
    return new Picture(bytes, width, height);
  }
}

// An open page layout. Print() prints its page and closes it. The library
// has no call that drops a composed page, so disposing a layout that was
// not printed prints nothing and leaves the port's layout open with its
// panels: the next layout on the port goes on with that page (FindPrinters
// starts every port afresh).
public sealed class PageLayout : IDisposable {
  readonly Printer printer;
  bool open = true;

  internal PageLayout(Printer printer) { this.printer = printer; }

  public bool IsOpen {
    get { return open; }
  }

  // Composes `picture` at x, y as the next panel of the page.
  public void Send(Picture picture, int x, int y) {
    if (!open) throw new ObjectDisposedException("PageLayout");
    printer.SendImage(picture, x, y);
  }

  // Prints the page; on failure the layout stays open, to print again.
  public void Print() {
    if (!open) throw new ObjectDisposedException("PageLayout");
    int result = Native.EndPageLayout(printer.Port);
    if (result != 1) throw Library.Failure("EndPageLayout", result);
    open = false;
  }

  public void Dispose() { open = false; }
}

} // namespace Veskstat
