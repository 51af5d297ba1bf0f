// Entry routine of the card's process.
#include "app/startup.h"
#include "core/platform.h"
#include "sim/sim.h"

#include <cstdio>

int main(int, char **)
{
    Platform_Init();
    // The card platform runs the card's tools and opens its devices: pointed
    // at a folder of its own it would do so on this machine.
    if (!Platform_IsSim() && !Platform_IsCardOnItsOwnRoot()) {
        std::fprintf(stderr,
                     "receiver not started: the card platform runs only with the root \"/\" (RECEIVER_ROOT is %s); "
                     "set RECEIVER_SIM=<profile.json> for a simulated card\n",
                     Platform_Root().c_str());
        return 1;
    }
    // A simulated card that could not lay out its own root folder would work
    // on this machine's files: it does not start.
    if (Sim_Start() != 0) {
        std::fprintf(stderr, "simulated card not started: see the lines above\n");
        return 1;
    }
    Startup_Run();
    Startup_Park();
}
