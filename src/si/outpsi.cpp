// Output PSI generation. The getters write every field the builders read
// (header fields, counts and the entries up to them) rather than clearing
// whole records; a getter that refuses its content queues nothing, since a
// half-filled table on air misleads receivers.
#include "si/outpsi.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "core/log.h"
#include "section/psi_fill.h"
#include "section/sitable.h"
#include "si/sistore.h"
#include "tsmodel/ca_loop.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr u16 PAT_PID = 0x0000, CAT_PID = 0x0001, SDT_PID = 0x0011, PSIP_PID = 0x1FFB;

#define PSI_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__, ##__VA_ARGS__)

// Scratch of one rebuild, used under the SI rebuild lock only.
struct Scratch {
    u8 buffer[TSP_PSI_BUF_LEN];
    PATInfo_st pat;
    CATInfo_st cat;
    SDTInfo_st sdt;
    PMTInfo_st pmt;
    MGTInfo_st mgt;
    VCTInfo_st vct[2];
    IndexList_st list, esList, ecmList;
};

Scratch &X()
{
    static auto *s = new Scratch();
    return *s;
}

TSParam_st *Live() { return TSP_GetTSParam_CAM(); }

bool CamCard()
{
    const u32 t = Tuner_GetTunerType();
    return t == TUNER_TYPE_CAM || t == TUNER_TYPE_CAM2;
}

template <class Rec>
u32 Advance(TSPArray<Rec> &array, u32 count, u16 index, u8 Rec::*version, u8 Rec::*changed)
{
    if (index >= count) return TSP_PSI_ERR_PARAM;
    const Rec &r = std::as_const(array)[index];
    if (r.u8Valid != 1 || r.*changed != 1) return 0;
    Rec &w = array[index];
    w.*version = static_cast<u8>((w.*version + 1) & 0x1F);
    w.*changed = 0;
    return 0;
}

// A raw loop of an output record: up to 188 bytes in the record itself,
// longer ones in the output descriptor record it names.
void LoopBytes(const TSParam_st &p, u16 length, const u8 *inRecord, u16 descIndex, u8 *out, u32 outCap,
               const char *table, const char *what, u16 owner)
{
    const u32 n = std::min<u32>(length, outCap);
    if (length <= TSP_DESC_FIELD_LEN) {
        std::memcpy(out, inRecord, n);
        return;
    }
    if (descIndex >= p.u32OutputDescriptorNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] %s OutProgIndex:%d %s:%d out of range\n", table, __LINE__, table, owner,
                   what, descIndex);
        std::memset(out, 0, n);
        return;
    }
    std::memcpy(out, std::as_const(p.pOutputDescriptor)[descIndex].aru8Descriptor,
                std::min<u32>(n, TSP_DESC_BLOCK_LEN));
    if (n > TSP_DESC_BLOCK_LEN) std::memset(out + TSP_DESC_BLOCK_LEN, 0, n - TSP_DESC_BLOCK_LEN);
}

// CA descriptors of one loop against its ECM list: CA_PIDs rewritten, those
// of filtered ECMs removed, one CA entry per passed ECM.
void TreatCa(TSParam_st &p, u8 *loop, u16 *length, const IndexList_st &ecms, SIPCaSys_st *ca, u8 *caCount)
{
    TSP_ModifyCaDescriptors(loop, *length, &p, &ecms);
    u8 n = 0;
    for (u32 k = 0; k < ecms.u16IndexListNum; ++k) {
        const OutputPID_st &ecm = std::as_const(p.pOutputPID)[ecms.aru16Index[k]];
        if (ecm.u8FilterFlag == 1) {
            TSP_DelCaDescriptors_CAM(loop, length, ecm.u16PID);
        } else if (n < MAX_CASYS_NUM_IN_PMT) {
            ca[n++] = {ecm.u16CASID, ecm.u16PID};
        }
    }
    *caCount = n;
}

