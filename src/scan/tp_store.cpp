/*
 * Keeps the latest PAT, PMT, CAT, SDT, NIT and VCT data of the input channels in one process-wide
 * store, next to the PID subscription list and two per-channel flags. TBP_ParseSection is the way
 * in for messages: it finds the channel, splits the data into sections and hands them to a Parse
 * function, which stores the result through TBP_Update*; SDT, VCT and NIT sections are also
 * written to the live TS model. Templates driven by a Table descriptor do the searching, growing
 * and clearing for all tables. Readers go through TBP_Copy*, or hold TBP_StoreMutex while they use
 * raw pointers or indexes. TBP_InitTableInfo allocates the arrays and TBP_FreeTableInfo returns
 * everything to the empty state.
 */
#include "scan/tp_store.h"

#include "board/streamid.h"
#include "core/log.h"
#include "devices/fpga_reg.h"
#include "scan/scanner.h"
#include "scan/siscan.h"
#include "tsmodel/edit_in.h"
#include "tsmodel/lists_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Results of the look-up and allocation helpers, where 0 means success. The TBP_Update* and
// TBP_DelInValid* calls report a bad channel or null argument with TBP_ERR_PARAM instead, so a
// caller can meet both families.
constexpr u32 ERR_ARG = 2050;
constexpr u32 ERR_NO_MEMORY = 2052;
constexpr u32 ERR_NOT_FOUND = 2055;
// Bases of two register groups; TBP_ClearPidExistFlag adds 0 to 3 to each.
constexpr u32 REG_STREAM = 512;
constexpr u32 REG_DETECT = 524;

// Entries are moved by realloc and cleared by memset, which C++ defines only for trivially
// copyable types. Giving one of these entries a member such as std::string stops the build here
// instead of corrupting memory at run time.
static_assert(std::is_trivially_copyable_v<TBPPmtEntry_st> && std::is_trivially_copyable_v<TBPSdtEntry_st>);
static_assert(std::is_trivially_copyable_v<TBPVctEntry_st> && std::is_trivially_copyable_v<TBPNitEntry_st>);

// The one shared state behind every function here. The mutex is recursive because the public calls
// nest: TBP_UpdatePatInfo holds it while Slot calls Lookup, which locks it again. A plain mutex
// would deadlock there.
struct ModuleState_st {
    std::recursive_mutex lock;
    TBPTableInfo_st store{};
    TBPAllPidList_st pids{};
    std::array<u8, TBP_CHANNELS> clearTs{};
    std::array<u8, TBP_CHANNELS> rescan{};
};

ModuleState_st &State()
{
    // A function-local static is built on first use, and C++ makes that construction thread-safe,
    // so callers need no set-up call before the mutex exists.
    static ModuleState_st s;
    return s;
}

// One array of the store with its capacity, defaults and names.
template <typename E>
struct Table {
    // Pointers to members let one template serve every table: store->*t.array is the array and
    // store->*t.num its capacity in entries, not the number in use. An entry is in use when its
    // u8Valid is 1.
    E *TBPTableInfo_st::*array;
    u16 TBPTableInfo_st::*num;
    // Entries allocated by the first TBP_InitTableInfo, when the capacity is still 0.
    u16 defaults;
    // Entries added each time Unused finds too few free ones.
    u16 step;
    const char *arrayName;
    const char *outName;  // of the look-up's log line
};

constexpr Table<TBPPatEntry_st> kPat{&TBPTableInfo_st::pstPatInfo, &TBPTableInfo_st::u16PatNum, 8, 8, "pstPatInfo",
                                     "pu16PatIndex"};
constexpr Table<TBPPmtEntry_st> kPmt{&TBPTableInfo_st::pstPmtInfo, &TBPTableInfo_st::u16PmtNum, 200, 100,
                                     "pstPmtInfo", "pu16PmtIndex"};
constexpr Table<TBPCatEntry_st> kCat{&TBPTableInfo_st::pstCatInfo, &TBPTableInfo_st::u16CatNum, 8, 8, "pstCatInfo",
                                     "pu16CatIndex"};
constexpr Table<TBPSdtEntry_st> kSdt{&TBPTableInfo_st::pstSdtInfo, &TBPTableInfo_st::u16SdtNum, 256, 100,
                                     "pstSdtInfo", "pu16SdtIndex"};
constexpr Table<TBPNitEntry_st> kNit{&TBPTableInfo_st::pstNitInfo, &TBPTableInfo_st::u16NitNum, 256, 100,
                                     "pstNitInfo", "pu16NitIndex"};
constexpr Table<TBPVctEntry_st> kTvct{&TBPTableInfo_st::pstTvctInfo, &TBPTableInfo_st::u16TvctNum, 256, 100,
                                      "pstTvctInfo", "pu16TvctIndex"};
constexpr Table<TBPVctEntry_st> kCvct{&TBPTableInfo_st::pstCvctInfo, &TBPTableInfo_st::u16CvctNum, 256, 100,
                                      "pstCvctInfo", "pu16CvctIndex"};

// The second key of an entry: none, the service id, or the section number.
u32 Key(const TBPPatEntry_st &) { return 0; }
// PAT and CAT entries answer 0 and are looked up with 0, so the channel alone decides the match
// and a channel has one entry of each.
u32 Key(const TBPCatEntry_st &) { return 0; }
// A PMT is told apart by its service id, so a newer PMT of the same service on the same channel
// replaces the older one.
u32 Key(const TBPPmtEntry_st &e) { return e.stPmt.u16ServiceId; }
u32 Key(const TBPSdtEntry_st &e) { return e.u16SectionNum; }
u32 Key(const TBPNitEntry_st &e) { return e.u16SectionNum; }
u32 Key(const TBPVctEntry_st &e) { return e.u16SectionNum; }

// Linear search for the first valid entry with this channel and key; *index is written only on
// success. The lock ends with the call, so a caller that goes on to use the index must already
// hold TBP_StoreMutex, or another thread may clear the entry or move the array in between.
template <typename E>
u32 Lookup(const Table<E> &t, u16 channel, const TBPTableInfo_st *store, u32 key, u16 *index)
{
    if (store == nullptr || index == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pstTableInfo[%p],%s[%p]\n", __func__, __LINE__,
                   static_cast<const void *>(store), t.outName, static_cast<void *>(index));
        return ERR_ARG;
    }
    std::lock_guard lk(State().lock);
    const E *a = store->*t.array;
    const u16 n = store->*t.num;
    // The null test covers a store that is not allocated: the search then ends at once with
    // ERR_NOT_FOUND.
    for (u16 i = 0; a != nullptr && i < n; ++i) {
        if (a[i].u8Valid == 1 && a[i].u8Channel == channel && Key(a[i]) == key) {
            *index = i;
            return 0;
        }
    }
    return ERR_NOT_FOUND;
}

