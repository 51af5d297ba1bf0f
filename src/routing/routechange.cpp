/*
 * Checks and applies a new set of destinations for an input TS, program or PID. The check
 * functions compare the wanted channels with content already routed there; the process functions
 * don't call them, so a conflict has to be caught beforehand. Applying runs through one template:
 * read the record's present destinations, let TSP_ProcessDest store the difference, then send the
 * deletions and after them the additions. Two shared tables are involved: aru8LUTDestSlot with the
 * destination slots in use, and mergePorgramDest, where the program check notes channels to
 * withdraw later. Further down, the PID filter flags of a program are set and passed on.
 */
#include "routing/routechange.h"

#include "board/resource.h"
#include "core/log.h"
#include "routing/mux.h"
#include "routing/streamsend.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

#define RC_LOG(level, fmt, ...) LOG_AT(level, "TSP", fmt __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 ERR_PARAM = 2050;
constexpr u32 ERR_OUT_OF_RANGE = 2051;
constexpr u32 ERR_PROG_EXISTS = 2058;
constexpr u32 ERR_PID_EXISTS = 2062;
// Marks an unused arstSlot entry in a withdrawal record.
constexpr u8 SLOT_FREE = 255;

using Mask = u32[TSP_DEST_MASK_WORDS];

// Calls f with each channel set in the mask, in ascending order: bit 5 of word 1 is channel 32 * 1
// + 5 = 37. The walk can't be stopped from inside, so a callback that has met an error must itself
// ignore the remaining channels.
template <typename F>
void EachChannel(const u32 *mask, F f)
{
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
        if (mask[w] == 0) continue;
        for (u32 b = 0; b < 32; ++b)
            if (mask[w] >> b & 1) f(static_cast<u16>(32 * w + b));
    }
}

// Limits the count to the size of arstDest, so a count that is too large can't lead a loop past
// the array.
u8 Entries(const DestInfo *d) { return std::min<u8>(d->u8DestNum, TSP_DEST_NUM); }

// The change of one record with rollback; Del and Add are the senders.
template <typename Rec, typename Del, typename Add>
u32 Change(Rec &rec, u32 (*bypass)[TSP_DEST_MASK_WORDS], const DestInfo *newDest, TSParam_st *store,
           const char *delName, const char *addName, Del del, Add add)
{
    // TSP_ProcessDest writes straight into the record and into aru8LUTDestSlot, so both are copied
    // before it runs. The bypass masks of a TS are part of its record and are covered by the same
    // copy.
    const Rec saved = rec;
    u8 savedLUT[TSP_DEST_NUM];
    std::memcpy(savedLUT, aru8LUTDestSlot, sizeof(savedLUT));
    DestInfo oldDest{}, delDest{}, addDest{};
    u32 rc = TSP_GetDestInfo(rec.aru8DestSlot, rec.aru32DestChannel, bypass, &oldDest);
    if (rc != 0) {
        RC_LOG("ERROR", "TSP_GetDestInfo Error:enErrCode[%08X]\n", rc);
        // Nothing has been changed yet, so there is nothing to roll back.
        return rc;
    }
    rc = TSP_ProcessDest(&oldDest, newDest, rec.aru8DestSlot, rec.aru32DestChannel, bypass, &delDest, &addDest,
                         store);
    if (rc != 0) {
        RC_LOG("ERROR", "TSP_ProcessDest Error:enErrCode[%08X]\n", rc);
    } else if ((rc = del(&delDest)) != 0) {
        // The chain stops at the first failure: the additions are sent only when the deletions
        // went through, and neither is sent when the difference couldn't be worked out.
        RC_LOG("ERROR", "%s Error:enErrCode[%08X]\n", delName, rc);
    } else if ((rc = add(&addDest)) != 0) {
        RC_LOG("ERROR", "%s Error:enErrCode[%08X]\n", addName, rc);
    }
    // A failure in any of the three steps puts back the record and the slot table together;
    // restoring one without the other would leave a routed slot without an index, or an index
    // without its content.
    if (rc != 0) {
        rec = saved;
        std::memcpy(aru8LUTDestSlot, savedLUT, sizeof(savedLUT));
    }
    return rc;
}

}  // namespace

