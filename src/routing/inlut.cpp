/*
 * Turns the routing held in the TS model into the FPGA's input tables: pairs of stream and PID
 * with a destination mask, the network address behind each destination, and the bypass and mux
 * flags of each stream. Bit i of a mask means destination index i, so masks and address entries
 * must come from the same aru8LUTDestSlot. Pairs are collected channel by channel, merged when
 * they repeat, sorted and written as one full table. TSP_InputApply drives the whole sequence
 * after a routing change: it tells the marked slots, writes this card's tables, updates the EIT
 * boards and stores the configuration. Register sequences run under the lock of their table, since
 * address, data and strobe registers are shared between writes.
 */
#include "routing/inlut.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "devices/netif.h"
#include "tsmodel/applymask.h"
#include "routing/ci_calls.h"
#include "routing/mux.h"
#include "routing/tsip_params.h"
#include "scan/scan.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

#define LUT_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 REG_COMMIT = 832, REG_STROBE = 833, REG_ADDRESS = 834, REG_DATA_A = 835, REG_DATA_B = 836;
// Separates two uses of the same registers: LUT rows are addressed with this bit, the per-stream
// bypass and mux flags without it.
constexpr u32 INPUT_ADDR_FLAG = 0x400;
constexpr u32 REG_IP_STROBE = 288, REG_IP_SELECT = 289, REG_IP_DATA_A = 290, REG_IP_DATA_B = 291;
constexpr u32 IP_ENTRY_WORD = 0x81000002;
constexpr u8 SLOT_MAX = 16;
constexpr u16 EIT_PID = 0x12;
constexpr u32 INPUT_CHANNELS = 8;
constexpr u32 APPLY_SLOTS = 32;
constexpr u32 ERR_PARAM = 2050;
constexpr u32 ERR_FULL = TSP_INPUT_LUT_ERR_FULL;

bool IsIPOutputCard() { return Tuner_IsDVBS2FTA01() == 1 || Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1; }
bool IsCICard() { return Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1; }

// Gives one clean 0 to 1 step whatever the register held before, and leaves it low for the next
// pulse. Address and data have to be in place before the call.
void Strobe(u32 reg)
{
    FPGA_REG_Write(reg, 0);
    FPGA_REG_Write(reg, 1);
    FPGA_REG_Write(reg, 0);
}

// The collected list, with the note that a pair did not fit.
struct Collect_st {
    // Borrowed from the caller and must have room for TSP_INPUT_LUT_ENTRIES entries; Add checks
    // against that number, not against a size passed in.
    InputLUTEntry *entries;
    u16 count;
    bool full;
    void Add(u16 stream, u16 pid, u16 mask)
    {
        const InputLUTEntry e{stream, pid, mask};
        // Comes before the capacity check, so a full list still takes new destinations for pairs
        // it already holds. Only a pair that is new is dropped, and that sets full.
        if (TSP_IsInputLUTEntryAlreadyExist(&e, entries, count) == 1) return;
        if (count >= TSP_INPUT_LUT_ENTRIES) {
            full = true;
            return;
        }
        entries[count++] = e;
    }
};

// Accepts 0..16 except this card's own slot, so free indexes (17, 255) fail as well.
bool Usable(u8 d) { return d <= SLOT_MAX && d != Status_GetSlotID(); }

// Null for an index past the record count or a record not marked valid, so callers can pass list
// indexes unchecked. The pointer leads into the store and is good only while the records stay in
// place.
const InputPID_st *PIDRecord(TSParam_st &s, u16 i)
{
    if (i >= s.u32InputPIDNumber.load()) return nullptr;
    const InputPID_st &r = std::as_const(s.pInputPID)[i];
    return r.u8Valid == 1 ? &r : nullptr;
}

// Bit i is set when destination i takes this program or the whole TS by mux. A destination that
// bypasses the TS gets no bit. With slot 7 at index 2, a program routed to slot 7 alone gives 1 <<
// 2 = 4.
u16 ProgramMask(TSParam_st &s, u16 ts, u16 prog)
{
    u16 m = 0;
    for (u32 i = 0; i < TSP_DEST_NUM; ++i) {
        const u8 d = aru8LUTDestSlot[i];
        if (!Usable(d) || TSP_IfInputTSBypasses2DestSlot(ts, &s, d) == 1) continue;
        if (TSP_IfInputProgOutputs2DestSlot(prog, &s, d) == 1 || TSP_IfInputTSMuxes2DestSlot(ts, &s, d) == 1)
            m |= static_cast<u16>(1u << i);
    }
    return m;
}

