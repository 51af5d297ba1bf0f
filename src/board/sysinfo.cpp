// Chassis type, slot map, chassis-model flag and the system clock.
#include "board/sysinfo.h"

#include "core/cmd.h"
#include "core/err.h"
#include "core/log.h"
#include "core/platform.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr const char *UPTIME_FILE = "/proc/uptime";
constexpr u32 FAIL_ARG = 4;
constexpr u32 FAIL_TEXT = 1;

struct SysInfo_st {
    u8 u8TqvType = 0;
    u8 u8SlotMapReceived = 0;
    std::array<u8, QXSYS_SLOT_MAP_LEN> aru8SlotMap{};
    u8 u8IsRdk400 = 0;
};

// The lock guards all of info; each accessor takes it for one read or write, and Snapshot for a
// full copy.
struct SysState_st {
    std::mutex lock;
    SysInfo_st info;
};

// Starts with the identity map, so user slot n is hardware slot n until a map is set.
SysInfo_st DefaultInfo()
{
    SysInfo_st info;
    for (u32 i = 0; i < QXSYS_SLOT_MAP_LEN; ++i) {
        info.aru8SlotMap[i] = static_cast<u8>(i);
    }
    return info;
}

SysState_st &State()
{
    static SysState_st s{{}, DefaultInfo()};
    return s;
}

// Fixed numbering of the chassis that has one: user slot -> hardware slot.
constexpr std::array<u8, 7> FIXED_HW_OF_UI{10, 9, 8, 12, 13, 11, 14};
constexpr u8 FIXED_BACKBOARD = 16;

// Reverse search in the fixed table: hardware slot 12 is found at index 3 and gives user slot 3.
// The back board keeps 16, and a slot in neither place, such as 5, gives QXSYS_NO_SLOT.
u8 FixedUIOfHW(u8 hw)
{
    for (u32 ui = 0; ui < FIXED_HW_OF_UI.size(); ++ui) {
        if (FIXED_HW_OF_UI[ui] == hw) {
            return static_cast<u8>(ui);
        }
    }
    return hw == FIXED_BACKBOARD ? FIXED_BACKBOARD : QXSYS_NO_SLOT;
}

u8 FixedHWOfUI(u8 ui)
{
    if (ui < FIXED_HW_OF_UI.size()) {
        return FIXED_HW_OF_UI[ui];
    }
    return ui == FIXED_BACKBOARD ? FIXED_BACKBOARD : QXSYS_NO_SLOT;
}

// The map and its flag in one copy, so a conversion sees a consistent pair.
SysInfo_st Snapshot()
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    return s.info;
}

}  // namespace

void QXSYS_SetTqvType(u8 type)
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    s.info.u8TqvType = type;
}

u8 QXSYS_GetTqvType()
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    return s.info.u8TqvType;
}

// Switches the slot conversions over to the stored map. Set the map first: with the flag alone,
// they would use whatever map is stored, at start the identity. Only QXSYS_Reset takes the flag
// back.
void QXSYS_SetSlotMapFromeBaseboard()
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    s.info.u8SlotMapReceived = 1;
}

u8 QXSYS_IsSlotMapFromeBaseboard()
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    return s.info.u8SlotMapReceived;
}

// Copies 17 bytes, so the caller's array must be at least that long. The received flag is not
// changed here.
s32 QXSYS_SetSlotMap(const u8 *map)
{
    if (map == nullptr) {
        return -1;
    }
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    std::memcpy(s.info.aru8SlotMap.data(), map, QXSYS_SLOT_MAP_LEN);
    return 0;
}

s32 QXSYS_GetSlotMap(u8 *map)
{
    if (map == nullptr) {
        return -1;
    }
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    std::memcpy(map, s.info.aru8SlotMap.data(), QXSYS_SLOT_MAP_LEN);
    return 0;
}

// A received map takes precedence over the chassis type. Without one, type 0 means equal numbering
// and any other type the fixed table.
u8 QXSYS_HWSlot2UISlot(u8 type, u8 hwSlot)
{
    const SysInfo_st info = Snapshot();
    if (info.u8SlotMapReceived != 0) {
        for (u32 ui = 0; ui < QXSYS_SLOT_MAP_LEN; ++ui) {
            // If a hardware slot appears twice in the map, the lowest user slot wins.
            if (info.aru8SlotMap[ui] == hwSlot) {
                return static_cast<u8>(ui);
            }
        }
        // A hardware slot missing from the map comes back unchanged, whereas the fixed numbering
        // answers QXSYS_NO_SLOT.
        return hwSlot;
    }
    if (type != 0) {
        return FixedUIOfHW(hwSlot);
    }
    return hwSlot;
}

