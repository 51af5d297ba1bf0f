// Status record, the figures of the reports and the temperature report.
#include "board/status.h"
#include "board/sysinfo.h"

#include "board/resource.h"
#include "core/cmd.h"
#include "core/log.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <sys/sysinfo.h>

namespace {

constexpr u8 MAX_CARD_SLOT = 15;
constexpr const char *STAT_FILE = "/proc/stat";
constexpr const char *XADC_FILE = "/sys/bus/iio/devices/iio:device0/in_temp0_raw";
constexpr size_t XADC_TEXT_MAX = 1024;

// Figures of the last successful sysinfo() call. They sit in the shared state so that
// Status_BuildSystemInfo can repeat them when a later call fails.
struct MemFigures_st {
    u32 freePercent = 0;
    u32 uptime = 0;
};

struct StatusState_st {
    SubBoardStatus_st record{};
    MemFigures_st lastMem{};
};

// Function-local static: built at the first call, so the accessors work whatever order other
// static objects start in.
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

// Lowest byte first, whatever the CPU's byte order: 0x01020304 is stored as 04 03 02 01.
void PutU32(u8 *out, u32 v)
{
    for (u32 i = 0; i < 4; ++i) {
        out[i] = static_cast<u8>(v >> (8 * i));
    }
}

}  // namespace

// Clears the whole record, plug mask and link flags included, before it takes the slot, so flags
// set earlier are lost. The kept memory figures are not touched.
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
    // The check comes before the shift: a count as large as a u8 allows would exceed the width of
    // the shifted int, which is undefined.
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
    // The text takes 19 characters and its zero, so 32 bytes are enough; false therefore means
    // that the seconds gave no usable calendar time.
    if (!QXSYS_FormatSetTime(seconds, when, sizeof(when))) {
        LOG_AT("ERROR", "SYS", "no calendar time for %u s\n", seconds);
        return 1;
    }
    std::printf("##set time## date -s \"%s\"\r\n", when);
    return Cmd_Run({"date", "-s", when});
}

// Reads the first line of the file, the sum over all CPUs. The caller's sample changes only after
// a full parse; on any failure it keeps what it held.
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
    // The width 19 leaves room for the terminating zero in the 20-byte name.
    int n = std::fscanf(fp, "%19s %u %u %u %u %u %u %u", read.name, &read.user, &read.nice, &read.system,
                        &read.idle, &read.iowait, &read.irq, &read.softirq);
    std::fclose(fp);
    if (n == 8) {
        *sample = read;
    }
}

// Share of the elapsed ticks that were not idle: if the total grows by 200 and idle by 50, the
// result is 100 - 25 = 75. Waiting for I/O counts as busy, because only the idle field is taken
// off.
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
    // Two equal samples, or two failed reads that left zeros, would divide by zero.
    if (dTotal == 0) {
        return 0;
    }
    return 100.0 - dIdle / dTotal * 100.0;
}

// Blocks the caller during the sleep between the samples. Both start as zeros, so if one read
// fails the result is the average since boot instead of the current load.
double Status_GetCpuUsage()
{
    CpuOccupy_st older{};
    CpuOccupy_st newer{};
    Status_get_cpuoccupy(&older);
    Timer_sleep(1);
    Status_get_cpuoccupy(&newer);
    return Status_CalculateCpuUsage(&older, &newer);
}

// Layout: bytes 0-3 free memory in percent, 4-7 uptime in seconds, 8-15 the bits of the double, 16
// the port number; 17-23 stay zero. Multi-byte values go lowest byte first.
void Status_BuildSystemInfo(u8 out[STATUS_SYSINFO_LEN], double cpuUsage)
{
    StatusState_st &s = State();
    struct sysinfo info {};
    // The total is the divisor, so a zero total is handled like a failed call and the previous
    // figures are sent again.
    if (sysinfo(&info) == 0 && info.totalram > 0) {
        const double unit = info.mem_unit != 0 ? info.mem_unit : 1;
        const double freeMiB = static_cast<double>(info.freeram) * unit / 1048576.0;
        const double totalMiB = static_cast<double>(info.totalram) * unit / 1048576.0;
        // The fraction is cut: 300 of 1024 MiB free gives 29.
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
    // memcpy takes the bit pattern of the double without breaking the aliasing rules; a cast would
    // convert the value instead.
    std::memcpy(&bits, &cpuUsage, sizeof(bits));
    for (u32 i = 0; i < 8; ++i) {
        out[8 + i] = static_cast<u8>(bits >> (8 * i));
    }
    out[16] = FPGA_GetPortNumber();
}

namespace {

std::atomic<StatusSendDataFn> g_linkSend{nullptr};

}  // namespace

void Status_SetLinkSender(StatusSendDataFn send) { g_linkSend.store(send); }

u32 Status_SendTemperature(u8 temperature)
{
    if (Status_GetIPReqflag() != 1) {
        return 0;
    }
    // Loaded once, so the null check and the call use the same pointer even if another thread
    // installs a different sender in between.
    const StatusSendDataFn send = g_linkSend.load();
    if (send == nullptr) {
        LOG_AT("DEBUG", "SYS", "no chassis link installed: temperature %u not reported\n", temperature);
        return 0;
    }
    return send(Resource_getBoardIPAddress(RESOURCE_BACKBOARD_SLOT), STATUS_CMD_TEMPERATURE, &temperature, 1);
}

// Scales the 12-bit reading to kelvin and then shifts it to Celsius: raw 2400 gives 295.29 -
// 273.15 = 22.14, so 22. Raw 2219 falls just below zero and gives 0.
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
    // The buffer has one byte more than fread may fill, so this index is valid even for a full
    // read. Text without a number parses as 0 and ends as 0 degrees.
    text[n] = '\0';
    return Status_TemperatureFromRaw(static_cast<u32>(std::strtoul(text.data(), nullptr, 10)));
}