// Finds the withdrawal record of a program or appends one. With two records for programs 7 and 9,
// asking for 9 gives index 1; asking for 12 fills record 2 and raises u32RecordNum to 3. Records
// no longer in use are passed over but not refilled here.
u32 TSP_GetRmDestProgramIndex(u16 u16ProgIndex, u16 *pu16RecordIndex)
{
    if (pu16RecordIndex == nullptr) return ERR_PARAM;
    MergeProgramDest_st &m = mergePorgramDest;
    const u32 n = std::min(m.u32RecordNum, MAX_DELDEST_PROGRAM);
    for (u32 i = 0; i < n; ++i) {
        if (m.arstRecord[i].u8InUse == 1 && m.arstRecord[i].u16ProgIndex == u16ProgIndex) {
            *pu16RecordIndex = static_cast<u16>(i);
            return 0;
        }
    }
    // Reached only when no record matched; n was limited above, so equality means the table is
    // full.
    if (n >= MAX_DELDEST_PROGRAM) {
        RC_LOG("ERROR", "Up to MAX_DELDEST_PROGRAM(%u)\n", MAX_DELDEST_PROGRAM);
        return ERR_OUT_OF_RANGE;
    }
    MergeProgramRecord_st &r = m.arstRecord[n];
    // Wipes whatever an earlier use left in the record, its channel masks above all, since these
    // are only ever added to by the program check.
    r = MergeProgramRecord_st{};
    // TSP_GetRmDestSlotIndex takes only entries that hold SLOT_FREE, so a fresh record must carry
    // that value in all of them.
    for (auto &s : r.arstSlot) s.u8Slot = SLOT_FREE;
    r.u16ProgIndex = u16ProgIndex;
    r.u8InUse = 1;
    m.u32RecordNum = n + 1;
    RC_LOG("INFO", "Can't find a RmProgram index in mergePorgramDest, So add a new one\n");
    *pu16RecordIndex = static_cast<u16>(n);
    return 0;
}

// Finds the entry of a slot within a withdrawal record or claims the first free one. Failure is a
// plain 1, not one of the 205x codes.
u32 TSP_GetRmDestSlotIndex(u8 u8Slot, u16 u16RecordIndex, u8 *pu8SlotIndex)
{
    if (pu8SlotIndex == nullptr || u16RecordIndex >= MAX_DELDEST_PROGRAM) return 1;
    MergeProgramRecord_st &r = mergePorgramDest.arstRecord[u16RecordIndex];
    // Entries are claimed from the front and counted as they go, so those in use lie below
    // u8SlotNum and the search can end there.
    const u8 n = std::min<u8>(r.u8SlotNum, TSP_DEST_NUM);
    for (u8 i = 0; i < n; ++i) {
        if (r.arstSlot[i].u8Slot == u8Slot) {
            *pu8SlotIndex = i;
            return 0;
        }
    }
    for (u8 i = 0; i < TSP_DEST_NUM; ++i) {
        if (r.arstSlot[i].u8Slot == SLOT_FREE) {
            r.arstSlot[i].u8Slot = u8Slot;
            ++r.u8SlotNum;
            *pu8SlotIndex = i;
            return 0;
        }
    }
    RC_LOG("ERROR", "Can't GET u8SlotIndex\n");
    return 1;
}

