// Output TS views: the TS view, the program view and the per-PID view of an
// output channel, filled into the caller's memory.
#include "gather/outview.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "gather/pidtype.h"
#include "routing/tsip_params.h"
#include "scan/bitrate.h"
#include "tsmodel/classify.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr u32 OVERFLOW_MARGIN_KBPS = 500;
constexpr u16 NO_PCR = 8191;

bool CiOutputCard() { return Tuner_IsDVBS2CI01() != 0 || Tuner_IsABSCI() != 0; }

const OutputTS_st &OutTS(const TSParam_st *s, u16 i) { return std::as_const(s->pOutputTS)[i]; }
const OutputProg_st &OutProg(const TSParam_st *s, u16 i) { return std::as_const(s->pOutputProgram)[i]; }
const OutputPID_st &OutPID(const TSParam_st *s, u16 i) { return std::as_const(s->pOutputPID)[i]; }

// The output TS of an FPGA channel in the live store, usable in store.
u32 FindOutTS(u16 fpgaChannel, const TSParam_st *store, u16 *index)
{
    const u32 rc = TSP_GetOutputTSIndexByTS_CAM(fpgaChannel, index);
    if (rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutputTSIndex return error\r\n\n");
        return rc;
    }
    if (*index != TSP_INDEX_NONE && *index >= store->u32OutputTSNumber.load()) {
        // The working copy was never sized like the live store.
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_VIEW_ERR_INPUT;
    }
    return 0;
}

void CopyName(char *dst, u8 *dstLen, const char *src, u8 srcLen)
{
    const u8 len = std::min<u8>(srcLen, 32);
    std::memcpy(dst, src, len);
    *dstLen = len;
}

void FillProgramHead(TSWebProgInfo_st &v, const OutputProg_st &p)
{
    CopyName(v.acServiceName, &v.u8ServiceNameLen, p.arServiceName, p.u8ServiceNameLen);
    CopyName(v.acProviderName, &v.u8ProviderNameLen, p.arProviderName, p.u8ProviderNameLen);
    v.u8SrcSlot = p.u8SourceSlotID;
    v.u8SrcPort = p.u8InPort;
    v.u16SrcChannel = p.u16SourceChannelID;
    v.u16OldServiceID = v.u16ServiceID = p.u16ServiceID;
    v.u16OldPCRPID = v.u16PCRPID = p.u16PCRPID;
    v.u16OldPMTPID = v.u16PMTPID = p.u16PMTPID;
    v.u8ServiceType = p.u8ServiceType;
    v.u16MajorChannel = p.u16MajorChannel;
    v.u16MinorChannel = p.u16MinorChannel;
}

// TS view: the unfiltered ES in list order, the source PID beside the output one.
u32 FillTSProgram(TSWebProgInfo_st &v, u16 progIndex, TSParam_st *store, IndexList_st &es)
{
    FillProgramHead(v, OutProg(store, progIndex));
    if (const u32 rc = TSP_GetOutProgESPIDIndexList(progIndex, store, &es); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutProgESPIDIndexList return error\r\n\n");
        return rc;
    }
    u16 n = 0;
    for (u16 j = 0; j < es.u16IndexListNum && n < WEB_VIEW_ES; ++j) {
        const u16 e = es.aru16Index[j];
        const OutputPID_st &pid = OutPID(store, e);
        if (pid.u8FilterFlag == 1) continue;
        TSWebPIDInfo_st &w = v.arstES[n++];
        w.u8StreamType = pid.u8StreamType;
        w.u16OldPID = pid.u16SrcPID;
        w.u16PID = pid.u16PID;
        w.u8PIDClass = TSP_GetOutputPIDType(e, store);
    }
    v.u16ESCount = n;
    return 0;
}

}  // namespace

WebOutChannel_st Web_MapOutputChannel(u16 webChannel, WebOutView_en view)
{
    const bool fta = Tuner_IsDVBS2FTA01() != 0;
    const bool ci = CiOutputCard();
    switch (view) {
    case WEB_OUT_TS_VIEW:
        return {static_cast<u16>(ci ? webChannel : webChannel + 2), webChannel};
    case WEB_OUT_PID_VIEW:
        if (fta) return {static_cast<u16>(webChannel + 2), webChannel};
        return {webChannel, static_cast<u16>(ci ? webChannel : 0)};
    case WEB_OUT_PROGRAM:
    default:
        return {static_cast<u16>(fta ? webChannel + 2 : webChannel), webChannel};
    }
}

