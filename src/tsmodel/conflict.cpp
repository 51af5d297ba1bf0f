#include "tsmodel/conflict.h"

#include "core/log.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

#define CONFLICT_ERR(fmt, ...) log_printf("ERROR", "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u16 PID_USABLE_MAX = 8190;  // highest PID an element may be entered with

// The first call of a walker nobody installed says so, once; it lists nothing.
template <int N>
u32 NotInstalled(const char *name, IndexList_st *list)
{
    static std::atomic<bool> s_bLogged{false};
    if (!s_bLogged.exchange(true)) log_printf("INFO", "TSP", "%s not installed\r\n", name);
    if (list != nullptr) list->u16IndexListNum = 0;
    return 0;
}

// Routing's walkers until start-up installs them.
constexpr TSPConflictOps_st kDefaultOps{
    [](u16, TSParam_st *, IndexList_st *l) { return NotInstalled<0>("GetOutTSProgIndexList", l); },
    [](u16, TSParam_st *, IndexList_st *l) { return NotInstalled<1>("GetOutTSEMMPIDIndexList", l); },
    [](u16, TSParam_st *, IndexList_st *l) { return NotInstalled<2>("GetOutTSOtherPIDIndexList", l); },
    [](u16, TSParam_st *, IndexList_st *l) { return NotInstalled<3>("GetOutESECMPIDIndexList", l); }};

TSPConflictOps_st &Ops()
{
    static TSPConflictOps_st ops = kDefaultOps;
    return ops;
}

bool IsProgElement(u32 type) { return type == PID_TYPE_PMT || type == PID_TYPE_PCR; }
bool IsTSElement(u32 type) { return type == PID_TYPE_EMM || type == PID_TYPE_OTHER; }
bool IsKnownType(u32 type) { return type >= PID_TYPE_PMT && type <= PID_TYPE_OTHER; }
u16 Low16(u32 v) { return static_cast<u16>(v & 0xFFFF); }
// Whether a PCR of the same source may share an element's PID (only a PCR
// or an ES may: every other element gives way to any PCR on its PID).
bool SharesPCR(u32 type) { return type == PID_TYPE_PCR || type == PID_TYPE_ES; }

constexpr u32 NO_ELEM = 0xFFFFFFFF;

// One element as met in a walk, with its source and its current output PID.
// The PID is kept here as well as in the record so that building a use
// table is a scan of this array rather than a walk of the whole TS.
struct ElemRef {
    u8 type;
    u8 slot;
    u16 channel;
    u16 srcPID;
    u16 outPID;
    u16 prog;  // owning program; 0xFFFF for EMM and other PIDs
    u16 rec;   // program record for PMT and PCR, PID record otherwise
};

bool SameSource(const ElemRef &r, const PidMuxInfo &el)
{
    return r.slot == el.u8SrcSlot && r.channel == el.u16SrcChannel && r.srcPID == el.u16SrcPID;
}

bool IsSelf(const ElemRef &r, const PidMuxInfo &el)
{
    if (IsProgElement(r.type) || IsProgElement(el.ePidType))
        return r.type == el.ePidType && r.rec == el.u16PidOffset;
    return r.rec == el.u16PidOffset;
}

enum class UseMode { Resolution, WebCheck };

// Whether r keeps el off r's output PID. r.outPID is then at most 8190.
bool Blocks(const ElemRef &r, const PidMuxInfo &el, UseMode mode)
{
    if (IsSelf(r, el)) return false;
    switch (r.type) {
    case PID_TYPE_PMT:
        if (r.outPID > PID_USABLE_MAX) return false;
        return mode == UseMode::WebCheck || !SameSource(r, el);
    case PID_TYPE_PCR:
        if (r.outPID >= TSP_PID_MAX) return false;  // no PCR never clashes
        if (el.ePidType == PID_TYPE_PCR) return r.prog != el.u16PidOffset && !SameSource(r, el);
        if (el.ePidType == PID_TYPE_ES) return !SameSource(r, el);
        return true;  // a PCR is shared with nothing but its own stream
    default: return r.outPID <= PID_USABLE_MAX && !SameSource(r, el);
    }
}

// The elements of one output TS in resolution order: per program its PMT,
// its PCR, each ES preceded by its ES ECMs, its program ECMs; then the EMM
// PIDs; then the other PIDs. Lists are walked as late as the literal order
// of the resolution would walk them, so a broken list fails at the same
// point. Only the PID values change while a run lasts, never the lists.
//
// A resolution run asks, element after element, what the use table of the
// elements before it says. Rebuilding that table each time makes the run
// quadratic, so the run keeps counts over the elements [0, m_active)
// instead: per output PID, how many elements hold it, how many of them are
// PCRs, and per source how many of its elements hold it. An element may
// keep a PID when every holder is of its own source (and, for an element
// that shares no PCR, no PCR is among them); the elements of one source are
// chained, so a move touches only them.
class Elements {
public:
    Elements(TSParam_st *p, u16 ts, const char *owner) : m_p(p), m_ts(ts), m_owner(owner) {}

