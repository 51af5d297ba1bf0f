// Status record, reports to the back board and the output status monitor.
#include "board/status.h"
#include "board/sysinfo.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "chassis/ipclient.h"
#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "routing/tsip.h"
#include "routing/tsip_params.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <pthread.h>
#include <sys/sysinfo.h>

namespace {

constexpr u8 MAX_CARD_SLOT = 15;
constexpr u8 BACKBOARD_SLOT = 16;
constexpr u32 THREAD_START_FAILED = 1537;
constexpr u32 SELECT_SETTLE_US = 10;
constexpr const char *STAT_FILE = "/proc/stat";
constexpr const char *XADC_FILE = "/sys/bus/iio/devices/iio:device0/in_temp0_raw";
constexpr size_t XADC_TEXT_MAX = 1024;

struct MemFigures_st {
    u32 freePercent = 0;
    u32 uptime = 0;
};

struct StatusState_st {
    SubBoardStatus_st record{};
    std::array<StatusMonitorChannel_st, STATUS_MONITOR_CHANNELS> monitor{};
    MemFigures_st lastMem{};
};

StatusState_st &State()
{
    static StatusState_st s_state;
    return s_state;
}

// The slot is an index into the 17-entry chassis tables, where 16 is the
// back board: a card never takes a number above 15.
u8 CheckedSlot(u32 slot, const char *caller)
{
    if (slot > MAX_CARD_SLOT) {
        log_printf("ERROR", "SYS", "[%s:%d] SlotID %u out of range, slot 0 used\n", caller, __LINE__, slot);
        return 0;
    }
    return static_cast<u8>(slot);
}

void PutU32(u8 *out, u32 v)
{
    for (u32 i = 0; i < 4; ++i) {
        out[i] = static_cast<u8>(v >> (8 * i));
    }
}

}  // namespace

u32 Status_Init()
{
    StatusState_st &s = State();
    s.record = SubBoardStatus_st{};
    s.record.u8SlotID = CheckedSlot(FPGA_GetSlotID(), __func__);
    return 0;
}

SubBoardStatus_st *Status_GetStatusHandler()
{
    return &State().record;
}

u8 Status_GetSlotID()
{
    return State().record.u8SlotID;
}

void Status_SetSlotID(u8 slot)
{
    State().record.u8SlotID = CheckedSlot(slot, __func__);
}

u16 Status_GetSubBoardPlugStatus()
{
    return State().record.u16PlugStatus;
}

void Status_SetSubBoardPlugStatus(u16 mask)
{
    State().record.u16PlugStatus = mask;
}

u16 Status_GetSubBoardIPCommflag()
{
    return State().record.u16PlugStatus;
}

u8 Status_CheckSubBoardPlugExist(u8 slot)
{
    if (slot >= 16) {
        LOG_AT("ERROR", "SYS", "SlotID out of range!\n");
        return 0;
    }
    return (State().record.u16PlugStatus >> slot) & 1;
}

u8 Status_GetIPReqflag()
{
    return State().record.u8IPReqFlag;
}

void Status_SetIPReqflag(u8 flag)
{
    State().record.u8IPReqFlag = flag;
}

u8 Status_GetCommFinishflag()
{
    return State().record.u8CommFinishFlag;
}

void Status_SetCommFinishflag(u8 flag)
{
    State().record.u8CommFinishFlag = flag;
}

int Status_SetSystemTime(u32 seconds)
{
    char when[32];
    if (!QXSYS_FormatSetTime(seconds, when, sizeof(when))) {
        LOG_AT("ERROR", "SYS", "no calendar time for %u s\n", seconds);
        return 1;
    }
    std::printf("##set time## date -s \"%s\"\r\n", when);
    return Cmd_Run({"date", "-s", when});
}

void Status_get_cpuoccupy(CpuOccupy_st *sample)
{
    if (sample == nullptr) {
        return;
    }
    FILE *fp = std::fopen(Path_Resolve(STAT_FILE).c_str(), "r");
    if (fp == nullptr) {
        log_printf("ERROR", "WEB", "[%s:%d] open file err /proc/stat\r\n\n", __func__, __LINE__);
        return;
    }
    CpuOccupy_st read{};
    int n = std::fscanf(fp, "%19s %u %u %u %u %u %u %u", read.name, &read.user, &read.nice, &read.system,
                        &read.idle, &read.iowait, &read.irq, &read.softirq);
    std::fclose(fp);
    if (n == 8) {
        *sample = read;
    }
}

