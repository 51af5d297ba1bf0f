// The multicast address rule and the scan compare's removal of a channel's TS.
#include "routing/mux.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

u8 IsMulticastAddress(u32 address)
{
    return address >= 0xE0000000 && address <= 0xEFFFFFFF ? 1 : 0;
}

u32 TSP_DelInputTSByChannelInCompare(u16 channel)
{
    log_printf("INFO", "TSP", "[%s:%d]In TS Scan Compare\r\n", __func__, __LINE__);
    TSParam_st *live = TSP_GetTSParamHandle();
    u16 ts = 0xFFFF;
    u32 rc = TSP_GetInputTSIndex(channel, live, &ts);
    // A channel without an input TS counts as done: there is nothing to delete, so the tables are
    // not reloaded.
    if (rc == TSP_ERR_NOT_EXIST) {
        log_printf("INFO", "TSP", "[%s:%d]QX_ERR_TSP_NOT_EXIST\r\n", __func__, __LINE__);
        return 0;
    }
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInputTSIndex Error,u16Channel[%u],enErrCode[%08X]\r\n", __func__,
                   __LINE__, channel, rc);
        return rc;
    }
    if ((rc = TSP_DelInputTS(ts, live)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_DelInputTS Error,u16InTSIndex[%u],enErrCode[%08X]\r\n", __func__,
                   __LINE__, ts, rc);
        return rc;
    }
    // The TS has already left the model here, so both tables are loaded anew from it. A failure of
    // one is logged, does not stop the other and leaves the result 0.
    if ((rc = TSP_SetBypassAndMUXFlag(live)) != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetBypassAndMUXFlag Error:enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    if ((rc = TSP_SetInputLUT(live)) != 0)
        log_printf("ERROR", "TSP", "[%s:%d]TSP_SetInputLUT Error:enErrCode[%08X]\r\n", __func__, __LINE__, rc);
    return 0;
}

