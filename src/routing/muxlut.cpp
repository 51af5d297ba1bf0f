/*
 * Builds the output look-up tables from the live TS model and loads them into the FPGA: the mux
 * table routes single PIDs, the bypass table whole streams. Each exists for the IP outputs and for
 * the CAM path, and a bool selects the working arrays, registers and filters. A run handles
 * conflicts first, then writes the mux table, the bypass table and the SI, and stores the
 * configuration last. Within a table, entries are collected, sorted by source and counted per
 * source before they are sent. The build mutex of a variant is held from the clearing of its
 * arrays to the end of the send.
 */
#include "routing/muxlut.h"

#include "board/cardtype.h"
#include "board/resource.h"
#include "board/status.h"
#include "board/streamid.h"
#include "chassis/ipclient.h"
#include "chassis/iplink_frame.h"
#include "core/log.h"
#include "devices/fpga_reg.h"
#include "devices/fpga_tablelock.h"
#include "routing/tsip.h"
#include "scan/stream_msg.h"
#include "si/nit.h"
#include "si/outpsi.h"
#include "si/sistore.h"
#include "tsmodel/conflict.h"
#include "tsmodel/outstore.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// The macro supplies the function name and line itself, so each format must begin with [%s:%d] and
// the arguments listed are the ones after those two.
#define MUX_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Index 5 of the mux table is written at address 0x805, while plain address 5 belongs to the
// bypass table.
constexpr u32 MUX_LUT_ADDR_FLAG = 0x800;
constexpr u8 SLOT_BACKBOARD = 16;
constexpr u8 SLOT_WRITTEN_AS = 63;
constexpr u16 EIT_PID = 0x12;

// Three parallel arrays: index i in each describes the same table entry. An entry that is all zero
// is an unused one.
struct MuxLUT_st {
    std::array<u32, TSP_MUX_LUT_ENTRIES> dest;
    std::array<u32, TSP_MUX_LUT_ENTRIES> src;
    std::array<u32, TSP_MUX_LUT_ENTRIES> count;
};

struct BypassLUT_st {
    std::array<u32, TSP_BYPASS_LUT_ENTRIES> word;
    std::array<u32, TSP_BYPASS_LUT_ENTRIES> count;
};

// One register set per variant; bit 11 of the address picks the mux table.
struct LUTRegs_st {
    u32 commit, strobe, address, high, low;
    FPGATableArea_en area;
};
constexpr LUTRegs_st IP_REGS{1104, 1105, 1106, 1107, 1108, FPGA_TABLE_OUTPUT_LUT};
constexpr LUTRegs_st CAM_REGS{1024, 1025, 1026, 1027, 1028, FPGA_TABLE_CI_OUTPUT};

struct Variant_st {
    MuxLUT_st mux{};
    BypassLUT_st bypass{};
    // The working arrays are shared by every caller: one build at a time.
    std::mutex build;
};

// Both variants are created on the first call, whichever is asked for, and are never freed, so
// references and buffer pointers into them stay valid until the process ends.
Variant_st &Var(bool cam)
{
    static Variant_st *s_ip = new Variant_st();
    static Variant_st *s_cam = new Variant_st();
    return cam ? *s_cam : *s_ip;
}

bool IsIPOutputCard() { return Tuner_IsDVBS2FTA01() == 1 || Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1; }
bool IsCICard() { return Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1; }

// Both variants read this same store; only the filters applied to it differ.
TSParam_st &Live() { return *TSP_GetTSParam_CAM(); }

u8 WrittenSlot(u8 slot) { return slot == SLOT_BACKBOARD ? SLOT_WRITTEN_AS : slot; }

// A source in this card's own slot on a card with IP outputs is addressed by the bare channel
// number; otherwise the channel is translated to a stream ID. The slot must already be in its
// written form, as returned by WrittenSlot.
u16 OutputStream(u8 writtenSlot, u16 channel)
{
    if (writtenSlot == Status_GetSlotID() && IsIPOutputCard()) return channel;
    return TSP_InputChannel2StreamID(channel);
}

u16 OutTSOfChannel(u16 channel)
{
    // The lookup's result code is not used: callers recognise a channel without a TS by this
    // preset value.
    u16 ts = TSP_INDEX_NONE;
    TSP_GetOutputTSIndexByTS_CAM(channel, &ts);
    return ts;
}