double Status_CalculateCpuUsage(const CpuOccupy_st *older, const CpuOccupy_st *newer)
{
    if (older == nullptr || newer == nullptr) {
        return 0;
    }
    auto total = [](const CpuOccupy_st &c) {
        return static_cast<double>(c.user) + c.nice + c.system + c.idle + c.softirq + c.iowait + c.irq;
    };
    const double dTotal = total(*newer) - total(*older);
    const double dIdle = static_cast<double>(newer->idle) - static_cast<double>(older->idle);
    if (dTotal == 0) {
        return 0;
    }
    return 100.0 - dIdle / dTotal * 100.0;
}

double Status_GetCpuUsage()
{
    CpuOccupy_st older{};
    CpuOccupy_st newer{};
    Status_get_cpuoccupy(&older);
    Timer_sleep(1);
    Status_get_cpuoccupy(&newer);
    return Status_CalculateCpuUsage(&older, &newer);
}

void Status_BuildSystemInfo(u8 out[STATUS_SYSINFO_LEN], double cpuUsage)
{
    StatusState_st &s = State();
    struct sysinfo info {};
    if (sysinfo(&info) == 0 && info.totalram > 0) {
        const double unit = info.mem_unit != 0 ? info.mem_unit : 1;
        const double freeMiB = static_cast<double>(info.freeram) * unit / 1048576.0;
        const double totalMiB = static_cast<double>(info.totalram) * unit / 1048576.0;
        s.lastMem.freePercent = static_cast<u32>(freeMiB / totalMiB * 100.0);
        s.lastMem.uptime = static_cast<u32>(info.uptime);
    } else {
        std::printf("GetMemInfo: sysinfo() error");
    }
    std::memset(out, 0, STATUS_SYSINFO_LEN);
    PutU32(out, s.lastMem.freePercent);
    PutU32(out + 4, s.lastMem.uptime);
    u64 bits = 0;
    static_assert(sizeof(bits) == sizeof(cpuUsage));
    std::memcpy(&bits, &cpuUsage, sizeof(bits));
    for (u32 i = 0; i < 8; ++i) {
        out[8 + i] = static_cast<u8>(bits >> (8 * i));
    }
    out[16] = FPGA_GetPortNumber();
}

u32 Status_reportSystemInfo()
{
    std::array<u8, STATUS_SYSINFO_LEN> report{};
    Status_BuildSystemInfo(report.data(), Status_GetCpuUsage());
    return IPComm_SendData2Slot(BACKBOARD_SLOT, STATUS_CMD_SYSTEM_INFO, report.data(), STATUS_SYSINFO_LEN);
}

u32 status_reportAlarm(u8 a, u8 b, u8 c)
{
    const std::array<u8, 3> alarm{a, b, c};
    return IPComm_SendData2Slot(BACKBOARD_SLOT, STATUS_CMD_ALARM, alarm.data(), alarm.size());
}

u32 Status_SendTemperature(u8 temperature)
{
    if (Status_GetIPReqflag() != 1) {
        return 0;
    }
    return IPComm_SendData(Resource_getBoardIPAddress(BACKBOARD_SLOT), STATUS_CMD_TEMPERATURE, &temperature, 1);
}

u32 Status_TemperatureFromRaw(u32 raw)
{
    const double degrees = static_cast<double>(raw) * 503.975 / 4096.0 - 273.15;
    return degrees < 0 ? 0 : static_cast<u32>(degrees);
}

u32 Status_GetZynqTemperatureByXADC()
{
    // The sensor file is read directly: no shell is needed to read a file.
    FILE *fp = std::fopen(Path_Resolve(XADC_FILE).c_str(), "r");
    if (fp == nullptr) {
        LOG_AT("ERROR", "SYS", "Error: call popen failed!\n");
        return 0;
    }
    std::array<char, XADC_TEXT_MAX + 1> text{};
    size_t n = std::fread(text.data(), 1, XADC_TEXT_MAX, fp);
    std::fclose(fp);
    text[n] = '\0';
    return Status_TemperatureFromRaw(static_cast<u32>(std::strtoul(text.data(), nullptr, 10)));
}