// Refuses a TS destination when a program or other PID of the same TS is already sent to that
// channel on its own, as the channel would then get it twice. Channels marked for bypass must pass
// two further tests. The first conflict decides the result, and nothing is changed.
u32 TSP_CheckTSDestParam(u16 u16InTSIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS)
{
    if (pstNewDest == nullptr || pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstParamTS[%p],u16InTSIndex[%u]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstParamTS), u16InTSIndex);
        return ERR_PARAM;
    }
    auto progs = std::make_unique<IndexList_st>();
    auto others = std::make_unique<IndexList_st>();
    u32 rc = TSP_GetInTSProgIndexList(u16InTSIndex, pstParamTS, progs.get());
    if (rc != 0) {
        RC_LOG("ERROR", "TSP_GetInTSProgIndexList Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    if ((rc = TSP_GetInTSOtherPIDIndexList(u16InTSIndex, pstParamTS, others.get())) != 0) {
        RC_LOG("ERROR", "TSP_GetInTSOtherPIDIndexList Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    const InputTS_st &ts = std::as_const(pstParamTS->pInputTS)[u16InTSIndex];
    // A CAM index of 0 or 1 names a CAM, a larger one means none. The answer is the same for each
    // channel, so it is worked out once before the loops.
    bool progViaCAM = false;
    for (u16 i = 0; i < progs->u16IndexListNum; ++i)
        if (std::as_const(pstParamTS->pInputProgram)[progs->aru16Index[i]].u8CAMIndex <= 1) progViaCAM = true;
    for (u8 k = 0; k < Entries(pstNewDest); ++k) {
        const DestEntry_st &e = pstNewDest->arstDest[k];
        u32 result = 0;
        EachChannel(e.aru32DestChannel, [&](u16 c) {
            // EachChannel goes on after an error; this keeps the first code from being overwritten
            // by a later channel.
            if (result != 0) return;
            for (u16 i = 0; i < progs->u16IndexListNum; ++i) {
                const u16 p = progs->aru16Index[i];
                if (TSP_IfInputProgOutputs2DestChannel(p, e.u8DestSlot, c, pstParamTS) == 1) {
                    RC_LOG("ERROR", "Service[%d] in TS already output to Channel[%u] of Slot[%u]\n",
                           std::as_const(pstParamTS->pInputProgram)[p].u16ServiceID, c, e.u8DestSlot);
                    result = ERR_PROG_EXISTS;
                    return;
                }
            }
            for (u16 i = 0; i < others->u16IndexListNum; ++i) {
                const u16 x = others->aru16Index[i];
                if (TSP_IfInputPIDOutputs2DestChannel(x, e.u8DestSlot, c, pstParamTS) == 1) {
                    RC_LOG("ERROR", "PID[%d] in TS already output to Channel[%u] of Slot[%u]\n",
                           std::as_const(pstParamTS->pInputPID)[x].u16PID, c, e.u8DestSlot);
                    result = ERR_PID_EXISTS;
                    return;
                }
            }
            // The tests below concern only channels with the bypass mark. For channel 37 that is
            // bit 5 of word 1.
            if ((e.aru32BypassChannel[c / 32] >> (c % 32) & 1) == 0) return;
            // The TS itself goes through no CAM but at least one of its programs does, and such a
            // TS can't be bypassed.
            if (ts.u8CAMIndex > 1 && progViaCAM) {
                RC_LOG("ERROR", "channel [%d] mux to cam , can't set bypass\n", ts.u16Channel);
                result = TSP_ERR_DESCRAMBLE_BYPASS;
                return;
            }
            // Status 0 and 1 let the channel be bypassed; any other value is reported as a channel
            // that already has a program.
            const u32 status = Resource_getOutputChannelStatus(e.u8DestSlot, static_cast<u8>(c));
            if (status != 0 && status != 1) {
                RC_LOG("ERROR", "Channel[%u] of Slot[%u] already has prog,can not bypass to this channel\n", c,
                       e.u8DestSlot);
                result = ERR_PROG_EXISTS;
            }
        });
        if (result != 0) return result;
    }
    return 0;
}

// The counterpart of the TS check: refuses a channel that already gets the whole TS of this
// program. A program with u8NewFlag set to 1 is the exception, and for it this check isn't
// read-only: it notes the channel in mergePorgramDest.
u32 TSP_CheckProgDestParam(u16 u16InProgIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS)
{
    if (pstNewDest == nullptr || pstParamTS == nullptr ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstParamTS[%p],u16InProgIndex[%u]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstParamTS), u16InProgIndex);
        return ERR_PARAM;
    }
    const InputProg_st &p = std::as_const(pstParamTS->pInputProgram)[u16InProgIndex];
    for (u8 k = 0; k < Entries(pstNewDest); ++k) {
        const DestEntry_st &e = pstNewDest->arstDest[k];
        u32 result = 0;
        EachChannel(e.aru32DestChannel, [&](u16 c) {
            if (result != 0) return;
            if (TSP_IfInputTSOutputs2DestChannel(p.u16TSIndex, e.u8DestSlot, c, pstParamTS) != 1) return;
            if (p.u8NewFlag != 1) {
                RC_LOG("ERROR", "Service[%u] already output to Channel[%u] of Slot[%u] in TS level\n", p.u16ServiceID,
                       c, e.u8DestSlot);
                result = ERR_PROG_EXISTS;
                return;
            }
            // A new program of a routed TS: accepted, withdrawn at the next apply.
            u16 r = 0;
            u8 s = 0;
            if (TSP_GetRmDestProgramIndex(u16InProgIndex, &r) != 0) return;
            if (TSP_GetRmDestSlotIndex(e.u8DestSlot, r, &s) != 0) return;
            // Adds to the channels noted by earlier calls: channel 37 sets bit 5 of word 1 and
            // leaves the other bits alone.
            mergePorgramDest.arstRecord[r].arstSlot[s].aru32DestChannel[c / 32] |= 1u << (c % 32);
        });
        if (result != 0) return result;
    }
    return 0;
}

