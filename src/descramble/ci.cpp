// Common Interface host and CAM manager: not built yet.
#include "descramble/ci.h"

#include "core/log.h"

#define CI_NOT_AVAILABLE(name) LOG_AT("ERROR", "CI", "%s is not available yet\n", name)

u8 g_CatSameSystemIdEn = 0;
u8 TSScan_flag1 = 0;
u8 g_subDescramState[2] = {0, 0};

void QXCI_MessageCallback(u8, const u8 *, u32) { CI_NOT_AVAILABLE("QXCI_MessageCallback"); }

u32 QXCI_ResetCAM(u8)
{
    CI_NOT_AVAILABLE("QXCI_ResetCAM");
    return 1;
}

u32 STATUS_ResetCAM(u8, u8)
{
    CI_NOT_AVAILABLE("STATUS_ResetCAM");
    return 1;
}

u8 QXCI_GetAutoResetFlag(u8)
{
    CI_NOT_AVAILABLE("QXCI_GetAutoResetFlag");
    return 0;
}

void QXCI_CAMMaxBitrateDefault() { CI_NOT_AVAILABLE("QXCI_CAMMaxBitrateDefault"); }
void QXCI_ClearTSBypass2CAMFlag(u8) { CI_NOT_AVAILABLE("QXCI_ClearTSBypass2CAMFlag"); }

u8 QXCI_IfThisCiSlotStatusError(u8)
{
    CI_NOT_AVAILABLE("QXCI_IfThisCiSlotStatusError");
    return 0;
}

void QXCI_SetTSBypass2CAM(u8, u32) { CI_NOT_AVAILABLE("QXCI_SetTSBypass2CAM"); }
void QXCI_SetTSBypass2CAMFlag(u8) { CI_NOT_AVAILABLE("QXCI_SetTSBypass2CAMFlag"); }
void QXCI_Setup() { CI_NOT_AVAILABLE("QXCI_Setup"); }

void *QXCI_TaskMonitoring(void *)
{
    CI_NOT_AVAILABLE("QXCI_TaskMonitoring");
    return nullptr;
}

void *QXCI_TaskProcess(void *)
{
    CI_NOT_AVAILABLE("QXCI_TaskProcess");
    return nullptr;
}

void *QXCI_TaskChangeCAT(void *)
{
    CI_NOT_AVAILABLE("QXCI_TaskChangeCAT");
    return nullptr;
}