bool CheckDest(u16 outTSIndex, u32 *rc)
{
    u8 slot = 0;
    u16 channel = 0;
    *rc = TSP_GetDestInfoByOutTSIndex_CAM(outTSIndex, Live(), &slot, &channel);
    if (*rc != 0) PSI_LOG("ERROR", "[%s:%d] TSP_GetDestInfoByOutTSIndex return error\r\n\n");
    return *rc == 0;
}

}  // namespace

bool TSP_FillCatEntry(const OutputPID_st &emm, u16 outTSIndex, CATEntry_st *e)
{
    // The entry holds 99 private bytes: a longer CA descriptor cannot be rebuilt.
    if (emm.u16ESInfoLength > SIP_CAT_PRIVATE_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d] OutTSIndex:%d EMM PID:%d private data length:%d out of range\n", __func__,
                   __LINE__, outTSIndex, emm.u16PID, emm.u16ESInfoLength);
        return false;
    }
    e->u16CaSysID = emm.u16CASID;
    e->u16EmmPid = emm.u16PID;
    e->u8DesLength = static_cast<u8>(emm.u16ESInfoLength + 4);
    std::memcpy(e->aru8PrivateData, emm.aru8ESInfo, emm.u16ESInfoLength);
    return true;
}

void TSP_FillSdtService(const OutputProg_st &prog, u8 freeCAMode, SDTServiceInfo_st *s)
{
    s->u16ServiceId = prog.u16ServiceID;
    s->u8ServiceType = prog.u8ServiceType;
    s->u8RunningStatus = prog.u8RunningStatus;
    s->u8EITScheduleFlag = prog.u8EITScheduleFlag;
    s->u8EITPresentFollowingFlag = prog.u8EITPFFlag;
    s->u8FreeCAMode = freeCAMode;
    s->u8ProviderNameLength = std::min<u8>(prog.u8ProviderNameLen, SIP_SDT_NAME_MAX);
    s->u8ServiceNameLength = std::min<u8>(prog.u8ServiceNameLen, SIP_SDT_NAME_MAX);
    std::memcpy(s->s8ProviderName, prog.arProviderName, SIP_SDT_NAME_MAX);
    std::memcpy(s->s8ServiceName, prog.arServiceName, SIP_SDT_NAME_MAX);
}

void TSP_FillSdtHead(const OutputTS_st &ts, u16 services, SDTInfo_st *sdt)
{
    sdt->u16OriginalNetworkId = ts.u16OrgNetworkID;
    sdt->u16TransportStreamId = ts.u16TSID;
    sdt->u8VersionNum = ts.u8SDTVersion;
    sdt->u8LastSectionNum = 0;
    sdt->u16ServiceNum = services;
}

u16 TSP_WholeDescriptorBytes(const u8 *loop, u16 stored)
{
    u32 off = 0;
    while (off + 2 <= stored && off + 2u + loop[off + 1] <= stored) off += 2u + loop[off + 1];
    return static_cast<u16>(off);
}

const u8 *TSP_GetPSISectionBuffer() { return X().buffer; }

u32 TSP_IncreasePATVersionNum_CAM(u16 i, TSParam_st *p)
{
    if (p == nullptr) return TSP_PSI_ERR_PARAM;
    return Advance(p->pOutputTS, p->u32OutputTSNumber.load(), i, &OutputTS_st::u8PATVersion,
                   &OutputTS_st::u8PATChangeFlag);
}

u32 TSP_IncreaseSDTVersionNum_CAM(u16 i, TSParam_st *p)
{
    if (p == nullptr) return TSP_PSI_ERR_PARAM;
    return Advance(p->pOutputTS, p->u32OutputTSNumber.load(), i, &OutputTS_st::u8SDTVersion,
                   &OutputTS_st::u8SDTChangeFlag);
}

u32 TSP_IncreaseCATVersionNum_CAM(u16 i, TSParam_st *p)
{
    if (p == nullptr) return TSP_PSI_ERR_PARAM;
    return Advance(p->pOutputTS, p->u32OutputTSNumber.load(), i, &OutputTS_st::u8CATVersion,
                   &OutputTS_st::u8CATChangeFlag);
}

