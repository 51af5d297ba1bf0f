// Model fillers: one parsed table into input records of a store.
#include "scan/siscan.h"
#include "scan/scanner.h"

#include "board/resource.h"
#include "core/log.h"
#include "core/tools.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Null is tested first, as the count is read through the pointer.
bool TSIndexOk(const TSParam_st *store, u16 tsIndex)
{
    return store != nullptr && tsIndex < store->u32InputTSNumber.load();
}

// First program of the list with the service ID, or 0xFFFF.
u16 FindProgram(TSParam_st &store, const IndexList_st &list, u16 serviceId)
{
    // Searches just the indices given, so a program with the same service ID in another TS of the
    // store is not matched. Of duplicates in the list, the later ones are never filled.
    for (u32 i = 0; i < list.u16IndexListNum; ++i) {
        if (std::as_const(store.pInputProgram)[list.aru16Index[i]].u16ServiceID == serviceId) {
            return list.aru16Index[i];
        }
    }
    return TSP_INDEX_NONE;
}

// Shared by both SDT fillers. It leaves IDs and PIDs alone, so the callers set those themselves.
void CopyServiceFields(InputProg_st &prog, const SDTServiceInfo_st &s)
{
    prog.u8ServiceType = s.u8ServiceType;
    prog.u8FreeCAMode = s.u8FreeCAMode;
    prog.u8RunningStatus = s.u8RunningStatus;
    prog.u8EITScheduleFlag = s.u8EITScheduleFlag;
    prog.u8EITPFFlag = s.u8EITPresentFollowingFlag;
    prog.u8ProviderNameLen = s.u8ProviderNameLength;
    prog.u8ServiceNameLen = s.u8ServiceNameLength;
    // The whole fixed field is copied, not just the name's length, so nothing of an earlier name
    // is left behind.
    std::memcpy(prog.arProviderName, s.s8ProviderName, TSP_NAME_LEN);
    std::memcpy(prog.arServiceName, s.s8ServiceName, TSP_NAME_LEN);
    // The stored length is the limited one, so it never claims more bytes than were copied. With
    // length 0 the old bytes stay but no longer count.
    const u16 len = std::min<u16>(s.u16OtherInfoLen, TSP_DESC_FIELD_LEN);
    prog.u16SDTInfoLength = len;
    if (len != 0) {
        std::memcpy(prog.aru8SDTInfo, s.aru8OtherInfo, len);
    }
}

}  // namespace

// Steps from descriptor to descriptor by tag, length and body. Descriptors of 100, 80 and 20 bytes
// in a loop of 200 with max 188 give 100, then 180; the third would end at 200, so the result is
// 180.
u16 TSP_WholeDescriptorsWithin(const u8 *loop, u16 length, u16 max)
{
    u32 at = 0;
    // Tag and length byte must both lie inside the loop before the length is read. An empty loop
    // gives 0.
    while (at + 2 <= length) {
        const u32 next = at + 2 + loop[at + 1];
        // Stops at a descriptor that runs past the loop's own end as well as at one that passes
        // max, so a damaged length cannot lead outside.
        if (next > length || next > max) {
            break;
        }
        at = next;
    }
    return static_cast<u16>(at);
}

