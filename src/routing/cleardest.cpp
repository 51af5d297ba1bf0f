/*
 * Takes one output slot, or one channel of it, out of the input TS model, and on the output side
 * works out which slots must do so. A clear descends from a TS to its programs and PIDs, edits the
 * 256-bit channel masks in place, then refreshes the LUT and the stored configuration. A deletion
 * reads each record's destinations into a DestInfo, drops the channel there and hands the result
 * back to the routing calls, then applies once. Both run under the TS model lock. The announcing
 * side counts told slots until TSP_NoteMuxFromSlot ticks them off.
 */
#include "routing/cleardest.h"

#include "board/numbering.h"
#include "board/status.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "routing/dest.h"
#include "routing/inlut.h"
#include "routing/outremove.h"
#include "routing/routechange.h"
#include "routing/streamsend.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <array>
#include <utility>

std::atomic<u8> g_DelDestChannelNum{0};

namespace {

#define CLR_LOG(level, fmt, ...) log_printf(level, "TSP", "[%s:%d]" fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 ERR_PARAM = 2050;
constexpr u32 ERR_LOCKED = 0xC0000;
constexpr u32 MAX_OUTPUT_CHANNEL = 255;
constexpr u8 ES_PID = 3;

// Slots told by the last announcement whose mux command has not arrived.
std::atomic<u32> s_toldSlots{0};

// The TS model lock for the length of a run, unless this thread holds it.
class ModelHold {
public:
    // A thread that already owns the lock counts as holding it without locking again, so a caller
    // may wrap several operations in one lock. Another thread tries for the time that
    // IPServer_GetModelLockWait gives; that can fail, so held() must be asked before the model is
    // touched.
    ModelHold()
        : mine_(!TSP_MutexHeldByCaller()), held_(!mine_ || TSP_MutexLockFor(IPServer_GetModelLockWait()))
    {
    }
    ~ModelHold()
    {
        // Only a lock taken here is released; one that the caller brought along stays with the
        // caller.
        if (mine_ && held_) TSP_MutexUnlock();
    }
    ModelHold(const ModelHold &) = delete;
    ModelHold &operator=(const ModelHold &) = delete;
    bool held() const { return held_; }

private:
    // Declared before held_ because members are initialised in declaration order and the
    // initialiser of held_ reads mine_.
    bool mine_;
    bool held_;
};

// The mask of a 276/277 payload; none when the flag is clear or the payload short.
struct ClearMask_st {
    bool use = false;
    std::array<u32, TSP_DEST_MASK_WORDS> words{};
};

// Builds the word byte by byte, so neither the alignment of p nor the byte order of the CPU
// matters; the bytes 2C 01 00 00 give 300.
u32 Le32(const u8 *p) { return u32{p[0]} | u32{p[1]} << 8 | u32{p[2]} << 16 | u32{p[3]} << 24; }

ClearMask_st ReadMask(const u8 *payload, u32 length)
{
    ClearMask_st m;
    // use stays false here, and modes 1 and 2 then fall back on their fixed rule for channel 0.
    // The length test covers the flag in bytes 0 to 3 and the eight words in bytes 4 to 35.
    if (payload == nullptr || length < TSP_CLEAR_MASK_PAYLOAD_LEN || Le32(payload) == 0) return m;
    m.use = true;
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) m.words[w] = Le32(payload + 4 + 4 * w);
    return m;
}

// Mode 0, like any mode other than 1 and 2, wipes the row whatever the mask says. With a mask, 1
// and 2 act alike and keep just the channels whose mask bit is set. Without one, a first word of 7
// (channels 0, 1 and 2) becomes 1 in mode 1 and 6 in mode 2. Bits are only taken away, and a
// repeated call leaves the row as it is.
void ClearRow(u32 *row, u8 mode, const ClearMask_st &mask)
{
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w) {
        if (mode != 1 && mode != 2) {
            row[w] = 0;
        } else if (mask.use) {
            row[w] &= mask.words[w];
        } else if (mode == 1) {
            row[w] &= w == 0 ? 1u : 0u;  // channel 0 alone stays
        } else if (w == 0) {
            row[w] &= ~1u;  // channel 0 alone goes
        }
    }
}