    u32 Programs()
    {
        if (m_haveProgs) return 0;
        IndexList_st list;
        const u32 rc = TSP_GetOutTSProgIndexList(m_ts, m_p, &list);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] %s OutTSIndex:%u TSP_GetOutTSProgIndexList fail:%u\n", m_owner,
                       __LINE__, m_owner, m_ts, rc);
            return rc;
        }
        m_progs.assign(list.aru16Index, list.aru16Index + list.u16IndexListNum);
        // First position of each program, and from each position the next
        // one of the same program (a program is listed once in a sound TS).
        m_nextPos.assign(m_progs.size(), NO_ELEM);
        for (u32 k = static_cast<u32>(m_progs.size()); k-- > 0;) {
            const auto [it, fresh] = m_firstPos.try_emplace(m_progs[k], k);
            if (!fresh) {
                m_nextPos[k] = it->second;
                it->second = k;
            }
        }
        m_haveProgs = true;
        return 0;
    }

    // Walks the lists of the programs up to the one at list position pos.
    u32 ExtendTo(u32 pos)
    {
        u32 rc = Programs();
        for (; rc == 0 && m_progEnd.size() < m_progs.size() && m_progEnd.size() <= pos;) rc = AddProgram();
        return rc;
    }
    u32 ExtendAllPrograms() { return ExtendTo(static_cast<u32>(-1)); }

    u32 EMMs()
    {
        if (m_haveEMM) return 0;
        u32 rc = ExtendAllPrograms();
        if (rc != 0) return rc;
        IndexList_st list;
        rc = TSP_GetOutTSEMMPIDIndexList(m_ts, m_p, &list);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] %s OutTSIndex:%u TSP_GetOutTSEMMPIDIndexList fail:%u\n", m_owner,
                       __LINE__, m_owner, m_ts, rc);
            return rc;
        }
        m_emmBegin = m_elems.size();
        for (u32 k = 0; k < list.u16IndexListNum; ++k)
            if ((rc = AddPID(list.aru16Index[k], TSP_INDEX_NONE, PID_TYPE_EMM, k)) != 0) return rc;
        m_emmEnd = m_elems.size();
        for (size_t i = m_emmBegin; i < m_emmEnd; ++i) m_emmFirst.try_emplace(m_elems[i].rec, i);
        m_haveEMM = true;
        return 0;
    }

    u32 Others()
    {
        if (m_haveOther) return 0;
        u32 rc = EMMs();
        if (rc != 0) return rc;
        IndexList_st list;
        rc = TSP_GetOutTSOtherPIDIndexList(m_ts, m_p, &list);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] %s OutTSIndex:%u TSP_GetOutTSOtherPIDIndexList fail:%u\n", m_owner,
                       __LINE__, m_owner, m_ts, rc);
            return rc;
        }
        m_otherBegin = m_elems.size();
        for (u32 k = 0; k < list.u16IndexListNum; ++k)
            if ((rc = AddPID(list.aru16Index[k], TSP_INDEX_NONE, PID_TYPE_OTHER, k)) != 0) return rc;
        m_otherEnd = m_elems.size();
        for (size_t i = m_otherBegin; i < m_otherEnd; ++i) m_otherFirst.try_emplace(m_elems[i].rec, i);
        m_haveOther = true;
        return 0;
    }

    // Walks what the use table of el needs and gives the part of the
    // elements it is built from: the programs up to el's own (every program
    // for EMM and other PIDs), the EMM PIDs before el, the other PIDs before el.
    u32 ResolutionRange(const PidMuxInfo &el, size_t *end)
    {
        u32 rc = 0;
        if (el.ePidType == PID_TYPE_EMM || el.ePidType == PID_TYPE_OTHER) {
            rc = el.ePidType == PID_TYPE_EMM ? EMMs() : Others();
            if (rc != 0) return rc;
            // Up to el's first occurrence in its list, the whole list when absent.
            const auto &first = el.ePidType == PID_TYPE_EMM ? m_emmFirst : m_otherFirst;
            const auto it = first.find(el.u16PidOffset);
            *end = it != first.end() ? it->second : el.ePidType == PID_TYPE_EMM ? m_emmEnd : m_otherEnd;
            return 0;
        }
        if ((rc = Programs()) != 0) return rc;
        const auto it = m_firstPos.find(el.u16ProgramIndex);
        // Not listed: every program.
        const u32 pos = it != m_firstPos.end() ? it->second : static_cast<u32>(m_progs.size());
        if ((rc = ExtendTo(pos)) != 0) return rc;
        *end = pos < m_progEnd.size() ? m_progEnd[pos] : m_elems.size();
        return 0;
    }

    u32 Everything() { return Others(); }

    void Fill(const PidMuxInfo &el, UseMode mode, size_t end, u8 *table, u32 size) const
    {
        for (size_t i = 0; i < end; ++i) {
            const ElemRef &r = m_elems[i];
            if (r.outPID < size && Blocks(r, el, mode)) table[r.outPID] = 1;
        }
    }

    bool Blocked(const PidMuxInfo &el, UseMode mode, size_t end) const
    {
        for (size_t i = 0; i < end; ++i) {
            const ElemRef &r = m_elems[i];
            if (r.outPID == el.u16OutPID && Blocks(r, el, mode)) return true;
        }
        return false;
    }

    size_t Size() const { return m_elems.size(); }

    // Blocked in the resolution table of the elements [0, end). el.u16OutPID
    // is below 8191.
    bool Conflicts(const PidMuxInfo &el, size_t end)
    {
        if (!Counted(end)) return Blocked(el, UseMode::Resolution, end);
        const u16 pid = el.u16OutPID;
        return m_onPid[pid] > SourceOnPid(SourceOf(el), pid) || (!SharesPCR(el.ePidType) && m_pcrOnPid[pid] > 0);
    }

    // The lowest PID from 0x33 to 0x1FFE free in el's resolution table of
    // the elements [0, end); false when there is none.
    bool LowestFree(const PidMuxInfo &el, size_t end, u16 *pid)
    {
        if (!Counted(end)) {
            std::array<u8, TSP_PID_USE_ENTRIES> table{};
            Fill(el, UseMode::Resolution, end, table.data(), TSP_PID_USE_ENTRIES);
            u16 p = TSP_CONFLICT_FIRST_PID;
            while (p <= TSP_CONFLICT_LAST_PID && table[p] != 0) ++p;
            *pid = p;
            return p <= TSP_CONFLICT_LAST_PID;
        }
        // A PID nobody holds, or a lower one held only by el's own source.
        u32 best = FirstUnheld();
        const u32 src = SourceOf(el);
        const bool sharesPCR = SharesPCR(el.ePidType);
        for (u32 i = src == NO_ELEM ? NO_ELEM : m_sourceHead[src]; i != NO_ELEM && i < m_active; i = m_nextSame[i]) {
            const u16 p = m_elems[i].outPID;
            if (p < TSP_CONFLICT_FIRST_PID || p >= best) continue;
            if (m_onPid[p] == SourceOnPid(src, p) && (sharesPCR || m_pcrOnPid[p] == 0)) best = p;
        }
        *pid = static_cast<u16>(best);
        return best <= TSP_CONFLICT_LAST_PID;
    }

    // Gives el the new PID wherever it occurs: the records and this array.
    u32 Rewrite(const PidMuxInfo &el, u16 newPid)
    {
        const u32 rc = el.ePidType == PID_TYPE_EMM ? EMMs() : el.ePidType == PID_TYPE_OTHER ? Others()
                                                                                              : ExtendAllPrograms();
        if (rc != 0) return m_esWalkFailed ? TSP_CONFLICT_ERR_INPUT : rc;
        TSParam_st &p = *m_p;
        const u32 pidSlots = p.u32OutputPIDNumber;
        if (el.ePidType == PID_TYPE_PMT) {
            // The PMT of every listing of el's program; other programs keep theirs.
            const auto it = m_firstPos.find(el.u16PidOffset);
            for (u32 pos = it != m_firstPos.end() ? it->second : NO_ELEM; pos != NO_ELEM; pos = m_nextPos[pos]) {
                if (pos >= m_progEnd.size()) break;
                const size_t i = pos == 0 ? 0 : m_progEnd[pos - 1];
                p.pOutputProgram[m_elems[i].rec].u16PMTPID = newPid;
                SetPid(i, newPid);
            }
            return 0;
        }
        // Every other rewrite reaches only elements of el's source, in array order.
        const u32 src = SourceOf(el);
        for (u32 i = src == NO_ELEM ? NO_ELEM : m_sourceHead[src]; i != NO_ELEM; i = m_nextSame[i]) {
            const ElemRef &r = m_elems[i];
            switch (el.ePidType) {
            case PID_TYPE_PCR:
            case PID_TYPE_ES:
                if (r.type == PID_TYPE_PCR) {
                    // Only the program's own PCR is taken away or given back;
                    // the streams it rode on stay, a program without PCR
                    // gets none from a stream that moves.
                    const bool own = el.ePidType == PID_TYPE_PCR && r.prog == el.u16PidOffset;
                    if (!own && (newPid == TSP_PID_MAX || r.outPID == TSP_PID_MAX)) break;
                    OutputProg_st &prog = p.pOutputProgram[r.rec];
                    prog.u16PCRPID = newPid;
                    SetPid(i, newPid);
                    if (prog.u16PCRIndex < pidSlots)
                        p.pOutputPID[prog.u16PCRIndex].u16PID = newPid;
                    else
                        CONFLICT_ERR("[%s:%d] u16ProgramIndex[%u] has no pcr\r\n\n", r.rec);
                } else if (r.type == PID_TYPE_ES && newPid != TSP_PID_MAX) {
                    p.pOutputPID[r.rec].u16PID = newPid;
                    SetPid(i, newPid);
                }
                break;
            default:
                if (r.type == el.ePidType) {
                    p.pOutputPID[r.rec].u16PID = newPid;
                    SetPid(i, newPid);
                }
                break;
            }
        }
        return 0;
    }