// The counterpart for PIDs outside programs: bit i is set when destination i takes the PID itself
// or muxes the whole TS, and again not when it bypasses the TS. The range check is the only test
// of the slot here.
u16 PIDMask(TSParam_st &s, u16 ts, u16 pid)
{
    u16 m = 0;
    for (u32 i = 0; i < TSP_DEST_NUM; ++i) {
        const u8 d = aru8LUTDestSlot[i];
        if (d > SLOT_MAX || TSP_IfInputTSBypasses2DestSlot(ts, &s, d) == 1) continue;
        if (TSP_IfInputPIDOutputs2DestSlot(pid, &s, d) == 1 || TSP_IfInputTSMuxes2DestSlot(ts, &s, d) == 1)
            m |= static_cast<u16>(1u << i);
    }
    return m;
}

// Adds the program's PCR PID, its ES PIDs with their ECM PIDs, then the ECM PIDs of the program
// itself, all with one mask and one stream. A missing PID record is skipped, while a list that
// cannot be read ends the collection with its code.
u32 CollectProgram(TSParam_st &s, u16 channel, u16 ts, u16 prog, u16 stream, Collect_st &c)
{
    IndexList_st es{};
    u32 rc = TSP_GetInProgESPIDIndexList(prog, &s, &es);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInProgESPIDIndexList Error:enErrCode[%08X],u16InProgIndex[%u]\r\n", rc, prog);
        return rc;
    }
    // With the CAM tuner type, a program on channel 0 or 1 without any scrambled ES adds nothing.
    // Higher channels pass, as TSP_IsESPIDScramb answers 1 for them.
    if (Tuner_GetTunerType() == TUNER_TYPE_CAM && TSP_IsESPIDScramb(channel, &s, &es) != 1) return 0;
    const u16 m = ProgramMask(s, ts, prog);
    if (m == 0) return 0;
    const InputProg_st &p = std::as_const(s.pInputProgram)[prog];
    // A program set to be descrambled is looked up under its CAM's stream instead of the input
    // channel's. stream is a by-value parameter, so the next program of the channel starts from
    // the channel's stream again.
    if (Routing_CiOps().IsProgSet2BeDescrambled(prog, &s) == 1) stream = TSP_CICamIndex2StreamID(p.u8CAMIndex);
    const InputPID_st *pcr = PIDRecord(s, p.u16PCRIndex);
    if (pcr == nullptr) {
        LUT_LOG("ERROR", "[%s:%d]pstParamTS->pInputProgram[%d].u16PCRIndex = 0x%x PCRPID is invalid\r\n", prog,
                p.u16PCRIndex);
    } else if (pcr->u8FilterFlag == 0) {
        // The record only supplies validity and the filter flag; the PID comes from the program.
        // PCR often shares a PID with an ES, and Add then folds both into one entry.
        c.Add(stream, p.u16NewPCRPID, m);
    }
    for (u32 k = 0; k < es.u16IndexListNum; ++k) {
        const InputPID_st *e = PIDRecord(s, es.aru16Index[k]);
        if (e == nullptr) {
            LUT_LOG("ERROR", "[%s:%d]input ESPID is invalid\r\n");
            continue;
        }
        // The filter flag holds back this ES PID alone; its ECM PIDs are still walked below and
        // judged by their own flags.
        if (e->u8FilterFlag == 0) c.Add(stream, e->u16NewPID, m);
        IndexList_st ecm{};
        rc = TSP_GetInPIDESECMPIDIndexList(es.aru16Index[k], &s, &ecm);
        if (rc != 0) {
            LUT_LOG("ERROR", "[%s:%d]TSP_GetInPIDESECMPIDIndexList Error:enErrCode[%08X],u16InPIDIndex[%u]\r\n", rc,
                    es.aru16Index[k]);
            return rc;
        }
        for (u32 j = 0; j < ecm.u16IndexListNum; ++j) {
            const InputPID_st *x = PIDRecord(s, ecm.aru16Index[j]);
            if (x == nullptr) {
                LUT_LOG("ERROR", "[%s:%d]input ESECMPID is invalid\r\n");
                continue;
            }
            if (x->u8FilterFlag == 0) c.Add(stream, x->u16NewPID, m);
        }
    }
    IndexList_st ecm{};
    rc = TSP_GetInProgPSECMPIDIndexList(prog, &s, &ecm);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInProgPSECMPIDIndexList Error:enErrCode[%08X],u16InProgIndex[%u]\r\n", rc,
                prog);
        return rc;
    }
    for (u32 j = 0; j < ecm.u16IndexListNum; ++j) {
        const InputPID_st *x = PIDRecord(s, ecm.aru16Index[j]);
        if (x == nullptr) {
            LUT_LOG("ERROR", "[%s:%d]input PSECMPID is invalid\r\n");
            continue;
        }
        if (x->u8FilterFlag == 0) c.Add(stream, x->u16NewPID, m);
    }
    return 0;
}