u32 TSP_IncreasePMTVersionNum_CAM(u16 i, TSParam_st *p)
{
    if (p == nullptr) return TSP_PSI_ERR_PARAM;
    return Advance(p->pOutputProgram, p->u32OutputProgramNumber.load(), i, &OutputProg_st::u8PMTVersion,
                   &OutputProg_st::u8PMTChangeFlag);
}

u8 IsPSITableInOtherPID(u16 outTSIndex, u16 pid)
{
    TSParam_st *p = Live();
    IndexList_st &list = X().list;
    if (TSP_GetOutTSOtherPIDIndexList_CAM(outTSIndex, p, &list) != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutTSOtherPIDIndexList return error\r\n\n");
        return 0;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        if (std::as_const(p->pOutputPID)[list.aru16Index[k]].u16PID == pid) return 1;
    }
    return 0;
}

u32 TSP_GetOutputPATTable_CAM(u16 i, TSParam_st *p, PATInfo_st *pat)
{
    if (p == nullptr || pat == nullptr || i >= p->u32OutputTSNumber.load()) return TSP_PSI_ERR_PARAM;
    pat->u16ProgramNum = 0;
    TSP_IncreasePATVersionNum_CAM(i, p);
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSProgIndexList_CAM(i, p, &list); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPATTable OutTSIndex:%d TSP_GetOutTSProgIndexList fail\n", i);
        return rc;
    }
    if (list.u16IndexListNum > SIP_PAT_PROGRAM_MAX) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPATTable OutTSIndex:%d ProgramNum:%u out of rang\n", i,
                list.u16IndexListNum);
        return TSP_PSI_ERR_LIMIT;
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

u32 TSP_GetOutputCATTable_CAM(u16 i, TSParam_st *p, CATInfo_st *cat)
{
    if (p == nullptr || cat == nullptr || i >= p->u32OutputTSNumber.load()) return TSP_PSI_ERR_PARAM;
    cat->u16CaSysNum = 0;
    TSP_IncreaseCATVersionNum_CAM(i, p);
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSEMMPIDIndexList_CAM(i, p, &list); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputCATTable OutTSIndex:%d TSP_GetOutTSEMMPIDIndexList fail\n", i);
        return rc;
    }
    const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
    const u32 pidCount = p->u32OutputPIDNumber.load();
    u16 n = 0;
    auto add = [&](u16 pidIndex) {
        if (TSP_FillCatEntry(std::as_const(p->pOutputPID)[pidIndex], i, &cat->arstCaSys[n])) ++n;
    };
    const u16 selected = ts.u16EMMSelectIndex;
    const bool first = selected < pidCount && std::as_const(p->pOutputPID)[selected].u8Valid == 1 &&
                       std::as_const(p->pOutputPID)[selected].u8PIDType == PID_TYPE_EMM;
    if (first) add(selected);
    for (u32 k = 0; k < list.u16IndexListNum && n < SIP_CAT_ENTRY_MAX; ++k) {
        if (first && list.aru16Index[k] == selected) continue;
        add(list.aru16Index[k]);
    }
    cat->u8VersionNum = ts.u8CATVersion;
    cat->u16CaSysNum = n;
    return 0;
}

