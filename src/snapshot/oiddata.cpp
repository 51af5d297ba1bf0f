// Parameter snapshot store: not built yet.
#include "snapshot/oiddata.h"

#include "core/log.h"

u16 OID_ModifyVersionNumber(u16)
{
    LOG_AT("ERROR", "PARAM", "OID_ModifyVersionNumber is not available yet\n");
    return 0;
}

// 1 leaves the TS model as it was, which is all a missing store can promise.
u32 OIDDATA_Recovery()
{
    LOG_AT("ERROR", "PARAM", "OIDDATA_Recovery is not available yet\n");
    return 1;
}

void OIDDATA_Save()
{
    LOG_AT("ERROR", "PARAM", "OIDDATA_Save is not available yet\n");
}
