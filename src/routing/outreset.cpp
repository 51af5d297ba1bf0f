/*
 * Empties both output halves before the SI packet store; a failed factory reset returns early and
 * leaves the packets alone.
 */
#include "routing/outreset.h"

#include "si/sip.h"
#include "tsmodel/outstore.h"

u32 TSP_InitOutputTSInfo()
{
    TSP_ReleaseOutputHalves();
    return SIP_Init();
}

u32 TSP_FreeOutputTSInfo()
{
    TSP_InitOutputTSInfo();
    return 0;
}

u32 TSP_FactoryOutputTSInfo()
{
    if (const u32 rc = TSP_FactoryOutputHalves(); rc != 0) return rc;
    SIP_Init();
    return 0;
}