// Refuses destinations whose slot doesn't support PID routing and channels that already get the
// PID's whole TS. The latter case returns ERR_PROG_EXISTS, the same code as in the program check.
u32 TSP_CheckPIDDestParam(u16 u16InPIDIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS)
{
    if (pstNewDest == nullptr || pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstParamTS[%p],u16InPIDIndex[%u]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstParamTS), u16InPIDIndex);
        return ERR_PARAM;
    }
    // Every slot is read from the resource table: refuse one beyond it first.
    for (u8 k = 0; k < Entries(pstNewDest); ++k) {
        // All slots are tested in a pass of their own, so a bad last entry is refused before any
        // resource is read for the first.
        if (pstNewDest->arstDest[k].u8DestSlot > TSP_SLOT_MAX) {
            RC_LOG("ERROR", "Input Error:u8DestSlot[%u]\n", pstNewDest->arstDest[k].u8DestSlot);
            return ERR_PARAM;
        }
    }
    const InputPID_st &x = std::as_const(pstParamTS->pInputPID)[u16InPIDIndex];
    for (u8 k = 0; k < Entries(pstNewDest); ++k) {
        const DestEntry_st &e = pstNewDest->arstDest[k];
        const Resource_st *res = Resource_GetHandle(e.u8DestSlot);
        // A slot without a resource entry and one that can't route single PIDs give the same
        // answer.
        if (res == nullptr || res->u8PidRoutingSupport == 0) return TSP_ERR_PID_MUX;
        u32 result = 0;
        EachChannel(e.aru32DestChannel, [&](u16 c) {
            if (result != 0) return;
            if (TSP_IfInputTSOutputs2DestChannel(x.u16TSIndex, e.u8DestSlot, c, pstParamTS) == 1) {
                RC_LOG("ERROR", "PID[%u] already output to Channel[%u] of Slot[%u] in TS level\n", x.u16PID, c,
                       e.u8DestSlot);
                result = ERR_PROG_EXISTS;
            }
        });
        if (result != 0) return result;
    }
    return 0;
}

