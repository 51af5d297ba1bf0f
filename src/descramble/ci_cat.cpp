// CAT watcher: follows the EMM selection of each CAM's output TS.
#include "descramble/ci_cat.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "core/timer.h"
#include "descramble/ci_bitrate.h"
#include "descramble/ci_manager.h"
#include "routing/muxlut.h"
#include "si/campsi.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <utility>

namespace {

constexpr u32 CAMS = 2;
constexpr u32 MODEL_LOCK_MS = 1000;

struct CatState_st {
    bool firstPass = true;
    u16 lastSeen = 0;
    u32 ticks = 0;
};

// Used by the watcher thread alone.
CatState_st s_cat[CAMS];

bool CardWatchesCAT()
{
    switch (Tuner_GetTunerType()) {
    case TUNER_TYPE_DVBC:
    case TUNER_TYPE_DVBS2:
    case TUNER_TYPE_DTMB:
    case TUNER_TYPE_DVBTX:
    case TUNER_TYPE_ANNEXB:
    case TUNER_TYPE_ISDBT:
    case TUNER_TYPE_CAM2:
    case TUNER_TYPE_ABS:
        return true;
    default:
        return false;
    }
}

void RebuildCamSI(TSParam_st *p)
{
    const u32 rc = Tuner_GetTunerType() == TUNER_TYPE_CAM2 ? TSP_MuxOutputAllSI_CAM() : TSP_ConstructSITableOfCIOutput(p);
    if (rc != 0) log_printf("ERROR", "CI", "[%s:%d] CAM output SI not rebuilt, enErrCode[%08X]\n", __func__, __LINE__, rc);
}

// The next EMM PID after the selected one whose CA system the CAM has,
// wrapping to the first; the selection itself when none other matches.
u16 NextEmm(const IndexList_st &list, const TSParam_st &p, const CIStatus_st &ci, u16 selected)
{
    const auto matches = [&](u16 idx) {
        const u16 casid = std::as_const(p.pOutputPID)[idx].u16CASID;
        const u32 n = std::min<u32>(ci.u8CaSysIdNum, QXCI_MAX_CA_SYSTEMS);
        return std::find(ci.au16CaSysId, ci.au16CaSysId + n, casid) != ci.au16CaSysId + n;
    };
    u16 first = TSP_INDEX_NONE;
    bool passed = false;
    for (u32 i = 0; i < list.u16IndexListNum; ++i) {
        const u16 idx = list.aru16Index[i];
        const bool match = matches(idx);
        if (match && first == TSP_INDEX_NONE) first = idx;
        if (passed && match && idx != selected) return idx;
        if (idx == selected) passed = true;
    }
    return first != TSP_INDEX_NONE ? first : selected;
}

void Rotate(u8 cam, u16 ts, TSParam_st *p)
{
    CIStatus_st ci{};
    if (QXCI_GetCIStatus(cam, &ci, p) != 0) {
        log_printf("ERROR", "CI", "[%s:%d] QXCI_GetCIStatus stCIStatus[%d] return error\n", __func__, __LINE__, cam);
        return;
    }
    IndexList_st list{};
    if (TSP_GetOutTSEMMPIDIndexList(ts, p, &list) != 0) {
        log_printf("ERROR", "CI", "[%s:%d] TSP_GetOutTSEMMPIDIndexList Error:u16OutTSIndex[%u]\n", __func__, __LINE__,
                   ts);
        return;
    }
    const u16 selected = std::as_const(p->pOutputTS)[ts].u16EMMSelectIndex;
    const u16 next = NextEmm(list, *p, ci, selected);
    if (next != selected) p->pOutputTS[ts].u16EMMSelectIndex = next;
}

void Watch(u8 cam, TSParam_st *p)
{
    if (QXCI_IsModuleInited(cam) == 0) return;
    CatState_st &s = s_cat[cam];
    // The web edits the selection and the link the output records: read and
    // edit them under the TS model lock, never waiting on it for ever.
    const bool take = !TSP_MutexHeldByCaller();
    if (take && !TSP_MutexLockFor(MODEL_LOCK_MS)) {
        log_printf("ERROR", "CI", "[%s:%d] TS model busy, CAM%d CAT not checked\n", __func__, __LINE__, cam);
        return;
    }
    u16 ts = TSP_INDEX_NONE;
    if (TSP_GetCamOutputTSIndex(cam, p, &ts) == 0 && ts != TSP_INDEX_NONE) {
        const u16 selected = std::as_const(p->pOutputTS)[ts].u16EMMSelectIndex;
        if (s.firstPass) {
            s.lastSeen = selected;
            s.firstPass = false;
        }
        if (selected != s.lastSeen) {
            p->pOutputTS[ts].u8CATChangeFlag = 1;
            log_printf("INFO", "CI", "***[CAM%d][TS%d]Auto Change CAT!(%d, %d, %d)***\n", cam, ts,
                       static_cast<int>(s.ticks), selected, s.lastSeen);
            RebuildCamSI(p);
            s.lastSeen = selected;
        }
        const u16 period = QXCI_GetCatAutoUpdateTime(cam);
        if (QXCI_GetCatAutoUpdate(cam) != 0 && period != 0) {
            if (s.ticks <= QXCI_CAT_TICKS_PER_MINUTE * period) {
                ++s.ticks;
            } else {
                s.ticks = 0;
                Rotate(cam, ts, p);
            }
        }
    }
    if (take) TSP_MutexUnlock();
}

}  // namespace

void QXCI_ChangeCATCycle()
{
    TSParam_st *p = TSP_GetTSParamHandle();
    if (p == nullptr || !CardWatchesCAT()) return;
    for (u8 cam = 0; cam < CAMS; ++cam) Watch(cam, p);
}

void QXCI_ResetCATState()
{
    for (CatState_st &s : s_cat) s = CatState_st{};
}

void *QXCI_TaskChangeCAT(void *)
{
    if (TSP_GetTSParamHandle() == nullptr) {
        log_printf("ERROR", "CI", "web_GetTSPrama return null!\n");
        return nullptr;
    }
    for (;;) {
        Timer_usleep(QXCI_CAT_TICK_US);
        QXCI_ChangeCATCycle();
    }
    return nullptr;
}