// Sort keys with their positions in one word: a plain sort of these gives the
// order of a stable sort by key.
std::unique_ptr<u64[]> KeyPositions(const u32 *keys, u32 n)
{
    // Allocation does not throw here; a null result tells the caller that memory ran out.
    std::unique_ptr<u64[]> kp(new (std::nothrow) u64[n]);
    if (!kp) return kp;
    // The key fills the upper half and the position the lower, so equal keys fall back to their
    // original order. Keys {7, 3, 7} come out as positions 1, 0, 2.
    for (u32 i = 0; i < n; ++i) kp[i] = u64{keys[i]} << 32 | i;
    std::sort(kp.get(), kp.get() + n);
    return kp;
}

// Working memory of one mux table build. An entry's position in dest and src never changes after
// it is appended; sorting moves only keys and refs, and refs leads back to the entry.
struct Scratch_st {
    std::vector<u32> dest, src, sortedDest, keys;
    std::vector<u16> refs;
    bool Allocate(u32 n)
    {
        try {
            dest.assign(n, 0);
            src.assign(n, 0);
            sortedDest.assign(n + 1, 0);
            keys.assign(n + 1, 0);
            refs.assign(n, 0);
        } catch (const std::bad_alloc &) {
            return false;
        }
        return true;
    }
    // There is no bounds check, so Allocate must have been given a size that covers all entries to
    // come.
    void Append(u32 &m, u32 d, u32 s)
    {
        dest[m] = d;
        src[m] = s;
        keys[m] = s;
        refs[m] = static_cast<u16>(m);
        ++m;
    }
};

// Whether an output PID of a generated table is left to this card's inserter.
bool GeneratedHere(const OutputTS_st &ts, u16 ts16, u16 pid)
{
    if (pid == 0x10 && ts.u8NITGenerate == 1) {
        MUX_LOG("INFO", "[%s:%d] jump this one,u16TSIndex[%d],u8NITGenerate[%d]\r\n\n", ts16, ts.u8NITGenerate);
        return true;
    }
    if (pid == 0x11 && ts.u8SDTGenerate == 1) {
        MUX_LOG("INFO", "[%s:%d] jump this one,u16TSIndex[%d],u8SDTGenerate[%d]\r\n\n", ts16, ts.u8SDTGenerate);
        return true;
    }
    if (pid == 0x14 && ts.u8TDTGenerate == 1) {
        MUX_LOG("INFO", "[%s:%d] jump this one,u16TSIndex[%d],u8TDTGenerate[%d]\r\n\n", ts16, ts.u8TDTGenerate);
        return true;
    }
    // TDT and TOT share PID 0x14, so either flag alone is enough to leave the PID out.
    if (pid == 0x14 && ts.u8TOTGenerate == 1) {
        MUX_LOG("INFO", "[%s:%d] jump this one,u16TSIndex[%d],u8TOTGenerate[%d]\r\n\n", ts16, ts.u8TOTGenerate);
        return true;
    }
    return false;
}

