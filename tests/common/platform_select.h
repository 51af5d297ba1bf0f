#pragma once
// Selecting the platform in a test process as the receiver's start does: the
// selection, then the selected platform's device backends.
#include "core/platform.h"
#include "sim/sim.h"

#include <string_view>

namespace testcommon {

// profilePath empty: the card platform.
inline void SelectPlatform(std::string_view profilePath)
{
    Platform_SetSim(profilePath);
    Sim_InstallBackends();
}

}  // namespace testcommon
