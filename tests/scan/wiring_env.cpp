// The TS model's calls into the scan, wired as at start-up, for every test of
// this binary. The calls into routing, descrambling and above stay at their
// not-installed defaults: the tests that need them live with those layers.
#include "scan/clearts.h"
#include "scan/merge.h"
#include "scan/scanreq.h"
#include "tsmodel/conflict.h"
#include "tsmodel/outstore.h"
#include "tsmodel/tsconfig.h"

#include <gtest/gtest.h>

namespace {

class ScanWiring : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_savedConfig = TSP_GetTSConfigOps();
        m_savedConflict = TSP_GetConflictOps();
        TSConfigOps_st config{};
        config.SetOneSlotScanFlag = TSP_SetOneSlotScanFlag;
        config.SetClearTSFlag = TSP_SetClearTSFlag;
        config.ClearAllProgramNewFlag = TSP_ClearAllProgramNewFlag;
        TSP_SetTSConfigOps(config);
        TSP_SetConflictOps({TSP_GetOutTSProgIndexList_CAM, TSP_GetOutTSEMMPIDIndexList_CAM,
                            TSP_GetOutTSOtherPIDIndexList_CAM, TSP_GetOutESECMPIDIndexList_CAM});
    }
    void TearDown() override
    {
        TSP_SetTSConfigOps(m_savedConfig);
        TSP_SetConflictOps(m_savedConflict);
    }

private:
    TSConfigOps_st m_savedConfig{};
    TSPConflictOps_st m_savedConflict{};
};

::testing::Environment *const kScanWiring = ::testing::AddGlobalTestEnvironment(new ScanWiring);

}  // namespace