// Collects the entries of the output PID records (steps 3.1-3.9).
void CollectPIDs(bool cam, bool eitBoard, Scratch_st &s, u32 &m)
{
    TSParam_st &p = Live();
    const bool fta = Tuner_IsDVBS2FTA01() == 1;
    const bool ci = IsCICard();
    const u32 n = p.u32OutputPIDNumber.load();
    const u32 progs = p.u32OutputProgramNumber.load();
    for (u32 i = 0; i < n; ++i) {
        const OutputPID_st &r = std::as_const(p.pOutputPID)[i];
        if (r.u8Valid != 1) continue;
        // On the IP path, FTA cards leave out channels 0 and 1, and CI cards leave out channels
        // above 63. WriteBypassLUT applies the same limits, so a change here belongs there too.
        if (!cam && ((fta && r.u16ChannelID < 2) || (ci && r.u16ChannelID > 63))) continue;
        const u16 ts = OutTSOfChannel(r.u16ChannelID);
        if (ts == TSP_INDEX_NONE) {
            MUX_LOG("ERROR",
                    "[%s:%d] u16TSIndex is invalid Srcslot[%u],SrcChannel[%u],OldPID[%u],ChannelID[%u]\r\n\n",
                    r.u8SrcSlot, r.u16SrcChannel, r.u16SrcPID, r.u16ChannelID);
            // This is a write to the model, not just a skip: a record whose output channel has no
            // TS is reset in place. The record count is unchanged, so the indexes of other records
            // hold.
            p.pOutputPID[i] = OutputPID_st{};
            continue;
        }
        const OutputTS_st &t = std::as_const(p.pOutputTS)[ts];
        if (cam) {
            // With an EIT board present, CollectEIT has already added the EIT route of this
            // output; a second one from the PID record would feed the same output PID twice.
            if (eitBoard && r.u16PID == EIT_PID) continue;
        } else if (GeneratedHere(t, ts, r.u16PID)) {
            continue;
        }
        // A bypassed TS is carried whole by the bypass table and must not appear here PID by PID
        // as well.
        if (t.u8BypassFlag == 1 || r.u8FilterFlag == 1) continue;
        const u8 slot = WrittenSlot(r.u8SrcSlot);
        u16 srcStream = r.u16StreamID;
        u16 srcPID = r.u16SrcPID;
        // A PID of a descrambled program is taken from its CI stream and CI PID instead of the
        // original source. The index is checked against the program count first; a PID whose index
        // lies outside keeps its direct source.
        if (r.u32ProgIndex < progs && std::as_const(p.pOutputProgram)[r.u32ProgIndex].u8DescrambleFlag == 1) {
            // ECMs serve only descrambling, so they are not passed on with a program that is
            // already descrambled.
            if (r.u8PIDType == PID_TYPE_PSECM || r.u8PIDType == PID_TYPE_ESECM) continue;
            srcStream = r.u16CIStreamID;
            srcPID = r.u16CIPID;
            MUX_LOG("INFO", "[%s:%d] SrcChannel[0x%x],OldPID[%u],CIStream[0x%x],CIPID[%u],PIDType[%u]\r\n\n",
                    r.u16SrcChannel, r.u16SrcPID, srcStream, srcPID, r.u8PIDType);
        }
        // The destination word holds the output stream from bit 13 up and the PID in the low 13
        // bits: stream 5 with PID 0x100 gives 0xA100.
        const u32 dest = u32{OutputStream(slot, r.u16ChannelID)} << 13 | (r.u16PID & 0x1FFFu);
        // The source word holds the slot from bit 23, ten bits of stream from bit 13 and the PID
        // below. Slot 2, stream 3, PID 0x12 gives 0x1006012. Sorting these words brings all routes
        // of one source PID together.
        const u32 src = u32{slot} << 23 | u32{srcStream & 0x3FFu} << 13 | (srcPID & 0x1FFFu);
        s.Append(m, dest, src);
    }
}

// EIT routing of an EIT board on the CAM path: its stream c to output channel c.
void CollectEIT(u32 eitSlot, Scratch_st &s, u32 &m)
{
    // The loop runs over channel numbers, which are not TS indexes; each one is resolved by
    // lookup, and a channel without a TS is logged and passed over.
    const u32 tsCount = Live().u32OutputTSNumber.load();
    for (u32 c = 0; c < tsCount; ++c) {
        const u16 ts = OutTSOfChannel(static_cast<u16>(c));
        if (ts == TSP_INDEX_NONE) {
            MUX_LOG("INFO", "[%s:%d] channel[%d] is invalid. \r\n\n", c);
            continue;
        }
        if (std::as_const(Live().pOutputTS)[ts].u8BypassFlag == 1) continue;
        const u32 src = eitSlot << 23 | (c & 0x3FFu) << 13 | EIT_PID;
        const u32 dest = u32{TSP_CICamIndex2StreamID(static_cast<u16>(c))} << 13 | EIT_PID;
        s.Append(m, dest, src);
    }
}