u32 TSP_GetOutputSDTTable_CAM(u16 i, TSParam_st *p, SDTInfo_st *sdt)
{
    if (p == nullptr || sdt == nullptr || i >= p->u32OutputTSNumber.load()) return TSP_PSI_ERR_PARAM;
    sdt->u16ServiceNum = 0;
    TSP_IncreaseSDTVersionNum_CAM(i, p);
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSProgIndexList_CAM(i, p, &list); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputSDTTable OutTSIndex:%d TSP_GetOutTSProgIndexList fail\n", i);
        return rc;
    }
    if (list.u16IndexListNum > SIP_SDT_SERVICE_MAX) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputSDTTable OutTSIndex:%d ProgramNum:%u out of rang\n", i,
                list.u16IndexListNum);
        return TSP_PSI_ERR_LIMIT;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const u16 progIndex = list.aru16Index[k];
        const OutputProg_st &prog = std::as_const(p->pOutputProgram)[progIndex];
        SDTServiceInfo_st &s = sdt->arstService[k];
        TSP_FillSdtService(prog, prog.u8CAMIndex <= 1 ? 0 : prog.u8CAMIndex == 2 ? 1 : prog.u8FreeCAMode, &s);
        if (prog.u16SDTInfoLength > SIP_SDT_OTHER_MAX) {
            PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputSDTTable OutTSIndex:%d ProgramOffset:%u SDTInfoLength:%d out of rang\n",
                    i, k, prog.u16SDTInfoLength);
            return TSP_PSI_ERR_LIMIT;
        }
        s.u16OtherInfoLen = prog.u16SDTInfoLength;
        LoopBytes(*p, prog.u16SDTInfoLength, prog.aru8SDTInfo, prog.u16SDTInfoDescriptorIndex, s.aru8OtherInfo,
                  SIP_SDT_OTHER_MAX, "TSP_GetOutputSDTTable", "u16SDTInfoDescriptorIndex", progIndex);
    }
    TSP_FillSdtHead(std::as_const(p->pOutputTS)[i], list.u16IndexListNum, sdt);
    return 0;
}

u32 TSP_GetOutputPMTTable_CAM(u16 i, TSParam_st *p, PMTInfo_st *pmt)
{
    if (p == nullptr || pmt == nullptr || i >= p->u32OutputProgramNumber.load()) return TSP_PSI_ERR_PARAM;
    pmt->u8EsNum = 0;
    pmt->u8CaSysNum = 0;
    pmt->u16ProgInfoLen = 0;
    TSP_IncreasePMTVersionNum_CAM(i, p);
    Scratch &x = X();
    if (const u32 rc = TSP_GetOutProgESPIDIndexList_CAM(i, p, &x.esList); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d TSP_GetOutProgESPIDIndexList fail\n", i);
        return rc;
    }
    if (x.esList.u16IndexListNum > MAX_ES_NUM_IN_PMT) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d ESPid num:%d fail\n", i,
                x.esList.u16IndexListNum);
        return TSP_PSI_ERR_LIMIT;
    }
    const OutputProg_st &prog = std::as_const(p->pOutputProgram)[i];
    if (prog.u16ProgramInfoLength > SIP_PROGRAM_INFO_MAX) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d ProInfoLength:%d out of range\n", i,
                prog.u16ProgramInfoLength);
        return TSP_PSI_ERR_LIMIT;
    }
    u8 es = 0;
    for (u32 k = 0; k < x.esList.u16IndexListNum; ++k) {
        const u16 pidIndex = x.esList.aru16Index[k];
        const OutputPID_st &pid = std::as_const(p->pOutputPID)[pidIndex];
        if (pid.u8FilterFlag == 1) continue;
        if (pid.u16ESInfoLength > SIP_ES_INFO_MAX) {
            PSI_LOG("ERROR", "[%s:%d] TSP_GetOutPMTTable OutProgIndex:%d ESInfoLength:%d out of range\n", i,
                    pid.u16ESInfoLength);
            return TSP_PSI_ERR_LIMIT;
        }
        if (const u32 rc = TSP_GetOutESECMPIDIndexList_CAM(pidIndex, p, &x.ecmList); rc != 0) {
            PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d PIDListOffset:%d TSP_GetOutESECMPIDIndexList fail\n",
                    i, k);
            return rc;
        }
        if (x.ecmList.u16IndexListNum > MAX_CASYS_NUM_IN_PMT) {
            PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d ESOffset:%d ECM:%d out of range\n", i, k,
                    x.ecmList.u16IndexListNum);
            return TSP_PSI_ERR_LIMIT;
        }
        PMTESInfo_st &e = pmt->arstEs[es++];
        e.u8Type = pid.u8StreamType;
        e.u16Pid = pid.u16PID;
        e.u16ESInfoLen = pid.u16ESInfoLength;
        LoopBytes(*p, pid.u16ESInfoLength, pid.aru8ESInfo, pid.u16ESInfoDescriptorIndex, e.aru8ESInfo, SIP_ES_INFO_MAX,
                  "TSP_GetOutputPMTTable", "u16ESInfoDescriptorIndex", i);
        TreatCa(*p, e.aru8ESInfo, &e.u16ESInfoLen, x.ecmList, e.arstCaSys, &e.u8CaSysNum);
    }
    if (const u32 rc = TSP_GetOutProgPSECMPIDIndexList_CAM(i, p, &x.ecmList); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d TSP_GetOutProgPSECMPIDIndexList fail\n", i);
        return rc;
    }
    if (x.ecmList.u16IndexListNum > MAX_CASYS_NUM_IN_PMT) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputPMTTable OutProgIndex:%d ECM:%d out of range\n", i,
                x.ecmList.u16IndexListNum);
        return TSP_PSI_ERR_LIMIT;
    }
    pmt->u16ProgInfoLen = prog.u16ProgramInfoLength;
    LoopBytes(*p, prog.u16ProgramInfoLength, prog.aru8ProgramInfo, prog.u16ProgramInfoDescriptorIndex,
              pmt->aru8ProgInfo, SIP_PROGRAM_INFO_MAX, "TSP_GetOutputPMTTable", "u16ProInfoDescriptorIndex", i);
    TreatCa(*p, pmt->aru8ProgInfo, &pmt->u16ProgInfoLen, x.ecmList, pmt->arstCaSys, &pmt->u8CaSysNum);
    pmt->u16ServiceId = prog.u16ServiceID;
    pmt->u16PCRPID = prog.u16PCRPID;
    pmt->u8VersionNum = prog.u8PMTVersion;
    pmt->u8LastSectionNum = 0;
    pmt->u8EsNum = es;
    return 0;
}

