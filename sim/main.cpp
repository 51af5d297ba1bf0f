// Entry routine of the receiver process: the simulated card, when it is
// selected, starts before the card's own start-up sequence.
#include "app/startup.h"
#include "core/platform.h"
#include "sim/sim.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // A profile looked at before anything of the card starts (scripts/run).
    if (argc == 3 && std::strcmp(argv[1], "--check-profile") == 0) {
        return Sim_CheckProfile(argv[2]);
    }
    // First: the process may exec itself once for the allocator's settings.
    Startup_ExecWithAllocatorTunables(argv);
    // Before the simulated card's threads start, so that they share arenas too.
    Startup_SetAllocator();
    Platform_Init();
    if (!Startup_PlatformMayStart()) {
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
