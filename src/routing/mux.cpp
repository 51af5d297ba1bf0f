// Stream routing and the mux process: not built yet, except the three pure
// rules that need no routing state.
#include "routing/mux.h"

#include "core/log.h"
#include "tuner/cardtype.h"

#define MUX_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

namespace {
constexpr u32 MUX_FAILED = 0xC0000;
}

MergeProgramDest_st mergePorgramDest{};
u8 s_u8ApplyFlag = 0;

u8 IsMulticastAddress(u32 address)
{
    return address >= 0xE0000000 && address <= 0xEFFFFFFF ? 1 : 0;
}


u32 Dameon_ConfigDDRRate()
{
    MUX_NOT_AVAILABLE("Dameon_ConfigDDRRate");
    return 1537;
}


u8 TSP_IfThisChannelExistDestInfo(u16)
{
    MUX_NOT_AVAILABLE("TSP_IfThisChannelExistDestInfo");
    return 0;
}

u32 TSP_ProcessClearDestSlot(u8, u8, const u8 *)
{
    MUX_NOT_AVAILABLE("TSP_ProcessClearDestSlot");
    return 2050;
}

u32 TSP_ProcessDelDestChannel(u8, u32)
{
    MUX_NOT_AVAILABLE("TSP_ProcessDelDestChannel");
    return MUX_FAILED;
}

u32 TSP_SendInputTSNum2EITBoard(TSParam_st *)
{
    MUX_NOT_AVAILABLE("TSP_SendInputTSNum2EITBoard");
    return MUX_FAILED;
}

void TSP_SetScrambPidMonitor() { MUX_NOT_AVAILABLE("TSP_SetScrambPidMonitor"); }

u8 TSP_IsEitBoardExist()
{
    MUX_NOT_AVAILABLE("TSP_IsEitBoardExist");
    return 0;
}

u32 TSP_SetEitBoardInputLUTIPInfo()
{
    MUX_NOT_AVAILABLE("TSP_SetEitBoardInputLUTIPInfo");
    return MUX_FAILED;
}

u8 TSP_isDestSlotForEIT_Unused()
{
    MUX_NOT_AVAILABLE("TSP_isDestSlotForEIT_Unused");
    return 0;
}

u8 TSP_isEnableEIT_CI01()
{
    MUX_NOT_AVAILABLE("TSP_isEnableEIT_CI01");
    return 0;
}
