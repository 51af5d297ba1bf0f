/*
 * Compares the PMTs broadcast on one input channel with the stored model and passes each
 * difference to the boards that carry the program. TSP_MonitorPMT checks the channel and takes the
 * auto scan lock, TSP_ProcessMonitorPMT captures the PAT, and TSP_RunMonitorPass lists the stored
 * programs found in it and fetches their PMTs one by one. When a CRC differs, ProgramUpdate edits
 * the live model and fills a change store, which is then sent to each destination pair of slot and
 * output channel. A program's CRC is stored only once all its pairs are served. Changes that fail
 * to send wait per channel and go first in the next pass. Locks are taken in the order auto scan,
 * model, pending state.
 */
#include "scan/pmtmon.h"

#include "board/cardtype.h"
#include "board/streamid.h"
#include "core/event.h"
#include "core/log.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "scan/bitrate.h"
#include "scan/monitor_ops.h"
#include "scan/pmtchange.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/siscan.h"
#include "scan/srcmon.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NO_MEMORY = 2052;
// Slots run from 0 to 16, so a slot number of 17 or more indexes past the matrix and flag arrays
// and has to be filtered out first.
constexpr u32 SLOTS = 17;
// Equals the 8 mask words of 32 bits that AddMask reads for each slot entry.
constexpr u32 OUT_CHANNELS = 256;
// Sizes the pending lists, so it also bounds the channel numbers a pass may be run for.
constexpr u32 INPUT_CHANNELS = 8;
constexpr u32 REG_STREAM_SELECT = 512;
constexpr u8 TABLE_PMT = 0x02;

// The function name and line are passed ahead of the caller's arguments, so each format must begin
// with a %s and a %d for them.
#define MON_LOG(level, fmt, ...) log_printf(level, "TSP", fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

using MonitorEntry_st = TSPMonitorEntry_st;

using DestMatrix_st = TSPDestMatrix_st;

// Merges up to four slot entries into the matrix, so calling it for the TS and then for the
// program gives the union of both routes. A slot is flagged only when its mask has at least one
// bit set.
void AddMask(DestMatrix_st &m, const u8 *slots, const u32 (*mask)[8])
{
    for (u32 i = 0; i < 4; ++i) {
        const u8 slot = slots[i];
        // Keeps entries that name no real slot from indexing past the matrix.
        if (slot >= SLOTS) continue;
        // The first entry of a slot is the one routing reads.
        if (std::find(slots, slots + i, slot) != slots + i) continue;
        for (u32 w = 0; w < 8; ++w) {
            // Clearing the lowest set bit each round visits only the set bits. With w = 1 and a
            // mask of 0b101 the channels set are 32 and 34.
            for (u32 bits = mask[i][w]; bits != 0; bits &= bits - 1) {
                m.channels[slot].set(w * 32 + static_cast<u32>(__builtin_ctz(bits)));
                m.slots[slot] = 1;
            }
        }
    }
}

DestMatrix_st Matrix(const TSParam_st &c, u16 ts, u16 prog)
{
    DestMatrix_st m;
    TSP_GetProgDestMatrix(&c, ts, prog, &m);
    return m;
}

// Changes whose sending failed, kept with the pairs still owed.
struct Pending_st {
    // A program index can be given to another program later, so ts and sid are kept beside it to
    // recognise the original one.
    u16 prog;
    u16 ts;
    u16 sid;
    // CRC of the PMT these changes came from. It goes into the program record once no pair is owed
    // any more.
    u32 crc;
    // The sole copy of the unsent changes: the model already holds the new values, so a fresh
    // comparison would not find them again.
    std::unique_ptr<PMTChangePidInfo_st> store;
    std::vector<std::pair<u8, u16>> pairs;
};

struct MonitorState_st {
    // Guards pending. Code that needs the model lock as well takes that one first, and the reverse
    // order could deadlock.
    std::mutex lock;
    // Indexed by input channel without a range check in ResendPending and KeepPending, so a pass
    // must be given a channel below 8.
    std::array<std::vector<Pending_st>, INPUT_CHANNELS> pending;
};

MonitorState_st &State()
{
    // Built on first use, which the language makes thread-safe and independent of the start-up
    // order of other globals.
    static MonitorState_st s;
    return s;
}

using Sender = u32 (*)(PMTChangePidInfo_st *, u16, u16);
struct SenderStep_st {
    Sender fn;
    const char *name;
};
// Table order is sending order: the old descriptor is deleted before the new one is added, and PID
// deletes go out before PID adds.
constexpr std::array<SenderStep_st, 5> kSenders{{
    {TSP_SendDelDescriptorToOutputBoard, "TSP_SendDelDescriptorToOutputBoard"},
    {TSP_SendAddDescriptorToOutputBoard, "TSP_SendAddDescriptorToOutputBoard"},
    {TSP_SendMonitorPIDToOutputBoard, "TSP_SendMonitorPIDToOutputBoard"},
    {TSP_SendDelPIDToOutputBoard, "TSP_SendDelPIDToOutputBoard"},
    {TSP_SendAddPIDToOutputBoard, "TSP_SendAddPIDToOutputBoard"},
}};

// The five senders to one pair; 0 or the failing sender's code.
u32 ServePair(PMTChangePidInfo_st *store, u16 channel, u16 sid, u8 slot, u16 out)
{
    for (const SenderStep_st &s : kSenders) {
        const u32 rc = s.fn(store, slot, out);
        // The first failure stops the pair. The pair is then owed as a whole, so a resend starts
        // again at the first sender and repeats the messages that had already gone through.
        if (rc != 0) {
            log_printf("ERROR", "TSP",
                       "[%s:%d] u16Channel[%d] serviceId[0x%x] u16DestSlot[%d] u16DestChannel[%d] %s error,enErrCode[%u]\n",
                       __func__, __LINE__, channel, sid, slot, out, s.name, rc);
            return rc;
        }
    }
    return 0;
}

// The flagged array lives for one ServePairs call, so pairs (3,0), (3,1) and (5,0) flag and log
// slot 3 once and slot 5 once.
void FlagSlot(u16 channel, u8 slot, std::array<u8, SLOTS> &flagged, bool logSlot)
{
    if (flagged[slot] != 0) return;
    flagged[slot] = 1;
    s_destSlotFlag[slot].store(1);
    if (logSlot) MON_LOG("INFO", "[%s:%d] u16Channel[%d] need Event_Write to u16DestSlot[%d]!\n", channel, slot);
}

// Serves the pairs in order; on a failure the pairs from the failing one on
// are left in *owed. Served pairs flag their slots.
u32 ServePairs(PMTChangePidInfo_st *store, u16 channel, u16 sid, const std::vector<std::pair<u8, u16>> &pairs,
               std::vector<std::pair<u8, u16>> *owed, bool &served, bool logSlot = true)
{
    std::array<u8, SLOTS> flagged{};
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [slot, out] = pairs[i];
        const u32 rc = ServePair(store, channel, sid, slot, out);
        if (rc != 0) {
            // The failing pair is included. With four pairs and a failure at index 2, pairs 2 and
            // 3 are owed and pairs 0 and 1 are not sent again.
            owed->assign(pairs.begin() + static_cast<std::ptrdiff_t>(i), pairs.end());
            return rc;
        }
        // Set but never cleared here, so one flag can gather the result of the resends and of
        // every program in a pass.
        served = true;
        FlagSlot(channel, slot, flagged, logSlot);
    }
    return 0;
}

