#pragma once
// The TS model's calls into routing and the scan, wired as at start-up, for
// every test of a binary that links routing. The calls into the layers above
// stay at their not-installed defaults unless the binary adds them.
#include "routing/model_ops.h"
#include "tsmodel/conflict.h"
#include "tsmodel/outstore.h"

#include <gtest/gtest.h>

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
        Routing_FillTSConfigOps(config);
        if (m_extend != nullptr) m_extend(config);
        TSP_SetTSConfigOps(config);
        TSP_SetEditInOps(Routing_EditInOps());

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