// Collects one input channel: the EIT pair if there is a board, then the programs, then the EMM
// and other PIDs. Pairs already added stay in the list when a later step fails, so the caller must
// not use the list after an error.
u32 CollectChannel(TSParam_st &s, u16 channel, u16 ts, bool eit, Collect_st &c)
{
    const u16 stream = TSP_InputChannel2StreamID(channel);
    if (eit) {
        if (!IsCICard()) {
            // 0x80 is bit 7, the EIT board's own destination index. CI cards use bit 3 (0x08)
            // instead, and only while the flag is on, because index 3 is otherwise an ordinary
            // destination.
            c.Add(stream, EIT_PID, 0x80);
        } else if (IsCIEITEnableFlag.load() == 1) {
            c.Add(stream, EIT_PID, 0x08);
        }
    }
    IndexList_st progs{};
    u32 rc = TSP_GetInTSProgIndexList(ts, &s, &progs);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList Error:enErrCode[%08X],u16InTSIndex[%u]\r\n", rc, ts);
        return rc;
    }
    for (u32 k = 0; k < progs.u16IndexListNum; ++k) {
        rc = CollectProgram(s, channel, ts, progs.aru16Index[k], stream, c);
        if (rc != 0) return rc;
    }
    // Both PID lists are handled alike; they differ in the walker, the log text and whether the
    // EIT PID has to be picked out.
    struct List_st {
        u32 (*walk)(u16, TSParam_st *, IndexList_st *);
        const char *fail;
        bool other;
    };
    static constexpr List_st kLists[] = {
        {TSP_GetInTSEMMPIDIndexList, "[%s:%d]TSP_GetInTSEMMPIDIndexList Error:enErrCode[%08X],u16InTSIndex[%u]\r\n",
         false},
        {TSP_GetInTSOtherPIDIndexList,
         "[%s:%d]TSP_GetInTSOtherPIDIndexList Error:enErrCode[%08X],u16InTSIndex[%u]\r\n", true},
    };
    for (const List_st &l : kLists) {
        IndexList_st pids{};
        rc = l.walk(ts, &s, &pids);
        if (rc != 0) {
            log_printf("ERROR", "TSP", l.fail, __func__, __LINE__, rc, ts);
            return rc;
        }
        for (u32 k = 0; k < pids.u16IndexListNum; ++k) {
            const InputPID_st *p = PIDRecord(s, pids.aru16Index[k]);
            if (p == nullptr) continue;
            // Adding the EIT PID here would merge ordinary destinations into the pair made above,
            // for example 0x80 | 0x01 = 0x81, and so route it to more than the EIT board.
            if (l.other && eit && p->u16NewPID == EIT_PID) continue;
            const u16 m = PIDMask(s, ts, pids.aru16Index[k]);
            // A pair without a destination would only use up one of the table's limited entries.
            if (m != 0) c.Add(stream, p->u16NewPID, m);
        }
    }
    return 0;
}

// Puts the 10-bit stream above the 13-bit PID, 23 bits in all: stream 2 with PID 0x12 gives
// 0x4012. It serves both as sort key and as the low part of the table word.
u32 Key(const InputLUTEntry &e) { return u32{e.u16SrcStream & 0x3FFu} << 13 | (e.u16SrcPID & 0x1FFFu); }