// Collects the indexes of the channel's valid entries in array order, which need not be section
// order since entries reuse whatever gap is free. No match still returns 0, with u16IndexListNum
// at 0.
template <typename E>
u32 ChannelList(const Table<E> &t, u16 channel, const TBPTableInfo_st *store, IndexList_st *list)
{
    if (store == nullptr || list == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pstTableInfo[%p],pstIndexList[%p]\n", __func__, __LINE__,
                   static_cast<const void *>(store), static_cast<void *>(list));
        return ERR_ARG;
    }
    std::lock_guard lk(State().lock);
    *list = IndexList_st{};
    const E *a = store->*t.array;
    for (u16 i = 0; a != nullptr && i < store->*t.num; ++i) {
        if (a[i].u8Valid != 1 || a[i].u8Channel != channel) continue;
        // The list holds 300: a channel with more keeps its first 300.
        if (list->u16IndexListNum >= TSP_INDEX_LIST_MAX) break;
        list->aru16Index[list->u16IndexListNum++] = i;
    }
    return 0;
}

// Finds need free entries and grows the array until there are enough. The entries are not
// reserved: until the caller sets u8Valid, a second call returns the same indexes, so search and
// fill belong under one hold of the lock. Growth may move the array, which makes earlier entry
// pointers invalid.
template <typename E>
u32 Unused(const Table<E> &t, IndexList_st *list, TBPTableInfo_st *store, u32 need)
{
    // The limit on need also bounds the writes to aru16Index, since the scan stops as soon as need
    // indexes are collected.
    if (list == nullptr || store == nullptr || need > TSP_INDEX_LIST_MAX) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error:pstIndexList[%p],pstTableInfo[%p],u32NeedNum[%u]\n", __func__,
                   __LINE__, static_cast<void *>(list), static_cast<void *>(store), need);
        return ERR_ARG;
    }
    // Leaves *list as the caller passed it, its count included.
    if (need == 0) return 0;
    std::lock_guard lk(State().lock);
    // Each pass starts the list afresh over the whole array. With 200 PMT entries all in use and
    // need 1, the first pass finds nothing, the array grows to 300, and the second pass returns
    // index 200.
    for (;;) {
        list->u16IndexListNum = 0;
        E *a = store->*t.array;
        const u16 n = store->*t.num;
        for (u16 i = 0; a != nullptr && i < n; ++i) {
            if (a[i].u8Valid == 1) continue;
            list->aru16Index[list->u16IndexListNum++] = i;
            if (list->u16IndexListNum == need) return 0;
        }
        // Computed in 32 bits so that the sum cannot wrap. A PMT table grows 200, 300 and so on up
        // to 65500; the next step would be 65600, above 65535, and is refused.
        const u32 grown = static_cast<u32>(n) + t.step;
        // The capacity is a u16: growth past it fails like a failed allocation.
        void *moved = grown > 0xFFFF ? nullptr : std::realloc(a, grown * sizeof(E));
        // A failed realloc leaves the old block intact, and array and capacity are not yet
        // changed, so the store keeps working at its old size.
        if (moved == nullptr) {
            log_printf("ERROR", "TSP", "[%s:%d] PMTInfo_st realloc() fail\n", __func__, __LINE__);
            return ERR_NO_MEMORY;
        }
        a = static_cast<E *>(moved);
        // realloc leaves the added part uninitialised. Zeroing it makes u8Valid 0, so the next
        // pass sees these entries as free.
        std::memset(static_cast<void *>(a + n), 0, static_cast<size_t>(t.step) * sizeof(E));
        store->*t.array = a;
        store->*t.num = static_cast<u16>(grown);
    }
}

// Returns the entry to write for this channel and key: the existing one if there is one, otherwise
// a free one, or null with the reason in *rc. The caller must hold the store lock from this call
// until the entry is filled, so that no one else gets the same free entry or moves the array. A
// free entry becomes visible to look-ups only once the caller sets u8Valid, channel and key.
template <typename E>
E *Slot(const Table<E> &t, u8 channel, u32 key, u32 *rc)
{
    TBPTableInfo_st *store = &State().store;
    u16 at = 0;
    if (Lookup(t, channel, store, key, &at) == 0) {
        *rc = 0;
        return &(store->*t.array)[at];
    }
    IndexList_st free{};
    *rc = Unused(t, &free, store, 1);
    if (*rc != 0) return nullptr;
    // The array pointer is read from the store again here because Unused may have replaced it.
    return &(store->*t.array)[free.aru16Index[0]];
}

// Clears the channel's entries whose section number is above last, for tables that have become
// shorter. With last 2, sections 0, 1 and 2 stay and 3 upwards go. The caller holds the lock.
template <typename E>
void ClearAbove(const Table<E> &t, u8 channel, u8 last)
{
    TBPTableInfo_st &s = State().store;
    E *a = s.*t.array;
    for (u16 i = 0; a != nullptr && i < s.*t.num; ++i) {
        if (a[i].u8Valid == 1 && a[i].u8Channel == channel && a[i].u16SectionNum > last)
            std::memset(static_cast<void *>(&a[i]), 0, sizeof(E));
    }
}

// Checked and locked form of ClearAbove, behind the four TBP_DelInValid* calls that work by
// section number. Having nothing to clear is a success.
template <typename E>
u32 DelAbove(const Table<E> &t, u8 channel, u8 last)
{
    if (channel >= TBP_CHANNELS) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8Channel[%u]\n", __func__, __LINE__, channel);
        return TBP_ERR_PARAM;
    }
    std::lock_guard lk(State().lock);
    ClearAbove(t, channel, last);
    return 0;
}

template <typename E>
u16 Count(const Table<E> &t, u16 channel)
{
    std::lock_guard lk(State().lock);
    const TBPTableInfo_st &s = State().store;
    const E *a = s.*t.array;
    u16 n = 0;
    for (u16 i = 0; a != nullptr && i < s.*t.num; ++i)
        if (a[i].u8Valid == 1 && a[i].u8Channel == channel) ++n;
    return n;
}

// Frees the array but leaves its capacity in the store; Allocate relies on that to bring a grown
// table back at the same size. Calling it on a null array is harmless, as free accepts null.
template <typename E>
void Release(const Table<E> &t, TBPTableInfo_st &s)
{
    std::free(s.*t.array);
    s.*t.array = nullptr;
}

// Replaces the array by a zeroed one, so its former entries are lost. A PMT table that had grown
// to 300 is allocated with 300 again; one with capacity 0 gets the default 200.
template <typename E>
bool Allocate(const Table<E> &t, TBPTableInfo_st &s)
{
    Release(t, s);
    const u16 n = s.*t.num != 0 ? s.*t.num : t.defaults;
    s.*t.array = static_cast<E *>(std::calloc(n, sizeof(E)));
    if (s.*t.array == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] calloc for %s fail,u32Num[%u],TableSize[%u]\n", __func__, __LINE__,
                   t.arrayName, n, static_cast<u32>(sizeof(E)));
        return false;
    }
    s.*t.num = n;
    return true;
}

// A macro rather than a function, so that __func__ and __LINE__ name the caller. The name argument
// must be a string literal, because it is joined into the format string.
#define TBP_UPDATE_ARGS_ERROR(name, channel, ptr)                                                           \
    log_printf("ERROR", "TSP", "[%s:%d] Params Error,u8Channel[%u] " name " = %p\n", __func__, __LINE__, channel, \
               static_cast<const void *>(ptr))

const char *TableWord(u8 op)
{
    switch (op) {
    case TBP_OP_PAT: return "pat";
    case TBP_OP_PMT: return "pmt";
    case TBP_OP_CAT: return "Cat";
    case TBP_OP_SDT: return "Sdt";
    case TBP_OP_NIT_ACTUAL: return "Nit";
    case TBP_OP_TVCT: return "Tvct";
    case TBP_OP_CVCT: return "Cvct";
    default: return "";
    }
}