namespace {

// The measured rates of the channel and whether its TS-over-IP output
// overflows the configured rate (never for a bypass).
void FillRates(const WebOutChannel_st &ch, u8 bypass, u32 *total, u32 *effective, u8 *overflow)
{
    TSBitrate_st rate{};
    if (Bitrate_GetOutputBitrateInfo(ch.u16FPGAChannel, &rate) == 0) {
        *total = rate.u32TotalBitrate;
        *effective = rate.u32EffectiveBitrate;
    }
    const TsipOutputParams *tsip = Parameter_GetTsipParamsHandle();
    if (tsip != nullptr && ch.u16TsipIndex < TSIP_CHANNELS && tsip->enable[ch.u16TsipIndex] != 0 && bypass == 0) {
        const u64 configured = u64{tsip->rate[ch.u16TsipIndex]} * 10;
        *overflow = u64{*effective} + OVERFLOW_MARGIN_KBPS > configured ? 1 : 0;
    }
}

}  // namespace

u32 TSP_SendTSRateToWeb(u16 outputChannel, TSWebRate_st *rate, TSParam_st *store)
{
    if (rate == nullptr || store == nullptr) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_VIEW_ERR_INPUT;
    }
    const WebOutChannel_st ch = Web_MapOutputChannel(outputChannel, WEB_OUT_TS_VIEW);
    *rate = TSWebRate_st{};
    TSP_ScopedModelLock lock;
    u16 tsIndex = TSP_INDEX_NONE;
    if (const u32 rc = FindOutTS(ch.u16FPGAChannel, store, &tsIndex); rc != 0) return rc;
    if (tsIndex == TSP_INDEX_NONE) return 0;
    rate->u8ValidFlag = 1;
    rate->u8BypassFlag = OutTS(store, tsIndex).u8BypassFlag == 1 ? 1 : 0;
    FillRates(ch, rate->u8BypassFlag, &rate->u32TotalBitrate, &rate->u32EffectiveBitrate, &rate->u8OverflowFlag);
    return 0;
}

u32 TSP_SendTSInfoToWeb(u16 outputChannel, TSWebInfo_st *info, TSParam_st *store)
{
    if (info == nullptr || store == nullptr) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_VIEW_ERR_INPUT;
    }
    const WebOutChannel_st ch = Web_MapOutputChannel(outputChannel, WEB_OUT_TS_VIEW);
    std::memset(info, 0, sizeof(*info));
    TSP_ScopedModelLock lock;
    u16 tsIndex = TSP_INDEX_NONE;
    if (const u32 rc = FindOutTS(ch.u16FPGAChannel, store, &tsIndex); rc != 0) return rc;
    if (tsIndex == TSP_INDEX_NONE) return 0;

    const OutputTS_st &ts = OutTS(store, tsIndex);
    info->u8ValidFlag = 1;
    if (ts.u8BypassFlag == 1) {
        info->u8BypassFlag = 1;
        info->u8BypassSrcSlot = ts.u8BypassSrcSlot;
        info->u16BypassSrcChannel = ts.u16BypassSrcChannel;
    }
    info->u8SrcPort = ts.u8BypassSrcPort;
    info->u16OutChannel = ts.u16Channel;
    info->u16TSID = ts.u16TSID;
    info->u16ONID = ts.u16OrgNetworkID;

    FillRates(ch, info->u8BypassFlag, &info->u32TotalBitrate, &info->u32EffectiveBitrate, &info->u8OverflowFlag);

    auto list = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetOutTSOtherPIDIndexList(tsIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutTSOtherPIDIndexList return error\r\n\n");
        return rc;
    }
    const u16 others = std::min<u16>(list->u16IndexListNum, WEB_VIEW_OTHER_PIDS);
    for (u16 k = 0; k < others; ++k) {
        TSWebPIDInfo_st &w = info->arstOtherPID[k];
        w.u16OldPID = w.u16PID = OutPID(store, list->aru16Index[k]).u16PID;
        w.u8PIDClass = WEB_PID_OTHER;
    }
    info->u16OtherPIDCount = others;

    if (const u32 rc = TSP_GetOutTSProgIndexList(tsIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutTSProgIndexList return error\r\n\n");
        return rc;
    }
    info->u16ProgramCount = std::min<u16>(list->u16IndexListNum, WEB_VIEW_PROGRAMS);
    auto es = std::make_unique<IndexList_st>();
    for (u16 i = 0; i < info->u16ProgramCount; ++i) {
        if (const u32 rc = FillTSProgram(info->arstProgram[i], list->aru16Index[i], store, *es); rc != 0) return rc;
    }
    return 0;
}