bool RowEmpty(const u32 *row)
{
    for (u32 w = 0; w < TSP_DEST_MASK_WORDS; ++w)
        if (row[w] != 0) return false;
    return true;
}

// Edits the slot's entry of one record; 0 also when the slot is not there.
u32 ClearEntry(u8 slot, u8 *slots, u32 (*dest)[TSP_DEST_MASK_WORDS], u32 (*bypass)[TSP_DEST_MASK_WORDS], u8 mode,
               const u8 *payload, u32 length)
{
    u8 index = 0;
    const u32 rc = TSP_GetDestIndex(slot, slots, &index);
    if (rc == TSP_ERR_NOT_EXIST) return 0;
    if (rc != 0) {
        CLR_LOG("ERROR", "TSP_GetDestIndex Error,u8DestSlot[%u]\r\n", slot);
        return rc;
    }
    const ClearMask_st mask = ReadMask(payload, length);
    ClearRow(dest[index], mode, mask);
    if (bypass != nullptr) ClearRow(bypass[index], mode, mask);
    // The slot number is given up only when no channel is left in either mask. A TS that lost its
    // routed channels but still bypasses one keeps its entry.
    if (RowEmpty(dest[index]) && (bypass == nullptr || RowEmpty(bypass[index]))) slots[index] = TSP_SLOT_FREED_BY_CLEAR;
    return 0;
}

using ListFn = u32 (*)(u16, TSParam_st *, IndexList_st *);

// Clears the slot from each record of a list, stopping at the first error.
template <typename ClearFn>
u32 ClearList(ListFn list, u16 owner, TSParam_st *store, ClearFn clear, const char *what)
{
    // The indexes are gathered before the first record is edited, so freeing slots on the way
    // cannot disturb the loop. Records cleared before an error stay cleared; nothing is rolled
    // back.
    IndexList_st l{};
    u32 rc = list(owner, store, &l);
    if (rc != 0) {
        CLR_LOG("ERROR", "%s Error:enErrCode[%08X],u16Index[%u]\r\n", what, rc, owner);
        return rc;
    }
    for (u32 k = 0; k < l.u16IndexListNum; ++k) {
        if ((rc = clear(l.aru16Index[k])) != 0) {
            CLR_LOG("ERROR", "%s child Error:enErrCode[%08X],u16Index[%u],u16ChildIndex[%u]\r\n", what, rc, owner,
                    l.aru16Index[k]);
            return rc;
        }
    }
    return 0;
}

// Removes the channel from the sender's entry of a set; the entry goes when empty.
bool DropChannel(DestInfo &d, u8 sender, u32 channel)
{
    // The first entry of the sender decides. The result true tells that there was one, even if the
    // channel's bit was clear already; false leaves the set untouched, so the callers skip the
    // routing change.
    for (u32 i = 0; i < d.u8DestNum && i < TSP_DEST_NUM; ++i) {
        DestEntry_st &e = d.arstDest[i];
        if (e.u8DestSlot != sender) continue;
        // Channel 37 is bit 5 of word 1.
        const u32 bit = 1u << (channel % 32);
        e.aru32DestChannel[channel / 32] &= ~bit;
        e.aru32BypassChannel[channel / 32] &= ~bit;
        if (RowEmpty(e.aru32DestChannel) && RowEmpty(e.aru32BypassChannel)) {
            // Closes the gap, since the entries in use must be the first u8DestNum ones; the last,
            // now a duplicate, is blanked.
            for (u32 j = i; j + 1 < d.u8DestNum; ++j) d.arstDest[j] = d.arstDest[j + 1];
            d.arstDest[d.u8DestNum - 1] = DestEntry_st{};
            --d.u8DestNum;
        }
        return true;
    }
    return false;
}

struct DelRun_st {
    TSParam_st *store;
    u8 sender;
    u32 channel;
};

