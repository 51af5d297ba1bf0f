// The SI scan of one input channel into a scratch TS store.
#include "scan/siscan.h"

#include "board/cardtype.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/t2mi.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

// The channel list and the claimed list of each scanner's scan.
struct ScanLists_st {
    // PIDs found in the channel, filled anew by TSP_GetAllPIDInChannel at the start of a scan;
    // TSP_ParseSI then drops a null PID at its end.
    ChannelPIDInfo_st stChannel;
    // PIDs that a table or a program already accounts for. What is in stChannel but not here ends
    // up as an other PID.
    ChannelPIDInfo_st stClaimed;
};

ScanLists_st &ListsOf(u8 scanner)
{
    // Allocated on first use and kept for the life of the process. A scanner works on its own
    // entry, so two scanners do not overwrite each other's lists. The index is not checked here:
    // TSP_ParseSI tests the scanner number before it calls.
    static auto *s_lists = new std::array<ScanLists_st, TSP_SCANNERS>();
    return (*s_lists)[scanner];
}

// Duplicates are let in, which does no harm as the list is only searched. A full list drops the
// PID silently, and RecordOtherPids would then see it as unclaimed.
void Claim(ChannelPIDInfo_st &claimed, u16 pid)
{
    if (claimed.u16PIDNum < TSP_PID_LIST_MAX) {
        claimed.aru16PIDList[claimed.u16PIDNum++] = pid;
    }
}

// One scan's working context.
struct Scan_st {
    u16 channel;
    // 0 leaves out PID 0x1FFB, 1 leaves out PIDs 0x0010 and 0x0011, another value takes them all.
    u8 siMode;
    u8 scanner;
    u16 ts;
    TSParam_st *store;
    // Read once when the scan starts, so a setting changed meanwhile cannot mix two kinds of
    // search. 0 takes the programs from the PAT, 1 from the SDT.
    u32 searchType;
    ChannelPIDInfo_st &chan;
    ChannelPIDInfo_st &claimed;
    // The scanner's one section buffer, shared by all steps: a section must be parsed or copied
    // before the next one is fetched.
    u8 *buf;
};

// A failure at any stage is returned and ends the whole scan, unlike a missing SDT or ATSC table,
// which is passed over.
u32 ScanPAT(Scan_st &s, bool bySdt)
{
    log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] PAT Exist\n", __func__, __LINE__, s.channel);
    PATInfo_st *pat = TSP_GetPATBuffer(s.scanner);
    u32 r = TSP_GetPATSection(s.scanner, s.siMode, 0, s.buf, TSP_SECTION_BUF_LEN);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetPAT Error,enErrCode[%08X]\n", __func__, __LINE__,
                   s.channel, r);
        return r;
    }
    r = SIP_ParsePAT(s.buf, TSP_SECTION_BUF_LEN, pat);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParsePAT Error,enErrCode[%08X]\n", __func__, __LINE__,
                   s.channel, r);
        return r;
    }
    // The plain filler makes a program record per PAT entry. The SDT one makes none and only gives
    // PMT PIDs to the programs the SDT has already put into the store.
    r = bySdt ? TSP_SetInputPATInfoBySDTScan(s.ts, pat, s.store) : TSP_SetInputPATInfo(s.ts, pat, s.store);
    if (r != 0) {
        if (bySdt) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputPATInfoBySDTScan Error,enErrCode[%08X]\n",
                       __func__, __LINE__, s.channel, r);
        } else {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputPATInfo Error,enErrCode[%08X]\n", __func__,
                       __LINE__, s.channel, r);
        }
        return r;
    }
    Claim(s.claimed, 0x0000);
    return 0;
}