private:
    u32 AddProgram()
    {
        const u32 pos = static_cast<u32>(m_progEnd.size());
        const u16 pi = m_progs[pos];
        const TSParam_st &c = *m_p;
        if (pi >= c.u32OutputProgramNumber) return TSP_CONFLICT_ERR_INPUT;
        const OutputProg_st &prog = c.pOutputProgram[pi];
        if (prog.u16PMTPID > PID_USABLE_MAX)
            log_printf("ERROR", "TSP", "[%s:%d] %s ProgList[%u] PMTPid[%u] error\n", m_owner, __LINE__, m_owner, pos,
                       prog.u16PMTPID);
        if (prog.u16PCRPID > TSP_PID_MAX)
            log_printf("ERROR", "TSP", "[%s:%d] %s ProgList[%u] PCRPid[%u] error\n", m_owner, __LINE__, m_owner, pos,
                       prog.u16PCRPID);
        u32 rc = Push({PID_TYPE_PMT, prog.u8SourceSlotID, prog.u16SourceChannelID, prog.u16SrcPMTPID, prog.u16PMTPID,
                       pi, pi});
        if (rc == 0)
            rc = Push({PID_TYPE_PCR, prog.u8SourceSlotID, prog.u16SourceChannelID, prog.u16SrcPCRPID, prog.u16PCRPID,
                       pi, pi});
        if (rc != 0) return rc;
        IndexList_st es;
        rc = TSP_GetOutProgESPIDIndexList(pi, m_p, &es);
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] %s OutTSIndex:%u Prog[%u][%u] TSP_GetOutProgESPIDIndexList fail:%u\n",
                       m_owner, __LINE__, m_owner, m_ts, pos, pi, rc);
            m_esWalkFailed = true;
            return rc;
        }
        for (u32 e = 0; e < es.u16IndexListNum; ++e) {
            IndexList_st ecm;
            rc = Ops().GetOutESECMPIDIndexList(es.aru16Index[e], m_p, &ecm);
            if (rc != 0) {
                log_printf("ERROR", "TSP",
                           "[%s:%d] %s OutTSIndex:%u Prog[%u][%u] ES[%u][%u] TSP_GetOutESECMPIDIndexList_CAM fail:%u\n",
                           m_owner, __LINE__, m_owner, m_ts, pos, pi, e, es.aru16Index[e], rc);
                return rc;
            }
            for (u32 k = 0; k < ecm.u16IndexListNum; ++k)
                if ((rc = AddPID(ecm.aru16Index[k], pi, PID_TYPE_ESECM, k)) != 0) return rc;
            if ((rc = AddPID(es.aru16Index[e], pi, PID_TYPE_ES, e)) != 0) return rc;
        }
        IndexList_st psecm;
        rc = TSP_GetOutProgPSECMPIDIndexList(pi, m_p, &psecm);
        if (rc != 0) {
            log_printf("ERROR", "TSP",
                       "[%s:%d] %s OutTSIndex:%u Prog[%u][%u] TSP_GetOutProgPSECMPIDIndexList fail:%u\n", m_owner,
                       __LINE__, m_owner, m_ts, pos, pi, rc);
            return rc;
        }
        for (u32 k = 0; k < psecm.u16IndexListNum; ++k)
            if ((rc = AddPID(psecm.aru16Index[k], pi, PID_TYPE_PSECM, k)) != 0) return rc;
        m_progEnd.push_back(m_elems.size());
        return 0;
    }

    u32 AddPID(u16 index, u16 prog, u8 type, u32 pos)
    {
        const TSParam_st &c = *m_p;
        if (index >= c.u32OutputPIDNumber) return TSP_CONFLICT_ERR_INPUT;
        const OutputPID_st &r = c.pOutputPID[index];
        if (r.u16PID > PID_USABLE_MAX)
            log_printf("ERROR", "TSP", "[%s:%d] %s PidList[%u] PidOffset[%u] PidType[%u] Pid[%u] error\n", m_owner,
                       __LINE__, m_owner, pos, index, type, r.u16PID);
        return Push({type, r.u8SrcSlot, r.u16SrcChannel, r.u16SrcPID, r.u16PID, prog, index});
    }

    u32 Push(const ElemRef &r)
    {
        // A consistent TS holds each record once; a store whose lists share
        // records could otherwise make this array without bound.
        const TSParam_st &c = *m_p;
        const size_t cap = 2 * size_t{c.u32OutputProgramNumber} + c.u32OutputPIDNumber;
        if (m_elems.size() >= cap) {
            log_printf("ERROR", "TSP", "[%s:%d] %s OutTSIndex:%u more elements than records\n", m_owner, __LINE__,
                       m_owner, m_ts);
            return TSP_ERR_ABNORMAL;
        }
        const u32 i = static_cast<u32>(m_elems.size());
        const auto [it, fresh] = m_sourceIds.try_emplace(SourceKey(r.slot, r.channel, r.srcPID),
                                                         static_cast<u32>(m_sourceHead.size()));
        if (fresh) {
            m_sourceHead.push_back(i);
            m_sourceTail.push_back(i);
        } else {
            m_nextSame[m_sourceTail[it->second]] = i;
            m_sourceTail[it->second] = i;
        }
        m_elems.push_back(r);
        m_source.push_back(it->second);
        m_nextSame.push_back(NO_ELEM);
        return 0;
    }

    static u64 SourceKey(u8 slot, u16 channel, u16 srcPID)
    {
        return u64{slot} << 32 | u64{channel} << 16 | srcPID;
    }
    u32 SourceOf(const PidMuxInfo &el) const
    {
        const auto it = m_sourceIds.find(SourceKey(el.u8SrcSlot, el.u16SrcChannel, el.u16SrcPID));
        return it != m_sourceIds.end() ? it->second : NO_ELEM;
    }
    static u64 SourcePidKey(u32 src, u16 pid) { return u64{src} << 16 | pid; }
    u32 SourceOnPid(u32 src, u16 pid) const
    {
        if (src == NO_ELEM) return 0;
        const auto it = m_sourceOnPid.find(SourcePidKey(src, pid));
        return it != m_sourceOnPid.end() ? it->second : 0;
    }

    // Brings the counts to the elements [0, end); false when they already
    // cover more (a program listed twice), which the caller answers by a scan.
    bool Counted(size_t end)
    {
        if (end < m_active) return false;
        if (m_onPid.empty()) {
            m_onPid.assign(PID_USABLE_MAX + 1u, 0);
            m_pcrOnPid.assign(PID_USABLE_MAX + 1u, 0);
        }
        for (; m_active < end; ++m_active) Enter(m_active);
        return true;
    }
    // Elements above 8190 (and PCRs of 8191) never block and are not counted.
    void Enter(size_t i)
    {
        const ElemRef &r = m_elems[i];
        if (r.outPID > PID_USABLE_MAX) return;
        if (m_onPid[r.outPID]++ == 0) m_held[r.outPID / 64] |= u64{1} << (r.outPID % 64);
        if (r.type == PID_TYPE_PCR) ++m_pcrOnPid[r.outPID];
        ++m_sourceOnPid[SourcePidKey(m_source[i], r.outPID)];
    }
    void Leave(size_t i)
    {
        const ElemRef &r = m_elems[i];
        if (r.outPID > PID_USABLE_MAX) return;
        if (--m_onPid[r.outPID] == 0) m_held[r.outPID / 64] &= ~(u64{1} << (r.outPID % 64));
        if (r.type == PID_TYPE_PCR) --m_pcrOnPid[r.outPID];
        --m_sourceOnPid[SourcePidKey(m_source[i], r.outPID)];
    }
    void SetPid(size_t i, u16 pid)
    {
        if (i < m_active) Leave(i);
        m_elems[i].outPID = pid;
        if (i < m_active) Enter(i);
    }
    // The lowest PID from 0x33 that no counted element holds, 0x1FFF if none to 0x1FFE.
    u32 FirstUnheld() const
    {
        for (u32 w = TSP_CONFLICT_FIRST_PID / 64; w < m_held.size(); ++w) {
            u64 held = m_held[w];
            if (w == TSP_CONFLICT_FIRST_PID / 64) held |= (u64{1} << (TSP_CONFLICT_FIRST_PID % 64)) - 1;
            if (~held != 0) return std::min<u32>(w * 64 + static_cast<u32>(std::countr_one(held)),
                                                 TSP_CONFLICT_LAST_PID + 1u);
        }
        return TSP_CONFLICT_LAST_PID + 1u;
    }

    TSParam_st *m_p;
    u16 m_ts;
    const char *m_owner;
    bool m_haveProgs = false, m_haveEMM = false, m_haveOther = false, m_esWalkFailed = false;
    std::vector<u16> m_progs;
    std::vector<size_t> m_progEnd;  // per listed program: end of its elements
    std::vector<ElemRef> m_elems;
    size_t m_emmBegin = 0, m_emmEnd = 0, m_otherBegin = 0, m_otherEnd = 0;
    std::unordered_map<u16, u32> m_firstPos;          // program -> first list position
    std::vector<u32> m_nextPos;                        // per position: next of the same program
    std::unordered_map<u16, size_t> m_emmFirst, m_otherFirst;  // record -> first element
    // Sources: (slot, channel, source PID) -> number; per element its number
    // and the next element of that source; per source its first and last.
    std::unordered_map<u64, u32> m_sourceIds;
    std::vector<u32> m_source, m_nextSame, m_sourceHead, m_sourceTail;
    // Counts over the elements [0, m_active), PIDs 0..8190.
    size_t m_active = 0;
    std::vector<u32> m_onPid, m_pcrOnPid;
    std::array<u64, TSP_PID_USE_ENTRIES / 64> m_held{};  // a bit per PID with m_onPid > 0
    std::unordered_map<u64, u32> m_sourceOnPid;         // (source, PID) -> elements
};

