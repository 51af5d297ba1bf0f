// PSI of the CAM output streams. Their ES info and SDT descriptors are held
// in the output records only (188 bytes): a longer loop is cut to the whole
// descriptors within the stored bytes, and nothing beyond them is read.
#include "si/campsi.h"

#include "core/log.h"
#include "section/psi_fill.h"
#include "section/sitable.h"
#include "si/outpsi.h"
#include "si/sistore.h"
#include "tsmodel/ca_loop.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

#define CAM_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__, ##__VA_ARGS__)

struct Scratch {
    u8 buffer[TSP_PSI_BUF_LEN];
    PATInfo_st pat;
    CATInfo_st cat;
    SDTInfo_st sdt;
    PMTInfo_st pmt;
    IndexList_st list, esList, ecmList;
};

Scratch &X()
{
    static auto *s = new Scratch();
    return *s;
}

bool BadTS(const char *fn, TSParam_st *p, u16 i)
{
    if (p != nullptr && i < p->u32OutputTSNumber.load()) return false;
    log_printf("ERROR", "TSP", "[%s:%d]Input Error:pstParamTS[%p],u16OutTSIndex[%u]\r\n", fn, __LINE__,
               static_cast<void *>(p), i);
    return true;
}

// The stored part of a loop whose length may exceed it.
u16 StoredLoop(const u8 *field, u16 length)
{
    return length <= TSP_DESC_FIELD_LEN ? length : TSP_WholeDescriptorBytes(field, TSP_DESC_FIELD_LEN);
}

template <class Get, class Build>
u32 BuildAndQueue(const char *builderName, u16 i, u16 pid, Get get, Build build)
{
    Scratch &x = X();
    // A refused table (logged by its getter) is left out; the stream's other
    // tables and the other CAM's stream are still built.
    if (get() != 0) return 0;
    u16 len = 0;
    if (const u32 rc = build(x.buffer, &len); rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]%s Error:enErrCode[%08X]\r\n", "BuildAndQueue", __LINE__, builderName, rc);
        return rc;
    }
    SSD_AddBroadcastSI(x.buffer, len, i, pid);
    return 0;
}

}  // namespace

u32 TSP_GetOutputPATTable(u16 i, TSParam_st *p, PATInfo_st *pat)
{
    if (pat == nullptr || BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    pat->u16ProgramNum = 0;
    TSP_IncreasePATVersionNum_CAM(i, p);
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSProgIndexList(i, p, &list); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]TSP_GetOutTSProgIndexList Error:u16OutTSIndex[%u]\r\n", i);
        return rc;
    }
    if (list.u16IndexListNum > SIP_PAT_PROGRAM_MAX) {
        CAM_LOG("ERROR", "[%s:%d]u16OutTSIndex[%u],ProgNum[%u] out of rang\r\n", i, list.u16IndexListNum);
        return TSP_CAM_PSI_ERR_LIMIT;
    }
    const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
    pat->u16TransportStreamId = ts.u16TSID;
    pat->u8VersionNum = ts.u8PATVersion;
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const OutputProg_st &prog = std::as_const(p->pOutputProgram)[list.aru16Index[k]];
        pat->arstProgram[k] = {prog.u16ServiceID, prog.u16PMTPID};
    }
    pat->u16ProgramNum = list.u16IndexListNum;
    return 0;
}

u32 TSP_GetOutputCATTable(u16 i, TSParam_st *p, CATInfo_st *cat)
{
    if (cat == nullptr || BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    cat->u16CaSysNum = 0;
    TSP_IncreaseCATVersionNum_CAM(i, p);
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSEMMPIDIndexList(i, p, &list); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]TSP_GetOutTSEMMPIDIndexList Error:u16OutTSIndex[%u]\r\n", i);
        return rc;
    }
    const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
    const auto &pids = std::as_const(p->pOutputPID);
    u16 n = 0;
    auto add = [&](u16 pidIndex) {
        if (!TSP_FillCatEntry(pids[pidIndex], i, &cat->arstCaSys[n])) return;
        log_printf("INFO", "TSP", "[%s:%d]--------->CAM[%u], CaSysNum[%u] EMM PID[%u]\n", "TSP_GetOutputCATTable",
                   __LINE__, ts.u16Channel, n, pids[pidIndex].u16PID);
        ++n;
    };
    const u16 selected = ts.u16EMMSelectIndex;
    const bool first = selected < p->u32OutputPIDNumber.load() && pids[selected].u8Valid == 1 &&
                       pids[selected].u8PIDType == PID_TYPE_EMM;
    if (first) add(selected);
    for (u32 k = 0; k < list.u16IndexListNum && n < SIP_CAT_ENTRY_MAX; ++k) {
        if (first && list.aru16Index[k] == selected) continue;
        add(list.aru16Index[k]);
    }
    cat->u8VersionNum = ts.u8CATVersion;
    cat->u16CaSysNum = n;
    return 0;
}

