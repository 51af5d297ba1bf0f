// Web management interface: not built yet. No server ever runs, so the
// readiness wait polls its full count and answers "not working".
#include "web/web.h"

#include "core/log.h"
#include "core/timer.h"

#define WEB_NOT_AVAILABLE(name) LOG_AT("ERROR", "WEB", "%s is not available yet\n", name)

u32 TSP_SendTSInfoToWeb(u16, TSWebInfo_st *, TSParam_st *)
{
    WEB_NOT_AVAILABLE("TSP_SendTSInfoToWeb");
    return 1;
}

void web_ClearOutputTS() { WEB_NOT_AVAILABLE("web_ClearOutputTS"); }

BissKeyEntry *Web_getBissParamHandle(u8)
{
    WEB_NOT_AVAILABLE("Web_getBissParamHandle");
    return nullptr;
}

Resource_st *Web_GetResourceHandle()
{
    WEB_NOT_AVAILABLE("Web_GetResourceHandle");
    return nullptr;
}

u8 Web_GetWebSlot(u8, u8 hwSlot)
{
    WEB_NOT_AVAILABLE("Web_GetWebSlot");
    return hwSlot;
}

u32 web_RebootTuner(u8)
{
    WEB_NOT_AVAILABLE("web_RebootTuner");
    return 1;
}

u32 web_Start()
{
    WEB_NOT_AVAILABLE("web_Start");
    return 1;
}

u32 Web_WaitServerWorking(u32 count)
{
    WEB_NOT_AVAILABLE("Web_WaitServerWorking");
    for (u32 i = 0; i < count; ++i) {
        Timer_sleep(1);
        LOG_AT("DEBUG", "WEB", "Web Server is not working!\n\n");
    }
    return 0;
}
