/*
 * Moves clashing output PIDs of one TS to free ones by plain rescans, and builds the random stores
 * to try this on. ResolveTS walks the programs, then the EMMs, then the other PIDs, and hands
 * their elements one by one to HandleElement, which looks for a clash, picks the lowest free PID
 * and rewrites. One Elements object serves the whole pass: it gathers elements on demand and keeps
 * its copies in step with the store, so later elements see earlier moves. Model fills a store that
 * must already be initialised with the counts from Slots.
 */
#pragma once
// The output PID resolution in its literal form (every element rescans the
// elements handled before it, every rewrite walks the whole TS), kept as the
// oracle of the conflict tests and the baseline of the conflict bench; and a
// seeded generator of output TS models for both. Only the records matter
// here: the literal form logs nothing.
#include "tsmodel/conflict.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace conflict_oracle {

// PMT and PCR are described by the program record, so their record index counts programs; the
// other kinds index the PID array.
inline bool IsProgElement(u32 type) { return type == PID_TYPE_PMT || type == PID_TYPE_PCR; }
// These kinds hang on the TS itself and carry TSP_INDEX_NONE as their program.
inline bool IsTSElement(u32 type) { return type == PID_TYPE_EMM || type == PID_TYPE_OTHER; }

// A copy of one element as gathered from the store. Whoever changes the output PID in the store
// must change outPID here too, or later clash checks work on the old value.
struct ElemRef {
    u8 type;
    u8 slot;
    u16 channel;
    u16 srcPID;
    u16 outPID;
    // The program whose lists led to this element, which for a record chained into two lists
    // differs between its two entries.
    u16 prog;
    // Index into pOutputProgram for PMT and PCR, into pOutputPID for the rest.
    u16 rec;
};

// Same slot, channel and source PID mean the same input stream, which may appear on one output PID
// several times without a clash.
inline bool SameSource(const ElemRef &r, const PidMuxInfo &el)
{
    return r.slot == el.u8SrcSlot && r.channel == el.u16SrcChannel && r.srcPID == el.u16SrcPID;
}

inline bool IsSelf(const ElemRef &r, const PidMuxInfo &el)
{
    // Program and PID indexes overlap, and a program's PMT and PCR share one index, so the kind
    // has to match as well. PMT of program 5 is neither PCR of program 5 nor PID record 5.
    if (IsProgElement(r.type) || IsProgElement(el.ePidType))
        return r.type == el.ePidType && r.rec == el.u16PidOffset;
    // Two PID records are compared by index alone, so a record met through two lists still counts
    // as itself.
    return r.rec == el.u16PidOffset;
}

// Resolution table rule: whether r keeps el off r's output PID.
inline bool Blocks(const ElemRef &r, const PidMuxInfo &el)
{
    if (IsSelf(r, el)) return false;
    switch (r.type) {
    case PID_TYPE_PMT: return r.outPID <= 8190 && !SameSource(r, el);
    case PID_TYPE_PCR:
        // A program without a PCR holds TSP_PID_MAX here, and that value occupies nothing.
        if (r.outPID >= TSP_PID_MAX) return false;
        if (el.ePidType == PID_TYPE_PCR) return r.prog != el.u16PidOffset && !SameSource(r, el);
        // A PCR usually rides on an ES, so an ES of the same source may stay on its PID.
        if (el.ePidType == PID_TYPE_ES) return !SameSource(r, el);
        // The remaining kinds must leave a PCR's PID even when they come from the same source: an
        // EMM with the PCR's slot, channel and source PID still moves.
        return true;
    default: return r.outPID <= 8190 && !SameSource(r, el);
    }
}

// The elements of one TS in a fixed order: per program the PMT, the PCR, each ES preceded by its
// ECMs, then the program ECMs; after all programs the EMMs, then the other PIDs. Each part is
// gathered on first need and kept. The ranges handed out are prefixes of this list, so the order
// decides which elements are checked against each other.
class Elements {
public:
    Elements(TSParam_st *p, u16 ts) : m_p(p), m_ts(ts) {}