// One section inside aru8Data: offset points at its first byte, just past the two length bytes,
// and size is the length without them.
struct SectionSpan {
    u32 offset;
    u16 size;
};

// Splits a table message's data into its sections. The data comes from
// another program: a section above 1,024 bytes or one that runs past the
// data ends the walk; the sections before it stand.
std::vector<SectionSpan> SplitSections(const TBPMsg_st &m, u16 channel, u8 last, u32 wanted)
{
    std::vector<SectionSpan> out;
    // The size stated in the message is capped, so a too large u16DataSize cannot lead the walk
    // beyond TBP_MSG_DATA_MAX bytes.
    const u32 size = std::min<u32>(m.u16DataSize, TBP_MSG_DATA_MAX);
    // Byte 0 holds the last section number; after it each section is a two-byte length, high byte
    // first, and then its data. With bytes 1 and 2 being 00 03, the first span is offset 3, size
    // 3, and the next length is read at 1 + 2 + 3 = 6.
    u32 at = 1;
    // last counts from 0, so last 2 means three sections. The counter is 32 bits wide because an
    // 8-bit one would wrap and never pass a last of 255.
    for (u32 j = 0; j <= last && j < wanted; ++j) {
        // Both length bytes must lie inside the data before they are read.
        if (at + 2 > size) {
            log_printf("ERROR", "MSGQ", "[%s:%d] u16Channel[%d] TableType[%d] section[%u] missing, u16DataSize[%u]\n",
                       __func__, __LINE__, channel, m.u8Op, j, size);
            break;
        }
        const u16 s = static_cast<u16>(m.aru8Data[at] << 8 | m.aru8Data[at + 1]);
        // The first test keeps a section within the buffer that ToBuffer fills, the second keeps
        // it within the message. The next length can only be found by way of this one, so the walk
        // cannot skip a bad section and has to stop.
        if (s > TBP_SECTION_MAX || at + 2 + s > size) {
            log_printf("ERROR", "MSGQ",
                       "[%s:%d] u16Channel[%d] TableType[%d] section[%u] size[%u] refused, u16DataSize[%u]\n", __func__,
                       __LINE__, channel, m.u8Op, j, s, size);
            break;
        }
        log_printf("INFO", "MSGQ", "[%s:%d] u16Channel = %d %s u16SectionSize = 0x%x u8LastSectionNum = 0x%x\n",
                   __func__, __LINE__, channel, TableWord(m.u8Op), s, last);
        out.push_back({at + 2, s});
        at += 2u + s;
    }
    return out;
}

// Copies one section into the work buffer, which must have room for TBP_SECTION_MAX bytes. The
// parsers are given that full length, so the zero fill keeps the tail of a longer, earlier section
// from being read as part of this one. SplitSections has already bounded s.size.
void ToBuffer(const TBPMsg_st &m, const SectionSpan &s, u8 *buf)
{
    std::memset(buf, 0, TBP_SECTION_MAX);
    std::memcpy(buf, m.aru8Data + s.offset, s.size);
}

// The live model's input TS of the channel, the model lock held by the caller.
u32 LiveTS(u16 channel, u16 *ts) { return TSP_GetInputTSIndex(channel, TSP_GetTSParamHandle(), ts); }

// Uses the first section only. The new PAT has to be stored before the PMT clean-up, because
// TBP_DelInValidPmtInfo reads the list of services back from the store.
u32 ParsePat(u16 ch, const TBPMsg_st &m, const std::vector<SectionSpan> &spans, u8 *buf)
{
    if (spans.empty()) return TBP_ERR_PARAM;
    ToBuffer(m, spans[0], buf);
    auto pat = std::make_unique<PATInfo_st>();
    u32 rc = SIP_ParsePAT(buf, TBP_SECTION_MAX, pat.get());
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParsePAT Error,enErrCode[%08X]\n", __func__, __LINE__,
                   ch, rc);
        return rc;
    }
    if ((rc = TBP_UpdatePatInfo(static_cast<u8>(ch), pat.get())) != 0) return rc;
    rc = TBP_DelInValidPmtInfo(static_cast<u8>(ch));
    // The program count is capped at the array's size before it is used as an index limit.
    for (u32 i = 0; i < std::min<u32>(pat->u16ProgramNum, SIP_PAT_PROGRAM_MAX); ++i)
        log_printf("INFO", "TSP", "[%s:%d] u16Channel = %d index[%d] pmt pid = 0x%x service id = 0x%x\n", __func__,
                   __LINE__, ch, i, pat->arstProgram[i].u16PMTPID, pat->arstProgram[i].u16ProgramNumber);
    return rc;
}

// Every section here is a PMT of its own, stored under the service id found in it. One that fails
// to parse or store does not stop the rest, and the return value is that of the last section
// handled.
u32 ParsePmt(u16 ch, const TBPMsg_st &m, const std::vector<SectionSpan> &spans, u8 *buf)
{
    u32 rc = 0;
    auto pmt = std::make_unique<PMTInfo_st>();
    for (const SectionSpan &s : spans) {
        ToBuffer(m, s, buf);
        *pmt = PMTInfo_st{};
        rc = SIP_ParsePMT(buf, TBP_SECTION_MAX, pmt.get());
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParsePMT Error,enErrCode[%08X]\n", __func__,
                       __LINE__, ch, rc);
            continue;
        }
        rc = TBP_UpdatePmtInfo(static_cast<u8>(ch), pmt.get());
        if (rc == 0) TBP_PrintPMTInfo("INFO", static_cast<u8>(ch), pmt.get());
    }
    return rc;
}

u32 ParseCat(u16 ch, const TBPMsg_st &m, const std::vector<SectionSpan> &spans, u8 *buf)
{
    if (spans.empty()) return TBP_ERR_PARAM;
    ToBuffer(m, spans[0], buf);
    auto cat = std::make_unique<CATInfo_st>();
    const u32 rc = SIP_ParseCAT(buf, TBP_SECTION_MAX, cat.get());
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseCAT Error,enErrCode[%08X]\n", __func__, __LINE__,
                   ch, rc);
        return rc;
    }
    return TBP_UpdateCatInfo(static_cast<u8>(ch), cat.get());
}