void Status_MonitorCycle(const TsipOutputParams *params, const Resource_st *self)
{
    if (params == nullptr) {
        return;
    }
    const bool fta01 = Tuner_IsDVBS2FTA01() != 0;
    const bool ci01 = Tuner_IsDVBS2CI01() != 0;
    const bool absCi = Tuner_IsABSCI() != 0;
    u32 count = 0;
    if ((fta01 || ci01 || absCi) && self != nullptr) {
        count = static_cast<u8>(self->u16OutputChannelNum);
    }
    StatusState_st &s = State();
    for (u32 i = 0; i < count && i < STATUS_MONITOR_CHANNELS; ++i) {
        StatusMonitorChannel_st &ch = s.monitor[i];
        u8 enabled = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(TSIP_GetBlockLock());
            enabled = params->enable[i];
        }
        if (enabled == 0) {
            ch = StatusMonitorChannel_st{};
            continue;
        }
        const u32 source = fta01 ? i + 2 : (ci01 || absCi) ? i : i + 8;
        FPGA_REG_Write(STATUS_REG_SOURCE_SELECT, source);
        Timer_usleep(SELECT_SETTLE_US);
        u32 rate = 0;
        u32 spare = 0;
        FPGA_REG_Read(STATUS_REG_SOURCE_RATE, &rate);
        FPGA_REG_Read(STATUS_REG_SOURCE_SPARE, &spare);
        if (rate == 0) {
            ch.absentCount++;
            ch.presentCount = 0;
            if (ch.stopped == 0 && ch.absentCount > STATUS_MONITOR_LIMIT) {
                log_printf("INFO", "COMM", "[%s:%d] input bitrate interrupt, output channel[%d] stop!\n", __func__,
                           __LINE__, static_cast<int>(i));
                TSIP_DisableOutputIp(static_cast<u16>(i), source);
                ch.stopped = 1;
            }
        } else {
            ch.presentCount++;
            ch.absentCount = 0;
            if (ch.stopped != 0 && ch.presentCount > STATUS_MONITOR_LIMIT) {
                log_printf("INFO", "COMM", "[%s:%d] input bitrate resume, output channel[%d] restart!\n",
                           __func__, __LINE__, static_cast<int>(i));
                TSIP_SetOutputChannel(static_cast<u16>(i));
                ch.stopped = 0;
            }
        }
    }
}

void *Status_MonitorTask(void *)
{
    const TsipOutputParams *params = Parameter_GetTsipParamsHandle();
    const Resource_st *self = Resource_getSelfHandle();
    for (;;) {
        Status_MonitorCycle(params, self);
        Timer_usleep(STATUS_MONITOR_PERIOD_US);
    }
    return nullptr;
}

u32 Status_MonitorInit()
{
    pthread_t thread{};
    int rc = pthread_create(&thread, nullptr, Status_MonitorTask, nullptr);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] Status Monitor thread create error :%s(errno: %d)\n", __func__,
                   __LINE__, std::strerror(rc), rc);
        return THREAD_START_FAILED;
    }
    log_printf("INFO", "COMM", "[%s:%d] Status Monitor pthread create successfully!\n", __func__, __LINE__);
    rc = pthread_detach(thread);
    if (rc != 0) {
        log_printf("ERROR", "COMM", "[%s:%d] Status Monitor thread detach error :%s(errno: %d)\n", __func__,
                   __LINE__, std::strerror(rc), rc);
        return THREAD_START_FAILED;
    }
    log_printf("INFO", "COMM", "[%s:%d] Status Monitor pthread detach successfully!\n", __func__, __LINE__);
    return 0;
}

StatusMonitorChannel_st Status_GetMonitorChannel(u32 channel)
{
    return channel < STATUS_MONITOR_CHANNELS ? State().monitor[channel] : StatusMonitorChannel_st{};
}

void Status_ResetMonitor()
{
    State().monitor.fill(StatusMonitorChannel_st{});
}