    u32 Programs()
    {
        if (m_haveProgs) return 0;
        IndexList_st list;
        // Reads the model's own list, not the replaceable walker that ResolveTS uses. The pass may
        // therefore handle programs in another order than they are stored here.
        const u32 rc = TSP_GetOutTSProgIndexList(m_ts, m_p, &list);
        if (rc != 0) return rc;
        m_progs.assign(list.aru16Index, list.aru16Index + list.u16IndexListNum);
        m_haveProgs = true;
        return 0;
    }
    // Gathers programs up to and including position pos. The size of m_progEnd is the number
    // finished so far: with pos 2 the loop stops at three entries, or earlier when the list ends.
    u32 ExtendTo(u32 pos)
    {
        u32 rc = Programs();
        for (; rc == 0 && m_progEnd.size() < m_progs.size() && m_progEnd.size() <= pos;) rc = AddProgram();
        return rc;
    }
    // The largest u32 as position, so that only the end of the program list stops the loop.
    u32 ExtendAllPrograms() { return ExtendTo(static_cast<u32>(-1)); }
    u32 EMMs()
    {
        if (m_haveEMM) return 0;
        // The programs must be complete first, because the EMM range is stored as positions behind
        // them.
        u32 rc = ExtendAllPrograms();
        if (rc != 0) return rc;
        IndexList_st list;
        if ((rc = TSP_GetOutTSEMMPIDIndexList(m_ts, m_p, &list)) != 0) return rc;
        m_emmBegin = m_elems.size();
        for (u32 k = 0; k < list.u16IndexListNum; ++k)
            if ((rc = AddPID(list.aru16Index[k], TSP_INDEX_NONE, PID_TYPE_EMM)) != 0) return rc;
        m_emmEnd = m_elems.size();
        m_haveEMM = true;
        return 0;
    }
    u32 Others()
    {
        if (m_haveOther) return 0;
        // Pulls in the EMMs, and through them the programs, so the other PIDs come last.
        u32 rc = EMMs();
        if (rc != 0) return rc;
        IndexList_st list;
        if ((rc = TSP_GetOutTSOtherPIDIndexList(m_ts, m_p, &list)) != 0) return rc;
        m_otherBegin = m_elems.size();
        for (u32 k = 0; k < list.u16IndexListNum; ++k)
            if ((rc = AddPID(list.aru16Index[k], TSP_INDEX_NONE, PID_TYPE_OTHER)) != 0) return rc;
        m_otherEnd = m_elems.size();
        m_haveOther = true;
        return 0;
    }
    // Sets *end to the number of leading elements that el is checked against. For a program
    // element that is everything up to the end of its program, later elements of the same program
    // included: with program ends 4 and 9, any element of the first program gets 4. An EMM or
    // other PID is checked only against what stands before it.
    u32 ResolutionRange(const PidMuxInfo &el, size_t *end)
    {
        u32 rc = 0;
        if (IsTSElement(el.ePidType)) {
            rc = el.ePidType == PID_TYPE_EMM ? EMMs() : Others();
            if (rc != 0) return rc;
            const size_t from = el.ePidType == PID_TYPE_EMM ? m_emmBegin : m_otherBegin;
            const size_t to = el.ePidType == PID_TYPE_EMM ? m_emmEnd : m_otherEnd;
            // The search stops at el's own record. A record missing from the list runs to the end
            // of its part, so it is checked against that whole part.
            size_t i = from;
            while (i < to && m_elems[i].rec != el.u16PidOffset) ++i;
            *end = i;
            return 0;
        }
        if ((rc = Programs()) != 0) return rc;
        const auto it = std::find(m_progs.begin(), m_progs.end(), el.u16ProgramIndex);
        // A program that the model does not list gets the position one past the last. ExtendTo
        // then gathers all programs, and the range covers every element gathered.
        const u32 pos = static_cast<u32>(it - m_progs.begin());
        if ((rc = ExtendTo(pos)) != 0) return rc;
        *end = pos < m_progEnd.size() ? m_progEnd[pos] : m_elems.size();
        return 0;
    }
    bool Blocked(const PidMuxInfo &el, size_t end) const
    {
        for (size_t i = 0; i < end; ++i)
            if (m_elems[i].outPID == el.u16OutPID && Blocks(m_elems[i], el)) return true;
        return false;
    }
    // Flags the PIDs that el may not take. The caller passes a zeroed table, since nothing is
    // cleared here. PIDs held by elements of the same source can stay unflagged, so el may join
    // them: once a PMT has moved to 0x33, a second program with the same PMT source finds 0x33
    // free.
    void Fill(const PidMuxInfo &el, size_t end, u8 *table) const
    {
        for (size_t i = 0; i < end; ++i)
            if (m_elems[i].outPID < TSP_PID_USE_ENTRIES && Blocks(m_elems[i], el)) table[m_elems[i].outPID] = 1;
    }
    // Gives el the PID newPid together with the elements that have to follow it, writing the store
    // and the gathered copy side by side.
    u32 Rewrite(const PidMuxInfo &el, u16 newPid)
    {
        // Elements behind el must follow too, so the whole part is gathered first, not just el's
        // range.
        const u32 rc = el.ePidType == PID_TYPE_EMM     ? EMMs()
                       : el.ePidType == PID_TYPE_OTHER ? Others()
                                                       : ExtendAllPrograms();
        // A failed ES list walk is reported as an input error here, while ResolutionRange passes
        // the walk's own code up.
        if (rc != 0) return m_esWalkFailed ? TSP_CONFLICT_ERR_INPUT : rc;
        TSParam_st &p = *m_p;
        const u32 pidSlots = p.u32OutputPIDNumber;
        for (ElemRef &r : m_elems) {
            switch (el.ePidType) {
            case PID_TYPE_PMT:
                // A PMT moves alone, matched by program and not by source. Another program with
                // the same PMT source keeps its PID until its own turn.
                if (r.type == PID_TYPE_PMT && r.prog == el.u16PidOffset) {
                    p.pOutputProgram[r.rec].u16PMTPID = newPid;
                    r.outPID = newPid;
                }
                break;
            case PID_TYPE_PCR:
            case PID_TYPE_ES:
                // PCR and ES of one source move as a group, whichever of the two started it.
                if (r.type == PID_TYPE_PCR && SameSource(r, el)) {
                    const bool own = el.ePidType == PID_TYPE_PCR && r.prog == el.u16PidOffset;
                    // Another program's PCR is neither removed along with el's nor brought back
                    // once it is gone. The break leaves the switch only, so the loop goes on with
                    // the next element.
                    if (!own && (newPid == TSP_PID_MAX || r.outPID == TSP_PID_MAX)) break;
                    OutputProg_st &prog = p.pOutputProgram[r.rec];
                    prog.u16PCRPID = newPid;
                    r.outPID = newPid;
                    // The PCR has a PID record of its own that must agree with the program. The
                    // index can be TSP_INDEX_NONE, which the bound keeps out.
                    if (prog.u16PCRIndex < pidSlots) p.pOutputPID[prog.u16PCRIndex].u16PID = newPid;
                } else if (r.type == PID_TYPE_ES && SameSource(r, el) && newPid != TSP_PID_MAX) {
                    p.pOutputPID[r.rec].u16PID = newPid;
                    r.outPID = newPid;
                }
                break;
            default:
                // ECMs, EMMs and other PIDs take along only elements of their own kind from the
                // same source.
                if (r.type == el.ePidType && SameSource(r, el)) {
                    p.pOutputPID[r.rec].u16PID = newPid;
                    r.outPID = newPid;
                }
                break;
            }
        }
        return 0;
    }

private:
    // Gathers the next program of the list, the one at position m_progEnd.size().
    u32 AddProgram()
    {
        const u16 pi = m_progs[m_progEnd.size()];
        const TSParam_st &c = *m_p;
        // Checked before the record is read, as the index comes from a list in the store.
        if (pi >= c.u32OutputProgramNumber) return TSP_CONFLICT_ERR_INPUT;
        const OutputProg_st &prog = c.pOutputProgram[pi];
        u32 rc = Push({PID_TYPE_PMT, prog.u8SourceSlotID, prog.u16SourceChannelID, prog.u16SrcPMTPID, prog.u16PMTPID,
                       pi, pi});
        if (rc == 0)
            rc = Push({PID_TYPE_PCR, prog.u8SourceSlotID, prog.u16SourceChannelID, prog.u16SrcPCRPID, prog.u16PCRPID,
                       pi, pi});
        if (rc != 0) return rc;
        IndexList_st es;
        if ((rc = TSP_GetOutProgESPIDIndexList(pi, m_p, &es)) != 0) {
            // Remembered so that Rewrite can tell this failure from the others.
            m_esWalkFailed = true;
            return rc;
        }
        for (u32 e = 0; e < es.u16IndexListNum; ++e) {
            IndexList_st ecm;
            // This walk goes through the replaceable walker; the other lists gathered here are
            // read directly.
            if ((rc = TSP_GetConflictOps().GetOutESECMPIDIndexList(es.aru16Index[e], m_p, &ecm)) != 0) return rc;
            for (u32 k = 0; k < ecm.u16IndexListNum; ++k)
                if ((rc = AddPID(ecm.aru16Index[k], pi, PID_TYPE_ESECM)) != 0) return rc;
            if ((rc = AddPID(es.aru16Index[e], pi, PID_TYPE_ES)) != 0) return rc;
        }
        IndexList_st psecm;
        if ((rc = TSP_GetOutProgPSECMPIDIndexList(pi, m_p, &psecm)) != 0) return rc;
        for (u32 k = 0; k < psecm.u16IndexListNum; ++k)
            if ((rc = AddPID(psecm.aru16Index[k], pi, PID_TYPE_PSECM)) != 0) return rc;
        // Entered only once the program is complete, so the size of m_progEnd counts finished
        // programs.
        m_progEnd.push_back(m_elems.size());
        return 0;
    }
    u32 AddPID(u16 index, u16 prog, u8 type)
    {
        const TSParam_st &c = *m_p;
        if (index >= c.u32OutputPIDNumber) return TSP_CONFLICT_ERR_INPUT;
        const OutputPID_st &r = c.pOutputPID[index];
        return Push({type, r.u8SrcSlot, r.u16SrcChannel, r.u16SrcPID, r.u16PID, prog, index});
    }
    u32 Push(const ElemRef &r)
    {
        const TSParam_st &c = *m_p;
        // Two entries per program and one per PID record are the most that sound lists can give: 2
        // programs and 4 PIDs allow 8. Lists that repeat records beyond that end with an error.
        if (m_elems.size() >= 2 * size_t{c.u32OutputProgramNumber} + c.u32OutputPIDNumber) return TSP_ERR_ABNORMAL;
        m_elems.push_back(r);
        return 0;
    }