// Sections are stored under their position in the message, 0 for the first, which is the number
// TBP_CopySdt expects. Rows above last are dropped first, so a table that shrank leaves no old
// sections behind, even when the message yields no usable section.
u32 ParseSdt(u16 ch, u8 last, const TBPMsg_st &m, const std::vector<SectionSpan> &spans, u8 *buf)
{
    u32 rc = TBP_DelInValidSdtInfo(static_cast<u8>(ch), last);
    auto sdt = std::make_unique<SDTInfo_st>();
    for (u32 j = 0; j < spans.size(); ++j) {
        // The buffer and the parse result are both reset for each section, so nothing of the
        // previous one shows through.
        ToBuffer(m, spans[j], buf);
        *sdt = SDTInfo_st{};
        rc = SIP_ParseSDT(buf, TBP_SECTION_MAX, sdt.get());
        if (rc != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseSDT error,enErrCode[%08X]\n", __func__,
                       __LINE__, ch, rc);
            continue;
        }
        // The live model is written only after the store has accepted the section. By then the
        // update has released its own hold on the store lock.
        if ((rc = TBP_UpdateSdtInfo(static_cast<u8>(ch), static_cast<u16>(j), sdt.get())) != 0) continue;
        // Held to the end of this pass, including the early continue exits. It spans both the TS
        // look-up and the write, so ts is used under the same lock under which it was found, and
        // it is looked up anew for each section.
        TSP_ScopedModelLock model;
        u16 ts = 0;
        if ((rc = LiveTS(ch, &ts)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error,enErrCode[%08X]\n", __func__,
                       __LINE__, ch, rc);
            continue;
        }
        if ((rc = TSP_SetInputSDTInfo(ts, sdt.get(), TSP_GetTSParamHandle())) != 0)
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputSDTOhterInfo Error,enErrCode[%08X]\n",
                       __func__, __LINE__, ch, rc);
    }
    return rc;
}

// Serves both VCT kinds with the same steps as ParseSdt: drop rows above last, then parse, store
// and write each section to the live model. The cable flag selects the table id, the store table
// and the log texts, and these must stay matched.
u32 ParseVct(u16 ch, u8 last, bool cable, const TBPMsg_st &m, const std::vector<SectionSpan> &spans, u8 *buf)
{
    const u8 tid = cable ? SIP_CVCT_TABLE_ID : SIP_TVCT_TABLE_ID;
    u32 rc = cable ? TBP_DelInValidCvctInfo(static_cast<u8>(ch), last) : TBP_DelInValidTvctInfo(static_cast<u8>(ch), last);
    auto vct = std::make_unique<VCTInfo_st>();
    for (u32 j = 0; j < spans.size(); ++j) {
        ToBuffer(m, spans[j], buf);
        *vct = VCTInfo_st{};
        rc = SIP_ParseVCT(buf, TBP_SECTION_MAX, tid, vct.get());
        if (rc != 0) {
            if (cable)
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseVCT CVCT_TID error,enErrCode[%08X]\n",
                           __func__, __LINE__, ch, rc);
            else
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] SIP_ParseVCT TVCT_TID error,enErrCode[%08X]\n",
                           __func__, __LINE__, ch, rc);
            continue;
        }
        rc = cable ? TBP_UpdateCvctInfo(static_cast<u8>(ch), static_cast<u16>(j), vct.get())
                   : TBP_UpdateTvctInfo(static_cast<u8>(ch), static_cast<u16>(j), vct.get());
        if (rc != 0) continue;
        TSP_ScopedModelLock model;
        u16 ts = 0;
        if ((rc = LiveTS(ch, &ts)) != 0) {
            if (cable)
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error. parse CVCT error,enErrCode[%08X]\n",
                           __func__, __LINE__, ch, rc);
            else
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error. parse TVCT error,enErrCode[%08X]\n",
                           __func__, __LINE__, ch, rc);
            continue;
        }
        if ((rc = TSP_SetInputVCTInfo(ts, tid, vct.get(), TSP_GetTSParamHandle())) != 0) {
            if (cable)
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputVCTInfo CVCT_TID Error,enErrCode[%08X]\n",
                           __func__, __LINE__, ch, rc);
            else
                log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputVCTInfo TVCT_TID Error,enErrCode[%08X]\n",
                           __func__, __LINE__, ch, rc);
        }
    }
    return rc;
}

u32 ParseNit(u16 ch, u8 last, const TBPMsg_st &m, const std::vector<SectionSpan> &spans, u8 *buf)
{
    // The raw sections go to the store first; the live model is then
    // rewritten under its lock in one go, so no other writer takes the
    // table records between the request and the fill.
    u32 rc = TBP_DelInValidNitInfo(static_cast<u8>(ch), last);
    for (u32 j = 0; j < spans.size(); ++j) {
        ToBuffer(m, spans[j], buf);
        rc = TBP_UpdateNitInfo(static_cast<u8>(ch), static_cast<u16>(j), buf);
    }
    TSP_ScopedModelLock model;
    TSParam_st *live = TSP_GetTSParamHandle();
    u16 ts = 0;
    rc = LiveTS(ch, &ts);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetInputTSIndex Error. parse NIT error,enErrCode[%08X]\n",
                   __func__, __LINE__, ch, rc);
        return rc;
    }
    // The TS's present NIT records are given up before new ones are requested. A message without
    // usable sections therefore ends here with the old table removed and none in its place.
    TSP_DelInputNitTable(ts, live);
    if (spans.empty()) return rc;
    IndexList_st list{};
    // At most 256 sections can arrive, since last is a byte, so the request stays within the 300
    // indexes a list holds.
    if ((rc = TSP_GetUnusedInputTableIndexList(&list, live, static_cast<u32>(spans.size()))) != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_GetUnusedInputProgIndexTable Error,enErrCode[%08X]\r\n\n",
                   __func__, __LINE__, ch, rc);
        return rc;
    }
    for (u32 j = 0; j < spans.size(); ++j) {
        // The work buffer holds one section at a time and the storing loop left the last one in
        // it, so each is copied again.
        ToBuffer(m, spans[j], buf);
        const u16 t = list.aru16Index[j];
        if ((rc = TSP_SetInputNITInfo(ts, live, buf, t)) != 0) {
            log_printf("ERROR", "TSP", "[%s:%d] u16Channel[%d] TSP_SetInputNITInfo Error,enErrCode[%08X]\r\n\n",
                       __func__, __LINE__, ch, rc);
            continue;
        }
        live->pInputTable[t].u16TSIndex = ts;
        // Links the records into a chain: the TS points at the first, each record at the next, and
        // the last holds TSP_INDEX_NONE. For three sections with indexes 4, 7 and 9, u16NITIndex
        // is 4, and the links run 4 to 7, 7 to 9, 9 to none.
        if (j == 0) {
            live->pInputTS[ts].u16NITIndex = t;
            log_printf("INFO", "TSP", "[%s:%d] u16Channel[%d] TS[%d] NIT index:%d\n", __func__, __LINE__, ch, ts, t);
        }
        live->pInputTable[t].u16NextIndex = j + 1 < spans.size() ? list.aru16Index[j + 1] : TSP_INDEX_NONE;
    }
    return rc;
}

bool ChannelOk(u8 channel) { return channel < TBP_CHANNELS; }

}  // namespace

// For callers that work on the pointers from TBP_GetTableInfo or TBP_GetAllPidList, or that need
// several calls here to act as one. Being recursive, it may be held while calling the TBP_
// functions.
std::recursive_mutex &TBP_StoreMutex() { return State().lock; }

// The struct stays at one address, but the arrays it points to are replaced by growth,
// TBP_InitTableInfo and TBP_FreeTableInfo. Hold TBP_StoreMutex while using them and do not keep
// entry pointers past it.
TBPTableInfo_st *TBP_GetTableInfo() { return &State().store; }