u32 TSP_SendProgramInfoToWeb(u16 fpgaChannel, u16 serviceID, TSWebProgInfo_st *info, TSParam_st *store)
{
    if (info == nullptr || store == nullptr) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_VIEW_ERR_INPUT;
    }
    std::memset(info, 0, sizeof(*info));
    TSP_ScopedModelLock lock;
    u16 tsIndex = TSP_INDEX_NONE;
    if (const u32 rc = FindOutTS(fpgaChannel, store, &tsIndex); rc != 0) return rc;
    if (tsIndex == TSP_INDEX_NONE) {
        LOG_AT("ERROR", "TSP", "Channel[%u] don't exist\r\n\n", fpgaChannel);
        return 0;
    }
    auto list = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetOutTSProgIndexList(tsIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutTSProgIndexList return error\r\n\n");
        return rc;
    }
    u16 progIndex = TSP_INDEX_NONE;
    for (u16 i = 0; i < list->u16IndexListNum && progIndex == TSP_INDEX_NONE; ++i) {
        if (OutProg(store, list->aru16Index[i]).u16ServiceID == serviceID) progIndex = list->aru16Index[i];
    }
    if (progIndex == TSP_INDEX_NONE) {
        LOG_AT("ERROR", "TSP", "Channel[%u],ServiceID[%u] program don't exist\r\n\n", fpgaChannel, serviceID);
        return WEB_VIEW_ERR_NO_PROGRAM;
    }
    FillProgramHead(*info, OutProg(store, progIndex));
    if (const u32 rc = TSP_GetOutProgESPIDIndexList(progIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutProgESPIDIndexList return error\r\n\n");
        return rc;
    }
    // Entry j is ES j of the program, so that the editing finds it again.
    const u16 n = std::min<u16>(list->u16IndexListNum, WEB_VIEW_ES);
    for (u16 j = 0; j < n; ++j) {
        const u16 e = list->aru16Index[j];
        const OutputPID_st &pid = OutPID(store, e);
        if (pid.u8FilterFlag == 1) continue;
        TSWebPIDInfo_st &w = info->arstES[j];
        w.u8StreamType = pid.u8StreamType;
        w.u16OldPID = w.u16PID = pid.u16PID;
        w.u8PIDClass = TSP_GetOutputPIDType(e, store);
    }
    info->u16ESCount = n;
    return 0;
}

