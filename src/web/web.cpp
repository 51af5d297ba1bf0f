// Web commands of later subsystems: not built yet.
#include "web/web.h"

#include "core/log.h"

#define WEB_NOT_AVAILABLE(name) LOG_AT("ERROR", "WEB", "%s is not available yet\n", name)

u32 TSP_SendTSInfoToWeb(u16, TSWebInfo_st *, TSParam_st *)
{
    WEB_NOT_AVAILABLE("TSP_SendTSInfoToWeb");
    return 1;
}

u32 TSP_SendTSBitInfoToWeb(u16, TSBitInfo_st *)
{
    WEB_NOT_AVAILABLE("TSP_SendTSBitInfoToWeb");
    return 1;
}

u32 web_RebootTuner(u8)
{
    WEB_NOT_AVAILABLE("web_RebootTuner");
    return 1;
}
