// Entry routine of the card's process.
#include "app/startup.h"
#include "core/platform.h"
#include "sim/sim.h"

int main(int, char **)
{
    Platform_Init();
    Sim_Start();
    Startup_Run();
    Startup_Park();
}
