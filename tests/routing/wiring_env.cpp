// The TS model's calls into routing and the scan, wired as at start-up, for
// every test of this binary. The calls into descrambling, the snapshot and the
// web stay at their not-installed defaults: nothing here reaches them.
#include "routing/routing_wiring.h"

namespace {

::testing::Environment *const kRoutingWiring = ::testing::AddGlobalTestEnvironment(new routingtest::RoutingWiring);

}  // namespace