// Allocates all arrays zeroed. Calling it again empties the tables but keeps any capacity they
// have grown to.
u32 TBP_InitTableInfo()
{
    ModuleState_st &st = State();
    std::lock_guard lk(st.lock);
    TBPTableInfo_st &s = st.store;
    if (!Allocate(kPat, s)) return ERR_NO_MEMORY;
    // The chain stops at the first failure, so later tables may still have a null array or one
    // from an earlier call. Release copes with both.
    const bool ok = Allocate(kPmt, s) && Allocate(kCat, s) && Allocate(kSdt, s) && Allocate(kNit, s) &&
                    Allocate(kTvct, s) && Allocate(kCvct, s);
    if (!ok) {
        Release(kPmt, s);
        Release(kCat, s);
        Release(kSdt, s);
        Release(kNit, s);
        Release(kTvct, s);
        Release(kCvct, s);
        return ERR_NO_MEMORY;
    }
    log_printf("INFO", "TSP", "[%s:%d] malloc pat[%d] pmt[%d] cat[%d] sdt[%d] nit[%d] tvct[%d] cvct[%d]\n", __func__,
               __LINE__, s.u16PatNum, s.u16PmtNum, s.u16CatNum, s.u16SdtNum, s.u16NitNum, s.u16TvctNum, s.u16CvctNum);
    return 0;
}

// Empties the store, the subscription list and both flag arrays. The capacities go back to 0 too,
// so the next TBP_InitTableInfo uses the defaults again: a PMT table grown to 300 restarts at 200.
void TBP_FreeTableInfo()
{
    ModuleState_st &st = State();
    std::lock_guard lk(st.lock);
    Release(kPat, st.store);
    Release(kPmt, st.store);
    Release(kCat, st.store);
    Release(kSdt, st.store);
    Release(kNit, st.store);
    Release(kTvct, st.store);
    Release(kCvct, st.store);
    // Must follow the releases, as it overwrites the only pointers to the arrays.
    st.store = TBPTableInfo_st{};
    st.pids = TBPAllPidList_st{};
    st.clearTs.fill(0);
    st.rescan.fill(0);
}

u32 TBP_GetPatIndex(u16 c, const TBPTableInfo_st *s, u16 *i) { return Lookup(kPat, c, s, 0, i); }
u32 TBP_GetCatIndex(u16 c, const TBPTableInfo_st *s, u16 *i) { return Lookup(kCat, c, s, 0, i); }
// The extra argument is the key: a service id for PMT, a section number for the tables below. The
// returned index is valid only while the store lock is held.
u32 TBP_GetPmtIndex(u16 c, const TBPTableInfo_st *s, u16 sid, u16 *i) { return Lookup(kPmt, c, s, sid, i); }
u32 TBP_GetSdtIndex(u16 c, const TBPTableInfo_st *s, u16 n, u16 *i) { return Lookup(kSdt, c, s, n, i); }
u32 TBP_GetNitIndex(u16 c, const TBPTableInfo_st *s, u16 n, u16 *i) { return Lookup(kNit, c, s, n, i); }
u32 TBP_GetTvctIndex(u16 c, const TBPTableInfo_st *s, u16 n, u16 *i) { return Lookup(kTvct, c, s, n, i); }
u32 TBP_GetCvctIndex(u16 c, const TBPTableInfo_st *s, u16 n, u16 *i) { return Lookup(kCvct, c, s, n, i); }

u32 TBP_GetPmtIndexList(u16 c, const TBPTableInfo_st *s, IndexList_st *l) { return ChannelList(kPmt, c, s, l); }
u32 TBP_GetSdtIndexList(u16 c, const TBPTableInfo_st *s, IndexList_st *l) { return ChannelList(kSdt, c, s, l); }
u32 TBP_GetNitIndexList(u16 c, const TBPTableInfo_st *s, IndexList_st *l) { return ChannelList(kNit, c, s, l); }
u32 TBP_GetTvctIndexList(u16 c, const TBPTableInfo_st *s, IndexList_st *l) { return ChannelList(kTvct, c, s, l); }
u32 TBP_GetCvctIndexList(u16 c, const TBPTableInfo_st *s, IndexList_st *l) { return ChannelList(kCvct, c, s, l); }

// These may enlarge the table and move its array, so entry pointers taken before the call must be
// fetched again. Hold TBP_StoreMutex from here until the entries are marked valid.
u32 TBP_GetUnusedPatTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kPat, l, s, n); }
u32 TBP_GetUnusedPmtTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kPmt, l, s, n); }
u32 TBP_GetUnusedCatTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kCat, l, s, n); }
u32 TBP_GetUnusedSdtTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kSdt, l, s, n); }
u32 TBP_GetUnusedNitTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kNit, l, s, n); }
u32 TBP_GetUnusedTvctTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kTvct, l, s, n); }
u32 TBP_GetUnusedCvctTableIndexList(IndexList_st *l, TBPTableInfo_st *s, u32 n) { return Unused(kCvct, l, s, n); }

// Stores a copy of the PAT as the channel's only one, replacing any earlier one. PMT entries are
// not touched; dropping those the new PAT no longer lists is a separate call to
// TBP_DelInValidPmtInfo.
u32 TBP_UpdatePatInfo(u8 channel, const PATInfo_st *pat)
{
    if (!ChannelOk(channel) || pat == nullptr) {
        TBP_UPDATE_ARGS_ERROR("pstPATTable", channel, pat);
        return TBP_ERR_PARAM;
    }
    // Taken before Slot and kept until the entry is filled, so that no other thread can claim the
    // same free entry or see it half written. The other update functions follow the same pattern.
    std::lock_guard lk(State().lock);
    u32 rc = 0;
    TBPPatEntry_st *e = Slot(kPat, channel, 0, &rc);
    if (e == nullptr) return rc;
    e->u8Valid = 1;
    e->u8Channel = channel;
    e->stPat = *pat;
    return 0;
}

u32 TBP_UpdateCatInfo(u8 channel, const CATInfo_st *cat)
{
    if (!ChannelOk(channel) || cat == nullptr) {
        TBP_UPDATE_ARGS_ERROR("pstCATTable", channel, cat);
        return TBP_ERR_PARAM;
    }
    std::lock_guard lk(State().lock);
    u32 rc = 0;
    TBPCatEntry_st *e = Slot(kCat, channel, 0, &rc);
    if (e == nullptr) return rc;
    e->u8Valid = 1;
    e->u8Channel = channel;
    e->stCat = *cat;
    return 0;
}

u32 TBP_UpdatePmtInfo(u8 channel, const PMTInfo_st *pmt)
{
    if (!ChannelOk(channel) || pmt == nullptr) {
        TBP_UPDATE_ARGS_ERROR("pstPMTTable", channel, pmt);
        return TBP_ERR_PARAM;
    }
    std::lock_guard lk(State().lock);
    u32 rc = 0;
    // The key comes from the PMT itself, and it must be the value stored below, since Key reads
    // stPmt.u16ServiceId for later look-ups.
    TBPPmtEntry_st *e = Slot(kPmt, channel, pmt->u16ServiceId, &rc);
    if (e == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] u8Channel[%d] TBP_GetUnusedPmtTableIndexList Error,enErrCode[%08X]\n",
                   __func__, __LINE__, channel, rc);
        return rc;
    }
    e->u8Valid = 1;
    e->u8Channel = channel;
    e->stPmt = *pmt;
    return 0;
}