// Appends one new program per PAT entry to the end of the TS's list. The calls that can fail come
// before the first change, so an error leaves the TS record as it was.
u32 TSP_SetInputPATInfo(u16 tsIndex, const PATInfo_st *pat, TSParam_st *store)
{
    if (pat == nullptr || !TSIndexOk(store, tsIndex)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstPATTable[%p],pstParamTS[%p],u16InTSIndex[%u]\r\n", __func__,
                   __LINE__, static_cast<const void *>(pat), static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    // The count is held to the size of the parsed table's array.
    const u16 n = std::min<u16>(pat->u16ProgramNum, SIP_PAT_PROGRAM_MAX);
    IndexList_st free{};
    u32 r = TSP_GetUnusedInputProgIndexList(&free, store, n);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputProgIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, r);
        return r;
    }
    u16 last = TSP_INDEX_NONE;
    r = TSP_GetInTSLastProgIndex(tsIndex, store, &last);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSLastProgIndex Error,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    store->pInputTS[tsIndex].u16TSID = pat->u16TransportStreamId;
    for (u16 i = 0; i < n; ++i) {
        const u16 idx = free.aru16Index[i];
        // An empty list gets its head in the TS record, otherwise the old tail is linked on. With
        // tail 2 and free records 4, 5 and 9 the list becomes 2, 4, 5, 9.
        if (last == TSP_INDEX_NONE) {
            store->pInputTS[tsIndex].u16FirstProgIndex = idx;
        } else {
            store->pInputProgram[last].u16NextIndex = idx;
        }
        // Comes before the field writes, so that initialising cannot undo them.
        TSP_InitInputProgram(tsIndex, idx, store);
        InputProg_st &prog = store->pInputProgram[idx];
        prog.u16ServiceID = prog.u16NewServiceID = pat->arstProgram[i].u16ProgramNumber;
        prog.u16PMTPID = prog.u16NewPMTPID = pat->arstProgram[i].u16PMTPID;
        prog.u16ProgTSID = pat->u16TransportStreamId;
        // Points ahead to the record of the next turn, and the final one gets the end mark.
        prog.u16NextIndex = i + 1 < n ? free.aru16Index[i + 1] : TSP_INDEX_NONE;
        last = idx;
    }
    // Added rather than set, as the TS may have held programs before.
    store->pInputTS[tsIndex].u16ProgramNum = static_cast<u16>(store->pInputTS[tsIndex].u16ProgramNum + n);
    return 0;
}