bool BadTS(TSParam_st *p, u16 ts) { return p == nullptr || ts >= p->u32OutputTSNumber; }

u16 PidBound(u32 type) { return type == PID_TYPE_PCR ? TSP_PID_USE_ENTRIES : TSP_PID_MAX; }

// One element of a resolution run (the run's elements walked so far are shared).
u32 HandleElement(Elements &run, u16 ts, u32 type, u16 progIndex, u16 offset, TSParam_st *p)
{
    PidMuxInfo el{};
    u32 rc = TSP_GetPidMuxInfo(ts, type, offset, p, &el);
    if (rc != 0) return rc;
    el.u16ProgramIndex = IsTSElement(type) ? TSP_INDEX_NONE : progIndex;
    size_t end = 0;
    if ((rc = run.ResolutionRange(el, &end)) != 0) return rc;
    if (el.u16OutPID >= TSP_PID_MAX) {
        // 8191 is never flagged; a larger value cannot index the table and
        // is left alone like every other entry above its bound.
        if (el.u16OutPID > TSP_PID_MAX)
            log_printf("ERROR", "TSP", "[%s:%d] TSP_AddOutputPidHandlePid OutTSIndex:%u PidOffset:%u Pid:%u error\n",
                       "TSP_AddOutputPidHandlePid", __LINE__, ts, offset, el.u16OutPID);
        return 0;
    }
    if (!run.Conflicts(el, end)) return 0;
    u16 pid = 0;
    if (!run.LowestFree(el, end, &pid)) {
        log_printf("ERROR", "TSP", "[%s:%d] TSP_AddOutputPidHandlePid OutTSIndex:%u PidOffset:%u no free pid\n",
                   "TSP_AddOutputPidHandlePid", __LINE__, ts, offset);
        return TSP_CONFLICT_ERR_NO_PID;
    }
    rc = run.Rewrite(el, pid);
    if (rc != 0)
        log_printf("ERROR", "TSP", "[%s:%d] TSP_AddOutputPidHandlePid OutTSIndex:%d TSP_ModifyOutputTSNewPid fail:%u\n",
                   "TSP_AddOutputPidHandlePid", __LINE__, ts, rc);
    return rc;
}