u32 TSP_GetOutputSDTTable(u16 i, TSParam_st *p, SDTInfo_st *sdt)
{
    if (sdt == nullptr || BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    sdt->u16ServiceNum = 0;
    TSP_IncreaseSDTVersionNum_CAM(i, p);
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSProgIndexList(i, p, &list); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]TSP_GetOutTSProgIndexList Error:u16OutTSIndex[%u]\r\n", i);
        return rc;
    }
    if (list.u16IndexListNum > SIP_SDT_SERVICE_MAX) {
        CAM_LOG("ERROR", "[%s:%d]u16OutTSIndex[%u],ProgNum[%u] out of rang\r\n", i, list.u16IndexListNum);
        return TSP_CAM_PSI_ERR_LIMIT;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const OutputProg_st &prog = std::as_const(p->pOutputProgram)[list.aru16Index[k]];
        if (prog.u16SDTInfoLength > SIP_SDT_OTHER_MAX) {
            CAM_LOG("ERROR", "[%s:%d]u16OutTSIndex[%u],Prog[%u][%u],u16SDTInfoLength[%u] out of rang\r\n", i, k,
                    list.aru16Index[k], prog.u16SDTInfoLength);
            return TSP_CAM_PSI_ERR_LIMIT;
        }
        SDTServiceInfo_st &s = sdt->arstService[k];
        TSP_FillSdtService(prog, prog.u8FreeCAMode, &s);
        s.u16OtherInfoLen = StoredLoop(prog.aru8SDTInfo, prog.u16SDTInfoLength);
        std::memcpy(s.aru8OtherInfo, prog.aru8SDTInfo, s.u16OtherInfoLen);
    }
    TSP_FillSdtHead(std::as_const(p->pOutputTS)[i], list.u16IndexListNum, sdt);
    return 0;
}