// Flattens the matrix into a list ordered by slot and then by output channel. A program routed
// nowhere gives an empty list.
std::vector<std::pair<u8, u16>> Pairs(const DestMatrix_st &m)
{
    std::vector<std::pair<u8, u16>> pairs;
    for (u8 slot = 0; slot < SLOTS; ++slot) {
        if (m.slots[slot] == 0) continue;
        for (u16 out = 0; out < OUT_CHANNELS; ++out)
            if (m.channels[slot].test(out)) pairs.emplace_back(slot, out);
    }
    return pairs;
}

// Tells whether an index remembered from an earlier lock hold still names the same program. The
// range test comes first because the program count may have changed in between.
bool SameProgram(const TSParam_st &c, u16 prog, u16 ts, u16 sid)
{
    if (prog >= c.u32InputProgramNumber.load()) return false;
    const InputProg_st &p = c.pInputProgram[prog];
    return p.u8Valid == 1 && p.u16TSIndex == ts && p.u16ServiceID == sid;
}

// Sends what earlier passes owe for the channel; the caller holds the model lock.
u32 ResendPending(u16 channel, u16 ts, TSParam_st *live, bool &served, bool logSlots)
{
    MonitorState_st &st = State();
    // Held during the sending as well, so a call that reads or clears the pending lists waits
    // until the resend is over.
    std::lock_guard lk(st.lock);
    auto &list = st.pending[channel];
    for (auto it = list.begin(); it != list.end();) {
        // The second test drops changes kept under a TS index that is no longer the channel's,
        // even if that program itself still exists.
        if (!SameProgram(*live, it->prog, it->ts, it->sid) || it->ts != ts) {
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] u16InputProgIndex[%u] gone, its unsent changes dropped\n", channel,
                    it->prog);
            it = list.erase(it);
            continue;
        }
        // Only the pairs that still carry the program are owed.
        const DestMatrix_st m = Matrix(*live, it->ts, it->prog);
        std::vector<std::pair<u8, u16>> still;
        for (const auto &p : it->pairs)
            if (m.channels[p.first].test(p.second)) still.push_back(p);
        std::vector<std::pair<u8, u16>> owed;
        // When routing no longer carries any owed pair, still is empty and this returns 0, so the
        // entry counts as settled and its CRC is stored.
        const u32 rc = ServePairs(it->store.get(), channel, it->sid, still, &owed, served, logSlots);
        if (rc != 0) {
            // Only the remaining pairs stay owed. The entry keeps its place, and the entries
            // behind it wait for the next pass too.
            it->pairs = std::move(owed);
            return rc;
        }
        // From here on an unchanged PMT is skipped by the CRC test. If the broadcast PMT has
        // changed again meanwhile, its CRC differs from this one and the program is compared anew.
        live->pInputProgram[it->prog].u32PMTCRC = it->crc;
        it = list.erase(it);
    }
    return 0;
}

// Takes ownership of the store and the owed pairs. The channel must be below 8 and the caller
// holds the model lock.
void KeepPending(u16 channel, u16 prog, u16 ts, u16 sid, u32 crc, std::unique_ptr<PMTChangePidInfo_st> store,
                 std::vector<std::pair<u8, u16>> owed)
{
    MonitorState_st &st = State();
    std::lock_guard lk(st.lock);
    auto &list = st.pending[channel];
    // A program has at most one entry per channel, so older changes for the same index give way to
    // the new ones.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Pending_st &p) { return p.prog == prog; }),
               list.end());
    list.push_back(Pending_st{prog, ts, sid, crc, std::move(store), std::move(owed)});
}

// Compares the full 188-byte field and not just the used length, so a stale tail left in a stored
// field would read as a change. That is why the field is zeroed before shorter data is copied in.
bool Differs188(const u8 *stored, const u8 *fresh) { return std::memcmp(stored, fresh, TSP_DESC_FIELD_LEN) != 0; }

// The comparisons of one program against its new PMT (model lock held).
class ProgramUpdate {
public:
    // The PMT and the store are held by reference and pointer and must outlive the object. The
    // program index must be valid already, since the service ID is read from its record here.
    ProgramUpdate(u16 channel, u16 prog, const MonitorEntry_st &entry, const PMTInfo_st &pmt, TSParam_st *ts,
                  PMTChangePidInfo_st *store, bool compareVersion)
        : ch_(channel), prog_(prog), entry_(entry), pmt_(pmt), ts_(ts), store_(store),
          sid_(ts->pInputProgram[prog].u16ServiceID), compareVersion_(compareVersion)
    {
    }

    u32 Run()
    {
        // The order matters at the start: PmtPid runs first so that ProgramInfo finds the new PMT
        // PID in the model. The first step to fail ends the run with its code.
        u32 rc = 0;
        if ((rc = PmtPid()) != 0) return rc;
        if (compareVersion_) Version();
        if ((rc = ProgramInfo()) != 0) return rc;
        if ((rc = Pcr()) != 0) return rc;
        if ((rc = Streams()) != 0) return rc;
        return ProgramEcms();
    }

private:
    InputProg_st &P() { return ts_->pInputProgram[prog_]; }
    InputPID_st &R(u16 i) { return ts_->pInputPID[i]; }