    TSParam_st *m_p;
    u16 m_ts;
    bool m_haveProgs = false, m_haveEMM = false, m_haveOther = false, m_esWalkFailed = false;
    std::vector<u16> m_progs;
    // For each finished program, the number of elements gathered up to its end.
    std::vector<size_t> m_progEnd;
    std::vector<ElemRef> m_elems;
    size_t m_emmBegin = 0, m_emmEnd = 0, m_otherBegin = 0, m_otherEnd = 0;
};

inline u32 HandleElement(Elements &run, u16 ts, u32 type, u16 progIndex, u16 offset, TSParam_st *p)
{
    PidMuxInfo el{};
    u32 rc = TSP_GetPidMuxInfo(ts, type, offset, p, &el);
    if (rc != 0) return rc;
    // The program is the one whose list is being walked, which matters for a record chained into
    // two programs' lists.
    el.u16ProgramIndex = IsTSElement(type) ? TSP_INDEX_NONE : progIndex;
    size_t end = 0;
    // Comes before the check of the PID value, so a broken list ends the run even when el itself
    // cannot clash.
    if ((rc = run.ResolutionRange(el, &end)) != 0) return rc;
    if (el.u16OutPID >= TSP_PID_MAX) return 0;
    if (!run.Blocked(el, end)) return 0;
    std::array<u8, TSP_PID_USE_ENTRIES> table{};
    run.Fill(el, end, table.data());
    // The lowest unflagged PID wins: with the first two candidates taken, the third is used.
    u16 pid = TSP_CONFLICT_FIRST_PID;
    while (pid <= TSP_CONFLICT_LAST_PID && table[pid] != 0) ++pid;
    // Nothing is written for this element, and the error ends the whole pass; moves made before it
    // stay.
    if (pid > TSP_CONFLICT_LAST_PID) return TSP_CONFLICT_ERR_NO_PID;
    return run.Rewrite(el, pid);
}