// Writes every row of the table, not just the used ones: rows from count on become zero, which
// wipes entries left by a longer list. A count of 0 therefore clears the table.
void WriteInputTable(const InputLUTEntry *entries, u16 count)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    // Declared after the lock guard, so the batch is destroyed first, while the table is still
    // locked.
    FPGA_RegBatch out;
    for (u32 k = 0; k < TSP_INPUT_LUT_ENTRIES; ++k) {
        u32 word = 0, flags = 0;
        if (k < count) {
            // Bit 23 lies just above the 23-bit key and marks a used row: key 0x4012 is written as
            // 0x804012. Without it stream 0 with PID 0 would look like an empty row.
            word = 0x800000 | Key(entries[k]);
            flags = entries[k].u32DestSlotFlag;
            log_printf("DEBUG", "TSP", "[%4u],u32LUTData[0x%x],u32DestSlotFlag[0x%x]\r\n", k, word, flags);
        }
        RegWrite_st *w = out.Take(6);
        // Row numbers end at 1023 (0x3FF), so the flag 0x400 does not collide with them. Each row
        // is address, data, then pulse; the pulse must stay last, as the next row reuses the same
        // registers.
        w[0] = {REG_ADDRESS, k | INPUT_ADDR_FLAG};
        w[1] = {REG_DATA_A, word};
        w[2] = {REG_DATA_B, flags};
        w[3] = {REG_STROBE, 0};
        w[4] = {REG_STROBE, 1};
        w[5] = {REG_STROBE, 0};
    }
    // Pulsed once, after the last row and not per row.
    out.Strobe(REG_COMMIT);
}

// Writes the EIT board's entry first, then each ordinary index from the slot table. The first
// entry that fails ends it, leaving the later ones as they were.
u32 WriteDestEntries()
{
    const bool ci = IsCICard();
    if (TSP_IsEitBoardExist() == 1) {
        LUT_LOG("INFO", "[%s:%d]TSP_IsEitBoardExist is exist.\r\n");
        // On CI cards the EIT entry shares index 3 with ordinary slots, so it is written only
        // while that index is free and the flag is on. Other cards have index 7 for it and need no
        // such test.
        if (!ci || (TSP_isDestSlotForEIT_Unused() == 1 && IsCIEITEnableFlag.load() == 1))
            TSP_SetEitBoardInputLUTIPInfo();
    } else {
        LUT_LOG("INFO", "[%s:%d]TSP_IsEitBoardExist is not exist.\r\n");
    }
    for (u8 i = 0; i < TSP_DEST_NUM; ++i) {
        const u8 s = aru8LUTDestSlot[i];
        u32 address = 0;
        u16 port = 0;
        u8 mac[6] = {};
        // For a free index or this card's own slot the zeros set above are written instead, so an
        // old address does not stay in the entry.
        if (Usable(s)) {
            address = Resource_getBoardIPAddress(s);
            Resource_getMACAddress(s, mac);
            if (BMN_IsVaildMacAddress(mac) != 1) BMN_InitDefaultMacAddress(s, mac);
            port = TSP_LUT_DEST_PORT;
            log_printf("INFO", "TSP",
                       "TSP_SetInputLUT:u8LUTIndex[%u],u8DestSlot[%u],IP[%u.%u.%u.%u],MAC[%02X%02X%02X%02X%02X%02X]\r\n",
                       i, s, address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF, mac[0],
                       mac[1], mac[2], mac[3], mac[4], mac[5]);
        }
        // Index 3 belongs to the EIT board here; writing it would replace the entry made at the
        // start with zeros or another card's address.
        if (ci && i == 3 && IsCIEITEnableFlag.load() == 1) continue;
        const u32 rc = TSP_SetInputLUTIPInfo(i, address, port, mac);
        if (rc != 0) {
            LUT_LOG("ERROR", "[%s:%d]TSP_SetInputLUTIPInfo Error:enErrCode[%08X]\r\n", rc);
            return rc;
        }
    }
    return 0;
}

}  // namespace

// More than a question: on a match it also merges the new destinations into the stored entry, so a
// caller that gets 1 has nothing left to add. The scan is linear, and null pointers answer 0.
u8 TSP_IsInputLUTEntryAlreadyExist(const InputLUTEntry *entry, InputLUTEntry *entries, u16 count)
{
    if (entry == nullptr || entries == nullptr) return 0;
    for (u32 k = 0; k < count; ++k) {
        InputLUTEntry &e = entries[k];
        if (e.u16SrcStream != entry->u16SrcStream || e.u16SrcPID != entry->u16SrcPID) continue;
        // Destinations add up: a stored 0x1 and a new 0x4 become 0x5.
        const u16 total = static_cast<u16>(e.u32DestSlotFlag | entry->u32DestSlotFlag);
        // Silent only when the pair repeats with exactly the same mask.
        if (total != e.u32DestSlotFlag || entry->u32DestSlotFlag != e.u32DestSlotFlag)
            log_printf("INFO", "TSP",
                       "==LUTEntry_Pid_same== u16SrcStream[%3u],u16SrcPID[%u],NewDestSlotFlag[0x%x],"
                       "TotalDestSlotFlag[0x%x]\r\n",
                       e.u16SrcStream, e.u16SrcPID, entry->u32DestSlotFlag, total);
        e.u32DestSlotFlag = total;
        return 1;
    }
    return 0;
}

