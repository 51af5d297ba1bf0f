// The TS model's calls into descrambling, routing and the scan, wired as at
// start-up, for every test of this binary. The calls into the snapshot and the
// web stay at their not-installed defaults: nothing here reaches them.
#include "descramble/capmt.h"
#include "descramble/ci.h"
#include "routing/routing_wiring.h"

namespace {

void AddDescrambling(TSConfigOps_st &config)
{
    config.ClearTSBypass2CAMFlag = QXCI_ClearTSBypass2CAMFlag;
    config.RestoreCIParam = QXCI_restoreCIparam;
}

::testing::Environment *const kDescrambleWiring =
    ::testing::AddGlobalTestEnvironment(new routingtest::RoutingWiring(AddDescrambling));

}  // namespace