    // Queues one modify record, and is called before the new values are written to the model. A
    // real newPid is passed only for the PMT kind; the other kinds pass 0 and leave the new values
    // to come from the PMT, with k and m as positions in its lists. The hex flag only picks the
    // log format.
    u32 Modify(u16 record, u8 kind, u16 newPid, u8 k, u8 m, bool hex = false)
    {
        const u32 rc = TSP_AddModifyPIDToTemp(store_, ts_, prog_, record, kind, newPid, k, m, &pmt_);
        if (rc != 0) {
            if (hex)
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddModifyPIDToTemp error,enErrCode[0x%x]\n",
                        ch_, sid_, rc);
            else
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddModifyPIDToTemp error,enErrCode[%u]\n",
                        ch_, sid_, rc);
        }
        return rc;
    }
    // Takes a record index, not a PID value, and must run before TSP_DelInputPID while the record
    // still holds its data.
    u32 DelRecord(u16 pid)
    {
        const u32 rc = TSP_AddDelPIDToTemp(store_, ts_, prog_, pid);
        if (rc != 0)
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddDelPIDToTemp error,enErrCode[%u]\n", ch_,
                    sid_, rc);
        return rc;
    }
    // The counterpart for additions: it runs after TSP_AddInputPID, because the image is made from
    // the finished model record.
    u32 Image(u16 pid)
    {
        const u32 rc = TSP_AddPIDToTemp(store_, ts_, pid);
        if (rc != 0)
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddPIDToTemp error,enErrCode[%u]\n", ch_,
                    sid_, rc);
        return rc;
    }

    // The new PID comes from the PAT by way of the monitor entry, not from the PMT itself.
    u32 PmtPid()
    {
        if (entry_.pmtPid == P().u16PMTPID) return 0;
        MON_LOG("INFO", "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] modify input: new PMTPID 0x%x, old PMTPID 0x%x\n",
                ch_, sid_, entry_.pmtPid, P().u16PMTPID);
        // For the PMT kind the record argument is the program index, not an index into the input
        // PIDs.
        const u32 rc = Modify(prog_, PID_TYPE_PMT, entry_.pmtPid, 0, 0);
        if (rc != 0) return rc;
        P().u16PMTPID = entry_.pmtPid;
        return 0;
    }

    // Changes the model alone. A new version number by itself queues no message for the
    // destinations.
    void Version()
    {
        if (P().u8PMTVersion == pmt_.u8VersionNum) return;
        MON_LOG("INFO", "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] modify input: new version 0x%x, old version 0x%x\n",
                ch_, sid_, pmt_.u8VersionNum, P().u8PMTVersion);
        P().u8PMTVersion = pmt_.u8VersionNum;
    }

    // Info of up to 188 bytes sits in the program record and travels in a modify record, while
    // longer info has a descriptor record of its own. Going from 300 to 100 bytes deletes the
    // descriptor and modifies the program; from 100 to 300 only adds a descriptor; from 300 to
    // another 300 deletes and adds.
    u32 ProgramInfo()
    {
        const u16 oldLen = P().u16ProgramInfoLength;
        const u16 newLen = pmt_.u16ProgInfoLen;
        if (oldLen == newLen && !Differs188(P().aru8ProgramInfo, pmt_.aru8ProgInfo)) return 0;
        MON_LOG("INFO",
                "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] modify input: new ProgramInfoLength %d, old ProgramInfoLength %d\n",
                ch_, sid_, newLen, oldLen);
        u32 rc = 0;
        const u16 desc = P().u16ProgramInfoDescriptorIndex;
        if (oldLen > TSP_DESC_FIELD_LEN && desc != TSP_INDEX_NONE) {
            // Queued while the program still has its old descriptor, since the call is given only
            // the program index and has to find the descriptor through it.
            if ((rc = TSP_AddDelDescriptorToTemp(store_, ts_, prog_)) != 0) {
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddDelDescriptorToTemp error,enErrCode[%u]\n",
                        ch_, sid_, rc);
                return rc;
            }
            if ((rc = TSP_DelInputDescriptor(desc, ts_)) != 0) {
                MON_LOG("ERROR", "[%s:%d] TSP_DelInputDescriptor Error:u16InDescIndex[%u],enErrCode[%08X]\n", desc, rc);
                return rc;
            }
        }
        if (newLen <= TSP_DESC_FIELD_LEN) {
            // PmtPid has already run, so this is the current PMT PID and the record serves to
            // carry the new program info.
            if ((rc = Modify(prog_, PID_TYPE_PMT, P().u16PMTPID, 0, 0)) != 0) return rc;
            // Clears what a longer earlier info left behind the new length. The copy fits, as
            // newLen is at most 188 in this branch.
            std::memset(P().aru8ProgramInfo, 0, TSP_DESC_FIELD_LEN);
            std::memcpy(P().aru8ProgramInfo, pmt_.aru8ProgInfo, newLen);
            P().u16ProgramInfoLength = newLen;
            return 0;
        }
        // The long info lives in its descriptor record alone, as a scan leaves it.
        std::memset(P().aru8ProgramInfo, 0, TSP_DESC_FIELD_LEN);
        if ((rc = TSP_AddOneInputDescriptor(prog_, &pmt_, ts_)) != 0) {
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddOneInputDescriptor return error, enErrCode[%08X]\n",
                    ch_, sid_, rc);
            return rc;
        }
        // Comes after the record is created because it is given only the program index and works
        // from what the model now holds.
        if ((rc = TSP_AddDescriptorToTemp(store_, ts_, prog_)) != 0) {
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddDescroptorToTemp error,enErrCode[%u]\n", ch_,
                    sid_, rc);
            return rc;
        }
        return 0;
    }

    u32 Pcr()
    {
        if (pmt_.u16PCRPID == P().u16PCRPID) return 0;
        MON_LOG("INFO", "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] modify input: new PCRPID 0x%x, old PCRPID 0x%x\n",
                ch_, sid_, pmt_.u16PCRPID, P().u16PCRPID);
        // Queued before the program's PCR fields are overwritten, so the old PID is still in the
        // model at this point.
        const u32 rc = Modify(P().u16PCRIndex, PID_TYPE_PCR, 0, 0, 0);
        if (rc != 0) return rc;
        P().u16PCRPID = P().u16NewPCRPID = pmt_.u16PCRPID;
        // The PCR index may name no input PID record. The program's own fields are then the only
        // ones updated.
        if (P().u16PCRIndex < ts_->u32InputPIDNumber.load()) R(P().u16PCRIndex).u16NewPID = pmt_.u16PCRPID;
        return 0;
    }

    // Matches streams by PID in two sweeps. With 0x100 and 0x101 stored and 0x101 and 0x102 in the
    // new PMT, the first sweep deletes 0x100 and compares 0x101, and the second adds 0x102.
    u32 Streams()
    {
        IndexList_st list{};
        u32 rc = TSP_GetInProgESPIDIndexList(prog_, ts_, &list);
        if (rc != 0) {
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_GetInProgESPIDIndexList Error:enErrCode[%08X],u16InProIndex[%u]\n",
                    ch_, sid_, rc, prog_);
            return rc;
        }
        if (list.u16IndexListNum != pmt_.u8EsNum)
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] prog [%u] serviceId[0x%x] pmt pid [0x%x] source ES num [%u] ,temp ES num [%u]\n",
                    ch_, prog_, sid_, P().u16PMTPID, list.u16IndexListNum, pmt_.u8EsNum);
        std::vector<u16> storedPids;
        // Copied before the sweep deletes any record, so the add sweep can still tell which PIDs
        // were there at the start.
        for (u16 n = 0; n < list.u16IndexListNum; ++n) storedPids.push_back(R(list.aru16Index[n]).u16PID);
        for (u16 n = 0; n < list.u16IndexListNum; ++n) {
            const u16 es = list.aru16Index[n];
            const u16 pid = R(es).u16PID;
            u32 k = 0;
            while (k < pmt_.u8EsNum && pmt_.arstEs[k].u16Pid != pid) ++k;
            // Running off the end of the PMT's list means the stored stream is no longer
            // broadcast. With no streams in the PMT, every stored one is deleted here.
            if (k == pmt_.u8EsNum) {
                MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] ES Index[%u] PID[0x%x] need to delete\n", ch_,
                        sid_, es, pid);
                // The delete message is built first, because the next call gives up the record it
                // is built from.
                if ((rc = DelRecord(es)) != 0) return rc;
                if ((rc = TSP_DelInputPID(es, ts_)) != 0) {
                    MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_DelInputPID u16ESIndex[%d] pid[0x%x] error,enErrCode[0x%x]\n",
                            ch_, sid_, es, pid, rc);
                    return rc;
                }
                continue;
            }
            if ((rc = ChangedStream(es, static_cast<u8>(k))) != 0) return rc;
            if ((rc = StreamEcms(es, static_cast<u8>(k))) != 0) return rc;
        }
        for (u32 k = 0; k < pmt_.u8EsNum; ++k) {
            const PMTESInfo_st &e = pmt_.arstEs[k];
            if (std::find(storedPids.begin(), storedPids.end(), e.u16Pid) != storedPids.end()) continue;
            u16 added = 0;
            // The new record takes its values from entry k of the PMT. The parent argument is 0
            // because only an ES ECM has a parent stream.
            if ((rc = TSP_AddInputPID(prog_, PID_TYPE_ES, 0, &added, static_cast<u8>(k), 0, &pmt_, ts_)) != 0) {
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddInputPID ES pid[0x%x] error,enErrCode[0x%x]\n",
                        ch_, sid_, e.u16Pid, rc);
                return rc;
            }
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] ES Index[%u] PID[0x%x] add\n", ch_, sid_, added,
                    e.u16Pid);
            // The stream's image is queued before its ECM records exist, and each ECM then queues
            // an image of its own behind it.
            if ((rc = Image(added)) != 0) return rc;
            // The count in the PMT can exceed the array it describes, so it is capped before being
            // used as an index limit.
            for (u32 m = 0; m < std::min<u32>(e.u8CaSysNum, MAX_CASYS_NUM_IN_PMT); ++m)
                if ((rc = AddEsEcm(added, static_cast<u8>(k), static_cast<u8>(m))) != 0) return rc;
        }
        return 0;
    }

    // Handles a stream whose PID stayed the same while its type, info length or info bytes
    // changed.
    u32 ChangedStream(u16 es, u8 k)
    {
        const PMTESInfo_st &e = pmt_.arstEs[k];
        InputPID_st &r = R(es);
        if (r.u8StreamType == e.u8Type && r.u16ESInfoLength == e.u16ESInfoLen && !Differs188(r.aru8ESInfo, e.aru8ESInfo))
            return 0;
        MON_LOG("INFO",
                "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] modify ES input: old pid[%d]: 0x%x, new pid: 0x%x, old StreamType: 0x%x, new StreamType: 0x%x\n",
                ch_, sid_, es, r.u16PID, e.u16Pid, r.u8StreamType, e.u8Type);
        // Must precede the assignments below, which overwrite the old values in the record.
        const u32 rc = Modify(es, PID_TYPE_ES, 0, k, 0);
        if (rc != 0) return rc;
        // The stream was matched by PID, so u16PID keeps its value and only u16NewPID can change
        // here.
        r.u16PID = r.u16NewPID = e.u16Pid;
        r.u8StreamType = e.u8Type;
        if (e.u16ESInfoLen >= 1 && e.u16ESInfoLen <= TSP_DESC_FIELD_LEN) {
            std::memset(r.aru8ESInfo, 0, TSP_DESC_FIELD_LEN);
            std::memcpy(r.aru8ESInfo, e.aru8ESInfo, e.u16ESInfoLen);
            r.u16ESInfoLength = e.u16ESInfoLen;
        } else if (e.u16ESInfoLen == 0) {
            std::memset(r.aru8ESInfo, 0, TSP_DESC_FIELD_LEN);
            r.u16ESInfoLength = 0;
        } else {
            MON_LOG("ERROR", "[%s:%d] Channel[%d] ESPID[0x%x] ESInfo[%d] out of range\n", ch_, e.u16Pid,
                    e.u16ESInfoLen);
            // Whole descriptors that fit, never a length without its bytes.
            const u16 len = TSP_WholeDescriptorsWithin(e.aru8ESInfo, std::min<u16>(e.u16ESInfoLen, SIP_ES_INFO_MAX),
                                                       TSP_DESC_FIELD_LEN);
            // Info over 188 bytes is cut at a descriptor boundary. Descriptors taking 100, 60 and
            // 50 bytes leave 160 bytes stored, as the third would reach 210.
            std::memset(r.aru8ESInfo, 0, TSP_DESC_FIELD_LEN);
            std::memcpy(r.aru8ESInfo, e.aru8ESInfo, len);
            r.u16ESInfoLength = len;
        }
        return 0;
    }

    // Here es is the record index of the parent stream, k its position in the PMT and m the CA
    // entry within it. The new ECM is linked to the parent and its image is queued at once.
    u32 AddEsEcm(u16 es, u8 k, u8 m)
    {
        u16 added = 0;
        const u16 esPid = R(es).u16PID;
        const u16 ecmPid = pmt_.arstEs[k].arstCaSys[m].u16EcmPid;
        u32 rc = TSP_AddInputPID(prog_, PID_TYPE_ESECM, es, &added, k, m, &pmt_, ts_);
        if (rc != 0) {
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] ES index[%d] ESPID[0x%x] ESECM pid[0x%x] error,enErrCode[0x%x]\n",
                    ch_, sid_, es, esPid, ecmPid, rc);
            return rc;
        }
        MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] ES index[%d] ESPID[0x%x] add ESECM Index[%u] ESECMPID[0x%x]\n",
                ch_, sid_, es, esPid, added, ecmPid);
        return Image(added);
    }

    // The same two sweeps as in Streams, one level down: the ECMs of one stream are matched by ECM
    // PID, and a match with another CA system ID is modified in place.
    u32 StreamEcms(u16 es, u8 k)
    {
        const PMTESInfo_st &e = pmt_.arstEs[k];
        // All loops below use this capped count, so they stay inside arstCaSys.
        const u32 cas = std::min<u32>(e.u8CaSysNum, MAX_CASYS_NUM_IN_PMT);
        IndexList_st list{};
        u32 rc = TSP_GetInPIDESECMPIDIndexList(es, ts_, &list);
        if (rc != 0) {
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_GetInPIDESECMPIDIndexList Error:enErrCode[%08X],u16InESPIDIndex[%u]\n",
                    ch_, sid_, rc, es);
            return rc;
        }
        if (list.u16IndexListNum != cas)
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] prog [%u] serviceId[0x%x] pmt pid [0x%x] source ES ECM num [%u] ,temp ES ECM num [%u]\n",
                    ch_, prog_, sid_, P().u16PMTPID, list.u16IndexListNum, cas);
        std::vector<u16> storedPids;
        for (u16 n = 0; n < list.u16IndexListNum; ++n) storedPids.push_back(R(list.aru16Index[n]).u16PID);
        for (u16 n = 0; n < list.u16IndexListNum; ++n) {
            const u16 ecm = list.aru16Index[n];
            InputPID_st &r = R(ecm);
            u32 m = 0;
            while (m < cas && e.arstCaSys[m].u16EcmPid != r.u16PID) ++m;
            if (m < cas) {
                // Same PID and same CA system ID means nothing to send for this ECM.
                if (e.arstCaSys[m].u16CaSysID == r.u16CASID) continue;
                MON_LOG("INFO",
                        "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] ESPID[%d]:0x%x modify ESECM input: old pid[%d]: 0x%x, new pid: 0x%x, old u16CASID: 0x%x, new u16CASID: 0x%x\n",
                        ch_, sid_, es, R(es).u16PID, ecm, r.u16PID, e.arstCaSys[m].u16EcmPid, r.u16CASID,
                        e.arstCaSys[m].u16CaSysID);
                // Passes both positions, k for the stream and m for its CA entry, since an ES ECM
                // is found in the PMT only by the pair.
                if ((rc = Modify(ecm, PID_TYPE_ESECM, 0, k, static_cast<u8>(m))) != 0) return rc;
                r.u16PID = r.u16NewPID = e.arstCaSys[m].u16EcmPid;
                r.u16CASID = e.arstCaSys[m].u16CaSysID;
                continue;
            }
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] ES index[%d] ESPID[0x%x] need to delete ESECM Index[%u] ESECMPID[0x%x]\n",
                    ch_, sid_, es, R(es).u16PID, ecm, r.u16PID);
            // Saved for the error log, because r refers to the very record that the delete call
            // works on.
            const u16 pid = r.u16PID;
            if ((rc = DelRecord(ecm)) != 0) return rc;
            if ((rc = TSP_DelInputPID(ecm, ts_)) != 0) {
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_DelInputPID u16ESECMIndex[%d] pid[0x%x] error,enErrCode[0x%x]\n",
                        ch_, sid_, ecm, pid, rc);
                return rc;
            }
        }
        for (u32 m = 0; m < cas; ++m) {
            if (std::find(storedPids.begin(), storedPids.end(), e.arstCaSys[m].u16EcmPid) != storedPids.end()) continue;
            if ((rc = AddEsEcm(es, k, static_cast<u8>(m))) != 0) return rc;
        }
        return 0;
    }

    // Repeats the ECM matching for the CA entries in the PMT's program-level list, whose records
    // hang on the program and not on a stream.
    u32 ProgramEcms()
    {
        const u32 cas = std::min<u32>(pmt_.u8CaSysNum, MAX_CASYS_NUM_IN_PMT);
        IndexList_st list{};
        u32 rc = TSP_GetInProgPSECMPIDIndexList(prog_, ts_, &list);
        if (rc != 0) {
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_GetInProgPSECMPIDIndexList Error:enErrCode[%08X],u16InProIndex[%u]\n",
                    ch_, sid_, rc, prog_);
            return rc;
        }
        if (list.u16IndexListNum != cas)
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] prog [%u] serviceId[0x%x] pmt pid [0x%x] source PS ECM num [%u] ,temp PS ECM num [%u]\n",
                    ch_, prog_, sid_, P().u16PMTPID, list.u16IndexListNum, cas);
        std::vector<u16> storedPids;
        for (u16 n = 0; n < list.u16IndexListNum; ++n) storedPids.push_back(R(list.aru16Index[n]).u16PID);
        for (u16 n = 0; n < list.u16IndexListNum; ++n) {
            const u16 ecm = list.aru16Index[n];
            InputPID_st &r = R(ecm);
            u32 m = 0;
            while (m < cas && pmt_.arstCaSys[m].u16EcmPid != r.u16PID) ++m;
            if (m < cas) {
                if (pmt_.arstCaSys[m].u16CaSysID == r.u16CASID) continue;
                MON_LOG("INFO",
                        "[%s:%d] Channel[%d]:PMT monitor serviceId[0x%x] modify PS ECM input: old pid[%d]: 0x%x, new pid: 0x%x, old CASID: 0x%x, new CASID: 0x%x\n",
                        ch_, sid_, ecm, r.u16PID, pmt_.arstCaSys[m].u16EcmPid, r.u16CASID, pmt_.arstCaSys[m].u16CaSysID);
                // A program-level ECM needs just one position, so m goes in the first position
                // argument and the second stays 0.
                if ((rc = Modify(ecm, PID_TYPE_PSECM, 0, static_cast<u8>(m), 0, true)) != 0) return rc;
                r.u16PID = r.u16NewPID = pmt_.arstCaSys[m].u16EcmPid;
                r.u16CASID = pmt_.arstCaSys[m].u16CaSysID;
                continue;
            }
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] PS ECM Index[%u] PID[0x%x] need to delete\n", ch_,
                    sid_, ecm, r.u16PID);
            const u16 pid = r.u16PID;
            if ((rc = DelRecord(ecm)) != 0) return rc;
            if ((rc = TSP_DelInputPID(ecm, ts_)) != 0) {
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_DelInputPID u16PSECMIndex[%d] pid[0x%x] error,enErrCode[0x%x]\n",
                        ch_, sid_, ecm, pid, rc);
                return rc;
            }
        }
        for (u32 m = 0; m < cas; ++m) {
            const u16 pid = pmt_.arstCaSys[m].u16EcmPid;
            if (std::find(storedPids.begin(), storedPids.end(), pid) != storedPids.end()) continue;
            u16 added = 0;
            // On this path the entry argument is an index into the program's CA list. The parent
            // and the CA entry are not used for this type.
            if ((rc = TSP_AddInputPID(prog_, PID_TYPE_PSECM, 0, &added, static_cast<u8>(m), 0, &pmt_, ts_)) != 0) {
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] serviceId[0x%x] TSP_AddInputPID PSECM pid[0x%x] error,enErrCode[0x%x]\n",
                        ch_, sid_, pid, rc);
                return rc;
            }
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] serviceId[0x%x] PSECM Index[%u] PID[0x%x] add\n", ch_, sid_, added,
                    pid);
            if ((rc = Image(added)) != 0) return rc;
        }
        return 0;
    }

    u16 ch_;
    u16 prog_;
    // Held by value, unlike the PMT below, which stays in the caller's buffer.
    MonitorEntry_st entry_;
    const PMTInfo_st &pmt_;
    TSParam_st *ts_;
    PMTChangePidInfo_st *store_;
    u16 sid_;
    bool compareVersion_;
};


