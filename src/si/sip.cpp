// SI packet store and insertion: not built yet.
#include "si/sip.h"

#include "core/log.h"

#define SIP_NOT_AVAILABLE(name) LOG_AT("ERROR", "SIP", "%s is not available yet\n", name)

u32 SIP_Init()
{
    SIP_NOT_AVAILABLE("SIP_Init");
    return 1;
}

u32 SIP_SendSIServer()
{
    SIP_NOT_AVAILABLE("SIP_SendSIServer");
    return 1537;
}

u32 TSP_GetOutTSTOTTableIndexList(u16, TSParam_st *, IndexList_st *)
{
    SIP_NOT_AVAILABLE("TSP_GetOutTSTOTTableIndexList");
    return 0xC0000;
}