// Turns the old and new destination sets into a set to delete and a set to add, writing each
// change into the record's arrays on the way. The order matters: deletions first, then release of
// slot indexes, a fresh read of the record, and the additions against that. An error can come
// after some arrays have been changed, so the caller has to keep copies, as Change does.
u32 TSP_ProcessDest(DestInfo *pstOldDest, const DestInfo *pstNewDest, u8 *aru8DestSlot,
                    u32 (*aru32DestChannel)[TSP_DEST_MASK_WORDS], u32 (*aru32BypassChannel)[TSP_DEST_MASK_WORDS],
                    DestInfo *pstDelDest, DestInfo *pstAddDest, TSParam_st *pstParamTS)
{
    if (pstOldDest == nullptr || pstNewDest == nullptr || aru8DestSlot == nullptr || aru32DestChannel == nullptr ||
        pstDelDest == nullptr || pstAddDest == nullptr) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstOldDest[%p],aru8DestSlot[%p],aru32DestChannel[%p]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstOldDest),
               static_cast<void *>(aru8DestSlot), static_cast<void *>(aru32DestChannel));
        return ERR_PARAM;
    }
    *pstDelDest = DestInfo{};
    *pstAddDest = DestInfo{};
    // Programs and PIDs have no bypass masks and pass null; their bypass bits then count as 0
    // throughout.
    const bool ts = aru32BypassChannel != nullptr;

    // Deletions.
    for (u8 k = 0; k < Entries(pstOldDest); ++k) {
        DestEntry_st &E = pstOldDest->arstDest[k];
        const u8 s = E.u8DestSlot;
        // D is the entry just past the count and joins the set only when the count is raised. The
        // count grows by at most one per old slot, so it never exceeds k and the index stays
        // inside the array.
        DestEntry_st &D = pstDelDest->arstDest[pstDelDest->u8DestNum];
        D.u8DestSlot = s;
        u8 n = 0;
        // The slot is missing from the new set, so it goes as a whole with all its old channels.
        if (TSP_GetDestSlotInfoIndex(s, pstNewDest, &n) != 0) {
            const u32 rc = TSP_DelDestSlot(s, aru8DestSlot, aru32DestChannel, aru32BypassChannel);
            if (rc != 0) {
                RC_LOG("ERROR", "TSP_DelDestSlot Error:u8DestSlot[%u],enErrCode[%08X]\n", s, rc);
                return rc;
            }
            std::memcpy(D.aru32DestChannel, E.aru32DestChannel, sizeof(Mask));
            ++pstDelDest->u8DestNum;
            continue;
        }
        const DestEntry_st &N = pstNewDest->arstDest[n];
        bool any = false;
        for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
            const u32 eb = ts ? E.aru32BypassChannel[w] : 0, nb = ts ? N.aru32BypassChannel[w] : 0;
            // Skips words with no old channel, and words whose channels and bypass marks are both
            // unchanged. Comparing the channels alone would miss a change of the mark.
            if (E.aru32DestChannel[w] == 0 || (E.aru32DestChannel[w] == N.aru32DestChannel[w] && eb == nb)) continue;
            for (u32 b = 0; b < 32; ++b) {
                const u32 bit = 1u << b;
                if ((E.aru32DestChannel[w] & bit) == 0) continue;
                // Example: old channels 1 and 2 without bypass, new channels 2 and 3 with 2
                // bypassed. Channel 1 leaves and channel 2 gains the mark, so both are deleted;
                // the additions then bring 2 back with bypass, and 3 without. A lost mark is
                // handled the same way.
                const bool leaves = (N.aru32DestChannel[w] & bit) == 0;
                const bool losesBypass = (eb & bit) != 0 && (nb & bit) == 0;
                // A channel that gains the bypass mark is dropped and sent again
                // bypassed, so the destination rebuilds it.
                const bool gainsBypass = (eb & bit) == 0 && (nb & bit) != 0;
                if (!leaves && !losesBypass && !gainsBypass) continue;
                const u16 c = static_cast<u16>(32 * w + b);
                const u32 rc = TSP_DelDestChannel(s, c, aru8DestSlot, aru32DestChannel, aru32BypassChannel);
                if (rc != 0) {
                    RC_LOG("ERROR", "TSP_DelDestChannel Error:u8DestSlot[%u],Channel[%u],enErrCode[%08X]\n", s, c, rc);
                    return rc;
                }
                E.aru32DestChannel[w] &= ~bit;
                E.aru32BypassChannel[w] &= ~bit;
                D.aru32DestChannel[w] |= bit;
                any = true;
            }
        }
        // With no channel taken, D holds just a slot number, and the next old slot reuses the
        // entry.
        if (any) ++pstDelDest->u8DestNum;
    }
    // The deletion set's entry past the count may hold a slot: clear it.
    if (pstDelDest->u8DestNum < TSP_DEST_NUM) pstDelDest->arstDest[pstDelDest->u8DestNum] = DestEntry_st{};

    // Release of LUT destination indexes no content uses any more.
    for (u8 k = 0; k < pstDelDest->u8DestNum; ++k) {
        const u8 s = pstDelDest->arstDest[k].u8DestSlot;
        u8 i = 0;
        const u32 rc = TSP_GetDestIndex(s, aru8LUTDestSlot, &i);
        if (rc != 0) {
            RC_LOG("ERROR", "TSP_GetDestIndex Error:enErrCode[%08X]\n", rc);
            return rc;
        }
        // Other content may still go to this slot, and then its index must stay. The test comes
        // after the record has given up its own channels, so these don't hold the index any
        // longer.
        if (TSP_IsThereAnyPIDThatOutputs2DestSlot(s, pstParamTS) != 1) aru8LUTDestSlot[i] = TSP_SLOT_FREED_BY_ROUTING;
    }
    if (pstDelDest->u8DestNum != 0) {
        *pstOldDest = DestInfo{};
        // The additions must be compared with what the record holds now, not with the set read
        // before the deletions. Without deletions the first copy is still right.
        const u32 rc = TSP_GetDestInfo(aru8DestSlot, aru32DestChannel, aru32BypassChannel, pstOldDest);
        if (rc != 0) {
            RC_LOG("ERROR", "TSP_GetDestInfo Error:enErrCode[%08X]\n", rc);
            return rc;
        }
    }

    // Additions.
    for (u8 k = 0; k < Entries(pstNewDest); ++k) {
        const DestEntry_st &N = pstNewDest->arstDest[k];
        const u8 s = N.u8DestSlot;
        // Same scheme as in the deletions: the entry past the count is filled first and counted
        // only if something was added.
        DestEntry_st &A = pstAddDest->arstDest[pstAddDest->u8DestNum];
        A = DestEntry_st{};
        A.u8DestSlot = s;
        u8 e = 0;
        // The record has no entry for this slot, so it is added whole, and the slot may also need
        // an index in aru8LUTDestSlot.
        if (TSP_GetDestSlotInfoIndex(s, pstOldDest, &e) != 0) {
            u32 rc = TSP_AddDestSlot(&N, aru8DestSlot, aru32DestChannel, aru32BypassChannel);
            if (rc != 0) {
                RC_LOG("ERROR", "TSP_AddDestSlot Error:u8DestSlot[%u],enErrCode[%08X]\n", s, rc);
                return rc;
            }
            std::memcpy(A.aru32DestChannel, N.aru32DestChannel, sizeof(Mask));
            if (ts) std::memcpy(A.aru32BypassChannel, N.aru32BypassChannel, sizeof(Mask));
            ++pstAddDest->u8DestNum;
            u8 i = 0;
            // The slot may already have an index through other content; taking a second one would
            // put it in the table twice.
            if (TSP_GetDestIndex(s, aru8LUTDestSlot, &i) != 0) {
                if ((rc = TSP_GetUnusedDestIndex(aru8LUTDestSlot, &i)) != 0) {
                    RC_LOG("ERROR", "TSP_GetUnusedDestIndex Error:enErrCode[%08X]\n", rc);
                    // Reports a full table under its own code instead of the one from the lookup.
                    // The record already has the slot by now, so the caller must roll back.
                    return TSP_ERR_DEST_FULL;
                }
                aru8LUTDestSlot[i] = s;
            }
            continue;
        }
        const DestEntry_st &E = pstOldDest->arstDest[e];
        bool any = false;
        for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
            // Comparing the channel masks is enough here: a channel whose bypass mark changed was
            // deleted above and so counts as new again.
            if (N.aru32DestChannel[w] == 0 || N.aru32DestChannel[w] == E.aru32DestChannel[w]) continue;
            for (u32 b = 0; b < 32; ++b) {
                const u32 bit = 1u << b;
                if ((N.aru32DestChannel[w] & bit) == 0 || (E.aru32DestChannel[w] & bit) != 0) continue;
                const u16 c = static_cast<u16>(32 * w + b);
                // Stays 0 for programs and PIDs, whose bypass masks aren't to be read.
                const u8 byp = ts && (N.aru32BypassChannel[w] & bit) != 0 ? 1 : 0;
                const u32 rc = TSP_AddDestChannel(s, c, byp, aru8DestSlot, aru32DestChannel, aru32BypassChannel);
                if (rc != 0) {
                    RC_LOG("ERROR", "TSP_AddDestChannel Error:u8DestSlot[%u],Channel[%u],enErrCode[%08X]\n", s, c, rc);
                    return rc;
                }
                A.aru32DestChannel[w] |= bit;
                if (byp) A.aru32BypassChannel[w] |= bit;
                any = true;
            }
        }
        if (any) ++pstAddDest->u8DestNum;
    }
    // If the last slot had nothing to add, its number still stands in the entry past the count.
    if (pstAddDest->u8DestNum < TSP_DEST_NUM) pstAddDest->arstDest[pstAddDest->u8DestNum] = DestEntry_st{};
    return 0;
}