struct LiveFetch_st {
    u8 scanner;
    u16 channel;
};

// The live capture pipelines the PMT filters over the four scanners.
u32 LiveFetch(void *ctx, const std::vector<MonitorEntry_st> &list, u32 i, PMTInfo_st *pmt)
{
    const u8 s = static_cast<LiveFetch_st *>(ctx)->scanner;
    // The first call loads filters 0 to 3 with the first four programs, or fewer if the list is
    // shorter. The scheme relies on being called for every i in rising order.
    if (i == 0)
        for (u32 n = 0; n < 4 && n < list.size(); ++n) FPGA_FilterPID(static_cast<u8>(n), list[n].pmtPid, TABLE_PMT, 0);
    const MonitorEntry_st &entry = list[i];
    const u32 rc = TSP_FastGetPMTInfo(s, static_cast<u16>(i), entry.pmtPid, entry.sid, pmt);
    // Filter i & 3 is free again once this capture ends, so it is given to the program four places
    // on. After i = 1, filter 1 gets entry 5, which TSP_FastGetPMTInfo later reads through 5 & 3 =
    // 1. It happens after a failed capture too, or entry 5 would find the filter still set to an
    // old PID.
    if (i + 4 < list.size()) FPGA_FilterPID(static_cast<u8>((i + 4) & 3), list[i + 4].pmtPid, TABLE_PMT, 0);
    if (rc != 0)
        MON_LOG("ERROR",
                "[%s:%d] u16Channel[%d] TSP_FastGetPMTInfo Error:enErrCode[%08X], u16InProIndex[%u], u16PMTPID[%u], u16ServiceID[%u]\n",
                static_cast<LiveFetch_st *>(ctx)->channel, rc, entry.prog, entry.pmtPid, entry.sid);
    return rc;
}

}  // namespace