u32 TSP_GetVctTypeAndModulation(u8 *kind, u8 *modulation)
{
    if (kind == nullptr || modulation == nullptr) return TSP_PSI_ERR_PARAM;
    *kind = 0;        // terrestrial
    *modulation = 2;  // SCTE mode 1
    return 0;
}

u32 TSP_ConstructNewVCTChannelInfo_CAM(const OutputProg_st *prog, TSParam_st *p, u8 tableId, u8 modulation,
                                       VCTChannelInfo_st *c)
{
    (void)tableId;
    if (prog == nullptr || p == nullptr || c == nullptr) {
        PSI_LOG("ERROR", "[%s:%d] [TSP_ConstructNewVCTChannelInfo]Input parameters is wrong!\n");
        return TSP_PSI_ERR_PARAM;
    }
    Common_ConvertASCToUTF16(reinterpret_cast<const u8 *>(prog->arServiceName), 7, c->aru16ShortName);
    c->u16MajorChannelNumber = prog->u16MajorChannel;
    c->u16MinorChannelNumber = prog->u16MinorChannel;
    c->u32CarrierFrequency = 0;
    c->u16ChannelTSID = prog->u16ChannelTSID;
    c->u16ProgramNumber = prog->u16ServiceID;
    c->u8ModulationMode = modulation;
    c->u8ETMLocation = c->u8AccessControlled = c->u8Hidden = c->u8HideGuide = c->u8PathSelect = c->u8OutOfBand = 0;
    c->u8ServiceType = prog->u8ServiceType == 0 ? 2 : prog->u8ServiceType;
    c->u16SourceId = prog->u16ServiceID;
    c->u16DescriptorLength = 0;
    IndexList_st &es = X().esList;
    if (TSP_GetOutProgESPIDIndexList_CAM(prog->u16Index, p, &es) != 0) {
        PSI_LOG("ERROR", "[%s:%d] [TSP_ConstructNewVCTChannelInfo]program index:%d TSP_GetOutProgESPIDIndexList fail\n",
                prog->u16Index);
        return 0;
    }
    const u32 n = es.u16IndexListNum;
    if (n < 1 || 6 * n + 3 > 254) return 0;  // a service location descriptor holds at most 41 streams
    u8 *d = c->aru8Descriptor;
    d[0] = 0xA1;
    d[1] = static_cast<u8>(6 * n + 3);
    d[2] = static_cast<u8>(0xE0 | (prog->u16PCRPID >> 8 & 0x1F));
    d[3] = static_cast<u8>(prog->u16PCRPID);
    d[4] = static_cast<u8>(n);
    u8 *e = d + 5;
    for (u32 k = 0; k < n; ++k, e += 6) {
        const OutputPID_st &pid = std::as_const(p->pOutputPID)[es.aru16Index[k]];
        const u8 t = pid.u8StreamType;
        e[0] = t;
        e[1] = static_cast<u8>(0xE0 | (pid.u16PID >> 8 & 0x1F));
        e[2] = static_cast<u8>(pid.u16PID);
        const bool audio = t == 0x03 || t == 0x04 || t == 0x06 || t == 0x81;
        e[3] = audio ? 'e' : 0;
        e[4] = audio ? 'n' : 0;
        e[5] = audio ? 'g' : 0;
    }
    c->u16DescriptorLength = static_cast<u16>(6 * n + 5);
    return 0;
}