// Orders by stream, then PID: stream 1 with PID 8191 (key 16383) comes before stream 2 with PID 0
// (key 16384). A null list or a count above the table size is logged and left untouched.
void TSP_SortInputLUTEntry(InputLUTEntry *entries, u16 count)
{
    if (entries == nullptr || count > TSP_INPUT_LUT_ENTRIES) {
        LUT_LOG("ERROR", "[%s:%d]Input Error:arstLUTEntry[%p],u16EntryNum[%u]\r\n", static_cast<void *>(entries),
                count);
        return;
    }
    std::stable_sort(entries, entries + count,
                     [](const InputLUTEntry &a, const InputLUTEntry &b) { return Key(a) < Key(b); });
}

u8 TSP_IsESPIDScramb(u16 channel, TSParam_st *store, const IndexList_st *esPIDs)
{
    // Only channels 0 and 1 are really tested; the others report 1, so the caller's filter lets
    // them through. An empty ES list on channel 0 or 1 gives 0.
    if (channel > 1) return 1;
    if (store == nullptr || esPIDs == nullptr) return 0;
    for (u32 k = 0; k < esPIDs->u16IndexListNum; ++k) {
        const InputPID_st *p = PIDRecord(*store, esPIDs->aru16Index[k]);
        // Asks with u16PID, whereas the LUT pairs are built from u16NewPID.
        if (p != nullptr && Routing_CiOps().IsPIDScrambled(static_cast<u8>(channel), p->u16PID) == 1) return 1;
    }
    return 0;
}

// entries must have room for the whole table. *count is set on success and on a full table, and
// left alone when a list fails. Channels go in rising order, so a full table costs the higher ones
// their pairs first.
u32 TSP_GetInputLUTEntry(TSParam_st *store, InputLUTEntry *entries, u16 *count)
{
    if (store == nullptr || entries == nullptr || count == nullptr) return ERR_PARAM;
    Collect_st c{entries, 0, false};
    // Asked once, so all channels of this pass get the same answer.
    const bool eit = TSP_IsEitBoardExist() == 1;
    for (u16 ch = 0; ch < INPUT_CHANNELS; ++ch) {
        u16 ts = TSP_INDEX_NONE;
        if (TSP_GetInputTSIndex(ch, store, &ts) != 0 || ts == TSP_INDEX_NONE) continue;
        if (std::as_const(store->pInputTS)[ts].u8Valid != 1) continue;
        const u32 rc = CollectChannel(*store, ch, ts, eit, c);
        if (rc != 0) return rc;
    }
    *count = c.count;
    return c.full ? ERR_FULL : 0;
}

// Destination addresses go in before the pairs, so new rows do not refer to entries still to be
// written. Collecting happens in memory, and the pair table is touched only once the list is
// complete.
u32 TSP_SetInputLUT(TSParam_st *store)
{
    if (store == nullptr) {
        LUT_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p]\r\n", static_cast<void *>(store));
        return ERR_PARAM;
    }
    u32 rc = WriteDestEntries();
    if (rc != 0) return rc;
    std::unique_ptr<InputLUTEntry[]> entries(new (std::nothrow) InputLUTEntry[TSP_INPUT_LUT_ENTRIES]());
    if (!entries) return ERR_FULL;
    u16 count = 0;
    const u32 collected = TSP_GetInputLUTEntry(store, entries.get(), &count);
    // A full list is still usable and goes on to be written, with the error returned at the end.
    // After any other code the hardware keeps its previous pairs.
    if (collected != 0 && collected != ERR_FULL) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInputLUTEntry Error:enErrCode[%08X]\r\n", collected);
        return collected;
    }
    TSP_SortInputLUTEntry(entries.get(), count);
    LUT_LOG("INFO", "[%s:%d]u8LUTIndex[%u],u16EntryNum[%u]\r\n", 4u, count);
    for (u32 k = 0; k < count; ++k)
        log_printf("INFO", "TSP", "[%4u],u16SrcStream[%3u],u16SrcPID[%u],u32DestSlotFlag[0x%x]\r\n", k,
                   entries[k].u16SrcStream, entries[k].u16SrcPID, entries[k].u32DestSlotFlag);
    WriteInputTable(entries.get(), count);
    if (collected == ERR_FULL) {
        // The table holds the first 1024 pairs; the others are not routed.
        LUT_LOG("ERROR", "[%s:%d]Input LUT full, PIDs past entry [%u] not routed\r\n", TSP_INPUT_LUT_ENTRIES);
        return ERR_FULL;
    }
    return 0;
}