// Works in two phases: under the model lock it builds the program list and resends owed changes,
// then for each program it fetches unlocked and compares, edits and sends under a fresh lock. The
// PMT buffer is reused for every program. The channel must be below 8.
u32 TSP_RunMonitorPass(u16 channel, const PATInfo_st *pat, PMTInfo_st *pmt, const TSPMonitorStyle_st &style,
                       TSPMonitorFetchFn fetch, void *ctx)
{
    TSParam_st *live = TSP_GetTSParamHandle();
    std::vector<MonitorEntry_st> list;
    bool served = false;
    u16 ts = 0;
    {
        TSP_MutexLock();
        u32 rc = TSP_GetInputTSIndex(channel, live, &ts);
        if (rc != 0) {
            if (style.logNoTS)
                MON_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", channel, rc);
            TSP_MutexUnlock();
            return rc;
        }
        IndexList_st progs{};
        if ((rc = TSP_GetInTSProgIndexList(ts, live, &progs)) != 0) {
            MON_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetInTSProgIndexList Error,u16InTSIndex[%u]\n", channel, ts);
            TSP_MutexUnlock();
            return rc;
        }
        // One mark per PAT entry, so that entries left unmarked can be logged as new programs.
        // They are not added to the model.
        std::vector<u8> matched(pat->u16ProgramNum, 0);
        for (u16 n = 0; n < progs.u16IndexListNum; ++n) {
            const u16 pi = progs.aru16Index[n];
            const InputProg_st &p = live->pInputProgram[pi];
            u32 e = 0;
            while (e < pat->u16ProgramNum && pat->arstProgram[e].u16ProgramNumber != p.u16ServiceID) ++e;
            if (e == pat->u16ProgramNum) {
                if (style.logMissingAlways || TSP_GetSearchType() == 0)
                    MON_LOG("INFO",
                            "[%s:%d] u16Channel[%d] u16InputProgIndex[%u] not found in PATTable, u16PMTPID[%u], u16ServiceID[%u]\n",
                            channel, pi, p.u16PMTPID, p.u16ServiceID);
                continue;
            }
            // Marked before the list limit is tested, so a stored program that no longer fits the
            // list is not reported as new.
            matched[e] = 1;
            const u16 pmtPid = pat->arstProgram[e].u16PMTPID;
            if (pmtPid != p.u16PMTPID)
                MON_LOG("INFO",
                        "[%s:%d] u16Channel[%d] u16InputProgIndex[%u] ServiceID[%u] PMTPID Changed: old PMTPID[%u], new PMTPID[%u]\n",
                        channel, pi, p.u16ServiceID, p.u16PMTPID, pmtPid);
            // Programs beyond the limit are left out of this pass, while the loop goes on to mark
            // their PAT entries.
            if (list.size() >= TSP_MONITOR_LIST_MAX) {
                MON_LOG("WARNING", "[%s:%d] u16Channel[%d] monitor list full, ServiceID[%u] not monitored\n", channel,
                        p.u16ServiceID);
                continue;
            }
            // Plain values are copied, because the model may change once the lock is released and
            // a reference into it could go stale.
            list.push_back({pi, pmtPid, p.u16ServiceID});
        }
        for (u32 e = 0; e < pat->u16ProgramNum; ++e) {
            if (matched[e] == 0)
                MON_LOG("INFO", "[%s:%d] u16Channel[%d] New Program found in PATTable, u16PMTPID[%u], u16ServiceID[%u]\n",
                        channel, pat->arstProgram[e].u16PMTPID, pat->arstProgram[e].u16ProgramNumber);
        }
        // What earlier passes could not send goes first.
        rc = ResendPending(channel, ts, live, served, style.logSlots);
        TSP_MutexUnlock();
        // While owed changes cannot be delivered, the channel's pass ends here and no PMT is
        // captured.
        if (rc != 0) return rc;
    }
    u32 rc = 0;

    std::unique_ptr<PMTChangePidInfo_st> store;
    // Holds the code of the latest fetch only, so a failure is forgotten when a later program is
    // fetched well.
    u32 lastRc = 0;
    for (u32 i = 0; i < list.size(); ++i) {
        const MonitorEntry_st &entry = list[i];
        lastRc = fetch(ctx, list, i, pmt);
        // A program whose PMT cannot be captured does not hold up the ones after it.
        if (lastRc != 0) continue;
        TSP_MutexLock();
        // The capture ran unlocked: the entry must still name the same program.
        if (!SameProgram(*live, entry.prog, ts, entry.sid)) {
            TSP_MutexUnlock();
            MON_LOG("INFO", "[%s:%d] u16Channel[%d] u16InputProgIndex[%u] ServiceID[%u] changed meanwhile, skipped\n",
                    channel, entry.prog, entry.sid);
            continue;
        }
        InputProg_st &p = live->pInputProgram[entry.prog];
        // The cheap gate: an equal CRC means this PMT has been compared and delivered before.
        if (p.u32PMTCRC == pmt->u32CRC) {
            TSP_MutexUnlock();
            continue;
        }
        MON_LOG("INFO", "[%s:%d] Channel [%d] pmt pid %d crc 0x%x ,temp pmt crc 0x%x\n", channel, entry.pmtPid,
                p.u32PMTCRC, pmt->u32CRC);
        if (p.u16ESNumber != pmt->u8EsNum)
            MON_LOG("INFO", "[%s:%d] Channel [%d] serviceId[0x%x] pmt pid 0x%x source ES num %d ,temp ES num %d\r\n\n",
                    channel, p.u16ServiceID, entry.pmtPid, p.u16ESNumber, pmt->u8EsNum);
        // Allocated at the first program that differs, so a pass without changes allocates no
        // store. Later programs in the pass reuse it.
        if (!store) {
            store.reset(new (std::nothrow) PMTChangePidInfo_st());
            if (!store) {
                TSP_MutexUnlock();
                MON_LOG("ERROR", "[%s:%d] malloc size[%d] error!\n", static_cast<int>(sizeof(PMTChangePidInfo_st)));
                return ERR_NO_MEMORY;
            }
        }
        // The store may still hold the changes of the previous program, which must not go to this
        // one's destinations.
        TSP_ClearPMTChangeStore(store.get());
        const DestMatrix_st matrix = Matrix(*live, ts, entry.prog);
        // Nothing has been edited yet, so a program skipped here keeps its old CRC and is looked
        // at again in the next pass.
        if (style.checkDestSlots && TSP_IsDestSlotEmpty(matrix.slots.data()) == 0 && TSP_IsDestSlotExist(matrix.slots.data()) == 0) {
            TSP_MutexUnlock();
            MON_LOG("WARNING", "[%s:%d] Channel[%d] serviceId[0x%x]'s DestSlot is not exist!\n", channel, entry.sid);
            continue;
        }
        // Edits the live model in place. The sending follows in the same lock hold, so no other
        // lock holder sees the edits before delivery has been tried.
        rc = ProgramUpdate(channel, entry.prog, entry, *pmt, live, store.get(), style.compareVersion).Run();
        if (rc != 0) {
            TSP_MutexUnlock();
            return rc;
        }
        std::vector<std::pair<u8, u16>> owed;
        // With no destinations there is nothing to send, and this returns 0 with served unchanged,
        // so the CRC below is still stored.
        rc = ServePairs(store.get(), channel, entry.sid, Pairs(matrix), &owed, served, style.logSlots);
        if (rc != 0) {
            // Kept whole, so the next pass sends the owed pairs before the CRC is stored.
            KeepPending(channel, entry.prog, ts, entry.sid, pmt->u32CRC, std::move(store), std::move(owed));
            TSP_MutexUnlock();
            return rc;
        }
        // Written last. Storing it before delivery would make the next pass take the program as up
        // to date.
        live->pInputProgram[entry.prog].u32PMTCRC = pmt->u32CRC;
        TSP_MutexUnlock();
    }

    // Without a served pair no slot was flagged, so the event is not written and the result is
    // that of the last fetch.
    if (!served) return lastRc;
    // A pass that runs before the source monitor starts keeps its count too.
    TSP_CreateMonitorEvent();
    const int ev = Event_Write(s32MonitorEventFd.load());
    if (ev == 0)
        MON_LOG("INFO", "[%s:%d] u16Channel[%d] Event_Write Success\n", channel);
    else
        MON_LOG("ERROR", "[%s:%d] u16Channel[%d] Event_Write Error\n", channel);
    return static_cast<u32>(ev);
}