// Handles one program in the order in which Elements stores it: PMT, PCR, each ES after its ECMs,
// program ECMs last.
inline u32 HandleProgram(Elements &run, u16 ts, u16 pi, TSParam_st *p)
{
    IndexList_st es;
    // Read before the PMT is handled, so a broken ES list stops the program before any of its PIDs
    // move.
    u32 rc = TSP_GetOutProgESPIDIndexList(pi, p, &es);
    if (rc != 0) return rc;
    if ((rc = HandleElement(run, ts, PID_TYPE_PMT, pi, pi, p)) != 0) return rc;
    if ((rc = HandleElement(run, ts, PID_TYPE_PCR, pi, pi, p)) != 0) return rc;
    for (u32 e = 0; e < es.u16IndexListNum; ++e) {
        IndexList_st ecm;
        if ((rc = TSP_GetConflictOps().GetOutESECMPIDIndexList(es.aru16Index[e], p, &ecm)) != 0) return rc;
        for (u32 k = 0; k < ecm.u16IndexListNum; ++k)
            if ((rc = HandleElement(run, ts, PID_TYPE_ESECM, pi, ecm.aru16Index[k], p)) != 0) return rc;
        if ((rc = HandleElement(run, ts, PID_TYPE_ES, pi, es.aru16Index[e], p)) != 0) return rc;
    }
    IndexList_st psecm;
    if ((rc = TSP_GetOutProgPSECMPIDIndexList(pi, p, &psecm)) != 0) return rc;
    for (u32 k = 0; k < psecm.u16IndexListNum; ++k)
        if ((rc = HandleElement(run, ts, PID_TYPE_PSECM, pi, psecm.aru16Index[k], p)) != 0) return rc;
    return 0;
}