u32 WriteOutputLUT(bool cam)
{
    Variant_st &v = Var(cam);
    std::lock_guard<std::mutex> hold(v.build);
    TSParam_st &p = Live();
    // Each PID record yields at most one entry, and on the CAM path each output TS at most one EIT
    // entry more. The collectors read the counts again, so the model must not grow during the
    // build.
    const u32 n = p.u32OutputPIDNumber.load() + (cam ? p.u32OutputTSNumber.load() : 0);
    Scratch_st s;
    if (!s.Allocate(n)) {
        MUX_LOG("ERROR", "[%s:%d] malloc buf error\r\n\n");
        return TSP_LUT_ERR_FULL;
    }
    // Clearing waits until the scratch memory is there, so a failed allocation leaves the last
    // built table intact. It also leaves zeros behind the last entry, and these are sent too.
    cam ? TSP_InitOutputLUTInfo_CAM() : TSP_InitOutputLUTInfo();
    u32 m = 0;
    bool eitBoard = false;
    if (cam) {
        const u32 e = Resource_GetEITBoardSlot();
        // A slot number from 0 to 16 means that an EIT board is present; anything larger means
        // there is none.
        eitBoard = e <= SLOT_BACKBOARD;
        if (eitBoard) {
            MUX_LOG("INFO", "[%s:%d] u8EITSlot[%d] is exist. \r\n\n", e);
            CollectEIT(e, s, m);
        } else {
            MUX_LOG("INFO", "[%s:%d] u8EITSlot[%d] is not exist. \r\n\n", e);
        }
    }
    CollectPIDs(cam, eitBoard, s, m);

    u32 rc = TSP_SortSrcInfo_CAM(s.keys.data(), s.refs.data(), m);
    // The sort moved keys and refs but not dest, so the destination words are brought into the
    // same order before repeats are looked for.
    for (u32 i = 0; rc == 0 && i < m; ++i) s.sortedDest[i] = s.dest[s.refs[i]];
    if (rc == 0) rc = TSP_DelSameSrcInfo_CAM(s.sortedDest.data(), s.keys.data(), s.refs.data(), m);
    if (rc != 0) {
        MUX_LOG("ERROR", "[%s:%d] LUT build error[0x%x]\r\n\n", rc);
        return rc;
    }
    u32 k = 0;
    bool dropped = false;
    for (u32 i = 0; i < m; ++i) {
        if (s.refs[i] == TSP_LUT_REF_DROPPED) continue;
        // Exactly 2048 remaining routes log the message below but still return 0; only a further
        // one that finds no room sets the dropped flag.
        if (k == TSP_MUX_LUT_ENTRIES) {
            dropped = true;
            break;
        }
        v.mux.dest[k] = s.dest[s.refs[i]];
        v.mux.src[k] = s.src[s.refs[i]];
        ++k;
        if (k == TSP_MUX_LUT_ENTRIES) MUX_LOG("ERROR", "[%s:%d] LUT PID Number[%u] out of range\r\n\n", k);
    }
    // Counting has to follow the removal of repeats, because the count must match the entries that
    // are really in the table. With no routes at all this returns 0 and the zeroed table is still
    // sent, which takes the old routes out.
    rc = TSP_WriteSameSrcNum_CAM(v.mux.count.data(), v.mux.src.data(), k);
    if (rc != 0) return rc;
    cam ? TSP_SendOutputLUT_CAM() : TSP_SendOutputLUT();
    // The first 2048 are on air, but the rest are not: say so to the caller.
    return dropped ? TSP_LUT_ERR_FULL : 0;
}

// Writes the whole mux table; a null table writes zeros to every entry.
void SendMux(const LUTRegs_st &r, const MuxLUT_st *lut)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(r.area));
    FPGA_RegBatch out;
    // Unused entries are written as well, otherwise routes of a longer earlier table would stay in
    // the FPGA.
    for (u32 a = 0; a < TSP_MUX_LUT_ENTRIES; ++a) {
        u32 high = 0, low = 0;
        if (lut != nullptr) {
            high = TSP_MuxLUTHigh(lut->count[a], lut->src[a]);
            low = TSP_MuxLUTLow(lut->src[a], lut->dest[a]);
            if (lut->dest[a] != 0) {
                const u32 c = lut->count[a], s = lut->src[a], d = lut->dest[a];
                MUX_LOG("DEBUG", "[%s:%d] Mux LUT high[0x%x],low[0x%x]\r\n\n", high, low);
                MUX_LOG("DEBUG",
                        "[%s:%d] channel[%d] En[%x] Num[0x%x] SrcSlot[0x%x] SrcSid[0x%x] SrcPid[0x%x] DstSid[0x%x] "
                        "DstPid[0x%x]\r\n\n",
                        a, (c >> 8) & 1, c & 0xFF, s >> 23, (s >> 13) & 0x3FF, s & 0x1FFF, d >> 13, d & 0x1FFF);
            }
        }
        // Address and both data words come first, so that they are set when the strobe goes 0, 1,
        // 0 for this entry.
        RegWrite_st *w = out.Take(6);
        w[0] = {r.address, a | MUX_LUT_ADDR_FLAG};
        w[1] = {r.high, high};
        w[2] = {r.low, low};
        w[3] = {r.strobe, 0};
        w[4] = {r.strobe, 1};
        w[5] = {r.strobe, 0};
    }
    // The commit register is strobed once, after the last entry, and still under the area's lock.
    out.Strobe(r.commit);
}

// Works as SendMux does, null table included, but with plain addresses and a strobe that goes only
// 1, 0.
void SendBypass(const LUTRegs_st &r, const BypassLUT_st *lut)
{
    std::lock_guard<std::mutex> area(FPGA_GetTableLock(r.area));
    FPGA_RegBatch out;
    for (u32 a = 0; a < TSP_BYPASS_LUT_ENTRIES; ++a) {
        u32 high = 0, low = 0;
        if (lut != nullptr) {
            high = TSP_BypassLUTHigh(lut->count[a]);
            low = TSP_BypassLUTLow(lut->count[a], lut->word[a]);
            if (lut->word[a] != 0) MUX_LOG("INFO", "[%s:%d] index[%d] Bypass LUT high[0x%x],low[0x%x]\r\n\n", a, high, low);
        }
        RegWrite_st *w = out.Take(5);
        w[0] = {r.address, a};
        w[1] = {r.high, high};
        w[2] = {r.low, low};
        w[3] = {r.strobe, 1};
        w[4] = {r.strobe, 0};
    }
    out.Strobe(r.commit);
}