u32 HandleProgram(Elements &run, u16 ts, u16 pi, TSParam_st *p)
{
    IndexList_st es;
    u32 rc = TSP_GetOutProgESPIDIndexList(pi, p, &es);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] OutTSIndex:%u u16ProgramOffset:%u TSP_GetOutProgESPIDIndexList fail:%u\n", ts, pi, rc);
        return rc;
    }
    if ((rc = HandleElement(run, ts, PID_TYPE_PMT, pi, pi, p)) != 0) return rc;
    if ((rc = HandleElement(run, ts, PID_TYPE_PCR, pi, pi, p)) != 0) return rc;
    for (u32 e = 0; e < es.u16IndexListNum; ++e) {
        IndexList_st ecm;
        rc = Ops().GetOutESECMPIDIndexList(es.aru16Index[e], p, &ecm);
        if (rc != 0) {
            CONFLICT_ERR("[%s:%d] OutTSIndex:%u ES[%u][%u] TSP_GetOutESECMPIDIndexList_CAM fail:%u\n", ts, e,
                         es.aru16Index[e], rc);
            return rc;
        }
        for (u32 k = 0; k < ecm.u16IndexListNum; ++k)
            if ((rc = HandleElement(run, ts, PID_TYPE_ESECM, pi, ecm.aru16Index[k], p)) != 0) return rc;
        if ((rc = HandleElement(run, ts, PID_TYPE_ES, pi, es.aru16Index[e], p)) != 0) return rc;
    }
    IndexList_st psecm;
    rc = TSP_GetOutProgPSECMPIDIndexList(pi, p, &psecm);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] OutTSIndex:%u u16ProgramOffset:%u TSP_GetOutProgPSECMPIDIndexList fail:%u\n", ts, pi,
                     rc);
        return rc;
    }
    for (u32 k = 0; k < psecm.u16IndexListNum; ++k)
        if ((rc = HandleElement(run, ts, PID_TYPE_PSECM, pi, psecm.aru16Index[k], p)) != 0) return rc;
    return 0;
}

} // namespace

TSPConflictOps_st TSP_GetConflictOps() { return Ops(); }

void TSP_SetConflictOps(const TSPConflictOps_st &ops)
{
    TSPConflictOps_st &cur = Ops();
    if (ops.GetOutTSProgIndexList != nullptr) cur.GetOutTSProgIndexList = ops.GetOutTSProgIndexList;
    if (ops.GetOutTSEMMPIDIndexList != nullptr) cur.GetOutTSEMMPIDIndexList = ops.GetOutTSEMMPIDIndexList;
    if (ops.GetOutTSOtherPIDIndexList != nullptr) cur.GetOutTSOtherPIDIndexList = ops.GetOutTSOtherPIDIndexList;
    if (ops.GetOutESECMPIDIndexList != nullptr) cur.GetOutESECMPIDIndexList = ops.GetOutESECMPIDIndexList;
}

void TSP_ResetConflictOps() { Ops() = kDefaultOps; }