// Combines the routes of the whole TS with those of the one program. The matrix is reset first,
// and a null model or an index out of range adds nothing, so the caller gets an empty matrix
// instead of old contents.
void TSP_GetProgDestMatrix(const TSParam_st *ts, u16 tsIndex, u16 progIndex, TSPDestMatrix_st *matrix)
{
    if (matrix == nullptr) return;
    *matrix = TSPDestMatrix_st{};
    if (ts == nullptr) return;
    if (tsIndex < ts->u32InputTSNumber.load()) {
        const InputTS_st &t = ts->pInputTS[tsIndex];
        AddMask(*matrix, t.aru8DestSlot, t.aru32DestChannel);
    }
    if (progIndex < ts->u32InputProgramNumber.load()) {
        const InputProg_st &p = ts->pInputProgram[progIndex];
        AddMask(*matrix, p.aru8DestSlot, p.aru32DestChannel);
    }
}

// Counts programs with unsent changes, not the pairs they still owe. An unknown channel counts as
// 0.
u32 TSP_GetPendingPMTChangeCount(u16 channel)
{
    if (channel >= INPUT_CHANNELS) return 0;
    MonitorState_st &st = State();
    std::lock_guard lk(st.lock);
    return static_cast<u32>(st.pending[channel].size());
}

