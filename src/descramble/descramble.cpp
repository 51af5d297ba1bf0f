#include "descramble/descramble.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "descramble/cadesc.h"
#include "descramble/capmt.h"
#include "descramble/desmsg.h"
#include "devices/fpga.h"
#include "routing/cilut.h"
#include "scan/descmon.h"
#include "si/campsi.h"
#include "tsmodel/build_out.h"
#include "tsmodel/edit_out.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <memory>
#include <utility>

#define DS_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr u32 CHANNELS = 8;
constexpr u8 NO_CAM = 0xFF;

bool IsCam(u8 c) { return c == 0 || c == 1; }

void AddOnce(IndexList_st &l, u16 i)
{
    if (std::find(l.aru16Index, l.aru16Index + l.u16IndexListNum, i) != l.aru16Index + l.u16IndexListNum) return;
    if (l.u16IndexListNum < TSP_INDEX_LIST_MAX) l.aru16Index[l.u16IndexListNum++] = i;
}

// An index with the CAM it had, noted once.
void AddWithCam(IndexList_st &l, IndexList_st &cams, u16 i, u8 cam)
{
    const u16 before = l.u16IndexListNum;
    AddOnce(l, i);
    if (l.u16IndexListNum != before) cams.aru16Index[before] = cam;
}

bool PassedWhole(const InputTS_st &t)
{
    for (const auto &row : t.aru32BypassChannel)
        for (u32 w : row)
            if (w != 0) return true;
    return false;
}

bool Listed(const DescrambleProgInfo *list, u16 n, u16 channel, u16 sid)
{
    for (u16 k = 0; k < n; ++k)
        if (list[k].u16InChannel == channel && list[k].u16ServiceID == sid) return true;
    return false;
}

// CAM cam's CI output TS, made the first time something is assigned to it.
u32 CamTS(u8 cam, TSParam_st *p, u16 *ts)
{
    if (TSP_GetCamOutputTSIndex(cam, p, ts) == 0) return 0;
    // Takes the CAM index: the record itself moves it to 64 + n on the CI cards.
    const u32 rc = TSP_ConstructNullOutputTS(cam, p, ts);
    if (rc != 0) DS_LOG("ERROR", "[%s:%d]TSP_GetUnusedOutputTSIndexList Error:enErrCode[%X],u8CAMIndex[%u]\r\n", rc, cam);
    return rc;
}

// Work lists of one selection, fixed in size.
struct Work_st {
    IndexList_st cancelledTS, cancelledTSCam;  // input TS with its old CAM
    IndexList_st setTS;
    IndexList_st unsetProg, unsetProgCam;  // input program with its old CAM
    IndexList_st setProg;
    IndexList_st camTS[2];
};

}  // namespace

