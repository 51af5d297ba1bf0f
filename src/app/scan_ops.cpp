#include "app/scan_ops.h"

#include "core/log.h"
#include "descramble/biss.h"
#include "descramble/ci.h"
#include "descramble/descramble.h"
#include "routing/dest.h"
#include "routing/inlut.h"
#include "routing/mux.h"
#include "routing/muxlut.h"
#include "routing/outbuild.h"
#include "routing/routechange.h"
#include "routing/streamsend.h"
#include "scan/merge.h"
#include "scan/monitor_ops.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

u32 ReapplyTSDest(u16 ts, TSParam_st *live)
{
    DestInfo saved{};
    u32 rc = TSP_GetTSDestInfo(ts, live, &saved);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetTSDestInfo return 0x%x!\n\n", __func__, __LINE__, rc);
        return rc;
    }
    const DestInfo none{};
    for (const DestInfo *d : {static_cast<const DestInfo *>(&none), static_cast<const DestInfo *>(&saved)}) {
        rc = TSP_ProcessTSDest(ts, d, live);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_ProcessTSDest Error:enErrCode[%08X]\r\n\n", __func__, __LINE__, rc);
            return rc;
        }
    }
    return 0;
}

// The TS's own destination fields. A slot whose card has not announced itself
// as an output card (yet) is left out of every DestInfo, so the withdraw and
// re-apply around a whole-record copy would drop it.
struct RawDest_st {
    u8 slots[TSP_DEST_NUM];
    u32 dest[TSP_DEST_NUM][TSP_DEST_MASK_WORDS];
    u32 bypass[TSP_DEST_NUM][TSP_DEST_MASK_WORDS];
};

RawDest_st TakeRawDest(const InputTS_st &t)
{
    RawDest_st r{};
    std::memcpy(r.slots, t.aru8DestSlot, sizeof r.slots);
    std::memcpy(r.dest, t.aru32DestChannel, sizeof r.dest);
    std::memcpy(r.bypass, t.aru32BypassChannel, sizeof r.bypass);
    return r;
}

// After the copy: the record holds only the slots the re-apply does not send.
void KeepUnsentDest(InputTS_st &t, const RawDest_st &raw, const DestInfo &sent)
{
    for (u32 j = 0; j < TSP_DEST_NUM; ++j) {
        u8 at = 0;
        const u8 s = raw.slots[j];
        const bool keep = s <= TSP_SLOT_MAX && TSP_GetDestSlotInfoIndex(s, &sent, &at) != 0;
        t.aru8DestSlot[j] = keep ? s : TSP_SLOT_FREED_BY_ROUTING;
        std::memcpy(t.aru32DestChannel[j], keep ? raw.dest[j] : RawDest_st{}.dest[j], sizeof t.aru32DestChannel[j]);
        std::memcpy(t.aru32BypassChannel[j], keep ? raw.bypass[j] : RawDest_st{}.bypass[j],
                    sizeof t.aru32BypassChannel[j]);
    }
}

u32 CopyTSKeepingDest(u16 liveTS, TSParam_st *live, u16 newTS, TSParam_st *scratch)
{
    const RawDest_st raw = TakeRawDest(std::as_const(live->pInputTS)[liveTS]);
    DestInfo saved{};
    u32 rc = TSP_GetTSDestInfo(liveTS, live, &saved);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetTSDestInfo return 0x%x!\n\n", __func__, __LINE__, rc);
        return rc;
    }
    const DestInfo none{};
    if ((rc = TSP_ProcessTSDest(liveTS, &none, live)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_ProcessTSDest Error:enErrCode[%08X]\r\n\n", __func__, __LINE__, rc);
        return rc;
    }
    if ((rc = TSP_CopyInputTS(liveTS, live, newTS, scratch)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] [%s:%d]TSP_CopyInputTS Error,enErrCode[%08X]\r\n\n", __func__, __LINE__,
                   __func__, __LINE__, rc);
        return rc;
    }
    KeepUnsentDest(live->pInputTS[liveTS], raw, saved);
    if ((rc = TSP_ProcessTSDest(liveTS, &saved, live)) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_ProcessTSDest Error:enErrCode[%08X]\r\n\n", __func__, __LINE__, rc);
        return rc;
    }
    return 0;
}

void ResendProgram(u16 ts, u16 prog, TSParam_st *live)
{
    const InputTS_st &t = std::as_const(live->pInputTS)[ts];
    DestInfo d{};
    TSP_GetDestInfo(t.aru8DestSlot, t.aru32DestChannel, t.aru32BypassChannel, &d);
    TSP_DelOutputBoardProg(prog, live, &d);
    TSP_AddProgToOutputBoard(prog, live, &d);
    const InputProg_st &p = std::as_const(live->pInputProgram)[prog];
    DestInfo own{};
    TSP_GetDestInfo(p.aru8DestSlot, p.aru32DestChannel, nullptr, &own);
    TSP_DelOutputBoardProg(prog, live, &own);
    TSP_AddProgToOutputBoard(prog, live, &own);
}

void TakeBackMergedDest(u16 prog, InputProg_st *p)
{
    const u32 entries = std::min<u32>(mergePorgramDest.u32RecordNum, MAX_DELDEST_PROGRAM);
    for (u32 e = 0; e < entries; ++e) {
        const MergeProgramRecord_st &entry = mergePorgramDest.arstRecord[e];
        if (entry.u16ProgIndex != prog) continue;
        const u8 slots = std::min<u8>(entry.u8SlotNum, TSP_DEST_NUM);
        for (u8 s = 0; s < slots; ++s) {
            const MergeProgramSlot_st &slotEntry = entry.arstSlot[s];
            for (u32 d = 0; d < TSP_DEST_NUM; ++d) {
                if (p->aru8DestSlot[d] != slotEntry.u8Slot) continue;
                for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w)
                    p->aru32DestChannel[d][w] &= ~slotEntry.aru32DestChannel[w];
            }
        }
    }
}

}  // namespace

void Startup_InstallScanOps()
{
    TSPMonitorOps_st ops{};
    ops.ConstructOutputTS = TSP_ConstructOutputTS_CAM;
    ops.ProcessDescramble = TSP_ProcessDescramble;
    ops.MuxProcess = TSP_MuxProcess;
    ops.SetInputLUT = TSP_SetInputLUT;
    ops.BissCheckAndUpdate = qx_bissCheckAndUpdataBissEntry;
    ops.MaxRecordsPerMessage = TSP_MaxRecordsPerMessage;
    ops.SaveScanSettings = QXCI_saveCIparam;
    ops.InputApply = TSP_InputApply;
    ops.DelInputTSByChannel = TSP_DelInputTSByChannelInCompare;
    ops.ReapplyTSDest = ReapplyTSDest;
    ops.CopyTSKeepingDest = CopyTSKeepingDest;
    ops.ResendProgram = ResendProgram;
    ops.TakeBackMergedDest = TakeBackMergedDest;
    TSP_SetMonitorOps(ops);
}