// Discards the unsent changes of every channel. It takes only the state lock, so the caller need
// not hold the model lock.
void TSP_ClearPendingPMTChanges()
{
    MonitorState_st &st = State();
    std::lock_guard lk(st.lock);
    for (auto &l : st.pending) l.clear();
}

u32 TSP_GetPATInfo(u8 scanner, PATInfo_st *pat)
{
    u8 *buf = TSP_GetSectionBuffer(scanner);
    if (buf == nullptr || pat == nullptr) return ERR_ARG;
    // The parser is given the whole buffer length and not the captured length, so leftovers of an
    // earlier section must be cleared first.
    std::memset(buf, 0, TSP_SECTION_BUF_LEN);
    u32 rc = TSP_GetPATSection(scanner, 0, 0, buf, TSP_SECTION_BUF_LEN);
    if (rc != 0) return rc;
    rc = SIP_ParsePAT(buf, TSP_SECTION_BUF_LEN, pat);
    if (rc != 0) MON_LOG("ERROR", "[%s:%d]SIP_ParsePAT Error,enErrCode[%08X]\r\n", rc);
    return rc;
}

namespace {
// The name of the calling function is passed in because __func__ would name this helper in the
// log.
u32 ParsePMT(const char *func, u8 *buf, PMTInfo_st *pmt)
{
    const u32 rc = SIP_ParsePMT(buf, TSP_SECTION_BUF_LEN, pmt);
    if (rc != 0) log_printf("ERROR", "TSP", "[%s:%d]SIP_ParsePMT Error,enErrCode[%08X]\r\n", func, __LINE__, rc);
    return rc;
}
}  // namespace

u32 TSP_FastGetPMTInfo(u8 scanner, u16 filterIndex, u16 pmtPid, u16 serviceId, PMTInfo_st *pmt)
{
    u8 *buf = TSP_GetSectionBuffer(scanner);
    if (buf == nullptr || pmt == nullptr) return ERR_ARG;
    // The buffer belongs to the scanner and is shared with the PAT and plain PMT captures, so
    // calls for one scanner must not overlap.
    std::memset(buf, 0, TSP_SECTION_BUF_LEN);
    // Only the low two bits choose the filter, so a caller can pass a running list index: 6 reads
    // filter 2.
    const u32 rc =
        TSP_FastFilterPSI(scanner, filterIndex & 3, 0, pmtPid, TABLE_PMT, 0, serviceId, buf, TSP_SECTION_BUF_LEN);
    if (rc != 0) return rc;
    return ParsePMT(__func__, buf, pmt);
}

// Needs no filter to be loaded by the caller beforehand, unlike the fast variant above. Capture
// errors are returned without a log line here, while parse errors are logged.
u32 TSP_GetPMTInfo(u8 scanner, u16 pmtPid, u16 serviceId, PMTInfo_st *pmt)
{
    u8 *buf = TSP_GetSectionBuffer(scanner);
    if (buf == nullptr || pmt == nullptr) return ERR_ARG;
    std::memset(buf, 0, TSP_SECTION_BUF_LEN);
    const u32 rc = TSP_GetPMTSection(scanner, 0, 0, pmtPid, serviceId, buf, TSP_SECTION_BUF_LEN);
    if (rc != 0) return rc;
    return ParsePMT(__func__, buf, pmt);
}