u32 TSP_CheckCAMConflict(const DescrambleProgInfo *arstDescrambleProgInfoList, u16 u16DescrambleProgNum,
                         u8 *aru8WholeTSCam, TSParam_st *pstParamTS)
{
    const DescrambleProgInfo *list = arstDescrambleProgInfoList;
    if ((list == nullptr && u16DescrambleProgNum != 0) || pstParamTS == nullptr || aru8WholeTSCam == nullptr) {
        DS_LOG("ERROR", "[%s:%d]Input Error:arstDescrambleProgInfoList[%p],pstParamTS[%p]\r\n",
               static_cast<const void *>(list), static_cast<void *>(pstParamTS));
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *pstParamTS;
    u16 count[CHANNELS][2] = {};
    IndexList_st camTS[2]{};
    for (u16 k = 0; k < u16DescrambleProgNum; ++k) {
        const DescrambleProgInfo &e = list[k];
        u16 ts = TSP_INDEX_NONE;
        u32 rc = TSP_GetInputTSIndex(e.u16InChannel, pstParamTS, &ts);
        if (rc != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_GetInputTSIndex Error\r\n");
            return rc;
        }
        if (e.u16InChannel >= CHANNELS || e.u8CAMIndex > 1) return TSP_ERR_DESCRAMBLE_ENTRY;
        // A service that is not in its channel's TS refuses the whole list here,
        // before any CAM index changes.
        u16 prog = TSP_INDEX_NONE;
        if ((rc = TSP_GetInputProgIndex(ts, e.u16ServiceID, pstParamTS, &prog)) != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_GetInputProgIndex Error\r\n");
            return rc;
        }
        ++count[e.u16InChannel][e.u8CAMIndex];
        if (PassedWhole(std::as_const(p.pInputTS)[ts]) && count[e.u16InChannel][0] != 0 && count[e.u16InChannel][1] != 0) {
            DS_LOG("ERROR", "[%s:%d] Error:Channel(%d) conflict(%d,%d)!\r\n", e.u16InChannel, count[e.u16InChannel][0],
                   count[e.u16InChannel][1]);
            return TSP_ERR_CAM2_CONFLICT;
        }
        AddOnce(camTS[e.u8CAMIndex], ts);
    }
    for (u8 cam = 0; cam < 2; ++cam) {
        if (camTS[cam].u16IndexListNum <= 1) continue;
        for (u32 k = 0; k < camTS[cam].u16IndexListNum; ++k) {
            if (!PassedWhole(std::as_const(p.pInputTS)[camTS[cam].aru16Index[k]])) continue;
            DS_LOG("ERROR", "[%s:%d] Error:CAM %d configuration conflict!\r\n", cam);
            return cam == 0 ? TSP_ERR_CAM1_CONFLICT : TSP_ERR_CAM2_CONFLICT;
        }
    }
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), CHANNELS);
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, pstParamTS, &ts) != 0 || count[ch][0] + count[ch][1] == 0) continue;
        for (u8 cam = 0; cam < 2; ++cam) {
            if (count[ch][1 - cam] != 0) continue;
            bool alone = true;
            for (u16 other = 0; other < CHANNELS; ++other)
                if (other != ch && count[other][cam] != 0) alone = false;
            if (!alone) continue;
            aru8WholeTSCam[ch] = cam;
            DS_LOG("INFO", "[%s:%d]u16Channel %d bypass to cam slot %d\r\n", ch, cam);
        }
    }
    return 0;
}

u8 TSP_IsProgSet2BeDescrambled(u16 u16InProgIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        DS_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p],u16InProgIndex[%u]\r\n", static_cast<void *>(pstParamTS),
               u16InProgIndex);
        return 0;
    }
    const InputProg_st &pr = std::as_const(pstParamTS->pInputProgram)[u16InProgIndex];
    if (!IsCam(pr.u8CAMIndex)) return 0;
    if (pr.u16TSIndex >= pstParamTS->u32InputTSNumber.load()) return 0;
    return IsCam(std::as_const(pstParamTS->pInputTS)[pr.u16TSIndex].u8CAMIndex) ? 0 : 1;
}

u32 TSP_ReflashOutputProgCamIndex(const DescrambleProgInfo *arstDescrambleProgInfoList, u16 u16DescrambleProgNum,
                                  TSParam_st *pstParamTS)
{
    const DescrambleProgInfo *list = arstDescrambleProgInfoList;
    if ((list == nullptr && u16DescrambleProgNum != 0) || pstParamTS == nullptr) return TSP_ERR_PARAM;
    const u32 ports = std::min<u32>(FPGA_GetPortNumber(), 2);
    for (u8 k = 0; k < ports; ++k) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetCamOutputTSIndex(k, pstParamTS, &ts) != 0) continue;
        IndexList_st progs{};
        const u32 rc = TSP_GetOutTSProgIndexList(ts, pstParamTS, &progs);
        if (rc == TSP_ERR_NOT_EXIST) continue;
        if (rc != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, ts);
            return rc;
        }
        for (u32 j = 0; j < progs.u16IndexListNum; ++j) {
            OutputProg_st &o = pstParamTS->pOutputProgram[progs.aru16Index[j]];
            u8 cam = NO_CAM;
            for (u16 e = 0; e < u16DescrambleProgNum; ++e) {
                if (list[e].u16InChannel == k && list[e].u16ServiceID == o.u16ServiceID) {
                    cam = list[e].u8CAMIndex;
                    break;
                }
            }
            o.u8CAMIndex = cam;
        }
    }
    return 0;
}