// The literal TSP_AddOutputTSHandlePid.
inline u32 ResolveTS(u16 ts, TSParam_st *p)
{
    if (p == nullptr || ts >= p->u32OutputTSNumber) return TSP_CONFLICT_ERR_INPUT;
    const TSPConflictOps_st ops = TSP_GetConflictOps();
    IndexList_st list;
    u32 rc = ops.GetOutTSProgIndexList(ts, p, &list);
    if (rc != 0) return rc;
    // Starts empty and lives for the whole pass; the moves of one program are visible to the next
    // through it.
    Elements run(p, ts);
    for (u32 k = 0; k < list.u16IndexListNum; ++k)
        if ((rc = HandleProgram(run, ts, list.aru16Index[k], p)) != 0) return rc;
    // The list variable is reused, which is fine only because the programs are done with it.
    if ((rc = ops.GetOutTSEMMPIDIndexList(ts, p, &list)) != 0) return rc;
    for (u32 k = 0; k < list.u16IndexListNum; ++k)
        if ((rc = HandleElement(run, ts, PID_TYPE_EMM, TSP_INDEX_NONE, list.aru16Index[k], p)) != 0) return rc;
    if ((rc = ops.GetOutTSOtherPIDIndexList(ts, p, &list)) != 0) return rc;
    for (u32 k = 0; k < list.u16IndexListNum; ++k)
        if ((rc = HandleElement(run, ts, PID_TYPE_OTHER, TSP_INDEX_NONE, list.aru16Index[k], p)) != 0) return rc;
    return 0;
}