// Takes a free input PID record, fills it from the PMT and appends it to the program's or the
// parent stream's chain. The caller holds the model lock. The output index is meaningful only when
// 0 is returned.
u32 TSP_AddInputPID(u16 progIndex, u8 pidType, u16 parentES, u16 *newIndex, u8 entry, u8 caEntry,
                    const PMTInfo_st *pmt, TSParam_st *ts)
{
    if (ts == nullptr || pmt == nullptr || newIndex == nullptr) {
        MON_LOG("ERROR", "[%s:%d] Input Error, pstTS[%p], pstPMT[%p], pu16InputPIDIndex[%p]\n", static_cast<void *>(ts),
                static_cast<const void *>(pmt), static_cast<void *>(newIndex));
        return ERR_ARG;
    }
    if (progIndex >= ts->u32InputProgramNumber.load()) {
        MON_LOG("ERROR", "[%s:%d] Input Error, u16InProgIndex[%d]\n", progIndex);
        return ERR_ARG;
    }
    const bool esEntry = pidType == PID_TYPE_ES || pidType == PID_TYPE_ESECM;
    // The positions are checked against the array sizes, not against the counts in this PMT, so
    // the caller must pass entries that the PMT really has.
    if ((esEntry && entry >= MAX_ES_NUM_IN_PMT) || (pidType == PID_TYPE_PSECM && entry >= MAX_CASYS_NUM_IN_PMT) ||
        (pidType == PID_TYPE_ESECM && (caEntry >= MAX_CASYS_NUM_IN_PMT || parentES >= ts->u32InputPIDNumber.load()))) {
        MON_LOG("ERROR", "[%s:%d] unknown pid type[%d] Index[%u]\n", pidType, progIndex);
        return ERR_ARG;
    }
    if (pidType != PID_TYPE_ES && pidType != PID_TYPE_PSECM && pidType != PID_TYPE_ESECM) {
        MON_LOG("ERROR", "[%s:%d] unknown pid type[%d] Index[%u]\n", pidType, progIndex);
        return ERR_ARG;
    }
    IndexList_st free{};
    u32 rc = TSP_GetUnusedInputPIDIndexList(&free, ts, 1);
    if (rc != 0) {
        MON_LOG("ERROR", "[%s:%d] TSP_GetUnusedInputPIDIndexList Error,enErrCode[0x%x]\n", rc);
        return rc;
    }
    const u16 idx = free.aru16Index[0];
    *newIndex = idx;
    u16 last = TSP_INDEX_NONE;
    InputProg_st &prog = ts->pInputProgram[progIndex];
    switch (pidType) {
    case PID_TYPE_PSECM: {
        // The tail is looked up before the free record is touched, so a failing lookup leaves the
        // model as it was.
        if ((rc = TSP_GetInProgLastPSECMPIDIndex(progIndex, ts, &last)) != 0) return rc;
        TSP_InitInputPID(PID_TYPE_PSECM, progIndex, idx, ts);
        InputPID_st &r = ts->pInputPID[idx];
        r.u16PID = r.u16NewPID = pmt->arstCaSys[entry].u16EcmPid;
        r.u16CASID = pmt->arstCaSys[entry].u16CaSysID;
        // An empty chain gets its head in the program record; otherwise the old tail points to the
        // new record. The count is raised with it, to keep chain and number in step.
        if (last == TSP_INDEX_NONE)
            prog.u16FirstPSECMIndex = idx;
        else
            ts->pInputPID[last].u16NextIndex = idx;
        ++prog.u16PSECMPIDNumber;
        break;
    }
    case PID_TYPE_ESECM: {
        // This chain belongs to the parent stream, so the head and the count below are those of
        // the stream's record and not the program's.
        if ((rc = TSP_GetInPIDLastESECMPIDIndex(parentES, ts, &last)) != 0) return rc;
        TSP_InitInputPID(PID_TYPE_ESECM, parentES, idx, ts);
        InputPID_st &r = ts->pInputPID[idx];
        const SIPCaSys_st &ca = pmt->arstEs[entry].arstCaSys[caEntry];
        r.u16PID = r.u16NewPID = ca.u16EcmPid;
        r.u16CASID = ca.u16CaSysID;
        InputPID_st &es = ts->pInputPID[parentES];
        if (last == TSP_INDEX_NONE)
            es.u16FirstESECMIndex = idx;
        else
            ts->pInputPID[last].u16NextIndex = idx;
        ++es.u16ESECMPIDNumber;
        break;
    }
    default: {
        if ((rc = TSP_GetInProgLastESPIDIndex(progIndex, ts, &last)) != 0) return rc;
        TSP_InitInputPID(PID_TYPE_ES, progIndex, idx, ts);
        InputPID_st &r = ts->pInputPID[idx];
        const PMTESInfo_st &e = pmt->arstEs[entry];
        r.u16PID = r.u16NewPID = e.u16Pid;
        r.u8StreamType = e.u8Type;
        // First limited to what the PMT entry's buffer holds, then, if still over 188, to what the
        // record's field holds.
        u16 len = std::min<u16>(e.u16ESInfoLen, SIP_ES_INFO_MAX);
        if (len > TSP_DESC_FIELD_LEN) {
            MON_LOG("INFO", "[%s:%d] ESInfo length is bigger than 188 bytes!\n");
            // Whole descriptors that fit, as the scan keeps them.
            len = TSP_WholeDescriptorsWithin(e.aru8ESInfo, len, TSP_DESC_FIELD_LEN);
        }
        r.u16ESInfoLength = len;
        std::memcpy(r.aru8ESInfo, e.aru8ESInfo, len);
        if (last == TSP_INDEX_NONE)
            prog.u16FirstESIndex = idx;
        else
            ts->pInputPID[last].u16NextIndex = idx;
        ++prog.u16ESNumber;
        break;
    }
    }
    // The new record is the tail for all three types, so its link must end the chain or a walk
    // would run on into another record.
    ts->pInputPID[idx].u16NextIndex = TSP_INDEX_NONE;
    return 0;
}

// The result reads the other way round from the name: 0 means the channel may be monitored and 1
// means it is to be left alone for now.
u8 TSP_CheckChannelEnable(u16 channel)
{
    // The lock is asked of the demodulator last: the cached tests are free.
    TSBitrate_st rate{};
    if (Bitrate_GetInputBitrateInfo(static_cast<u8>(channel), &rate) != 0) return 1;
    if (rate.u32TotalBitrate == 0 || rate.u32EffectiveBitrate == 0) return 1;
    const u8 ports = FPGA_GetPortNumber();
    // A scan wanted on any port holds back the monitoring of this channel as well, not just of the
    // port concerned.
    for (u16 c = 0; c < ports; ++c)
        if (TSP_IfNeedToScanTS(c) != 0) return 1;
    const u32 type = Tuner_GetTunerType();
    const bool cam = type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2;
    // CAM tuner types skip the lock query and pass on the bitrate and scan tests alone.
    if (!cam && TSP_MonitorOps().IsChannelLock(static_cast<u8>(channel)) != 1) return 1;
    return 0;
}

u32 TSP_MonitorPMT(u16 channel)
{
    // The second limit protects the pending lists, which have 8 entries whatever the port count
    // is.
    if (channel >= FPGA_GetPortNumber() || channel >= INPUT_CHANNELS) {
        MON_LOG("ERROR", "[%s:%d]Input Error,u16Channel[%u]\r\n", channel);
        return ERR_ARG;
    }
    // A channel that is not ready is no error, so the caller gets 0 as after a quiet pass.
    if (TSP_CheckChannelEnable(channel) != 0) return 0;
    // Held over the capture and the whole pass, so other users of this lock cannot retune the
    // scanners or reuse their buffers midway.
    TSP_AutoScanMutexLock();
    const u32 rc = TSP_ProcessMonitorPMT(channel);
    TSP_AutoScanMutexUnlock();
    return rc;
}

// Expects the auto scan lock to be held, as TSP_MonitorPMT does, because it switches every scanner
// to this channel.
u32 TSP_ProcessMonitorPMT(u16 channel)
{
    u8 s = 0;
    u32 rc = TSP_DistributeTSScanner(channel, &s);
    if (rc != 0) {
        MON_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_DistributeTSScanner Error,enErrCode[%08X]\n", channel, rc);
        return rc;
    }
    const u16 stream = TSP_InputChannel2StreamID(channel);
    // All scanners are pointed at the stream, not only the assigned one, since LiveFetch spreads
    // its filters over four of them.
    for (u32 k = 0; k < TSP_SCANNERS; ++k) FPGA_REG_Write(REG_STREAM_SELECT + k, stream);
    PATInfo_st *pat = TSP_GetPATBuffer(s);
    PMTInfo_st *pmt = TSP_GetPMTBuffer(s);
    if (pat == nullptr || pmt == nullptr) return ERR_ARG;
    // Without a fresh PAT there is no list to compare with, so the pass is not started and owed
    // changes wait as well.
    if ((rc = TSP_GetPATInfo(s, pat)) != 0) {
        MON_LOG("ERROR", "[%s:%d] u16Channel[%d] TSP_GetPATInfo return error, ErrorCode[%08X]\n", channel, rc);
        return rc;
    }

    // May live on the stack because the pass calls the fetch function directly and is done with
    // the context when it returns.
    LiveFetch_st ctx{s, channel};
    return TSP_RunMonitorPass(channel, pat, pmt, TSPMonitorStyle_st{true, true, true, false, false}, LiveFetch, &ctx);
}