// An entry takes two writes under one table number: 0x200 selects the part with the IP address,
// 0x300 the part with MAC and port. Only indexes 0..3 and 7 are accepted.
u32 TSP_SetInputLUTIPInfo(u8 index, u32 address, u16 port, const u8 *mac)
{
    if ((index > 3 && index != 7) || mac == nullptr) {
        LUT_LOG("ERROR", "[%s:%d]Input Error:u8LUTIndex[%u],aru8MAC[%p]\r\n", index, static_cast<const void *>(mac));
        return ERR_PARAM;
    }
    // The entries start at a different place on each card type: index 7 is 119 on the FTA card,
    // and index 3 is 63 on a CI card.
    const u32 table = index + (Tuner_IsDVBS2FTA01() == 1 ? 112u : IsCICard() ? 60u : 0u);
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_TSIP_OUTPUT));
    FPGA_REG_Write(REG_IP_SELECT, table | 0x200);
    FPGA_REG_Write(REG_IP_DATA_A, IP_ENTRY_WORD);
    FPGA_REG_Write(REG_IP_DATA_B, address);
    // Has to come before the select and data registers are loaded again for the second part.
    Strobe(REG_IP_STROBE);
    FPGA_REG_Write(REG_IP_SELECT, table | 0x300);
    // MAC bytes 0..3 fill this word from the top. Bytes 4 and 5 take the upper half of the next
    // one and the port its lower 16 bits, so port 1234 appears there as 0x04D2.
    FPGA_REG_Write(REG_IP_DATA_A, u32{mac[0]} << 24 | u32{mac[1]} << 16 | u32{mac[2]} << 8 | mac[3]);
    FPGA_REG_Write(REG_IP_DATA_B, u32{mac[4]} << 24 | u32{mac[5]} << 16 | port);
    Strobe(REG_IP_STROBE);
    return 0;
}

// Rewrites one destination entry after a board's address changed, using the address and MAC passed
// in; the pair table is unaffected, since masks refer to the index and not to the address.
u32 TSP_UpdateInputLUTInfo(u8 slot, u32 address, const u8 *mac)
{
    if (slot > SLOT_MAX || mac == nullptr) {
        LUT_LOG("ERROR", "[%s:%d]Input Error:u8DestSlot[%u]\r\n", slot);
        return ERR_PARAM;
    }
    u8 index = 0;
    u32 rc = TSP_GetDestIndex(slot, aru8LUTDestSlot, &index);
    // A board that is no destination has no entry to refresh, so this is success.
    if (rc == TSP_ERR_NOT_EXIST) return 0;
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetDestIndex Error:u32Ret[%08X]\r\n", rc);
        return rc;
    }
    LUT_LOG("INFO", "[%s:%d]u8DestSlot[%u] ip info changed,update LUTIPIfno\r\n", slot);
    rc = TSP_SetInputLUTIPInfo(index, address, TSP_LUT_DEST_PORT, mac);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_SetInputLUTIPInfo Error:enErrCode[%08X]\r\n", rc);
        return rc;
    }
    if (!IsCICard() || (TSP_isEnableEIT_CI01() == 1 && IsCIEITEnableFlag.load() == 1)) {
        rc = TSP_SetEitBoardInputLUTIPInfo();
        if (rc != 0) {
            LUT_LOG("ERROR", "[%s:%d]TSP_SetEitBoardInputLUTIPInfo Error:enErrCode[%08X]\r\n", rc);
            return rc;
        }
    }
    return 0;
}