u32 ScanCAT(Scan_st &s)
{
    log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] CAT Exist\n", __func__, __LINE__, s.channel);
    CATInfo_st *cat = TSP_GetCATBuffer(s.scanner);
    u32 r = TSP_GetCATSection(s.scanner, s.siMode, 0, s.buf, TSP_SECTION_BUF_LEN);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetCAT Error,enErrCode[%08X]\n", __func__, __LINE__,
                   s.channel, r);
        return r;
    }
    r = SIP_ParseCAT(s.buf, TSP_SECTION_BUF_LEN, cat);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseCAT Error,enErrCode[%08X]\n", __func__, __LINE__,
                   s.channel, r);
        return r;
    }
    r = TSP_SetInputCATInfo(s.ts, cat, s.store);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputCATInfo Error,enErrCode[%08X]\n", __func__,
                   __LINE__, s.channel, r);
        return r;
    }
    // Stops at the same bound as TSP_SetInputCATInfo, so the PIDs claimed are those that got a
    // record.
    for (u32 i = 0; i < cat->u16CaSysNum && i < SIP_CAT_ENTRY_MAX; ++i) {
        Claim(s.claimed, cat->arstCaSys[i].u16EmmPid);
    }
    return 0;
}

// Keeps the NIT as raw sections, one table record per section, chained through u16NextIndex from
// the TS record's u16NITIndex.
u32 ScanNIT(Scan_st &s)
{
    log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] NIT Exist\n", __func__, __LINE__, s.channel);
    u8 last = 0;
    // This call also leaves section 0 in the buffer, which is why the loop below fetches from
    // section 1 on.
    u32 r = TSP_GetPSILastSectionNum(s.scanner, s.siMode, 0x0010, 0x40, &last, s.buf);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetPSILastSectionNum Error,enErrCode[%08X]\n", __func__,
                   __LINE__, s.channel, r);
        // A NIT that does not arrive in time is treated as absent and the scan goes on; another
        // error ends it.
        return r == TSP_ERR_PSI_TIMEOUT ? 0 : TSP_ERR_SI_TABLE;
    }
    log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] NIT SECTION:%d\n\n", __func__, __LINE__, s.channel, last);
    IndexList_st ids{};
    // Section numbers start at 0, so a last number of 2 needs 3 records. When the store has too
    // few, the NIT is left out and the scan goes on.
    r = TSP_GetUnusedInputTableIndexList(&ids, s.store, last + 1u);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputProgIndexTable Error,enErrCode[%08X]\n",
                   __func__, __LINE__, s.channel, r);
        return 0;
    }
    u16 prev = TSP_INDEX_NONE;
    // The counter is wider than the u8 section number: with last at 255 a u8 would wrap to 0 and
    // never leave the loop.
    for (u32 n = 0; n <= last; ++n) {
        if (n > 0) {
            r = TSP_GetNITSection(s.scanner, s.siMode, 0x40, static_cast<u8>(n), s.buf, TSP_SECTION_BUF_LEN);
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetNIT Error,enErrCode[%08X]\n", __func__,
                           __LINE__, s.channel, r);
                // The sections stored so far stay, as a shorter but properly ended chain.
                break;
            }
        }
        const u16 idx = ids.aru16Index[n];
        r = TSP_SetInputNITInfo(s.ts, s.store, s.buf, idx);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputNITInfo Error,enErrCode[%08X]\n", __func__,
                       __LINE__, s.channel, r);
            return TSP_ERR_SI_TABLE;
        }
        // The end mark is written before the record is linked in, so the chain is complete after
        // every turn. With indices 5, 6 and 7 the TS record points to 5, then 5 to 6, 6 to 7, and
        // 7 holds the end mark.
        s.store->pInputTable[idx].u16NextIndex = TSP_INDEX_NONE;
        if (prev == TSP_INDEX_NONE) {
            s.store->pInputTS[s.ts].u16NITIndex = idx;
            log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] TS[%d] NIT index:%d\n\n", __func__, __LINE__, s.channel,
                       s.ts, idx);
        } else {
            s.store->pInputTable[prev].u16NextIndex = idx;
        }
        prev = idx;
    }
    return 0;
}