// Creates no programs: a PAT entry without a matching SDT service is ignored. It runs after
// TSP_SetInputSDTInfoBySDTScan, whose records it completes.
u32 TSP_SetInputPATInfoBySDTScan(u16 tsIndex, const PATInfo_st *pat, TSParam_st *store)
{
    if (pat == nullptr || !TSIndexOk(store, tsIndex)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstPATTable[%p],pstParamTS[%p],u16InTSIndex[%u]\r\n", __func__,
                   __LINE__, static_cast<const void *>(pat), static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st list{};
    const u32 r = TSP_GetInTSProgIndexList(tsIndex, store, &list);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSProgIndexList fail,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    // Replaces the stream ID taken from the SDT; the PAT's value is the one that stays.
    store->pInputTS[tsIndex].u16TSID = pat->u16TransportStreamId;
    const u16 n = std::min<u16>(pat->u16ProgramNum, SIP_PAT_PROGRAM_MAX);
    for (u16 i = 0; i < n; ++i) {
        const u16 idx = FindProgram(*store, list, pat->arstProgram[i].u16ProgramNumber);
        if (idx == TSP_INDEX_NONE) {
            continue;
        }
        InputProg_st &prog = store->pInputProgram[idx];
        // Overwrites the TSP_INDEX_NONE set by the SDT filler. Programs the PAT does not list keep
        // that mark, by which InventPids finds them.
        prog.u16PMTPID = prog.u16NewPMTPID = pat->arstProgram[i].u16PMTPID;
        prog.u16ProgTSID = pat->u16TransportStreamId;
    }
    return 0;
}

// Turns a PMT into PID records hanging off the program: the PCR, a list of streams, a list of ECMs
// under each stream, and a list of ECMs for the program itself.
u32 TSP_SetInputPMTInfo(u16 progIndex, const PMTInfo_st *pmt, TSParam_st *store)
{
    if (pmt == nullptr || store == nullptr || progIndex >= store->u32InputProgramNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstPMTTable[%p],pstParamTS[%p],u16ProgramIndex[%u]\r\n", __func__,
                   __LINE__, static_cast<const void *>(pmt), static_cast<void *>(store), progIndex);
        return TSP_ERR_PARAM;
    }
    // Oversized counts are refused, not cut. ScanPrograms relies on this when it walks the
    // program's CA entries without a bound.
    if (pmt->u8EsNum > MAX_ES_NUM_IN_PMT || pmt->u8CaSysNum > MAX_CASYS_NUM_IN_PMT ||
        pmt->u16ProgInfoLen > SIP_PROGRAM_INFO_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,u8EsNum[%u],u8CaSysNum[%u],u16ProgInfoLen[%u]\r\n", __func__,
                   __LINE__, pmt->u8EsNum, pmt->u8CaSysNum, pmt->u16ProgInfoLen);
        return TSP_ERR_PARAM;
    }
    TSParam_st &p = *store;
    p.pInputProgram[progIndex].u8PMTVersion = pmt->u8VersionNum;
    // Only a value above the null PID leaves the program without a PCR record.
    const bool hasPcr = pmt->u16PCRPID <= TSP_NULL_PID;
    // Has to equal the number of indices taken below. A PCR, two streams with one and no ECM, and
    // one program ECM make 1 + 2 + 1 + 1 = 5.
    u32 need = (hasPcr ? 1u : 0u) + pmt->u8EsNum + pmt->u8CaSysNum;
    for (u32 e = 0; e < pmt->u8EsNum; ++e) {
        // Limited exactly as in the stream loop below; a different bound would make the reserved
        // count and the used count disagree.
        need += std::min<u32>(pmt->arstEs[e].u8CaSysNum, MAX_CASYS_NUM_IN_PMT);
    }
    IndexList_st ids{};
    if (need != 0) {
        // All records are asked for at once, so a shortage shows before any PID record is made.
        const u32 r = TSP_GetUnusedInputPIDIndexList(&ids, store, need);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputPIDIndexList Error,enErrCode[%08X]\r\n", __func__,
                       __LINE__, r);
            return r;
        }
    }
    // Runs through the reserved indices in a fixed order. In the example of five: 0 for the PCR, 1
    // for the first stream, 2 for its ECM, 3 for the second stream, 4 for the program's ECM.
    u32 k = 0;
    if (hasPcr) {
        const u16 idx = ids.aru16Index[k++];
        TSP_InitInputPID(PID_TYPE_PCR, progIndex, idx, store);
        p.pInputPID[idx].u16PID = p.pInputPID[idx].u16NewPID = pmt->u16PCRPID;
        p.pInputProgram[progIndex].u16PCRIndex = idx;
        p.pInputProgram[progIndex].u16PCRPID = pmt->u16PCRPID;
    } else {
        p.pInputProgram[progIndex].u16PCRIndex = TSP_INDEX_NONE;
        p.pInputProgram[progIndex].u16PCRPID = TSP_NULL_PID;
    }
    p.pInputProgram[progIndex].u16NewPCRPID = p.pInputProgram[progIndex].u16PCRPID;

    p.pInputProgram[progIndex].u16ESNumber = pmt->u8EsNum;
    u16 prevEs = TSP_INDEX_NONE;
    for (u32 e = 0; e < pmt->u8EsNum; ++e) {
        const PMTESInfo_st &es = pmt->arstEs[e];
        const u16 idx = ids.aru16Index[k++];
        TSP_InitInputPID(PID_TYPE_ES, progIndex, idx, store);
        // Links go into the previous record, and nothing here writes an end mark into the last
        // one: that is left to TSP_InitInputPID.
        if (prevEs == TSP_INDEX_NONE) {
            p.pInputProgram[progIndex].u16FirstESIndex = idx;
        } else {
            p.pInputPID[prevEs].u16NextIndex = idx;
        }
        prevEs = idx;
        InputPID_st &rec = p.pInputPID[idx];
        rec.u8StreamType = es.u8Type;
        rec.u16PID = rec.u16NewPID = es.u16Pid;
        // First held to the size of the parsed field, then, if still too long, to what the record
        // can hold.
        u16 len = std::min<u16>(es.u16ESInfoLen, SIP_ES_INFO_MAX);
        if (len > TSP_DESC_FIELD_LEN) {
            log_printf("ERROR", "TSP", "[%s:%d] ESInfo length[%d] is bigger than 188 bytes!\n", __func__, __LINE__,
                       len);
            // Whole descriptors only, so the output PMT never carries a cut one.
            len = TSP_WholeDescriptorsWithin(es.aru8ESInfo, len, TSP_DESC_FIELD_LEN);
        }
        rec.u16ESInfoLength = len;
        std::memcpy(rec.aru8ESInfo, es.aru8ESInfo, len);
        const u32 cas = std::min<u32>(es.u8CaSysNum, MAX_CASYS_NUM_IN_PMT);
        rec.u16ESECMPIDNumber = static_cast<u16>(cas);
        u16 prevEcm = TSP_INDEX_NONE;
        for (u32 c = 0; c < cas; ++c) {
            const u16 ecm = ids.aru16Index[k++];
            // The owner handed over is the stream's record, not the program, because these ECMs
            // belong to a single stream.
            TSP_InitInputPID(PID_TYPE_ESECM, idx, ecm, store);
            InputPID_st &er = p.pInputPID[ecm];
            er.u16CASID = es.arstCaSys[c].u16CaSysID;
            er.u16PID = er.u16NewPID = es.arstCaSys[c].u16EcmPid;
            // The first ECM is hung on the stream's record, later ones on the ECM before. prevEcm
            // starts anew for every stream, so the lists stay separate.
            if (prevEcm == TSP_INDEX_NONE) {
                p.pInputPID[idx].u16FirstESECMIndex = ecm;
            } else {
                p.pInputPID[prevEcm].u16NextIndex = ecm;
            }
            prevEcm = ecm;
        }
    }

    // ECMs that cover the whole program form a list of their own, with the program record as owner
    // and head.
    p.pInputProgram[progIndex].u16PSECMPIDNumber = pmt->u8CaSysNum;
    u16 prevEcm = TSP_INDEX_NONE;
    for (u32 c = 0; c < pmt->u8CaSysNum; ++c) {
        const u16 ecm = ids.aru16Index[k++];
        TSP_InitInputPID(PID_TYPE_PSECM, progIndex, ecm, store);
        InputPID_st &er = p.pInputPID[ecm];
        er.u16CASID = pmt->arstCaSys[c].u16CaSysID;
        er.u16PID = er.u16NewPID = pmt->arstCaSys[c].u16EcmPid;
        if (prevEcm == TSP_INDEX_NONE) {
            p.pInputProgram[progIndex].u16FirstPSECMIndex = ecm;
        } else {
            p.pInputPID[prevEcm].u16NextIndex = ecm;
        }
        prevEcm = ecm;
    }

    const u16 info = pmt->u16ProgInfoLen;
    InputProg_st &prog = p.pInputProgram[progIndex];
    // The full length is stored even when the bytes do not fit the record. The overflow branch
    // below then has to place them elsewhere or correct the length.
    prog.u16ProgramInfoLength = info;
    if (info >= 1 && info <= TSP_DESC_FIELD_LEN) {
        std::memcpy(prog.aru8ProgramInfo, pmt->aru8ProgInfo, info);
    } else if (info > TSP_DESC_FIELD_LEN) {
        // Program information too long for the record's own field is handed on with the whole PMT.
        const u32 r = TSP_AddOneInputDescriptor(progIndex, pmt, store);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d]TSP_AddOneInputDescriptor return error, enErrCode[%08X]\r\n", __func__,
                       __LINE__, r);
            // What fits, rather than a length without its bytes.
            InputProg_st &pr = p.pInputProgram[progIndex];
            // For two descriptors of 150 bytes, 300 in all, this stores 150: the first one whole
            // and nothing of the second.
            pr.u16ProgramInfoLength = TSP_WholeDescriptorsWithin(pmt->aru8ProgInfo, info, TSP_DESC_FIELD_LEN);
            std::memcpy(pr.aru8ProgramInfo, pmt->aru8ProgInfo, pr.u16ProgramInfoLength);
        }
    }
    p.pInputProgram[progIndex].u32PMTCRC = pmt->u32CRC;
    return 0;
}