u32 TSP_GetOutputVCTTable_CAM(u16 i, u8 tableId, TSParam_st *p, VCTInfo_st *vct)
{
    if ((tableId != SIP_TVCT_TABLE_ID && tableId != SIP_CVCT_TABLE_ID) || p == nullptr || vct == nullptr ||
        i >= p->u32OutputTSNumber.load())
        return TSP_PSI_ERR_PARAM;
    vct->u8ChannelsNum = 0;
    vct->u16AddDescriptorLen = 0;
    IndexList_st &list = X().list;
    if (const u32 rc = TSP_GetOutTSProgIndexList_CAM(i, p, &list); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputVCTTable OutTSIndex:%d TSP_GetOutTSProgIndexList fail\n", i);
        return rc;
    }
    if (list.u16IndexListNum > SIP_VCT_CHANNEL_MAX) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputVCTTable OutTSIndex:%d Channel Number:%d out of range\n", i,
                list.u16IndexListNum);
        return TSP_PSI_ERR_LIMIT;
    }
    const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
    vct->u16TransportStreamId = ts.u16TSID;
    vct->u8VersionNum = ts.u8PATVersion;
    vct->u8ProtocolVersion = 0;
    u8 kind = 0, modulation = 2;
    TSP_GetVctTypeAndModulation(&kind, &modulation);
    // The channel walk reuses the list scratch: keep the programs apart.
    IndexList_st progs = list;
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        const OutputProg_st &prog = std::as_const(p->pOutputProgram)[progs.aru16Index[k]];
        TSP_ConstructNewVCTChannelInfo_CAM(&prog, p, tableId, modulation, &vct->arstChannel[k]);
    }
    vct->u8ChannelsNum = static_cast<u8>(progs.u16IndexListNum);
    return 0;
}