u32 TSP_ProcessDescramble(const DescrambleProgInfo *arstDescrambleProgInfoList, u16 u16DescrambleProgNum,
                          TSParam_st *pstParamTS)
{
    const DescrambleProgInfo *list = arstDescrambleProgInfoList;
    if ((list == nullptr && u16DescrambleProgNum != 0) || pstParamTS == nullptr) {
        DS_LOG("ERROR", "[%s:%d]Input Error:arstDescrambleProgInfoList[%p],pstParamTS[%p]\r\n",
               static_cast<const void *>(list), static_cast<void *>(pstParamTS));
        return TSP_ERR_PARAM;
    }
    DS_LOG("INFO", "[%s:%d]u16DescrambleProgNum is %d\r\n", u16DescrambleProgNum);
    TSParam_st &p = *pstParamTS;
    const u16 n = u16DescrambleProgNum;
    u8 whole[CHANNELS];
    std::fill(std::begin(whole), std::end(whole), NO_CAM);
    u32 rc = TSP_CheckCAMConflict(list, n, whole, pstParamTS);
    if (rc != 0) return rc;

    auto work = std::make_unique<Work_st>();
    Work_st &w = *work;
    const bool camCard = Tuner_GetTunerType() == TUNER_TYPE_CAM2;
    const u16 ports = static_cast<u16>(std::min<u32>(FPGA_GetPortNumber(), CHANNELS));

    // Whole TSs that no longer go to a CAM.
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, pstParamTS, &ts) != 0) continue;
        InputTS_st &t = p.pInputTS[ts];
        if (whole[ch] != NO_CAM || !IsCam(t.u8CAMIndex)) continue;
        DS_LOG("INFO", "[%s:%d]Channel:%d cancel bypass descramble\r\n", ch);
        AddWithCam(w.cancelledTS, w.cancelledTSCam, ts, t.u8CAMIndex);
        t.u8CAMIndex = NO_CAM;
    }
    // Programs the list no longer names.
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, pstParamTS, &ts) != 0) continue;
        IndexList_st progs{};
        rc = TSP_GetInTSProgIndexList(ts, pstParamTS, &progs);
        if (rc == TSP_ERR_NOT_EXIST) continue;
        if (rc != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList Error:enErrCode[%X],u16InTSIndex[%u]\r\n", rc, ts);
            return rc;
        }
        for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
            InputProg_st &pr = p.pInputProgram[progs.aru16Index[k]];
            if (Listed(list, n, ch, pr.u16ServiceID) || !IsCam(pr.u8CAMIndex)) continue;
            DS_LOG("INFO", "[%s:%d]Channel:%d service id:%d cancel descramble\r\n", ch, pr.u16ServiceID);
            AddWithCam(w.unsetProg, w.unsetProgCam, progs.aru16Index[k], pr.u8CAMIndex);
            pr.u8CAMIndex = NO_CAM;
        }
    }
    // Whole-TS changes.
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, pstParamTS, &ts) != 0) continue;
        InputTS_st &t = p.pInputTS[ts];
        const u8 now = whole[ch], old = t.u8CAMIndex;
        if (IsCam(old) && IsCam(now) && old != now) {
            DS_LOG("INFO", "[%s:%d]Channel:%d change descramble\r\n", ch);
            AddWithCam(w.cancelledTS, w.cancelledTSCam, ts, old);
            AddOnce(w.setTS, ts);
        } else if (!IsCam(old) && IsCam(now)) {
            DS_LOG("INFO", "[%s:%d]Channel:%d set descramble\r\n", ch);
            AddOnce(w.setTS, ts);
        }
        t.u8CAMIndex = now;
    }
    // Program changes.
    for (u16 k = 0; k < n; ++k) {
        const DescrambleProgInfo &e = list[k];
        u16 ts = TSP_INDEX_NONE, prog = TSP_INDEX_NONE;
        if ((rc = TSP_GetInputTSIndex(e.u16InChannel, pstParamTS, &ts)) != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_GetInputTSIndex Error\r\n");
            return rc;
        }
        if ((rc = TSP_GetInputProgIndex(ts, e.u16ServiceID, pstParamTS, &prog)) != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_GetInputProgIndex Error\r\n");
            return rc;
        }
        InputProg_st &pr = p.pInputProgram[prog];
        const u8 old = pr.u8CAMIndex;
        if (IsCam(old) && old != e.u8CAMIndex) {
            DS_LOG("INFO", "[%s:%d]Channel:%d service id:%d change descramble\r\n", e.u16InChannel, e.u16ServiceID);
            AddWithCam(w.unsetProg, w.unsetProgCam, prog, old);
            AddOnce(w.setProg, prog);
        } else if (!IsCam(old)) {
            DS_LOG("INFO", "[%s:%d]Channel:%d service id:%d set descramble slot %d\r\n", e.u16InChannel,
                   e.u16ServiceID, e.u8CAMIndex);
            AddOnce(w.setProg, prog);
        }
        pr.u8CAMIndex = e.u8CAMIndex;
        AddOnce(w.camTS[e.u8CAMIndex], ts);
    }

    if (!camCard) {
        for (u32 k = 0; k < w.cancelledTS.u16IndexListNum; ++k) {
            const u8 cam = static_cast<u8>(w.cancelledTSCam.aru16Index[k]);
            u16 out = TSP_INDEX_NONE;
            if ((rc = TSP_GetCamOutputTSIndex(cam, pstParamTS, &out)) != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_GetOutputTSIndex Error:enErrCode[%X],u8CAMIndex[%u]\r\n", rc, cam);
                return rc;
            }
            p.pOutputTS[out].u8BypassFlag = 0;
        }
        for (u32 k = 0; k < w.unsetProg.u16IndexListNum; ++k) {
            const u8 cam = static_cast<u8>(w.unsetProgCam.aru16Index[k]);
            u16 out = TSP_INDEX_NONE, outProg = TSP_INDEX_NONE;
            if ((rc = TSP_GetCamOutputTSIndex(cam, pstParamTS, &out)) != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_GetOutputTSIndex Error:enErrCode[%X],u8CAMIndex[%u]\r\n", rc, cam);
                return rc;
            }
            rc = TSP_GetOutputProgIndexBySrcProgIndex(w.unsetProg.aru16Index[k], out, pstParamTS, &outProg);
            if (rc == TSP_ERR_NOT_EXIST) continue;
            if (rc != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_GetOutputProgIndexBySrcProgIndex Error:enErrCode[%X],u16InProgIndex[%u]\r\n",
                       rc, w.unsetProg.aru16Index[k]);
                return rc;
            }
            if ((rc = TSP_DelOutputProg(outProg, pstParamTS)) != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_DelOutputProg Error:enErrCode[%X],u16OutProgIndex[%u]\r\n", rc, outProg);
                return rc;
            }
            p.pOutputTS[out].u8PATChangeFlag = 1;
            p.pOutputTS[out].u8SDTChangeFlag = 1;
        }
    }
    if ((rc = TSP_SendDescrambledProg2OutputBoard(0, &w.unsetProg, pstParamTS)) != 0) {
        DS_LOG("ERROR", "[%s:%d]TSP_SendDescrambledProg2OutputBoard Unset, Error:enErrCode[%X]\r\n", rc);
        return rc;
    }

    if (camCard) {
        (void)TSP_ChangeCAMCADescriptorsOfOutProg(pstParamTS);
    } else {
        for (u32 k = 0; k < w.setTS.u16IndexListNum; ++k) {
            const InputTS_st &t = std::as_const(p.pInputTS)[w.setTS.aru16Index[k]];
            const u8 cam = t.u8CAMIndex;
            u16 out = TSP_INDEX_NONE;
            if ((rc = CamTS(cam, pstParamTS, &out)) != 0) return rc;
            OutputTS_st &o = p.pOutputTS[out];
            o.u8BypassFlag = 1;
            o.u16BypassSrcChannel = t.u16Channel;
            o.u8PATChangeFlag = 0;
            o.u8SDTChangeFlag = 0;
            DS_LOG("INFO", "[%s:%d] channel(%d )bypass to CAM(%d)\r\n", t.u16Channel, cam);
        }
        for (u32 k = 0; k < w.setProg.u16IndexListNum; ++k) {
            const u16 prog = w.setProg.aru16Index[k];
            const u8 cam = std::as_const(p.pInputProgram)[prog].u8CAMIndex;
            u16 out = TSP_INDEX_NONE;
            if ((rc = CamTS(cam, pstParamTS, &out)) != 0) return rc;
            if ((rc = TSP_ConstructOutputTSByAddProg(prog, out, pstParamTS)) != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_ConstructOutputTSByAddProg Error:enErrCode[%X],u16InProgIndex[%u]\r\n", rc,
                       prog);
                return rc;
            }
            OutputTS_st &o = p.pOutputTS[out];
            o.u8PATChangeFlag = 1;
            o.u8SDTChangeFlag = 1;
            if (o.u8BypassFlag == 1) {
                o.u8PATChangeFlag = 0;
                o.u8SDTChangeFlag = 0;
                continue;
            }
            u16 last = TSP_INDEX_NONE;
            if ((rc = TSP_GetOutTSLastProgIndex(out, pstParamTS, &last)) != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_GetOutTSLastProgIndex Error:enErrCode[%X],u16OutTSIndex[%u]\r\n", rc, out);
                return rc;
            }
            if ((rc = TSP_ChangeCADescriptorsOfOutProg(last, pstParamTS)) != 0) {
                DS_LOG("ERROR", "[%s:%d]TSP_ChangeCADescriptorsOfOutProg Error:enErrCode[%X],u16OutProgIndex[%u]\r\n",
                       rc, last);
                return rc;
            }
        }
        if ((rc = TSP_AddEmmAndOtherPidAuto(w.camTS, pstParamTS)) != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_AddEmmAndOtherPidAuto Error:enErrCode[%X]\r\n", rc);
            return rc;
        }
    }
    if ((rc = TSP_RefreshDescrambledProg2OutputBoard(pstParamTS)) != 0) {
        DS_LOG("ERROR", "[%s:%d]TSP_RefreshDescrambledProg2OutputBoard set, Error:enErrCode[%X]\r\n", rc);
        return rc;
    }
    if (!camCard) {
        if ((rc = TSP_ConstructSITableOfCIOutput(pstParamTS)) != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_ConstructSITableOfCIOutput Error,enErrCode[%08X]\r\n", rc);
            return rc;
        }
        if (TSP_SetCIOutputLUT(pstParamTS) != 0) DS_LOG("ERROR", "[%s:%d]TSP_SetCIOutputMuxLUT Error\r\n");
        (void)QXCI_UpdateSetting(2);
        (void)TSP_SetCIMonitorPID(pstParamTS);
        TSP_BypassAllTS2CIOutput();
        PrintOutputTS(0, pstParamTS);
        PrintOutputTS(1, pstParamTS);
    } else {
        if ((rc = TSP_ReflashOutputProgCamIndex(list, n, pstParamTS)) != 0) {
            DS_LOG("ERROR", "[%s:%d]TSP_ReflashOutputProgCamIndex Error,enErrCode[%08X]\r\n", rc);
            return rc;
        }
        (void)QXCI_UpdateSetting(2);
        TSP_SetDescrambPidMonitor();
    }
    return 0;
}