// Appends one EMM record per CAT entry to the TS's list. As with the PAT, the calls that can fail
// come first.
u32 TSP_SetInputCATInfo(u16 tsIndex, const CATInfo_st *cat, TSParam_st *store)
{
    if (cat == nullptr || !TSIndexOk(store, tsIndex)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstCATTable[%p],pstParamTS[%p],u16InTSIndex[%u]\r\n", __func__,
                   __LINE__, static_cast<const void *>(cat), static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    const u16 n = std::min<u16>(cat->u16CaSysNum, SIP_CAT_ENTRY_MAX);
    // An empty CAT is a success and asks for no records.
    if (n == 0) {
        return 0;
    }
    IndexList_st ids{};
    u32 r = TSP_GetUnusedInputPIDIndexList(&ids, store, n);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputPIDIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, r);
        return r;
    }
    u16 last = TSP_INDEX_NONE;
    r = TSP_GetInTSLastEMMPIDIndex(tsIndex, store, &last);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSLastEMMPIDIndex Error,enErrCode[%08X]\r\n", __func__, __LINE__,
                   r);
        return r;
    }
    for (u16 i = 0; i < n; ++i) {
        const CATEntry_st &e = cat->arstCaSys[i];
        const u16 idx = ids.aru16Index[i];
        TSP_InitInputPID(PID_TYPE_EMM, tsIndex, idx, store);
        InputPID_st &rec = store->pInputPID[idx];
        rec.u16CASID = e.u16CaSysID;
        rec.u16PID = rec.u16NewPID = e.u16EmmPid;
        // The descriptor's first 4 bytes are the CA system ID and the PID, the rest is private
        // data: a length of 10 leaves 6 bytes. With a length of 4 or less there is none, and one
        // beyond the parsed field is stored as none rather than in part. The PID is recorded
        // either way.
        if (e.u8DesLength >= 5 && e.u8DesLength <= 4 + SIP_CAT_PRIVATE_MAX) {
            rec.u16ESInfoLength = static_cast<u16>(e.u8DesLength - 4);
            std::memcpy(rec.aru8ESInfo, e.aru8PrivateData, rec.u16ESInfoLength);
        } else {
            rec.u16ESInfoLength = 0;
        }
        // The list may already hold entries, so the new ones are hung behind its tail.
        if (last == TSP_INDEX_NONE) {
            store->pInputTS[tsIndex].u16FirstEMMPIDIndex = idx;
        } else {
            store->pInputPID[last].u16NextIndex = idx;
        }
        last = idx;
    }
    store->pInputTS[tsIndex].u16EMMPIDNumber = static_cast<u16>(store->pInputTS[tsIndex].u16EMMPIDNumber + n);
    return 0;
}

