// Modify operations: an edited TS or program view checked against its output
// TS and written into the working copy, with the marks that make the next SI
// build raise the PAT, SDT and PMT versions. Only the web thread changes the
// working copy; the live model is read for the TS index alone.
#include "web/web_outedit.h"

#include "board/resource.h"
#include "core/log.h"
#include "tsmodel/conflict.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"

#include <cstring>
#include <memory>
#include <utility>

namespace {

// Writes edits from the web page into the working copy of the output tables and sets the change
// flags for the tables affected. The two ByWeb functions at the end take an edited view, find the
// output TS by channel, compare the view with the stored records and pass the differences to the
// small modify functions. Those check their indexes, store the value where they are given one, and
// set flags. Service IDs and PIDs are checked for clashes before the functions that mark them run,
// and a clash is reported through the conflict byte.
TSParam_st &Temp() { return *TSP_GetTempTSParam(); }

// The counts belong to the working copy, so these tests must come before an index is used on its
// arrays.
bool TSInRange(u16 ts) { return ts < Temp().u32OutputTSNumber.load(); }
bool ProgInRange(u16 prog) { return prog < Temp().u32OutputProgramNumber.load(); }

// The output TS of a channel, found in the live model and used in the working copy.
u32 TSIndexOf(u16 channel, u16 *ts)
{
    {
        // The lock covers just the lookup in the live model and is released before the working
        // copy is touched.
        TSP_ScopedModelLock lock;
        if (const u32 rc = TSP_GetOutputTSIndexByTS_CAM(channel, ts); rc != 0) return rc;
    }
    // An index that is good in the live model is still tested against the working copy's own
    // count, since that is where callers use it.
    if (*ts == TSP_INDEX_NONE || !TSInRange(*ts)) {
        LOG_AT("ERROR", "TSP", "Channel[%u] has no output TS\r\n\n", channel);
        return WEB_MODIFY_ERR_PARAM;
    }
    return 0;
}

// In ATSC SI mode the virtual channel table goes out with the PAT's version:
// what changes a channel changes that version too.
void MarkChannelTable(u16 ts)
{
    // Does nothing in other SI modes. The caller must have checked ts, as it is used here as an
    // index.
    if (Resource_GetSIMode() == 1) Temp().pOutputTS[ts].u8PATChangeFlag = 1;
}

// Stores a service or provider name with its length. The field is 32 bytes and a name may fill it,
// so there may be no closing zero and readers need the stored length.
u32 SetName(u16 ts, u16 prog, u8 length, const char *name, bool provider)
{
    if (!TSInRange(ts) || !ProgInRange(prog) || length > 32 || (length != 0 && name == nullptr)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    OutputProg_st &p = Temp().pOutputProgram[prog];
    char *field = provider ? p.arProviderName : p.arServiceName;
    // Clears the whole field first, so a shorter name leaves no tail of the old one. SameName
    // compares the full 32 bytes and would see such a tail as a difference.
    std::memset(field, 0, 32);
    if (length != 0) std::memcpy(field, name, length);
    (provider ? p.u8ProviderNameLen : p.u8ServiceNameLen) = length;
    Temp().pOutputTS[ts].u8SDTChangeFlag = 1;
    // Only the service name counts as a channel change; a new provider name raises the SDT alone.
    if (!provider) MarkChannelTable(ts);
    return 0;
}

// Compares the full field, zeros included, so both sides must be padded the same way. It does not
// stop at a zero byte.
bool SameName(const char *a, const char *b) { return std::memcmp(a, b, 32) == 0; }

}  // namespace

// The PAT and the SDT both carry the transport stream ID, so both are marked.
u32 TSP_ModifyOutTSID(u16 ts, u16 tsid)
{
    if (!TSInRange(ts)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    OutputTS_st &t = Temp().pOutputTS[ts];
    t.u16TSID = tsid;
    t.u8PATChangeFlag = 1;
    t.u8SDTChangeFlag = 1;
    return 0;
}

// The PAT has no original network ID, so its flag is left alone.
u32 TSP_ModifyOutTSOriginalNetworkID(u16 ts, u16 onid)
{
    if (!TSInRange(ts)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    OutputTS_st &t = Temp().pOutputTS[ts];
    t.u16OrgNetworkID = onid;
    t.u8SDTChangeFlag = 1;
    return 0;
}

// The service ID is the program number in the PAT and the PMT and the key of the service in the
// SDT. A table left unmarked would go out changed under its old version.
u32 TSP_ModifyOutServiceID(u16 ts, u16 prog, u16 serviceID)
{
    if (!TSInRange(ts) || !ProgInRange(prog)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    Temp().pOutputProgram[prog].u16ServiceID = serviceID;
    Temp().pOutputProgram[prog].u8PMTChangeFlag = 1;
    Temp().pOutputTS[ts].u8PATChangeFlag = 1;
    Temp().pOutputTS[ts].u8SDTChangeFlag = 1;
    return 0;
}

u32 TSP_ModifyOutServiceName(u16 ts, u16 prog, u8 length, const char *name) { return SetName(ts, prog, length, name, false); }

u32 TSP_ModifyOutProviderName(u16 ts, u16 prog, u8 length, const char *name) { return SetName(ts, prog, length, name, true); }

u32 TSP_ModifyOutServiceType(u16 ts, u16 prog, u8 serviceType)
{
    if (!TSInRange(ts) || !ProgInRange(prog)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    Temp().pOutputProgram[prog].u8ServiceType = serviceType;
    // The service type is the SDT's (the PAT does not carry it).
    Temp().pOutputTS[ts].u8SDTChangeFlag = 1;
    MarkChannelTable(ts);
    return 0;
}

// Both numbers are stored in every SI mode, but a version is raised only in the mode where channel
// numbers are sent.
u32 TSP_ModifyOutChannelNum(u16 ts, u16 prog, u16 major, u16 minor)
{
    if (!TSInRange(ts) || !ProgInRange(prog)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    Temp().pOutputProgram[prog].u16MajorChannel = major;
    Temp().pOutputProgram[prog].u16MinorChannel = minor;
    MarkChannelTable(ts);
    return 0;
}

// Sets the flag only; the PID itself is not written here, and prog is checked but not otherwise
// used.
u32 TSP_ModifyOutPMTPID(u16 ts, u16 prog)
{
    if (!TSInRange(ts) || !ProgInRange(prog)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    // The PAT names the PMT's PID; the PMT's own bytes stay as they are.
    Temp().pOutputTS[ts].u8PATChangeFlag = 1;
    return 0;
}

// Marks the program's PMT without writing a PID. The caller gives no TS, so it is read from the
// program's record; if that index is out of range the channel table is not marked and the call
// still succeeds.
u32 TSP_ModifyOutPCRPID(u16 prog)
{
    if (!ProgInRange(prog)) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    Temp().pOutputProgram[prog].u8PMTChangeFlag = 1;
    // The channel's service location names the PCR and ES PIDs.
    if (const u16 ts = Temp().pOutputProgram[prog].u16TSIndex; TSInRange(ts)) MarkChannelTable(ts);
    return 0;
}

// The PMT lists the PCR PID and the ES PIDs alike, so a moved ES needs the same marks.
u32 TSP_ModifyOutESPID(u16 prog) { return TSP_ModifyOutPCRPID(prog); }

// Compares one program's ID with the other programs of the same view and returns 1 on a duplicate.
// With IDs 1, 2, 2, position 0 passes and position 1 meets the one at position 2. A null view has
// no conflict.
u32 TSP_IsEditSeviceIdConflict(u16 position, u16 serviceID, const TSWebInfo_st *info)
{
    if (info == nullptr) return 0;
    // The count comes with the view, so it is capped at the size of the view's array.
    const u16 n = std::min<u16>(info->u16ProgramCount, WEB_VIEW_PROGRAMS);
    for (u16 i = 0; i < n; ++i)
        if (i != position && info->arstProgram[i].u16ServiceID == serviceID) return 1;
    return 0;
}

// Puts the PIDs of one program back to the values the caller saved. esPIDs and esIndexes run in
// parallel, with count entries each. No change flag is set, because the records end as they began.
u32 TSP_RebackTempInfo(u16 prog, u16 pcrPID, u16 pmtPID, const u16 *esPIDs, const u16 *esIndexes, u16 count)
{
    TSParam_st &t = Temp();
    if (!ProgInRange(prog) || esPIDs == nullptr || esIndexes == nullptr || count > WEB_VIEW_ES) {
        LOG_AT("ERROR", "TSP", "Input ProgramIndex[%u],ESNumber[%u] error\r\n\n", prog, count);
        return WEB_MODIFY_ERR_INPUT;
    }
    // The indexes are checked in a loop of their own, so a bad one is refused before the first PID
    // is written.
    for (u16 k = 0; k < count; ++k) {
        if (esIndexes[k] >= t.u32OutputPIDNumber.load()) {
            LOG_AT("ERROR", "TSP", "Input ProgramIndex[%u],ESNumber[%u] error\r\n\n", prog, count);
            return WEB_MODIFY_ERR_INPUT;
        }
    }
    t.pOutputProgram[prog].u16PCRPID = pcrPID;
    t.pOutputProgram[prog].u16PMTPID = pmtPID;
    for (u16 k = 0; k < count; ++k) t.pOutputPID[esIndexes[k]].u16PID = esPIDs[k];
    return 0;
}

// Applies an edited TS view: its IDs, its other PIDs and the names and service IDs of its
// programs. Service IDs and other PIDs are checked first. The view's other PIDs are matched to the
// records by position, its programs by their old service ID.
u32 TSP_ModifyTSInfoByWeb(TSWebInfo_st *info, u8 *conflict)
{
    if (info == nullptr || conflict == nullptr) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    u16 ts = TSP_INDEX_NONE;
    if (const u32 rc = TSIndexOf(info->u16OutChannel, &ts); rc != 0) return rc;
    const u16 programs = std::min<u16>(info->u16ProgramCount, WEB_VIEW_PROGRAMS);
    // The view is tested against itself, not against the stored records, so two programs may swap
    // IDs 1 and 2 while two programs both set to 2 are refused.
    for (u16 i = 0; i < programs; ++i) {
        if (TSP_IsEditSeviceIdConflict(i, info->arstProgram[i].u16ServiceID, info) != 0) {
            *conflict = WEB_CONFLICT_SERVICE_ID;
            return WEB_MODIFY_ERR_SERVICE_ID;
        }
    }
    // This limit and the equal counts required below keep the PID loop inside the view's array.
    if (info->u16OtherPIDCount > WEB_VIEW_OTHER_PIDS) {
        log_printf("ERROR", "TSP", "[%s:%d] Other PID num %d out of range %d\r\n\n", __func__, __LINE__,
                   info->u16OtherPIDCount, static_cast<int>(WEB_VIEW_OTHER_PIDS));
        return WEB_MODIFY_ERR_INPUT;
    }
    TSParam_st &t = Temp();
    auto list = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetOutTSOtherPIDIndexList(ts, &t, list.get()); rc != 0) return rc;
    if (list->u16IndexListNum != info->u16OtherPIDCount) {
        log_printf("ERROR", "TSP", "[%s:%d] ts index[%u] other pid num[%u] and web pid num[%u] are not the same\r\n\n",
                   __func__, __LINE__, ts, list->u16IndexListNum, info->u16OtherPIDCount);
        return WEB_MODIFY_ERR_COUNT;
    }
    // Entry k of the view stands for entry k of the index list, which is why the counts had to
    // match. An unchanged PID is passed over without a check.
    for (u16 k = 0; k < list->u16IndexListNum; ++k) {
        const u16 pidIndex = list->aru16Index[k];
        const u16 wanted = info->arstOtherPID[k].u16PID;
        if (std::as_const(t.pOutputPID)[pidIndex].u16PID == wanted) continue;
        u8 result = 0;
        // rc tells whether the check could run, result what it found; both have to be looked at.
        if (const u32 rc = TSP_CheckOutputPidConflict(ts, PID_TYPE_OTHER, pidIndex, wanted, &t, &result); rc != 0)
            return rc;
        if (result == TSP_PID_CONFLICT_RESULT) {
            // The clash ends the cycle's pending edits: back to the live model.
            (void)Web_OpenEditCycle();
            *conflict = WEB_CONFLICT_PID;
            return WEB_MODIFY_ERR_PID_CONFLICT;
        }
    }
    *conflict = 0;
    const OutputTS_st &rec = std::as_const(t.pOutputTS)[ts];
    // Fields are compared before they are written, because the modify functions set change flags
    // even for an equal value. A view sent back unedited thus raises no version.
    if (rec.u16OrgNetworkID != info->u16ONID) {
        if (const u32 rc = TSP_ModifyOutTSOriginalNetworkID(ts, info->u16ONID); rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_ModifyOutTSOriginalNetworkID return error\r\n\n");
            return rc;
        }
    }
    if (rec.u16TSID != info->u16TSID) {
        if (const u32 rc = TSP_ModifyOutTSID(ts, info->u16TSID); rc != 0) {
            LOG_AT("ERROR", "TSP", "TSP_ModifyOutTSID return error\r\n\n");
            return rc;
        }
    }
    // The same list object is filled again, now with the TS's program indexes instead of its other
    // PIDs.
    if (const u32 rc = TSP_GetOutTSProgIndexList(ts, &t, list.get()); rc != 0) return rc;
    if (list->u16IndexListNum != info->u16ProgramCount) {
        log_printf("ERROR", "TSP",
                   "[%s:%d] ts index[%u] program num[%u] and web program num[%u] are not the same\r\n\n", __func__,
                   __LINE__, ts, list->u16IndexListNum, info->u16ProgramCount);
        return WEB_MODIFY_ERR_COUNT;
    }
    // Each view program finds its record by the service ID it had when the
    // view was made, all before any is changed: two programs that exchange
    // their service IDs must not find each other.
    u16 target[WEB_VIEW_PROGRAMS];
    for (u16 i = 0; i < programs; ++i) {
        target[i] = TSP_INDEX_NONE;
        // Stops at the first match. Say records A and B hold IDs 1 and 2 and the view swaps them:
        // A is found by old ID 1 and B by old ID 2. If A had already been set to 2, the search for
        // old ID 2 would stop at A.
        for (u16 k = 0; k < list->u16IndexListNum && target[i] == TSP_INDEX_NONE; ++k) {
            if (std::as_const(t.pOutputProgram)[list->aru16Index[k]].u16ServiceID ==
                info->arstProgram[i].u16OldServiceID)
                target[i] = list->aru16Index[k];
        }
    }
    for (u16 i = 0; i < programs; ++i) {
        // A view program whose old ID matches no record is left out, and the rest are still
        // applied.
        if (target[i] == TSP_INDEX_NONE) continue;
        const TSWebProgInfo_st &v = info->arstProgram[i];
        const OutputProg_st &p = std::as_const(t.pOutputProgram)[target[i]];
        if (p.u16ServiceID != v.u16ServiceID) {
            if (const u32 rc = TSP_ModifyOutServiceID(ts, target[i], v.u16ServiceID); rc != 0) {
                LOG_AT("ERROR", "TSP", "TSP_ModifyOutServiceID return error\r\n\n");
                return rc;
            }
        }
        // The length travels with the name, and SetName refuses one above 32.
        if (!SameName(p.arServiceName, v.acServiceName)) {
            if (const u32 rc = TSP_ModifyOutServiceName(ts, target[i], v.u8ServiceNameLen, v.acServiceName); rc != 0) {
                LOG_AT("ERROR", "TSP", "TSP_ModifyOutServiceName return error\r\n\n");
                return rc;
            }
        }
        if (!SameName(p.arProviderName, v.acProviderName)) {
            if (const u32 rc = TSP_ModifyOutProviderName(ts, target[i], v.u8ProviderNameLen, v.acProviderName);
                rc != 0) {
                LOG_AT("ERROR", "TSP", "TSP_ModifyOutProviderName return error\r\n\n");
                return rc;
            }
        }
    }
    return 0;
}

// Applies the view of one program. The record is found by its old service ID; then come the
// service ID, the channel numbers, the ES count, the PIDs and the valid mark, and after these the
// remaining fields are written. Channel numbers are stored on the way, before the PID checks.
u32 TSP_ModifyProgramInfoByWeb(u16 fpgaChannel, TSWebProgInfo_st *info, u8 *conflict)
{
    if (info == nullptr || conflict == nullptr) {
        LOG_AT("ERROR", "TSP", "Input error\r\n\n");
        return WEB_MODIFY_ERR_INPUT;
    }
    u16 ts = TSP_INDEX_NONE;
    if (const u32 rc = TSIndexOf(fpgaChannel, &ts); rc != 0) return rc;
    TSParam_st &t = Temp();
    auto list = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetOutTSProgIndexList(ts, &t, list.get()); rc != 0) return rc;
    u16 prog = TSP_INDEX_NONE;
    // Searches only the programs of this TS, as the same service ID may exist on another one.
    for (u16 k = 0; k < list->u16IndexListNum && prog == TSP_INDEX_NONE; ++k) {
        if (std::as_const(t.pOutputProgram)[list->aru16Index[k]].u16ServiceID == info->u16OldServiceID)
            prog = list->aru16Index[k];
    }
    if (prog == TSP_INDEX_NONE) {
        log_printf("ERROR", "TSP", "[%s:%d] Channel[%u],ServiceID[%u] program don't exist\r\n\n", __func__, __LINE__,
                   fpgaChannel, info->u16OldServiceID);
        return WEB_MODIFY_ERR_NO_PROGRAM;
    }
    // Here the new ID is tested against the stored programs, since the view holds just one. The
    // program itself is passed over, so keeping its ID is no conflict.
    for (u16 k = 0; k < list->u16IndexListNum; ++k) {
        const u16 other = list->aru16Index[k];
        if (other != prog && std::as_const(t.pOutputProgram)[other].u16ServiceID == info->u16ServiceID) {
            *conflict = WEB_CONFLICT_SERVICE_ID;
            return WEB_MODIFY_ERR_SERVICE_ID;
        }
    }
    *conflict = 0;

    const OutputProg_st &p = std::as_const(t.pOutputProgram)[prog];
    if (Resource_GetSIMode() == 1) {
        if (info->u16MajorChannel > TSP_CHANNEL_NUMBER_MAX || info->u16MinorChannel > TSP_CHANNEL_NUMBER_MAX)
            return WEB_MODIFY_ERR_CHANNEL;
        // The pair has to be unique within the TS, not each number: 5.1 and 5.2 may stand side by
        // side, a second 5.1 is refused.
        for (u16 k = 0; k < list->u16IndexListNum; ++k) {
            const OutputProg_st &o = std::as_const(t.pOutputProgram)[list->aru16Index[k]];
            if (list->aru16Index[k] != prog && o.u16MajorChannel == info->u16MajorChannel &&
                o.u16MinorChannel == info->u16MinorChannel)
                return WEB_MODIFY_ERR_CHANNEL;
        }
        if (p.u16MajorChannel != info->u16MajorChannel || p.u16MinorChannel != info->u16MinorChannel) {
            if (const u32 rc = TSP_ModifyOutChannelNum(ts, prog, info->u16MajorChannel, info->u16MinorChannel);
                rc != 0) {
                LOG_AT("ERROR", "TSP", "TSP_ModifyOutChannelNum return error\r\n\n");
                return rc;
            }
        }
    }

    auto es = std::make_unique<IndexList_st>();
    if (const u32 rc = TSP_GetOutProgESPIDIndexList(prog, &t, es.get()); rc != 0) return rc;
    // Equal counts let entry j of the view stand for entry j of the list. The upper limit matters
    // as well, since the two arrays below have room for WEB_VIEW_ES entries.
    if (es->u16IndexListNum != info->u16ESCount || es->u16IndexListNum > WEB_VIEW_ES) {
        log_printf("ERROR", "TSP", "[%s:%d] program ES num[%u] and web program ES num[%u] are not the same\r\n\n",
                   __func__, __LINE__, es->u16IndexListNum, info->u16ESCount);
        return WEB_MODIFY_ERR_PARAM;
    }
    const u16 esCount = es->u16IndexListNum;
    // Taken before the PID checks, which get the working copy through a non-const pointer. These
    // values serve both for undoing after a clash and for telling later which PIDs the view
    // changed.
    const u16 savedPCR = p.u16PCRPID, savedPMT = p.u16PMTPID;
    u16 savedES[WEB_VIEW_ES], esIndex[WEB_VIEW_ES];
    for (u16 j = 0; j < esCount; ++j) {
        esIndex[j] = es->aru16Index[j];
        savedES[j] = std::as_const(t.pOutputPID)[esIndex[j]].u16PID;
    }
    // A filtered ES is not shown, so its zero entry is no request to move it.
    const auto wantedES = [&](u16 j) {
        // Answers with the saved PID for a filtered ES, so it compares as unchanged in the checks
        // and in the final loop.
        return std::as_const(t.pOutputPID)[esIndex[j]].u8FilterFlag == 1 ? savedES[j] : info->arstES[j].u16PID;
    };

    u8 result = 0;
    // Skips a PID that stays the same and, once a clash is found, the checks after it. If the PMT
    // PID clashes, the PCR and ES calls return 0 at once and the clash is handled in one place
    // below.
    const auto check = [&](u32 kind, u16 offset, u16 current, u16 wanted) -> u32 {
        if (current == wanted || result == TSP_PID_CONFLICT_RESULT) return 0;
        return TSP_CheckOutputPidConflict(ts, kind, offset, wanted, &t, &result);
    };
    if (const u32 rc = check(PID_TYPE_PMT, prog, savedPMT, info->u16PMTPID); rc != 0) return rc;
    // Reads the PCR PID from the record again instead of using savedPCR, so a change made during
    // the PMT check would be seen. The ES loop does the same.
    if (const u32 rc = check(PID_TYPE_PCR, prog, std::as_const(t.pOutputProgram)[prog].u16PCRPID, info->u16PCRPID);
        rc != 0)
        return rc;
    for (u16 j = 0; j < esCount; ++j) {
        const u16 current = std::as_const(t.pOutputPID)[esIndex[j]].u16PID;
        if (const u32 rc = check(PID_TYPE_ES, esIndex[j], current, wantedES(j)); rc != 0) return rc;
    }
    if (result == TSP_PID_CONFLICT_RESULT) {
        *conflict = WEB_CONFLICT_PID;
        // Restores this program's PMT, PCR and ES PIDs only; other edits in the working copy stay,
        // unlike after a clash in the TS view. If the restore fails, its error is returned instead
        // of the conflict code.
        if (const u32 rc = TSP_RebackTempInfo(prog, savedPCR, savedPMT, savedES, esIndex, esCount); rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] TSP_RebackTempInfo return error\r\n\n", __func__, __LINE__);
            return rc;
        }
        return WEB_MODIFY_ERR_PID_CONFLICT;
    }

    if (std::as_const(t.pOutputProgram)[prog].u8Valid != 1) {
        log_printf("ERROR", "TSP", "[%s:%d] the Program index[%u] modified by web is invalid\r\n\n", __func__,
                   __LINE__, prog);
        return WEB_MODIFY_ERR_INVALID;
    }
    // Logs a failed step by name and hands rc back unchanged, so the if statements below can test
    // it directly.
    const auto step = [](u32 rc, const char *name) {
        if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d] %s return error\r\n\n", __func__, __LINE__, name);
        return rc;
    };
    if (p.u16ServiceID != info->u16ServiceID) {
        if (const u32 rc = step(TSP_ModifyOutServiceID(ts, prog, info->u16ServiceID), "TSP_ModifyOutServiceID"))
            return rc;
    }
    // Compared with the saved PID, not with the record, which may already hold the wanted one
    // after the checks. The call only sets marks. The PMT PID below is treated the same way.
    if (savedPCR != info->u16PCRPID) {
        if (const u32 rc = step(TSP_ModifyOutPCRPID(prog), "TSP_ModifyOutPCRPID")) return rc;
    }
    if (savedPMT != info->u16PMTPID) {
        if (const u32 rc = step(TSP_ModifyOutPMTPID(ts, prog), "TSP_ModifyOutPMTPID")) return rc;
    }
    if (!SameName(p.arServiceName, info->acServiceName)) {
        if (const u32 rc = step(TSP_ModifyOutServiceName(ts, prog, info->u8ServiceNameLen, info->acServiceName),
                                "TSP_ModifyOutServiceName"))
            return rc;
    }
    if (!SameName(p.arProviderName, info->acProviderName)) {
        if (const u32 rc = step(TSP_ModifyOutProviderName(ts, prog, info->u8ProviderNameLen, info->acProviderName),
                                "TSP_ModifyOutProviderName"))
            return rc;
    }
    if (p.u8ServiceType != info->u8ServiceType) {
        if (const u32 rc = step(TSP_ModifyOutServiceType(ts, prog, info->u8ServiceType), "TSP_ModifyOutServiceType"))
            return rc;
    }
    bool esChanged = false;
    // Goes through the whole list even after a difference is found, because an invalid PID record
    // must still be refused.
    for (u16 j = 0; j < esCount; ++j) {
        if (std::as_const(t.pOutputPID)[esIndex[j]].u8Valid != 1) {
            log_printf("ERROR", "TSP", "[%s:%d] the PID index[%u] modified by web is invalid\r\n\n", __func__,
                       __LINE__, esIndex[j]);
            return WEB_MODIFY_ERR_INVALID;
        }
        if (wantedES(j) != savedES[j]) esChanged = true;
    }
    // One call is enough for several moved ES PIDs: the flags belong to the program and its TS,
    // not to the single PID.
    if (esChanged) {
        if (const u32 rc = step(TSP_ModifyOutESPID(prog), "TSP_ModifyOutESPID")) return rc;
    }
    return 0;
}
