/*
 * Connects routing and scan functions to the function-pointer records of the TS model, one record
 * for configuration and one for input editing. The two small functions on the look-up table's
 * destination slots live here because they serve as entries of the first record. No table is built
 * or sent while the records are filled.
 */
#include "routing/model_ops.h"

#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outremove.h"
#include "routing/routechange.h"
#include "scan/clearts.h"
#include "scan/merge.h"
#include "scan/scanreq.h"

#include <cstring>

// The caller's buffer must hold the whole slot array, since its full size is copied with no length
// argument.
void TSP_GetLUTDestSlots(u8 *slots)
{
    std::memcpy(slots, aru8LUTDestSlot, sizeof(aru8LUTDestSlot));
}

// Only the array in memory is reset; nothing is written to the FPGA here.
void TSP_FreeLUTDestSlots()
{
    std::memset(aru8LUTDestSlot, 0xFF, sizeof(aru8LUTDestSlot));
}

void Routing_FillTSConfigOps(TSConfigOps_st &config)
{
    config.MuxProcess = TSP_MuxProcess;
    config.MuxProcess_CAM = TSP_MuxProcess_CAM;
    config.SendEITInfo = IPComm_SendEITInfo;
    config.UpdateResourceInfo = TSP_UpdateResourceInfo;
    config.SendClearCmd = TSP_SendClearCmd;
    config.GetLUTDestSlots = TSP_GetLUTDestSlots;
    config.FreeLUTDestSlots = TSP_FreeLUTDestSlots;
    config.SetInputLUT = TSP_SetInputLUT;
    config.SendInputTSNum2EITBoard = TSP_SendInputTSNum2EITBoard;
    config.ClearOneSlotInfoFromInput = ClearOneSlotInfoFromInput;
    config.ClearOneSlotInfoFromInput_CAM = ClearOneSlotInfoFromInput_CAM;
    config.SetOneSlotScanFlag = TSP_SetOneSlotScanFlag;
    config.SetClearTSFlag = TSP_SetClearTSFlag;
    config.ClearAllProgramNewFlag = TSP_ClearAllProgramNewFlag;
}

TSPEditInOps_st Routing_EditInOps()
{
    // The braces zero the record first, so an entry not assigned below would be null instead of
    // holding a stray pointer.
    TSPEditInOps_st editIn{};
    editIn.ProcessTSDest = TSP_ProcessTSDest;
    editIn.ProcessProgDest = TSP_ProcessProgDest;
    editIn.ProcessPIDDest = TSP_ProcessPIDDest;
    editIn.SetBypassAndMUXFlag = TSP_SetBypassAndMUXFlag;
    editIn.SetInputLUT = TSP_SetInputLUT;
    editIn.SendInputTSNum2EITBoard = TSP_SendInputTSNum2EITBoard;
    editIn.MuxProcess = TSP_MuxProcess;
    return editIn;
}