// *bypass comes from one test; *mux becomes 1 as soon as one program, other PID or EMM PID of the
// TS is muxed to the slot. A later list is read only if the earlier ones gave nothing.
u32 TSP_GetBypassAndMuxFlagOfInputTS(u8 slot, u16 inTSIndex, TSParam_st *store, u8 *bypass, u8 *mux)
{
    if (store == nullptr || bypass == nullptr || mux == nullptr) return ERR_PARAM;
    *bypass = TSP_IfInputTSBypasses2DestSlot(inTSIndex, store, slot);
    *mux = 0;
    // Not sufficient alone: the loops below need at least one program or PID as well, so a TS
    // without any content reports mux 0.
    const bool tsMuxed = TSP_IfInputTSMuxes2DestSlot(inTSIndex, store, slot) == 1;
    IndexList_st l{};
    u32 rc = TSP_GetInTSProgIndexList(inTSIndex, store, &l);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInTSProgIndexList Error:u16InTSIndex[%u],enErrCode[%08X]\r\n", inTSIndex, rc);
        return rc;
    }
    for (u32 k = 0; k < l.u16IndexListNum && *mux == 0; ++k)
        if (tsMuxed || TSP_IfInputProgOutputs2DestSlot(l.aru16Index[k], store, slot) == 1) *mux = 1;
    if (*mux == 1) return 0;
    rc = TSP_GetInTSOtherPIDIndexList(inTSIndex, store, &l);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInTSOtherPIDIndexList Error:u16InTSIndex[%u],enErrCode[%08X]\r\n", inTSIndex,
                rc);
        return rc;
    }
    for (u32 k = 0; k < l.u16IndexListNum && *mux == 0; ++k)
        if (tsMuxed || TSP_IfInputPIDOutputs2DestSlot(l.aru16Index[k], store, slot) == 1) *mux = 1;
    if (*mux == 1) return 0;
    rc = TSP_GetInTSEMMPIDIndexList(inTSIndex, store, &l);
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_GetInTSEMMPIDIndexList Error:u16InTSIndex[%u],enErrCode[%08X]\r\n", inTSIndex,
                rc);
        return rc;
    }
    for (u32 k = 0; k < l.u16IndexListNum && *mux == 0; ++k)
        if (tsMuxed || TSP_IfInputPIDOutputs2DestSlot(l.aru16Index[k], store, slot) == 1) *mux = 1;
    return 0;
}

// Writes one row per input channel. Data A has bypass in bit 0 and mux in bit 1; data B has the
// bypassed destinations in its low bits and the TS-over-IP output from bit 8 up. Destinations 0
// and 2 with the IP output of channel 1 give 0x200 | 0x05 = 0x205.
u32 TSP_SetBypassAndMUXFlag(TSParam_st *store)
{
    if (store == nullptr) {
        LUT_LOG("ERROR", "[%s:%d]Input Error:pstParamTS[%p]\r\n", static_cast<void *>(store));
        return ERR_PARAM;
    }
    const u8 ports = FPGA_GetPortNumber();
    const bool ipCard = IsIPOutputCard();
    const TsipOutputParams *tsip = Parameter_GetTsipParamsHandle();
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    for (u16 c = 0; c < ports && c < INPUT_CHANNELS; ++c) {
        const u16 stream = TSP_InputChannel2StreamID(c);
        u32 mask = 0, muxAll = 0, bypass = 0, tsipBit = 0;
        u16 ts = TSP_INDEX_NONE;
        // A channel without a valid TS skips the destination loop but is still written, which
        // clears the mask of a TS that was there before.
        const bool hasTS = TSP_GetInputTSIndex(c, store, &ts) == 0 && ts != TSP_INDEX_NONE &&
                           std::as_const(store->pInputTS)[ts].u8Valid == 1;
        for (u32 i = 0; hasTS && i < TSP_DEST_NUM; ++i) {
            const u8 d = aru8LUTDestSlot[i];
            if (!Usable(d)) continue;
            u8 b = 0, m = 0;
            const u32 rc = TSP_GetBypassAndMuxFlagOfInputTS(d, ts, store, &b, &m);
            if (rc != 0) {
                LUT_LOG("INFO", "[%s:%d]TSP_GetInputTSBypassAndMuxFlag error,enErrCode[%08X]\r\n", rc);
                // A destination whose flags cannot be read counts as neither bypassed nor muxed;
                // the channel's other destinations are still used.
                b = m = 0;
            }
            if (b == 1) mask |= 1u << i;
            // One bit for the whole stream, set only when the same destination both bypasses and
            // muxes the TS. Bypass to one slot and mux to another leaves it 0.
            if (b == 1 && m == 1) muxAll = 1;
        }
        // The channel bound is tested before the array is indexed. An enabled IP output sets the
        // bypass flag even if no slot bypasses the TS.
        const bool tsipOn = !ipCard && tsip != nullptr && c < TSIP_CHANNELS && tsip->enable[c] == 1;
        bypass = mask != 0 || tsipOn ? 1 : 0;
        if (tsipOn) tsipBit = 1u << c;
        u32 flags = muxAll << 1 | bypass;
        // On the CAM's two channels a failing descrambler clears both flags; the mask in data B is
        // still written.
        if (Tuner_GetTunerType() == TUNER_TYPE_CAM && c < 2 && Routing_CiOps().IsDescramFailing(static_cast<u8>(c)) == 1)
            flags = 0;
        FPGA_REG_Write(REG_ADDRESS, stream);
        FPGA_REG_Write(REG_DATA_A, flags);
        FPGA_REG_Write(REG_DATA_B, tsipBit << 8 | mask);
        Strobe(REG_STROBE);
        if (mask != 0)
            LUT_LOG("INFO", "[%s:%d]channel %d, bMUXAll %d, bBypassFlag%d, u32DestSlotFlag 0x%x\r\n", stream, muxAll,
                    bypass, mask);
    }
    return 0;
}