// Copies one raw section into a table record. The TS index is not used: chaining the records and
// setting the TS's first index is the caller's part, as ScanNIT does.
u32 TSP_SetInputNITInfo(u16, TSParam_st *store, const u8 *section, u16 tableIndex)
{
    if (store == nullptr || section == nullptr) {
        log_printf("ERROR", "TSP", "TSP_SetInputNITInfo input param error\n");
        return TSP_NIT_PARAM_ERROR;
    }
    if (tableIndex >= store->u32InputTableNumber.load()) {
        return TSP_ERR_PARAM;
    }
    // The section length is 12 bits, the low half of byte 1 and all of byte 2, and does not count
    // the first 3 bytes. Bytes F1 2C give 0x12C = 300, so 303 bytes are copied, but never more
    // than TSP_SECTION_LEN.
    const u32 len = std::min<u32>(((section[1] & 0x0Fu) << 8 | section[2]) + 3u, TSP_SECTION_LEN);
    InputTable_st &t = store->pInputTable[tableIndex];
    std::memcpy(t.aru8Section, section, len);
    t.u8Valid = 1;
    t.u8TableType = 2;
    t.u16Index = tableIndex;
    return 0;
}

// Adds service data to programs already in the store and creates none, so the PAT decides which
// programs exist. Called once per section, it touches only the programs that section names.
u32 TSP_SetInputSDTInfo(u16 tsIndex, const SDTInfo_st *sdt, TSParam_st *store)
{
    // The pointer test stands before the count is read; too many services are refused, not cut.
    if (sdt == nullptr || sdt->u16ServiceNum > SIP_SDT_SERVICE_MAX || !TSIndexOk(store, tsIndex)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstSDTTable[%p],u16ServiceNum[%u],pstParamTS[%p],u16InTSIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<const void *>(sdt), sdt != nullptr ? sdt->u16ServiceNum : 0,
                   static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st list{};
    const u32 r = TSP_GetInTSProgIndexList(tsIndex, store, &list);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSProgIndexList fail,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    // Set even when no service matches a program.
    store->pInputTS[tsIndex].u16OrgNetworkID = sdt->u16OriginalNetworkId;
    for (u16 i = 0; i < sdt->u16ServiceNum; ++i) {
        const u16 idx = FindProgram(*store, list, sdt->arstService[i].u16ServiceId);
        if (idx == TSP_INDEX_NONE) {
            continue;
        }
        InputProg_st &prog = store->pInputProgram[idx];
        CopyServiceFields(prog, sdt->arstService[i]);
        prog.u16ProgOrgNetworkID = sdt->u16OriginalNetworkId;
    }
    return 0;
}

// Creates a program for every service of one section, the counterpart of TSP_SetInputPATInfo. It
// is called section by section and therefore appends: sections of 3 and 2 services leave 5
// programs in one list.
u32 TSP_SetInputSDTInfoBySDTScan(u16 tsIndex, const SDTInfo_st *sdt, TSParam_st *store)
{
    if (sdt == nullptr || sdt->u16ServiceNum > SIP_SDT_SERVICE_MAX || !TSIndexOk(store, tsIndex)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstSDTTable[%p],u16ServiceNum[%u],pstParamTS[%p],u16InTSIndex[%u]\r\n",
                   __func__, __LINE__, static_cast<const void *>(sdt), sdt != nullptr ? sdt->u16ServiceNum : 0,
                   static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    const u16 n = sdt->u16ServiceNum;
    IndexList_st free{};
    u32 r = TSP_GetUnusedInputProgIndexList(&free, store, n);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputProgIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, r);
        return r;
    }
    u16 last = TSP_INDEX_NONE;
    r = TSP_GetInTSLastProgIndex(tsIndex, store, &last);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSLastProgIndex Error,enErrCode[%08X]\r\n", __func__, __LINE__, r);
        return r;
    }
    // Provisional if a PAT follows, as TSP_SetInputPATInfoBySDTScan writes its own value over it.
    store->pInputTS[tsIndex].u16TSID = sdt->u16TransportStreamId;
    store->pInputTS[tsIndex].u16OrgNetworkID = sdt->u16OriginalNetworkId;
    for (u16 i = 0; i < n; ++i) {
        const u16 idx = free.aru16Index[i];
        if (last == TSP_INDEX_NONE) {
            store->pInputTS[tsIndex].u16FirstProgIndex = idx;
        } else {
            store->pInputProgram[last].u16NextIndex = idx;
        }
        TSP_InitInputProgram(tsIndex, idx, store);
        InputProg_st &prog = store->pInputProgram[idx];
        prog.u16ServiceID = prog.u16NewServiceID = sdt->arstService[i].u16ServiceId;
        // The SDT names no PIDs. The mark stays until the PAT supplies a PMT PID or InventPids
        // makes one up.
        prog.u16PMTPID = prog.u16NewPMTPID = TSP_INDEX_NONE;
        prog.u16ProgTSID = sdt->u16TransportStreamId;
        prog.u16ProgOrgNetworkID = sdt->u16OriginalNetworkId;
        CopyServiceFields(prog, sdt->arstService[i]);
        // Replaces the status just copied from the SDT, so it has to stay behind
        // CopyServiceFields.
        prog.u8RunningStatus = 4;
        prog.u16NextIndex = i + 1 < n ? free.aru16Index[i + 1] : TSP_INDEX_NONE;
        last = idx;
    }
    store->pInputTS[tsIndex].u16ProgramNum = static_cast<u16>(store->pInputTS[tsIndex].u16ProgramNum + n);
    return 0;
}

