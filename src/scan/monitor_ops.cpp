#include "scan/monitor_ops.h"

#include "chassis/ipclient.h"
#include "core/log.h"
#include "scan/merge.h"
#include "scan/pmtmon.h"
#include "scan/siscan.h"
#include "scan/stream_msg.h"
#include "tsmodel/tsconfig.h"
#include "tuner/monitor.h"
#include "tuner/tuner.h"

namespace {

void NotInstalled(const char *what) { LOG_AT("DEBUG", "TSP", "no routing installed: %s skipped\n", what); }

u32 NoConstructOutputTS(const u8 *, u32, u16)
{
    NotInstalled("local output build");
    return 0;
}
u32 NoProcessDescramble(const DescrambleProgInfo *, u16, TSParam_st *)
{
    NotInstalled("descramble set-up");
    return 0;
}
u32 NoMuxProcess()
{
    NotInstalled("mux");
    return 0;
}
u32 NoSetInputLUT(TSParam_st *)
{
    NotInstalled("input look-up table");
    return 0;
}
u32 NoBissCheckAndUpdate()
{
    NotInstalled("BISS entries");
    return 0;
}
u32 AnyMaxRecordsPerMessage(u16, u8) { return TSP_MSG_MAX_RECORDS; }
u32 NoSaveScanSettings()
{
    NotInstalled("scan settings save");
    return 0;
}
u32 NoInputApply()
{
    NotInstalled("input apply");
    return 0;
}
u32 NoDelInputTSByChannel(u16)
{
    NotInstalled("TS removal");
    return 0;
}
u32 NoReapplyTSDest(u16, TSParam_st *)
{
    NotInstalled("TS destinations");
    return 0;
}
u32 CopyTSAlone(u16 liveTS, TSParam_st *live, u16 newTS, TSParam_st *scratch)
{
    NotInstalled("TS destinations");
    const u32 rc = TSP_CopyInputTS(liveTS, live, newTS, scratch);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]TSP_CopyInputTS Error,enErrCode[%08X]\r\n\n", __func__, __LINE__,
                   __func__, __LINE__, rc);
    return rc;
}
void NoResendProgram(u16, u16, TSParam_st *) { NotInstalled("program resend"); }
void NoTakeBackMergedDest(u16, InputProg_st *) { NotInstalled("merged destinations"); }
u8 MonitorLocking(u8 channel) { return Tuner_GetRelockState(channel) != TUNER_RELOCK_NONE ? 1 : 0; }

constexpr TSPMonitorOps_st kDefaultOps{NoConstructOutputTS,     IPComm_SendData2Slot,  IPComm_SendCmd2Slot,
                                       NoProcessDescramble,     NoMuxProcess,          NoSetInputLUT,
                                       TSP_StoreTSConfiguration, NoBissCheckAndUpdate, TSP_ParseSI,
                                       TSP_MonitorPMT,          Tuner_isChannelLock,   AnyMaxRecordsPerMessage,
                                       NoSaveScanSettings,      NoInputApply,          NoDelInputTSByChannel,
                                       NoReapplyTSDest,         CopyTSAlone,           NoResendProgram,
                                       NoTakeBackMergedDest,    MonitorLocking};

TSPMonitorOps_st &Ops()
{
    static TSPMonitorOps_st ops = kDefaultOps;
    return ops;
}

}  // namespace

const TSPMonitorOps_st &TSP_MonitorOps() { return Ops(); }

TSPMonitorOps_st TSP_GetMonitorOps() { return Ops(); }

void TSP_SetMonitorOps(const TSPMonitorOps_st &ops)
{
    TSPMonitorOps_st &o = Ops();
    auto take = [](auto &dst, auto src) {
        if (src != nullptr) dst = src;
    };
    take(o.ConstructOutputTS, ops.ConstructOutputTS);
    take(o.SendData2Slot, ops.SendData2Slot);
    take(o.SendCmd2Slot, ops.SendCmd2Slot);
    take(o.ProcessDescramble, ops.ProcessDescramble);
    take(o.MuxProcess, ops.MuxProcess);
    take(o.SetInputLUT, ops.SetInputLUT);
    take(o.StoreTSConfiguration, ops.StoreTSConfiguration);
    take(o.BissCheckAndUpdate, ops.BissCheckAndUpdate);
    take(o.ParseSI, ops.ParseSI);
    take(o.MonitorPMT, ops.MonitorPMT);
    take(o.IsChannelLock, ops.IsChannelLock);
    take(o.MaxRecordsPerMessage, ops.MaxRecordsPerMessage);
    take(o.SaveScanSettings, ops.SaveScanSettings);
    take(o.InputApply, ops.InputApply);
    take(o.DelInputTSByChannel, ops.DelInputTSByChannel);
    take(o.ReapplyTSDest, ops.ReapplyTSDest);
    take(o.CopyTSKeepingDest, ops.CopyTSKeepingDest);
    take(o.ResendProgram, ops.ResendProgram);
    take(o.TakeBackMergedDest, ops.TakeBackMergedDest);
    take(o.IsChannelLocking, ops.IsChannelLocking);
}

void TSP_ResetMonitorOps() { Ops() = kDefaultOps; }
