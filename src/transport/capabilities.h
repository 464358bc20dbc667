// The command capability table, the per-port flags built from it and the
// printer filter switch.
#pragma once

#include "transport/ports.h"

#include <cstdint>

namespace vesk {

inline constexpr int kCommandCount = 158;

// Models lo..hi support the command; a value above 1 is the firmware version
// they need at least.
struct ModelSpan {
  uint8_t lo = 0, hi = 0;
  int16_t value = 1;
};

struct CommandRow {
  int32_t id;
  const char* label; // descriptive only
  ModelSpan spans[6];
};

inline constexpr CommandRow kCommands[kCommandCount] = {
    {0, "", {{1, 28}}},
    {1, "", {{1, 28}}},
    {2, "", {{28, 28}}},
    {3, "", {{1, 10}, {13, 28}}},
    {4, "PIMAGE YPLANE", {{1, 10}, {13, 28}}},
    {5, "PIMAGE MPLANE", {{1, 10}, {13, 28}}},
    {6, "PIMAGE CPLANE", {{1, 10}, {13, 28}}},
    {7, "", {{3, 10}, {13, 28}}},
    {8, "PCNTRL QTY", {{1, 10}, {13, 28}}},
    {9, "PCNTRL START", {{1, 10}, {13, 28}}},
    {10, "", {{1, 10}, {13, 28}}},
    {11, "PCNTRL START", {{1, 10}, {13, 28}}},
    {12, "PINFO  FVER", {{1, 28}}},
    {13, "PINFO  SENSOR", {{1, 10}, {13, 28}}},
    {14, "PINFO  RESOLUTION_H", {{1, 10}, {13, 28}}},
    {15, "PINFO  RESOLUTION_V", {{1, 10}, {13, 28}}},
    {16, "PINFO  MEDIA", {{1, 10}, {13, 28}}},
    {17, "PSTATUS", {{1, 28}}},
    {18, "PMNT_RDCOUNTER_LIFE", {{1, 10}, {13, 28}}},
    {19, "PMNT_RDCOUNTER_A", {{1, 10}, {13, 28}}},
    {20, "PMNT_RDCOUNTER_B", {{1, 10}, {13, 28}}},
    {21, "PMNT_RDCOUNTER_P", {{3, 3}, {5, 5}, {13, 28}, {7, 10, 21}, {6, 6, 102}, {4, 4, 104}}},
    {22, "PMNT_WTCOUNTERP_SET", {{3, 3}, {5, 5}, {13, 28}, {7, 10, 21}, {6, 6, 102}, {4, 4, 104}}},
    {23, "PMNT_WTCOUNTER_CLEAR", {{1, 10}, {13, 28}}},
    {24, "PMNT_WTCOUNTER_CLEAR", {{1, 10}, {13, 28}}},
    {25, "PINFO  FREE_PBUFFER", {{1, 10}, {13, 28}}},
    {26, "PINFO  PQTY", {{1, 10}, {13, 28}}},
    {27, "PINFO  MQTY", {{1, 10}, {13, 28}}},
    {28, "PINFO  MCOLOR", {{1, 10}, {13, 28}}},
    {29, "PINFO  MLOT", {{1, 10}, {13, 28}}},
    {30, "PINFO  SERIAL_NUMBER", {{1, 28}}},
    {31, "PFW_UPDFLASH_REWRITE", {{1, 28}}},
    {32, "PFW_UPDFLASH_PROGRAM", {{1, 28}}},
    {33, "PTBL_CL", {{1, 10}, {13, 28}}},
    {34, "PTBL_WTCTRLD_UPDATE_LR", {{2, 10}, {13, 28}}},
    {35, "PTBL_WTVersion", {{1, 10}, {13, 28}}},
    {36, "PTBL_RDVersion", {{1, 10}, {13, 28}}},
    {37, "PMNT_RDCTRLD_CHKSUM", {{1, 10}, {13, 28}}},
    {38, "PCNTRL CUTTER", {{1, 10}, {13, 28}}},
    {39, "PMNT_RDMEDIA_ID_SET", {{2, 10}, {13, 28}}},
    {40, "PCNTRL RETENTION", {{3, 3}, {4, 4}, {7, 7}, {8, 8}, {28, 28}}},
    {41, "", {{1, 10}, {13, 28}}},
    {42, "", {{1, 10}, {13, 28}}},
    {43, "PLNMINFSTATUS", {{7, 10}, {28, 28}}},
    {44, "PLNMCTLGROUP_INI", {{7, 10}, {28, 28}}},
    {45, "PLNMCTLGROUP", {{7, 10}, {28, 28}}},
    {46, "PLNMCTLSERIAL", {{7, 10}, {28, 28}}},
    {47, "PLNMCTLBACKPRINT", {{7, 10}, {28, 28}}},
    {48, "PLNMCTLSTOP", {{7, 10}, {28, 28}}},
    {49, "PLNMCTLOUTPUT_DEST", {{7, 10}, {28, 28}}},
    {50, "PLNMCTLSRTR_MAXSENS", {{7, 10}, {28, 28}}},
    {51, "PLNMINFSRTR_MAXSENS", {{7, 10}, {28, 28}}},
    {52, "PLNMINFGROUP", {{7, 10}, {28, 28}}},
    {53, "PLNMINFSERIAL", {{7, 10}, {28, 28}}},
    {54, "PLNMCTLADDRESS", {{7, 10}, {28, 28}}},
    {55, "PCNTRL CANCEL", {{3, 10}, {13, 28}}},
    {56, "PCNTRL PRINTER_RESET", {{3, 10}, {13, 28}}},
    {57, "PCNTRL CUT_PAPER", {{3, 10}, {13, 28}}},
    {58, "PINFO  MEDIA_CLASS", {{3, 10}, {13, 28}}},
    {59, "PMNT_RDHEAD_RANK", {{1, 10}, {13, 28}}},
    {60, "PMNT_WTHEAD_RANK", {{1, 10}, {13, 28}}},
    {61, "PMNT_RDHEAT_SETTING", {{1, 10}, {13, 28}}},
    {62, "PMNT_WTHEAT_SETTING", {{1, 10}, {13, 28}}},
    {63, "PMNT_RDPRINT_POS_ADJUST", {{1, 10}, {13, 28}}},
    {64, "PMNT_WTPRINT_POS_ADJUST", {{1, 10}, {13, 28}}},
    {65, "PMNT_RDCUT_POS_ADJUST", {{1, 10}, {13, 28}}},
    {66, "PMNT_WTCUT_POS_ADJUST", {{1, 10}, {13, 28}}},
    {67, "PCNTRL OVERCOAT", {{13, 28}, {8, 8, 31}, {10, 10, 31}, {3, 6, 130}}},
    {68, "PIMAGE MULTICUT", {{3, 10}, {13, 28}}},
    {69, "PLNMCTLBREAK", {{7, 10}, {28, 28}}},
    {70, "PLNMCTLADDRESS", {{7, 10}, {28, 28}}},
    {71, "PLNMCTLVOLT", {{7, 10}, {28, 28}}},
    {72, "PLNMCTLCURRENT", {{7, 10}, {28, 28}}},
    {73, "PLNMINFVOLT", {{7, 10}, {28, 28}}},
    {74, "PLNMINFCURRENT", {{7, 10}, {28, 28}}},
    {75, "PLNMINFCURRENT_P", {{7, 10}, {28, 28}}},
    {76, "PLNMINFCURRENT_T", {{7, 10}, {28, 28}}},
    {77, "TCMD_RDTOW_MODE_CHANGE", {{28, 28}}},
    {78, "", {{28, 28}}},
    {79, "TCMD_RD", {{28, 28}}},
    {80, "TSTATUSTOW_SEN_STATUS", {{28, 28}}},
    {81, "TSTATUSTOW_MOT_STATUS", {{28, 28}}},
    {82, "PLNMCTLSHOOT_RESTART", {{28, 28}}},
    {83, "PTBL_WTCTRLD_UPDTMP_LR", {{2, 2}, {28, 28}}},
    {84, "PTBL_WTVersion_TMP", {{2, 2}, {28, 28}}},
    {85, "PMNT_RDCOUNTER_MATTE", {{13, 28}, {8, 8, 31}, {10, 10, 31}, {3, 6, 130}}},
    {86, "PMNT_RDCOUNTER_M", {{13, 28}, {8, 8, 31}, {10, 10, 31}, {3, 6, 130}}},
    {87, "PMNT_WTCOUNTER_CLEAR", {{13, 28}, {8, 8, 31}, {10, 10, 31}, {3, 6, 130}}},
    {88, "PTBL_WTCTRLD_UPDATE", {{1, 1}, {28, 28}}},
    {89, "PCNTRL BUFFCNTRL", {{13, 28}, {3, 6, 130}}},
    {90, "PTBL_RDLRD300_Version", {{19, 22}, {24, 24}, {25, 25}, {27, 27}, {28, 28}}},
    {91, "PTBL_RDLRD300_Checksum", {{19, 22}, {24, 24}, {25, 25}, {27, 27}, {28, 28}}},
    {92, "PINFO  PRINTER_REGION", {{13, 16}, {19, 26}, {28, 28}}},
    {93, "PINFO  MEDIA_REGION", {{13, 16}, {19, 26}, {28, 28}}},
    {94, "PINFO  MEDIA_CLASS_RFID", {{13, 13}, {14, 14}, {16, 16}, {19, 28}}},
    {95, "PINFO  RFID_RESV_DATA", {{13, 13}, {14, 14}, {16, 16}, {19, 28}}},
    {96, "PMNT_WTREGION_CLR", {{13, 16}, {19, 26}, {28, 28}}},
    {97, "PINFO  MQTY_DEFAULT", {{13, 13}, {14, 14}, {16, 16}, {19, 28}, {4, 4, 200}}},
    {98, "PMNT_WTREGION_SET", {{13, 16}, {19, 26}, {28, 28}}},
    {99, "PMNT_WTDUPLEX_BP_ECODE", {{17, 17}, {18, 18}}},
    {100, "PINFO  UNIT_STATUS", {{17, 17}, {18, 18}}},
    {101, "PINFO  UNIT_CUT_PAPER", {{17, 17}, {18, 18}, {25, 25, 52}}},
    {102, "PMNT_WTUNIT_CUT_PAPER", {{17, 17}, {18, 18}}},
    {103, "PMNT_RDCOUNTER_DUPLEX", {{17, 17}, {18, 18}, {25, 25, 52}}},
    {104, "PCNTRL DUPLEX_CANCEL", {{17, 17}, {18, 18}, {25, 25, 52}}},
    {105, "PINFO  UNIT_FVER", {{17, 17}, {18, 18}}},
    {106, "PCNTRL FULL_CUTTER_SET", {{19, 22}, {24, 24}, {27, 27}, {28, 28}, {4, 4, 160}}},
    {107, "PMNT_WTSTANDBY_TIME", {{19, 22}, {24, 24}, {25, 25}, {28, 28}}},
    {108, "PMNT_RDSTANDBY_TIME", {{19, 22}, {24, 24}, {25, 25}, {28, 28}}},
    {109, "PMNT_WTEND_KEEP_MODE", {{19, 22}, {24, 24}, {25, 25}, {27, 27}, {28, 28}}},
    {110, "PMNT_RDEND_KEEP_MODE", {{19, 22}, {24, 24}, {25, 25}, {27, 27}, {28, 28}}},
    {111, "PINFO  RQTY", {{19, 22}, {24, 24}, {25, 25}, {28, 28}}},
    {112, "PMNT_RDUSB_ISERI_SET", {{19, 22}, {24, 28}, {4, 4, 200}, {14, 14, 200}}},
    {113, "PMNT_WTUSB_ISERI_SET", {{19, 22}, {24, 28}, {4, 4, 200}, {14, 14, 200}}},
    {114, "", {{19, 22}, {24, 24}, {28, 28}}},
    {115, "", {{19, 22}, {24, 24}, {28, 28}}},
    {116, "PINFO  DUNIT_UPD_STS", {{17, 17, 111}, {18, 18, 111}}},
    {117, "PFW_UPDDUNIT_REWRITE", {{17, 17, 111}, {18, 18, 111}}},
    {118, "PFW_UPDDUNIT_PROGRAM", {{17, 17, 111}, {18, 18, 111}}},
    {119, "PCNTRL FULL_CUTTER_SET", {{24, 24}, {27, 27}, {28, 28}, {19, 22, 120}, {4, 4, 160}}},
    {120, "PINFO  PANORAMA_PRINT", {{24, 24}, {28, 28}, {19, 22, 120}}},
    {121, "PCNTRL DUNIT_LOG_START", {{17, 17, 117}, {18, 18, 117}}},
    {122, "PINFO  DUNIT_LOG_LENGTH", {{17, 17, 117}, {18, 18, 117}}},
    {123, "PINFO  DUNIT_LOG_DATA", {{17, 17, 117}, {18, 18, 117}}},
    {124, "PINFO  DUNIT_LOG_STS", {{17, 17, 117}, {18, 18, 117}}},
    {125, "PINFO  MEDIA_OFFSET", {{26, 26}, {28, 28}, {4, 4, 200}, {14, 14, 200}}},
    {126, "PCNTRL CONT_PANORAMA", {{28, 28}, {24, 24, 50}, {19, 22, 131}}},
    {127, "PCNTRL PRINTSPEED", {{24, 24}, {25, 25}, {27, 27}, {28, 28}}},
    {128,
     "PTBL_RDLRD300_Version",
     {{24, 24}, {25, 25}, {27, 27}, {28, 28}, {19, 19, 300}, {22, 22, 300}}},
    {129,
     "PTBL_RDLRD300_Checksum",
     {{24, 24}, {25, 25}, {27, 27}, {28, 28}, {19, 19, 300}, {22, 22, 300}}},
    {130, "PINFO  MEDIA_EXT_CODE", {{28, 28}, {19, 22, 133}}},
    {131, "PCNTRL CUT_MODE", {{28, 28}, {19, 22, 133}}},
    {132, "PCNTRL PAPER_FEED", {{28, 28}, {19, 22, 133}}},
    {133, "PINFO  CUT_MODE", {{28, 28}, {19, 22, 133}}},
    {134, "PCNTRL SET_SYS_TIME", {{27, 27}, {28, 28}}},
    {135, "PINFO  ERR_LOG", {{25, 25}, {27, 27}, {28, 28}, {24, 24, 50}, {19, 22, 140}}},
    {136, "PTBL_WTCTRLD_GAMMA16", {{25, 25}, {28, 28}, {24, 24, 50}}},
    {137, "PTBL_RDCTRLD_GAMMA16", {{25, 25}, {28, 28}, {24, 24, 50}}},
    {138, "PTBL_WTCTRLD_LRE_RESET", {{25, 25}, {28, 28}, {24, 24, 50}}},
    {139, "PINFO  EXTENSION_STATUS", {{25, 25, 120}, {17, 17, 140}, {18, 18, 140}}},
    {140, "PINFO  MEDIA_HALFCUT", {{21, 21, 154}}},
    {141, "PCNTRL HALFCUT_POS_ADJ", {{21, 21, 154}}},
    {142, "PCNTRL DECURL", {{27, 27}}},
    {143, "PMNT_RDCOUNTER_LIFE", {{19, 19, 300}, {21, 21, 300}, {22, 22, 300}}},
    {144, "PMNT_RDCOUNTER_MATTE", {{19, 19, 300}, {21, 21, 300}, {22, 22, 300}}},
    {145, "PMNT_RDSUPPORTED_MEDIA", {{19, 19, 300}, {21, 21, 300}, {22, 22, 300}}},
    {146, "PINFO  ERR_LOG_C", {{25, 25, 78}, {19, 19, 419}, {21, 21, 419}, {22, 22, 419}}},
    {147, "PINFO  ERR_LOG_C", {{25, 25, 78}, {19, 19, 419}, {21, 21, 419}, {22, 22, 419}}},
    {148, "PCNTRL CREASE_LINE", {{25, 25}}},
    {149, "PCNTRL SLITTER_SHIFT_VL", {{25, 25, 52}}},
    {150, "PMNT_WTCREASER_MODE_SET", {{25, 25, 92}}},
    {151, "PMNT_RDCREASER_MODE_SET", {{25, 25, 92}}},
    {152, "PMNT_WTSLITTER_MODE_SET", {{25, 25, 92}}},
    {153, "PMNT_RDSLITTER_MODE_SET", {{25, 25, 92}}},
    {154, "PCNTRL ANTI_UNEVENNESS", {{25, 25, 105}}},
    {155, "PMNT_WTRTBBON_CHG_MODE", {{25, 25, 120}}},
    {156, "PMNT_RDRTBBON_CHG_MODE", {{25, 25, 120}}},
    {157, "PCNTRL RESTART", {{25, 25, 120}}},
};

// The row's value for a model: 0 unsupported, 1 supported, N from firmware N.
constexpr int32_t command_value(const CommandRow& row, int32_t model) {
  for (const ModelSpan& s : row.spans)
    if (s.lo != 0 && model >= s.lo && model <= s.hi) return s.value;
  return 0;
}

// Row 0 is the id list, row p+1 the flags of port p.
extern int32_t g_capabilities[kPortTableSize][kCommandCount];
// 1: transactions refuse commands the port's printer does not support.
extern int32_t g_filter_on;

void build_capability_flags();

// The check every transaction makes before it touches the lock or a device.
bool refused(int port, int command_id);

} // namespace vesk
