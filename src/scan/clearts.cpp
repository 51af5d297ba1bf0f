#include "scan/clearts.h"

#include "devices/fpga.h"

#include <array>
#include <atomic>

namespace {

constexpr u32 CLEAR_TS_CHANNELS = 8;

std::array<std::atomic<u8>, CLEAR_TS_CHANNELS> &ClearTSFlags()
{
    static std::array<std::atomic<u8>, CLEAR_TS_CHANNELS> s_flags{};
    return s_flags;
}

bool ValidChannel(u8 channel)
{
    return channel < FPGA_GetPortNumber() && channel < CLEAR_TS_CHANNELS;
}

}  // namespace

u8 TSP_IsClearTS(u8 channel)
{
    if (!ValidChannel(channel)) {
        return 0;
    }
    return ClearTSFlags()[channel].load() != 0 ? 1 : 0;
}

void TSP_SetClearTSFlag(u8 channel, u8 flag)
{
    if (ValidChannel(channel)) {
        ClearTSFlags()[channel].store(flag);
    }
}

u8 TSP_IsSiTable(u16 pid)
{
    switch (pid) {
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x1E:
    case 0x1F:
    case 0x1FFB:
        return 1;
    default:
        return 0;
    }
}
