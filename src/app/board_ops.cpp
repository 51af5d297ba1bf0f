#include "app/board_ops.h"

#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "descramble/ci.h"
#include "peer/ipservices.h"
#include "routing/eitlink.h"
#include "routing/inlut.h"
#include "routing/muxlut.h"
#include "scan/bitrate.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/t2mi.h"
#include "tsmodel/store.h"
#include "tuner/adapter_param.h"
#include "tuner/monitor.h"

namespace {

u32 InputBitrate(u8 port, u32 *total, u32 *effective)
{
    TSBitrate_st rate{};
    const u32 rc = Bitrate_GetInputBitrateInfo(port, &rate);
    if (rc == 0) {
        *total = rate.u32TotalBitrate;
        *effective = rate.u32EffectiveBitrate;
    }
    return rc;
}

constexpr ResourceOps_st RESOURCE_OPS = {
    TSP_UpdateInputLUTInfo,
    [] { return TSP_SetInputLUT(TSP_GetTSParamHandle()); },
    IPComm_SendEITInfo,
    TSP_MuxProcess_CAM,
    [] { return TSP_SendInputTSNum2EITBoard(TSP_GetTSParamHandle()); },
    IPComm_SendCmd2Slot,
    IPComm_RecycleBeforeReboot,
    IPComm_RebootSubboard,
    TSP_GetScanStandard,
};

// A lock on new parameters: the T2-MI search (under the automatic-scan lock,
// as the scanners are shared with the scans) and the port's rescan.
constexpr TunerRelockScanOps_st RELOCK_SCAN{TSP_ScanT2MIPidAfterRelock, TSP_SetOneSlotScanFlag};

}  // namespace

void Startup_InstallBoardOps()
{
    Resource_SetOps(&RESOURCE_OPS);
    Status_SetLinkSender(IPComm_SendData);
    PARAM_SetScratchStoreInit(TSP_InitTempTSInfo);
    PARAM_SetCIParamSaver(QXCI_saveCIparam);
    Tuner_SetInputBitrateReader(InputBitrate);
    Tuner_SetRelockScanOps(&RELOCK_SCAN);
}

void Startup_RemoveBoardOps()
{
    Resource_SetOps(nullptr);
    Status_SetLinkSender(nullptr);
    PARAM_SetScratchStoreInit(nullptr);
    PARAM_SetCIParamSaver(nullptr);
    Tuner_SetInputBitrateReader(nullptr);
    Tuner_SetRelockScanOps(nullptr);
}