// With search type 1 the services create the program records; otherwise they only add names and
// flags to programs the PAT has made, so PID 0x0000 has to come before 0x0011 in the channel list.
u32 ScanSDT(Scan_st &s)
{
    log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] SDT Exist\n", __func__, __LINE__, s.channel);
    SDTInfo_st *sdt = TSP_GetSDTBuffer(s.scanner);
    u8 last = 0;
    u32 r = TSP_GetPSILastSectionNum(s.scanner, s.siMode, 0x0011, 0x42, &last, s.buf);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetPSILastSectionNum Error,enErrCode[%08X]\n", __func__,
                   __LINE__, s.channel, r);
        // A missing SDT is no error: the scan continues with what the other tables give.
        return 0;
    }
    for (u32 n = 0; n <= last; ++n) {
        if (n > 0) {
            r = TSP_GetSDTSection(s.scanner, s.siMode, 0x42, static_cast<u8>(n), s.buf, TSP_SECTION_BUF_LEN);
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetSDTSection Error,SectionNum[%u],enErrCode[%08X]\n",
                           __func__, __LINE__, s.channel, n, r);
                break;
            }
        }
        // The parsed form is reused for the next section too, so it goes into the store within the
        // same turn.
        r = SIP_ParseSDT(s.buf, TSP_SECTION_BUF_LEN, sdt);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseSDT error,enErrCode[%u]\n", __func__, __LINE__,
                       s.channel, r);
            break;
        }
        if (s.searchType == 1) {
            r = TSP_SetInputSDTInfoBySDTScan(s.ts, sdt, s.store);
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputSDTInfoBySDTScan Error,enErrCode[%08X]\n",
                           __func__, __LINE__, s.channel, r);
                return TSP_ERR_SI_TABLE;
            }
        } else {
            r = TSP_SetInputSDTInfo(s.ts, sdt, s.store);
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputSDTOhterInfo Error,enErrCode[%08X]\n",
                           __func__, __LINE__, s.channel, r);
                return TSP_ERR_SI_TABLE;
            }
        }
    }
    // Also reached after a break above, so the PID counts as claimed even when some sections could
    // not be read or parsed.
    Claim(s.claimed, 0x0011);
    // The PAT comes after the SDT here because its filler looks up existing programs by service
    // ID; read earlier, it would find none. The main loop skips PID 0x0000 for this search type.
    if (s.searchType == 1 && TSP_IsPIDExist(0x0000, &s.chan) == 1) {
        return ScanPAT(s, true);
    }
    return 0;
}

// Reads the MGT first as a sign that ATSC tables are present, then one kind of VCT, whose channels
// are matched to programs already in the store.
u32 ScanATSC(Scan_st &s)
{
    log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] BasePID Exist\n", __func__, __LINE__, s.channel);
    u32 r = TSP_GetMGTSection(s.scanner, s.siMode, 0xC7, 0, s.buf, TSP_SECTION_BUF_LEN);
    if (r != 0) {
        log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] TSP_GetMGT Error,enErrCode[%08X]!\n", __func__, __LINE__,
                   s.channel, r);
        // Without an MGT the PID stays unclaimed and is later recorded as an other PID.
        return 0;
    }
    r = SIP_ParseMGT(s.buf, TSP_SECTION_BUF_LEN, TSP_GetMGTBuffer(s.scanner));
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseMGT error,enErrCode[%u]\n", __func__, __LINE__,
                   s.channel, r);
        return TSP_ERR_SI_TABLE;
    }
    // The TVCT is tried first and the CVCT only when that fails, so at most one of the two is
    // taken in. If neither answers, the scan goes on without channel data.
    u8 tid = SIP_TVCT_TABLE_ID;
    u8 last = 0;
    r = TSP_GetPSILastSectionNum(s.scanner, s.siMode, 0x1FFB, tid, &last, s.buf);
    if (r != 0) {
        tid = SIP_CVCT_TABLE_ID;
        r = TSP_GetPSILastSectionNum(s.scanner, s.siMode, 0x1FFB, tid, &last, s.buf);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetPSILastSectionNum Error,enErrCode[%08X]\n",
                       __func__, __LINE__, s.channel, r);
            return 0;
        }
    }
    VCTInfo_st *vct = tid == SIP_TVCT_TABLE_ID ? TSP_GetTVCTBuffer(s.scanner) : TSP_GetCVCTBuffer(s.scanner);
    for (u32 n = 0; n <= last; ++n) {
        if (n > 0) {
            // The call takes the table ID as an argument and so serves VCT sections as well.
            // Section 0 is already in the buffer from the last-section query. A failure here ends
            // the scan, where the SDT loop would keep what it has.
            r = TSP_GetMGTSection(s.scanner, s.siMode, tid, static_cast<u8>(n), s.buf, TSP_SECTION_BUF_LEN);
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetMGTSection Error,SectionNum[%u],enErrCode[%08X]\n",
                           __func__, __LINE__, s.channel, n, r);
                return TSP_ERR_SI_TABLE;
            }
        }
        r = SIP_ParseVCT(s.buf, TSP_SECTION_BUF_LEN, tid, vct);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseVCT error,enErrCode[%u]\n", __func__, __LINE__,
                       s.channel, r);
            return TSP_ERR_SI_TABLE;
        }
        r = TSP_SetInputVCTInfo(s.ts, tid, vct, s.store);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputVCTInfo Error,enErrCode[%08X]\n", __func__,
                       __LINE__, s.channel, r);
            return TSP_ERR_SI_TABLE;
        }
    }
    Claim(s.claimed, 0x1FFB);
    return 0;
}