u32 TSP_AddOutputTSHandleServID(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] input ERROR\r\n\n");
        return TSP_CONFLICT_ERR_INPUT;
    }
    IndexList_st progs;
    const u32 rc = Ops().GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &progs);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandleServID OutTSIndex:%u TSP_GetOutTSProgIndexList fail:%u\n",
                     u16OutTSIndex, rc);
        return rc;
    }
    std::array<u32, TSP_SERVICE_ID_FLAG_WORDS> used{};
    const auto isSet = [&used](u32 s) { return (used[s / 32] >> (s % 32)) & 1u; };
    const auto set = [&used](u32 s) { used[s / 32] |= 1u << (s % 32); };
    TSParam_st &p = *pstParamTS;
    const u32 progSlots = p.u32OutputProgramNumber;
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        if (progs.aru16Index[k] >= progSlots) return TSP_CONFLICT_ERR_INPUT;
        OutputProg_st &prog = p.pOutputProgram[progs.aru16Index[k]];
        if (!isSet(prog.u16ServiceID)) {
            set(prog.u16ServiceID);
            continue;
        }
        // A list holds at most 300 programs, so a free ID always exists.
        u32 n = 1;
        while (n <= 0xFFFF && isSet(n)) ++n;
        if (n > 0xFFFF) return TSP_CONFLICT_ERR_INPUT;
        set(n);
        prog.u16ServiceID = static_cast<u16>(n);
    }
    return 0;
}

u32 TSP_AddOutputTSHandlePid(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] input ERROR\r\n\n");
        return TSP_CONFLICT_ERR_INPUT;
    }
    IndexList_st list;
    u32 rc = Ops().GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandlePid OutTSIndex:%u TSP_GetOutTSProgIndexList fail:%u\n",
                     u16OutTSIndex, rc);
        return rc;
    }
    Elements run(pstParamTS, u16OutTSIndex, "TSP_GetPidUseListByIndex");
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = HandleProgram(run, u16OutTSIndex, list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandlePid OutTSIndex:%u ProgList[%u][%u] fail:%u\n", u16OutTSIndex,
                         k, list.aru16Index[k], rc);
            return rc;
        }
    }
    rc = Ops().GetOutTSEMMPIDIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandlePid OutTSIndex:%u TSP_GetOutTSEMMPIDIndexList fail:%u\n",
                     u16OutTSIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = HandleElement(run, u16OutTSIndex, PID_TYPE_EMM, TSP_INDEX_NONE, list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandlePid OutTSIndex:%u EMMList[%u][%u] fail:%u\n", u16OutTSIndex, k,
                         list.aru16Index[k], rc);
            return rc;
        }
    }
    rc = Ops().GetOutTSOtherPIDIndexList(u16OutTSIndex, pstParamTS, &list);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandlePid OutTSIndex:%u TSP_GetOutTSOtherPIDIndexList fail:%u\n",
                     u16OutTSIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        rc = HandleElement(run, u16OutTSIndex, PID_TYPE_OTHER, TSP_INDEX_NONE, list.aru16Index[k], pstParamTS);
        if (rc != 0) {
            CONFLICT_ERR("[%s:%d] TSP_AddOutputTSHandlePid OutTSIndex:%u OtherList[%u][%u] fail:%u\n", u16OutTSIndex,
                         k, list.aru16Index[k], rc);
            return rc;
        }
    }
    return 0;
}

u32 TSP_AddOutputProgramHandlePid(u16 u16OutTSIndex, u16 u16ProgramOffset, TSParam_st *pstParamTS)
{
    if (BadTS(pstParamTS, u16OutTSIndex) || u16ProgramOffset >= pstParamTS->u32OutputProgramNumber) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutputProgramHandlePid u8OutputTSIndex:%u u16ProgramOffset:%u error\n",
                     u16OutTSIndex, u16ProgramOffset);
        return TSP_CONFLICT_ERR_INPUT;
    }
    Elements run(pstParamTS, u16OutTSIndex, "TSP_GetPidUseListByIndex");
    return HandleProgram(run, u16OutTSIndex, u16ProgramOffset, pstParamTS);
}

u32 TSP_AddOutputPidHandlePid(u16 u16OutTSIndex, u32 ePidType, u16 u16ProgramIndex, u16 u16PidOffset,
                              TSParam_st *pstParamTS)
{
    if (BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutputPidHandlePid OutTSIndex:%u error\n", u16OutTSIndex);
        return TSP_CONFLICT_ERR_INPUT;
    }
    Elements run(pstParamTS, u16OutTSIndex, "TSP_GetPidUseListByIndex");
    return HandleElement(run, u16OutTSIndex, ePidType, u16ProgramIndex, u16PidOffset, pstParamTS);
}

u32 TSP_ModifyOutputTSNewPid(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u16 u16NewPid, TSParam_st *pstParamTS)
{
    if (pstInfo == nullptr || pstParamTS == nullptr || !IsKnownType(pstInfo->ePidType) ||
        u16NewPid >= PidBound(pstInfo->ePidType))
        return TSP_CONFLICT_ERR_INPUT;
    if (u16OutTSIndex >= pstParamTS->u32OutputTSNumber) {
        CONFLICT_ERR("[%s:%d] TSP_ModifyOutputTSNewPid TsIndex:%u out of range\n", u16OutTSIndex);
        return TSP_CONFLICT_ERR_INPUT;
    }
    Elements run(pstParamTS, u16OutTSIndex, "TSP_ModifyOutputTSNewPid");
    return run.Rewrite(*pstInfo, u16NewPid);
}

u32 TSP_CheckOutPidInfo(u32 ePidType, u16 u16PidOffset, TSParam_st *pstParamTS)
{
    bool ok = pstParamTS != nullptr && IsKnownType(ePidType);
    if (ok)
        ok = u16PidOffset < (IsProgElement(ePidType) ? pstParamTS->u32OutputProgramNumber.load()
                                                     : pstParamTS->u32OutputPIDNumber.load());
    if (ok) return 0;
    CONFLICT_ERR("[%s:%d] TSP_CheckOutPidInfo ePidType:%u u16PidOffset:%u error\n", ePidType, u16PidOffset);
    return TSP_CONFLICT_ERR_INPUT;
}