// The one record kind with bypass masks: they are handed to Change, so a channel whose mark alone
// differs is also deleted and sent again. The reference is into the store itself, which is how the
// new destinations get recorded.
u32 TSP_ProcessTSDest(u16 u16InTSIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS)
{
    if (pstNewDest == nullptr || pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstParamTS[%p],u16InTSIndex[%u]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstParamTS), u16InTSIndex);
        return ERR_PARAM;
    }
    InputTS_st &r = pstParamTS->pInputTS[u16InTSIndex];
    return Change(
        r, r.aru32BypassChannel, pstNewDest, pstParamTS, "TSP_DelOutputBoardTS", "TSP_AddTSToOutputBoard",
        [&](const DestInfo *d) { return TSP_DelOutputBoardTS(u16InTSIndex, pstParamTS, d); },
        [&](const DestInfo *d) { return TSP_AddTSToOutputBoard(u16InTSIndex, pstParamTS, d); });
}

// Passes null for the bypass masks, so TSP_ProcessDest compares channels alone and leaves the
// marks in the new set unread.
u32 TSP_ProcessProgDest(u16 u16InProgIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS)
{
    if (pstNewDest == nullptr || pstParamTS == nullptr ||
        u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstParamTS[%p],u16InProgIndex[%u]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstParamTS), u16InProgIndex);
        return ERR_PARAM;
    }
    InputProg_st &r = pstParamTS->pInputProgram[u16InProgIndex];
    return Change(
        r, nullptr, pstNewDest, pstParamTS, "TSP_DelOutputBoardProg", "TSP_AddProgToOutputBoard",
        [&](const DestInfo *d) { return TSP_DelOutputBoardProg(u16InProgIndex, pstParamTS, d); },
        [&](const DestInfo *d) { return TSP_AddProgToOutputBoard(u16InProgIndex, pstParamTS, d); });
}

