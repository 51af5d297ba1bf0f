#include "scan/monitor_ops.h"

#include "chassis/ipclient.h"
#include "descramble/biss.h"
#include "descramble/descramble.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "scan/pmtmon.h"
#include "scan/siscan.h"
#include "tsmodel/tsconfig.h"
#include "tuner/tuner.h"

namespace {

constexpr TSPMonitorOps_st kDefaultOps{TSP_ConstructOutputTS_CAM, IPComm_SendData2Slot,        IPComm_SendCmd2Slot,
                                       TSP_ProcessDescramble,     TSP_MuxProcess,              TSP_SetInputLUT,
                                       TSP_StoreTSConfiguration,  qx_bissCheckAndUpdataBissEntry, TSP_ParseSI,
                                       TSP_MonitorPMT,            Tuner_isChannelLock};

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
}

void TSP_ResetMonitorOps() { Ops() = kDefaultOps; }