u32 TSP_GetPidMuxInfo(u16 u16OutTSIndex, u32 ePidType, u16 u16PidOffset, TSParam_st *pstParamTS,
                      PidMuxInfo *pstInfo)
{
    if (pstInfo == nullptr || BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] TSP_GetPidMuxInfo u8OutputTSIndex:%u input error\n", u16OutTSIndex);
        return TSP_CONFLICT_ERR_INPUT;
    }
    u32 rc = TSP_CheckOutPidInfo(ePidType, u16PidOffset, pstParamTS);
    if (rc != 0) return rc;
    const TSParam_st &c = *pstParamTS;
    PidMuxInfo info{};
    info.ePidType = ePidType;
    info.u16PidOffset = u16PidOffset;
    if (IsProgElement(ePidType)) {
        const OutputProg_st &prog = c.pOutputProgram[u16PidOffset];
        info.u16ProgramIndex = u16PidOffset;
        info.u8SrcSlot = prog.u8SourceSlotID;
        info.u16SrcChannel = prog.u16SourceChannelID;
        info.u16SrcPID = ePidType == PID_TYPE_PMT ? prog.u16SrcPMTPID : prog.u16SrcPCRPID;
        info.u16OutPID = ePidType == PID_TYPE_PMT ? prog.u16PMTPID : prog.u16PCRPID;
    } else {
        const OutputPID_st &pid = c.pOutputPID[u16PidOffset];
        if (pid.u8PIDType != ePidType) {
            CONFLICT_ERR("[%s:%d] TSP_GetPidMuxInfo u8OutputTSIndex:%u u16PidOffset:%d ePidType:%u PidType error\n",
                         u16OutTSIndex, u16PidOffset, ePidType);
            return TSP_CONFLICT_ERR_INPUT;
        }
        info.u16ProgramIndex = IsTSElement(ePidType) ? TSP_INDEX_NONE : Low16(pid.u32ProgIndex);
        info.u8SrcSlot = pid.u8SrcSlot;
        info.u16SrcChannel = pid.u16SrcChannel;
        info.u16SrcPID = pid.u16SrcPID;
        info.u16OutPID = pid.u16PID;
    }
    *pstInfo = info;
    return 0;
}

u32 TSP_GetPidUseListByIndex(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u32 u32TableSize,
                             TSParam_st *pstParamTS, u8 *pu8UseTable)
{
    if (pstInfo == nullptr || pu8UseTable == nullptr || u32TableSize < TSP_PID_MAX ||
        BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] TSP_GetPidUseListByIndex OutTSIndex:%u input error\n", u16OutTSIndex);
        return TSP_CONFLICT_ERR_INPUT;
    }
    Elements run(pstParamTS, u16OutTSIndex, "TSP_GetPidUseListByIndex");
    size_t end = 0;
    const u32 rc = run.ResolutionRange(*pstInfo, &end);
    if (rc != 0) return rc;
    run.Fill(*pstInfo, UseMode::Resolution, end, pu8UseTable, std::min<u32>(u32TableSize, TSP_PID_USE_ENTRIES));
    return 0;
}

u32 TSP_GetPidUseListByOutputTsIdex(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u32 u32TableSize,
                                    TSParam_st *pstParamTS, u8 *pu8UseTable)
{
    if (pstInfo == nullptr || pu8UseTable == nullptr || u32TableSize < TSP_PID_MAX ||
        BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] TSP_GetPidUseListByOutputTsIdex OutTSIndex:%u input error\n", u16OutTSIndex);
        return TSP_CONFLICT_ERR_INPUT;
    }
    Elements run(pstParamTS, u16OutTSIndex, "TSP_GetPidUseListByOutputTsIdex");
    const u32 rc = run.Everything();
    if (rc != 0) return rc;
    run.Fill(*pstInfo, UseMode::WebCheck, run.Size(), pu8UseTable, std::min<u32>(u32TableSize, TSP_PID_USE_ENTRIES));
    return 0;
}

u32 TSP_GetPidUseList(u16 u16OutTSIndex, const PidMuxInfo *pstInfo, u32 u32TableSize, TSParam_st *pstParamTS,
                      u8 *pu8UseTable)
{
    if (pstInfo == nullptr || u32TableSize < TSP_PID_MAX || pu8UseTable == nullptr || pstParamTS == nullptr) {
        CONFLICT_ERR("[%s:%d] TSP_GetPidUseList OutTSIndex:%u TableSize:%u input error\n", u16OutTSIndex,
                     u32TableSize);
        return TSP_CONFLICT_ERR_INPUT;
    }
    return TSP_GetPidUseListByOutputTsIdex(pstInfo, u16OutTSIndex, u32TableSize, pstParamTS, pu8UseTable);
}

u32 TSP_CheckPidConflict(const PidMuxInfo *pstInfo, u16 u16OutTSIndex, u16 u16NewPid, TSParam_st *pstParamTS,
                         u8 *pu8Flag)
{
    if (pu8Flag == nullptr || u16NewPid >= TSP_PID_USE_ENTRIES) {
        CONFLICT_ERR("[%s:%d] TSP_CheckPidConflict OutTSIndex:%u NewPid:%u error\n", u16OutTSIndex, u16NewPid);
        return TSP_CONFLICT_ERR_INPUT;
    }
    std::array<u8, TSP_PID_USE_ENTRIES> table{};
    const u32 rc = TSP_GetPidUseList(u16OutTSIndex, pstInfo, TSP_PID_USE_ENTRIES, pstParamTS, table.data());
    if (rc != 0) return rc;
    *pu8Flag = table[u16NewPid] != 0 ? 1 : 0;
    return 0;
}