u32 TSP_GetOutputPMTTable(u16 i, TSParam_st *p, PMTInfo_st *pmt)
{
    if (p == nullptr || pmt == nullptr || i >= p->u32OutputProgramNumber.load()) return TSP_CAM_PSI_ERR_PARAM;
    pmt->u8EsNum = 0;
    pmt->u8CaSysNum = 0;
    pmt->u16ProgInfoLen = 0;
    Scratch &x = X();
    if (const u32 rc = TSP_GetOutProgESPIDIndexList(i, p, &x.esList); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]TSP_GetOutProgESPIDIndexList Error:u16OutProgIndex[%u]\r\n", i);
        return rc;
    }
    if (x.esList.u16IndexListNum > MAX_ES_NUM_IN_PMT) {
        CAM_LOG("ERROR", "[%s:%d]u16OutProgIndex[%u],ESNum[%u] out of rang\r\n", i, x.esList.u16IndexListNum);
        return TSP_CAM_PSI_ERR_LIMIT;
    }
    const OutputProg_st &prog = std::as_const(p->pOutputProgram)[i];
    if (prog.u16ProgramInfoLength > SIP_PROGRAM_INFO_MAX) {
        CAM_LOG("ERROR", "[%s:%d]u16OutProgIndex[%u],u16ProgramInfoLength[%u] out of rang\r\n", i,
                prog.u16ProgramInfoLength);
        return TSP_CAM_PSI_ERR_LIMIT;
    }
    const auto &pids = std::as_const(p->pOutputPID);
    for (u32 k = 0; k < x.esList.u16IndexListNum; ++k) {
        const u16 pidIndex = x.esList.aru16Index[k];
        const OutputPID_st &pid = pids[pidIndex];
        if (pid.u16ESInfoLength > SIP_ES_INFO_MAX) return TSP_CAM_PSI_ERR_LIMIT;
        if (const u32 rc = TSP_GetOutPIDESECMPIDIndexList(pidIndex, p, &x.ecmList); rc != 0) {
            CAM_LOG("ERROR", "[%s:%d]TSP_GetOutPIDESECMPIDIndexList Error:u16OutProgIndex[%u],ES[%u][%u]\r\n", i, k,
                    pidIndex);
            return rc;
        }
        if (x.ecmList.u16IndexListNum > MAX_CASYS_NUM_IN_PMT) {
            CAM_LOG("ERROR", "[%s:%d]u16OutProgIndex[%u],ES[%u][%u],ECMNum[%u] out of rang\r\n", i, k, pidIndex,
                    x.ecmList.u16IndexListNum);
            return TSP_CAM_PSI_ERR_LIMIT;
        }
        PMTESInfo_st &e = pmt->arstEs[k];
        e.u8Type = pid.u8StreamType;
        e.u16Pid = pid.u16PID;
        e.u16ESInfoLen = StoredLoop(pid.aru8ESInfo, pid.u16ESInfoLength);
        std::memcpy(e.aru8ESInfo, pid.aru8ESInfo, e.u16ESInfoLen);
        TSP_ModifyCaDescriptors(e.aru8ESInfo, e.u16ESInfoLen, p, &x.ecmList);
        e.u8CaSysNum = static_cast<u8>(x.ecmList.u16IndexListNum);
        for (u32 c = 0; c < x.ecmList.u16IndexListNum; ++c) {
            const OutputPID_st &ecm = pids[x.ecmList.aru16Index[c]];
            e.arstCaSys[c] = {ecm.u16CASID, ecm.u16PID};
        }
    }
    if (const u32 rc = TSP_GetOutProgPSECMPIDIndexList(i, p, &x.ecmList); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]TSP_GetOutProgPSECMPIDIndexList Error:u16OutProgIndex[%u]\r\n", i);
        return rc;
    }
    if (x.ecmList.u16IndexListNum > MAX_CASYS_NUM_IN_PMT) {
        CAM_LOG("ERROR", "[%s:%d]u16OutProgIndex[%u],PSECMNum[%u] out of rang\r\n", i, x.ecmList.u16IndexListNum);
        return TSP_CAM_PSI_ERR_LIMIT;
    }
    for (u32 c = 0; c < x.ecmList.u16IndexListNum; ++c) {
        const OutputPID_st &ecm = pids[x.ecmList.aru16Index[c]];
        pmt->arstCaSys[c] = {ecm.u16CASID, ecm.u16PID};
    }
    pmt->u8CaSysNum = static_cast<u8>(x.ecmList.u16IndexListNum);
    // Long program info stays in the input descriptor record the program names.
    const u16 pil = prog.u16ProgramInfoLength;
    if (pil <= TSP_DESC_FIELD_LEN) {
        std::memcpy(pmt->aru8ProgInfo, prog.aru8ProgramInfo, pil);
    } else {
        const u16 d = prog.u16ProgramInfoDescriptorIndex;
        if (d >= p->u32InputDescriptorNumber.load()) {
            CAM_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d u16ProInfoDescriptorIndex:%d out of range\n",
                    i, d);
            return TSP_CAM_PSI_ERR_LIMIT;
        }
        std::memcpy(pmt->aru8ProgInfo, std::as_const(p->pInputDescriptor)[d].aru8Descriptor, pil);
    }
    pmt->u16ProgInfoLen = pil;
    TSP_ModifyCaDescriptors(pmt->aru8ProgInfo, pil, p, &x.ecmList);
    pmt->u16ServiceId = prog.u16ServiceID;
    pmt->u16PCRPID = prog.u16PCRPID;
    pmt->u8VersionNum = prog.u8PMTVersion;
    pmt->u8LastSectionNum = 0;
    pmt->u8EsNum = static_cast<u8>(x.esList.u16IndexListNum);
    return 0;
}