u32 TBP_UpdateSdtInfo(u8 channel, u16 section, const SDTInfo_st *sdt)
{
    if (!ChannelOk(channel) || sdt == nullptr) {
        TBP_UPDATE_ARGS_ERROR("pstSDTTable", channel, sdt);
        return TBP_ERR_PARAM;
    }
    std::lock_guard lk(State().lock);
    u32 rc = 0;
    TBPSdtEntry_st *e = Slot(kSdt, channel, section, &rc);
    if (e == nullptr) return rc;
    e->u8Valid = 1;
    e->u8Channel = channel;
    // Needed even though Slot already searched for this number: a fresh entry does not carry it
    // yet, and without it the next look-up for this section would miss.
    e->u16SectionNum = section;
    e->stSdt = *sdt;
    return 0;
}

// Keeps the raw section instead of a parsed form. A full TBP_SECTION_MAX bytes are always copied,
// so the buffer must be that long however short the section is; ToBuffer supplies it padded with
// zeros.
u32 TBP_UpdateNitInfo(u8 channel, u16 section, const u8 *sectionBuffer)
{
    if (!ChannelOk(channel) || sectionBuffer == nullptr) {
        TBP_UPDATE_ARGS_ERROR("pu8SectionBuffer", channel, sectionBuffer);
        return TBP_ERR_PARAM;
    }
    std::lock_guard lk(State().lock);
    u32 rc = 0;
    TBPNitEntry_st *e = Slot(kNit, channel, section, &rc);
    if (e == nullptr) return rc;
    e->u8Valid = 1;
    e->u8Channel = channel;
    e->u16SectionNum = section;
    std::memcpy(e->aru8Section, sectionBuffer, TBP_SECTION_MAX);
    return 0;
}

namespace {

// The terrestrial and cable virtual channel tables share their entry form.
u32 UpdateVct(const Table<TBPVctEntry_st> &kind, const char *func, const char *name, u8 channel, u16 section,
              const VCTInfo_st *vct)
{
    if (!ChannelOk(channel) || vct == nullptr) {
        log_printf("ERROR", "TSP", "[%s:%d] Params Error,u8Channel[%u] %s = %p\n", func, __LINE__, channel, name,
                   static_cast<const void *>(vct));
        return TBP_ERR_PARAM;
    }
    std::lock_guard lk(State().lock);
    u32 rc = 0;
    TBPVctEntry_st *e = Slot(kind, channel, section, &rc);
    if (e == nullptr) return rc;
    e->u8Valid = 1;
    e->u8Channel = channel;
    e->u16SectionNum = section;
    e->stVct = *vct;
    return 0;
}

}  // namespace

u32 TBP_UpdateTvctInfo(u8 channel, u16 section, const VCTInfo_st *vct)
{
    return UpdateVct(kTvct, __func__, "pstTVCTTable", channel, section, vct);
}

u32 TBP_UpdateCvctInfo(u8 channel, u16 section, const VCTInfo_st *vct)
{
    return UpdateVct(kCvct, __func__, "pstCVCTTable", channel, section, vct);
}

// Clears the channel's PMT entries whose service the stored PAT does not list. With services 1 and
// 2 in the PAT and PMTs for 1 and 3 stored, the entry for 3 goes. Without a stored PAT it returns
// the look-up error and removes nothing.
u32 TBP_DelInValidPmtInfo(u8 channel)
{
    if (!ChannelOk(channel)) {
        log_printf("ERROR", "TSP", "[%s:%d] Input Error,u8Channel[%u]\n", __func__, __LINE__, channel);
        return TBP_ERR_PARAM;
    }
    ModuleState_st &st = State();
    std::lock_guard lk(st.lock);
    TBPTableInfo_st &s = st.store;
    u16 pat = 0;
    const u32 rc = TBP_GetPatIndex(channel, &s, &pat);
    if (rc != 0) {
        log_printf("ERROR", "TSP", "[%s:%d] u8Channel[%d] TBP_GetPatIndex Error,enErrCode[%08X]\n", __func__, __LINE__,
                   channel, rc);
        return rc;
    }
    const PATInfo_st &p = s.pstPatInfo[pat].stPat;
    // Capped to the array size. A PAT with no programs gives an empty range, in which nothing is
    // listed, so all PMTs of the channel are cleared.
    const u32 programs = std::min<u32>(p.u16ProgramNum, SIP_PAT_PROGRAM_MAX);
    for (u16 i = 0; s.pstPmtInfo != nullptr && i < s.u16PmtNum; ++i) {
        TBPPmtEntry_st &e = s.pstPmtInfo[i];
        if (e.u8Valid != 1 || e.u8Channel != channel) continue;
        const bool listed = std::any_of(p.arstProgram, p.arstProgram + programs, [&](const SIPProgram_st &g) {
            return g.u16ProgramNumber == e.stPmt.u16ServiceId;
        });
        if (!listed) std::memset(static_cast<void *>(&e), 0, sizeof e);
    }
    return 0;
}

// last is the highest section number to keep, as in byte 0 of a message, not a count.
u32 TBP_DelInValidSdtInfo(u8 channel, u8 last) { return DelAbove(kSdt, channel, last); }
u32 TBP_DelInValidNitInfo(u8 channel, u8 last) { return DelAbove(kNit, channel, last); }
u32 TBP_DelInValidTvctInfo(u8 channel, u8 last) { return DelAbove(kTvct, channel, last); }
u32 TBP_DelInValidCvctInfo(u8 channel, u8 last) { return DelAbove(kCvct, channel, last); }

