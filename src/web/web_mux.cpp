// The applies behind the output editing commands.
#include "web/web.h"

#include "routing/muxlut.h"
#include "tsmodel/outstore.h"

u32 Web_MuxProcess()
{
    // The copy's result does not stop the apply: what was copied goes out.
    (void)TSP_CopyOutputTSInfo();
    return TSP_MuxProcess();
}

u32 Web_MuxProcessForPSITransparent()
{
    (void)TSP_MuxProcess();
    return 0;
}