u32 TSP_ConstructPAT_CAM(u16 i)
{
    TSParam_st *p = Live();
    if (IsPSITableInOtherPID(i, PAT_PID)) {
        PSI_LOG("INFO", "[%s:%d] OutTSIndex:%d  exist PAT in other pid\n", i);
        return 0;
    }
    if (i >= p->u32OutputTSNumber.load() || std::as_const(p->pOutputTS)[i].u16ProgramNum == 0) return 0;
    u32 rc = 0;
    if (!CheckDest(i, &rc)) return rc;
    Scratch &x = X();
    // A refused table (logged by its getter) is left out; the output TS's
    // other tables are still built.
    if (TSP_GetOutputPATTable_CAM(i, p, &x.pat) != 0) return 0;
    u16 len = 0;
    if ((rc = SIP_ConstructPAT(&x.pat, TSP_PSI_BUF_LEN, x.buffer, &len)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_ConstructPAT return error\r\n\n");
        return rc;
    }
    SSD_AddBroadcastSI(x.buffer, len, i, PAT_PID);
    return 0;
}

u32 TSP_ConstructCAT_CAM(u16 i)
{
    TSParam_st *p = Live();
    if (IsPSITableInOtherPID(i, CAT_PID)) {
        PSI_LOG("INFO", "[%s:%d] OutTSIndex:%d  exist CAT in other pid\n", i);
        return 0;
    }
    if (i >= p->u32OutputTSNumber.load() || std::as_const(p->pOutputTS)[i].u16EMMPIDNumber == 0) return 0;
    u32 rc = 0;
    if (!CheckDest(i, &rc)) return rc;
    Scratch &x = X();
    // A refused table (logged by its getter) is left out; the output TS's
    // other tables are still built.
    if (TSP_GetOutputCATTable_CAM(i, p, &x.cat) != 0) return 0;
    if (x.cat.u16CaSysNum == 0) return 0;
    u16 len = 0;
    if ((rc = SIP_ConstructCAT(&x.cat, TSP_PSI_BUF_LEN, x.buffer, &len)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_ConstructCAT return error\r\n\n");
        return rc;
    }
    SSD_AddBroadcastSI(x.buffer, len, i, CAT_PID);
    return 0;
}

u32 TSP_ConstructSDT_CAM(u16 i)
{
    TSParam_st *p = Live();
    if (CamCard() && IsPSITableInOtherPID(i, SDT_PID)) {
        PSI_LOG("INFO", "[%s:%d] OutTSIndex:%d  exist SDT in other pid\n", i);
        return 0;
    }
    if (i >= p->u32OutputTSNumber.load()) return 0;
    const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
    if (ts.u16ProgramNum == 0 || Resource_GetSIMode() != 0 || ts.u8SDTGenerate != 1) return 0;
    u32 rc = 0;
    if (!CheckDest(i, &rc)) return rc;
    Scratch &x = X();
    // A refused table (logged by its getter) is left out; the output TS's
    // other tables are still built.
    if (TSP_GetOutputSDTTable_CAM(i, p, &x.sdt) != 0) return 0;
    u16 len = 0;
    if ((rc = SIP_ConstructSDT(&x.sdt, TSP_PSI_BUF_LEN, x.buffer, &len)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_ConstructSDT return error\r\n\n");
        return rc;
    }
    SSD_AddBroadcastSI(x.buffer, len, i, SDT_PID);
    return 0;
}

u32 TSP_ConstructPMTForProg_CAM(u16 progIndex, u16 *length)
{
    if (length == nullptr) return TSP_PSI_ERR_PARAM;
    *length = 0;
    Scratch &x = X();
    if (const u32 rc = TSP_GetOutputPMTTable_CAM(progIndex, Live(), &x.pmt); rc != 0) return rc;
    if (const u32 rc = SIP_ConstructPMT(&x.pmt, TSP_PSI_BUF_LEN, x.buffer, length); rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_ConstructPMT return error\r\n\n");
        *length = 0;
        return rc;
    }
    return 0;
}

u32 TSP_ConstructPMTs_CAM(u16 i)
{
    TSParam_st *p = Live();
    if (i >= p->u32OutputTSNumber.load() || std::as_const(p->pOutputTS)[i].u16ProgramNum == 0) return 0;
    u32 rc = 0;
    if (!CheckDest(i, &rc)) return rc;
    // The program list outlives the walks inside the loop.
    IndexList_st progs{};
    if ((rc = TSP_GetOutTSProgIndexList_CAM(i, p, &progs)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutTSProgIndexList_CAM return error\r\n\n");
        return rc;
    }
    Scratch &x = X();
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        const u16 progIndex = progs.aru16Index[k];
        const OutputProg_st &prog = std::as_const(p->pOutputProgram)[progIndex];
        // An ECM on the PMT PID itself: the program's PMT is not ours to send.
        if (prog.u16PSECMPIDNumber == 1 && TSP_GetOutProgPSECMPIDIndexList_CAM(progIndex, p, &x.ecmList) == 0 &&
            x.ecmList.u16IndexListNum == 1 &&
            std::as_const(p->pOutputPID)[x.ecmList.aru16Index[0]].u16PID == prog.u16PMTPID)
            continue;
        if (IsPSITableInOtherPID(i, prog.u16PMTPID)) {
            PSI_LOG("INFO", "[%s:%d] OutTSIndex:%d  exist PMT %d in other pid\n", i, prog.u16PMTPID);
            continue;
        }
        u16 len = 0;
        if (TSP_ConstructPMTForProg_CAM(progIndex, &len) != 0 || len == 0) continue;
        SSD_AddBroadcastSI(x.buffer, len, i, prog.u16PMTPID);
    }
    return 0;
}

u32 TSP_ConstructPSIP_CAM(u16 i)
{
    if (Resource_GetSIMode() != 1) return 0;
    TSParam_st *p = Live();
    if (p == nullptr || i >= p->u32OutputTSNumber.load()) return TSP_PSI_ERR_PARAM;
    Scratch &x = X();
    x.mgt.u16TablesDefined = 0;
    x.mgt.u16DescriptorLength = 0;
    u8 kind = 0, modulation = 0;
    if (TSP_GetVctTypeAndModulation(&kind, &modulation) != 0)
        PSI_LOG("ERROR", "[%s:%d] TSP_GetVctTypeAndModulation return error\r\n\n");
    u32 rc = TSP_GetOutputVCTTable_CAM(i, SIP_TVCT_TABLE_ID, p, &x.vct[0]);
    // A refused VCT is left out, and the MGT that would announce it with it.
    if (rc != 0) {
        PSI_LOG("ERROR", "[%s:%d] TSP_GetOutputVCTTable return error\r\n\n");
        return 0;
    }
    u8 sections = 0;
    u16 vctLen = 0;
    if ((rc = SIP_GetVCTSectionInfo(&x.vct[0], &sections, &vctLen)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_GetVCTSectionInfo return error\r\n\n");
        return rc;
    }
    const OutputTS_st &ts = std::as_const(p->pOutputTS)[i];
    x.mgt.u8VersionNum = ts.u8PATVersion;
    x.mgt.u8ProtocolVersion = 0;
    if (sections > 0 && vctLen > 0) {
        MGTTableInfo_st &t = x.mgt.arstTable[0];
        t.u16TableType = 0x0000;
        t.u16TableTypePID = PSIP_PID;
        t.u8TableTypeVersion = x.vct[0].u8VersionNum;
        t.u32NumberBytes = vctLen;
        t.u16TableDescriptorLen = 0;
        x.mgt.u16TablesDefined = 1;
    }
    u16 mgtLen = 0;
    if ((rc = SIP_ConstructMGT(&x.mgt, TSP_PSI_BUF_LEN, x.buffer, &mgtLen)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_ConstructMGT return error\r\n\n");
        return rc;
    }
    u16 written = 0;
    if (sections > 0 && vctLen > 0 &&
        (rc = SIP_ConstructVCT(&x.vct[0], SIP_TVCT_TABLE_ID, static_cast<u16>(TSP_PSI_BUF_LEN - mgtLen),
                               x.buffer + mgtLen, &written)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SIP_ConstructVCT return error\r\n\n");
        return rc;
    }
    if ((rc = SSD_AddBroadcastSI(x.buffer, static_cast<u16>(mgtLen + written), i, PSIP_PID)) != 0) {
        PSI_LOG("ERROR", "[%s:%d] SSD_AddBroadcastSI return error\r\n\n");
        return rc;
    }
    return 0;
}
