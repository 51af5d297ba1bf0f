// Start-up restore of the routing tables from the TS model read from
// ts.config, and the CI-side routing queries.
#include "routing/inlut.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "routing/ci_calls.h"
#include "routing/dest.h"
#include "routing/mux.h"
#include "scan/descmon.h"
#include "si/campsi.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"
#include "tuner/tuner.h"

#include <memory>
#include <utility>

namespace {

// Puts __func__ and __LINE__ in front of the arguments, so a format string has to begin with
// [%s:%d]; otherwise the values land on the wrong conversions.
#define RESTORE_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 ERR_PARAM = 2050;
constexpr u32 ERR_OUT_OF_RANGE = 2051;
constexpr u32 ERR_NOT_EXIST = 2055;

bool IsCamCard()
{
    const u32 t = Tuner_GetTunerType();
    return t == TUNER_TYPE_CAM || t == TUNER_TYPE_CAM2;
}

// Step 2: the destination slots of a TS, its programs, EMM and other PIDs.
u32 RestoreTS(TSParam_st *store, u16 ts)
{
    u32 rc = TSP_RestoreDestSlotRecord(std::as_const(store->pInputTS)[ts].aru8DestSlot);
    if (rc != 0) {
        RESTORE_LOG("INFO", "[%s:%d]TSP_RestoreDestSlotRecord error,enErrCode[%08X],u16InTSIndex[%u]\r\n", rc, ts);
        return rc;
    }
    // One list buffer serves all three walks: the programs are dealt with before the EMM walk
    // overwrites it, so nothing further down may rely on an earlier result.
    auto list = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetInTSProgIndexList(ts, store, list.get())) != 0) {
        RESTORE_LOG("INFO", "[%s:%d]TSP_GetInTSProgIndexList Error:enErrCode[%08X],u16InTSIndex[%u]\r\n", rc, ts);
        return rc;
    }
    for (u16 i = 0; i < list->u16IndexListNum; ++i) {
        const u16 p = list->aru16Index[i];
        if ((rc = TSP_RestoreDestSlotRecord(std::as_const(store->pInputProgram)[p].aru8DestSlot)) != 0) {
            RESTORE_LOG("INFO",
                        "[%s:%d]TSP_RestoreDestSlotRecord error,enErrCode[%08X],u16InTSIndex[%u],Prog[%u][%u]\r\n", rc,
                        ts, i, p);
            return rc;
        }
    }
    using Walk = u32 (*)(u16, TSParam_st *, IndexList_st *);
    // Both walks yield indexes into pInputPID, so they share one loop body; each carries its own
    // log text to name the walk that failed.
    const std::pair<Walk, const char *> walks[] = {
        {TSP_GetInTSEMMPIDIndexList, "[%s:%d]TSP_GetInTSEMMPIDIndexList Error:enErrCode[%08X],u16InTSIndex[%u]\r\n"},
        {TSP_GetInTSOtherPIDIndexList,
         "[%s:%d]TSP_GetInTSOtherPIDIndexList Error:enErrCode[%08X],u16InTSIndex[%u]\r\n"}};
    for (auto [walk, text] : walks) {
        if ((rc = walk(ts, store, list.get())) != 0) {
            RESTORE_LOG("INFO", text, rc, ts);
            return rc;
        }
        for (u16 i = 0; i < list->u16IndexListNum; ++i) {
            const u16 x = list->aru16Index[i];
            if ((rc = TSP_RestoreDestSlotRecord(std::as_const(store->pInputPID)[x].aru8DestSlot)) != 0) {
                RESTORE_LOG("INFO",
                            "[%s:%d]TSP_RestoreDestSlotRecord error,enErrCode[%08X],u16InTSIndex[%u],PID[%u][%u]\r\n",
                            rc, ts, i, x);
                return rc;
            }
        }
    }
    return 0;
}

}  // namespace

// Merges the slots of one record into aru8LUTDestSlot without making duplicates. With slot 3 twice
// in a record, the first is written to an unused index; the second is then found by
// TSP_GetDestIndex and skipped. Slots already in the table keep their index.
u32 TSP_RestoreDestSlotRecord(const u8 *aru8DestSlot)
{
    if (aru8DestSlot == nullptr) return ERR_PARAM;
    for (u32 k = 0; k < TSP_DEST_NUM; ++k) {
        const u8 s = aru8DestSlot[k];
        // A value above TSP_SLOT_MAX marks an entry that holds no slot.
        if (s > TSP_SLOT_MAX) continue;
        u8 index = 0;
        const u32 rc = TSP_GetDestIndex(s, aru8LUTDestSlot, &index);
        if (rc == 0) continue;
        if (rc != ERR_NOT_EXIST) {
            RESTORE_LOG("INFO", "[%s:%d]TSP_GetDestIndex error,enErrCode[%08X],u8DestSlot[%u][%u]\r\n", rc, k, s);
            return rc;
        }
        const u32 e = TSP_GetUnusedDestIndex(aru8LUTDestSlot, &index);
        if (e != 0) {
            RESTORE_LOG("INFO", "[%s:%d]TSP_GetUnusedDestIndex error,enErrCode[%08X]\r\n", e);
            // A full table drops this slot but neither ends the loop nor fails the restore: later
            // slots of the record may already have an index.
            continue;
        }
        aru8LUTDestSlot[index] = s;
    }
    return 0;
}

u32 TSP_ClearScanFlagIfTSExist()
{
    TSParam_st *s = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    for (u8 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        // A channel without an input TS in the model keeps both flags.
        if (TSP_GetInputTSIndex(ch, s, &ts) != 0) continue;
        TSP_SetClearTSFlag(ch, 0);
        Tuner_ClearLockFreqChangeFlag(ch);
    }
    return 0;
}

