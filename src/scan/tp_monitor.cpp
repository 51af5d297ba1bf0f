#include "scan/tp_monitor.h"

#include "core/log.h"
#include "devices/fpga.h"
#include "scan/pmtmon.h"
#include "scan/scanreq.h"
#include "scan/tp_store.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <memory>
#include <vector>

namespace {

constexpr u32 ERR_ARG = 2050;

// PMTs come from the store, copied out under its lock.
u32 StoreFetch(void *ctx, const std::vector<TSPMonitorEntry_st> &list, u32 i, PMTInfo_st *pmt)
{
    const u16 channel = *static_cast<const u16 *>(ctx);
    const u32 rc = TBP_CopyPmt(channel, list[i].sid, pmt);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] u16ServiceID[%d] TBP_GetPmtIndex error[%08X]\n", __func__,
                   __LINE__, channel, list[i].sid, rc);
    return rc;
}

}  // namespace

u32 TBP_MonitorPMT(u16 channel)
{
    if (channel >= FPGA_GetPortNumber() || channel >= TBP_CHANNELS) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u16Channel[%u]\n", __func__, __LINE__, channel);
        return ERR_ARG;
    }
    if (TSP_GetAutoScanFlag() == 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] AutoScanFlag is not Enable\n", __func__, __LINE__, channel);
        return 0;
    }
    if (TSP_CheckChannelEnable(channel) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] is not Enable\n", __func__, __LINE__, channel);
        return 0;
    }
    const u32 rc = TBP_ProcessMonitorPMT(channel);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TBP_ProcessMonitorPMT return error[0x%x]\n", __func__,
                   __LINE__, channel, rc);
        return rc;
    }
    return 0;
}

u32 TBP_ProcessMonitorPMT(u16 channel)
{
    {
        TSP_ScopedModelLock model;
        u16 ts = 0;
        const u32 rc = TSP_GetInputTSIndex(channel, TSP_GetTSParamHandle(), &ts);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", __func__,
                       __LINE__, channel, rc);
            return rc;
        }
    }
    auto pat = std::make_unique<PATInfo_st>();
    auto pmt = std::make_unique<PMTInfo_st>();
    const u32 rc = TBP_CopyPat(channel, pat.get());
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TBP_GetPatIndex Error,enErrCode[%08X]\n", __func__, __LINE__,
                   channel, rc);
        return rc;
    }
    // No slot check, no version, no per-slot line; a missing TS and a
    // program missing from the PAT are always logged.
    const TSPMonitorStyle_st style{false, false, false, true, true};
    u16 ctx = channel;
    return TSP_RunMonitorPass(channel, pat.get(), pmt.get(), style, StoreFetch, &ctx);
}