// Works as for a program, without bypass masks, but on the PID's own destinations; those it gets
// through its program or TS aren't touched.
u32 TSP_ProcessPIDDest(u16 u16InPIDIndex, const DestInfo *pstNewDest, TSParam_st *pstParamTS)
{
    if (pstNewDest == nullptr || pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstNewDest[%p],pstParamTS[%p],u16InPIDIndex[%u]\n",
               static_cast<const void *>(pstNewDest), static_cast<void *>(pstParamTS), u16InPIDIndex);
        return ERR_PARAM;
    }
    InputPID_st &r = pstParamTS->pInputPID[u16InPIDIndex];
    return Change(
        r, nullptr, pstNewDest, pstParamTS, "TSP_DelOutputBoardPID", "TSP_AddPIDToOutputBoard",
        [&](const DestInfo *d) { return TSP_DelOutputBoardPID(u16InPIDIndex, pstParamTS, d); },
        [&](const DestInfo *d) { return TSP_AddPIDToOutputBoard(u16InPIDIndex, pstParamTS, d); });
}

// The list ends at its first 0 or after TSP_PASS_PID_LIST_MAX entries: in 256, 257, 0, 300 the 300
// is never reached. As 0 is the end mark, PID 0 can't be listed and gives 0, as does a null list.
u8 IsPIDInArray(u16 u16PID, const s16 *arPIDList)
{
    if (u16PID == 0 || arPIDList == nullptr) return 0;
    for (u32 i = 0; i < TSP_PASS_PID_LIST_MAX && arPIDList[i] != 0; ++i)
        if (static_cast<u16>(arPIDList[i]) == u16PID) return 1;
    return 0;
}

