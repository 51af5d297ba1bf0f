#include "app/tsmodel_ops.h"

#include "descramble/capmt.h"
#include "descramble/ci.h"
#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outremove.h"
#include "tsmodel/outstore.h"
#include "routing/routechange.h"
#include "scan/clearts.h"
#include "scan/merge.h"
#include "scan/scanreq.h"
#include "snapshot/oiddata.h"
#include "tsmodel/conflict.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/tsconfig.h"
#include "web/web.h"

#include <cstring>

namespace {

void GetLUTDestSlots(u8 *slots) { std::memcpy(slots, aru8LUTDestSlot, sizeof(aru8LUTDestSlot)); }

void FreeLUTDestSlots() { std::memset(aru8LUTDestSlot, 0xFF, sizeof(aru8LUTDestSlot)); }

}  // namespace

void Startup_InstallTSModelOps()
{
    TSConfigOps_st config{};
    config.MuxProcess = TSP_MuxProcess;
    config.MuxProcess_CAM = TSP_MuxProcess_CAM;
    config.SendEITInfo = IPComm_SendEITInfo;
    config.UpdateResourceInfo = TSP_UpdateResourceInfo;
    config.SendClearCmd = TSP_SendClearCmd;
    config.GetLUTDestSlots = GetLUTDestSlots;
    config.FreeLUTDestSlots = FreeLUTDestSlots;
    config.SetInputLUT = TSP_SetInputLUT;
    config.SendInputTSNum2EITBoard = TSP_SendInputTSNum2EITBoard;
    config.ClearOneSlotInfoFromInput = ClearOneSlotInfoFromInput;
    config.ClearOneSlotInfoFromInput_CAM = ClearOneSlotInfoFromInput_CAM;
    config.ClearTSBypass2CAMFlag = QXCI_ClearTSBypass2CAMFlag;
    config.SetOneSlotScanFlag = TSP_SetOneSlotScanFlag;
    config.SetClearTSFlag = TSP_SetClearTSFlag;
    config.ClearAllProgramNewFlag = TSP_ClearAllProgramNewFlag;
    config.OIDDATA_Recovery = OIDDATA_Recovery;
    config.ClearOutputTS = web_ClearOutputTS;
    config.RestoreCIParam = QXCI_restoreCIparam;
    TSP_SetTSConfigOps(config);

    TSPEditInOps_st editIn{};
    editIn.ProcessTSDest = TSP_ProcessTSDest;
    editIn.ProcessProgDest = TSP_ProcessProgDest;
    editIn.ProcessPIDDest = TSP_ProcessPIDDest;
    editIn.SetBypassAndMUXFlag = TSP_SetBypassAndMUXFlag;
    editIn.SetInputLUT = TSP_SetInputLUT;
    editIn.SendInputTSNum2EITBoard = TSP_SendInputTSNum2EITBoard;
    editIn.MuxProcess = TSP_MuxProcess;
    TSP_SetEditInOps(editIn);

    TSP_SetConflictOps({TSP_GetOutTSProgIndexList_CAM, TSP_GetOutTSEMMPIDIndexList_CAM,
                        TSP_GetOutTSOtherPIDIndexList_CAM, TSP_GetOutESECMPIDIndexList_CAM});
}
