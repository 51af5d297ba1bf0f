// Small reports to the back board.
#include "chassis/reports.h"

#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"

#include <array>

u32 Status_reportSystemInfo()
{
    std::array<u8, STATUS_SYSINFO_LEN> report{};
    Status_BuildSystemInfo(report.data(), Status_GetCpuUsage());
    return IPComm_SendData2Slot(RESOURCE_BACKBOARD_SLOT, STATUS_CMD_SYSTEM_INFO, report.data(), STATUS_SYSINFO_LEN);
}

u32 status_reportAlarm(u8 a, u8 b, u8 c)
{
    const std::array<u8, 3> alarm{a, b, c};
    return IPComm_SendData2Slot(RESOURCE_BACKBOARD_SLOT, STATUS_CMD_ALARM, alarm.data(), alarm.size());
}