// The CI output model comes first, then the destination slots of each valid TS, and only then the
// CI output LUT, the flags and the input LUT. An error in these steps ends the restore with its
// code, a full input LUT excepted; the calls after them have their results ignored.
u32 TSP_RestoreTSMUXInfo()
{
    TSParam_st *store = TSP_GetTSParamHandle();
    const bool cam = IsCamCard();
    u32 rc = 0;
    if (!cam && Tuner_IsDVBS2FTA01() != 1) {
        TSP_BypassAllTS2CIOutput();
        if ((rc = TSP_ConstructSITableOfCIOutput(store)) != 0) {
            RESTORE_LOG("INFO", "[%s:%d]TSP_ConstructSITableOfCIOutput error,enErrCode[%08X]\r\n", rc);
            return rc;
        }
    }
    const u32 tsCount = store->u32InputTSNumber.load();
    for (u32 ts = 0; ts < tsCount; ++ts) {
        // u32InputTSNumber bounds the index and doesn't count valid entries, so gaps have to be
        // skipped.
        if (std::as_const(store->pInputTS)[ts].u8Valid != 1) continue;
        if ((rc = RestoreTS(store, static_cast<u16>(ts))) != 0) return rc;
    }
    if (!cam && (rc = TSP_SetCIOutputLUT(store)) != 0) {
        RESTORE_LOG("INFO", "[%s:%d]TSP_SetCIOutputLUT error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    if ((rc = TSP_SetBypassAndMUXFlag(store)) != 0) {
        RESTORE_LOG("INFO", "[%s:%d]TSP_SetBypassAndMUXFlag error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    // A full table is written with its first pairs (and logged there): the
    // CAMs and the scan flags still need the steps below.
    if ((rc = TSP_SetInputLUT(store)) != 0 && rc != TSP_INPUT_LUT_ERR_FULL) {
        RESTORE_LOG("INFO", "[%s:%d]TSP_SetInputLUT error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    // Three cases: without a CAM card the CI setting and its monitor PIDs are updated,
    // TUNER_TYPE_CAM2 updates the setting and monitors descrambling, TUNER_TYPE_CAM sets only the
    // scramble monitor.
    if (!cam) {
        (void)Routing_CiOps().UpdateSetting(2);
        (void)TSP_SetCIMonitorPID(store);
    } else if (Tuner_GetTunerType() == TUNER_TYPE_CAM2) {
        (void)Routing_CiOps().UpdateSetting(2);
        TSP_SetDescrambPidMonitor();
    } else {
        TSP_SetScrambPidMonitor();
    }
    (void)TSP_ClearScanFlagIfTSExist();
    return 0;
}

u32 TSP_GetDescrambledProgList(u16 u16InTSIndex, TSParam_st *pstParamTS, IndexList_st *pstIndexList)
{
    if (pstParamTS == nullptr || pstIndexList == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        RESTORE_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InTSIndex[%u],pstIndexList[%p]\r\n",
                    static_cast<void *>(pstParamTS), u16InTSIndex, static_cast<void *>(pstIndexList));
        return ERR_PARAM;
    }
    auto progs = std::make_unique<IndexList_st>();
    const u32 rc = TSP_GetInTSProgIndexList(u16InTSIndex, pstParamTS, progs.get());
    if (rc != 0) return rc;
    // Reset only after the walk has succeeded, so an earlier error leaves the caller's list as it
    // was.
    pstIndexList->u16IndexListNum = 0;
    for (u16 i = 0; i < progs->u16IndexListNum; ++i) {
        const u16 p = progs->aru16Index[i];
        if (Routing_CiOps().IsProgSet2BeDescrambled(p, pstParamTS) != 1) continue;
        // Indexes 0 to TSP_INDEX_LIST_MAX - 2 can be filled. On overflow the caller gets the error
        // together with the programs gathered so far.
        if (pstIndexList->u16IndexListNum >= TSP_INDEX_LIST_MAX - 1) {
            RESTORE_LOG("ERROR", "[%s:%d]Error:Too many Prog\r\n");
            return ERR_OUT_OF_RANGE;
        }
        pstIndexList->aru16Index[pstIndexList->u16IndexListNum++] = p;
    }
    return 0;
}

// Goes back from each program in the CAM's output TS to its input program and asks whether that
// program, or its whole TS, is sent to the slot. The first hit gives 1; bad parameters and failed
// lookups give 0, the same as no hit.
u8 TSP_IsCINeed2Mux2DestSlot(u8 u8CamIndex, u8 u8Slot, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u8CamIndex > 1) return 0;
    u16 outTS = 0;
    if (TSP_GetCamOutputTSIndex(u8CamIndex, pstParamTS, &outTS) != 0) return 0;
    auto progs = std::make_unique<IndexList_st>();
    if (TSP_GetOutTSProgIndexList(outTS, pstParamTS, progs.get()) != 0) return 0;
    const u32 inProgs = pstParamTS->u32InputProgramNumber.load();
    for (u16 i = 0; i < progs->u16IndexListNum; ++i) {
        // u16ProgramID is used as the index of the source program in pInputProgram, hence the
        // check against the input count before use.
        const u16 src = std::as_const(pstParamTS->pOutputProgram)[progs->aru16Index[i]].u16ProgramID;
        if (src >= inProgs) continue;
        if (TSP_IfInputProgOutputs2DestSlot(src, pstParamTS, u8Slot) == 1) return 1;
        if (TSP_IfInputTSMuxes2DestSlot(std::as_const(pstParamTS->pInputProgram)[src].u16TSIndex, pstParamTS,
                                        u8Slot) == 1)
            return 1;
    }
    return 0;
}