// ---------------------------------------------------------------- models

// The model walkers of the store, which follow the same lists as routing's.
inline TSPConflictOps_st ModelWalkers()
{
    return {TSP_GetOutTSProgIndexList, TSP_GetOutTSEMMPIDIndexList, TSP_GetOutTSOtherPIDIndexList,
            TSP_GetOutPIDESECMPIDIndexList};
}

// Limits for a random model. Counts are drawn from 0 to their maximum, both included; channels and
// pidSpread must be at least 1, because the draws subtract 1 from them.
struct Shape {
    u16 programs;      // in output TS 0
    u16 esMax;         // ES per program: 0..esMax
    u16 ecmMax;        // ES ECMs per ES and program ECMs per program: 0..ecmMax
    u16 tsPidMax;      // EMM and other PIDs: 0..tsPidMax each
    u16 channels;      // input channels the programs come from, per slot
    u16 pidBase, pidSpread;  // source PIDs drawn from [base, base + spread)
    u16 channelStride = 0;   // ... shifted by this much per input channel
    u32 keepPercent = 80;    // output PIDs still equal to their source
    bool damaged;      // out-of-range values, shared records, PCR records onto ES
    bool full = false; // every count at its maximum
};

// Slot counts a model of the shape needs (programs, PID records).
inline std::pair<u32, u32> Slots(const Shape &s)
{
    // One PCR record, each ES with its ECMs, and the program ECMs. With esMax 2 and ecmMax 1 that
    // is 1 + 2 * 2 + 1 = 6, so 3 programs and tsPidMax 4 need 18 + 8 + 1 = 27 PID slots.
    const u32 perProg = 1 + s.esMax * (1u + s.ecmMax) + s.ecmMax;
    return {s.programs + 1u, std::min<u32>(TSP_ARRAY_SLOTS_MAX, s.programs * perProg + 2u * s.tsPidMax + 1u)};
}

// Fills output TS 0 of a store initialised with Slots(shape). The same seed
// gives the same model.
class Model {
public:
    Model(TSParam_st &p, const Shape &s, u32 seed) : m_p(p), m_s(s), m_rng(seed) {}

    // The order of the random draws is part of the model: adding, dropping or swapping one changes
    // what a seed produces.
    void Build()
    {
        OutputTS_st &t = m_p.pOutputTS[0];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16FirstProgIndex = t.u16FirstEMMPIDIndex = t.u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        u16 lastProg = TSP_INDEX_NONE, lastEMM = TSP_INDEX_NONE, lastOther = TSP_INDEX_NONE;
        for (u16 k = 0; k < m_s.programs; ++k) {
            const u16 pi = Program(k);
            Link(t.u16ProgramNum, t.u16FirstProgIndex, lastProg, pi, true);
        }
        for (u32 n = Count(m_s.tsPidMax); n > 0; --n)
            Link(t.u16EMMPIDNumber, t.u16FirstEMMPIDIndex, lastEMM, TsPid(PID_TYPE_EMM), false);
        for (u32 n = Count(m_s.tsPidMax); n > 0; --n)
            Link(t.u16OtherPIDNum, t.u16FirstOtherPIDIndex, lastOther, TsPid(PID_TYPE_OTHER), false);
    }

private:
    // The maximum is included. A maximum of 0 returns without using up a random number.
    u32 Up(u32 max) { return max == 0 ? 0 : std::uniform_int_distribution<u32>(0, max)(m_rng); }
    u32 Count(u32 max) { return m_s.full ? max : Up(max); }
    bool Chance(u32 percent) { return std::uniform_int_distribution<u32>(0, 99)(m_rng) < percent; }
    // Uses the shift left by the last Input call, so Input must run first for the slot and channel
    // in question.
    u16 SrcPid() { return static_cast<u16>(m_s.pidBase + m_shift + Up(m_s.pidSpread - 1u)); }
    // Gives each input its own PID window. Slots count from 1: slot 2, channel 1 with 4 channels
    // and stride 100 gives (1 * 4 + 1) * 100 = 500. Stride 0 lets all inputs draw from the same
    // PIDs, which makes them clash.
    void Input(u8 slot, u16 channel) { m_shift = m_s.channelStride * ((slot - 1u) * m_s.channels + channel); }
    // Mostly the source value; sometimes moved already, or out of range when damaged.
    u16 OutPid(u16 src)
    {
        // Without damage the check stops before Chance, so no random number is used up.
        if (m_s.damaged && Chance(3)) {
            static constexpr u16 odd[] = {8191, 0xFFFF, 0x1FFE, 0x10, 0x33};
            return odd[Up(4)];
        }
        return Chance(m_s.keepPercent) ? src : SrcPid();
    }