// Adds channel data to programs whose service ID equals the channel's program number. Channels
// without such a program are skipped.
u32 TSP_SetInputVCTInfo(u16 tsIndex, u8 tableId, const VCTInfo_st *vct, TSParam_st *store)
{
    if (vct == nullptr || !TSIndexOk(store, tsIndex) || (tableId != SIP_TVCT_TABLE_ID && tableId != SIP_CVCT_TABLE_ID) ||
        vct->u8ChannelsNum > SIP_VCT_CHANNEL_MAX) {
        return TSP_ERR_PARAM;
    }
    // A differing stream ID is only reported; the channels are still taken in.
    if (std::as_const(store->pInputTS)[tsIndex].u16TSID != vct->u16TransportStreamId) {
        log_printf("ERROR", "TSP", "TSP_SetInputVCTInfo TransportStreamID not the same\n");
    }
    IndexList_st list{};
    const u32 r = TSP_GetInTSProgIndexList(tsIndex, store, &list);
    if (r != 0) {
        log_printf("ERROR", "TSP", "TSP_SetInputVCTInfo u16InTSIndex:%d TSP_GetInTSProgIndexList fail", tsIndex);
        return r;
    }
    // Descriptors are kept only in this mode; otherwise their length is set to 0 below.
    const bool atsc = Resource_GetSIMode() == 1;
    for (u32 i = 0; i < vct->u8ChannelsNum; ++i) {
        const VCTChannelInfo_st &ch = vct->arstChannel[i];
        const u16 idx = FindProgram(*store, list, ch.u16ProgramNumber);
        if (idx == TSP_INDEX_NONE) {
            continue;
        }
        InputProg_st &prog = store->pInputProgram[idx];
        prog.u8VCTTableID = tableId;
        prog.u16MajorChannel = ch.u16MajorChannelNumber;
        prog.u16MinorChannel = ch.u16MinorChannelNumber;
        prog.u32CarrierFrequency = ch.u32CarrierFrequency;
        prog.u16ChannelTSID = ch.u16ChannelTSID;
        prog.u16SourceID = ch.u16SourceId;
        prog.u8ModulationMode = ch.u8ModulationMode;
        prog.u8ServiceType = ch.u8ServiceType;
        // The path and out-of-band bits are taken from a CVCT channel only; for a TVCT both are
        // set to 1.
        const u8 path = tableId == SIP_TVCT_TABLE_ID ? 0x0C : static_cast<u8>(ch.u8PathSelect << 3 | ch.u8OutOfBand << 2);
        // Packs the flags into one byte, bit 0 always set. ETM location 1, hidden, and path select
        // 1 in a CVCT give 0x40 + 0x10 + 0x08 + 0x01 = 0x59; the same channel in a TVCT gives
        // 0x5D, as its path bits are 0x0C.
        prog.u8VCTFlags = static_cast<u8>(ch.u8ETMLocation << 6 | ch.u8AccessControlled << 5 | ch.u8Hidden << 4 | path |
                                          ch.u8HideGuide << 1 | 1);
        // Cleared first, so that the length counted below cannot include the tail of a longer name
        // from before.
        std::memset(prog.arServiceName, 0, TSP_NAME_LEN);
        // The size passed is in bytes, not in characters.
        Common_ConvertUTF16ToASC(ch.aru16ShortName, sizeof(ch.aru16ShortName),
                                 reinterpret_cast<u8 *>(prog.arServiceName));
        prog.u8ServiceNameLen = static_cast<u8>(strnlen(prog.arServiceName, TSP_NAME_LEN));
        if (atsc) {
            // Too long a descriptor loop ends the fill with an error instead of being cut.
            // Channels handled before it keep their data.
            if (ch.u16DescriptorLength > TSP_DESC_FIELD_LEN) {
                log_printf("ERROR", "TSP", "TSP_SetInputVCTInfo u16InTSIndex:%d input vct buffer not enough", tsIndex);
                return TSP_ERR_OUT_OF_RANGE;
            }
            prog.u16SDTInfoLength = ch.u16DescriptorLength;
            std::memcpy(prog.aru8SDTInfo, ch.aru8Descriptor, ch.u16DescriptorLength);
        } else {
            prog.u16SDTInfoLength = 0;
        }
    }
    return 0;
}