u32 WriteBypassLUT(bool cam)
{
    Variant_st &v = Var(cam);
    std::lock_guard<std::mutex> hold(v.build);
    v.bypass = BypassLUT_st{};
    std::vector<u32> words(TSP_MUX_LUT_ENTRIES, 0), keys(TSP_MUX_LUT_ENTRIES + 1, 0);
    std::vector<u16> refs(TSP_MUX_LUT_ENTRIES, 0);
    const bool fta = !cam && Tuner_IsDVBS2FTA01() == 1;
    const bool ci = !cam && IsCICard();
    TSParam_st &p = Live();
    const u32 n = p.u32OutputTSNumber.load();
    u32 count = 0;
    for (u32 i = 0; i < n; ++i) {
        const OutputTS_st &t = std::as_const(p.pOutputTS)[i];
        if (t.u8Valid != 1 || t.u8BypassFlag != 1) continue;
        // The same channel limits as in CollectPIDs; both flags are false on the CAM path.
        if ((fta && t.u16Channel < 2) || (ci && t.u16Channel > 63)) continue;
        const u8 slot = WrittenSlot(t.u8BypassSrcSlot);
        const u32 srcStream = t.u16BypassSrcStreamID & 0x3FFu;
        const u32 outStream = OutputStream(slot, t.u16Channel) & 0x3FFu;
        // Unlike the mux table, a bypass table with too many streams is not sent in part: the
        // function returns before the send and the FPGA keeps its earlier load.
        if (count == TSP_BYPASS_LUT_ENTRIES) {
            MUX_LOG("ERROR", "[%s:%d] LUT PID Number[%u] out of range\r\n\n", count);
            return TSP_LUT_ERR_FULL;
        }
        // Slot 2, source stream 3 and output stream 5 give the word 0x200C05. The key is the same
        // word without the output stream, here 0x803, so that all outputs of one source sort next
        // to each other.
        words[count] = u32{slot} << 20 | srcStream << 10 | outStream;
        keys[count] = u32{slot} << 10 | srcStream;
        refs[count] = static_cast<u16>(count);
        ++count;
    }
    TSP_SortSrcInfo_CAM(keys.data(), refs.data(), count);
    // Keys are sorted in place, but words still stand in collection order and are fetched through
    // refs. Both then run in step, which lets the count below be taken from the keys.
    for (u32 i = 0; i < count; ++i) v.bypass.word[i] = words[refs[i]];
    TSP_WriteSameSrcNum_CAM(v.bypass.count.data(), keys.data(), count);
    cam ? TSP_SendByPassOutputLUT_CAM() : TSP_SendByPassOutputLUT();
    return 0;
}

u32 MuxProcess(bool cam)
{
    // Conflicts are settled before any table is touched; on an error the FPGA keeps what it has.
    u32 rc = TSP_ConflictProcess_CAM();
    if (rc != 0) {
        MUX_LOG("ERROR", "[%s:%d] TSP_ConflictProcess return error\r\n\n");
        return rc;
    }
    // A full mux table is written as far as it goes and the run goes on, but
    // its result says that routes were left out.
    const u32 lut = cam ? TSP_WriteOutputLUTInfo_CAM() : TSP_WriteOutputLUTInfo();
    if (lut != 0) {
        MUX_LOG("ERROR", "[%s:%d] TSP_WriteOutputLUTInfo return error\r\n\n");
        if (lut != TSP_LUT_ERR_FULL) return lut;
    }
    rc = cam ? TSP_WriteByPassOutputLUTInfo_CAM() : TSP_WriteByPassOutputLUTInfo();
    // A failure here ends the run before the SI is rebuilt and the configuration stored, although
    // the new mux table is already loaded.
    if (rc != 0) {
        MUX_LOG("ERROR", "[%s:%d] TSP_WriteByPassOutputLUTInfo return error\r\n\n");
        return rc;
    }
    cam ? TSP_MuxOutputAllSI_CAM() : TSP_MuxOutputAllSI();
    rc = TSP_StoreTSConfiguration();
    if (rc != 0) {
        MUX_LOG("ERROR", "[%s:%d]TSP_StoreTSConfiguration error,enErrCode[%08X]\r\n", rc);
        return rc;
    }
    if (!cam) TSIP_RefreshIPBypassParameter();
    // What remains here is 0 or TSP_LUT_ERR_FULL; any other mux table code has returned earlier.
    return lut;
}