namespace {

// One PID of the per-PID view before its counters are read.
struct PidPlan_st {
    u16 pid;
    u8 kind;
    bool onlyWhenCarried;  // left out when its bit-rate is 0
    bool program;          // carries the program's identity; counted in the program phase
    u16 serviceID;
    u8 nameLen;
    char name[32];
};

void PlanTS(std::vector<PidPlan_st> &plan, u16 pid, u8 kind, bool onlyWhenCarried)
{
    PidPlan_st p{};
    p.pid = pid;
    p.kind = kind;
    p.onlyWhenCarried = onlyWhenCarried;
    plan.push_back(p);
}

void PlanProgram(std::vector<PidPlan_st> &plan, const OutputProg_st &prog, u16 pid, u8 kind)
{
    PidPlan_st p{};
    p.pid = pid;
    p.kind = kind;
    p.program = true;
    p.serviceID = prog.u16ServiceID;
    p.nameLen = std::min<u8>(prog.u8ServiceNameLen, 32);
    std::memcpy(p.name, prog.arServiceName, p.nameLen);
    plan.push_back(p);
}

bool IsSIPid(u16 pid, u32 siMode)
{
    if (siMode == 0) return pid == 16 || pid == 17 || pid == 18 || pid == 20;
    if (siMode == 1) return pid == 0x1FFB;
    return false;
}

// Under the TS model lock: every PID of the output TS in collection order.
u32 PlanOutput(u16 tsIndex, TSParam_st *store, std::vector<PidPlan_st> &plan)
{
    PlanTS(plan, 0, WEB_PID_PAT, true);
    PlanTS(plan, 1, WEB_PID_CAT, true);
    auto list = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetOutTSEMMPIDIndexList(tsIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutTSEMMPIDIndexList return error\r\n\n");
        return rc;
    }
    for (u16 k = 0; k < list->u16IndexListNum; ++k)
        PlanTS(plan, OutPID(store, list->aru16Index[k]).u16PID, WEB_PID_EMM, false);
    const u32 siMode = Resource_GetSIMode();
    if (siMode == 0) {
        PlanTS(plan, 17, WEB_PID_SDT_BAT, true);
        PlanTS(plan, 16, WEB_PID_NIT, true);
        PlanTS(plan, 18, WEB_PID_EIT, true);
        PlanTS(plan, 20, WEB_PID_TOT_TDT, true);
    } else if (siMode == 1) {
        PlanTS(plan, 0x1FFB, WEB_PID_MGT, true);
    }
    if (const u32 rc = TSP_GetOutTSOtherPIDIndexList(tsIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutTSOtherPIDIndexList return error\r\n\n");
        return rc;
    }
    for (u16 k = 0; k < list->u16IndexListNum; ++k) {
        const u16 pid = OutPID(store, list->aru16Index[k]).u16PID;
        if (pid == 0 || pid == 1 || IsSIPid(pid, siMode)) continue;
        PlanTS(plan, pid, WEB_PID_OTHER, false);
    }

    if (const u32 rc = TSP_GetOutTSProgIndexList(tsIndex, store, list.get()); rc != 0) {
        LOG_AT("ERROR", "TSP", "TSP_GetOutTSProgIndexList return error\r\n\n");
        return rc;
    }
    if (list->u16IndexListNum > WEB_VIEW_PROGRAMS) {
        LOG_AT("ERROR", "TSP", "TS Program number[%u] out of range\r\n\n", list->u16IndexListNum);
        return WEB_VIEW_ERR_RANGE;
    }
    auto es = std::make_unique<IndexList_st>();
    auto ecm = std::make_unique<IndexList_st>();
    for (u16 i = 0; i < list->u16IndexListNum; ++i) {
        const u16 progIndex = list->aru16Index[i];
        const OutputProg_st &prog = OutProg(store, progIndex);
        // 8191 is a program without PCR: nothing to measure.
        if (prog.u16PCRPID != NO_PCR) PlanProgram(plan, prog, prog.u16PCRPID, WEB_PID_PCR);
        PlanProgram(plan, prog, prog.u16PMTPID, WEB_PID_PMT);
        if (const u32 rc = TSP_GetOutProgPSECMPIDIndexList(progIndex, store, ecm.get()); rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_GetOutProgPSECMPIDIndexList return error\r\n\n");
            return rc;
        }
        for (u16 k = 0; k < ecm->u16IndexListNum; ++k) {
            const OutputPID_st &p = OutPID(store, ecm->aru16Index[k]);
            if (p.u8FilterFlag != 1) PlanProgram(plan, prog, p.u16PID, WEB_PID_PSECM);
        }
        if (const u32 rc = TSP_GetOutProgESPIDIndexList(progIndex, store, es.get()); rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_GetOutProgESPIDIndexList return error\r\n\n");
            return rc;
        }
        for (u16 j = 0; j < es->u16IndexListNum; ++j) {
            const u16 e = es->aru16Index[j];
            const OutputPID_st &p = OutPID(store, e);
            if (p.u8FilterFlag == 1) continue;
            PlanProgram(plan, prog, p.u16PID, TSP_GetOutputPIDType(e, store));
            if (const u32 rc = TSP_GetOutPIDESECMPIDIndexList(e, store, ecm.get()); rc != 0) {
                LOG_AT("ERROR", "TSP", "TSP_GetOutPIDESECMPIDIndexList return error\r\n\n");
                return rc;
            }
            for (u16 k = 0; k < ecm->u16IndexListNum; ++k) {
                const OutputPID_st &x = OutPID(store, ecm->aru16Index[k]);
                if (x.u8FilterFlag != 1) PlanProgram(plan, prog, x.u16PID, WEB_PID_ESECM);
            }
        }
    }
    return 0;
}

}  // namespace

u32 TSP_SendTSBitInfoToWeb(u16 outputChannel, TSBitInfo_st *info)
{
    const WebOutChannel_st ch = Web_MapOutputChannel(outputChannel, WEB_OUT_PID_VIEW);
    TSParam_st *store = TSP_GetTSParamHandle();
    if (info == nullptr || ch.u16FPGAChannel >= store->u32OutputTSNumber.load()) {
        LOG_AT("ERROR", "TSP", "Input error u16Channel[%u]\r\n\n", outputChannel);
        return WEB_VIEW_ERR_INPUT;
    }
    std::memset(info, 0, sizeof(*info));
    std::vector<PidPlan_st> plan;
    {
        TSP_ScopedModelLock lock;
        u16 tsIndex = TSP_INDEX_NONE;
        if (const u32 rc = FindOutTS(ch.u16FPGAChannel, store, &tsIndex); rc != 0) return rc;
        if (tsIndex == TSP_INDEX_NONE) return 0;
        info->u8Valid = 1;
        if (const u32 rc = PlanOutput(tsIndex, store, plan); rc != 0) return rc;
    }
    // The counters are read outside the model lock: a stream switch waits 1 s.
    u16 n = 0;
    bool tsFullLogged = false, progFullLogged = false;
    for (const PidPlan_st &p : plan) {
        u32 rate = 0;
        u8 errors = 0;
        if (const u32 rc = FPGA_GetPIDBitInfo(ch.u16FPGAChannel, p.pid, &rate, &errors); rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_GetPIDBitInfo return error\r\n\n");
            return rc;
        }
        if (p.onlyWhenCarried && rate == 0) continue;
        if (n >= BITRATE_PID_MAX) {
            bool &logged = p.program ? progFullLogged : tsFullLogged;
            if (!logged && p.program) LOG_AT("ERROR", "TSP", "Program PID number[%u] out of range\r\n\n", n);
            if (!logged && !p.program) LOG_AT("ERROR", "TSP", "TS PID number[%u] out of range\r\n\n", n);
            logged = true;
            continue;
        }
        PIDBitrateInfo_st &e = info->arstPIDBitrateInfo[n++];
        e.u32Bitrate = rate;
        e.u16PID = p.pid;
        e.u8PIDType = p.kind;
        e.u8CCErrorNum = errors;
        if (p.program) {
            e.u16ServiceID = p.serviceID;
            e.u8ServiceNameLen = p.nameLen;
            std::memcpy(e.acServiceName, p.name, p.nameLen);
        }
    }
    info->u16PIDNum = n;
    const TsipOutputParams *tsip = Parameter_GetTsipParamsHandle();
    if (tsip != nullptr && ch.u16TsipIndex < TSIP_CHANNELS) info->u32TotalBitrate = u32{tsip->rate[ch.u16TsipIndex]} * 10;
    std::stable_sort(info->arstPIDBitrateInfo, info->arstPIDBitrateInfo + n,
                     [](const PIDBitrateInfo_st &a, const PIDBitrateInfo_st &b) { return a.u16PID < b.u16PID; });
    return TSP_WriteSamePIDNum(info, n);
}

u32 TSP_WriteSamePIDNum(TSBitInfo_st *info, u16 count)
{
    if (info == nullptr) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_VIEW_ERR_INPUT;
    }
    if (count == 0) return 0;
    if (count > BITRATE_PID_MAX) {
        LOG_AT("ERROR", "TSP", "PID numberNot enough,u16PIDNumber[%u]\r\n\n", count);
        return WEB_VIEW_ERR_RANGE;
    }
    PIDBitrateInfo_st *e = info->arstPIDBitrateInfo;
    for (u16 i = 0; i < count;) {
        u16 end = i + 1;
        while (end < count && e[end].u16PID == e[i].u16PID) ++end;
        e[i].u16Count = static_cast<u16>(end - i);
        for (u16 k = i + 1; k < end; ++k) e[k].u16Count = 1;
        i = end;
    }
    return 0;
}

u32 Web_GetTSWebInfo(u16 outputChannel, TSWebInfo_st *info)
{
    return TSP_SendTSInfoToWeb(outputChannel, info, TSP_GetTSParamHandle());
}

u32 Web_GetProgramInfoToWeb(u16 fpgaChannel, u16 serviceID, TSWebProgInfo_st *info)
{
    return TSP_SendProgramInfoToWeb(fpgaChannel, serviceID, info, TSP_GetTSParamHandle());
}

u32 Web_GetTSStatus(u16 outputChannel, TSBitInfo_st *info) { return Bitrate_GetOutputTSInfo(outputChannel, info); }

u32 Web_getRateStatus(u32 inputChannel, u32 *total, u32 *effective)
{
    TSBitrate_st rate{};
    const u32 rc = Bitrate_GetInputBitrateInfo(static_cast<u8>(inputChannel & 0xFF), &rate);
    if (rc != 0) rate = {};
    if (total != nullptr) *total = rate.u32TotalBitrate;
    if (effective != nullptr) *effective = rate.u32EffectiveBitrate;
    return rc;
}
