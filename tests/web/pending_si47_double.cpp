// Test double of the output editing cycle: the working copy filled from the
// live output model once per cycle.
#include "routing/outstore.h"
#include "web/pending_si47.h"

namespace {
bool g_cycleOpen = false;
}

bool web_OpenEditCycleIfNone()
{
    if (!g_cycleOpen) {
        TSP_InitOutputTempTSInfo();
        TSP_CopyOutputTempTSInfo();
        g_cycleOpen = true;
    }
    return true;
}

void web_CloseEditCycle() { g_cycleOpen = false; }
