// Web management interface: not built yet. No server ever runs, so the
// readiness wait polls its full count and answers "not working".
#include "web/web.h"

#include "core/log.h"
#include "core/timer.h"

#define WEB_NOT_AVAILABLE(name) LOG_AT("ERROR", "WEB", "%s is not available yet\n", name)

u32 _web_GetInChannelNumByPort()
{
    WEB_NOT_AVAILABLE("_web_GetInChannelNumByPort");
    return 0;
}

u32 _web_GetInPortAndChannelByRealChannel(u32, u32 *, u32 *)
{
    WEB_NOT_AVAILABLE("_web_GetInPortAndChannelByRealChannel");
    return 0;
}

u32 _web_GetInRealChannel(u32, u32)
{
    WEB_NOT_AVAILABLE("_web_GetInRealChannel");
    return 0;
}

u32 _web_GetOutChannelNumByPort()
{
    WEB_NOT_AVAILABLE("_web_GetOutChannelNumByPort");
    return 0;
}

u32 _web_GetOutPortNum() { return 1; }

u32 _web_GetOutRealChannel(u32, u32)
{
    WEB_NOT_AVAILABLE("_web_GetOutRealChannel");
    return 0;
}

u8 ConvertHexChar(char c)
{
    if (c >= '0' && c <= '9') return static_cast<u8>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<u8>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<u8>(c - 'a' + 10);
    return 255;
}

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

u32 Web_getTunerType(u32 *)
{
    WEB_NOT_AVAILABLE("Web_getTunerType");
    return 1;
}

u8 Web_GetWebSlot(u8, u8 hwSlot)
{
    WEB_NOT_AVAILABLE("Web_GetWebSlot");
    return hwSlot;
}

bool Web_IsTunerTxModeSwitch()
{
    WEB_NOT_AVAILABLE("Web_IsTunerTxModeSwitch");
    return false;
}

u32 web_RebootTuner(u8)
{
    WEB_NOT_AVAILABLE("web_RebootTuner");
    return 1;
}

#define WEB_TUNER_ADAPTER(name, type)        \
    u32 name(u32, type *)                    \
    {                                        \
        WEB_NOT_AVAILABLE(#name);            \
        return 4;                            \
    }

WEB_TUNER_ADAPTER(web_GetCTunerParam, CTunerParam)
WEB_TUNER_ADAPTER(web_GetDTMBTunerParam, DTMBTunerParam)
WEB_TUNER_ADAPTER(web_GetTTunerParam, TTunerParam)
WEB_TUNER_ADAPTER(web_GetATSCTunerParam, ATSCTunerParam)
WEB_TUNER_ADAPTER(web_GetAnnexBTunerParam, AnnexBTunerParam)
WEB_TUNER_ADAPTER(web_GetISDBTTunerParam, ISDBTTunerParam)
WEB_TUNER_ADAPTER(web_GetS2TunerParam, S2TunerParam)
WEB_TUNER_ADAPTER(web_GetABSTunerParam, AbsTunerParam)
WEB_TUNER_ADAPTER(web_SetCTunerParam, const CTunerParam)
WEB_TUNER_ADAPTER(web_SetDTMBTunerParam, const DTMBTunerParam)
WEB_TUNER_ADAPTER(web_SetS2TunerParam, const S2TunerParam)
WEB_TUNER_ADAPTER(web_SetTTunerParam, const TTunerParam)
WEB_TUNER_ADAPTER(web_SetATSCTunerParam, const ATSCTunerParam)
WEB_TUNER_ADAPTER(web_SetAnnexBTunerParam, const AnnexBTunerParam)
WEB_TUNER_ADAPTER(web_SetISDBTTunerParam, const ISDBTTunerParam)
WEB_TUNER_ADAPTER(web_SetABSTunerParam, const AbsTunerParam)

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