// Appends a single PID that belongs to no table or program. TSP_ParseSI uses it for a channel
// without a PAT, RecordOtherPids for what is left over.
u32 TSP_SetInputOtherPIDInfo(u16 tsIndex, u16 pid, TSParam_st *store)
{
    if (!TSIndexOk(store, tsIndex)) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],u16InTSIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    IndexList_st ids{};
    u32 r = TSP_GetUnusedInputPIDIndexList(&ids, store, 1);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetUnusedInputPIDIndexList Error,enErrCode[%08X]\r\n", __func__,
                   __LINE__, r);
        return r;
    }
    // The append point before the record is made, so a failure leaves no
    // record outside the list.
    u16 last = TSP_INDEX_NONE;
    r = TSP_GetInTSLastOtherPIDIndex(tsIndex, store, &last);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d]TSP_GetInTSLastOtherPIDIndex Error,enErrCode[%08X]\r\n", __func__, __LINE__,
                   r);
        return r;
    }
    const u16 idx = ids.aru16Index[0];
    TSP_InitInputPID(PID_TYPE_OTHER, tsIndex, idx, store);
    store->pInputPID[idx].u16PID = store->pInputPID[idx].u16NewPID = pid;
    if (last == TSP_INDEX_NONE) {
        store->pInputTS[tsIndex].u16FirstOtherPIDIndex = idx;
    } else {
        store->pInputPID[last].u16NextIndex = idx;
    }
    // Kept in step with the list, one up for the record just linked.
    store->pInputTS[tsIndex].u16OtherPIDNum = static_cast<u16>(store->pInputTS[tsIndex].u16OtherPIDNum + 1);
    return 0;
}