u32 MuxOutputAllSI(bool cam)
{
    // The lock covers the clearing and the whole rebuild, so that another holder of it does not
    // meet a half-filled set of tables. There must be no early return before the unlock.
    SSD_MutexOutputAllSILock();
    cam ? TSP_ClearAllSIInfo_CAM() : TSP_ClearAllSIInfo();
    const bool ci = !cam && IsCICard();
    TSParam_st &p = Live();
    const u32 n = p.u32OutputTSNumber.load();
    for (u32 i = 0; i < n; ++i) {
        const OutputTS_st &t = std::as_const(p.pOutputTS)[i];
        // A bypassed TS carries its own tables from the source, so none are built for it.
        if (t.u8Valid != 1 || t.u8BypassFlag == 1) continue;
        if (ci && (t.u16Channel == 64 || t.u16Channel == 65)) continue;
        // The result is left unused on purpose of the loop: one TS that fails is logged inside and
        // the remaining ones are still built.
        TSP_MuxTsSIProc_CAM(static_cast<u16>(i));
    }
    SSD_MutexOutputAllSIUnlock();
    return 0;
}

}  // namespace

u32 TSP_MuxProcess() { return MuxProcess(false); }
u32 TSP_MuxProcess_CAM() { return MuxProcess(true); }

// Handles service IDs, then PIDs, then channel numbers for each valid TS that is not bypassed. The
// first error ends the whole pass, so later TSs stay unhandled while earlier ones have been
// processed.
u32 TSP_ConflictProcess_CAM()
{
    TSParam_st &p = Live();
    const u32 n = p.u32OutputTSNumber.load();
    for (u32 i = 0; i < n; ++i) {
        const OutputTS_st &t = std::as_const(p.pOutputTS)[i];
        if (t.u8Valid != 1 || t.u8BypassFlag == 1) continue;
        const u16 ts = static_cast<u16>(i);
        u32 rc = TSP_AddOutputTSHandleServID(ts, &p);
        if (rc != 0) {
            MUX_LOG("ERROR", "[%s:%d] TSP_AddOutputTSHandleServID return error\r\n\n");
            return rc;
        }
        rc = TSP_AddOutputTSHandlePid(ts, &p);
        if (rc != 0) {
            MUX_LOG("ERROR", "[%s:%d] TSP_AddOutputTSHandlePid return error\r\n\n");
            return rc;
        }
        // Channel numbers are handled in SI mode 1 only.
        if (Resource_GetSIMode() == 1) {
            rc = TSP_AddOutTSHandleChannelNum(ts, &p);
            if (rc != 0) {
                MUX_LOG("ERROR", "[%s:%d] TSP_AddOutTSHandleChannelNum return error\r\n\n");
                return rc;
            }
        }
    }
    return 0;
}

u32 TSP_WriteOutputLUTInfo() { return WriteOutputLUT(false); }
u32 TSP_WriteOutputLUTInfo_CAM() { return WriteOutputLUT(true); }
u32 TSP_WriteByPassOutputLUTInfo() { return WriteBypassLUT(false); }
u32 TSP_WriteByPassOutputLUTInfo_CAM() { return WriteBypassLUT(true); }
// Takes no lock, because WriteOutputLUT calls it with the build mutex held and a std::mutex must
// not be locked twice by one thread.
void TSP_InitOutputLUTInfo() { Var(false).mux = MuxLUT_st{}; }
void TSP_InitOutputLUTInfo_CAM() { Var(true).mux = MuxLUT_st{}; }

// Sorts keys ascending and moves refs along with them, keeping the order of equal keys. Both
// arrays are untouched if memory runs out.
u32 TSP_SortSrcInfo_CAM(u32 *keys, u16 *refs, u32 n)
{
    if (keys == nullptr || refs == nullptr) {
        MUX_LOG("ERROR", "[%s:%d] Input error\r\n\n");
        return TSP_LUT_ERR_PARAM;
    }
    if (n == 0) return 0;
    std::unique_ptr<u64[]> kp = KeyPositions(keys, n);
    std::unique_ptr<u16[]> moved(new (std::nothrow) u16[n]);
    if (!kp || !moved) {
        MUX_LOG("ERROR", "[%s:%d] malloc buf error\r\n\n");
        return TSP_LUT_ERR_FULL;
    }
    // The cast keeps the low 32 bits, which are the old position. The refs go through a second
    // array because writing them in place would overwrite values still to be read.
    for (u32 i = 0; i < n; ++i) moved[i] = refs[static_cast<u32>(kp[i])];
    for (u32 i = 0; i < n; ++i) {
        keys[i] = static_cast<u32>(kp[i] >> 32);
        refs[i] = moved[i];
    }
    return 0;
}

