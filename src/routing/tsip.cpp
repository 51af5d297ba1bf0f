// TS-over-IP outputs: not built yet.
#include "routing/tsip.h"

#include "core/log.h"

#define TSIP_NOT_AVAILABLE(name) LOG_AT("ERROR", "TSP", "%s is not available yet\n", name)

void TSIP_DisableDdrAndPcrRateInfo(u8) { TSIP_NOT_AVAILABLE("TSIP_DisableDdrAndPcrRateInfo"); }
void TSIP_DisableOutputIp(u16, u32) { TSIP_NOT_AVAILABLE("TSIP_DisableOutputIp"); }
void TSIP_InitializeIPBypassParameter() { TSIP_NOT_AVAILABLE("TSIP_InitializeIPBypassParameter"); }
void TSIP_InitializeParameter() { TSIP_NOT_AVAILABLE("TSIP_InitializeParameter"); }
void TSIP_ParamInit() { TSIP_NOT_AVAILABLE("TSIP_ParamInit"); }

u32 TSIP_RestoreParam()
{
    TSIP_NOT_AVAILABLE("TSIP_RestoreParam");
    return 1;
}

void TSIP_SetDdrAndPcrRateInfo(u8, u32, u32, u32) { TSIP_NOT_AVAILABLE("TSIP_SetDdrAndPcrRateInfo"); }
void TSIP_SetOutputChannel(u16) { TSIP_NOT_AVAILABLE("TSIP_SetOutputChannel"); }
void TSIP_SetOutputIpAddr(u32, u32, u8) { TSIP_NOT_AVAILABLE("TSIP_SetOutputIpAddr"); }
void TSIP_SetOutputMac(u32, u16, u16, u8) { TSIP_NOT_AVAILABLE("TSIP_SetOutputMac"); }

u32 TSIP_StoreParam()
{
    TSIP_NOT_AVAILABLE("TSIP_StoreParam");
    return 1;
}

u32 TSIP_UniCastARPRequest_Start()
{
    TSIP_NOT_AVAILABLE("TSIP_UniCastARPRequest_Start");
    return 1537;
}
