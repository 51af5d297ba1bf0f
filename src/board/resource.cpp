// Resource table: not built yet. Each operation says so in the log and
// reports failure; the handles point at all-zero records so callers that
// only read a field keep running.
#include "board/resource.h"

#include "core/log.h"

#include <array>

namespace {

struct ResourceState_st {
    std::array<Resource_st, RESOURCE_SLOT_COUNT> records{};
};

ResourceState_st &state()
{
    static ResourceState_st s;
    return s;
}

}  // namespace

#define RESOURCE_NOT_AVAILABLE(name) LOG_AT("ERROR", "SYS", "%s is not available yet\n", name)

const char boardName[RESOURCE_BOARD_NAME_COUNT][RESOURCE_NAME_LEN] = {
    "JN-DVBC-00", "JN-DVBS2CI-00", "JN-DTMB-00", "JN-DVBS2FTA-00", "JN-DVBT2CI-00",
    "JN-8VSB-00", "JN-DVBC-01", "JN-ISDBT-01", "VD-CAM-00", "VD-CAM-00",
    "JN-DVBC-02", "JN-DVBC-03", "JN-ABSCI-00",
};
u8 g_isSupport6261 = 0;

Resource_st *Resource_GetHandle(u8 slot)
{
    RESOURCE_NOT_AVAILABLE("Resource_GetHandle");
    if (slot >= RESOURCE_SLOT_COUNT) return nullptr;
    return &state().records[slot];
}

Resource_st *Resource_getSelfHandle()
{
    RESOURCE_NOT_AVAILABLE("Resource_getSelfHandle");
    return nullptr;
}

u32 Resource_getBoardType(u8 slot)
{
    RESOURCE_NOT_AVAILABLE("Resource_getBoardType");
    return slot >= RESOURCE_SLOT_COUNT ? 4 : 0;
}

u32 Resource_getMACAddress(u8, u8 *)
{
    RESOURCE_NOT_AVAILABLE("Resource_getMACAddress");
    return 1;
}

u32 Resource_getBoardIPAddress(u8 slot)
{
    RESOURCE_NOT_AVAILABLE("Resource_getBoardIPAddress");
    return slot >= RESOURCE_SLOT_COUNT ? 4 : 0;
}

u32 Resource_getBoardDescriptor(u8, u8 *)
{
    RESOURCE_NOT_AVAILABLE("Resource_getBoardDescriptor");
    return 1;
}

u32 Resource_getBoardPortNum(u8 slot)
{
    RESOURCE_NOT_AVAILABLE("Resource_getBoardPortNum");
    return slot >= RESOURCE_SLOT_COUNT ? 4 : 0;
}

u32 Resource_getInputChannelNum(u8 slot)
{
    RESOURCE_NOT_AVAILABLE("Resource_getInputChannelNum");
    return slot >= RESOURCE_SLOT_COUNT ? 4 : 0;
}

u32 Resource_getOutputChannelNum(u8 slot)
{
    RESOURCE_NOT_AVAILABLE("Resource_getOutputChannelNum");
    return slot >= RESOURCE_SLOT_COUNT ? 4 : 0;
}

u32 Resource_getOutputChannelStatus(u8 slot, u8)
{
    RESOURCE_NOT_AVAILABLE("Resource_getOutputChannelStatus");
    return slot >= RESOURCE_SLOT_COUNT ? 4 : 0;
}

u32 Resource_IsOutputBoard(u8)
{
    RESOURCE_NOT_AVAILABLE("Resource_IsOutputBoard");
    return 0;
}

u32 Resource_GetEITBoardSlot()
{
    RESOURCE_NOT_AVAILABLE("Resource_GetEITBoardSlot");
    return RESOURCE_SLOT_COUNT;
}

u32 Resource_GetSIMode()
{
    RESOURCE_NOT_AVAILABLE("Resource_GetSIMode");
    return 0;
}

u32 IsZelvoranCustom()
{
    RESOURCE_NOT_AVAILABLE("IsZelvoranCustom");
    return 0;
}

u32 IsBrevanoCustom()
{
    RESOURCE_NOT_AVAILABLE("IsBrevanoCustom");
    return 0;
}

u32 Resource_Init(u8)
{
    RESOURCE_NOT_AVAILABLE("Resource_Init");
    return 1;
}

void Resource_ConfigureBoardType(u8, u32) { RESOURCE_NOT_AVAILABLE("Resource_ConfigureBoardType"); }
void Resource_ConfigureFta01(u8) { RESOURCE_NOT_AVAILABLE("Resource_ConfigureFta01"); }
void Resource_SetSelfMac(const u8 *) { RESOURCE_NOT_AVAILABLE("Resource_SetSelfMac"); }
void Resource_setSelfIpAddr(u32) { RESOURCE_NOT_AVAILABLE("Resource_setSelfIpAddr"); }
void Resource_setBackBoardIpAddr(u32) { RESOURCE_NOT_AVAILABLE("Resource_setBackBoardIpAddr"); }
void Resource_setSlotResource(u8, const u8 *) { RESOURCE_NOT_AVAILABLE("Resource_setSlotResource"); }
void Resource_Refresh() { RESOURCE_NOT_AVAILABLE("Resource_Refresh"); }
void Resource_Print(u8) { RESOURCE_NOT_AVAILABLE("Resource_Print"); }
void Resource_SetErrorCodeLanguage() { RESOURCE_NOT_AVAILABLE("Resource_SetErrorCodeLanguage"); }

u32 Resource_GetSubboardName(char *, u32)
{
    RESOURCE_NOT_AVAILABLE("Resource_GetSubboardName");
    return 0;
}

u32 Resource_GetSoftVersion(u32 *)
{
    RESOURCE_NOT_AVAILABLE("Resource_GetSoftVersion");
    return 0;
}

u32 Resource_GetSoftBuildVersion(u32 *)
{
    RESOURCE_NOT_AVAILABLE("Resource_GetSoftBuildVersion");
    return 0;
}

u32 Resource_GetSoftVersionTag(char *)
{
    RESOURCE_NOT_AVAILABLE("Resource_GetSoftVersionTag");
    return 0;
}

u32 Resource_GetSoftBuildVersionTag(char *)
{
    RESOURCE_NOT_AVAILABLE("Resource_GetSoftBuildVersionTag");
    return 0;
}

void Resource_SetOutputVlanTagId(const Resource_st *) { RESOURCE_NOT_AVAILABLE("Resource_SetOutputVlanTagId"); }
void Resource_SetConnectService(const Resource_st *) { RESOURCE_NOT_AVAILABLE("Resource_SetConnectService"); }
void Resource_SetSnmpIpVlanTag(const Resource_st *) { RESOURCE_NOT_AVAILABLE("Resource_SetSnmpIpVlanTag"); }

u32 Board_RebootSubBoard()
{
    RESOURCE_NOT_AVAILABLE("Board_RebootSubBoard");
    return 1;
}