    u16 Program(u16 k)
    {
        const u16 pi = m_prog++;
        OutputProg_st &p = m_p.pOutputProgram[pi];
        p = OutputProg_st{};
        p.u8Valid = 1;
        p.u8SourceSlotID = static_cast<u8>(1 + Up(1));
        p.u16SourceChannelID = static_cast<u16>(Up(m_s.channels - 1u));
        Input(p.u8SourceSlotID, p.u16SourceChannelID);
        p.u16Index = pi;
        p.u16ServiceID = p.u16SrcServiceID = static_cast<u16>(k + 1);
        p.u16NextIndex = p.u16FirstESIndex = p.u16FirstPSECMIndex = p.u16PCRIndex = TSP_INDEX_NONE;
        p.u16SrcPMTPID = SrcPid();
        p.u16PMTPID = OutPid(p.u16SrcPMTPID);
        // The source PIDs of this program's ES, from which the PCR may pick one to ride on.
        std::vector<u16> esSrc;
        u16 lastES = TSP_INDEX_NONE;
        for (u32 n = Count(m_s.esMax); n > 0; --n) {
            const u16 es = Pid(PID_TYPE_ES, pi, p.u8SourceSlotID, p.u16SourceChannelID);
            esSrc.push_back(m_p.pOutputPID[es].u16SrcPID);
            Link(p.u16ESNumber, p.u16FirstESIndex, lastES, es, false);
            u16 lastECM = TSP_INDEX_NONE;
            for (u32 e = Count(m_s.ecmMax); e > 0; --e) {
                const u16 ecm = Pid(PID_TYPE_ESECM, pi, p.u8SourceSlotID, p.u16SourceChannelID);
                m_p.pOutputPID[ecm].u16ParentPIDIndex = es;
                OutputPID_st &parent = m_p.pOutputPID[es];
                Link(parent.u16ESECMPIDNumber, parent.u16FirstESECMIndex, lastECM, ecm, false);
            }
        }
        u16 lastPS = TSP_INDEX_NONE;
        for (u32 n = Count(m_s.ecmMax); n > 0; --n)
            Link(p.u16PSECMPIDNumber, p.u16FirstPSECMIndex, lastPS,
                 Pid(PID_TYPE_PSECM, pi, p.u8SourceSlotID, p.u16SourceChannelID), false);
        // Often the PCR rides on an ES, sometimes on a PID of its own, sometimes none.
        if (Chance(20)) {
            p.u16SrcPCRPID = p.u16PCRPID = TSP_PID_MAX;
        } else {
            // With at least one ES, 70 of 100 PCRs reuse the source PID of an ES; the others draw
            // one of their own.
            p.u16SrcPCRPID = !esSrc.empty() && Chance(70) ? esSrc[Up(static_cast<u32>(esSrc.size() - 1))] : SrcPid();
            p.u16PCRPID = OutPid(p.u16SrcPCRPID);
            if (m_s.damaged && Chance(10)) {
                // No PCR record, or one that is an ES record of the lists.
                p.u16PCRIndex = lastES != TSP_INDEX_NONE && Chance(50) ? lastES : TSP_INDEX_NONE;
            } else {
                // The record draws its own PIDs, which the next two lines replace so that it
                // agrees with the program. It is referenced by u16PCRIndex and joins no list.
                const u16 r = Pid(PID_TYPE_PCR, pi, p.u8SourceSlotID, p.u16SourceChannelID);
                m_p.pOutputPID[r].u16SrcPID = p.u16SrcPCRPID;
                m_p.pOutputPID[r].u16PID = p.u16PCRPID;
                p.u16PCRIndex = r;
            }
        }
        // A damaged store may chain the last ES of this program into an
        // earlier program's list: the record is then met twice.
        if (m_s.damaged && lastES != TSP_INDEX_NONE && m_lastES.size() > 0 && Chance(5)) {
            const u16 shared = m_lastES[Up(static_cast<u32>(m_lastES.size() - 1))];
            OutputPID_st &tail = m_p.pOutputPID[lastES];
            tail.u32NextIndex = shared;
            // Counts by walking the joined chain, so that the stored number matches it. The shared
            // record ends its own chain, so three ES become four. The mask keeps the low half of
            // the link, where the end marker lies past the array and stops the loop.
            u16 n = 0;
            for (u32 i = p.u16FirstESIndex; i < m_p.u32OutputPIDNumber;
                 i = std::as_const(m_p.pOutputPID)[i].u32NextIndex & 0xFFFF)
                ++n;
            p.u16ESNumber = n;
        } else if (lastES != TSP_INDEX_NONE && std::as_const(m_p.pOutputPID)[lastES].u16ESECMPIDNumber == 0) {
            m_lastES.push_back(lastES);
        }
        return pi;
    }