u32 TSP_ModifyBroadcastPid(u16 u16OutTSIndex, const PidMuxInfo *pstInfo, u16 u16NewPid, TSParam_st *pstParamTS)
{
    if (pstInfo == nullptr || BadTS(pstParamTS, u16OutTSIndex) || u16NewPid >= PidBound(pstInfo->ePidType)) {
        CONFLICT_ERR("[%s:%d] TSP_ModifyBroadcastPid OutTSIndex:%u NewPid:%u error\n", u16OutTSIndex, u16NewPid);
        return TSP_CONFLICT_ERR_INPUT;
    }
    return TSP_ModifyOutputTSNewPid(pstInfo, u16OutTSIndex, u16NewPid, pstParamTS);
}

u32 TSP_CheckOutputPidConflict(u16 u16OutTSIndex, u32 ePidType, u16 u16PidOffset, u16 u16NewPid,
                               TSParam_st *pstParamTS, u8 *pu8Result)
{
    if (pstParamTS == nullptr || pu8Result == nullptr || u16NewPid >= PidBound(ePidType)) {
        CONFLICT_ERR("[%s:%d] NewPid:%d error\n", u16NewPid);
        return TSP_CONFLICT_ERR_INPUT;
    }
    PidMuxInfo info{};
    u32 rc = TSP_GetPidMuxInfo(u16OutTSIndex, ePidType, u16PidOffset, pstParamTS, &info);
    if (rc != 0) return rc;
    u8 taken = 0;
    if ((rc = TSP_CheckPidConflict(&info, u16OutTSIndex, u16NewPid, pstParamTS, &taken)) != 0) return rc;
    if (taken != 0) {
        *pu8Result = TSP_PID_CONFLICT_RESULT;
        return 0;
    }
    return TSP_ModifyBroadcastPid(u16OutTSIndex, &info, u16NewPid, pstParamTS);
}

u32 TSP_AddOutProgHandleChannelNum(u16 u16OutTSIndex, u16 u16ProgramOffset, TSParam_st *pstParamTS)
{
    if (BadTS(pstParamTS, u16OutTSIndex) || u16ProgramOffset >= pstParamTS->u32OutputProgramNumber) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutProgHandleChannelNum u8OutputTSIndex:%u u16ProgramOffset:%u error\n",
                     u16OutTSIndex, u16ProgramOffset);
        return TSP_CONFLICT_ERR_INPUT;
    }
    IndexList_st progs;
    const u32 rc = TSP_GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &progs);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutProgHandleChannelNum OutTSIndex:%u TSP_GetOutTSProgIndexList fail\n",
                     u16OutTSIndex);
        return rc;
    }
    TSParam_st &p = *pstParamTS;
    const TSParam_st &c = p;
    const OutputProg_st &self = c.pOutputProgram[u16ProgramOffset];
    const auto key = [](const OutputProg_st &r) { return u32{r.u16MajorChannel} << 10 | r.u16MinorChannel; };
    const auto inRange = [](const OutputProg_st &r) {
        return r.u16MajorChannel <= TSP_CHANNEL_NUMBER_MAX && r.u16MinorChannel <= TSP_CHANNEL_NUMBER_MAX;
    };
    bool replace = !inRange(self);
    // Pairs held in the TS, as major * 1024 + minor; the program's own counts.
    std::vector<u32> held;
    held.reserve(progs.u16IndexListNum + 1u);
    if (inRange(self)) held.push_back(key(self));
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        const u16 pi = progs.aru16Index[k];
        if (pi == u16ProgramOffset) continue;
        const OutputProg_st &other = c.pOutputProgram[pi];
        if (other.u16MajorChannel == self.u16MajorChannel && other.u16MinorChannel == self.u16MinorChannel)
            replace = true;
        if (inRange(other)) held.push_back(key(other));
    }
    if (!replace) return 0;
    std::sort(held.begin(), held.end());
    held.erase(std::unique(held.begin(), held.end()), held.end());
    // The first pair, majors then minors ascending, that nobody holds.
    u32 pair = 0;
    for (const u32 h : held) {
        if (h != pair) break;
        ++pair;
    }
    if (pair >= (TSP_CHANNEL_NUMBER_MAX + 1u) * (TSP_CHANNEL_NUMBER_MAX + 1u)) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutProgHandleChannelNum OutTSIndex:%u u16ProgramOffset:%u no free channel\n",
                     u16OutTSIndex, u16ProgramOffset);
        return TSP_CONFLICT_ERR_NO_CHANNEL;
    }
    OutputProg_st &prog = p.pOutputProgram[u16ProgramOffset];
    prog.u16MajorChannel = static_cast<u16>(pair >> 10);
    prog.u16MinorChannel = static_cast<u16>(pair & 0x3FF);
    return 0;
}

u32 TSP_AddOutTSHandleChannelNum(u16 u16OutTSIndex, TSParam_st *pstParamTS)
{
    if (BadTS(pstParamTS, u16OutTSIndex)) {
        CONFLICT_ERR("[%s:%d] input ERROR\r\n\n");
        return TSP_CONFLICT_ERR_INPUT;
    }
    IndexList_st progs;
    u32 rc = TSP_GetOutTSProgIndexList(u16OutTSIndex, pstParamTS, &progs);
    if (rc != 0) {
        CONFLICT_ERR("[%s:%d] TSP_AddOutTSHandleChannelNum OutTSIndex:%d TSP_GetOutTSProgIndexList fail\n",
                     u16OutTSIndex);
        return rc;
    }
    TSParam_st &p = *pstParamTS;
    const u16 tsid = std::as_const(p.pOutputTS)[u16OutTSIndex].u16TSID;
    // Last to first: the first program in list order keeps a shared pair.
    for (u32 k = progs.u16IndexListNum; k-- > 0;) {
        const u16 pi = progs.aru16Index[k];
        rc = TSP_AddOutProgHandleChannelNum(u16OutTSIndex, pi, pstParamTS);
        if (rc != 0) {
            CONFLICT_ERR("[%s:%d] TSP_AddOutTSHandleChannelNum TSP_AddOutProgHandleChannelNum:[%u][%u] fail\n", k,
                         pi);
            return rc;
        }
        p.pOutputProgram[pi].u16ChannelTSID = tsid;
    }
    return 0;
}