// Uses the destinations of the program, not those of the PID record, because the PID reaches the
// output as part of that program. It is called after a flag has changed in either direction.
u32 TSP_SendPIDFilterFlagToOutputBoard(u16 u16InProgIndex, u16 u16InPIDIndex, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load() ||
        u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstParamTS[%p],u16InProgIndex[%u],u16InPIDIndex[%u]\n",
               static_cast<void *>(pstParamTS), u16InProgIndex, u16InPIDIndex);
        return ERR_PARAM;
    }
    DestInfo d{};
    u32 rc = TSP_GetProgDestInfo(u16InProgIndex, pstParamTS, &d);
    if (rc != 0) {
        RC_LOG("ERROR", "TSP_GetDestInfo Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    if ((rc = TSP_DelOutputBoardPID(u16InPIDIndex, pstParamTS, &d)) != 0)
        RC_LOG("ERROR", "TSP_DelOutputBoardPID Error:enErrCode[%08X]\n", rc);
    return rc;
}

// arPIDList names the PIDs to pass; the others of the program get filter flag 1. With 256 listed,
// PID 256 at flag 1 goes to 0 and PID 257 at flag 0 goes to 1, and both changes are sent. A null
// list filters all PIDs visited. An error ends the walk, and flags already changed stay changed.
u32 TSP_SetESPIDFilterFlag(u16 u16InProgIndex, const s16 *arPIDList, TSParam_st *pstParamTS)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load()) {
        RC_LOG("ERROR", "Input Error:pstParamTS[%p],u16InProgIndex[%u]\n", static_cast<void *>(pstParamTS),
               u16InProgIndex);
        return ERR_PARAM;
    }
    const u32 pidCount = pstParamTS->u32InputPIDNumber.load();
    auto flip = [&](u16 x) -> u32 {
        InputPID_st &r = pstParamTS->pInputPID[x];
        const u8 pass = IsPIDInArray(r.u16PID, arPIDList);
        // True only when the flag disagrees with the list. A PID met twice, such as a PCR that is
        // also an ES, is therefore changed and sent once, and repeating the call with the same
        // list sends nothing.
        if ((r.u8FilterFlag == 1 && pass == 1) || (r.u8FilterFlag == 0 && pass == 0)) {
            r.u8FilterFlag = pass == 1 ? 0 : 1;
            return TSP_SendPIDFilterFlagToOutputBoard(u16InProgIndex, x, pstParamTS);
        }
        return 0;
    };
    const InputProg_st &prog = std::as_const(pstParamTS->pInputProgram)[u16InProgIndex];
    u32 rc = 0;
    // An index outside the PID table means the program has no PCR PID to set.
    if (prog.u16PCRIndex < pidCount && (rc = flip(prog.u16PCRIndex)) != 0) return rc;
    auto es = std::make_unique<IndexList_st>();
    // Refilled for each ES and once more for the program-level ECMs; es must stay intact, as the
    // CI step at the end needs it.
    auto ecm = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetInProgESPIDIndexList(u16InProgIndex, pstParamTS, es.get())) != 0) {
        RC_LOG("ERROR", "TSP_GetInProgESPIDIndexList Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    for (u16 i = 0; i < es->u16IndexListNum; ++i) {
        if ((rc = flip(es->aru16Index[i])) != 0) return rc;
        if ((rc = TSP_GetInPIDESECMPIDIndexList(es->aru16Index[i], pstParamTS, ecm.get())) != 0) {
            RC_LOG("ERROR", "TSP_GetInPIDESECMPIDIndexList Error:enErrCode[%08X]\n", rc);
            return rc;
        }
        for (u16 k = 0; k < ecm->u16IndexListNum; ++k)
            if ((rc = flip(ecm->aru16Index[k])) != 0) return rc;
    }
    if ((rc = TSP_GetInProgPSECMPIDIndexList(u16InProgIndex, pstParamTS, ecm.get())) != 0) {
        RC_LOG("ERROR", "TSP_GetInProgPSECMPIDIndexList Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    for (u16 k = 0; k < ecm->u16IndexListNum; ++k)
        if ((rc = flip(ecm->aru16Index[k])) != 0) return rc;

    // The CI output program built from this program keeps the same flags.
    u16 cam = prog.u8CAMIndex;
    // The program's own CAM counts first, then that of its TS. If neither names CAM 0 or 1, there
    // is no CI output to update and the work is done.
    if (cam > 1) {
        const u16 ts = prog.u16TSIndex;
        if (ts >= pstParamTS->u32InputTSNumber.load()) return 0;
        cam = std::as_const(pstParamTS->pInputTS)[ts].u8CAMIndex;
        if (cam > 1) return 0;
    }
    u16 outTS = 0, outProg = 0;
    if ((rc = TSP_GetCamOutputTSIndex(cam, pstParamTS, &outTS)) != 0) {
        RC_LOG("ERROR", "TSP_GetCamOutputTSIndex Error:u16CamIndex[%u],enErrCode[%08X]\n", cam, rc);
        return rc;
    }
    // Not finding the program in the CAM's output TS is no error: it has no copy there.
    if (TSP_GetOutputProgIndexBySrcProgIndex(u16InProgIndex, outTS, pstParamTS, &outProg) != 0) return 0;
    auto outES = std::make_unique<IndexList_st>();
    if ((rc = TSP_GetOutProgESPIDIndexList(outProg, pstParamTS, outES.get())) != 0) {
        RC_LOG("ERROR", "TSP_GetOutProgESPIDIndexList Error:enErrCode[%08X]\n", rc);
        return rc;
    }
    // The two lists are matched by position, which makes sense only at equal length. A mismatch is
    // logged and the copy left out, but the call succeeds, since the input side has been set and
    // sent.
    if (outES->u16IndexListNum != es->u16IndexListNum) {
        RC_LOG("ERROR", "TSP_GetInProgESPIDIndexList Num[%X],CA OutputESPID Num[%x]\n", es->u16IndexListNum,
               outES->u16IndexListNum);
        return 0;
    }
    // Entry i of one list belongs to entry i of the other. Only the ES flags are copied to the
    // output PIDs here, not those of the PCR or ECM PIDs.
    for (u16 i = 0; i < es->u16IndexListNum; ++i)
        pstParamTS->pOutputPID[outES->aru16Index[i]].u8FilterFlag =
            std::as_const(pstParamTS->pInputPID)[es->aru16Index[i]].u8FilterFlag;
    return 0;
}