// Takes one table message from check to store. Messages of a kind that is not handled return 0
// without any effect; an empty message returns ERR_NOT_FOUND whatever its kind.
u32 TBP_ParseSection(const TBPMsg_st *msg)
{
    if (msg == nullptr) {
        log_printf("ERROR", "MSGQ", "[%s:%d] Params Error: pstMsg = %p\n", __func__, __LINE__,
                   static_cast<const void *>(msg));
        return TBP_ERR_PARAM;
    }
    const u16 ch = TSP_StreamID2InputChannel(msg->u16StreamId);
    // A conversion that hands back the stream id itself is taken as no channel found. The range
    // test then ensures that ch can index the per-channel data.
    if (ch == msg->u16StreamId || ch >= TBP_CHANNELS) {
        log_printf("ERROR", "MSGQ", "[%s:%d] stream id[0x%x] error\n", __func__, __LINE__, msg->u16StreamId);
        return TBP_ERR_PARAM;
    }
    if (msg->u16DataSize == 0) {
        log_printf("WARNING", "TSP", "[%s:%d] u16Channel[%d] TableType[%d] dataSize is 0\n", __func__, __LINE__, ch,
                   msg->u8Op);
        // An empty PAT message withdraws the channel: its PAT entry is cleared and so are all its
        // PMTs, which have no meaning without it. Empty messages of the other kinds are only
        // logged and their stored tables stay.
        if (msg->u8Op == TBP_OP_PAT) {
            ModuleState_st &st = State();
            std::lock_guard lk(st.lock);
            TBPTableInfo_st &s = st.store;
            u16 at = 0;
            if (TBP_GetPatIndex(ch, &s, &at) == 0) {
                std::memset(static_cast<void *>(&s.pstPatInfo[at]), 0, sizeof(TBPPatEntry_st));
                for (u16 i = 0; s.pstPmtInfo != nullptr && i < s.u16PmtNum; ++i)
                    if (s.pstPmtInfo[i].u8Valid == 1 && s.pstPmtInfo[i].u8Channel == ch)
                        std::memset(static_cast<void *>(&s.pstPmtInfo[i]), 0, sizeof(TBPPmtEntry_st));
            }
        }
        return ERR_NOT_FOUND;
    }
    const u8 op = msg->u8Op;
    if (op == TBP_OP_NIT_OTHER || op == TBP_OP_MGT) return 0;
    // Bounds the op for the switch below, where CVCT is handled by the default case. A new op code
    // inside this range needs a case of its own, or it would be parsed as a CVCT.
    if (op < TBP_OP_PAT || op > TBP_OP_CVCT) return 0;
    const u8 last = msg->aru8Data[0];
    // PAT and CAT are handled by their first section only. For the others 256 is no limit at all,
    // since last is at most 255.
    const bool firstOnly = op == TBP_OP_PAT || op == TBP_OP_CAT;
    const std::vector<SectionSpan> spans = SplitSections(*msg, ch, last, firstOnly ? 1u : 256u);
    std::array<u8, TBP_SECTION_MAX> buf{};
    switch (op) {
    case TBP_OP_PAT: return ParsePat(ch, *msg, spans, buf.data());
    // A PMT message without a usable section is an error, while the SDT, NIT and VCT parsers still
    // run with none, because they first remove rows above last.
    case TBP_OP_PMT: return spans.empty() ? TBP_ERR_PARAM : ParsePmt(ch, *msg, spans, buf.data());
    case TBP_OP_CAT: return ParseCat(ch, *msg, spans, buf.data());
    case TBP_OP_SDT: return ParseSdt(ch, last, *msg, spans, buf.data());
    case TBP_OP_NIT_ACTUAL: return ParseNit(ch, last, *msg, spans, buf.data());
    case TBP_OP_TVCT: return ParseVct(ch, last, false, *msg, spans, buf.data());
    default: return ParseVct(ch, last, true, *msg, spans, buf.data());
    }
}

// Logs a PMT at the given level and does nothing if either pointer is null. Counts and lengths in
// the struct may exceed its arrays, so each loop and dump is bounded: surplus CA systems or
// streams produce an error line, and surplus bytes are left out.
void TBP_PrintPMTInfo(const char *level, u8 channel, const PMTInfo_st *pmt)
{
    if (pmt == nullptr || level == nullptr) return;
    log_printf(level, "TSP", "[%s:%d] Print u8Channel[%d] PMT Info\n", __func__, __LINE__, channel);
    log_printf(level, "TSP", "[%s:%d] u8Channel[%d] u16ServiceId[0x%x] u16PCRPID[0x%x] u8VersionNum[%d] u8CaSysNum[%d]\n",
               __func__, __LINE__, channel, pmt->u16ServiceId, pmt->u16PCRPID, pmt->u8VersionNum, pmt->u8CaSysNum);
    for (u32 i = 0; i < pmt->u8CaSysNum; ++i) {
        if (i >= MAX_CASYS_NUM_IN_PMT) {
            log_printf("ERROR", "TSP", "[%s:%d] u8Channel[%d] u8CaSysNum[%d] > MAX_CASYS_NUM_IN_PMT\n", __func__,
                       __LINE__, channel, pmt->u8CaSysNum);
            break;
        }
        log_printf(level, "TSP", "[%s:%d] u8Channel[%d] i[%d] u16CaSysID[0x%x] u16EcmPid[0x%x]\n", __func__, __LINE__,
                   channel, i, pmt->arstCaSys[i].u16CaSysID, pmt->arstCaSys[i].u16EcmPid);
    }
    if (pmt->u16ProgInfoLen != 0) {
        log_printf(level, "TSP", "[%s:%d] u8Channel[%d] u16ProgInfoLen[%d]\n", __func__, __LINE__, channel,
                   pmt->u16ProgInfoLen);
        log_printfArray(level, "TSP", pmt->aru8ProgInfo, std::min<u16>(pmt->u16ProgInfoLen, SIP_PROGRAM_INFO_MAX));
    }
    log_printf(level, "TSP", "[%s:%d] u8Channel[%d] u8LastSectionNum[%d] u8EsNum[%d] u32CRC[0x%x]\n", __func__,
               __LINE__, channel, pmt->u8LastSectionNum, pmt->u8EsNum, pmt->u32CRC);
    for (u32 i = 0; i < pmt->u8EsNum; ++i) {
        if (i >= MAX_ES_NUM_IN_PMT) {
            log_printf("ERROR", "TSP", "[%s:%d] u8Channel[%d] u8EsNum[%d] > MAX_ES_NUM_IN_PMT\n", __func__, __LINE__,
                       channel, pmt->u8EsNum);
            // Ends the whole print, as the stream list is its last part.
            return;
        }
        const PMTESInfo_st &e = pmt->arstEs[i];
        log_printf(level, "TSP", "[%s:%d] u8Channel[%d] i[%d] u8Type[%d] u16Pid[0x%x] u8CaSysNum[%d] u16ESInfoLen[%d]\n",
                   __func__, __LINE__, channel, i, e.u8Type, e.u16Pid, e.u8CaSysNum, e.u16ESInfoLen);
        if (e.u16ESInfoLen != 0) {
            log_printf(level, "TSP", "[%s:%d] u8Channel[%d] i[%d] u16ESInfoLen[%d]\n", __func__, __LINE__, channel, i,
                       e.u16ESInfoLen);
            log_printfArray(level, "TSP", e.aru8ESInfo, std::min<u16>(e.u16ESInfoLen, SIP_ES_INFO_MAX));
        }
        for (u32 j = 0; j < std::min<u32>(e.u8CaSysNum, MAX_CASYS_NUM_IN_PMT); ++j)
            log_printf(level, "TSP", "[%s:%d] u8Channel[%d] i[%d] j[%d] u16CaSysID[0x%x] u16EcmPid[0x%x]\n", __func__,
                       __LINE__, channel, i, j, e.arstCaSys[j].u16CaSysID, e.arstCaSys[j].u16EcmPid);
    }
}

namespace {
// Copies one part of an entry to the caller while the lock is held. The caller then owns the data
// and needs no lock, whatever later happens to the array. field picks the part to copy; if no
// entry matches, *out is left as it was.
template <typename E, typename R, typename F>
u32 CopyOut(const Table<E> &t, u16 channel, u32 key, R *out, F field)
{
    if (out == nullptr) return ERR_ARG;
    ModuleState_st &st = State();
    std::lock_guard lk(st.lock);
    u16 at = 0;
    const u32 rc = Lookup(t, channel, &st.store, key, &at);
    if (rc == 0) field((st.store.*t.array)[at], out);
    return rc;
}
}  // namespace