// One channel's records; a non-zero result ends the whole deletion.
u32 DelChannelOfTS(const DelRun_st &run, u16 ts)
{
    // Works on copies: each record's destinations are read into d, cut down there, and written
    // back by the TSP_Process call that fits the record. A failed read is logged and passes over
    // that record or the rest of this TS with result 0. A failed routing change or program lookup
    // is returned, so that TSP_ProcessDelDestChannel stops before its apply.
    TSParam_st *s = run.store;
    DestInfo d{};
    u32 rc = TSP_GetTSDestInfo(ts, s, &d);
    if (rc != 0) {
        CLR_LOG("ERROR", "TSP_GetTSDestInfo Error:enErrCode[%08X],u16InTSIndex[%u]\r\n", rc, ts);
        return 0;
    }
    if (DropChannel(d, run.sender, run.channel) && (rc = TSP_ProcessTSDest(ts, &d, s)) != 0) {
        CLR_LOG("ERROR", "TSP_ProcessTSDest Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    IndexList_st l{};
    if ((rc = TSP_GetInTSProgIndexList(ts, s, &l)) != 0) {
        CLR_LOG("ERROR", "TSP_GetInTSProgIndexList Error:enErrCode[%08X]\r\n", rc);
        return 0;
    }
    for (u32 k = 0; k < l.u16IndexListNum; ++k) {
        // A failed read must skip to the next program: d may still hold the destinations of the
        // record before it.
        if ((rc = TSP_GetProgDestInfo(l.aru16Index[k], s, &d)) != 0) {
            CLR_LOG("ERROR", "TSP_GetProgDestInfo Error:enErrCode[%08X],u16InProgIndex[%u]\r\n", rc, l.aru16Index[k]);
            continue;
        }
        if (!DropChannel(d, run.sender, run.channel)) continue;
        u16 prog = TSP_INDEX_NONE;
        const u16 sid = std::as_const(s->pInputProgram)[l.aru16Index[k]].u16ServiceID;
        if ((rc = TSP_GetInputProgIndex(ts, sid, s, &prog)) != 0) {
            CLR_LOG("ERROR", "TSP_GetInputProgIndex return 0x%x!\r\n", rc);
            return rc;
        }
        if ((rc = TSP_ProcessProgDest(prog, &d, s)) != 0) {
            CLR_LOG("ERROR", "TSP_ProcessProgDest Error:enErrCode[%08X]\r\n", rc);
            return rc;
        }
    }
    // EMM and other PIDs hang directly on the TS, not on a program, so the loop above has not
    // reached them.
    for (const ListFn list : {TSP_GetInTSEMMPIDIndexList, TSP_GetInTSOtherPIDIndexList}) {
        if ((rc = list(ts, s, &l)) != 0) {
            CLR_LOG("ERROR", "PID list Error:enErrCode[%08X],u16InTSIndex[%u]\r\n", rc, ts);
            return 0;
        }
        for (u32 k = 0; k < l.u16IndexListNum; ++k) {
            if ((rc = TSP_GetPIDDestInfo(l.aru16Index[k], s, &d)) != 0) {
                CLR_LOG("ERROR", "TSP_GetPIDDestInfo Error:enErrCode[%08X],u16InPIDIndex[%u]\r\n", rc,
                        l.aru16Index[k]);
                continue;
            }
            if (DropChannel(d, run.sender, run.channel) && (rc = TSP_ProcessPIDDest(l.aru16Index[k], &d, s)) != 0) {
                CLR_LOG("ERROR", "TSP_ProcessPIDDest Error:enErrCode[%08X]\r\n", rc);
                return rc;
            }
        }
    }
    return 0;
}

bool RoutedToLUTSlot(u8 (*routed)(u16, TSParam_st *, u8), u16 index, TSParam_st *store)
{
    for (u32 i = 0; i < TSP_DEST_NUM; ++i) {
        const u8 slot = aru8LUTDestSlot[i];
        if (slot <= TSP_SLOT_MAX && routed(index, store, slot) == 1) return true;
    }
    return false;
}

}  // namespace

u32 TSP_ClearDestSlotOfPID(u8 u8DestSlot, u16 u16InPIDIndex, TSParam_st *pstParamTS, u8 u8Mode, const u8 *payload,
                           u32 length)
{
    if (pstParamTS == nullptr || u16InPIDIndex >= pstParamTS->u32InputPIDNumber.load() || u8DestSlot > TSP_SLOT_MAX) {
        CLR_LOG("ERROR", "Input Error,pstParamTS[%p],u16InPIDIndex[%u],u8DestSlot[%u]\r\n",
                static_cast<void *>(pstParamTS), u16InPIDIndex, u8DestSlot);
        return ERR_PARAM;
    }
    InputPID_st &p = pstParamTS->pInputPID[u16InPIDIndex];
    const u32 rc = ClearEntry(u8DestSlot, p.aru8DestSlot, p.aru32DestChannel, nullptr, u8Mode, payload, length);
    // For an ES PID the walk goes on to its ECM PIDs through this same function, even when the ES
    // record itself had no entry for the slot.
    if (rc != 0 || p.u8PIDType != ES_PID) return rc;
    return ClearList(
        TSP_GetInPIDESECMPIDIndexList, u16InPIDIndex, pstParamTS,
        [&](u16 i) { return TSP_ClearDestSlotOfPID(u8DestSlot, i, pstParamTS, u8Mode, payload, length); },
        "TSP_GetInPIDESECMPIDIndexList");
}

u32 TSP_ClearDestSlotOfProg(u8 u8DestSlot, u16 u16InProgIndex, TSParam_st *pstParamTS, u8 u8Mode,
                            const u8 *payload, u32 length)
{
    if (pstParamTS == nullptr || u16InProgIndex >= pstParamTS->u32InputProgramNumber.load() ||
        u8DestSlot > TSP_SLOT_MAX) {
        CLR_LOG("ERROR", "Input Error,pstParamTS[%p],u16InProgIndex[%u],u8DestSlot[%u]\r\n",
                static_cast<void *>(pstParamTS), u16InProgIndex, u8DestSlot);
        return ERR_PARAM;
    }
    InputProg_st &p = pstParamTS->pInputProgram[u16InProgIndex];
    u32 rc = ClearEntry(u8DestSlot, p.aru8DestSlot, p.aru32DestChannel, nullptr, u8Mode, payload, length);
    if (rc != 0) return rc;
    auto pid = [&](u16 i) { return TSP_ClearDestSlotOfPID(u8DestSlot, i, pstParamTS, u8Mode, payload, length); };
    const u16 pcr = std::as_const(p).u16PCRIndex;
    // An index outside the PID table means that there is no PCR record to clear. The PCR PID may
    // turn up again in the ES list; clearing it twice gives the same masks.
    if (pcr < pstParamTS->u32InputPIDNumber.load() && (rc = pid(pcr)) != 0) {
        CLR_LOG("ERROR", "TSP_ClearDestSlotOfPID Error:enErrCode[%08X],u16InProgIndex[%u],u16PCRIndex[%u]\r\n", rc,
                u16InProgIndex, pcr);
        return rc;
    }
    if ((rc = ClearList(TSP_GetInProgESPIDIndexList, u16InProgIndex, pstParamTS, pid, "TSP_GetInProgESPIDIndexList")) !=
        0)
        return rc;
    return ClearList(TSP_GetInProgPSECMPIDIndexList, u16InProgIndex, pstParamTS, pid, "TSP_GetInProgPSECMPIDIndexList");
}

u32 TSP_ClearDestSlotOfTS(u8 u8DestSlot, u16 u16InTSIndex, TSParam_st *pstParamTS, u8 u8Mode, const u8 *payload,
                          u32 length)
{
    if (pstParamTS == nullptr || u16InTSIndex >= pstParamTS->u32InputTSNumber.load() || u8DestSlot > TSP_SLOT_MAX) {
        CLR_LOG("ERROR", "Input Error,pstParamTS[%p],u16InTSIndex[%u],u8DestSlot[%u]\r\n",
                static_cast<void *>(pstParamTS), u16InTSIndex, u8DestSlot);
        return ERR_PARAM;
    }
    InputTS_st &t = pstParamTS->pInputTS[u16InTSIndex];
    // A TS is the one record here with two masks, routed and bypassed channels, and both are cut
    // by the same rule.
    u32 rc = ClearEntry(u8DestSlot, t.aru8DestSlot, t.aru32DestChannel, t.aru32BypassChannel, u8Mode, payload, length);
    if (rc != 0) return rc;
    if ((rc = ClearList(
             TSP_GetInTSProgIndexList, u16InTSIndex, pstParamTS,
             [&](u16 i) { return TSP_ClearDestSlotOfProg(u8DestSlot, i, pstParamTS, u8Mode, payload, length); },
             "TSP_GetInTSProgIndexList")) != 0)
        return rc;
    auto pid = [&](u16 i) { return TSP_ClearDestSlotOfPID(u8DestSlot, i, pstParamTS, u8Mode, payload, length); };
    if ((rc = ClearList(TSP_GetInTSEMMPIDIndexList, u16InTSIndex, pstParamTS, pid, "TSP_GetInTSEMMPIDIndexList")) != 0)
        return rc;
    return ClearList(TSP_GetInTSOtherPIDIndexList, u16InTSIndex, pstParamTS, pid, "TSP_GetInTSOtherPIDIndexList");
}

u32 TSP_ProcessClearDestSlot(u8 destSlot, u8 mode, const u8 *payload, u32 length)
{
    if (destSlot > TSP_SLOT_MAX) {
        CLR_LOG("ERROR", "Input Error,u8DestSlot[%u]\r\n", destSlot);
        return ERR_PARAM;
    }
    log_printf("INFO", "TSP", "[%s:%d]TSP_ProcessClearDestSlot:u8DestSlot[%u], Type[%u]\r\n", __func__, __LINE__,
               destSlot, mode);
    ModelHold hold;
    if (!hold.held()) {
        CLR_LOG("ERROR", "clear of slot[%u] not applied: the TS model stayed locked\r\n", destSlot);
        return ERR_LOCKED;
    }
    TSParam_st *store = TSP_GetTSParamHandle();
    const u8 ports = FPGA_GetPortNumber();
    for (u16 ch = 0; ch < ports; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        u32 rc = TSP_GetInputTSIndex(ch, store, &ts);
        if (rc == TSP_ERR_NOT_EXIST) continue;
        if (rc != 0) {
            CLR_LOG("ERROR", "TSP_GetInputTSIndex Error:enErrCode[%08X],Channel[%u]\r\n", rc, ch);
            return rc;
        }
        if ((rc = TSP_ClearDestSlotOfTS(destSlot, ts, store, mode, payload, length)) != 0) {
            CLR_LOG("ERROR", "TSP_ClearDestSlotOfTS Error:enErrCode[%08X],Channel[%u]\r\n", rc, ch);
            return rc;
        }
    }
    u8 index = 0;
    if (TSP_GetDestIndex(destSlot, aru8LUTDestSlot, &index) != 0) return 0;
    // Has to come after the walk: the table entry is given up only if no PID still goes to the
    // slot, and modes 1 and 2 can leave some channels routed.
    if (TSP_IsThereAnyPIDThatOutputs2DestSlot(destSlot, store) == 0) aru8LUTDestSlot[index] = TSP_SLOT_FREED_BY_CLEAR;
    u32 rc = TSP_SetBypassAndMUXFlag(store);
    // From here on errors are logged and the next step still runs; the caller gets the result of
    // the save alone.
    if (rc != 0) CLR_LOG("INFO", "TSP_SetBypassAndMUXFlag Error:enErrCode[%08X]\r\n", rc);
    if ((rc = TSP_SetInputLUT(store)) != 0) CLR_LOG("ERROR", "TSP_SetInputLUT Error:enErrCode[%08X]\r\n", rc);
    rc = TSP_StoreTSConfiguration();
    if (rc != 0) CLR_LOG("ERROR", "TSP_StoreTSConfiguration Error:enErrCode[%08X]\r\n", rc);
    return rc;
}

u32 TSP_ProcessDelDestChannel(u8 sendingSlot, u32 outputChannel)
{
    // The masks hold channels 0 to 255: a larger number names none of them.
    if (outputChannel > MAX_OUTPUT_CHANNEL || sendingSlot > TSP_SLOT_MAX) {
        CLR_LOG("ERROR", "Input Error,u8Slot[%u],u32Channel[%u]\r\n", sendingSlot, outputChannel);
        return ERR_PARAM;
    }
    ModelHold hold;
    if (!hold.held()) {
        CLR_LOG("ERROR", "deletion of channel[%u] of slot[%u] not applied: the TS model stayed locked\r\n",
                outputChannel, sendingSlot);
        return ERR_LOCKED;
    }
    // The flag is up only while routing changes are made: it goes down before TSP_InputApply and
    // also on the early return.
    g_isDelDestChannel.store(1);
    const DelRun_st run{TSP_GetTSParamHandle(), sendingSlot, outputChannel};
    const u32 ports = _web_GetInPortNum();
    const u32 perPort = _web_GetInChannelNumByPort();
    for (u32 p = 0; p < ports; ++p) {
        for (u32 k = 0; k < perPort; ++k) {
            const u16 ch = static_cast<u16>(_web_GetInRealChannel(p, k));
            u16 ts = TSP_INDEX_NONE;
            if (TSP_GetInputTSIndex(ch, run.store, &ts) != 0) {
                log_printf("DEBUG", "TSP", "[%s:%d]no input TS on channel[%u]\r\n", __func__, __LINE__, ch);
                continue;
            }
            const u32 rc = DelChannelOfTS(run, ts);
            if (rc != 0) {
                g_isDelDestChannel.store(0);
                return rc;
            }
        }
    }
    g_isDelDestChannel.store(0);
    const u32 rc = TSP_InputApply();
    if (rc != 0) CLR_LOG("ERROR", "TSP_InputApply return 0x%x\r\n", rc);
    return rc;
}

u32 TSP_SendDelDestChannelNumToInputBoard(u32 outputChannel)
{
    TSParam_st *store = TSP_GetTSParamHandle();
    u16 ts = TSP_INDEX_NONE;
    u32 rc = TSP_GetOutputTSIndex(static_cast<u16>(outputChannel), store, &ts);
    if (rc != 0) {
        CLR_LOG("ERROR", "TSP_GetOutputTSIndexByTS return error\r\n");
        return rc;
    }
    // Starts a new announcement: slots told earlier are forgotten, so a late 271 from one of them
    // no longer counts unless that slot is told again.
    g_DelDestChannelNum.store(0);
    s_toldSlots.store(0);
    u32 slots = 0;
    // Collects the source slots as bits, so a slot feeding several PIDs is told once. Numbers from
    // 32 up are dropped, since shifting a 32-bit value that far is undefined.
    auto mark = [&](u8 s) { slots |= s < 32 ? 1u << s : 0u; };
    const OutputTS_st &t = std::as_const(store->pOutputTS)[ts];
    if (t.u8BypassFlag == 1) {
        mark(t.u8BypassSrcSlot);
    } else {
        IndexList_st progs{}, l{};
        if ((rc = TSP_GetOutTSProgIndexList(ts, store, &progs)) != 0) {
            CLR_LOG("ERROR", "TSP_GetOutTSProgIndexList return error\r\n");
            return rc;
        }
        for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
            mark(std::as_const(store->pOutputProgram)[progs.aru16Index[k]].u8SourceSlotID);
            if ((rc = TSP_GetOutProgESPIDIndexList(progs.aru16Index[k], store, &l)) != 0) {
                CLR_LOG("ERROR", "TSP_GetOutProgESPIDIndexList return error\r\n");
                return rc;
            }
            for (u32 j = 0; j < l.u16IndexListNum; ++j) mark(std::as_const(store->pOutputPID)[l.aru16Index[j]].u8SrcSlot);
        }
        for (const ListFn list : {TSP_GetOutTSEMMPIDIndexList, TSP_GetOutTSOtherPIDIndexList}) {
            if ((rc = list(ts, store, &l)) != 0) {
                CLR_LOG("ERROR", "PID list return error\r\n");
                return rc;
            }
            for (u32 j = 0; j < l.u16IndexListNum; ++j) mark(std::as_const(store->pOutputPID)[l.aru16Index[j]].u8SrcSlot);
        }
    }
    const u8 own = Status_GetSlotID();
    u32 result = 0;
    for (u8 s = 0; s < 32; ++s) {
        if ((slots & (1u << s)) == 0) continue;
        if (s > TSP_SLOT_MAX) {
            CLR_LOG("ERROR", "DestSlot[%u] error!\r\n", s);
        } else if (s == own) {
            // This card's own inputs need no message and no count: the deletion is finished when
            // the call returns.
            TSP_ProcessDelDestChannel(s, outputChannel);
        } else if (s == TSP_SLOT_MAX || Status_CheckSubBoardPlugExist(s) == 1) {
            // The channel number goes out lowest byte first: 200 becomes C8 00 00 00. TSP_SLOT_MAX
            // gets the message without a check that a board is plugged there.
            std::array<u8, 4> payload{static_cast<u8>(outputChannel), static_cast<u8>(outputChannel >> 8),
                                      static_cast<u8>(outputChannel >> 16), static_cast<u8>(outputChannel >> 24)};
            // Marked and counted before the send, because the slot's 271 may arrive before
            // IPComm_SendData2Slot returns and would otherwise find no bit to clear.
            s_toldSlots.fetch_or(1u << s);
            g_DelDestChannelNum.fetch_add(1);
            result = IPComm_SendData2Slot(s, IPCOMM_SEND_DEL_DEST_CHANNEL, payload.data(), payload.size());
            if (result != 0) {
                // Its 271 will not come: no wait for it.
                s_toldSlots.fetch_and(~(1u << s));
                g_DelDestChannelNum.fetch_sub(1);
                CLR_LOG("ERROR", "IPComm_SendData2Slot Error:enErrCode[%08X],u8Slot[%u]\r\n", result, s);
                break;
            }
        } else {
            CLR_LOG("INFO", "slot[%u] is not exist, So clear this slot all configure\r\n", s);
            ClearOneSlotInfoFromInput(s);
        }
    }
    return result;
}

