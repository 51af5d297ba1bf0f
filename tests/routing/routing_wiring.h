#pragma once
// The TS model's calls into routing and the scan, wired as at start-up, for
// every test of a binary that links routing. The calls into the layers above
// stay at their not-installed defaults unless the binary adds them.
#include "routing/dest.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outremove.h"
#include "routing/routechange.h"
#include "scan/clearts.h"
#include "scan/merge.h"
#include "scan/scanreq.h"
#include "tsmodel/conflict.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/outstore.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace routingtest {

class RoutingWiring : public ::testing::Environment {
public:
    // extend adds the entries of the layers above routing that a binary links.
    explicit RoutingWiring(void (*extend)(TSConfigOps_st &) = nullptr) : m_extend(extend) {}

    void SetUp() override
    {
        m_savedConfig = TSP_GetTSConfigOps();
        m_savedEditIn = TSP_GetEditInOps();
        m_savedConflict = TSP_GetConflictOps();

        TSConfigOps_st config{};
        config.MuxProcess = TSP_MuxProcess;
        config.MuxProcess_CAM = TSP_MuxProcess_CAM;
        config.SendEITInfo = IPComm_SendEITInfo;
        config.UpdateResourceInfo = TSP_UpdateResourceInfo;
        config.SendClearCmd = TSP_SendClearCmd;
        config.GetLUTDestSlots = [](u8 *slots) { std::memcpy(slots, aru8LUTDestSlot, sizeof(aru8LUTDestSlot)); };
        config.FreeLUTDestSlots = [] { std::memset(aru8LUTDestSlot, 0xFF, sizeof(aru8LUTDestSlot)); };
        config.SetInputLUT = TSP_SetInputLUT;
        config.SendInputTSNum2EITBoard = TSP_SendInputTSNum2EITBoard;
        config.ClearOneSlotInfoFromInput = ClearOneSlotInfoFromInput;
        config.ClearOneSlotInfoFromInput_CAM = ClearOneSlotInfoFromInput_CAM;
        config.SetOneSlotScanFlag = TSP_SetOneSlotScanFlag;
        config.SetClearTSFlag = TSP_SetClearTSFlag;
        config.ClearAllProgramNewFlag = TSP_ClearAllProgramNewFlag;
        if (m_extend != nullptr) m_extend(config);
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

    void TearDown() override
    {
        TSP_SetTSConfigOps(m_savedConfig);
        TSP_SetEditInOps(m_savedEditIn);
        TSP_SetConflictOps(m_savedConflict);
    }

private:
    void (*m_extend)(TSConfigOps_st &);
    TSConfigOps_st m_savedConfig{};
    TSPEditInOps_st m_savedEditIn{};
    TSPConflictOps_st m_savedConflict{};
};

}  // namespace routingtest