u32 TBP_CopyPat(u16 c, PATInfo_st *out)
{
    return CopyOut(kPat, c, 0, out, [](const TBPPatEntry_st &e, PATInfo_st *o) { *o = e.stPat; });
}
u32 TBP_CopyCat(u16 c, CATInfo_st *out)
{
    return CopyOut(kCat, c, 0, out, [](const TBPCatEntry_st &e, CATInfo_st *o) { *o = e.stCat; });
}
u32 TBP_CopyPmt(u16 c, u16 sid, PMTInfo_st *out)
{
    return CopyOut(kPmt, c, sid, out, [](const TBPPmtEntry_st &e, PMTInfo_st *o) { *o = e.stPmt; });
}
u32 TBP_CopySdt(u16 c, u16 n, SDTInfo_st *out)
{
    return CopyOut(kSdt, c, n, out, [](const TBPSdtEntry_st &e, SDTInfo_st *o) { *o = e.stSdt; });
}
// Copies at most length bytes and never more than TBP_SECTION_MAX. The stored section is padded
// with zeros and its true length is not returned; bytes of a larger buffer beyond TBP_SECTION_MAX
// are not written.
u32 TBP_CopyNit(u16 c, u16 n, u8 *out, u32 length)
{
    return CopyOut(kNit, c, n, out, [length](const TBPNitEntry_st &e, u8 *o) {
        std::memcpy(o, e.aru8Section, std::min<u32>(length, TBP_SECTION_MAX));
    });
}
u32 TBP_CopyTvct(u16 c, u16 n, VCTInfo_st *out)
{
    return CopyOut(kTvct, c, n, out, [](const TBPVctEntry_st &e, VCTInfo_st *o) { *o = e.stVct; });
}
u32 TBP_CopyCvct(u16 c, u16 n, VCTInfo_st *out)
{
    return CopyOut(kCvct, c, n, out, [](const TBPVctEntry_st &e, VCTInfo_st *o) { *o = e.stVct; });
}
// These count the sections now stored, which is fewer than the table has while some are missing or
// were refused.
u16 TBP_CountSdt(u16 c) { return Count(kSdt, c); }
u16 TBP_CountNit(u16 c) { return Count(kNit, c); }
u16 TBP_CountTvct(u16 c) { return Count(kTvct, c); }
u16 TBP_CountCvct(u16 c) { return Count(kCvct, c); }

// The live list, whose entries shift when a subscription is added or removed. Hold TBP_StoreMutex
// while reading it, or take a snapshot with TBP_CopyAllPidList.
TBPAllPidList_st *TBP_GetAllPidList() { return &State().pids; }

void TBP_CopyAllPidList(TBPAllPidList_st *out)
{
    if (out == nullptr) return;
    std::lock_guard lk(State().lock);
    *out = State().pids;
}

// Sorts the PIDs of the caller's list in ascending order, in place and without a lock. The count
// is capped for the sort only; u16PidNum keeps its value.
void TBP_SortPidList(TBPPidList_st *list)
{
    if (list == nullptr) {
        log_printf("ERROR", "COMM", "[%s:%d] Params Error: pstPidList = %p\n", __func__, __LINE__,
                   static_cast<void *>(list));
        return;
    }
    const u16 n = std::min<u16>(list->u16PidNum, TBP_SUBSCRIBE_PID_MAX);
    std::sort(list->aru16Pid, list->aru16Pid + n);
}

// Adds a subscription or replaces the one with the same slot and stream id. The entry is taken by
// value, so capping its PID count does not change the caller's copy.
void TBP_UpdateAllPidList(TBPPidList_st entry)
{
    entry.u16PidNum = std::min<u16>(entry.u16PidNum, TBP_SUBSCRIBE_PID_MAX);
    ModuleState_st &st = State();
    std::lock_guard lk(st.lock);
    TBPAllPidList_st &l = st.pids;
    // The order of the list: slot first, then stream id. The binary search below works only while
    // the list is kept in this order.
    auto less = [](const TBPPidList_st &a, const TBPPidList_st &b) {
        return a.u8Slot != b.u8Slot ? a.u8Slot < b.u8Slot : a.u16StreamId < b.u16StreamId;
    };
    TBPPidList_st *end = l.arstPidList + l.u16ListNum;
    TBPPidList_st *at = std::lower_bound(l.arstPidList, end, entry, less);
    // lower_bound gives the first entry not less than the new one; if the new one is not less
    // either, the two keys are equal. This comes before the check for a full list, so existing
    // entries can still be replaced when there is no room.
    if (at != end && !less(entry, *at)) {
        *at = entry;
        return;
    }
    if (l.u16ListNum >= TBP_PID_LIST_MAX) {
        log_printf("ERROR", "COMM", "[%s:%d] subscription list full, u16StreamId[0x%x] not kept\n", __func__,
                   __LINE__, entry.u16StreamId);
        return;
    }
    l.arstPidList[l.u16ListNum++] = entry;
    // Brings the appended entry to its place. Adding slot 0, stream 9 to (0,5), (1,2) first gives
    // (0,5), (1,2), (0,9) and then (0,5), (0,9), (1,2).
    std::sort(l.arstPidList, l.arstPidList + l.u16ListNum, less);
}

// Removes the first valid entry with this stream id, whatever its slot, and then stops. If the
// same id is listed under two slots, the entry of the lower slot goes and the other stays.
void TBP_ClearPidList(u16 streamId)
{
    ModuleState_st &st = State();
    std::lock_guard lk(st.lock);
    TBPAllPidList_st &l = st.pids;
    for (u16 i = 0; i < l.u16ListNum; ++i) {
        if (l.arstPidList[i].u8Valid != 1 || l.arstPidList[i].u16StreamId != streamId) continue;
        // Closes the gap by moving the later entries down one place, which keeps the order
        // TBP_UpdateAllPidList searches by. std::copy allows this overlap because the target
        // starts before the source.
        std::copy(l.arstPidList + i + 1, l.arstPidList + l.u16ListNum, l.arstPidList + i);
        l.arstPidList[l.u16ListNum - 1] = TBPPidList_st{};
        --l.u16ListNum;
        return;
    }
}

// Writes the channel's stream id and then a 0, 1, 0 pulse to the detect register of the same
// group. The low two bits of the channel pick the group: channel 6 gives 2, so registers 514 and
// 526, the same pair that channel 2 uses.
void TBP_ClearPidExistFlag(u16 channel)
{
    const u32 s = channel & 3u;
    // Written before the pulse, so that the register already holds this channel's id when the
    // pulse comes.
    FPGA_REG_Write(REG_STREAM + s, TSP_InputChannel2StreamID(channel));
    FPGA_REG_Write(REG_DETECT + s, 0);
    FPGA_REG_Write(REG_DETECT + s, 1);
    FPGA_REG_Write(REG_DETECT + s, 0);
}

// Channels out of range are ignored here, and the getters answer 0 for them, which looks the same
// as a flag that is not set.
void TBP_SetClearTSFlag(u16 channel, u8 value)
{
    if (channel < TBP_CHANNELS) State().clearTs[channel] = value;
}
void TBP_SetReScanTSFlag(u16 channel, u8 value)
{
    if (channel < TBP_CHANNELS) State().rescan[channel] = value;
}
u8 TBP_GetClearTSFlag(u16 channel) { return channel < TBP_CHANNELS ? State().clearTs[channel] : 0; }
u8 TBP_GetReScanTSFlag(u16 channel) { return channel < TBP_CHANNELS ? State().rescan[channel] : 0; }

u32 TBP_GetAllPIDInChannel(u16 channel, ChannelPIDInfo_st *census)
{
    // The live scan's census on the channel's own scanner.
    return TSP_GetAllPIDInChannel(channel, static_cast<u8>(channel & 3u), census);
}