    // Draws an input of its own, so an EMM or other PID may share its source with a program's
    // stream or clash with it.
    u16 TsPid(u8 type)
    {
        const u8 slot = static_cast<u8>(1 + Up(1));
        const u16 channel = static_cast<u16>(Up(m_s.channels - 1u));
        Input(slot, channel);
        return Pid(type, TSP_INDEX_NONE, slot, channel);
    }

    u16 Pid(u8 type, u16 prog, u8 slot, u16 channel)
    {
        // Takes the next record without a bound check; the store must have been sized by Slots.
        const u16 i = m_pid++;
        OutputPID_st &r = m_p.pOutputPID[i];
        r = OutputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = type;
        r.u8SrcSlot = slot;
        r.u16SrcChannel = channel;
        r.u16SrcPID = SrcPid();
        r.u16PID = OutPid(r.u16SrcPID);
        r.u32TSIndex = 0;
        r.u32ProgIndex = prog;
        r.u32Index = i;
        r.u32NextIndex = TSP_INDEX32_NONE;
        r.u16FirstESECMIndex = TSP_INDEX_NONE;
        return i;
    }

    // Appends i to a chain through the program (prog) or PID (else) records.
    void Link(u16 &count, u16 &first, u16 &last, u16 i, bool prog)
    {
        // With an empty chain last is not a valid index, so the count decides and not last.
        if (count == 0)
            first = i;
        else if (prog)
            m_p.pOutputProgram[last].u16NextIndex = i;
        else
            m_p.pOutputPID[last].u32NextIndex = i;
        last = i;
        ++count;
    }

    TSParam_st &m_p;
    Shape m_s;
    std::mt19937 m_rng;
    u16 m_prog = 0, m_pid = 0;
    // The PID shift of the input chosen last, set by Input and read by SrcPid.
    u32 m_shift = 0;
    std::vector<u16> m_lastES;  // last ES of earlier programs, without ES ECMs
};

} // namespace conflict_oracle