u32 IPconfig_GetFreeIP(u32 base, u8 slot, u8 chassisType)
{
    constexpr u8 BACKBOARD_UI_SLOT = 16;
    u8 shown = QXSYS_HWSlot2UISlot(chassisType, slot);
    u32 result;
    if (shown == BACKBOARD_UI_SLOT) {
        result = base;
    } else if (shown > BACKBOARD_UI_SLOT) {
        // A slot the chassis map does not know would land in another subnet.
        LOG_AT("ERROR", "SYS", "slot %d has no user slot in chassis type %d, no address\n", slot, chassisType);
        // Callers must check for 0 before they use the result as an address.
        return 0;
    } else if ((base & 0xFF) < 127) {
        // User slot 3 gets .14 from a base at .10, and .196 from one at .200. The offset is at
        // most 16, so neither direction leaves the last byte: .126 reaches .142 at most and .127
        // goes down to .111.
        result = base + shown + 1;
    } else {
        result = base - shown - 1;
    }
    LOG_AT("INFO", "SYS", "u8CMPType %d slot 0x%x assign IP:0x%x\n\n", chassisType, shown, result);
    return result;
}

u8 QXSYS_UISlot2HWSlot(u8 type, u8 uiSlot)
{
    const SysInfo_st info = Snapshot();
    if (info.u8SlotMapReceived != 0) {
        // The map is indexed by user slot, so this direction needs no search. The bound keeps a
        // number of 17 or more from reading past the array.
        return uiSlot < QXSYS_SLOT_MAP_LEN ? info.aru8SlotMap[uiSlot] : uiSlot;
    }
    if (type != 0) {
        return FixedHWOfUI(uiSlot);
    }
    return uiSlot;
}

void QXSYS_SetIsRdk400(u8 flag)
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    s.info.u8IsRdk400 = flag;
}

u8 QXSYS_GetIsRdk400()
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    return s.info.u8IsRdk400;
}

bool QXSYS_FormatSetTime(u32 seconds, char *out, u32 size)
{
    if (out == nullptr || size == 0) {
        return false;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) {
        return false;
    }
    // The text only ever holds these six numbers, each within its range.
    const int year = local.tm_year + 1900;
    // A zone behind UTC puts the first hours of 1970 into 1969, which is refused here. Second 60
    // is allowed for a leap second.
    if (year < 1970 || year > 9999 || local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 ||
        local.tm_mday > 31 || local.tm_hour < 0 || local.tm_hour > 23 || local.tm_min < 0 ||
        local.tm_min > 59 || local.tm_sec < 0 || local.tm_sec > 60) {
        return false;
    }
    const int n = std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d", year, local.tm_mon + 1,
                                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // snprintf returns the length the full text needs, so a value of size or more means it was
    // cut. The text needs 20 bytes with its zero.
    return n > 0 && static_cast<u32>(n) < size;
}

u32 QXSYS_SetSystemTime(u32 seconds)
{
    std::array<char, 32> when{};
    if (!QXSYS_FormatSetTime(seconds, when.data(), when.size())) {
        LOG_AT("ERROR", "SYS", "no calendar time for %u s\n", seconds);
        return ERR_PARAM;
    }
    const int rc = Cmd_Run({"date", "-s", when.data()});
    if (rc != 0) {
        LOG_AT("ERROR", "SYS", "date -s %s failed: %d\n", when.data(), rc);
        return static_cast<u32>(rc);
    }
    return 0;
}

u32 QXSYS_GetSystemTimeWebFormat(char *buf, u32 size)
{
    if (buf == nullptr || size <= 24) {
        return FAIL_ARG;
    }
    const time_t now = std::time(nullptr);
    struct tm utc {};
    if (gmtime_r(&now, &utc) == nullptr) {
        return FAIL_TEXT;
    }
    // strftime returns 0 when the text does not fit, and the buffer content is then undefined.
    if (std::strftime(buf, size, "%Y%m%dT%H:%M:%S+0000", &utc) == 0) {
        return FAIL_TEXT;
    }
    return 0;
}

// Runs the uptime through the calendar as if it were a date in 1970, then takes the start date off
// again. 100000 s becomes 2 January 03:46:40 and prints as "00000001T03:46:40+0000". Month lengths
// are those of the calendar: 31 days give month 01, day 00.
u32 QXSYS_GetSystemRunTimeWebFormat(char *buf, u32 size)
{
    if (buf == nullptr || size <= 24) {
        return FAIL_ARG;
    }
    std::ifstream in(Path_Resolve(UPTIME_FILE));
    double up = 0;
    if (!(in >> up) || up < 0) {
        return FAIL_TEXT;
    }
    // The file gives fractions of a second; they are cut off.
    const time_t t = static_cast<time_t>(up);
    struct tm run {};
    if (gmtime_r(&t, &run) == nullptr) {
        return FAIL_TEXT;
    }
    const int n = std::snprintf(buf, size, "%04d%02d%02dT%02d:%02d:%02d+0000", run.tm_year + 1900 - 1970,
                                run.tm_mon, run.tm_mday - 1, run.tm_hour, run.tm_min, run.tm_sec);
    return n > 0 && static_cast<u32>(n) < size ? 0 : FAIL_TEXT;
}

// Clears the received flag together with the map, so conversions depend on the chassis type again.
void QXSYS_Reset()
{
    SysState_st &s = State();
    std::lock_guard lk(s.lock);
    s.info = DefaultInfo();
}