void TSP_NoteMuxFromSlot(u8 slot)
{
    if (slot >= 32) return;
    const u32 bit = 1u << slot;
    // fetch_and returns the old bits, so one call alone sees the bit set. A second 271 from the
    // same slot, or one from a slot that was not told, leaves the count alone.
    if ((s_toldSlots.fetch_and(~bit) & bit) == 0) return;
    u8 n = g_DelDestChannelNum.load();
    // compare_exchange_weak reloads n when it fails, so the test against 0 is repeated and the
    // count cannot wrap from 0 to 255.
    while (n != 0 && !g_DelDestChannelNum.compare_exchange_weak(n, static_cast<u8>(n - 1))) {
    }
}

u8 TSP_IfThisChannelExistDestInfo(u16 channel)
{
    // Looks from the whole TS down to single PIDs and stops at the first hit. 0 also comes back
    // when there is no input TS or a list cannot be read.
    TSParam_st *store = TSP_GetTSParamHandle();
    u16 ts = TSP_INDEX_NONE;
    if (store == nullptr || TSP_GetInputTSIndex(channel, store, &ts) != 0) return 0;
    if (RoutedToLUTSlot(TSP_IfInputTSOutputs2DestSlot, ts, store)) return 1;
    IndexList_st l{};
    if (TSP_GetInTSProgIndexList(ts, store, &l) != 0) return 0;
    for (u32 k = 0; k < l.u16IndexListNum; ++k)
        if (RoutedToLUTSlot(TSP_IfInputProgOutputs2DestSlot, l.aru16Index[k], store)) return 1;
    for (const ListFn list : {TSP_GetInTSEMMPIDIndexList, TSP_GetInTSOtherPIDIndexList}) {
        if (list(ts, store, &l) != 0) return 0;
        for (u32 k = 0; k < l.u16IndexListNum; ++k)
            if (RoutedToLUTSlot(TSP_IfInputPIDOutputs2DestSlot, l.aru16Index[k], store)) return 1;
    }
    return 0;
}