// Frees the program record alone and no PID records, so it suits a program that has no streams
// filled in yet.
u32 TSP_DelInValidInputProgram(TSParam_st *store, u16 progIndex)
{
    if (store == nullptr || progIndex >= store->u32InputProgramNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d]Input Error,pstParamTS[%p],u16InProgIndex[%u]\r\n", __func__, __LINE__,
                   static_cast<void *>(store), progIndex);
        return TSP_ERR_PARAM;
    }
    // A copy, because its links are still needed while the list and finally the record itself are
    // changed.
    const InputProg_st prog = std::as_const(store->pInputProgram)[progIndex];
    // The TS index comes out of the record and is used to index the TS array, so it is checked
    // like an argument.
    if (prog.u16TSIndex >= store->u32InputTSNumber.load()) {
        return TSP_ERR_PARAM;
    }
    u16 prev = TSP_INDEX_NONE;
    const u32 r = TSP_GetPrevProgIndex(progIndex, store, &prev);
    // No predecessor means the program heads the list, so the TS record takes over its successor.
    // In a list 4, 5, 9, deleting 4 makes 5 the head and deleting 5 links 4 to 9. For a lone
    // program the end mark becomes the head.
    if (r == TSP_ERR_NOT_EXIST) {
        store->pInputTS[prog.u16TSIndex].u16FirstProgIndex = prog.u16NextIndex;
    } else if (r == 0) {
        store->pInputProgram[prev].u16NextIndex = prog.u16NextIndex;
    } else {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_GetPrevProgIndex Error:u16InProgIndex[%u],enErrCode[%08X]\r\n\n",
                   __func__, __LINE__, progIndex, r);
        return r;
    }
    InputTS_st &ts = store->pInputTS[prog.u16TSIndex];
    // Without the test a count of 0 would wrap to 65535.
    if (ts.u16ProgramNum > 0) {
        ts.u16ProgramNum--;
    }
    // Done after unlinking, so no list still leads to the emptied record. An error return above
    // leaves the record as it was.
    store->pInputProgram[progIndex] = InputProg_st{};
    return 0;
}