u32 TSP_ConstructPAT(u16 i, TSParam_st *p)
{
    if (BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    if (std::as_const(p->pOutputTS)[i].u16ProgramNum == 0) return 0;
    return BuildAndQueue(
        "SIP_ConstructPAT", i, 0x0000, [&] { return TSP_GetOutputPATTable(i, p, &X().pat); },
        [&](u8 *b, u16 *n) { return SIP_ConstructPAT(&X().pat, TSP_PSI_BUF_LEN, b, n); });
}

u32 TSP_ConstructCAT(u16 i, TSParam_st *p)
{
    if (BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    if (std::as_const(p->pOutputTS)[i].u16EMMPIDNumber == 0) return 0;
    return BuildAndQueue(
        "SIP_ConstructCAT", i, 0x0001, [&] { return TSP_GetOutputCATTable(i, p, &X().cat); },
        [&](u8 *b, u16 *n) { return SIP_ConstructCAT(&X().cat, TSP_PSI_BUF_LEN, b, n); });
}

u32 TSP_ConstructSDT(u16 i, TSParam_st *p)
{
    if (BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    if (std::as_const(p->pOutputTS)[i].u16ProgramNum == 0) return 0;
    return BuildAndQueue(
        "SIP_ConstructSDT", i, 0x0011, [&] { return TSP_GetOutputSDTTable(i, p, &X().sdt); },
        [&](u8 *b, u16 *n) { return SIP_ConstructSDT(&X().sdt, TSP_PSI_BUF_LEN, b, n); });
}

u32 TSP_ConstructPMTForProg(u16 progIndex, TSParam_st *p, u16 *length)
{
    if (length == nullptr) return TSP_CAM_PSI_ERR_PARAM;
    *length = 0;
    Scratch &x = X();
    if (const u32 rc = TSP_GetOutputPMTTable(progIndex, p, &x.pmt); rc != 0) return rc;
    if (const u32 rc = SIP_ConstructPMT(&x.pmt, TSP_PSI_BUF_LEN, x.buffer, length); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]SIP_ConstructPMT Error:enErrCode[%08X]\r\n", rc);
        *length = 0;
        return rc;
    }
    return 0;
}

u32 TSP_ConstructPMTs(u16 i, TSParam_st *p)
{
    if (BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    if (std::as_const(p->pOutputTS)[i].u16ProgramNum == 0) return 0;
    IndexList_st progs{};
    if (const u32 rc = TSP_GetOutTSProgIndexList(i, p, &progs); rc != 0) {
        CAM_LOG("ERROR", "[%s:%d]TSP_GetOutTSProgIndexList Error:enErrCode[%08X],u16OutTSIndex[%u]\r\n", rc, i);
        return rc;
    }
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        u16 len = 0;
        if (TSP_ConstructPMTForProg(progs.aru16Index[k], p, &len) != 0 || len == 0) continue;
        SSD_AddBroadcastSI(X().buffer, len, i, std::as_const(p->pOutputProgram)[progs.aru16Index[k]].u16PMTPID);
    }
    return 0;
}

u32 TSP_ConstructSITable(u16 i, TSParam_st *p)
{
    if (BadTS(__func__, p, i)) return TSP_CAM_PSI_ERR_PARAM;
    struct Step {
        u32 (*build)(u16, TSParam_st *);
        const char *fmt;
    };
    static const Step steps[] = {
        {TSP_ConstructPAT, "[%s:%d]TSP_ConstructPAT Error:u16OutTSIndex[%u]\r\n"},
        {TSP_ConstructCAT, "[%s:%d]TSP_ConstructCAT Error:u16OutTSIndex[%u]\r\n"},
        {TSP_ConstructSDT, "[%s:%d]TSP_ConstructSDT Error:u16OutTSIndex[%u]\r\n"},
        {TSP_ConstructPMTs, "[%s:%d]TSP_ConstructPMTs Error:u16OutTSIndex[%u]\r\n"},
    };
    for (const Step &s : steps) {
        if (const u32 rc = s.build(i, p); rc != 0) {
            log_printf("ERROR", "TSP", s.fmt, __func__, __LINE__, i);
            return rc;
        }
    }
    return 0;
}

u32 TSP_ConstructSITableOfCIOutput(TSParam_st *p)
{
    if (p == nullptr) {
        CAM_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p]\r\n", static_cast<void *>(p));
        return TSP_CAM_PSI_ERR_PARAM;
    }
    SSD_MutexOutputAllSILock();
    // Only the CAM streams' own SI: every other output keeps its PSI on air.
    SSD_InitBroadcastSI_CAM();
    u32 result = 0;
    for (u8 cam = 0; cam < 2 && result == 0; ++cam) {
        u16 index = TSP_INDEX_NONE;
        if (const u32 rc = TSP_GetCamOutputTSIndex(cam, p, &index); rc != 0) {
            CAM_LOG("INFO", "[%s:%d]TSP_GetOutputTSIndex Error:enErrCode[%08X],u8CamIndex[%u]\r\n", rc, cam);
            continue;
        }
        if (std::as_const(p->pOutputTS)[index].u8BypassFlag == 1) {
            CAM_LOG("INFO", "[%s:%d] CAM(%d) bypass. Don't need to construct tables\r\n", cam);
            continue;
        }
        if (const u32 rc = TSP_ConstructSITable(index, p); rc != 0) {
            CAM_LOG("ERROR", "[%s:%d]TSP_ConstructSITable Error:enErrCode[%08X],u8CamIndex[%u],u16OutTSIndex[%u]\r\n", rc,
                    cam, index);
            result = rc;
        }
    }
    SSD_MutexOutputAllSIUnlock();
    return result;
}
