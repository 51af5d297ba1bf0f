// Entry routine of the card's process.
#include "app/startup.h"
#include "core/platform.h"
#include "sim/sim.h"

#include <cstdio>

int main(int, char **)
{
    Platform_Init();
    // A simulated card that could not lay out its own root folder would work
    // on this machine's files: it does not start.
    if (Sim_Start() != 0) {
        std::fprintf(stderr, "simulated card not started: see the lines above\n");
        return 1;
    }
    Startup_Run();
    Startup_Park();
}
