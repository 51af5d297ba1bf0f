#pragma once
// The system page's commands: heartbeat, factory defaults, card reboot,
// tuner reboot, the source-address setting, the MIB export and direct FPGA
// register access; and the data-partition erase of the debug page.
#include "core/types.h"

#include <string>

constexpr const char *WEB_MIB_SOURCE_DIR = "/ombrix_app/app/MIBs/";
constexpr const char *WEB_MIB_WORK_DIR = "/tmp/MIB/";
constexpr const char *WEB_MIB_ARCHIVE = "/tmp/JN_MIB.tar.gz";
constexpr const char *WEB_ERASE_SCRIPT = "/ombrix_app/app/EraseDataMtd.sh";
constexpr const char *WEB_ERASE_FLAG = "/ombrix_data/EraseDataMtd.flag";

// Factory settings of every module and the JSON copy rewritten; 0.
u32 web_Default();
// 0 when the reboot was started, 1 otherwise.
u32 web_Reboot();
// 0 and "download/<board>_MIB.tar.gz" in out (512 bytes), or 1, 4, 779, 780.
u32 Web_ExportMIBs(char *out);
// Marks the data partition for erasing when the erase script is installed.
void Web_EraseData();
u32 web_REG_Read_fortest(u32 reg, u32 *value);
u32 web_REG_Write_fortest(u32 reg, u32 value);

u32 web_processBeat(std::string *response);
u32 web_processReadReg(std::string *response);
u32 web_processWriteReg(std::string *response);
u32 web_processDefault(std::string *response);
u32 web_processReboot(std::string *response);
u32 web_processRebootTuner(std::string *response);
u32 web_processGetSystemParam(std::string *response);
u32 web_processSetSystemParam(std::string *response);
u32 web_saveExportMibs(std::string *response);