// With a count of 0 no entry is read, so the null list is fine.
void TSP_ClearIutputLUT() { WriteInputTable(nullptr, 0); }

void TSP_ClearAllBypassAndMUXFlag()
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(FPGA_TABLE_INPUT_LUT));
    auto clear = [](u16 stream) {
        FPGA_REG_Write(REG_ADDRESS, stream);
        FPGA_REG_Write(REG_DATA_A, 0);
        FPGA_REG_Write(REG_DATA_B, 0);
        Strobe(REG_STROBE);
    };
    const u8 ports = FPGA_GetPortNumber();
    for (u16 c = 0; c < ports; ++c) clear(TSP_InputChannel2StreamID(c));
    // The two CAM streams are not among the port channels, so they need clearing by name.
    clear(TSP_CICamIndex2StreamID(0));
    clear(TSP_CICamIndex2StreamID(1));
}

void TSP_ClearAllLUT()
{
    TSP_ClearAllBypassAndMUXFlag();
    TSP_ClearIutputLUT();
    TSP_ClearOutputLUT();
    TSP_ClearByPassOutputLUT();
}

// Carries a routing change out to the chassis and this card. Remote slots are told first; if one
// cannot be reached, the function returns before touching this card's input tables, the marks or
// the stored configuration.
u32 TSP_InputApply()
{
    u32 mask = 0;
    // Taken once and used both for the loop and for clearing, so exactly the slots handled here
    // lose their mark.
    TSP_GetApplySlotMask(&mask);
    const u8 own = Status_GetSlotID();
    for (u32 n = 0; n < APPLY_SLOTS; ++n) {
        if ((mask & (1u << n)) == 0) continue;
        // This card runs its own mux directly instead of sending itself a command.
        if (n == own) {
            TSP_MuxProcess();
            continue;
        }
        const u32 rc = IPComm_SendCmd2Slot(static_cast<u8>(n), IPCOMM_SEND_MUX);
        if (rc != 0) {
            LUT_LOG("ERROR", "[%s:%d]IPComm_SendCmd2Slot error,enErrCode[%u]\r\n", rc);
            // The marks are not cleared on this path, so slots told before the failure stay marked
            // as well.
            return rc;
        }
    }
    // Only the slots told here: one marked meanwhile waits for the next apply.
    TSP_ClearApplySlots(mask);
    s_u8ApplyFlag = 0;
    TSParam_st *store = TSP_GetTSParamHandle();
    // From here to the EIT count, a failing step is only logged and the next one still runs, so a
    // full LUT, for example, does not keep the configuration from being stored.
    u32 rc = TSP_SetBypassAndMUXFlag(store);
    if (rc != 0) LUT_LOG("ERROR", "[%s:%d]TSP_SetBypassAndMUXFlag Error:enErrCode[%08X]\r\n", rc);
    rc = TSP_SetInputLUT(store);
    if (rc != 0) LUT_LOG("ERROR", "[%s:%d]TSP_SetInputLUT Error:enErrCode[%08X]\r\n", rc);
    rc = TSP_SendInputTSNum2EITBoard(store);
    if (rc != 0) LUT_LOG("ERROR", "[%s:%d]TSP_SendInputTSNum2EITBoard Error:enErrCode[%08X]\r\n", rc);
    TSP_ClearAllProgramNewFlag();
    // Withdrawn once: a later program reusing an index must keep its channels.
    std::memset(&mergePorgramDest, 0, sizeof(mergePorgramDest));
    // Runs last, after the new-program flags and merge destinations are cleared; of the steps
    // after the slot loop, only its code reaches the caller.
    rc = TSP_StoreTSConfiguration();
    if (rc != 0) {
        LUT_LOG("ERROR", "[%s:%d]TSP_StoreTSConfiguration Error\r\n");
        return rc;
    }
    return 0;
}