// PMTs of the programs found (step of the program list).
u32 ScanPrograms(Scan_st &s)
{
    IndexList_st list{};
    // The indices are collected before the loop, so deleting a program on the way does not disturb
    // the walk.
    u32 r = TSP_GetInTSProgIndexList(s.ts, s.store, &list);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInTSProgIndexList Error,u32Ret[%08X]\n", __func__,
                   __LINE__, s.channel, r);
        return r;
    }
    PMTInfo_st *pmt = TSP_GetPMTBuffer(s.scanner);
    for (u32 i = 0; i < list.u16IndexListNum; ++i) {
        const u16 idx = list.aru16Index[i];
        // A copy, so the PIDs used for logging and claiming stay as they were while the calls
        // below change the record.
        const InputProg_st prog = std::as_const(s.store->pInputProgram)[idx];
        // With search type 0 a PAT entry whose PMT PID is not in the channel is removed from the
        // store. Other search types keep the program, as it may have come from the SDT alone.
        if (s.searchType == 0 && TSP_IsPIDExist(prog.u16PMTPID, &s.chan) == 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] Prog[%u],u16ServiceID[%u],u16PMTPID[%u] Not Exist\n",
                       __func__, __LINE__, s.channel, i, prog.u16ServiceID, prog.u16PMTPID);
            r = TSP_DelInValidInputProgram(s.store, idx);
            if (r != 0) {
                log_printf("ERROR", "TSP",
                           "[%s:%d] u16Channel[%d] TSP_DelInValidInputProgram Error,enErrCode[%08X],u16PMTPID[%u],"
                           "u16ServiceID[%u]\n",
                           __func__, __LINE__, s.channel, r, prog.u16PMTPID, prog.u16ServiceID);
                return r;
            }
            continue;
        }
        // An SDT service the PAT did not list; InventPids gives it a PMT PID later.
        if (prog.u16PMTPID == TSP_INDEX_NONE) {
            continue;
        }
        log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] Prog[%u],u16ServiceID[%u],PMT[%u] Exist\n", __func__,
                   __LINE__, s.channel, i, prog.u16ServiceID, prog.u16PMTPID);
        r = TSP_GetPMTSection(s.scanner, s.siMode, 0, prog.u16PMTPID, prog.u16ServiceID, s.buf, TSP_SECTION_BUF_LEN);
        if (r != 0) {
            log_printf("ERROR", "TSP",
                       "[%s:%d] u16Channel[%d] TSP_GetPMTSection Error,enErrCode[%08X],u16PMTPID[%u],u16ServiceID[%u]\n",
                       __func__, __LINE__, s.channel, r, prog.u16PMTPID, prog.u16ServiceID);
            // The program stays in the store without streams. Nothing of it gets claimed, so its
            // PMT PID and stream PIDs can turn up among the other PIDs.
            continue;
        }
        r = SIP_ParsePMT(s.buf, TSP_SECTION_BUF_LEN, pmt);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParsePMT Error,enErrCode[%08X]\n", __func__,
                       __LINE__, s.channel, r);
            continue;
        }
        r = TSP_SetInputPMTInfo(idx, pmt, s.store);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputPMTInfo Error,enErrCode[%08X]\n", __func__,
                       __LINE__, s.channel, r);
            return r;
        }
        Claim(s.claimed, pmt->u16PCRPID);
        for (u32 e = 0; e < pmt->u8EsNum; ++e) {
            Claim(s.claimed, pmt->arstEs[e].u16Pid);
            // Same bound as the filler uses for a stream's ECM records.
            for (u32 c = 0; c < pmt->arstEs[e].u8CaSysNum && c < MAX_CASYS_NUM_IN_PMT; ++c) {
                Claim(s.claimed, pmt->arstEs[e].arstCaSys[c].u16EcmPid);
            }
        }
        // Needs no bound of its own: TSP_SetInputPMTInfo has already refused a PMT with more than
        // MAX_CASYS_NUM_IN_PMT entries.
        for (u32 c = 0; c < pmt->u8CaSysNum; ++c) {
            Claim(s.claimed, pmt->arstCaSys[c].u16EcmPid);
        }
        Claim(s.claimed, prog.u16PMTPID);
    }
    return 0;
}