// Expects equal keys side by side. It reorders dests and refs within each run and marks repeats in
// refs instead of closing the gaps, so callers must skip the marked ones. For one source with
// dests {9, 4, 9} and refs {0, 1, 2}, dests become {4, 9, 9} and refs {1, dropped, 2}.
u32 TSP_DelSameSrcInfo_CAM(u32 *dests, u32 *keys, u16 *refs, u32 n)
{
    if (dests == nullptr || keys == nullptr || refs == nullptr) return TSP_LUT_ERR_PARAM;
    if (n == 0) return 0;
    std::vector<std::pair<u32, u16>> run;
    u32 start = 0;
    while (start < n) {
        u32 end = start + 1;
        while (end < n && keys[end] == keys[start]) ++end;
        // Within a run: ordered by destination word (stable), one per word;
        // the last of equal words stays.
        run.assign(end - start, {});
        // Each run is copied out as pairs so that a destination word and its ref move together.
        for (u32 i = start; i < end; ++i) run[i - start] = {dests[i], refs[i]};
        std::stable_sort(run.begin(), run.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (u32 i = start; i < end; ++i) {
            dests[i] = run[i - start].first;
            const bool sameAsNext = i + 1 < end && run[i - start + 1].first == dests[i];
            refs[i] = sameAsNext ? TSP_LUT_REF_DROPPED : run[i - start].second;
        }
        // Across a change of source: the run's last word goes when the next
        // run's first entry (in source order) carries the same word.
        if (end < n && dests[end] == dests[end - 1]) refs[end - 1] = TSP_LUT_REF_DROPPED;
        start = end;
    }
    return 0;
}

// Gives every entry the size of its source's group; equal keys must be adjacent, as a source split
// in two would be counted as two groups.
u32 TSP_WriteSameSrcNum_CAM(u32 *counts, const u32 *keys, u32 n)
{
    if (counts == nullptr || keys == nullptr) return TSP_LUT_ERR_PARAM;
    if (n == 0) return 0;
    if (n > TSP_MUX_LUT_ENTRIES) {
        MUX_LOG("ERROR", "[%s:%d] [TSP_WriteSameSrcNum]LUT Buff Not enough,u16Length[%u]\n\n", n);
        return TSP_LUT_ERR_SHORT;
    }
    u32 start = 0;
    while (start < n) {
        u32 end = start + 1;
        while (end < n && keys[end] == keys[start]) ++end;
        // Bit 8 marks the entry as in use and the low eight bits hold the group size less one, so
        // they can express up to 256. Keys {5, 5, 5, 9} give 0x102 three times and then 0x100.
        for (u32 i = start; i < end; ++i) counts[i] = 0x100 | ((end - start - 1) & 0xFF);
        start = end;
    }
    return 0;
}

// Sends the working arrays as they stand and, like the three senders after it, leaves the build
// mutex to the caller.
u32 TSP_SendOutputLUT()
{
    SendMux(IP_REGS, &Var(false).mux);
    return 0;
}

u32 TSP_SendOutputLUT_CAM()
{
    SendMux(CAM_REGS, &Var(true).mux);
    return 0;
}

u32 TSP_SendByPassOutputLUT()
{
    SendBypass(IP_REGS, &Var(false).bypass);
    return 0;
}

u32 TSP_SendByPassOutputLUT_CAM()
{
    SendBypass(CAM_REGS, &Var(true).bypass);
    return 0;
}

// Only the FPGA's table is zeroed. The working arrays keep the last build, so a later
// TSP_SendOutputLUT would load those routes again.
void TSP_ClearOutputLUT() { SendMux(IP_REGS, nullptr); }
void TSP_ClearByPassOutputLUT() { SendBypass(IP_REGS, nullptr); }
u32 *Tsp_GetOutlutBypassBuffer0() { return Var(false).bypass.word.data(); }
u32 *Tsp_GetOutlutBypassBuffer1() { return Var(false).bypass.count.data(); }

// Selector 0 gives the destination words, 1 the source words and any other value the counts. The
// pointer leads into the live working arrays, whose contents change with the next build.
const u32 *TSP_GetOutputLUTWords(u8 cam, u8 which)
{
    MuxLUT_st &m = Var(cam != 0).mux;
    return which == 0 ? m.dest.data() : which == 1 ? m.src.data() : m.count.data();
}

u32 TSP_MuxOutputAllSI() { return MuxOutputAllSI(false); }
u32 TSP_MuxOutputAllSI_CAM() { return MuxOutputAllSI(true); }

u32 TSP_ClearAllSIInfo()
{
    IsCICard() ? SSD_InitBroadcastSIWithoutCAM() : SSD_InitBroadcastSI();
    return 0;
}

u32 TSP_ClearAllSIInfo_CAM()
{
    SSD_InitBroadcastSI();
    return 0;
}

u32 TSP_MuxTsSIProc_CAM(u16 outTSIndex)
{
    if (outTSIndex >= Live().u32OutputTSNumber.load()) {
        MUX_LOG("ERROR", "[%s:%d] input err !\n\n");
        return TSP_LUT_ERR_PARAM;
    }
    struct Builder_st {
        u32 (*build)(u16);
        const char *fail;
    };
    static constexpr Builder_st kBuilders[] = {
        {TSP_ConstructPAT_CAM, "[%s:%d] TSP_ConstructPAT_CAM OutTSIndex:%d  fail\n"},
        {TSP_ConstructCAT_CAM, "[%s:%d] TSP_ConstructCAT OutTSIndex:%d  fail\n"},
        {TSP_ConstructNIT_CAM, "[%s:%d] TSP_ConstructNIT OutTSIndex:%d  fail\n"},
        {TSP_ConstructSDT_CAM, "[%s:%d] TSP_ConstructSDT OutTSIndex:%d  fail\n"},
        {TSP_ConstructPMTs_CAM, "[%s:%d] TSP_ConstructPMTs_CAM OutTSIndex:%d  fail\n"},
        {TSP_ConstructPSIP_CAM, "[%s:%d] TSP_ConstructPSIP OutTSIndex:%d  fail\n"},
    };
    // The builders run in table order and the first failure ends the work for this TS, so the
    // tables after it are not built.
    for (const Builder_st &b : kBuilders) {
        const u32 rc = b.build(outTSIndex);
        if (rc != 0) {
            log_printf("ERROR", "TSP", b.fail, __func__, __LINE__, outTSIndex);
            return rc;
        }
    }
    return 0;
}

// Reports the state of each output channel to the backboard, but only when it differs from the
// last one sent successfully: 0 for no valid TS, 1 for bypass, 2 for a multiplexed TS.
u32 TSP_UpdateResourceInfo()
{
    Resource_st *self = Resource_getSelfHandle();
    if (self == nullptr) return TSP_LUT_ERR_PARAM;
    std::array<u8, sizeof(self->au8OutputChannelStatus)> states{};
    const bool fta = Tuner_IsDVBS2FTA01() == 1;
    // The channel count comes from the resource record and is capped at the size of the status
    // array.
    const u32 channels = std::min<u32>(self->u16OutputChannelNum, states.size());
    for (u32 i = 0; i < channels; ++i) {
        u16 ts = TSP_INDEX_NONE;
        // On FTA cards outputs start at channel 2, so status 0 describes channel 2 and status 1
        // channel 3.
        const u32 rc = TSP_GetOutputTSIndexByTS_CAM(static_cast<u16>(fta ? i + 2 : i), &ts);
        if (rc != 0) {
            MUX_LOG("ERROR", "[%s:%d] TSP_GetOutputTSIndexByTS return error\r\n\n");
            return rc;
        }
        if (ts == TSP_INDEX_NONE) continue;
        const OutputTS_st &t = std::as_const(Live().pOutputTS)[ts];
        if (t.u8Valid == 1) states[i] = t.u8BypassFlag == 1 ? 1 : 2;
    }
    // The full array is compared, including the places beyond the channel count, which are zero in
    // the new states.
    if (std::memcmp(states.data(), self->au8OutputChannelStatus, states.size()) == 0) return 0;
    MUX_LOG("INFO", "[%s:%d] Send Resource To BackBoard\n\n");
    // The new states go into a copy, so the card's own record still shows the old ones until the
    // send has succeeded.
    Resource_st image = *self;
    std::memcpy(image.au8OutputChannelStatus, states.data(), states.size());
    const u32 rc = IPComm_SendData(Resource_getBoardIPAddress(SLOT_BACKBOARD), IPCOMM_SEND_RESOURCE,
                                   reinterpret_cast<const u8 *>(&image), sizeof(image));
    if (rc != 0) {
        // Kept as not reported, so that the next call sends it again.
        MUX_LOG("ERROR", "[%s:%d] Send Resource To BackBoard error[0x%x]\n\n", rc);
        return rc;
    }
    std::memcpy(self->au8OutputChannelStatus, states.data(), states.size());
    return 0;
}