// Programs of the SDT-based search without a PAT entry get invented PMT and
// PCR PIDs.
void InventPids(Scan_st &s)
{
    IndexList_st list{};
    if (TSP_GetInTSProgIndexList(s.ts, s.store, &list) != 0) {
        return;
    }
    PMTInfo_st *pmt = TSP_GetPMTBuffer(s.scanner);
    for (u32 i = 0; i < list.u16IndexListNum; ++i) {
        const u16 idx = list.aru16Index[i];
        if (std::as_const(s.store->pInputProgram)[idx].u16PMTPID != TSP_INDEX_NONE) {
            continue;
        }
        u16 pid = 0;
        // The PID must be free in both lists: not carried by the channel and not named by a table
        // read or handed out before.
        if (TSP_GetUnUsedPID(&s.chan, &s.claimed, &pid) == 1) {
            s.store->pInputProgram[idx].u16PMTPID = s.store->pInputProgram[idx].u16NewPMTPID = pid;
            // Claimed at once, otherwise the next call could hand out the same PID for the PCR.
            Claim(s.claimed, pid);
        } else {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetUnUsedPID Error!\n", __func__, __LINE__,
                       s.channel);
        }
        if (TSP_GetUnUsedPID(&s.chan, &s.claimed, &pid) == 1) {
            Claim(s.claimed, pid);
            // The buffer still holds the last PMT parsed, whose streams and CA entries would be
            // attached to this program. Zeroed, it yields a single PID record, the PCR.
            std::memset(pmt, 0, sizeof(*pmt));
            pmt->u16ServiceId = std::as_const(s.store->pInputProgram)[idx].u16ServiceID;
            pmt->u16PCRPID = pid;
            const u32 r = TSP_SetInputPMTInfo(idx, pmt, s.store);
            // Only logged: the program is kept and the remaining ones are still served.
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputPMTInfo Error,enErrCode[%08X]\n",
                           __func__, __LINE__, s.channel, r);
            }
        } else {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetUnUsedPID Error!\n", __func__, __LINE__,
                       s.channel);
        }
    }
}

u32 RecordOtherPids(Scan_st &s)
{
    u32 recorded = 0;
    for (u32 i = 0; i < s.chan.u16PIDNum; ++i) {
        const u16 pid = s.chan.aru16PIDList[i];
        if (TSP_IsPIDExist(pid, &s.claimed) == 1) {
            continue;
        }
        // Tested before recording, so 50 PIDs fit and the 51st unclaimed one stops the walk. The
        // scan still counts as good and the store can be merged.
        if (recorded == TSP_SCAN_OTHER_PIDS) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] Scan TS otherPID number bigger than 50\n", __func__,
                       __LINE__, s.channel);
            return 0;
        }
        const u32 r = TSP_SetInputOtherPIDInfo(s.ts, pid, s.store);
        if (r != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputOtherPIDInfo Error,enErrCode[%08X]\n",
                       __func__, __LINE__, s.channel, r);
            return r;
        }
        recorded++;
    }
    return 0;
}

}  // namespace

u32 TSP_ParseSI(u16 channel, u8 siMode, u8 scanner, u16 tsIndex, TSParam_st *store)
{
    // The store is tested for null before its TS count is read, and the scanner number before it
    // is used as an index.
    if (channel >= FPGA_GetPortNumber() || scanner >= TSP_SCANNERS || store == nullptr ||
        tsIndex >= store->u32InputTSNumber.load()) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u16Channel[%u],u8TSScannerIndex[%u],pstParamTS[%p],u16InTSIndex[%u]\n",
                   __func__, __LINE__, channel, scanner, static_cast<void *>(store), tsIndex);
        return TSP_ERR_PARAM;
    }
    log_printf("INFO", "TSP", "[%s:%d] Start ParseSI,u16Channel[%d],u8TSScannerIndex[%u],u16InTempTSIndex[%u]\n",
               __func__, __LINE__, channel, scanner, tsIndex);
    if (Tuner_GetTunerType() == TUNER_TYPE_DVBTX) {
        TSP_ScanT2MIPid(channel, siMode);
    }
    ScanLists_st &lists = ListsOf(scanner);
    Scan_st s{channel, siMode, scanner, tsIndex, store, TSP_GetSearchType(), lists.stChannel, lists.stClaimed,
              TSP_GetSectionBuffer(scanner)};
    u32 r = TSP_GetAllPIDInChannel(channel, scanner, &s.chan);
    if (r != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetAllPIDInTS Error,enErrCode[%08X]\n", __func__,
                   __LINE__, channel, r);
        return r;
    }
    // Only the PAT-based search gives up on an empty channel. The non-zero code keeps the caller
    // from merging an empty scan.
    if (s.chan.u16PIDNum == 0 && s.searchType == 0) {
        log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d]No PID\n", __func__, __LINE__, channel);
        return TSP_ERR_NO_PID;
    }
    // Stuffing is not content and must not be recorded as an other PID. Looking at the last entry
    // is enough in an ascending list, as the null PID is the highest there is. The count test
    // keeps the index from going below 0.
    if (s.chan.u16PIDNum != 0 && s.chan.aru16PIDList[s.chan.u16PIDNum - 1] == TSP_NULL_PID) {
        s.chan.u16PIDNum--;
    }
    // Without a PAT this search can find no programs, so the PIDs are recorded bare and the scan
    // succeeds. The limit is higher than for leftovers: of 230 PIDs, 200 are recorded.
    if (TSP_IsPIDExist(0x0000, &s.chan) == 0 && s.searchType == 0) {
        log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] No PAT\n", __func__, __LINE__, channel);
        const u32 n = std::min<u32>(s.chan.u16PIDNum, TSP_SCAN_NO_PAT_PIDS);
        for (u32 i = 0; i < n; ++i) {
            r = TSP_SetInputOtherPIDInfo(tsIndex, s.chan.aru16PIDList[i], store);
            if (r != 0) {
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputOtherPIDInfo Error,enErrCode[%08X]\n",
                           __func__, __LINE__, channel, r);
                return r;
            }
        }
        return 0;
    }
    // The list outlives a scan, so the claims of the scanner's previous one must go first.
    s.claimed.u16PIDNum = 0;
    for (u32 i = 0; i < s.chan.u16PIDNum; ++i) {
        const u16 pid = s.chan.aru16PIDList[i];
        // A PID that an earlier table has claimed, such as an EMM PID from the CAT, is not read as
        // a table.
        if (TSP_IsPIDExist(pid, &s.claimed) == 1) {
            continue;
        }
        r = 0;
        // For search type 1 ScanSDT reads the PAT itself, after the services are in.
        if (pid == 0x0000 && s.searchType != 1) {
            r = ScanPAT(s, false);
        } else if (pid == 0x0001) {
            r = ScanCAT(s);
        } else if (pid == 0x0010 && siMode != 1) {
            r = ScanNIT(s);
        } else if (pid == 0x0011 && siMode != 1) {
            r = ScanSDT(s);
        } else if (pid == 0x1FFB && siMode != 0) {
            r = ScanATSC(s);
        }
        // Steps return 0 for tables that may be absent, so what arrives here ends the scan and the
        // store is not merged.
        if (r != 0) {
            return r;
        }
    }
    // Waits for all tables, because PAT and SDT both decide which programs exist and where their
    // PMTs are.
    r = ScanPrograms(s);
    if (r != 0) {
        return r;
    }
    if (s.searchType == 1) {
        // After ScanPrograms, so that the PIDs named in real PMTs are claimed and not invented
        // again.
        InventPids(s);
    }
    // Last, since an unclaimed PID can be told only when all claims are in.
    return RecordOtherPids(s);
}
